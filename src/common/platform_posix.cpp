/*
 * Answers questions about the running system from /proc, the environment, the password database
 * and the scheduler. The configuration and data folders come from their XDG variables, with
 * home_dir() as the base when one is unset or empty. Two functions change the whole process
 * instead of reporting on it: one tunes malloc, the other ignores a signal.
 */
#include <csignal>
#include <cstdlib>
#include <malloc.h>
#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "common/platform.hpp"

namespace orvalis::common {
namespace fs = std::filesystem;

fs::path executable_dir() {
    // No failure throws here: an unreadable link gives the current folder, and if that fails too,
    // an empty path.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

fs::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

fs::path config_dir() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    return home_dir() / ".config";
}

fs::path data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    return home_dir() / ".local" / "share";
}

bool local_time(std::time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }

// By default glibc may serve such blocks with fresh mappings each time, and
// the page faults and zeroing then cost several times the rendering itself.
void keep_large_blocks_on_heap() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Free memory at the heap's top goes back to the system only beyond 128 MB, so a dropped 64 MB
    // block stays for reuse.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

// handle_ stays null, so destroying the object frees no blocks; each needs its own release().
PrivateHeap::PrivateHeap() = default;
PrivateHeap::~PrivateHeap() = default;
void* PrivateHeap::allocate(std::size_t size) { return std::malloc(size); }
void* PrivateHeap::reallocate(void* block, std::size_t size) { return std::realloc(block, size); }
void PrivateHeap::release(void* block) { std::free(block); }

int usable_cores() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    // hardware_concurrency() may return 0 when the count is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::uintmax_t pdf_bytes_kept_in_memory() { return 0; }

void use_utf8_console() {}

void fail_writes_past_size_limit() { std::signal(SIGXFSZ, SIG_IGN); }

bool is_terminal(int fd) { return isatty(fd) != 0; }

const char* windowless_qt_platform() { return "offscreen"; }

bool running_under_wine() { return false; }

}  // namespace orvalis::common
