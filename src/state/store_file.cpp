/*
 * Keeps each area as one JSON file of value name to text. Every operation loads the whole file,
 * and a change is made in memory and saved by replacing the whole file. A missing file counts as
 * an empty area, a damaged one is renamed aside, and one that cannot be read throws before any
 * save. The methods take no lock themselves: a caller must hold lock() from load to save, as
 * Transaction does, or a change by another process in between is lost.
 */
#include "state/store_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/time_stamp.hpp"

namespace orvalis::state {
namespace fs = std::filesystem;
namespace {

std::string reason_of(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return "нет прав на чтение";
        case EISDIR: return "на месте файла папка";
        case EIO: return "ошибка ввода-вывода";
        case ELOOP: return "циклическая символическая ссылка";
        default: return std::generic_category().message(error);
    }
}

// The type matters: set_in tells an unreadable area from a failed write by it.
[[noreturn]] void unreadable(const fs::path& path, const std::string& reason) {
    throw UnreadableError("файл хранилища " + path.string() + " не читается (" + reason + ")");
}

// The bytes of a store file; nullopt when it does not exist. A file that
// exists but cannot be read — no permission, a folder or a device in its
// place, a failing read — throws UnreadableError (and is never taken as empty).
std::optional<std::string> read_store_file(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when a named pipe lies in the file's
    // place, and O_NOCTTY keeps a terminal from becoming the controlling one. Both are then
    // refused by the check for a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist
        // either.
        if (error == ENOENT || error == ENOTDIR) return std::nullopt;
        unreadable(path, reason_of(error));
    }
    // The descriptor is stored plus one because unique_ptr does not run its deleter on null:
    // descriptor 0 is kept as 1 and closed as 0. It is closed on the throwing paths too.
    const std::unique_ptr<void, void (*)(void*)> closer(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1),
                                                        [](void* p) {
                                                            ::close(static_cast<int>(
                                                                reinterpret_cast<std::intptr_t>(p) - 1));
                                                        });
    struct stat info {};
    if (::fstat(fd, &info) != 0) unreadable(path, reason_of(errno));
    // Opening a folder read-only succeeds, so it has to be recognised here and not by the error of
    // open.
    if (S_ISDIR(info.st_mode)) unreadable(path, reason_of(EISDIR));
    if (!S_ISREG(info.st_mode)) unreadable(path, "это не обычный файл");
    std::string text;
    // The size is only a hint for the allocation; the loop reads until the end of the file.
    if (info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return text;
        } else if (errno != EINTR) {
            unreadable(path, reason_of(errno));
        }
    }
}

// Applies changes to an area's object of value name → text in one pass.
void apply_changes(Json& values, const std::vector<Change>& changes) {
    // The members as the vector they are (ordered_map hides its indexing).
    auto& members = static_cast<Json::object_t::Container&>(values.get_ref<Json::object_t&>());
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(members.size() + changes.size());
    for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
    // Runs parallel to members. Removals are marked here and carried out at the end, so the
    // positions in index stay valid during the pass.
    std::vector<bool> removed(members.size(), false);
    bool any_removed = false;
    for (const auto& [name, text] : changes) {
        const auto it = index.find(name);
        if (!text) {
            if (it == index.end()) continue;
            removed[it->second] = any_removed = true;
            // A later change in the batch that sets this name again must find it absent. It is
            // then appended as a new member, while the old one is dropped.
            index.erase(it);
        } else if (it != index.end()) {
            members[it->second].second = *text;
        } else {
            // Taken before the append, when the size is still the position the new member will
            // get.
            index.emplace(name, members.size());
            common::append_new_member(values, name, *text);
            removed.push_back(false);
        }
    }
    if (!any_removed) return;
    // With a, b, c and b marked, a and c are moved over in their order. values is replaced only
    // after the loop, because members refers into it.
    Json kept = Json::object();
    for (std::size_t i = 0; i < members.size(); ++i)
        if (!removed[i]) common::append_new_member(kept, members[i].first, std::move(members[i].second));
    values = std::move(kept);
}

class FileBackend : public Backend {
public:
    explicit FileBackend(fs::path folder) : folder_(std::move(folder)) {}

    std::optional<std::string> read(Area area, const std::string& name) override {
        const Json values = load(area);
        const auto it = values.find(name);
        if (it == values.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    }

    void write(Area area, const std::string& name, const std::string& text) override {
        apply(area, {{name, text}});
    }

    // The whole batch reaches the disk in one save, so a failure in load or in a change leaves the
    // file untouched and no undo is needed.
    void apply(Area area, const std::vector<Change>& changes) override {
        Json values = load(area);
        apply_changes(values, changes);
        save(area, values);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> read_all(Area area) override {
        std::vector<std::pair<std::string, std::optional<std::string>>> out;
        Json values = load(area);
        out.reserve(values.size());
        for (auto& [name, value] : values.get_ref<Json::object_t&>()) {
            out.emplace_back(name, value.is_string() ? std::optional<std::string>(std::move(value.get_ref<std::string&>()))
                                                     : std::nullopt);
        }
        return out;
    }

    void erase(Area area, const std::string& name) override {
        try {
            Json values = load(area);
            // A name that is not there does not cause the file to be rewritten.
            if (values.erase(name) == 0) return;
            save(area, values);
        } catch (const StoreError&) {
        }
    }

    std::vector<std::string> names(Area area) override {
        std::vector<std::string> out;
        const Json values = load(area);
        for (const auto& [name, value] : values.items()) out.push_back(name);
        return out;
    }

    std::unique_ptr<void, void (*)(void*)> lock() override {
        // Reading must work in a folder that cannot be written: without a
        // lock file there is no writer to exclude either.
        std::error_code ec;
        // The folder must exist before the lock file can be created in it. A failure is left to
        // the open below.
        fs::create_directories(folder_, ec);
        const int fd = ::open((folder_ / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return {nullptr, [](void*) {}};
        // Waits for as long as another process holds the lock; a wait broken by a signal is
        // started again.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Closing the descriptor releases the lock. It is kept plus one, as in read_store_file, so
        // that 0 is not taken for null.
        return {reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1), [](void* p) {
                    ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(p) - 1));
                }};
    }

private:
    fs::path file(Area area) const { return folder_ / (area == Area::Shared ? "Profile.json" : "Orvalis.json"); }

    // The area's values; empty when the file does not exist. A file that is
    // not a JSON object is moved aside (never deleted) and the area starts
    // empty; when it cannot be moved aside, or cannot be read at all, the
    // area is unreadable and stays untouched (UnreadableError).
    Json load(Area area) {
        const fs::path path = file(area);
        const auto text = read_store_file(path);
        if (!text) return Json::object();
        std::string error;
        auto parsed = common::parse_json(*text, &error);
        if (parsed && parsed->is_object()) return std::move(*parsed);
        if (!parsed && error.empty()) error = "не JSON";
        if (parsed) error = "не JSON-объект";
        // Returns only when the damaged file has been moved, and throws otherwise. The empty
        // object below therefore never leads to a save over the damaged contents.
        set_aside(area, path, error);
        return Json::object();
    }

    void set_aside(Area area, const fs::path& path, const std::string& reason) {
        const std::string stamp = common::local_time_stamp();
        std::error_code ec;
        for (int k = 1; k < 1000; ++k) {
            const fs::path aside = path.string() + ".damaged-" + stamp + (k == 1 ? "" : "_" + std::to_string(k));
            // rename would replace an existing file, so a taken name is passed over and the
            // suffixes _2 to _999 are tried. exists follows links and misses a dangling one, hence
            // the second test.
            if (fs::exists(aside, ec) || fs::is_symlink(aside, ec)) continue;
            fs::rename(path, aside, ec);
            // A rename that was refused is not tried under further names.
            if (ec) break;
            common::diag(common::Tag::State, "Файл хранилища " + path.string() + " не читается (" + reason + "), сохранён как " +
                                     aside.string() + "; начинаю с пустого");
            report_problem({StoreProblem::Kind::SetAside, area,
                            "Файл настроек " + path.filename().string() + " был повреждён и сохранён как " +
                                aside.filename().string() + "; настройки начаты заново."});
            return;
        }
        // Reported by the store's callers, once (see get and set).
        const std::string why = ec ? ec.message() : "все запасные имена заняты";
        throw UnreadableError("файл хранилища " + path.string() + " повреждён (" + reason +
                              ") и не может быть отложен: " + why);
    }

    void save(Area area, const Json& values) {
        try {
            fs::create_directories(folder_);
            common::write_file_atomic(file(area), common::json_backup_text(values) + "\n");
        } catch (const std::exception& e) {
            // Callers such as erase and import_all catch StoreError, so every failure is turned
            // into one. It is not an UnreadableError, so set_in reports the area as not writable.
            throw StoreError(e.what());
        }
    }

    fs::path folder_;
};

}  // namespace

std::unique_ptr<Backend> make_file_backend(const fs::path& folder) { return std::make_unique<FileBackend>(folder); }

std::unique_ptr<Backend> make_system_backend() { return make_file_backend(default_store_folder()); }

fs::path default_store_folder() {
    const char* dir = std::getenv("ORVALIS_STATE_DIR");
    // A variable that is set but empty counts as unset. The subfolders are appended to either
    // base.
    const fs::path base = dir && *dir ? fs::path(dir) : common::config_dir();
    return base / "VELDRANE" / "Tessarin";
}

}  // namespace orvalis::state
