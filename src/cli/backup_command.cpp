// orvalis-cli backup export|import FILE: the settings backup file.
#include <filesystem>
#include <iostream>

#include "cli/commands.hpp"
#include "common/diagnostics.hpp"
#include "common/russian.hpp"
#include "state/backup_file.hpp"

namespace orvalis::cli {
namespace fs = std::filesystem;
namespace {

// Returns the process exit status: 0 once the file is written, 2 on a std::exception, whose text
// is then shown on standard output as well.
int export_backup(const std::string& path) {
    try {
        state::write_backup_file(path);
        // Only the last component of the path is shown, not its directory.
        std::cout << "✅ Резервная копия: " << common::terminal_text(1, fs::path(path).filename().string()) << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cout << "❌ Ошибка экспорта: " << common::terminal_text(1, e.what()) << std::endl;
        return 2;
    }
}

int import_backup(const std::string& path) {
    try {
        // The success line needs both counts, so it is printed only after the restore has
        // returned; a throw goes straight to the catch and status 2.
        const auto [product, shared] = state::restore_backup_file(path);
        std::cout << "✅ Восстановлено: " << common::count(product, common::nouns::KEY) << " продукта + "
                  << common::count(shared, common::nouns::KEY) << " профиля." << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cout << "❌ Ошибка импорта: " << common::terminal_text(1, e.what()) << std::endl;
        return 2;
    }
}

}  // namespace

// Every action other than Export takes the import branch, so a new BackupAction value would
// restore from the file until it gets its own case here.
int run_backup(BackupAction action, const std::string& file) {
    return action == BackupAction::Export ? export_backup(file) : import_backup(file);
}

}  // namespace orvalis::cli
