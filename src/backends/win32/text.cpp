#include "backends/win32/text.hpp"

#include <objbase.h>

namespace kestav::platform::win32 {

namespace {
void appendWide(std::wstring& out, std::string_view text) {
  if (text.empty()) return;
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(size));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data() + at, size);
}

// ED A0..BF xx: a surrogate encoded like a code point (WTF-8), which UTF-8 forbids.
bool surrogateAt(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xED &&
         (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0 &&
         (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80;
}
}  // namespace

std::wstring wide(std::string_view text) {
  std::wstring out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!surrogateAt(text, i)) continue;
    appendWide(out, text.substr(start, i - start));
    out += static_cast<wchar_t>(0xD000 | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(text[i + 2]) & 0x3F));
    i += 2;
    start = i + 1;
  }
  appendWide(out, text.substr(start));
  return out;
}

namespace {
std::optional<std::string> convert(std::wstring_view text, DWORD flags) {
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

namespace {
bool jsonBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

std::optional<wchar_t> hexUnit(std::wstring_view digits) {
  if (digits.size() != 4) return std::nullopt;
  unsigned value = 0;
  for (const wchar_t c : digits) {
    unsigned digit = 0;
    if (c >= L'0' && c <= L'9') {
      digit = static_cast<unsigned>(c - L'0');
    } else if (c >= L'a' && c <= L'f') {
      digit = static_cast<unsigned>(c - L'a' + 10);
    } else if (c >= L'A' && c <= L'F') {
      digit = static_cast<unsigned>(c - L'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return static_cast<wchar_t>(value);
}

std::optional<wchar_t> escaped(wchar_t c) {
  switch (c) {
    case L'"': return L'"';
    case L'\\': return L'\\';
    case L'/': return L'/';
    case L'b': return L'\b';
    case L'f': return L'\f';
    case L'n': return L'\n';
    case L'r': return L'\r';
    case L't': return L'\t';
    default: return std::nullopt;
  }
}
}  // namespace

std::optional<std::wstring> jsonStringValue(std::wstring_view json) {
  while (!json.empty() && jsonBlank(json.front())) json.remove_prefix(1);
  while (!json.empty() && jsonBlank(json.back())) json.remove_suffix(1);
  if (json.size() < 2 || json.front() != L'"' || json.back() != L'"') return std::nullopt;
  json = json.substr(1, json.size() - 2);
  std::wstring out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const wchar_t c = json[i];
    if (c == L'"' || c < 0x20) return std::nullopt;  // the literal ended early, or a raw control character
    if (c != L'\\') {
      out += c;
      continue;
    }
    if (++i == json.size()) return std::nullopt;
    if (json[i] == L'u') {
      const auto unit = hexUnit(json.substr(i + 1, 4));
      if (!unit) return std::nullopt;
      out += *unit;
      i += 4;
    } else if (const auto simple = escaped(json[i])) {
      out += *simple;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string systemMessage(DWORD code) {
  LPWSTR buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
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

std::string CoTaskString::utf8() const { return text ? win32::utf8(text) : std::string(); }

}  // namespace kestav::platform::win32
