#pragma once
// Libraries opened on demand where they are shared (Linux): what the dynamic loader
// said, and finding a function in one.

#include <dlfcn.h>

#include <string>

namespace kestav::update {

inline std::string loaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

template <class Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace kestav::update
