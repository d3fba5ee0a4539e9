// The settings backup file: the whole store (both areas) as one JSON
// document, saved and restored by the settings dialog and by
// `orvalis-cli backup`, so that both write the same bytes and refuse the same
// files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "common/json_text.hpp"

namespace orvalis::state {

// A backup of this program holds a few settings, the telemetry record and a
// queue of at most 200 events — well under a megabyte. A larger file is no
// backup of it and is refused before it is read.
inline constexpr std::uintmax_t MAX_BACKUP_BYTES = std::uintmax_t{32} << 20;

// The proposed file name: "tessarin_ov_backup_" + local date "%Y%m%d" + ".json".
std::string backup_file_name();

// Writes export_all() to `path` in the backup form (2-space indentation,
// non-ASCII as itself, no line break at the end), replacing an existing
// file only once the new one is wholly written. Throws std::runtime_error
// (StoreError when the store cannot be read); nothing is written then.
void write_backup_file(const std::filesystem::path& path);

// The backup's JSON value: a regular file of at most MAX_BACKUP_BYTES, strict
// UTF-8 without a byte-order mark, one JSON text. Throws std::runtime_error
// with a reason fit for the user.
common::Json read_backup_file(const std::filesystem::path& path);

// read_backup_file, then import_all; returns the names written to the product
// area and to the shared profile. Nothing is written when the file is refused.
std::pair<int, int> restore_backup_file(const std::filesystem::path& path);

}  // namespace orvalis::state
