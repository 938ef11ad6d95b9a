#include "window/listener_registry.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestav::window {
namespace {

TEST(ListenerRegistry, AnswersTheDeliveryAndCloseRules) {
  ListenerRegistry registry;
  EXPECT_FALSE(registry.wants("host://resize", "main"));
  registry.add(std::nullopt, "host://resize", 1);
  registry.add(std::string("other"), "host://move", 2);
  registry.add(std::string("main"), "host://close-requested", 3);
  EXPECT_TRUE(registry.wants("host://resize", "main"));
  EXPECT_FALSE(registry.wants("host://move", "main"));
  EXPECT_TRUE(registry.wants("host://move", "other"));
  EXPECT_TRUE(registry.hasFiltered("host://close-requested", "main"));
  EXPECT_FALSE(registry.hasFiltered("host://resize", "main"));
  registry.remove(3);
  registry.remove(3);  // unknown ids are fine
  EXPECT_FALSE(registry.hasFiltered("host://close-requested", "main"));
}

TEST(ListenerRegistry, ManyEventNamesComeAndGo) {
  // Enough names that walking every entry for each removal would take minutes.
  constexpr std::uint64_t kNames = 200'000;
  ListenerRegistry registry;
  for (std::uint64_t id = 0; id < kNames; ++id) registry.add(std::nullopt, "e" + std::to_string(id), id);
  registry.add(std::string("main"), "e7", kNames);
  for (std::uint64_t id = 0; id < kNames; ++id) registry.remove(id);
  EXPECT_FALSE(registry.wants("e0", "main"));
  EXPECT_FALSE(registry.wants("e7", "other"));
  EXPECT_TRUE(registry.wants("e7", "main"));  // the one with a filter is still there
  registry.clear();
  EXPECT_FALSE(registry.wants("e7", "main"));
}

}  // namespace
}  // namespace kestav::window
