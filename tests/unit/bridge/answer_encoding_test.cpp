// Answer values and the templating helper: every value must reach the page unchanged,
// whatever its size and content, and no inserted text may change the script around it.

#include <gtest/gtest.h>

#include "bridge/document_guard.hpp"
#include "bridge/responder.hpp"
#include "node_eval.hpp"
#include "support/script_template.hpp"

namespace kestav::bridge {
namespace {

// An object whose JSON text {"k":"xx..."} is exactly `size` bytes.
json::Value objectOfSize(std::size_t size, char fill = 'x') { return {{"k", std::string(size - 8, fill)}}; }

// The limit applies to the length of the JSON text, quotes and brackets included, so each case
// subtracts its overhead: 4 bytes for the array's ["..."], 2 for the string's quotes. Objects and
// arrays change to JSON.parse at 10,241 bytes, while a string stays a literal even at 20,000.
TEST(AnswerExpression, ChoosesLiteralOrJsonParseBySizeAndKind) {
  struct Case {
    const char* what;
    json::Value value;
    bool parsed;  // written as JSON.parse('...')
  };
  const Case cases[] = {
      {"small object", {{"a", 1}}, false},
      {"object of exactly 10,240 bytes", objectOfSize(10240), false},
      {"object of 10,241 bytes", objectOfSize(10241), true},
      {"array of 10,241 bytes", json::Value::array({std::string(10241 - 4, 'y')}), true},
      {"string of 20,000 bytes", std::string(20000 - 2, 'z'), false},
      {"number", 42, false},
      {"null", nullptr, false},
  };
  for (const auto& c : cases) {
    const auto expression = script::answerExpression(c.value);
    EXPECT_EQ(expression.starts_with("JSON.parse('"), c.parsed) << c.what;
    if (!c.parsed) {
      EXPECT_EQ(expression, json::dump(c.value)) << c.what;
    }
  }
  // Checks the helper at the limit: the 8 bytes of {"k":""} plus 10,232 fill characters make
  // 10,240. If it were off by one, the two object cases would no longer sit on either side of the
  // limit.
  EXPECT_EQ(json::dump(objectOfSize(10240)).size(), 10240u);
}

TEST(AnswerExpression, EscapesWhatAScriptWouldReadDifferently) {
  struct Case {
    const char* what;
    json::Value value;
    std::string expected;
  };
  // The inputs hold the real characters, while the raw strings hold the backslash sequences
  // expected in the script. Each byte of ED A0 80 becomes its own U+FFFD, hence three. The near
  // misses, such as U+2027 or a < without a slash, must pass through as they are. The split
  // literals keep the letter b out of the \xFF escape.
  const Case cases[] = {
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"invalid UTF-8 is replaced",
       "a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"a lone surrogate's bytes are replaced", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
      {"closing script tag", "</script><script>x()</script>", R"("<\/script><script>x()<\/script>")"},
      {"near misses around the escapes", "<<</\u2027\u20AC<\u2028</", "\"<<<\\/\u2027\u20AC<\\u2028<\\/\""},
      {"quotes and backslashes stay JSON", "'\"\\", R"("'\"\\")"},
      {"non-ASCII stays UTF-8", "管理端", "\"管理端\""},
  };
  for (const auto& c : cases) EXPECT_EQ(script::answerExpression(c.value), c.expected) << c.what;

  json::Value large = objectOfSize(10300);
  // Two encodings stack here. JSON doubles the backslash and puts one before the double quote; the
  // single-quoted JavaScript string then doubles each of those and escapes the apostrophe, so one
  // backslash ends up as four.
  large["q"] = "it's a \\ back\"slash";
  const auto expression = script::answerExpression(large);
  EXPECT_NE(expression.find(R"(it\'s a \\\\ back\\"slash)"), std::string::npos) << expression.substr(10200);
}

TEST(ScriptTemplate, InsertsOnlyEncodedValues) {
  using script::fill;
  EXPECT_EQ(fill("f(__TEMPLATE_a__, __TEMPLATE_b__, __TEMPLATE_a__)",
                 {script::jsonSlot("a", "x"), script::jsonSlot("b", json::Value{1, nullptr})}),
            R"(f("x", [1,null], "x"))");
  // quotedSlot adds no quotes, because the template supplies them. The value must therefore
  // neither end that string nor break its line: apostrophe, backslash, newline, U+2028 and </ each
  // come out escaped.
  EXPECT_EQ(fill("w[__TEMPLATE_n__]", {script::quotedSlot("n", "it's\\\n\u2028</")}), R"(w['it\'s\\\u000a\u2028<\/'])");
  EXPECT_EQ(fill("__TEMPLATE_missing__ + __TEMPLATE_a__", {script::jsonSlot("a", 1)}), "__TEMPLATE_missing__ + 1");
  // Placeholder-like text inside an inserted value is not filled again.
  EXPECT_EQ(fill("__TEMPLATE_a____TEMPLATE_b__", {script::jsonSlot("a", "__TEMPLATE_b__"), script::jsonSlot("b", 2)}),
            R"("__TEMPLATE_b__"2)");
  EXPECT_EQ(fill("no holes", {}), "no holes");
}

TEST(ScriptTemplate, WrapsTheShellsScriptInPlaceOfItsHole) {
  using script::wrap;
  // Slots are encoded, but the script goes in as it is: run(); gets no quotes.
  EXPECT_EQ(wrap("if (__TEMPLATE_a__) {\n__TEMPLATE_script__\n}", {script::jsonSlot("a", "x")}, "run();"),
            "if (\"x\") {\nrun();\n}");
  // A value that spells the hole stays a value, and the script goes where the template says.
  EXPECT_EQ(wrap("f(__TEMPLATE_a__); __TEMPLATE_script__", {script::jsonSlot("a", "__TEMPLATE_script__")}, "run();"),
            R"(f("__TEMPLATE_script__"); run();)");
  // Holes in the script itself are not filled: it is not a template.
  EXPECT_EQ(wrap("__TEMPLATE_script__", {script::jsonSlot("a", 1)}, "__TEMPLATE_a__"), "__TEMPLATE_a__");
  // Without the hole the script is left out, never run unguarded.
  EXPECT_EQ(wrap("if (__TEMPLATE_a__) {}", {script::jsonSlot("a", 1)}, "run();"), "if (1) {}");
}

TEST(DocumentGuard, EncodesTheTokenAndKeepsTheScriptWhole) {
  // The && covers a document that has no token function: the condition is then false and the
  // script is skipped, where a direct call would throw.
  EXPECT_EQ(documentGuard("0123456789abcdef0123456789abcdef", "run();"),
            "if (window.__HOST_DOCUMENT__ && window.__HOST_DOCUMENT__(\"0123456789abcdef0123456789abcdef\")) {\n"
            "run();\n}");
  // The token is written as a JSON string, so its last quote gets a backslash in front and the
  // bare sequence cannot appear.
  EXPECT_EQ(documentGuard("\"); evil(); (\"", "run();").find("evil(); (\""), std::string::npos);
}

TEST(AnswerScript, StartsWithALineBreakAndWarnsWhenTheFunctionIsGone) {
  const auto text = answerScript(7, "v", "KESTAV管理端");
  EXPECT_EQ(text.front(), '\n');
  EXPECT_NE(text.find(R"(window["_7"]("v"))"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(console.warn("[KESTAV管理端] Couldn't find callback id 7 in window.)"), std::string::npos)
      << text;
}

// Every value arrives unchanged in a real engine, through both encodings.
TEST(AnswerScript, DeliversEveryValueUnchangedInARealEngine) {
  if (!test::haveNode()) GTEST_SKIP() << "Node.js is not installed";
  json::Value big = objectOfSize(10300, '\'');
  big["mixed"] = "\\ ' \" \u2028 \u2029 </script> \n\t\r 管理端 \U0001F600";
  big["nul"] = std::string("a\0b", 3);
  big["nested"] = {{"list", {1, -2.5, true, nullptr, "x"}}};
  const json::Value values[] = {
      "plain",
      "quotes ' \" and \\ backslashes",
      "\u2028\u2029",
      std::string("\0", 1),
      "</script><!--",
      objectOfSize(10240, '\\'),
      objectOfSize(10241, '\''),
      big,
      json::Value::array({big, big}),
      std::string(20000, '"'),
      1.5,
      nullptr,
      true,
      json::Value::object(),
      json::Value::array(),
  };
  // Node has no window, so globalThis takes that name. console.warn is replaced to keep its text
  // for the last check.
  std::string program =
      "const window = globalThis; const received = []; let warning = null;\n"
      "console.warn = (text) => { warning = text; };\n";
  for (const auto& value : values) {
    // The property must be configurable for the delete below to work; otherwise defining _5 with a
    // new function in the next round would throw a TypeError.
    program += "Object.defineProperty(window, '_5', { value: (v) => received.push(v), configurable: true });\n";
    program += answerScript(5, value, "KESTAV管理端") + "\n";
    program += "delete window._5;\n";
  }
  // Nothing defines _6, so this answer must take the warning path and add nothing to `received`.
  program += answerScript(6, "late", "KESTAV管理端") + "\n";
  program += "process.stdout.write(JSON.stringify({ received, warning }));\n";

  auto output = test::runNode(program);
  ASSERT_TRUE(output) << "node failed";
  auto parsed = json::parse(*output);
  ASSERT_TRUE(parsed) << parsed.error().text;
  const auto& received = parsed->value["received"];
  // Values were pushed in sending order, so the index pairs them. A lost or doubled answer stops
  // the test here, before wrong pairs are compared.
  ASSERT_EQ(received.size(), std::size(values));
  for (std::size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i], values[i]) << "value " << i;
  EXPECT_TRUE(parsed->value["warning"].get<std::string>().starts_with("[KESTAV管理端] Couldn't find callback id 6"));
}

}  // namespace
}  // namespace kestav::bridge
