#pragma once
// libzip's entry points, reached through one table.
//
// Where the library is shared (Linux), it is loaded when the first archive is
// unpacked: libzip and the cryptography library it needs cost the dynamic loader
// ~5 ms at every start, before the window can ask for its page, for archives that
// only an update brings. Where it is linked statically (Windows), the table points at
// the linked functions.

#include <zip.h>

#include "support/result.hpp"
#include "update/library_table.hpp"

namespace kestav::update {

// Every libzip function the unpacker calls (library_table.hpp).
#define KESTAV_ZIP_FUNCTIONS(X) \
  X(zip_, error_init)           \
  X(zip_, error_init_with_code) \
  X(zip_, error_strerror)       \
  X(zip_, error_fini)           \
  X(zip_, source_buffer_create) \
  X(zip_, source_free)          \
  X(zip_, open_from_source)     \
  X(zip_, discard)              \
  X(zip_, get_error)            \
  X(zip_, get_num_entries)      \
  X(zip_, get_name)             \
  X(zip_, fopen_index)          \
  X(zip_, fread)                \
  X(zip_, file_get_error)       \
  X(zip_, fclose)

struct ZipLibrary {
  KESTAV_ZIP_FUNCTIONS(KESTAV_LIBRARY_MEMBER)
};

// The library, loaded once for the process; the failure says why it could not be.
const Result<ZipLibrary>& zipLibrary();

}  // namespace kestav::update
