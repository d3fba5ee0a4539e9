// Marks of pages that stay short, and their pictures: where the symbols read
// and the places not read are, drawn on the page.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cmath>

#include "common/diagnostics.hpp"
#include "pictures/marked_page.hpp"
#include "recognition/extraction.hpp"
#include "support/marked_picture.hpp"
#include "support/test_support.hpp"

namespace orvalis::recognition {
namespace {
namespace fs = std::filesystem;
using fixtures::Layout;
using test::Ink;
using test::PointBox;
using test::TempDir;

// The extraction's console lines are not this test's business.
class QuietRun {
public:
    // The sink is a member, so its address is good for as long as this object lives. The
    // destructor takes it back before the member is gone.
    QuietRun() { common::set_program_diagnostics(&sink_); }
    ~QuietRun() { common::set_program_diagnostics(nullptr); }

private:
    common::NullSink sink_;
};

// True when the mark's centre falls inside the square, widened by slack on all four sides. The
// edges themselves do not count: with x 100, side 20 and slack 10, a centre at 95 passes and one
// at 90 does not.
bool centre_in(const MarkBox& mark, const PointBox& box, double slack) {
    const double cx = mark.x + mark.width / 2, cy = mark.y + mark.height / 2;
    return cx > box.x - slack && cx < box.x + box.side + slack && cy > box.y - slack && cy < box.y + box.side + slack;
}

std::vector<PageMarks> marks_of(const fs::path& pdf, std::vector<std::pair<int, int>>* short_pages = nullptr) {
    // Must be a named local: an unnamed temporary would end on this line and the extraction would
    // report as usual.
    QuietRun quiet;
    auto outcome = extract_codes_from_pdf(pdf.string(), {}, nullptr, 2);
    if (short_pages) *short_pages = outcome.short_pages;
    // A member of a local is not moved by a plain return, so without std::move the marks would be
    // copied.
    return std::move(outcome.short_page_marks);
}

TEST(ShortPageMarks, ShortPageTellsWhereItsSymbolsAre) {
    TempDir dir;
    const auto sheet = test::make_short_sheet();
    const auto pdf = test::write_label_pdf(dir, "short.pdf", sheet.doc.pages);
    std::vector<std::pair<int, int>> short_pages;
    const auto marks = marks_of(pdf, &short_pages);

    // Each pair is a page and the count of symbols read on it. The same 2 and 22 come back below
    // as the mark's page and its number of read frames.
    EXPECT_EQ(short_pages, (std::vector<std::pair<int, int>>{{2, 22}}));
    ASSERT_EQ(marks.size(), 1u);
    const PageMarks& m = marks[0];
    EXPECT_EQ(m.page, 2);
    // The page size is in points: A4 is 210 × 297 mm, which gives about 595.3 × 841.9.
    EXPECT_NEAR(m.width, 210 / 25.4 * 72, 0.5);
    EXPECT_NEAR(m.height, 297 / 25.4 * 72, 0.5);
    // Every symbol read is framed where it stands, and nothing else is.
    ASSERT_EQ(m.read.size(), 22u);
    // Counting the frames per symbol catches both a symbol left out (0) and one framed twice (2),
    // which the total of 22 alone could hide.
    for (const auto& box : sheet.read) {
        const auto n = std::count_if(m.read.begin(), m.read.end(), [&](const MarkBox& r) { return centre_in(r, box, 0); });
        EXPECT_EQ(n, 1) << box.x << "," << box.y;
    }
    // Every width is held against the first symbol's side, so the sheet's read symbols must share
    // one size. The slack of 10 points also rejects a frame that merely comes near the missing
    // symbol's place.
    for (const auto& r : m.read) {
        EXPECT_NEAR(r.width, sheet.read[0].side, 3);
        EXPECT_FALSE(centre_in(r, sheet.missing, 10));
    }
    // The defaced symbol is the one place found but not read: the ink left of
    // it, its left half.
    ASSERT_EQ(m.unread.size(), 1u);
    const MarkBox& u = m.unread[0];
    EXPECT_NEAR(u.x, sheet.defaced.x, 1);
    EXPECT_NEAR(u.y, sheet.defaced.y, 1);
    EXPECT_NEAR(u.height, sheet.defaced.side, 1.5);
    EXPECT_NEAR(u.width, sheet.defaced.side / 2, 1.5);
}

TEST(ShortPageMarks, CompletePagesCarryNone) {
    const struct {
        Layout layout;
        int pages;
    } cases[] = {{Layout::A4x24, 3}, {Layout::A4x40, 2}, {Layout::Mixed, 1}};
    for (const auto& c : cases) {
        // A new folder for each case, as all of them write the same file name.
        TempDir dir;
        const auto doc = fixtures::make_document(c.layout, c.pages, 3);
        const auto pdf = test::write_label_pdf(dir, "labels.pdf", doc.pages);
        std::vector<std::pair<int, int>> short_pages;
        EXPECT_TRUE(marks_of(pdf, &short_pages).empty()) << fixtures::layout_name(c.layout);
        EXPECT_TRUE(short_pages.empty()) << fixtures::layout_name(c.layout);
    }
}

TEST(MarkedPage, FramesReadSymbolsGreenAndNumbersThePlacesNotRead) {
    TempDir dir;
    const auto sheet = test::make_short_sheet();
    const auto pdf = test::write_label_pdf(dir, "short.pdf", sheet.doc.pages);
    const auto marks = marks_of(pdf);
    ASSERT_EQ(marks.size(), 1u);

    // Zoom is pixels per point, so at 1.0 an A4 page is about 595 × 842 pixels. The second zoom
    // shows that the frames move and scale with the page instead of fitting one size only.
    for (const double zoom : {MARKED_PAGE_ZOOM, 1.0}) {
        const QImage image = render_marked_page(pdf.string(), marks[0], zoom);
        EXPECT_NEAR(image.width(), marks[0].width * zoom, 1) << zoom;
        EXPECT_NEAR(image.height(), marks[0].height * zoom, 1) << zoom;
        for (const auto& box : sheet.read) {
            EXPECT_TRUE(test::framed_left(image, box, zoom, Ink::Read)) << box.x << "," << box.y << " @" << zoom;
            EXPECT_FALSE(test::any_ink(image, box, 4, zoom, Ink::Unread)) << box.x << "," << box.y << " @" << zoom;
        }
        EXPECT_TRUE(test::framed_left(image, sheet.defaced, zoom, Ink::Unread)) << zoom;
        EXPECT_FALSE(test::any_ink(image, sheet.defaced, 4, zoom, Ink::Read)) << zoom;
        EXPECT_FALSE(test::any_ink(image, sheet.missing, 6, zoom, Ink::Read)) << zoom;
        EXPECT_FALSE(test::any_ink(image, sheet.missing, 6, zoom, Ink::Unread)) << zoom;
        // The checks above look only around known places. These totals catch stray frames anywhere
        // else on the page.
        EXPECT_EQ(test::ink_areas(image, Ink::Read), 22) << zoom;
        EXPECT_EQ(test::ink_areas(image, Ink::Unread), 1) << zoom;
    }
    // Only the page number differs from marks that have just been drawn, so the exception can come
    // from nothing else.
    PageMarks wrong = marks[0];
    wrong.page = 4;
    EXPECT_THROW(render_marked_page(pdf.string(), wrong), PdfError);
}

TEST(MarkedPage, PlacesAreNumberedInReadingOrder) {
    TempDir dir;
    const auto sheet = test::make_short_sheet();
    const auto pdf = test::write_label_pdf(dir, "short.pdf", sheet.doc.pages);
    // These marks are made by hand, without an extraction: three symbols that read well are
    // declared unread, which gives several numbered places on one page. With no read boxes, no ink
    // of that kind may appear.
    PageMarks marks;
    marks.page = 2;
    marks.width = 210 / 25.4 * 72, marks.height = 297 / 25.4 * 72;
    for (const auto& b : {sheet.read[0], sheet.read[1], sheet.read[5]})
        marks.unread.push_back({b.x, b.y, b.side, b.side});
    const QImage image = render_marked_page(pdf.string(), marks);
    EXPECT_EQ(test::ink_areas(image, Ink::Unread), 3);
    EXPECT_EQ(test::ink_areas(image, Ink::Read), 0);
    // Tags of different numbers differ: "1" and "2" do not draw the same.
    const auto tag = [&](const PointBox& b) {
        // The crop starts 3 points left of the box and 20 above it, where the tag stands, and is
        // turned into pixels by the zoom that the render above uses by default.
        const int x = static_cast<int>((b.x - 3) * MARKED_PAGE_ZOOM), y = static_cast<int>((b.y - 20) * MARKED_PAGE_ZOOM);
        return image.copy(x, y, 30, 40);
    };
    EXPECT_NE(tag(sheet.read[0]), tag(sheet.read[1]));
}

TEST(MarkedPage, SavedPicturesNeverReplaceAFile) {
    TempDir dir;
    const auto sheet = test::make_short_sheet();
    const auto pdf = test::write_label_pdf(dir, "short.pdf", sheet.doc.pages);
    const auto marks = marks_of(pdf);
    // Neither level of this folder exists yet, so saving has to create both.
    const fs::path folder = dir.path() / "pictures" / "deep";

    const auto first = save_marked_pages(pdf.string(), marks, folder);
    // The name is the PDF's name without its extension, then "_p" and the page number.
    ASSERT_EQ(first, (std::vector<fs::path>{folder / "short_p2.png"}));
    // The bytes are kept to prove later that the second save left the first file untouched.
    // Decoding them strictly as PNG also shows that the content fits the extension.
    const std::string bytes = test::read_file(first[0]);
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG"));
    EXPECT_EQ(test::ink_areas(image, Ink::Unread), 1);

    // The same call again finds its name taken and must choose another that begins with
    // "short_p2_". What follows that prefix is left open.
    const auto second = save_marked_pages(pdf.string(), marks, folder);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(second[0].parent_path(), folder);
    EXPECT_EQ(second[0].filename().string().rfind("short_p2_", 0), 0u) << second[0];
    EXPECT_EQ(test::read_file(first[0]), bytes);
    EXPECT_EQ(test::list_names(folder).size(), 2u);

    // With no marks there is nothing to save, and not even the folder may be created.
    EXPECT_TRUE(save_marked_pages(pdf.string(), {}, dir.path() / "none").empty());
    EXPECT_FALSE(fs::exists(dir.path() / "none"));

    // A regular file stands where the folder should be, so creating the folder must fail with a
    // message that says so.
    test::write_file(dir.path() / "file", "x");
    try {
        save_marked_pages(pdf.string(), marks, dir.path() / "file");
        ADD_FAILURE() << "a file taken for a folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("не удалось создать папку для снимков страниц"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace orvalis::recognition

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first. The offscreen plugin lets the tests draw on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawing text on an image needs a living application object, so it stays in scope until all
    // tests have run.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
