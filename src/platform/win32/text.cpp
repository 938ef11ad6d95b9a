#include "platform/win32/text.hpp"

#include <objbase.h>

namespace kestav::platform::win32 {

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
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

std::string CoTaskString::utf8() const { return text ? win32::utf8(text) : std::string(); }

}  // namespace kestav::platform::win32
