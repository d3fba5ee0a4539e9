// Facts of the running system that differ by platform (one source file per
// platform implements them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace orvalis::common {

// The folder of the running executable.
std::filesystem::path executable_dir();

// The user's configuration folder: %APPDATA% on Windows; $XDG_CONFIG_HOME or
// ~/.config elsewhere.
std::filesystem::path config_dir();

// The user's data folder: %APPDATA% on Windows; $XDG_DATA_HOME or
// ~/.local/share elsewhere.
std::filesystem::path data_dir();

// The current user's home (profile) folder.
std::filesystem::path home_dir();

// The local calendar time of `t`; false when it cannot be told.
bool local_time(std::time_t t, std::tm& out);

// Asks the allocator to keep blocks of up to 64 MB on the heap and reuse them
// (page images are made and dropped for every page).
void keep_large_blocks_on_heap();

// Memory for one owner that a single thread uses at a time. On Windows a
// heap of its own: the C runtime's heap is one lock for every thread, and
// under Wine the threads that allocate at once wait for each other there
// most of the time; what is left in it is freed with it. Elsewhere the C
// library's allocator, which keeps memory per thread by itself.
class PrivateHeap {
public:
    PrivateHeap();
    ~PrivateHeap();
    PrivateHeap(const PrivateHeap&) = delete;
    PrivateHeap& operator=(const PrivateHeap&) = delete;

    // As malloc, realloc (of nullptr: allocate) and free.
    void* allocate(std::size_t size);
    void* reallocate(void* block, std::size_t size);
    void release(void* block);

private:
    void* handle_ = nullptr;  // Windows' heap
};

// The processors this program may run on: those of its affinity mask where
// the system keeps one (a container, `taskset`), otherwise those the machine
// has; at least 1.
int usable_cores();

// The largest PDF file that is read whole into memory when it is opened, so
// that the workers read their pages from memory: on Windows every read and
// seek of a file is a call into the system (under Wine, through its one
// server, and the workers waited on one another); 0 elsewhere, where reading
// the pages' parts as they are needed costs less than reading a large file
// first.
std::uintmax_t pdf_bytes_kept_in_memory();

// Makes the console show the UTF-8 text the programs print (Windows'
// consoles use an older code page unless told); nothing elsewhere.
void use_utf8_console();

// A write past the file-size limit (`ulimit -f`) fails, as a full disk does,
// instead of killing the program half-way through writing a file: the
// program then says so and leaves its files as they were. Nothing on Windows,
// which has no such limit.
void fail_writes_past_size_limit();

// True when the file descriptor (1: standard output, 2: standard error) is a
// terminal or console.
bool is_terminal(int fd);

// The Qt platform for a program that paints (labels, pictures of pages)
// without showing a window: "offscreen" off Windows; empty on Windows, whose
// own platform paints without a window and is the only one the package
// carries.
const char* windowless_qt_platform();

// True when a Windows build runs under Wine.
bool running_under_wine();

#ifdef _WIN32
// The system's own words for a Windows error code (FormatMessageW, in the
// system's language), in UTF-8, without the closing line break and full
// stop; "ошибка Windows {code}" when the system has none.
std::string windows_error_text(unsigned long code);
#endif

}  // namespace orvalis::common
