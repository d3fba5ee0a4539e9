/*
 * Saves the whole store to one JSON file and restores it, joining the store's export and import to
 * the shared file helpers.
 */
#include "state/backup_file.hpp"

#include "common/files.hpp"
#include "common/text_file.hpp"
#include "common/time_stamp.hpp"
#include "state/state.hpp"

namespace orvalis::state {

std::string backup_file_name() { return "tessarin_ov_backup_" + common::local_time_stamp("%Y%m%d") + ".json"; }

void write_backup_file(const std::filesystem::path& path) {
    common::write_file_atomic(path, common::json_backup_text(export_all()));
}

common::Json read_backup_file(const std::filesystem::path& path) {
    return common::read_json_file(path, MAX_BACKUP_BYTES);
}

std::pair<int, int> restore_backup_file(const std::filesystem::path& path) {
    // Reading comes first, so a refused file throws before import_all is reached.
    return import_all(read_backup_file(path));
}

}  // namespace orvalis::state
