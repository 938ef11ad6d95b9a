#include "update/zip_library.hpp"

#if KESTAV_ZIP_ON_DEMAND
#include <string>

#include "update/shared_library.hpp"
#endif

namespace kestav::update {
namespace {

#if KESTAV_ZIP_ON_DEMAND

// The soname of libzip's 1.x interface.
constexpr const char* kSoname = "libzip.so.4";

Result<ZipLibrary> load() {
  // Never unloaded: a table once handed out stays valid.
  void* library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(std::string("cannot load ") + kSoname + ": " + loaderError());
  ZipLibrary zip{};
  if (!resolve(library, "zip_error_init", zip.error_init) ||
      !resolve(library, "zip_error_init_with_code", zip.error_init_with_code) ||
      !resolve(library, "zip_error_strerror", zip.error_strerror) ||
      !resolve(library, "zip_error_fini", zip.error_fini) ||
      !resolve(library, "zip_source_buffer_create", zip.source_buffer_create) ||
      !resolve(library, "zip_source_free", zip.source_free) ||
      !resolve(library, "zip_open_from_source", zip.open_from_source) ||
      !resolve(library, "zip_discard", zip.discard) || !resolve(library, "zip_get_error", zip.get_error) ||
      !resolve(library, "zip_get_num_entries", zip.get_num_entries) ||
      !resolve(library, "zip_get_name", zip.get_name) || !resolve(library, "zip_fopen_index", zip.fopen_index) ||
      !resolve(library, "zip_fread", zip.fread) || !resolve(library, "zip_file_get_error", zip.file_get_error) ||
      !resolve(library, "zip_fclose", zip.fclose)) {
    return fail(std::string(kSoname) + " lacks a function: " + loaderError());
  }
  return zip;
}

#else

Result<ZipLibrary> load() {
  return ZipLibrary{
      &zip_error_init,  &zip_error_init_with_code, &zip_error_strerror, &zip_error_fini,     &zip_source_buffer_create,
      &zip_source_free, &zip_open_from_source,     &zip_discard,        &zip_get_error,      &zip_get_num_entries,
      &zip_get_name,    &zip_fopen_index,          &zip_fread,          &zip_file_get_error, &zip_fclose};
}

#endif

}  // namespace

const Result<ZipLibrary>& zipLibrary() {
  static const Result<ZipLibrary> library = load();
  return library;
}

}  // namespace kestav::update
