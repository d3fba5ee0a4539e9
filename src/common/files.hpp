// Writing files so that a crash or a full disk never leaves a half-written
// file under the final name.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace orvalis::common {

// Writes `data` to a temporary file in the folder of `path`, flushes it to the
// disk and renames it over `path`. Throws std::runtime_error on failure; the
// temporary file is removed then.
void write_file_atomic(const std::filesystem::path& path, std::string_view data);

// Writes `data` under the first name of candidate(0), candidate(1), … that does
// not exist yet, never replacing a file (also not one created meanwhile by
// another process). All candidates must lie in the same folder. Returns the
// name used. Throws std::runtime_error on failure.
std::filesystem::path write_new_file(std::string_view data,
                                     const std::function<std::filesystem::path(int)>& candidate);

}  // namespace orvalis::common
