// Document extraction: every page of one PDF, in page order, by a pool of
// workers whose results, progress and stop behaviour are those of one worker.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "recognition/page_marks.hpp"
#include "recognition/pdf_document.hpp"

namespace orvalis::recognition {

// What reading one document gave.
struct ExtractionOutcome {
    std::vector<std::string> codes;              // in page order, repeats across pages kept
    int page_count = 0;                          // pages of the document
    int pages_read = 0;                          // pages read, from the first on (page_count unless stopped)
    std::string mode;                            // the recognition mode's display name ("" when no page gave codes)
    std::vector<std::pair<int, int>> short_pages;  // (page from 1, codes found) of pages that stayed short
    int expected_per_page = 0;                   // codes the first page with codes gave (0: none did)
    std::vector<int> damaged_pages;              // pages (from 1) MuPDF could not read whole, shrunk ones included
    std::vector<int> shrunk_pages;               // pages too large for the pixel budget, drawn below their zoom
    std::vector<PageMarks> short_page_marks;     // where the symbols of each short page are
    bool stopped = false;                        // a stop request ended it before its last page
};

// (done, total, mode display name, codes so far), called after every page in page order.
using ProgressCallback = std::function<void(int done, int total, const std::string& mode, int codes_count)>;

// Reads every page of the document, in page order, until `stop` (when given)
// is set: the pages done before it are kept. `jobs` is the number of page
// workers; 0 means one per hardware thread. Throws PdfError when the document
// cannot be opened; a page that cannot be loaded or drawn is named among the
// damaged pages, and the others are read.
ExtractionOutcome extract_codes_from_pdf(const std::string& pdf_path, const ProgressCallback& progress_cb = {},
                                         const std::atomic<bool>* stop = nullptr, int jobs = 0);

// Decodes a short page again at zoom 3.75 and returns the codes found before
// followed by the new ones (its trace goes to the diagnostics sink).
std::vector<std::string> recheck_page(const PdfPage& page, const std::vector<std::string>& found, int expected,
                                      int page_no);

// The notice about pages that stayed short, or "" when there were none:
// "⚠️ На 2 стр. распознано меньше ожидаемого (24 кодов на страницу): 3, 7. Проверьте …".
std::string short_pages_notice(const ExtractionOutcome& outcome);

// The warning about pages that could not be read whole, or "" when every
// page was: "⚠️ PDF повреждён: 2 стр. прочитаны не полностью: 5, 6. …"; pages
// too large to be drawn at their zoom are named apart ("⚠️ Страницы слишком
// большие, отрисованы мельче нужного (1 стр.): 3. …").
std::string damaged_pages_notice(const ExtractionOutcome& outcome);

}  // namespace orvalis::recognition
