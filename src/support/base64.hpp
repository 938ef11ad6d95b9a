#pragma once
// Standard-alphabet base64 (RFC 4648) decoding under the two rule sets that
// update signatures use: the strict outer layer, whose error texts reach the
// page, and the lenient inner layer of minisign key and signature lines.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kestav::base64 {

// Padding required (length a multiple of 4), no character outside the alphabet
// anywhere, unused low bits of the last symbol zero. The error text is one of
// "Invalid byte B, offset N.", "Invalid last symbol B, offset N.",
// "Encoded text cannot have a 6-bit remainder." or "Invalid padding".
Result<std::string> decodePadded(std::string_view text);

// Symbols followed by nothing or by exactly the padding their count calls for;
// unused bits zero. None when the text breaks any of these rules.
std::optional<std::string> decodeOptionalPadding(std::string_view text);

}  // namespace kestav::base64
