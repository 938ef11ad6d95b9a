#include "update/zip_library.hpp"

#if KESTAV_ZIP_ON_DEMAND
#include "update/shared_library.hpp"
#endif

namespace kestav::update {
namespace {

#if KESTAV_ZIP_ON_DEMAND

// The soname of libzip's 1.x interface.
constexpr const char* kSoname = "libzip.so.4";

Result<ZipLibrary> load() {
  return loadTable<ZipLibrary>(
      kSoname, [](void* library, ZipLibrary& table) { return true KESTAV_ZIP_FUNCTIONS(KESTAV_LIBRARY_LOOKUP); });
}

#else

Result<ZipLibrary> load() {
  ZipLibrary table;
  KESTAV_ZIP_FUNCTIONS(KESTAV_LIBRARY_LINKED)
  return table;
}

#endif

}  // namespace

const Result<ZipLibrary>& zipLibrary() {
  static const Result<ZipLibrary> library = load();
  return library;
}

}  // namespace kestav::update
