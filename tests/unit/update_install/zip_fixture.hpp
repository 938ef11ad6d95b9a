#pragma once
// ZIP archives built in memory with libzip, entry by entry, for the unpacking and
// installation tests.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestav::test {

struct ZipEntry {
  std::string name;     // as stored, not checked: "../x" and "/x" are kept
  std::string content;  // ignored for directories
  bool stored = false;  // no compression, so the content can be found and altered
};

inline ZipEntry dirEntry(std::string name) { return {std::move(name), "", false}; }

inline std::vector<std::uint8_t> makeZip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << zip_error_strerror(&error);
    return {};
  }
  zip_source_keep(buffer);
  for (const auto& entry : entries) {
    const bool directory = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    zip_int64_t index = -1;
    if (directory) {
      // zip_dir_add appends "/" itself and would not keep a trailing "\".
      index = zip_file_add(archive, entry.name.c_str(), zip_source_buffer(archive, nullptr, 0, 0), 0);
    } else {
      zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), data, 0);
    }
    if (index < 0) {
      ADD_FAILURE() << "cannot add " << entry.name << ": " << zip_strerror(archive);
      continue;
    }
    if (entry.stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) ADD_FAILURE() << zip_strerror(archive);

  std::vector<std::uint8_t> bytes;
  zip_stat_t stat;
  zip_source_stat(buffer, &stat);
  bytes.resize(stat.size);
  zip_source_open(buffer);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

}  // namespace kestav::test
