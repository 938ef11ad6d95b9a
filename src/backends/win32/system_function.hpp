#pragma once
// Functions that newer Windows versions added, looked up at run time in their system
// library, so that the program still starts where one is missing.

#include <windows.h>

namespace kestav::platform::win32 {

// The function `name` of the system library `library` (the loaded one, else loaded
// now), or null where this Windows does not have it.
template <class Function>
Function* systemFunction(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (module == nullptr) module = LoadLibraryW(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace kestav::platform::win32
