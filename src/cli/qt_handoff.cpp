#include "cli/qt_handoff.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace orvalis::cli {
namespace fs = std::filesystem;

std::vector<fs::path> qt_part_candidates(const fs::path& self) {
    const fs::path dir = self.parent_path();
    return {dir / ".." / "lib" / "orvalis" / QT_PART_NAME, dir / QT_PART_NAME};
}

int hand_over_to_qt_part(char** argv) {
    std::error_code ec;
    // The program's own file, not argv[0]: what a caller puts there or in
    // PATH never chooses the program that runs.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::cerr << "Ошибка: не удалось определить расположение программы: " << ec.message() << "\n";
        return 2;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    int last_error = ENOENT;
    for (const auto& candidate : qt_part_candidates(self)) {
        if (::access(candidate.c_str(), X_OK) != 0) continue;
        ::execv(candidate.c_str(), argv);
        last_error = errno;  // found but could not be started
    }
    std::cerr << "Ошибка: для этой команды нужна программа " << QT_PART_NAME << " (рядом с " << self.string()
              << " или в ../lib/orvalis от неё): "
              << (last_error == ENOENT ? std::string("не найдена") : "не запускается: " + std::string(std::strerror(last_error)))
              << "\n";
    return 2;
}

}  // namespace orvalis::cli
