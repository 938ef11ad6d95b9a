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

namespace kestav::update {

struct ZipLibrary {
  decltype(&zip_error_init) error_init;
  decltype(&zip_error_init_with_code) error_init_with_code;
  decltype(&zip_error_strerror) error_strerror;
  decltype(&zip_error_fini) error_fini;
  decltype(&zip_source_buffer_create) source_buffer_create;
  decltype(&zip_source_free) source_free;
  decltype(&zip_open_from_source) open_from_source;
  decltype(&zip_discard) discard;
  decltype(&zip_get_error) get_error;
  decltype(&zip_get_num_entries) get_num_entries;
  decltype(&zip_get_name) get_name;
  decltype(&zip_fopen_index) fopen_index;
  decltype(&zip_fread) fread;
  decltype(&zip_file_get_error) file_get_error;
  decltype(&zip_fclose) fclose;
};

// The library, loaded once for the process; the failure says why it could not be.
const Result<ZipLibrary>& zipLibrary();

}  // namespace kestav::update
