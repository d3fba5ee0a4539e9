// Document extraction: every page of one PDF, in page order, by a pool of
// workers whose results, progress and stop behaviour are those of one worker.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recognition/page_marks.hpp"
#include "recognition/pdf_document.hpp"

namespace orvalis::recognition {

// The run record a window (or the command-line tool) shares with the extraction.
struct ProcessingState {
    std::atomic<bool> active{false};
    std::atomic<bool> should_stop{false};

    // Written by the extraction under `mutex`; read through the accessors.
    mutable std::mutex mutex;
    std::vector<std::string> current_codes;                        // codes of the document so far
    std::optional<std::vector<std::pair<int, int>>> short_pages;   // (page from 1, codes found)
    std::optional<int> expected_per_page;
    std::optional<int> page_count;                                 // pages of the document in work
    std::vector<int> damaged_pages;                                // pages (from 1) MuPDF could not read whole
    std::vector<PageMarks> short_page_marks;                       // where the symbols of each short page are

    std::vector<std::string> current_codes_copy() const {
        std::lock_guard lock(mutex);
        return current_codes;
    }
    void clear_codes() {
        std::lock_guard lock(mutex);
        current_codes.clear();
    }
};

// (done, total, mode display name, codes so far), called after every page in page order.
using ProgressCallback = std::function<void(int done, int total, const std::string& mode, int codes_count)>;

// All codes of the document in page order (repeats across pages kept). `jobs`
// is the number of page workers; 0 means one per hardware thread. Throws
// PdfError when the document cannot be opened or a page not loaded or rendered.
std::vector<std::string> extract_codes_from_pdf(const std::string& pdf_path, const ProgressCallback& progress_cb = {},
                                                ProcessingState* processing_state = nullptr, int jobs = 0);

// Decodes a short page again at zoom 3.75 and returns the codes found before
// followed by the new ones (its trace goes to the diagnostics sink).
std::vector<std::string> recheck_page(const PdfPage& page, const std::vector<std::string>& found, int expected,
                                      int page_no);

// The notice about pages that stayed short, or "" when there were none:
// "⚠️ На 2 стр. распознано меньше ожидаемого (24 кодов на страницу): 3, 7. Проверьте …".
std::string short_pages_notice(const ProcessingState& state);

// The warning about pages of a damaged file that could not be read whole, or
// "" when every page was: "⚠️ PDF повреждён: 2 стр. прочитаны не полностью: 5, 6. …".
std::string damaged_pages_notice(const ProcessingState& state);

}  // namespace orvalis::recognition
