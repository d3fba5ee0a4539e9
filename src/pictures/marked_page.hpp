// The picture of a page that fell short: the page drawn at a readable zoom,
// a green frame around every symbol read, a red numbered frame around every
// place found but not read. Made on demand from the PDF and the marks. Qt
// paints it, so it lives in the Qt layer (orvalis_qt) beside the Qt-free
// recognition whose marks it draws, and keeps that part's namespace.
#pragma once

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "recognition/page_marks.hpp"

namespace orvalis::recognition {

// Zoom at which a marked page is drawn unless told otherwise.
constexpr double MARKED_PAGE_ZOOM = 2.0;

// Throws PdfError when the page cannot be drawn.
QImage render_marked_page(const std::string& pdf_path, const PageMarks& marks, double zoom = MARKED_PAGE_ZOOM);

// Writes "{pdf stem}_p{page}.png" for every marked page into `folder`, never
// replacing a file (a taken name gets the usual stamped name); returns the
// paths written, in page order. Throws std::runtime_error (Russian message).
std::vector<std::filesystem::path> save_marked_pages(const std::string& pdf_path,
                                                     const std::vector<PageMarks>& pages,
                                                     const std::filesystem::path& folder);

}  // namespace orvalis::recognition
