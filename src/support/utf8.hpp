#pragma once
// UTF-8 text cut to a number of bytes without splitting a character.

#include <cstddef>
#include <string_view>

namespace kestav::utf8 {

// The longest start of `text` of at most `bytes` bytes that does not end inside a
// character: the cut steps back over continuation bytes.
inline std::string_view prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

}  // namespace kestav::utf8
