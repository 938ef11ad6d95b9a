// The result type's combinators: values flow through, the first failure passes
// every later step untouched, and no step after it runs.
#include "support/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestav {
namespace {

Result<int> parse(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return fail("not a number: " + text);
  return std::stoi(text);
}
Result<int> positive(int n) {
  if (n == 0) return fail("zero");
  return n;
}

TEST(ResultCombinators, ChainStopsAtTheFirstFailure) {
  int later = 0;
  const auto chain = [&](const std::string& text) {
    return parse(text)
        .and_then(positive)
        .transform([&](int n) {
          ++later;
          return std::to_string(n * 2);
        })
        .transform_error([](Error e) { return Error{"bad input (" + e.text + ")"}; });
  };
  EXPECT_EQ(chain("21").value(), "42");
  EXPECT_EQ(chain("x").error().text, "bad input (not a number: x)");
  EXPECT_EQ(chain("0").error().text, "bad input (zero)");
  EXPECT_EQ(later, 1);
  EXPECT_EQ(parse("x").or_else([](Error) { return Result<int>(7); }).value(), 7);
  EXPECT_EQ(parse("5").or_else([](Error) { return Result<int>(7); }).value(), 5);
  EXPECT_EQ(parse("x").value_or(-1), -1);
}

TEST(ResultCombinators, MoveOnlyValuesAndStatus) {
  auto boxed = Result<int>(4).transform([](int n) { return std::make_unique<int>(n); });
  auto moved = std::move(boxed).transform([](std::unique_ptr<int> p) { return *p + 1; });
  EXPECT_EQ(moved.value(), 5);

  bool ran = false;
  Status failed = fail("no disk");
  auto after = std::move(failed).and_then([&]() -> Result<int> {
    ran = true;
    return 1;
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(after.error().text, "no disk");
  EXPECT_EQ(Status().transform([] { return 3; }).value(), 3);
  EXPECT_TRUE(Result<int>(1).transform([](int) {}).ok());
}

}  // namespace
}  // namespace kestav
