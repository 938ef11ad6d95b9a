#pragma once
// Libraries opened on demand where they are shared (Linux): opening one for good,
// finding a function in it, and what the dynamic loader said.

#include <dlfcn.h>

#include <string>

#include "support/result.hpp"

namespace kestav::update {

inline std::string loaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

// Never closed: a table of its functions, once handed out, stays valid.
inline Result<void*> openLibrary(const char* soname) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(std::string("cannot load ") + soname + ": " + loaderError());
  return library;
}

template <class Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// The table of `soname`'s functions, filled by `lookUp(library, table)`: a chain of
// KESTAV_LIBRARY_LOOKUP forms, false at the first function the library lacks.
template <class Table, class LookUp>
Result<Table> loadTable(const char* soname, LookUp lookUp) {
  auto library = openLibrary(soname);
  if (!library) return fail(std::move(library).error());
  Table table;
  if (!lookUp(*library, table)) return fail(std::string(soname) + " lacks a function: " + loaderError());
  return table;
}

}  // namespace kestav::update
