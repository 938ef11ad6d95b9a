#include <gtest/gtest.h>

#include "support/json.hpp"
#include "support/same_json.hpp"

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
  for (auto [text, ending] : {std::pair{"{\"a\":", " at line 1 column 5"},
                              std::pair{"{\n  \"a\" 1}", " at line 2 column 7"}, std::pair{"", " at line 1 column 0"},
                              std::pair{"[1,\n1e999]", "number overflow parsing '1e999' at line 2 column 5"}}) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().text.ends_with(ending)) << parsed.error().text;
  }
}

TEST(Json, ANulByteEndsNoText) {
  using namespace std::string_view_literals;
  for (auto text : {"{\"cmd\":\"greet\"}\0{\"x\":1}"sv, "1\0"sv, "[1]\n\0"sv}) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().text.find("<U+0000>"), std::string::npos) << parsed.error().text;
  }
  auto inString = parse("[\"a\0b\"]"sv);
  ASSERT_FALSE(inString);
  EXPECT_NE(inString.error().text.find("U+0000"), std::string::npos) << inString.error().text;
}

TEST(Json, RefusesNestingDeeperThanTheLimit) {
  // Deeper values would exhaust a thread's stack when copied or printed.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto deepest = parse(nested(kMaxDepth));
  ASSERT_TRUE(deepest) << deepest.error().text;
  EXPECT_EQ(deepest->value.dump().size(), 2 * kMaxDepth);
  // Brackets inside strings do not count.
  for (const auto& [text, column] :
       {std::pair{nested(kMaxDepth + 1), kMaxDepth + 1}, std::pair{nested(1'000'000), kMaxDepth + 1},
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
  for (const char* text :
       {R"([{"a":{"x":1,"y":[{"p":1},{"q":2,"q":3}]},"b":2},{"c":3,"a":{"z":0}},{}])",
        R"({"k":{"a":{"b":{"c":{}}},"d":[[{"e":1}],{"f":{"g":2}}]},"k":{"h":[]},"i":{"j":1,"j":{"l":1}}})",
        R"({"":{"":{"":1},"x":2},"y":[{},{"":null}]})"}) {
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(dump(parsed->value), dump(Value::parse(text))) << text;
  }
}

TEST(Json, ReadsEveryTextAsTheLibraryDoes) {
  // Texts are read by a fast parser and, where it refuses them, by the library; the
  // result must be the library's either way: the same values of the same kinds, and a
  // fault for every text the library refuses.
  std::string records = "[";
  for (int i = 0; i < 2000; ++i) {
    records += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i * 7919 - 5000) + R"(,"x":)" +
               std::to_string(i) + "." + std::to_string(i % 10) + "e" + std::to_string(i % 40 - 20) +
               R"(,"s":"\u00e9\"\\\n)" + std::to_string(i) + R"(","on":)" + (i % 2 ? "true" : "null") + "}";
  }
  records += "]";
  const std::vector<std::string> texts = {
      // numbers: kinds, signs, limits, rounding
      "-0", "0", "[-0,0,-0.0,0.0,-1,1]", R"({"a":-0,"b":"-0"})", R"(["-0",0])", "18446744073709551615",
      "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890",
      "1e-400", "-1e-400", "1e400", "1.7976931348623157e308", "4.9e-324", "2.2250738585072011e-308",
      "0.1000000000000000055511151231257827021181583404541015625", "9007199254740993", "9007199254740993.0", "1E2",
      "01", "1.", ".5", "+1", "-", "1e", "NaN", "Infinity",
      // strings: escapes, surrogates, UTF-8, control characters
      R"("\ud83d\ude00")", R"("\u00e9\u0000x")", "\"\xC3\xA9\"", R"("\/\b\f\n\r\t")", R"("\udc00")", R"("\ud800")",
      R"("\ud800\u0041")", R"("\ud800\udbff")", "\"\xED\xA0\x80\"", "\"\xC0\x80\"", "\"\xF4\x90\x80\x80\"",
      "\"\xF0\x9F\x98\x80\"", "\"\xE2\x82\"", "\"\x1f\"", std::string("\"a\0\"", 4), "'a'", R"("\x41")",
      // structure, whitespace, what follows the value
      "{\"a\":1,\"a\":{\"b\":2},\"a\":3}", "\xEF\xBB\xBF{}", " \t\n\r[ ]\r\n", "[]", "{}", "\"\"", "true", "null",
      std::string("{} \0", 4), std::string("\0", 1), "", " ", "[1,2]x", "[1,]", "{\"a\"}", "{\"a\":1,}", "[", "]",
      "\x0b[]", "\xC2\xA0[]", records};
  EXPECT_FALSE(parse(std::string_view{}));  // no bytes behind it at all: an empty body
  for (const std::string& text : texts) {
    const Value expected = Value::parse(text, nullptr, /*allow_exceptions=*/false);
    auto parsed = parse(text);
    // One departure: the library stops at a NUL byte outside a string as if the text
    // ended there ("{} \0"); a text with a NUL is no JSON.
    if (expected.is_discarded() || text.find('\0') != std::string::npos) {
      EXPECT_FALSE(parsed) << text;
      continue;
    }
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().text;
    EXPECT_TRUE(sameTree(parsed->value, expected)) << text << " read as " << dump(parsed->value);
  }
}

// A large text's part that is only passed on stays text, where the way to it is plain;
// everywhere else, and for texts the fast reader leaves to the library, it is a tree.
TEST(Json, APartOnItsPathStaysTextWhenTheWayIsPlain) {
  const RawPart part{{"message", "payload"}, 64};
  const std::string filler(80, 'f');
  const std::string payload = "{ \"a\" : [1, 2.50, \"caf\\u00e9 <\\/b>\"],\n  \"b\": {\"b\": null} }";
  auto text = [&](std::string message) {
    return R"({"cmd":"x","filler":")" + filler + R"(","message":)" + message + "}";
  };
  auto parsed = parse(text(R"({"cmd":"emit", "payload": )" + payload + "}"), part);
  ASSERT_TRUE(parsed) << parsed.error().text;
  const Value& kept = parsed->value["message"]["payload"];
  ASSERT_TRUE(isRaw(kept));
  // Its own text without the spaces between tokens: numbers and escapes as written.
  EXPECT_EQ(rawText(kept), R"({"a":[1,2.50,"caf\u00e9 <\/b>"],"b":{"b":null}})");
  EXPECT_EQ(dump(kept), rawText(kept));
  EXPECT_EQ(parsed->value["message"]["cmd"], "emit");
  EXPECT_EQ(parsed->value["filler"], filler);

  const std::string trees[] = {
      R"({"cmd":"x","message":{"payload":{"a":1}}})",                        // not longer than `from`
      text(R"({"payload":"a string"})"),                                     // not an object or array
      text(R"({"p\u0061yload":{"a":1}})"),                                   // a key with escapes
      text(R"({"payload":{"a":1},"other":2,"payload":{"a":2}})"),            // twice
      R"({"mess\u0061ge":{"payload":{"a":1}},"filler":")" + filler + "\"}",  // escapes on the way
      text(R"({"payload":{"a":1}})") + std::string(5 << 20, ' '),            // left to the library
  };
  for (const auto& tree : trees) {
    auto read = parse(tree, part);
    ASSERT_TRUE(read) << tree.substr(0, 200);
    EXPECT_FALSE(isRaw(read->value["message"]["payload"])) << tree.substr(0, 200);
    EXPECT_EQ(read->value, parse(tree)->value) << tree.substr(0, 200);
  }
  EXPECT_EQ(parse(trees[3], part)->value["message"]["payload"], Value({{"a", 2}}));  // the last one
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
