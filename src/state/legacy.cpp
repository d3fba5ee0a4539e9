// Moving data that earlier versions kept in JSON files into the store.
#include <cstdlib>

#include "common/diagnostics.hpp"
#include "common/platform.hpp"
#include "common/text_file.hpp"
#include "state/state.hpp"

namespace orvalis::state {
namespace fs = std::filesystem;
namespace {

// The files of the old folder, in the order they are taken over, with their keys.
constexpr std::pair<const char*, const char*> LEGACY_FILES_MAP[] = {
    {"telemetry.json", "Telemetry"},
    {"telemetry_pending.json", "TelemetryQueue"},
    {"scanner_config.json", "ScannerConfig"},
    {"print_config.json", "PrintConfig"},
};

fs::path legacy_dir() {
    const char* appdata = std::getenv("APPDATA");
    const fs::path base = appdata && *appdata ? fs::path(appdata) : common::home_dir();
    return base / "Tessarin" / "orvalis";
}

// Stores a migrated value where the store lacks it. The old copy may only go
// once the store holds the value: a store that cannot be read or written
// keeps the old file for the next start (throws then).
void take_over(const char* key, const Json& value) {
    if (!get(key).is_null()) return;
    set(key, value);
    if (!value.is_null() && get(key).is_null()) throw StoreError("хранилище не приняло значение");
}

void remove_if_empty(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
}

}  // namespace

int purge_legacy_files() {
    try {
        migrate_legacy_registry();
    } catch (const std::exception& e) {
        common::diag(common::Tag::State, std::string("Registry-миграция провалена: ") + e.what());
    }
    const fs::path folder = legacy_dir();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;

    int count = 0;
    for (const auto& [file, key] : LEGACY_FILES_MAP) {
        const fs::path path = folder / file;
        if (!fs::exists(path, ec)) continue;
        try {
            take_over(key, common::read_json_file(path));
            fs::remove(path);
            ++count;
        } catch (const std::exception& e) {
            common::diag(common::Tag::State, std::string("Миграция ") + file + " провалена: " + e.what());
        }
    }

    const fs::path beside = common::executable_dir() / ".telemetry";
    if (fs::exists(beside, ec)) {
        try {
            if (get("Telemetry").is_null()) take_over("Telemetry", common::read_json_file(beside));
            fs::remove(beside);
            ++count;
        } catch (const std::exception&) {
        }
    }

    remove_if_empty(folder);
    if (!fs::exists(folder, ec)) remove_if_empty(folder.parent_path());
    if (count > 0)
        common::diag(common::Tag::State, "Перенесено в реестр: " + std::to_string(count) + " файлов, %APPDATA%-папка зачищена");
    return count;
}

}  // namespace orvalis::state
