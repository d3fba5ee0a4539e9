#include "state/store_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/time_stamp.hpp"

namespace orvalis::state {
namespace fs = std::filesystem;
namespace {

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
        Json values = load(area);
        values[name] = text;
        save(area, values);
    }

    void erase(Area area, const std::string& name) override {
        Json values = load(area);
        if (values.erase(name) == 0) return;
        try {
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
        fs::create_directories(folder_, ec);
        const int fd = ::open((folder_ / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return {nullptr, [](void*) {}};
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        return {reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1), [](void* p) {
                    ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(p) - 1));
                }};
    }

private:
    fs::path file(Area area) const { return folder_ / (area == Area::Shared ? "Profile.json" : "Orvalis.json"); }

    // The area's values; a file that is not a JSON object is moved aside (never
    // deleted) and the area starts empty.
    Json load(Area area) {
        const fs::path path = file(area);
        std::ifstream in(path, std::ios::binary);
        if (!in) return Json::object();
        std::ostringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        std::string error;
        auto parsed = common::parse_json(text, &error);
        if (parsed && parsed->is_object()) return std::move(*parsed);
        if (!parsed && error.empty()) error = "не JSON";
        if (parsed) error = "не JSON-объект";
        set_aside(path, error);
        return Json::object();
    }

    void set_aside(const fs::path& path, const std::string& reason) {
        const std::string stamp = common::local_time_stamp();
        for (int k = 1; k < 1000; ++k) {
            const fs::path aside = path.string() + ".damaged-" + stamp + (k == 1 ? "" : "_" + std::to_string(k));
            std::error_code ec;
            if (fs::exists(aside, ec)) continue;
            fs::rename(path, aside, ec);
            if (!ec) {
                common::diag("STATE", "Файл хранилища " + path.string() + " не читается (" + reason + "), сохранён как " +
                                         aside.string() + "; начинаю с пустого");
            } else {
                common::diag("STATE", "Файл хранилища " + path.string() + " не читается (" + reason +
                                         ") и не может быть отложен: " + ec.message());
            }
            return;
        }
    }

    void save(Area area, const Json& values) {
        try {
            fs::create_directories(folder_);
            common::write_file_atomic(file(area), common::json_backup_text(values) + "\n");
        } catch (const std::exception& e) {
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
    const fs::path base = dir && *dir ? fs::path(dir) : common::config_dir();
    return base / "VELDRANE" / "Tessarin";
}

}  // namespace orvalis::state
