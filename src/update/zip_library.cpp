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
  auto opened = openLibrary(kSoname);
  if (!opened) return fail(std::move(opened).error());
  void* library = *opened;
  ZipLibrary table;
  if (!(true KESTAV_ZIP_FUNCTIONS(KESTAV_LIBRARY_LOOKUP))) return fail(lacksFunction(kSoname));
  return table;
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
