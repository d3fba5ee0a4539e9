/*
 * Runs the painting and device commands inside the current process, so the argv each one receives
 * goes unused. For extract, UnreadPictures holds the Qt application for as long as it lives, and
 * its save turns a file's marks into picture files and terminal lines.
 */
#include <algorithm>
#include <filesystem>
#include <vector>

#include "cli/gui_app.hpp"
#include "cli/qt_part.hpp"
#include "pictures/marked_page.hpp"

namespace orvalis::cli {

int run_extract_with_pictures(const ExtractOptions& options, char**) { return run_extract(options); }
int run_label_command(const LabelOptions& options, char**) { return run_label(options); }
int run_print_command(const PrintOptions& options, char**) { return run_print(options); }
int run_scan_command(const ScanOptions& options, char**) { return run_scan(options); }
int run_printers_command(char**) { return run_printers(); }

// Fonts and painting need a QGuiApplication while the pictures are made.
struct UnreadPictures::Painter {
    GuiApp app;
};

UnreadPictures::UnreadPictures(std::string folder) : folder_(std::move(folder)) {
    // With an empty folder no Qt application is created, and save returns before painting.
    if (!folder_.empty()) painter_ = std::make_unique<Painter>();
}

// Defined here because unique_ptr needs the complete Painter to delete it, and the header only
// declares that type.
UnreadPictures::~UnreadPictures() = default;

namespace {

// The page of the `i`-th picture: save_marked_pages writes in page order.
int page_at(const runs::FileResult& f, std::size_t i) {
    // Marks may come in any order: for pages 7 and 2, i = 0 gives 2. The index must be below the
    // number of marks.
    std::vector<int> pages;
    for (const auto& m : f.short_page_marks) pages.push_back(m.page);
    std::sort(pages.begin(), pages.end());
    return pages[i];
}

}  // namespace

bool UnreadPictures::save(const runs::FileResult& f, Terminal& terminal) {
    // Nothing to save counts as success.
    if (folder_.empty() || f.short_page_marks.empty()) return true;
    try {
        const auto written = recognition::save_marked_pages(f.pdf, f.short_page_marks, folder_);
        for (std::size_t i = 0; i < written.size(); ++i)
            terminal.line("[UNREAD] Снимок страницы " + std::to_string(page_at(f, i)) + ": " + written[i].string());
        return true;
    } catch (const std::exception& e) {
        terminal.line("[ERROR] Снимки страниц с недобором кодов (" + std::filesystem::path(f.pdf).filename().string() +
                      ") не сохранены: " + e.what());
        return false;
    }
}

}  // namespace orvalis::cli
