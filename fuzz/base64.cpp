// The two base64 layers of update signatures: the strict outer one (with its error
// texts) and the lenient inner one of minisign lines.
//
// Input: any bytes, taken both as base64 text and as data to encode.
//
// Properties: whatever a layer accepts is the canonical encoding of what it decodes
// to (libsodium's encoder gives the text back, with padding for the outer layer,
// with or without for the inner one); every canonical encoding is accepted by both;
// an outer failure is one of its four texts.
#include <sodium.h>

#include "fuzz_support.hpp"
#include "support/base64.hpp"

namespace {

std::string encode(std::string_view bytes, int variant) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

bool knownFailure(const std::string& text) {
  return text.starts_with("Invalid byte ") || text.starts_with("Invalid last symbol ") ||
         text == "Encoded text cannot have a 6-bit remainder." || text == "Invalid padding";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestav;
  using fuzz::require;
  const auto text = fuzz::asText(data, size);
  const int padded = sodium_base64_VARIANT_ORIGINAL;
  const int unpadded = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;

  if (auto outer = base64::decodePadded(text)) {
    require(encode(*outer, padded) == text, "the outer layer accepted a text that is not canonical");
  } else {
    require(knownFailure(outer.error().text), "unexpected outer failure text: " + outer.error().text);
  }
  if (auto inner = base64::decodeOptionalPadding(text)) {
    require(encode(*inner, padded) == text || encode(*inner, unpadded) == text,
            "the inner layer accepted a text that is not canonical");
  }

  const std::string withPadding = encode(text, padded);
  auto back = base64::decodePadded(withPadding);
  require(back && *back == text, "the outer layer refused a canonical text");
  auto innerBack = base64::decodeOptionalPadding(withPadding);
  auto innerBackUnpadded = base64::decodeOptionalPadding(encode(text, unpadded));
  require(innerBack && *innerBack == text && innerBackUnpadded && *innerBackUnpadded == text,
          "the inner layer refused a canonical text");
  return 0;
}
