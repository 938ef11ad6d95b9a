#pragma once
// UTF-8 <-> UTF-16 and the system's own words for an error code.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestav::platform::win32 {

// UTF-8 to UTF-16; a surrogate encoded on its own (WTF-8, as arguments with lone
// surrogates are kept) becomes that code unit again.
std::wstring wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf8(std::wstring_view text);
// None when `text` holds an unpaired surrogate (a file name Windows allows, for one).
std::optional<std::string> strictUtf8(std::wstring_view text);

// The text a JSON string literal stands for, as UTF-16 code units (a \u escape of a
// lone surrogate is kept as that unit; U+0000 stays in). None unless `json` is exactly
// one string literal, blanks around it aside.
std::optional<std::wstring> jsonStringValue(std::wstring_view json);

// The system's message for `code`, without the trailing line break.
std::string systemMessage(DWORD code);
// The system's message followed by " (os error <code>)".
std::string osError(DWORD code);

// Frees a string the system allocated with CoTaskMemAlloc.
struct CoTaskString {
  LPWSTR text = nullptr;
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString();
  LPWSTR* put() { return &text; }
  std::string utf8() const;
};

}  // namespace kestav::platform::win32
