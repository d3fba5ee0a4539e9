// Safe file writing and reading with the Win32 API: the same rules as on other
// systems (see files.hpp). A temporary file is written with no sharing, which
// is its lock: a sweep cannot delete a file that another program is writing.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/files.hpp"
#include "common/files_platform.hpp"

namespace orvalis::common {
namespace fs = std::filesystem;
namespace {

std::string utf8_of(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// The reason of a failed write, in the user's words.
std::string write_reason(DWORD err) {
    switch (err) {
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return "слишком длинное имя файла или путь";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "на диске нет места";
    case ERROR_NOT_ENOUGH_QUOTA: return "превышена дисковая квота";
    case ERROR_ACCESS_DENIED: return "нет прав на запись в эту папку";
    case ERROR_WRITE_PROTECT: return "диск доступен только для чтения";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME: return "папка не найдена";
    case ERROR_DIRECTORY: return "часть пути не является папкой";
    default: return "ошибка Windows " + std::to_string(err);
    }
}

// The reason of a failed read, in the user's words.
std::string read_reason(DWORD err) {
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return "файл не найден";
    case ERROR_FILENAME_EXCED_RANGE: return "слишком длинное имя файла или путь";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "нет доступа к файлу";
    default: return "ошибка чтения файла: ошибка Windows " + std::to_string(err);
    }
}

[[noreturn]] void fail(const fs::path& path, DWORD err) {
    throw std::runtime_error("Не удалось записать файл " + utf8_of(path) + ": " + write_reason(err));
}


// A closed-on-scope-exit handle.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (valid()) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

// A written and flushed temporary file beside the target; removed unless
// released. It is closed once written (Windows renames no open file).
class TempFile {
public:
    TempFile(const fs::path& target, std::string_view data) {
        const fs::path folder = detail::folder_of(target);
        remove_stale_temp_files(folder);
        HANDLE h = INVALID_HANDLE_VALUE;
        for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
            path_ = folder / detail::random_temp_name();
            h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                const DWORD err = GetLastError();
                if (err != ERROR_FILE_EXISTS || attempt > 100) fail(target, err);
            }
        }
        Handle file(h);
        DWORD err = 0;
        std::size_t off = 0;
        while (off < data.size() && err == 0) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - off, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file.get(), data.data() + off, chunk, &written, nullptr))
                err = GetLastError();
            else
                off += written;
        }
        if (err == 0 && !FlushFileBuffers(file.get())) err = GetLastError();
        file.close();
        if (err != 0) {
            DeleteFileW(path_.c_str());
            fail(target, err);
        }
    }
    ~TempFile() {
        if (!released_) DeleteFileW(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const fs::path& path() const { return path_; }
    void release() { released_ = true; }

private:
    fs::path path_;
    bool released_ = false;
};

bool older_than(const FILETIME& written, std::chrono::seconds age) {
    FILETIME now_ft;
    GetSystemTimeAsFileTime(&now_ft);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const unsigned long long now = ticks(now_ft), then = ticks(written);
    return now > then && (now - then) / 10'000'000ULL >= static_cast<unsigned long long>(age.count());
}

}  // namespace

namespace detail {

// NTFS and FAT take 255 UTF-16 units a name; a UTF-8 byte is never less
// than one unit, so 255 bytes always fit.
std::size_t max_name_bytes(const fs::path& /*folder*/) { return 255; }

void fail_name_too_long(const fs::path& path) { fail(path, ERROR_FILENAME_EXCED_RANGE); }

}  // namespace detail

int remove_stale_temp_files(const fs::path& folder) {
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((where / L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int removed = 0;
    do {
        const fs::path name(entry.cFileName);
        if (!is_temp_file_name(utf8_of(name))) continue;
        // Plain files only (no folder, no link), old enough.
        if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (!older_than(entry.ftLastWriteTime, std::chrono::duration_cast<std::chrono::seconds>(STALE_TEMP_AGE)))
            continue;
        // A file still open for writing (no sharing) cannot be deleted.
        if (DeleteFileW((where / name).c_str())) ++removed;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return removed;
}

void write_file_atomic(const fs::path& path, std::string_view data) {
    TempFile temp(path, data);
    if (!MoveFileExW(temp.path().c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(path, GetLastError());
    temp.release();
}

fs::path write_new_file(std::string_view data, const std::function<fs::path(int)>& candidate) {
    const fs::path first = candidate(0);
    TempFile temp(first, data);
    for (int k = 0; k < 100000; ++k) {
        const fs::path target = k == 0 ? first : candidate(k);
        // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
        if (MoveFileExW(temp.path().c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            temp.release();
            return target;
        }
        const DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) fail(target, err);
    }
    fail(first, ERROR_FILE_EXISTS);
}

std::string read_regular_file(const fs::path& path, std::size_t max_line_bytes) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info))
        throw std::runtime_error(read_reason(GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw std::runtime_error("это папка, а не файл");
    const std::runtime_error not_regular("это не обычный файл (канал, устройство или сокет)");
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) throw std::runtime_error(read_reason(GetLastError()));
    // Pipes and devices are refused before any read could block on them.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) throw not_regular;
    LARGE_INTEGER size{};
    GetFileSizeEx(file.get(), &size);

    std::string text;
    text.reserve(static_cast<std::size_t>(std::min<long long>(size.QuadPart, 64LL << 20)));
    static thread_local char buffer[1 << 16];
    detail::LineLengthGuard lines(max_line_bytes);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) throw std::runtime_error(read_reason(GetLastError()));
        if (n == 0) break;
        lines.feed(buffer, n);
        text.append(buffer, n);
    }
    return text;
}

}  // namespace orvalis::common
