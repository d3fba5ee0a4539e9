// The commands and the work of the command-line tool that need Qt: painting
// (labels, pictures of short pages) and devices. The program that carries
// Qt (orvalis-cli-qt; orvalis-cli on Windows) does them itself
// (qt_part_here.cpp); the one without Qt hands its whole command line to that
// sibling (qt_part_handoff.cpp, see qt_handoff.hpp).
#pragma once

#include <memory>
#include <string>

#include "cli/commands.hpp"
#include "cli/device_commands.hpp"
#include "cli/terminal.hpp"
#include "runs/runs.hpp"

namespace orvalis::cli {

// extract with --unread (a folder for the pictures of short pages).
int run_extract_with_pictures(const ExtractOptions& options, char** argv);
int run_label_command(const LabelOptions& options, char** argv);
int run_print_command(const PrintOptions& options, char** argv);
int run_scan_command(const ScanOptions& options, char** argv);
int run_printers_command(char** argv);

// The pictures of a run's short pages, saved in `folder` (none when it is empty).
class UnreadPictures {
public:
    explicit UnreadPictures(std::string folder);
    ~UnreadPictures();
    UnreadPictures(const UnreadPictures&) = delete;
    UnreadPictures& operator=(const UnreadPictures&) = delete;

    // Saves the pictures of the file's short pages and names each on the
    // terminal; false, said on the terminal, when they could not be saved.
    bool save(const runs::FileResult& file, Terminal& terminal);

private:
    struct Painter;
    std::string folder_;
    std::unique_ptr<Painter> painter_;
};

}  // namespace orvalis::cli
