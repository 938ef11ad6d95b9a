// Shell `open`: the pattern, the program table, Windows quoting, and what reaches the system.

#include <gtest/gtest.h>

#include "bridge/link_rule.hpp"
#include "bridge_fixture.hpp"

namespace kestav::test {
namespace {

const std::string kPatternFailure =
    "shell error: failed to open: Scoped command argument at position 0 was found, but failed regex validation "
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

TEST(LinkRule, ThePatternNeedsAWordCharacterAfterTheSchemeAndOneMoreCharacter) {
  const auto settings = makeSettings();
  ASSERT_TRUE(settings);
  const auto& pattern = settings->shellOpenPattern;
  struct Case {
    const char* path;
    bool passes;
  };
  const Case cases[] = {
      {"mailto:ab", true},
      {"tel:12", true},
      {"https://xy", true},
      {"http://xy/path?q", true},
      {"https://管理/x", true},
      {"https://example.com/\"quoted\" words", true},
      {"tel:1", false},
      {"mailto:a", false},
      {"https://-x", false},
      {"https://x", false},
      {"tel:", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://xy", false},
      {" https://xy", false},
      {"https://x\ny", false},
      {"ftp://xy", false},
  };
  for (const auto& c : cases) {
    auto request = bridge::openRequestFor(c.path, std::nullopt, pattern);
    EXPECT_EQ(request.ok(), c.passes) << c.path;
    if (!request.ok()) {
      EXPECT_EQ(request.error().text, kPatternFailure) << c.path;
    }
  }
}

TEST(LinkRule, ProgramNamesAreLookedUpInLowerCase) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"xdg-open", "xdg-open"},
      {"Firefox", "firefox"},
      {"SAFARI", "safari"},
      // Names that stand for another program's name.
      {"chrome", "google-chrome"},
      {"Google Chrome", "google-chrome"},
      // Only whole names of the table.
      {"edge", std::nullopt},
      {"", std::nullopt},
      {"firefox ", std::nullopt},
      {"fire", std::nullopt},
  };
  for (const auto& [with, program] : cases) EXPECT_EQ(bridge::programFor(with), program) << with;
}

class ShellOpen : public BridgeFixture {
 protected:
  // Returns the answer to one open request. onlyAnswer empties the page, so a test can call this
  // repeatedly.
  std::string open(json::Value message) {
    message["cmd"] = "open";
    send(moduleRequest("Shell", std::move(message)));
    return onlyAnswer();
  }
};

TEST_F(ShellOpen, HandsAPassingUrlToTheSystem) {
  EXPECT_EQ(open({{"path", R"(https://example.com/"x" y)"}}), resolution(nullptr));
  EXPECT_EQ(open({{"path", "mailto:ab"}, {"with", "Google Chrome"}}), resolution(nullptr));
  EXPECT_EQ(open({{"path", "tel:12"}, {"with", nullptr}}), resolution(nullptr));
  auto& opened = host.fakePlatform.opened;
  ASSERT_EQ(opened.size(), 3u);
  // The path is handed over twice: as sent, and in double quotes with a backslash before each
  // inner quote. A missing or null `with` leaves the program empty.
  EXPECT_EQ(opened[0].path, R"(https://example.com/"x" y)");
  EXPECT_EQ(opened[0].quotedPath, R"("https://example.com/\"x\" y")");
  EXPECT_EQ(opened[0].program, std::nullopt);
  EXPECT_EQ(opened[1].program, "google-chrome");
  EXPECT_EQ(opened[2].program, std::nullopt);
}

TEST_F(ShellOpen, RefusesWithoutOpeningAnything) {
  EXPECT_EQ(open({{"path", "tel:1"}}), rejection(kPatternFailure));
  // The refusal repeats the name as the page sent it, so edge and Edge give different texts though
  // the lookup treats them alike.
  EXPECT_EQ(open({{"path", "https://xy"}, {"with", "edge"}}), rejection("unknown program name: edge"));
  // The program is checked before the path.
  EXPECT_EQ(open({{"path", "tel:1"}, {"with", "Edge"}}), rejection("unknown program name: Edge"));
  // The explicit length of 12 keeps the NUL and the z, which a plain C string would lose. A NUL
  // has its own refusal, separate from the pattern's.
  EXPECT_EQ(open({{"path", std::string("https://xy\0z", 12)}}),
            rejection("shell error: failed to open: Scoped shell IO error: path contains NUL byte(s)"));
  EXPECT_EQ(open({{"path", 5}}), rejection("invalid type: integer `5`, expected a string"));
  EXPECT_EQ(open({{"path", "https://xy"}, {"with", 1}}), rejection("invalid type: integer `1`, expected a string"));
  EXPECT_TRUE(host.fakePlatform.opened.empty());
}

TEST_F(ShellOpen, ASystemFailureCarriesTheSystemsText) {
  // The URL passes the pattern, so this failure comes from the system, and its text follows the
  // fixed prefix unchanged.
  host.fakePlatform.openResult = fail("No application is associated (os error 1155)");
  EXPECT_EQ(open({{"path", "https://xy"}}),
            rejection("shell error: failed to open: Scoped shell IO error: No application is associated (os error "
                      "1155)"));
}

}  // namespace
}  // namespace kestav::test
