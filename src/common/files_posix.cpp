#include "common/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace orvalis::common {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const fs::path& path, int err) {
    throw std::runtime_error("Не удалось записать файл " + path.string() + ": " + std::strerror(err));
}

// A written and flushed temporary file beside the target; removed unless released.
class TempFile {
public:
    TempFile(const fs::path& target, std::string_view data) {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        std::random_device rd;
        int fd = -1;
        for (int attempt = 0; fd < 0; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".tmp-%d-%08x", static_cast<int>(getpid()), rd());
            path_ = folder / ("." + target.filename().string() + suffix);
            fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && (errno != EEXIST || attempt > 100)) fail(target, errno);
        }
        std::size_t off = 0;
        int err = 0;
        while (off < data.size() && err == 0) {
            const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
            if (n < 0 && errno != EINTR) err = errno;
            if (n > 0) off += static_cast<std::size_t>(n);
        }
        if (err == 0 && ::fsync(fd) != 0) err = errno;
        if (::close(fd) != 0 && err == 0) err = errno;
        if (err != 0) {
            ::unlink(path_.c_str());
            fail(target, err);
        }
    }
    ~TempFile() {
        if (!released_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const fs::path& path() const { return path_; }
    void release() { released_ = true; }

private:
    fs::path path_;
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

}  // namespace orvalis::common
