// Ways a file can exist and still not be readable, for tests of code that
// must never take such a file as empty. Tests often run as root, where a
// file without read permission is readable all the same; the other ways hold
// for everyone.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.hpp"

namespace orvalis::test {

struct UnreadableFile {
    const char* what;
    // Makes `path` such a file (its folder exists); false when this way does
    // not make it unreadable for the calling user.
    std::function<bool(const std::filesystem::path&)> make;
};

inline std::vector<UnreadableFile> unreadable_files() {
    namespace fs = std::filesystem;
    return {
        {"a folder in its place",
         [](const fs::path& p) {
             fs::create_directories(p / "inside");
             return true;
         }},
        {"a pipe in its place", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        // Reading one's own memory from offset 0 fails with an I/O error.
        {"a failing read",
         [](const fs::path& p) {
             fs::create_symlink("/proc/self/mem", p);
             return true;
         }},
        {"no read permission",
         [](const fs::path& p) {
             write_file(p, "{\"A\": \"1\"}");
             fs::permissions(p, fs::perms::none);
             return ::access(p.c_str(), R_OK) != 0;
         }},
    };
}

}  // namespace orvalis::test
