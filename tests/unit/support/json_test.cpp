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
