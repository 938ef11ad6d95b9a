#include <gtest/gtest.h>

#include "support/json.hpp"

namespace kestav::json {
namespace {

TEST(Json, ReportsRepeatedTopLevelKeysOnly) {
  auto parsed = parse(R"({"a":1,"b":{"a":2,"a":3},"a":4,"c":[{"b":1,"b":2}],"b":5})");
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(parsed->duplicateTopLevelKeys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parsed->value["a"], 4);  // the last one wins
  EXPECT_TRUE(parse("[1,2]")->duplicateTopLevelKeys.empty());
}

TEST(Json, FaultsNameTheirLineAndColumn) {
  for (auto [text, ending] : {std::pair{"{\"a\":", " at line 1 column 5"}, std::pair{"{\n  \"a\" 1}", " at line 2 column 7"},
                              std::pair{"", " at line 1 column 0"},
                              std::pair{"[1,\n1e999]", "number overflow parsing '1e999' at line 2 column 5"}}) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().text.ends_with(ending)) << parsed.error().text;
  }
}

TEST(Json, RefusesNestingDeeperThanTheLimit) {
  // Deeper values would exhaust a thread's stack when copied or printed.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto deepest = parse(nested(kMaxDepth));
  ASSERT_TRUE(deepest) << deepest.error().text;
  EXPECT_EQ(deepest->value.dump().size(), 2 * kMaxDepth);
  // Brackets inside strings do not count.
  for (const auto& [text, column] : {std::pair{nested(kMaxDepth + 1), kMaxDepth + 1},
                                     std::pair{nested(1'000'000), kMaxDepth + 1},
                                     std::pair{std::string(kMaxDepth + 1, '['), kMaxDepth + 1},
                                     std::pair{"[\"[[\"," + nested(kMaxDepth) + "]", kMaxDepth + 6}}) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, "recursion limit exceeded at line 1 column " + std::to_string(column));
  }
}

TEST(Json, WideObjectsKeepOrderAndRepeatedKeys) {
  // Wide enough that looking each member up by scanning would take minutes.
  constexpr int kMembers = 200'000;
  std::string text = "{";
  for (int i = 0; i < kMembers; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k7\":\"again\",\"inner\":{\"x\":1,\"x\":2}}";
  auto parsed = parse(text);
  ASSERT_TRUE(parsed) << parsed.error().text;
  // The members as the vector they are kept in, to look at them by position.
  using Members = std::vector<std::pair<const std::string, Value>>;
  const Members& members = parsed->value.get_ref<const Value::object_t&>();
  ASSERT_EQ(members.size(), kMembers + 1u);
  EXPECT_EQ(members[0].first, "k0");
  EXPECT_EQ(members[kMembers - 1].first, "k" + std::to_string(kMembers - 1));
  EXPECT_EQ(members[7], (std::pair<const std::string, Value>{"k7", "again"}));  // first place, last value
  EXPECT_EQ(members.back().second, Value({{"x", 2}}));
  EXPECT_EQ(parsed->duplicateTopLevelKeys, std::vector<std::string>{"k7"});
}

TEST(Json, NestedObjectsComeOutAsTheLibraryReadsThem) {
  // Sibling objects at one depth, objects in arrays in objects, repeated inner keys.
  for (const char* text : {R"([{"a":{"x":1,"y":[{"p":1},{"q":2,"q":3}]},"b":2},{"c":3,"a":{"z":0}},{}])",
                           R"({"k":{"a":{"b":{"c":{}}},"d":[[{"e":1}],{"f":{"g":2}}]},"k":{"h":[]},"i":{"j":1,"j":{"l":1}}})",
                           R"({"":{"":{"":1},"x":2},"y":[{},{"":null}]})"}) {
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(dump(parsed->value), dump(Value::parse(text))) << text;
  }
}

TEST(Json, DescribesFoundValuesForTypeErrors) {
  EXPECT_EQ(invalidType(5, "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalidType("x", "u64"), "invalid type: string \"x\", expected u64");
  EXPECT_EQ(invalidType(1.5, "a string"), "invalid type: floating point `1.5`, expected a string");
  EXPECT_EQ(invalidType(nullptr, "a string"), "invalid type: null, expected a string");
  EXPECT_EQ(invalidType(Value::array(), "a map"), "invalid type: sequence, expected a map");
  EXPECT_EQ(unknownVariant("x", {"a", "b"}), "unknown variant `x`, expected `a` or `b`");
  EXPECT_EQ(unknownVariant("x", {"a", "b", "c"}), "unknown variant `x`, expected one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace kestav::json
