#include "platform/win32/text.hpp"

#include <objbase.h>

namespace kestav::platform::win32 {

namespace {
void appendWide(std::wstring& out, std::string_view text) {
  if (text.empty()) return;
  // With flags 0, malformed bytes become U+FFFD instead of failing the call.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(size));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data() + at, size);
}

// ED A0..BF xx: a surrogate encoded like a code point (WTF-8), which UTF-8 forbids.
bool surrogateAt(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xED &&
         (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0 && (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80;
}
}  // namespace

std::wstring wide(std::string_view text) {
  std::wstring out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!surrogateAt(text, i)) continue;
    // The run before the surrogate is converted first, which keeps the output in order.
    appendWide(out, text.substr(start, i - start));
    // ED A0 BD gives 0xD000 | 0x20 << 6 | 0x3D = 0xD83D. A high and a low half encoded one after
    // the other end up as an ordinary pair.
    out += static_cast<wchar_t>(0xD000 | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(text[i + 2]) & 0x3F));
    i += 2;
    start = i + 1;
  }
  // The tail after the last surrogate, or the whole text when there was none.
  appendWide(out, text.substr(start));
  return out;
}

namespace {
std::optional<std::string> convert(std::wstring_view text, DWORD flags) {
  // The API reports zero-length input as an error, which would read as a failed conversion below.
  if (text.empty()) return std::string();
  const int size =
      WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}
}  // namespace

std::string utf8(std::wstring_view text) { return convert(text, 0).value_or(std::string()); }

std::optional<std::string> strictUtf8(std::wstring_view text) { return convert(text, WC_ERR_INVALID_CHARS); }

std::string systemMessage(DWORD code) {
  LPWSTR buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring message(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) return "unknown error";
  return utf8(message);
}

std::string osError(DWORD code) { return systemMessage(code) + " (os error " + std::to_string(code) + ")"; }

CoTaskString::~CoTaskString() {
  if (text) CoTaskMemFree(text);
}

// The qualifier is needed because this member hides the free function of the same name.
std::string CoTaskString::utf8() const { return text ? win32::utf8(text) : std::string(); }

}  // namespace kestav::platform::win32
