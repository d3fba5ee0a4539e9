#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <tuple>

#include "recognition/extraction.hpp"
#include "recognition/modes.hpp"
#include "recognition/page_decoder.hpp"
#include "recognition/symbol_locator.hpp"
#include "support/test_support.hpp"

namespace orvalis::recognition {
namespace {
using fixtures::Layout;
using fixtures::PageOut;
using test::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// One call of the progress callback. `codes` is a running total over the document, not the count
// of the page just done. The defaulted comparison lets a test check a whole run's progress with a
// single vector comparison.
struct Progress {
    int done, total;
    std::string mode;
    int codes;
    bool operator==(const Progress&) const = default;
};

// What one run leaves behind. It exists only when the run returns: if extraction throws, the
// progress and text gathered so far are lost and the caller sees just the exception.
struct Outcome {
    ExtractionOutcome result;
    std::vector<Progress> progress;
    std::string out;
};

// Runs one extraction and records everything it reports. `stop` may be null for a run that cannot
// be interrupted, and `on_progress` is an optional hook from which a test can set the stop flag at
// a chosen page.
Outcome extract(const std::filesystem::path& pdf, const std::atomic<bool>* stop, int jobs,
            const std::function<void(const Progress&)>& on_progress = {}) {
    Outcome r;
    // GoogleTest allows one stdout capture at a time and aborts on a second, so each way out of
    // this function has to end the capture it starts here.
    CaptureStdout();
    try {
        r.result = extract_codes_from_pdf(
            pdf.string(),
            [&](int d, int t, const std::string& m, int c) {
                // The step is stored before the hook runs, so the page on which a test requests a
                // stop is itself counted in `progress`.
                r.progress.push_back({d, t, m, c});
                if (on_progress) on_progress(r.progress.back());
            },
            stop, jobs);
    } catch (...) {
        // Ends the capture on failure too, dropping the text. Without this the next call of
        // `extract` would abort the test program, and the output of later tests would vanish into
        // the capture.
        GetCapturedStdout();
        throw;
    }
    r.out = GetCapturedStdout();
    return r;
}

// An A4 sheet of the first `n` labels of a 24-label sheet.
PageOut sheet(unsigned seed, std::size_t n, std::vector<std::string>* truth) {
    // The seed selects the sheet's content; tests give the sheets of one document different seeds
    // so that their codes can be told apart.
    auto doc = fixtures::make_document(Layout::A4x24, 1, seed);
    PageOut page = doc.pages[0];
    // `n` must not exceed the 24 labels of the layout: a larger value would add empty symbols here
    // and run past the end of the payloads in the copy below.
    page.page.symbols.resize(n);
    // Appends instead of replacing, so after several calls the list holds the payloads of the
    // whole document in page order.
    truth->insert(truth->end(), doc.truth[0].begin(), doc.truth[0].begin() + static_cast<std::ptrdiff_t>(n));
    return page;
}

// A page of A4 size in millimetres with nothing on it. Unlike the cover pages, which the console
// lists without a remark, it is expected to be reported as an empty page.
PageOut blank_a4() {
    PageOut p;
    p.page = {210, 297, {}, {}, {}};
    return p;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Modes, FirstPageCountChoosesTheMode) {
    // The counts sit on both sides of each switch: 5 and 6 between fast and balanced, 20 and 21
    // between balanced and quality. Zero codes also maps to fast.
    const std::pair<int, std::string_view> cases[] = {{0, "fast"},      {5, "fast"},     {6, "balanced"},
                                                      {20, "balanced"}, {21, "quality"}, {140, "quality"}};
    for (auto [n, key] : cases) EXPECT_EQ(recognition_mode(mode_for_first_page(n)).key, key) << n;
    // The display name is pinned because it appears word for word in the progress calls and
    // console lines that the tests below compare.
    EXPECT_EQ(recognition_mode(Mode::Balanced).name, "⚖️ Сбалансированный");
    EXPECT_EQ(recognition_mode(Mode::Fast).zoom, 2.0);
    EXPECT_EQ(recognition_mode(Mode::Quality).timeout, 3000);
}

// Full sheets, a blank separator, a short sheet in the middle and a partial
// last sheet: the expectation, short pages and console lines. The short
// sheet shows no place it did not read, so it is not read again.
class SheetDocument : public ::testing::TestWithParam<int> {};

TEST_P(SheetDocument, PagesInOrderWithRechecksAndShortPages) {
    TempDir dir;
    std::vector<std::string> truth;
    // The elements of a braced list are evaluated from left to right, so the `sheet` calls fill
    // `truth` in page order. As function arguments their order would not be guaranteed.
    const std::vector<PageOut> pages = {sheet(1, 24, &truth), sheet(2, 24, &truth), blank_a4(),
                                        sheet(3, 20, &truth), sheet(4, 24, &truth), sheet(5, 7, &truth)};
    const auto pdf = test::write_label_pdf(dir, "sheets.pdf", pages);
    std::atomic<bool> stop{false};
    const Outcome r = extract(pdf, &stop, GetParam());

    EXPECT_EQ(r.result.codes, truth);
    // Page 4 is the one short page, with 20 codes where 24 were expected. The blank page 3 and the
    // last page with its 7 codes stay off the list.
    EXPECT_EQ(r.result.short_pages, (std::vector<std::pair<int, int>>{{4, 20}}));
    EXPECT_EQ(r.result.expected_per_page, 24);
    EXPECT_EQ(r.result.page_count, 6);
    EXPECT_EQ(r.result.mode, "🎯 Максимум");
    EXPECT_FALSE(r.result.stopped);
    const std::string q = "🎯 Максимум";
    // Totals per page: 24, 48, then 48 again because the blank page adds nothing but still reports
    // progress, then 68, 92 and 99. The first page already carries the mode that its own count
    // chose.
    const std::vector<Progress> progress = {{1, 6, q, 24}, {2, 6, q, 48}, {3, 6, q, 48},
                                            {4, 6, q, 68}, {5, 6, q, 92}, {6, 6, q, 99}};
    EXPECT_EQ(r.progress, progress);
    // The whole text is compared, so lines must come out in page order whatever the number of
    // workers. The warning about page 4 has to follow that page's own line directly, and the
    // summary of short pages comes last.
    const std::string expected_out =
        "[INFO] Ищу DataMatrix в 6 страницах\n"
        "[INFO] Анализ первой страницы...\n"
        "[>] стр. 1 (анализ) [zxing x24]\n"
        "[INFO] Найдено 24 кодов → режим: 🎯 Максимум\n"
        "[INFO] Обработка остальных страниц в режиме 🎯 Максимум...\n"
        "[>] стр. 2 [zxing x24]\n"
        "[>] стр. 3 [пустая страница]\n"
        "[>] стр. 4 [zxing x20]\n"
        "[WARN] стр. 4: распознано 20 из 24, других символов на странице не видно\n"
        "[>] стр. 5 [zxing x24]\n"
        "[>] стр. 6 [zxing x7]\n"
        "[INFO] последняя страница неполная: 7 из 24 — это нормально\n"
        "[WARN] Страниц с недобором кодов: 1 (ожидалось по 24 на страницу)\n";
    EXPECT_EQ(r.out, expected_out);
    EXPECT_EQ(short_pages_notice(r.result),
              "⚠️ На 1 стр. распознано меньше ожидаемого (24 кода на страницу): 4. Проверьте эти страницы — "
              "возможно, качество печати ниже обычного.");
}

// Runs the same expectations with one, two and four workers, so a difference between serial and
// parallel runs shows up as a failure named after its worker count, such as `jobs2`.
INSTANTIATE_TEST_SUITE_P(Workers, SheetDocument, ::testing::Values(1, 2, 4),
                         [](const auto& info) { return "jobs" + std::to_string(info.param); });

// A first page without codes leaves the choice to the first page with codes:
// its count is the expectation of every page after it.
TEST(Extraction, CoverPageLeavesTheModeToTheFirstPageWithCodes) {
    TempDir dir;
    const auto doc = fixtures::make_document(Layout::Mixed, 6, 8);
    // The expected progress and console text below are written for exactly this arrangement of
    // pages. These checks end the test early if the generator produces another one, instead of
    // letting every later comparison fail.
    ASSERT_TRUE(doc.truth[0].empty());
    ASSERT_EQ(doc.truth[1].size(), 24u);
    ASSERT_TRUE(doc.truth[3].empty());
    ASSERT_EQ(doc.truth[5].size(), 7u);
    const auto pdf = test::write_label_pdf(dir, "mixed.pdf", doc.pages);
    for (int jobs : {1, 2}) {
        std::atomic<bool> stop{false};
        const Outcome r = extract(pdf, &stop, jobs);
        EXPECT_EQ(r.result.codes, fixtures::all_codes(doc));
        const std::string q = "🎯 Максимум";
        // The mode stays empty until a page with codes has chosen it. Totals run 0, 24, 48, 48 for
        // the blank page 4, then 72 and 79.
        const std::vector<Progress> progress = {{1, 6, "", 0},  {2, 6, q, 24}, {3, 6, q, 48},
                                                {4, 6, q, 48}, {5, 6, q, 72}, {6, 6, q, 79}};
        EXPECT_EQ(r.progress, progress);
        const std::string expected_out =
            "[INFO] Ищу DataMatrix в 6 страницах\n"
            "[INFO] Анализ первой страницы...\n"
            "[>] стр. 1 (анализ)\n"
            "[>] стр. 2 (анализ) [zxing x24]\n"
            "[INFO] Найдено 24 кодов → режим: 🎯 Максимум\n"
            "[INFO] Обработка остальных страниц в режиме 🎯 Максимум...\n"
            "[>] стр. 3 [zxing x24]\n"
            "[>] стр. 4 [пустая страница]\n"
            "[>] стр. 5 [zxing x24]\n"
            "[>] стр. 6 [zxing x7]\n"
            "[INFO] последняя страница неполная: 7 из 24 — это нормально\n";
        EXPECT_EQ(r.out, expected_out) << jobs;
        // Neither the cover, nor the blank page in the middle, nor the last page with 7 of 24
        // counts as short.
        EXPECT_EQ(r.result.short_pages, (std::vector<std::pair<int, int>>{}));
        EXPECT_EQ(r.result.expected_per_page, 24);
    }
}

// Two pages without codes, then sheets: a short sheet after them is rechecked
// and reported against the count of the first sheet.
TEST(Extraction, ShortPageAfterCoverPagesIsReported) {
    TempDir dir;
    std::vector<std::string> truth;
    const auto cover = fixtures::make_document(Layout::A4x24Cover, 1, 3).pages[0];
    // The third page is the first with codes and sets the expectation to 24, which page 4 then
    // misses with its 20 labels.
    const std::vector<PageOut> pages = {cover, blank_a4(), sheet(40, 24, &truth), sheet(41, 20, &truth),
                                        sheet(42, 24, &truth)};
    const auto pdf = test::write_label_pdf(dir, "covers.pdf", pages);
    std::atomic<bool> stop{false};
    const Outcome r = extract(pdf, &stop, 2);
    EXPECT_EQ(r.result.codes, truth);
    // A blank page met during the analysis carries both remarks, and the mode line follows
    // directly after the page that decided it.
    EXPECT_TRUE(contains(r.out, "[>] стр. 2 (анализ) [пустая страница]\n[>] стр. 3 (анализ) [zxing x24]\n"
                                "[INFO] Найдено 24 кодов → режим: 🎯 Максимум\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "[WARN] стр. 4: распознано 20 из 24, других символов на странице не видно\n"))
        << r.out;
    // The sheet simply holds 20 labels and shows no symbol left unread, so the warning is expected
    // without a second reading of the page.
    EXPECT_FALSE(contains(r.out, "(перепроверка)")) << r.out;
    EXPECT_EQ(r.result.short_pages, (std::vector<std::pair<int, int>>{{4, 20}}));
    EXPECT_EQ(r.result.expected_per_page, 24);
}

// Every page, the first included, shows one symbol that cannot be read. The
// first page is read again before its count is believed, and its count is
// what the page shows, not what was read: every page is short, and the run
// says so, instead of taking 23 for the sheet's size.
TEST(Extraction, PagesAllEquallyUnderReadAreEachReportedShort) {
    TempDir dir;
    auto doc = fixtures::make_document(Layout::A4x24, 3, 17);
    for (int p = 0; p < 3; ++p) fixtures::deface_label(doc, p, 5 + p);
    const auto pdf = test::write_label_pdf(dir, "worn.pdf", doc.pages);
    std::atomic<bool> stop{false};
    const Outcome r = extract(pdf, &stop, 2);
    EXPECT_EQ(r.result.codes, fixtures::all_codes(doc));
    // Read again larger, the page gives nothing besides the 23.
    EXPECT_TRUE(contains(r.out, "[>] стр. 1 (перепроверка)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "[WARN] стр. 1: распознано 23 из 24 даже после перепроверки\n")) << r.out;
    EXPECT_EQ(r.result.expected_per_page, 24);
    EXPECT_EQ(r.result.short_pages, (std::vector<std::pair<int, int>>{{1, 23}, {2, 23}, {3, 23}}));
    ASSERT_EQ(r.result.short_page_marks.size(), 3u);
    for (const auto& marks : r.result.short_page_marks) {
        SCOPED_TRACE(marks.page);
        EXPECT_EQ(marks.read.size(), 23u);
        EXPECT_EQ(marks.unread.size(), 1u);
    }
    EXPECT_TRUE(contains(short_pages_notice(r.result), "На 3 стр. распознано меньше ожидаемого (24 кода на страницу): 1, 2, 3."))
        << short_pages_notice(r.result);
}

// A sheet of 20 labels at one module size: most carry short codes, those of
// labels 2, 9 and 15 long codes, whose symbols are twice as large a side.
fixtures::Document mixed_sizes_document(int pages, unsigned seed) {
    std::mt19937 rng(seed);
    fixtures::Document doc;
    for (int p = 0; p < pages; ++p) {
        PageOut out;
        doc.truth.emplace_back();
        for (int label = 0; label < 20; ++label) {
            fixtures::Symbol s;
            const bool large = label == 2 || label == 9 || label == 15;
            s.payload = fixtures::make_marking_code(rng, large ? fixtures::CodeForm::Long : fixtures::CodeForm::Short,
                                                    large ? 44 : 0);
            s.module_mm = 0.5;
            s.x_mm = 15 + 38 * (label % 5);
            s.y_mm = 20 + 45 * (label / 5);
            out.page.symbols.push_back(s);
            doc.truth.back().push_back(s.payload);
        }
        doc.pages.push_back(out);
    }
    return doc;
}

// On sheets of small symbols and a few twice as large, one of the large ones
// of each page cannot be read: the middle of its data is gone. Its place,
// the whole symbol, is counted as a symbol the page
// holds, though much larger than most read there: each page is read again
// and reported short, not taken as complete.
TEST(Extraction, AnUnreadSymbolLargerThanMostOnItsPageIsCounted) {
    TempDir dir;
    auto doc = mixed_sizes_document(2, 8);
    for (int p = 0; p < 2; ++p) {
        // A white patch over the middle of its data: its edges stay whole.
        const int label = p == 0 ? 9 : 15;
        const fixtures::Symbol& s = doc.pages[p].page.symbols[label];
        const double side = fixtures::symbol_modules(s) * s.module_mm;
        doc.pages[p].page.cover_mm.insert(doc.pages[p].page.cover_mm.end(),
                                          {s.x_mm + side / 4, s.y_mm + side / 4, side / 2, side / 2});
        doc.truth[p].erase(doc.truth[p].begin() + label);
    }
    const auto pdf = test::write_label_pdf(dir, "sizes.pdf", doc.pages);
    std::atomic<bool> stop{false};
    const Outcome r = extract(pdf, &stop, 2);
    EXPECT_EQ(r.result.codes, fixtures::all_codes(doc));
    EXPECT_TRUE(contains(r.out, "[WARN] стр. 1: распознано 19 из 20 даже после перепроверки\n")) << r.out;
    EXPECT_EQ(r.result.expected_per_page, 20);
    EXPECT_EQ(r.result.short_pages, (std::vector<std::pair<int, int>>{{1, 19}, {2, 19}})) << r.out;
}

// A one-label document behind a cover gets the one-label mode.
TEST(Extraction, OneLabelPagesBehindACoverGetTheFastMode) {
    TempDir dir;
    const auto doc = fixtures::make_document(Layout::Label58x40Cover, 3, 4);
    const auto pdf = test::write_label_pdf(dir, "labels.pdf", doc.pages);
    std::atomic<bool> stop{false};
    const Outcome r = extract(pdf, &stop, 2);
    EXPECT_EQ(r.result.codes, fixtures::all_codes(doc));
    EXPECT_TRUE(contains(r.out, "[>] стр. 2 (анализ) [zxing x1]\n[INFO] Найдено 1 кодов → режим: ⚡ Быстрый\n"))
        << r.out;
    // The cover comes on top of the three label pages, hence four pages and three codes.
    EXPECT_EQ(r.progress.back(), (Progress{4, 4, "⚡ Быстрый", 3}));
    EXPECT_EQ(r.result.expected_per_page, 1);
}

// A last page may hold fewer labels than the others, but a worn label on it
// that the fast pass could not read (printed at 0.42 of its module size,
// about a pixel a module at the fast zoom) is rechecked like on any other
// page; nothing is reported short.
TEST(Extraction, AnUnreadLabelOnTheLastPageIsRechecked) {
    TempDir dir;
    auto doc = fixtures::make_document(Layout::Thermal, 2, 11);
    for (auto& symbol : doc.pages[1].page.symbols) symbol.module_mm *= 0.42;
    const auto pdf = test::write_label_pdf(dir, "worn.pdf", doc.pages);
    std::atomic<bool> stop{false};
    const Outcome r = extract(pdf, &stop, 2);
    EXPECT_EQ(r.result.codes, fixtures::all_codes(doc));
    EXPECT_TRUE(contains(r.out, "[>] стр. 2 (перепроверка")) << r.out;
    EXPECT_FALSE(contains(r.out, "последняя страница неполная")) << r.out;
    EXPECT_EQ(r.result.short_pages, (std::vector<std::pair<int, int>>{}));
}

// Without any code every page is analysed and nothing is expected.
TEST(Extraction, DocumentWithoutCodesHasNoExpectation) {
    TempDir dir;
    const auto cover = fixtures::make_document(Layout::A4x24Cover, 1, 5).pages[0];
    const auto pdf = test::write_label_pdf(dir, "text.pdf", {cover, blank_a4(), cover});
    std::atomic<bool> stop{false};
    const Outcome r = extract(pdf, &stop, 2);
    EXPECT_TRUE(r.result.codes.empty());
    // Progress is still reported for each page, with an empty mode and a total of zero, since no
    // page had a count from which to choose a mode.
    EXPECT_EQ(r.progress, (std::vector<Progress>{{1, 3, "", 0}, {2, 3, "", 0}, {3, 3, "", 0}}));
    EXPECT_TRUE(contains(r.out, "[>] стр. 3 (анализ)\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "режим:")) << r.out;
    EXPECT_EQ(r.result.short_pages, (std::vector<std::pair<int, int>>{}));
    EXPECT_EQ(r.result.expected_per_page, 0);
}

// A stop while cover pages are analysed ends before the next page.
TEST(Extraction, StopDuringTheAnalysisOfCoverPages) {
    TempDir dir;
    std::vector<std::string> truth;
    const auto cover = fixtures::make_document(Layout::A4x24Cover, 1, 6).pages[0];
    const auto pdf = test::write_label_pdf(dir, "stop.pdf", {cover, cover, sheet(50, 24, &truth)});
    std::atomic<bool> stop{false};
    // Sets the flag from within the callback for page 1, so the run has to notice it before it
    // analyses the second cover. The sheet on page 3 is never reached.
    const Outcome r = extract(pdf, &stop, 2, [&](const Progress& p) {
        if (p.done == 1) stop = true;
    });
    EXPECT_TRUE(r.result.codes.empty());
    EXPECT_EQ(r.progress.size(), 1u);
    // The message names the page that would have come next, not the last one finished.
    EXPECT_TRUE(contains(r.out, "[STOP] Остановлено на странице 2\n")) << r.out;
    // The expectation comes from the first page with codes, and the run ended before meeting one.
    EXPECT_EQ(r.result.expected_per_page, 0);
}

TEST(Extraction, SmallFirstPageChoosesBalancedMode) {
    TempDir dir;
    std::vector<std::string> truth;
    // Six codes is the smallest count that selects the balanced mode. This run also covers a null
    // stop flag and a worker count of 0.
    const auto pdf = test::write_label_pdf(dir, "six.pdf", {sheet(6, 6, &truth), sheet(7, 6, &truth)});
    const Outcome r = extract(pdf, nullptr, 0);
    EXPECT_EQ(r.result.codes, truth);
    EXPECT_TRUE(contains(r.out, "[INFO] Найдено 6 кодов → режим: ⚖️ Сбалансированный\n")) << r.out;
    EXPECT_EQ(r.progress.back(), (Progress{2, 2, "⚖️ Сбалансированный", 12}));
}

TEST(Extraction, OnePageDocumentOnlyAnalysesItsPage) {
    TempDir dir;
    std::vector<std::string> truth;
    const auto pdf = test::write_label_pdf(dir, "one.pdf", {sheet(9, 7, &truth)});
    const Outcome r = extract(pdf, nullptr, 2);
    EXPECT_EQ(r.result.codes, truth);
    // The analysis of the first page is also its full processing: it reports one step, with the
    // mode chosen from its 7 codes, and the page is not handled a second time.
    EXPECT_EQ(r.progress, (std::vector<Progress>{{1, 1, "⚖️ Сбалансированный", 7}}));
    // The page is both first and last, so there is no earlier count against which it could be
    // called incomplete.
    EXPECT_FALSE(contains(r.out, "неполная"));
}

TEST(Extraction, DocumentWithoutPages) {
    TempDir dir;
    const auto pdf = dir.path() / "empty.pdf";
    // A minimal document with an empty page list and no cross-reference table. It must open and
    // yield zero counts instead of an error.
    test::write_file(pdf,
                     "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
                     "2 0 obj <</Type /Pages /Kids [] /Count 0>> endobj\n"
                     "trailer <</Root 1 0 R>>\n%%EOF\n");
    std::atomic<bool> stop{false};
    const Outcome r = extract(pdf, &stop, 2);
    EXPECT_TRUE(r.result.codes.empty());
    EXPECT_TRUE(r.progress.empty());
    EXPECT_EQ(r.result.page_count, 0);
    EXPECT_EQ(r.result.expected_per_page, 0);
}

TEST(Extraction, StopDuringAPageFinishesThatPageOnly) {
    TempDir dir;
    std::vector<std::string> truth;
    std::vector<PageOut> pages;
    for (unsigned i = 0; i < 8; ++i) pages.push_back(sheet(20 + i, 24, &truth));
    const auto pdf = test::write_label_pdf(dir, "stop.pdf", pages);
    for (int jobs : {1, 2}) {
        std::atomic<bool> stop{false};
        const Outcome r = extract(pdf, &stop, jobs, [&](const Progress& p) {
            // Requests the stop as page 4 reports, so that page's codes are kept and nothing after
            // it is.
            if (p.done == 4) stop = true;
        });
        // Four pages of 24 labels give the first 96 payloads.
        const std::vector<std::string> first4(truth.begin(), truth.begin() + 96);
        EXPECT_EQ(r.result.codes, first4) << jobs;
        EXPECT_TRUE(r.result.stopped);
        ASSERT_EQ(r.progress.size(), 4u);
        EXPECT_TRUE(contains(r.out, "[>] стр. 4 [zxing x24]\n[STOP] Остановлено на странице 5\n")) << r.out;
        // With two workers this also requires that nothing begun ahead on page 5 shows up in the
        // output.
        EXPECT_FALSE(contains(r.out, "стр. 5 ["));
    }
}

TEST(Extraction, StopBeforeTheFirstPage) {
    TempDir dir;
    std::vector<std::string> truth;
    const auto pdf = test::write_label_pdf(dir, "s.pdf", {sheet(1, 3, &truth), sheet(2, 3, &truth)});
    std::atomic<bool> stop{false};
    // The flag is set before the call, so the run must end without reporting progress, name page 1
    // as the place where it stopped, and still return normally with `stopped` set.
    stop = true;
    const Outcome r = extract(pdf, &stop, 2);
    EXPECT_TRUE(r.result.codes.empty());
    EXPECT_TRUE(r.progress.empty());
    EXPECT_TRUE(contains(r.out, "[STOP] Остановлено на странице 1\n")) << r.out;
    EXPECT_TRUE(r.result.stopped);
    EXPECT_EQ(r.result.short_pages, (std::vector<std::pair<int, int>>{}));
    EXPECT_EQ(r.result.expected_per_page, 0);
}

TEST(Extraction, UnreadableInputsFailWithTheirReason) {
    TempDir dir;
    std::vector<std::string> truth;
    const auto good = test::write_label_pdf(dir, "good.pdf", {sheet(1, 2, &truth)});
    const std::string bytes = test::read_file(good);
    test::write_file(dir.path() / "text.pdf", "just some text, not a document\n");
    // Has a valid header and end marker around a meaningless body, so it gets past a check for the
    // PDF signature and has to fail on opening, with a different message from the plain text file.
    test::write_file(dir.path() / "broken.pdf", "%PDF-1.7\n" + std::string(300, '\x07') + "\n%%EOF\n");
    test::encrypt_pdf(good, dir.path() / "locked.pdf", "secret");
    // Each file name with a part of the message it must produce. `missing.pdf` is deliberately not
    // created.
    const std::tuple<std::string, std::string> cases[] = {
        {"missing.pdf", "Файл не найден"},
        {"text.pdf", "не является PDF"},
        {"broken.pdf", "Не удалось открыть PDF"},
        {"locked.pdf", "PDF защищён паролем"},
    };
    for (const auto& [name, message] : cases) {
        std::atomic<bool> stop{false};
        try {
            extract(dir.path() / name, &stop, 2);
            // Reached only if extraction accepted the file. An exception of another type is not
            // caught here and fails the test through GoogleTest.
            ADD_FAILURE() << name << ": no exception";
        } catch (const PdfError& e) {
            EXPECT_TRUE(contains(e.what(), message)) << name << ": " << e.what();
        }
    }
}

// `pdf` with the second page of its page tree replaced by `with`, padded to
// the same length so that the file's offsets still hold.
std::string second_page_replaced(const std::string& pdf, const std::string& with) {
    // Relies on the page list being spelled `/Kids[` and holding at least two references of the
    // form `5 0 R`. Adding 2 moves past the ` R` that ends a reference.
    const std::size_t kids = pdf.find("/Kids[");
    const std::size_t first_end = pdf.find(" R", kids) + 2;
    const std::size_t second_end = pdf.find(" R", first_end) + 2;
    // Starts after the space between the two references. For `/Kids[3 0 R 5 0 R` the replaced part
    // is `5 0 R`, 5 characters long.
    const std::size_t from = first_end + 1, length = second_end - from;
    std::string replacement = with;
    // For a 5-character entry `null` gains one space and `2 0 R` fits exactly. A replacement
    // longer than the entry would be cut off here, so it must not exceed it.
    replacement.resize(length, ' ');
    return pdf.substr(0, from) + replacement + pdf.substr(second_end);
}

// A file cut short or damaged inside: MuPDF repairs what it can and draws
// the rest blank. A page it cannot load at all (a null or looping entry in
// the page tree) is lost, but not the others. The pages it could not read
// whole are named; every other page gives all its codes, and nothing but true
// codes comes out, in order.
TEST(Extraction, DamagedFileNamesThePagesItCouldNotReadWhole) {
    TempDir dir;
    // Kept per page, not as one flat list, because completeness is demanded page by page below.
    std::vector<std::vector<std::string>> page_truth;
    std::vector<PageOut> pages;
    for (unsigned i = 0; i < 8; ++i) {
        std::vector<std::string> truth;
        pages.push_back(sheet(60 + i, 24, &truth));
        page_truth.push_back(truth);
    }
    const auto whole = test::write_label_pdf(dir, "whole.pdf", pages);
    const std::string bytes = test::read_file(whole);
    // The zeros case keeps the file's length: of 800 bytes, the first 400 stay, the next 100
    // become zeros and the last 300 follow from offset 500. The two cuts shorten the file instead,
    // losing whatever is stored at its end.
    const struct {
        const char* name;
        std::string content;
        bool damaged;
    } cases[] = {
        {"whole", bytes, false},
        {"cut in half", bytes.substr(0, bytes.size() / 2), true},
        {"cut before its end", bytes.substr(0, bytes.size() * 9 / 10), true},
        {"zeros inside", bytes.substr(0, bytes.size() / 2) + std::string(bytes.size() / 8, '\0') +
                             bytes.substr(bytes.size() / 2 + bytes.size() / 8), true},
        {"a null page", second_page_replaced(bytes, "null"), true},
        {"a page tree that loops", second_page_replaced(bytes, "2 0 R"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pdf = dir.path() / (std::string(c.name) + ".pdf");
        test::write_file(pdf, c.content);
        for (int jobs : {1, 2}) {
            std::atomic<bool> stop{false};
            const Outcome r = extract(pdf, &stop, jobs);
            // Holds in both directions: a damaged file must name at least one page, and the whole
            // file must name none.
            EXPECT_EQ(!r.result.damaged_pages.empty(), c.damaged) << jobs;
            // Only true codes, in page order.
            std::vector<std::string> all;
            for (const auto& t : page_truth) all.insert(all.end(), t.begin(), t.end());
            // The search for each code starts from the place of the previous match, so a code that
            // is unknown or belongs before its predecessor is not found and ends the test.
            auto at = all.begin();
            for (const auto& code : r.result.codes) {
                at = std::find(at, all.end(), code);
                ASSERT_NE(at, all.end()) << code;
            }
            // Each page not named gave every code.
            for (int page = 1; page <= 8; ++page) {
                const bool named = std::count(r.result.damaged_pages.begin(), r.result.damaged_pages.end(), page) != 0;
                if (named) {
                    // Two warnings are accepted: the page was read in part, or it could not be
                    // loaded at all. The second is matched up to its colon, leaving the reason
                    // that follows open.
                    const std::string warned = "[WARN] стр. " + std::to_string(page) + ": страница ";
                    EXPECT_TRUE(contains(r.out, warned + "прочитана не полностью — PDF повреждён\n") ||
                                contains(r.out, warned + "не прочитана — PDF повреждён (Не удалось загрузить страницу " +
                                                    std::to_string(page) + ": "))
                        << r.out;
                    // A named page may have given some of its codes or none, so its completeness
                    // is not checked.
                    continue;
                }
                for (const auto& code : page_truth[static_cast<std::size_t>(page - 1)])
                    EXPECT_NE(std::find(r.result.codes.begin(), r.result.codes.end(), code), r.result.codes.end())
                        << "page " << page << " jobs " << jobs;
            }
            // The notice must be empty exactly when the file is undamaged, and otherwise mention
            // at least the last of the named pages.
            const std::string notice = damaged_pages_notice(r.result);
            EXPECT_EQ(notice.empty(), !c.damaged);
            if (c.damaged) {
                EXPECT_TRUE(contains(notice, std::to_string(r.result.damaged_pages.back()))) << notice;
            }
        }
    }
}

// A page of several square metres is drawn at the largest zoom that keeps it
// within the pixel budget, with a warning, and is still read if its symbols
// are large enough; but it is named as not read whole like a damaged page
// (smaller symbols would have been lost), so that the run never passes for
// complete.
TEST(Extraction, HugePageIsDrawnSmallerAndStillRead) {
    TempDir dir;
    PageOut huge;
    huge.page = {5000, 5000, {}, {}, {}};
    fixtures::Symbol symbol;
    // The literal is split after `\x1d` because a hex escape takes in all hex digits that follow,
    // and `93ABCD` would otherwise become part of it.
    symbol.payload = "0104607012345678215Huge!\x1d" "93ABCD";
    symbol.x_mm = 2000, symbol.y_mm = 2000, symbol.module_mm = 20;
    huge.page.symbols.push_back(symbol);
    const auto pdf = test::write_label_pdf(dir, "huge.pdf", {huge});
    {
        // The inner block closes this document before the full extraction opens the same file.
        const PdfDocument doc(pdf.string());
        const PdfPage page = doc.load_page(0);
        const Image grey = render_page_grey(page, 2.5);
        // One factor is converted to double first, so the pixel count is not computed in integer
        // arithmetic. The upper bound keeps the budget; the lower one, 98% of it, ensures the page
        // is not shrunk more than needed.
        EXPECT_LE(static_cast<double>(grey.width) * grey.height, MAX_PAGE_PIXELS);
        EXPECT_GT(static_cast<double>(grey.width) * grey.height, MAX_PAGE_PIXELS * 0.98);
        EXPECT_LT(page.drawn_zoom(), 1.0);
        // A stop request leaves the bands after the first one white.
        const Image cut = render_page_grey(page, 2.5, [] { return true; });
        // An interrupted drawing keeps the full dimensions, and its last row is entirely white
        // (255) because that band was not drawn.
        EXPECT_EQ(cut.width, grey.width);
        EXPECT_NE(grey.pixels, cut.pixels);
        EXPECT_TRUE(std::all_of(cut.row(cut.height - 1), cut.row(cut.height - 1) + cut.width,
                                [](std::uint8_t v) { return v == 255; }));
    }
    const Outcome r = extract(pdf, nullptr, 1);
    EXPECT_EQ(r.result.codes, (std::vector<std::string>{symbol.payload}));
    // The expected text ends after `0.`, which pins a scale below 1 without fixing its digits.
    EXPECT_TRUE(contains(r.out, "[WARN] стр. 1: страница слишком большая (5000 × 5000 мм), отрисована в масштабе 0.")) << r.out;
    // Page 1 is named even though its code was read.
    EXPECT_EQ(r.result.damaged_pages, std::vector<int>{1});
    EXPECT_EQ(damaged_pages_notice(r.result),
              "⚠️ Страницы слишком большие, отрисованы мельче нужного (1 стр.): 1. Коды с этих страниц могут "
              "отсутствовать — проверьте исходный файл.");
}

// A part of a page drawn on its own has the pixels of the whole page drawn
// at that zoom, on a page turned by /Rotate too; a part is cut to the page.
TEST(Rendering, PartsOfAPageAreThoseOfTheWholePage) {
    TempDir dir;
    const auto doc = fixtures::make_document(Layout::RotatedPages, 2, 3);
    const auto pdf = test::write_label_pdf(dir, "parts.pdf", doc.pages);
    const PdfDocument file(pdf.string());
    constexpr double zoom = 3.75;
    for (int index = 0; index < file.page_count(); ++index) {
        SCOPED_TRACE(index);
        const PdfPage page = file.load_page(index);
        const Image whole = render_page_grey(page, zoom);
        const auto [w, h] = page.size();
        struct Case {
            MarkBox part;
            int width, height;  // as cut to the page
        };
        const auto px = [](double pt) { return static_cast<int>(pt * zoom); };
        const std::vector<Case> cases = {
            {{40, 60, 100, 80}, px(140) - px(40) + 1, px(140) - px(60) + 1},
            {{-20, -10, 50, 40}, px(30) + 1, px(30) + 1},
            {{w - 30, h - 20, 60, 60}, whole.width - px(w - 30), whole.height - px(h - 20)},
            {{w + 10, 10, 20, 20}, 0, 0},
        };
        std::vector<MarkBox> parts;
        for (const auto& c : cases) parts.push_back(c.part);
        const auto drawn = render_page_parts_grey(page, zoom, parts);
        ASSERT_EQ(drawn.size(), cases.size());
        for (std::size_t k = 0; k < cases.size(); ++k) {
            SCOPED_TRACE(k);
            const PagePart& part = drawn[k];
            EXPECT_EQ(part.image.width, cases[k].width);
            EXPECT_EQ(part.image.height, cases[k].height);
            // The edges of images and of paths at an angle may be smoothed a
            // few levels otherwise; a part shifted by a pixel differs widely.
            int worst = 0;
            long differing = 0;
            for (int y = 0; y < part.image.height; ++y)
                for (int x = 0; x < part.image.width; ++x) {
                    const int d = std::abs(part.image.row(y)[x] - whole.row(part.y + y)[part.x + x]);
                    worst = std::max(worst, d);
                    differing += d > 0;
                }
            EXPECT_LE(worst, 16);
            EXPECT_LE(differing, static_cast<long>(part.image.pixels.size() / 50));
            if (cases[k].width > 0) {
                EXPECT_EQ(part.image.channels, 1);
            }
        }
        // The parts were chosen where the page has ink: they are not blank.
        EXPECT_TRUE(std::any_of(drawn[0].image.pixels.begin(), drawn[0].image.pixels.end(),
                                [](std::uint8_t v) { return v < 128; }));
    }
}

// Drawn with sharp edges, a page of vector symbols, frames and captions is
// ink and paper only and reads as it does drawn smooth; one of symbols drawn
// as images is drawn alike either way.
TEST(Rendering, SharpEdgesAreInkOrPaperAndReadAlike) {
    TempDir dir;
    std::vector<std::string> truth;
    PageOut vector_page = sheet(7, 24, &truth), image_page = vector_page;
    for (auto& s : image_page.page.symbols) s.drawing = fixtures::Drawing::Image;
    image_page.page.texts.clear(), image_page.page.frame_mm.clear();
    const auto pdf = test::write_label_pdf(dir, "edges.pdf", {vector_page, image_page});
    const PdfDocument file(pdf.string());
    const auto greys = [](const Image& img) {
        return std::count_if(img.pixels.begin(), img.pixels.end(), [](std::uint8_t v) { return v != 0 && v != 255; });
    };
    const auto read = [](const Image& img) {
        std::vector<std::string> texts;
        for (const auto& c : decode_page(img, "p", 3000, 6, 0, {}, [](std::string_view) {})) texts.push_back(c.text);
        return texts;
    };
    const PdfPage page = file.load_page(0);
    const Image smooth = render_page_grey(page, 2.5), sharp = render_page_grey(page, 2.5, {}, Edges::Sharp);
    EXPECT_EQ(greys(sharp), 0);
    EXPECT_GT(greys(smooth), 10000);
    EXPECT_EQ(read(sharp), truth);
    EXPECT_EQ(read(smooth), truth);
    // The document's context draws smooth again after a sharp drawing.
    EXPECT_EQ(render_page_grey(page, 2.5).pixels, smooth.pixels);
    const PdfPage images = file.load_page(1);
    EXPECT_EQ(render_page_grey(images, 2.5, {}, Edges::Sharp).pixels, render_page_grey(images, 2.5).pixels);
}

// The side of a module measured on the symbols read, which decides how the
// pages after the first are drawn, reads within a third low and a little
// high of the module drawn, small or large, sharp or smooth.
TEST(Rendering, ModulesAreMeasuredOnTheSymbolsRead) {
    TempDir dir;
    const double modules_mm[] = {0.24, 0.36, 0.5, 0.7};
    std::vector<PageOut> pages;
    std::vector<std::string> truth;
    for (const double m : modules_mm) {
        pages.push_back(sheet(11, 12, &truth));
        for (auto& s : pages.back().page.symbols) s.module_mm = m;
    }
    const auto pdf = test::write_label_pdf(dir, "modules.pdf", pages);
    const PdfDocument file(pdf.string());
    for (int i = 0; i < file.page_count(); ++i)
        for (const Edges edges : {Edges::Smooth, Edges::Sharp}) {
            const double drawn = modules_mm[i] / 25.4 * 72 * 2.5;
            SCOPED_TRACE(drawn);
            const Image img = render_page_grey(file.load_page(i), 2.5, {}, edges);
            const auto codes = decode_page(img, "p", 3000, 6, 12, {}, [](std::string_view) {});
            ASSERT_EQ(codes.size(), 12u);
            for (const auto& c : codes) {
                const double side = module_side(img, c.x * img.height, c.y * img.height, c.size * img.height);
                EXPECT_GE(side, 0.67 * drawn);
                EXPECT_LE(side, 1.1 * drawn);
            }
        }
    // A box out of the image measures nothing.
    EXPECT_EQ(module_side(make_grey(100, 100), 10, 10, 40), 0);
}

// Symbols too small for the page's zoom: on a page below the first page's
// count, the places of their size that did not read are drawn again on their
// own, larger, and read, and the page is not drawn again whole; the codes keep
// their order. The first page, whose count the others are measured by, and a
// page that has that count already (a scanned page of 40 labels after a first
// of 24, one of them unread) are drawn again whole where they show such
// places: no expectation vouches for what they hold.
TEST(Extraction, PlacesThatDidNotReadAreReadAgainOnTheirOwn) {
    const auto small_on_page_2 = [] {
        auto doc = fixtures::make_variant_document(fixtures::Variant::SmallSheet, 3, 10);
        auto& symbols = doc.pages[1].page.symbols;
        for (std::size_t i = 0; i < symbols.size(); i += 10) symbols[i].module_mm *= 0.6;
        return doc;
    };
    const auto variant = [](fixtures::Variant v, unsigned seed) {
        return [v, seed] { return fixtures::make_variant_document(v, 3, seed); };
    };
    const struct {
        std::string name;
        std::function<fixtures::Document()> make;
        std::vector<std::string> lines;
        bool whole;  // pages drawn again whole, none read by its places alone
    } cases[] = {
        {"small symbols", small_on_page_2, {"[>] стр. 2 (перепроверка мест: 6) [zxing x6]\n"}, false},
        {"small symbols, first page", variant(fixtures::Variant::SmallSheet, 24), {"[>] стр. 1 (перепроверка) [zxing x"},
         true},
        {"scanned, a page beyond the count", variant(fixtures::Variant::Raster, 22),
         {"[>] стр. 2 (перепроверка) [zxing x1]\n"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto doc = c.make();
        const auto pdf = test::write_label_pdf(dir, "labels.pdf", doc.pages);
        const Outcome r = extract(pdf, nullptr, 2);
        EXPECT_EQ(r.result.codes, fixtures::all_codes(doc));
        EXPECT_EQ(r.result.expected_per_page, static_cast<int>(doc.truth[0].size()));
        for (const auto& line : c.lines) EXPECT_TRUE(contains(r.out, line)) << r.out;
        EXPECT_EQ(contains(r.out, "(перепроверка)"), c.whole) << r.out;
        EXPECT_EQ(contains(r.out, "(перепроверка мест"), !c.whole) << r.out;
    }
}

// A scanned page at its count whose label frame's corner, around the lower
// half of a symbol read, looks like a finder's is not drawn again whole for
// it: the place is that symbol, seen with its frame.
TEST(Extraction, AFrameAroundASymbolReadCallsForNoRecheck) {
    TempDir dir;
    const auto doc = fixtures::make_variant_document(fixtures::Variant::Raster, 5, 10);
    const auto pdf = test::write_label_pdf(dir, "scan.pdf", doc.pages);
    const Outcome r = extract(pdf, nullptr, 2);
    EXPECT_EQ(r.result.codes, fixtures::all_codes(doc));
    EXPECT_FALSE(contains(r.out, "(перепроверка")) << r.out;
}

TEST(Recheck, KeepsEarlierCodesFirstAndAddsNewOnesOnce) {
    TempDir dir;
    std::vector<std::string> truth;
    const auto pdf = test::write_label_pdf(dir, "r.pdf", {sheet(31, 4, &truth)});
    const PdfDocument doc(pdf.string());
    CaptureStdout();
    const auto merged = recheck_page(doc.load_page(0), {truth[3], truth[1], "EARLIER"}, 4, 5);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(merged, (std::vector<std::string>{truth[3], truth[1], "EARLIER", truth[0], truth[2]}));
    // The trace counts the codes the recheck adds.
    EXPECT_EQ(out, "[>] стр. 5 (перепроверка) [zxing x2]\n");
}

}  // namespace
}  // namespace orvalis::recognition
