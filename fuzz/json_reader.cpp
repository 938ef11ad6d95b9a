// The JSON reader: a fast parser reads what it accepts, the library everything else.
//
// Input: any bytes, taken as a JSON text.
//
// Properties: the reader accepts exactly the texts the library accepts (apart from
// nesting beyond the limit and a NUL byte after the value, which the library takes for
// the text's end: it refuses both), and reads each into the library's value, with the
// same kinds all the way down.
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
  return 0;
}
