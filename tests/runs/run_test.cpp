// PDF and folder runs on generated label files: what the observer is told,
// in which order, and what a stop keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "common/russian.hpp"
#include "runs/result_lines.hpp"
#include "runs/run_plan.hpp"
#include "support/test_support.hpp"

namespace orvalis::runs {
namespace {
namespace fs = std::filesystem;
using fixtures::Layout;
using test::TempDir;

// One call to the observer, with the figures it was given.
struct Call {
    std::string what;  // "started", "page" or "done"
    // The builders started(), page() and done() below, and Recorder, fill this struct by position,
    // so the order of the members matters. File numbers start at 1, as in 1/2 and 2/2.
    int index = 0, count = 0;
    std::string pdf;
    int done = 0, total = 0, codes_in_file = 0;
    // Codes found in the files before this one in the same run, so 0 throughout the first file.
    long long codes_before = 0;
    std::size_t code_count = 0;  // "done": codes read; the snapshot's total codes
    // Stays at -1 when the observer got no results object, which keeps "no snapshot" apart from a
    // snapshot holding 0 codes.
    long long snapshot_codes = -1;
    bool has_csv = false;
    // Compares all members, so a figure left at its default in an expected call must also be at
    // its default in the recorded one.
    bool operator==(const Call&) const = default;
};

// Lets the test library print calls readably when the lists differ. Only the file name of the PDF
// is shown, to keep the temporary folder out of the message.
std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << c.what << " " << c.index << "/" << c.count << " " << fs::path(c.pdf).filename().string() << " pages "
              << c.done << "/" << c.total << " codes " << c.codes_in_file << "+" << c.codes_before << " read "
              << c.code_count << " snapshot " << c.snapshot_codes << (c.has_csv ? " csv" : "");
}

// Keeps the calls in the order they arrive, so one comparison with an expected list checks both
// the figures and the sequence. The list has no lock: the calls must come one at a time.
class Recorder final : public RunObserver {
public:
    // Called after each page is recorded.
    std::function<void(const PageProgress&)> on_page;
    std::vector<Call> calls;

    void file_started(int index, int count, const std::string& pdf) override {
        calls.push_back({"started", index, count, pdf});
    }
    void page_done(const PageProgress& p) override {
        calls.push_back({"page", p.file_index, p.file_count, p.file, p.done, p.total, p.codes_in_file, p.codes_before});
        // Runs after the page is recorded, so a stop requested from here still finds that page in
        // `calls`.
        if (on_page) on_page(p);
    }
    void file_done(const FileResult& f, const std::shared_ptr<const analysis::CodeAnalyzer>& results) override {
        Call c{"done", f.index, f.count, f.pdf};
        c.code_count = f.code_count;
        // The count is read from the analyzer at the time of the call and stored as a number, so
        // later changes to the results cannot alter what was recorded.
        c.snapshot_codes = results ? static_cast<long long>(results->get_stats().total_codes) : -1;
        c.has_csv = !f.csv_path.empty();
        calls.push_back(c);
    }
};

// Stores each line as "tag|text". The mutex covers writing and searching, so lines may be written
// on one thread while another looks them up.
class LineSink final : public common::DiagnosticsSink {
public:
    void write_line(std::string_view tag, std::string_view text) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(tag) + "|" + std::string(text));
    }
    // Matches the whole line, tag included; a line that merely contains the text is not found.
    bool has(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

Call started(int i, int n, const fs::path& pdf) { return {"started", i, n, pdf.string()}; }
Call page(int i, int n, const fs::path& pdf, int done, int total, int codes, long long before) {
    return {"page", i, n, pdf.string(), done, total, codes, before};
}
// Expects a CSV path exactly when codes were read. `codes` is the count for this file, `snapshot`
// the total of the run up to and including it.
Call done(int i, int n, const fs::path& pdf, std::size_t codes, long long snapshot) {
    Call c{"done", i, n, pdf.string()};
    c.code_count = codes;
    c.snapshot_codes = snapshot;
    c.has_csv = codes > 0;
    return c;
}

// `pages` one-label pages.
fixtures::Document labels(const TempDir& dir, const std::string& name, int pages, unsigned seed) {
    // One code per page in page order, so the returned truth gives the expected CSV lines
    // directly, and the first n entries are those of the first n pages.
    auto doc = fixtures::make_document(Layout::Label58x40, pages, seed);
    test::write_label_pdf(dir, name, doc.pages);
    return doc;
}

std::vector<std::string> csv_lines(const fs::path& csv) { return test::lines_of(test::read_file(csv)); }

TEST(Runs, PdfRunTellsEachPageInOrderAndSavesItsCodes) {
    TempDir dir;
    const auto doc = labels(dir, "a.pdf", 3, 1);
    const fs::path pdf = dir.path() / "a.pdf";
    Recorder observer;
    LineSink sink;
    const auto s = run_planned(*plan_window_run({pdf.string()}).run, {1, true}, observer, StopToken(), sink);

    // The codes of the file grow with its pages, 1, 2, 3, while the figure for earlier files stays
    // 0. The closing call sees all 3 codes in both the file and the snapshot.
    const std::vector<Call> expected = {started(1, 1, pdf), page(1, 1, pdf, 1, 3, 1, 0), page(1, 1, pdf, 2, 3, 2, 0),
                                        page(1, 1, pdf, 3, 3, 3, 0), done(1, 1, pdf, 3, 3)};
    EXPECT_EQ(observer.calls, expected);
    EXPECT_EQ(s.kind, RunKind::Pdf);
    EXPECT_FALSE(s.stopped);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].page_count, 3);
    EXPECT_EQ(s.files[0].mode, "⚡ Быстрый");
    EXPECT_EQ(csv_lines(s.files[0].csv_path), fixtures::all_codes(doc));
    EXPECT_TRUE(sink.has("PDF|Обработка: " + pdf.string()));
    EXPECT_TRUE(sink.has("SAVED|CSV сохранен: " + (dir.path() / "a.csv").string()));
}

TEST(Runs, FolderRunTellsEachFileWithTheCodesBeforeIt) {
    TempDir dir;
    const auto a = labels(dir, "a.pdf", 2, 2);
    const auto b = labels(dir, "b.pdf", 2, 3);
    const fs::path pa = dir.path() / "a.pdf", pb = dir.path() / "b.pdf";
    Recorder observer;
    LineSink sink;
    // at(0) throws when the plan holds no run, so a planning failure shows up as such and does not
    // reach run_planned.
    const auto s =
        run_planned(plan_runs({dir.path().string()}).runs.at(0), {1, true}, observer, StopToken(), sink);

    // The second file counts its own codes from 1 again but carries the 2 codes of the first as
    // those before it. Its snapshot is cumulative: 2 + 2 = 4.
    const std::vector<Call> expected = {
        started(1, 2, pa), page(1, 2, pa, 1, 2, 1, 0), page(1, 2, pa, 2, 2, 2, 0), done(1, 2, pa, 2, 2),
        started(2, 2, pb), page(2, 2, pb, 1, 2, 1, 2), page(2, 2, pb, 2, 2, 2, 2), done(2, 2, pb, 2, 4)};
    EXPECT_EQ(observer.calls, expected);
    EXPECT_EQ(s.kind, RunKind::Folder);
    EXPECT_EQ(s.total_codes(), 4);
    EXPECT_EQ(s.csv_written(), 2);
    EXPECT_FALSE(s.stopped);
    EXPECT_EQ(csv_lines(dir.path() / "a.csv"), fixtures::all_codes(a));
    EXPECT_EQ(csv_lines(dir.path() / "b.csv"), fixtures::all_codes(b));
    EXPECT_TRUE(sink.has("FOLDER|Обработка 2/2: b.pdf"));
    // Each file's CSV is told as it is written, in the window's log as on the terminal.
    for (const char* csv : {"a.csv", "b.csv"})
        EXPECT_TRUE(sink.has("SAVED|CSV сохранен: " + (dir.path() / csv).string())) << csv;
}

// A stop asked for during the first page of a folder's first file: that page
// is kept and saved, the second file is never begun.
TEST(Runs, StopDuringAFolderRunKeepsWhatWasRead) {
    TempDir dir;
    const auto a = labels(dir, "a.pdf", 3, 4);
    labels(dir, "b.pdf", 2, 5);
    const fs::path pa = dir.path() / "a.pdf";
    const StopToken stop;
    Recorder observer;
    // The request is made from inside the observer's call for page 1, so the run learns of it
    // before it reports a second page.
    observer.on_page = [&](const PageProgress& p) {
        if (p.done == 1) stop.request();
    };
    LineSink sink;
    const auto s = run_planned(plan_runs({dir.path().string()}).runs.at(0), {1, true}, observer, stop, sink);

    // A stopped file still gets its closing call, with the 1 code read so far. No call for b.pdf
    // may follow.
    const std::vector<Call> expected = {started(1, 2, pa), page(1, 2, pa, 1, 3, 1, 0), done(1, 2, pa, 1, 1)};
    EXPECT_EQ(observer.calls, expected);
    EXPECT_TRUE(s.stopped);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_TRUE(s.files[0].stopped);
    EXPECT_EQ(s.files[0].pages_read, 1);
    // The one file in the list was stopped after 1 of 3 pages, so it does not count as read whole
    // although it has an entry.
    EXPECT_EQ(s.files_read_whole(), 0);
    // What a stopped run saves goes to a.partial.csv, and a.csv must not appear: the plain name is
    // kept for a complete result.
    EXPECT_EQ(csv_lines(dir.path() / "a.partial.csv"), std::vector<std::string>{fixtures::all_codes(a).front()});
    EXPECT_FALSE(fs::exists(dir.path() / "a.csv"));
    EXPECT_FALSE(fs::exists(dir.path() / "b.csv"));
    // The number is that of the file the run had come to when it ended, the unread b.pdf, not the
    // file during which the stop was requested.
    EXPECT_TRUE(sink.has("STOP|Остановлено на файле 2/2"));
}

TEST(Runs, StopDuringAPdfRunKeepsThePagesDone) {
    TempDir dir;
    const auto doc = labels(dir, "a.pdf", 4, 6);
    const fs::path pdf = dir.path() / "a.pdf";
    const StopToken stop;
    const StopToken copy = stop;  // a copy asks the same run to stop
    Recorder observer;
    observer.on_page = [&](const PageProgress& p) {
        if (p.done == 2) copy.request();
    };
    LineSink sink;
    const auto s = run_planned({RunKind::Pdf, pdf.string(), {pdf.string()}}, {2, true}, observer, stop, sink);

    // Only the last call is checked here: the run must end after page 2, with the 2 codes of the
    // pages done.
    EXPECT_EQ(observer.calls.back(), done(1, 1, pdf, 2, 2));
    EXPECT_TRUE(s.stopped);
    const auto all = fixtures::all_codes(doc);
    EXPECT_EQ(s.files.at(0).csv_path, (dir.path() / "a.partial.csv").string());
    // One code per page, so the first two of all codes are exactly those of the two pages read.
    EXPECT_EQ(csv_lines(s.files.at(0).csv_path), std::vector<std::string>(all.begin(), all.begin() + 2));
    EXPECT_EQ(summary_lines(s, Face::Window).at(0).text,
              "⛔ Остановлено: прочитано 2 из 4 стр., " + common::count(s.stats.unique_codes, common::nouns::CODE) +
                  " — файл неполный");

    // Read again to its end, the same PDF gets the name of a complete run.
    Recorder again;
    // A new StopToken is needed, because the one used above stays requested.
    const auto whole = run_planned({RunKind::Pdf, pdf.string(), {pdf.string()}}, {2, true}, again, StopToken(), sink);
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.files.at(0).csv_path, (dir.path() / "a.csv").string());
    EXPECT_EQ(csv_lines(dir.path() / "a.csv"), all);
    // The complete run adds a.csv beside the partial file and leaves the earlier one in place.
    EXPECT_TRUE(fs::exists(dir.path() / "a.partial.csv"));
}

TEST(Runs, AFolderWithoutPdfsIsARunThatSaysSo) {
    TempDir dir;
    Recorder observer;
    LineSink sink;
    const auto planned = plan_window_run({dir.path().string()}).run;
    ASSERT_TRUE(planned);
    const auto s = run_planned(*planned, {}, observer, StopToken(), sink);
    // A folder with no PDFs still makes a run, but there is no file to report, so the summary is
    // the only place where the user learns of it.
    EXPECT_TRUE(observer.calls.empty());
    EXPECT_TRUE(s.no_pdfs());
    EXPECT_EQ(summary_lines(s, Face::Window).at(0).text, "⚠ В папке нет PDF файлов.");
}

}  // namespace
}  // namespace orvalis::runs
