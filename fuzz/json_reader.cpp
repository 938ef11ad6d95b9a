// The JSON reader: a fast parser reads what it accepts, the library everything else.
//
// Input: any bytes, taken as a JSON text.
//
// Properties: the reader accepts exactly the texts the library accepts (apart from
// nesting beyond the limit and a NUL byte after the value, which the library takes for
// the text's end: it refuses both), and reads each into the library's value, with the
// same kinds all the way down. Asked to keep the part at "a" / "b" as text, it reads the
// same value, except that such a part, where it is kept, is text that reads as the part
// did.
#include "fuzz_support.hpp"
#include "support/json.hpp"
#include "support/same_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestav;
  using fuzz::require;
  const auto text = fuzz::asText(data, size);
  const json::Value expected = json::Value::parse(text, nullptr, /*allow_exceptions=*/false);
  auto parsed = json::parse(text);
  if (expected.is_discarded() || text.find('\0') != std::string_view::npos) {
    require(!parsed, "accepted a text the library refuses, or one with a NUL byte");
    return 0;
  }
  if (!parsed) {
    require(parsed.error().text.starts_with("recursion limit exceeded"),
            "refused a valid text: " + parsed.error().text);
    return 0;
  }
  require(json::sameTree(parsed->value, expected), "read differently from the library: " + json::dump(parsed->value));

  static const json::RawPart part{{"a", "b"}, 0};
  auto withPart = json::parse(text, part);
  require(bool(withPart), "refused a text it read without the part");
  const json::Value* kept = nullptr;
  if (withPart->value.is_object() && withPart->value.contains("a") && withPart->value["a"].is_object() &&
      withPart->value["a"].contains("b") && json::isRaw(withPart->value["a"]["b"])) {
    kept = &withPart->value["a"]["b"];
  }
  if (kept == nullptr) {
    require(json::sameTree(withPart->value, expected), "read differently with a part it did not keep");
    return 0;
  }
  const std::string partText(json::rawText(*kept));
  auto part2 = json::parse(partText);
  require(bool(part2), "kept a part that does not read: " + partText);
  require(json::sameTree(part2->value, expected["a"]["b"]), "kept a part that reads otherwise: " + partText);
  withPart->value["a"]["b"] = std::move(part2->value);
  require(json::sameTree(withPart->value, expected), "read the rest differently with the part kept");
  return 0;
}
