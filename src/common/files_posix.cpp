#include "common/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files_platform.hpp"

namespace orvalis::common {
namespace fs = std::filesystem;
namespace {

// The reason of a failed write, in the user's words.
std::string write_reason(int err) {
    switch (err) {
    case ENAMETOOLONG: return "слишком длинное имя файла или путь";
    case ENOSPC: return "на диске нет места";
    case EDQUOT: return "превышена дисковая квота";
    case EACCES:
    case EPERM: return "нет прав на запись в эту папку";
    case EROFS: return "диск доступен только для чтения";
    case ENOENT: return "папка не найдена";
    case ENOTDIR: return "часть пути не является папкой";
    case EISDIR: return "под этим именем уже есть папка";
    default: return std::strerror(err);
    }
}

// The reason of a failed read, in the user's words.
std::string read_reason(int err) {
    switch (err) {
    case ENOENT: return "файл не найден";
    case ENAMETOOLONG: return "слишком длинное имя файла или путь";
    case EACCES:
    case EPERM: return "нет доступа к файлу";
    case ENOTDIR: return "часть пути не является папкой";
    default: return std::string("ошибка чтения файла: ") + std::strerror(err);
    }
}

[[noreturn]] void fail(const fs::path& path, int err) {
    throw std::runtime_error("Не удалось записать файл " + path.string() + ": " + write_reason(err));
}


// A closed-on-scope-exit descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A written and flushed temporary file beside the target, locked while this
// object lives; removed unless released.
class TempFile {
public:
    TempFile(const fs::path& target, std::string_view data) {
        const fs::path folder = detail::folder_of(target);
        remove_stale_temp_files(folder);
        for (int attempt = 0; fd_ < 0; ++attempt) {
            path_ = folder / detail::random_temp_name();
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ < 0 && (errno != EEXIST || attempt > 100)) fail(target, errno);
        }
        // Marks the file as being written, so that no sweep removes it; a file
        // system without locks still has the age rule.
        ::flock(fd_, LOCK_EX | LOCK_NB);
        std::size_t off = 0;
        int err = 0;
        while (off < data.size() && err == 0) {
            const ssize_t n = ::write(fd_, data.data() + off, data.size() - off);
            if (n < 0 && errno != EINTR) err = errno;
            if (n > 0) off += static_cast<std::size_t>(n);
        }
        if (err == 0 && ::fsync(fd_) != 0) err = errno;
        if (err != 0) {
            ::unlink(path_.c_str());
            ::close(fd_);
            fd_ = -1;
            fail(target, err);
        }
    }
    ~TempFile() {
        if (!released_) ::unlink(path_.c_str());
        if (fd_ >= 0) ::close(fd_);  // the lock goes with it
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const fs::path& path() const { return path_; }
    void release() { released_ = true; }

private:
    fs::path path_;
    int fd_ = -1;
    bool released_ = false;
};

// Moves `from` to `to` unless `to` exists. Returns 0, EEXIST or another errno.
int move_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // Neither is supported (some network and FAT mounts): check, then rename.
    std::error_code ec;
    if (fs::exists(to, ec)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

namespace detail {

std::size_t max_name_bytes(const fs::path& folder) {
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : 255;
}

void fail_name_too_long(const fs::path& path) { fail(path, ENAMETOOLONG); }

}  // namespace detail

int remove_stale_temp_files(const fs::path& folder) {
    DIR* dir = ::opendir((folder.empty() ? fs::path(".") : folder).c_str());
    if (!dir) return 0;
    const int dfd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    const auto max_age = std::chrono::duration_cast<std::chrono::seconds>(STALE_TEMP_AGE).count();
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!is_temp_file_name(name)) continue;
        // Looked at without following a link and before opening, so nothing
        // but a plain old file of this user is ever opened or removed.
        struct stat seen {};
        if (::fstatat(dfd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
            seen.st_uid != ::geteuid() || now - seen.st_mtime < max_age)
            continue;
        const Fd fd(::openat(dfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat opened {};
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
            opened.st_ino != seen.st_ino)
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // still being written
        struct stat again {};
        if (::fstatat(dfd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == seen.st_dev &&
            again.st_ino == seen.st_ino && ::unlinkat(dfd, name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

void write_file_atomic(const fs::path& path, std::string_view data) {
    TempFile temp(path, data);
    if (::rename(temp.path().c_str(), path.c_str()) != 0) fail(path, errno);
    temp.release();
}

fs::path write_new_file(std::string_view data, const std::function<fs::path(int)>& candidate) {
    const fs::path first = candidate(0);
    TempFile temp(first, data);
    for (int k = 0; k < 100000; ++k) {
        const fs::path target = k == 0 ? first : candidate(k);
        const int err = move_no_replace(temp.path(), target);
        if (err == 0) {
            temp.release();
            return target;
        }
        if (err != EEXIST) fail(target, err);
    }
    fail(first, EEXIST);
}

std::string read_regular_file(const fs::path& path, std::size_t max_line_bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error(read_reason(errno));
    if (S_ISDIR(st.st_mode)) throw std::runtime_error("это папка, а не файл");
    const std::runtime_error not_regular("это не обычный файл (канал, устройство или сокет)");
    if (!S_ISREG(st.st_mode)) throw not_regular;
    // Opened without blocking, in case it was swapped for a pipe meanwhile.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) throw std::runtime_error(read_reason(errno));
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw not_regular;

    std::string text;
    text.reserve(static_cast<std::size_t>(std::min<off_t>(st.st_size, off_t{64} << 20)));
    char buffer[1 << 16];
    detail::LineLengthGuard lines(max_line_bytes);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(read_reason(errno));
        if (n == 0) break;
        lines.feed(buffer, static_cast<std::size_t>(n));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace orvalis::common
