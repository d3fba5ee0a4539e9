#include "cli/qt_handoff.hpp"
#include "cli/qt_part.hpp"

namespace orvalis::cli {

int run_extract_with_pictures(const ExtractOptions&, char** argv) { return hand_over_to_qt_part(argv); }
int run_label_command(const LabelOptions&, char** argv) { return hand_over_to_qt_part(argv); }
int run_print_command(const PrintOptions&, char** argv) { return hand_over_to_qt_part(argv); }
int run_scan_command(const ScanOptions&, char** argv) { return hand_over_to_qt_part(argv); }
int run_printers_command(char** argv) { return hand_over_to_qt_part(argv); }

// A run of this program never has pictures to make: extract --unread is the sibling's.
struct UnreadPictures::Painter {};

UnreadPictures::UnreadPictures(std::string folder) : folder_(std::move(folder)) {}

UnreadPictures::~UnreadPictures() = default;

bool UnreadPictures::save(const runs::FileResult&, Terminal&) { return true; }

}  // namespace orvalis::cli
