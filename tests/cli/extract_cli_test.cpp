// orvalis-cli extract, run as users run it: a real process on real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <regex>

#include "pictures/marked_page.hpp"
#include "support/child_process.hpp"
#include "support/marked_picture.hpp"
#include "support/test_support.hpp"

namespace orvalis::test {
namespace {
namespace fs = std::filesystem;
using fixtures::Layout;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string csv_of(const std::vector<std::string>& codes) {
    std::string s;
    for (const auto& c : codes) s += c + "\n";
    return s;
}

ProcessResult cli(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {cli_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, env);
}

fixtures::Document labels(const TempDir& dir, const std::string& name, unsigned seed) {
    auto doc = fixtures::make_document(Layout::A4x24, 2, seed);
    write_label_pdf(dir, name, doc.pages);
    return doc;
}

void write_blank_pdf(const TempDir& dir, const std::string& name) {
    fixtures::PageOut blank;
    blank.page = {210, 297, {}, {}, {}};
    write_label_pdf(dir, name, {blank});
}

TEST(ExtractCli, FolderRunWritesEachCsvAndNamesEachFailure) {
    TempDir dir;
    const auto a = labels(dir, "a.pdf", 1);
    write_blank_pdf(dir, "b.pdf");
    write_file(dir.path() / "c.pdf", "%PDF-1.4\n" + std::string(200, '\x01'));
    const auto d = labels(dir, "d.PDF", 2);
    write_file(dir.path() / "notes.txt", "not a pdf");

    const auto r = cli({"extract", "--jobs", "2", dir.path().string()});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(read_file(dir.path() / "a.csv"), csv_of(fixtures::all_codes(a)));
    EXPECT_EQ(read_file(dir.path() / "d.csv"), csv_of(fixtures::all_codes(d)));
    EXPECT_EQ(list_names(dir.path()),
              (std::vector<std::string>{"a.csv", "a.pdf", "b.pdf", "c.pdf", "d.PDF", "d.csv", "notes.txt"}));
    for (const char* line : {"[FOLDER] Обработка 1/4: a.pdf", "[FOLDER] Обработка 4/4: d.PDF",
                             "⚠ DataMatrix коды не найдены: ", "Итого: CSV записано 2, кодов 96, ошибок 1"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, "[SAVED] CSV сохранен: " + (dir.path() / "a.csv").string())) << r.out;
    EXPECT_TRUE(contains(r.out, "[ERROR] " + (dir.path() / "c.pdf").string() + ": Не удалось открыть PDF")) << r.out;
}

TEST(ExtractCli, ExitStatusTellsWhatHappened) {
    TempDir dir;
    labels(dir, "good.pdf", 3);
    write_blank_pdf(dir, "blank.pdf");
    write_file(dir.path() / "nopages.pdf",
               "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
               "2 0 obj <</Type /Pages /Kids [] /Count 0>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n");
    fs::create_directory(dir.path() / "empty");
    const auto p = [&](const char* name) { return (dir.path() / name).string(); };
    const std::string good = read_file(dir.path() / "good.pdf");
    write_file(dir.path() / "cut.pdf", good.substr(0, good.size() * 3 / 4));
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string says;
    } cases[] = {
        {{"extract", p("good.pdf")}, {}, 0, "✓ Найдено 48 уникальных кодов"},
        {{"extract", p("blank.pdf")}, {}, 1, "⚠ DataMatrix коды не найдены"},
        {{"extract", p("empty")}, {}, 1, "⚠ В папке нет PDF файлов"},
        {{"extract", "--engine", "none", p("good.pdf")}, {}, 1, "[INFO] Движок распознавания: none"},
        {{"extract", p("good.pdf")}, {"ORVALIS_ENGINE=none"}, 1, "[INFO] Движок распознавания: none"},
        {{"extract", p("missing.pdf")}, {}, 2, "путь не найден"},
        {{"extract", p("nopages.pdf")}, {}, 2, "в PDF нет ни одной страницы"},
        {{"extract", p("cut.pdf")}, {}, 2, "cut.pdf: ⚠️ PDF повреждён: 1 стр. прочитаны не полностью: 2."},
        {{"extract"}, {}, 2, ""},
        {{"extract", "--jobs", "0", p("good.pdf")}, {}, 2, ""},
        {{"extract", "--engine", "tesseract", p("good.pdf")}, {}, 2, ""},
        {{"frobnicate"}, {}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = cli(c.args, c.env);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.out + r.err, c.says)) << c.says << "\n" << r.out << r.err;
        fs::remove(dir.path() / "good.csv");
    }
    // The codes of its first page, under a name that says the file is incomplete.
    EXPECT_TRUE(fs::exists(dir.path() / "cut.partial.csv"));
    EXPECT_FALSE(fs::exists(dir.path() / "cut.csv"));
    EXPECT_FALSE(fs::exists(dir.path() / "blank.csv"));
    EXPECT_FALSE(fs::exists(dir.path() / "nopages.csv"));
}

TEST(ExtractCli, SecondRunKeepsTheFirstCsvAndQuietHidesTheTrace) {
    TempDir dir;
    const auto doc = labels(dir, "labels.pdf", 4);
    const std::string pdf = (dir.path() / "labels.pdf").string();

    const auto first = cli({"extract", pdf});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_TRUE(contains(first.out, "[>] стр. 2 [zxing x24]")) << first.out;

    const auto second = cli({"extract", "--quiet", pdf});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_FALSE(contains(second.out, "[>]")) << second.out;
    EXPECT_FALSE(contains(second.out, "[INFO]")) << second.out;
    EXPECT_TRUE(contains(second.out, "[SAVED] CSV сохранен: " + (dir.path() / "labels_").string())) << second.out;
    EXPECT_TRUE(contains(second.out, "Итого: CSV записано 1, кодов 48, ошибок 0")) << second.out;

    const auto names = list_names(dir.path());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(read_file(dir.path() / "labels.csv"), csv_of(fixtures::all_codes(doc)));
    EXPECT_EQ(read_file(dir.path() / names[2]), csv_of(fixtures::all_codes(doc)));  // labels_<time stamp>.csv
}

TEST(ExtractCli, DuplicatesReportForAPdfAndDuplicateCountForAFolder) {
    TempDir dir;
    const auto mixed = fixtures::make_document(Layout::Mixed, 6, 5);
    write_label_pdf(dir, "mixed.pdf", mixed.pages);
    const auto codes = fixtures::all_codes(mixed);
    std::string repeated;
    for (std::size_t i = 0; i < codes.size() && repeated.empty(); ++i)
        if (std::count(codes.begin(), codes.end(), codes[i]) == 2) repeated = codes[i];
    ASSERT_FALSE(repeated.empty());

    const auto r = cli({"extract", (dir.path() / "mixed.pdf").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto report = dir.path() / "mixed_duplicates.csv";
    EXPECT_EQ(read_file(report), "code,occurrences\r\n" + repeated + ",2\r\n");
    for (const std::string& line : std::vector<std::string>{"[INFO] Кодов: " + std::to_string(codes.size() - 1) + ", дублей: 1\n",
                                   "[INFO] Отчет о дублях: " + report.string() + "\n", "⚠️ Дублей: 1 (1 повторение)\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;

    // All codes distinct: no report. A folder: one count over all its files, no reports.
    TempDir folder;
    labels(folder, "one.pdf", 7);
    labels(folder, "two.pdf", 7);  // the same codes again
    const auto single = cli({"extract", (folder.path() / "one.pdf").string()});
    EXPECT_TRUE(contains(single.out, "⚠️ Дублей: 0 (0 повторений)")) << single.out;
    fs::remove(folder.path() / "one.csv");
    const auto f = cli({"extract", folder.path().string()});
    ASSERT_EQ(f.status, 0) << f.out;
    EXPECT_TRUE(contains(f.out, "✓ Найдено 96 кодов в 2 файлах")) << f.out;
    EXPECT_TRUE(contains(f.out, "⚠️ Дублей: 48 (48 повторений)")) << f.out;
    EXPECT_EQ(list_names(folder.path()), (std::vector<std::string>{"one.csv", "one.pdf", "two.csv", "two.pdf"}));
}

// Ctrl+C, SIGTERM or SIGHUP during a run: the run says so on standard error
// even when quiet, exits 128 + the signal, its headline says it stopped and
// how far it got, and the codes of the pages done, in order, go to a CSV whose
// name says it is partial — never to the name a complete run gives. A
// termination signal sent twice at once (`timeout` sends it to the program,
// then to its group) still saves.
TEST(ExtractCli, InterruptedRunSaysSoAndKeepsItsPartialCsv) {
    TempDir dir;
    const auto doc = fixtures::make_document(Layout::A4x24, 60, 9);
    const auto pdf = write_label_pdf(dir, "long.pdf", doc.pages);
    const auto all = fixtures::all_codes(doc);
    const struct {
        const char* name;
        bool quiet;
        int signal, status;
        const char* alert;
        int times = 1;
    } cases[] = {
        {"Ctrl+C, quiet", true, SIGINT, 130, "⛔ Прервано (Ctrl+C): обработка не завершена"},
        {"Ctrl+C", false, SIGINT, 130, "⛔ Прервано (Ctrl+C): обработка не завершена"},
        {"SIGTERM", false, SIGTERM, 143, "⛔ Прервано (сигнал завершения): обработка не завершена"},
        {"SIGTERM twice", false, SIGTERM, 143, "⛔ Прервано (сигнал завершения): обработка не завершена", 2},
        {"SIGHUP twice", false, SIGHUP, 129, "⛔ Прервано (сигнал завершения): обработка не завершена", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One worker: the run lasts long enough to be interrupted on a busy machine.
        std::vector<std::string> args = {cli_path(), "extract", "--jobs", "1", pdf.string()};
        if (c.quiet) args.insert(args.begin() + 2, "--quiet");
        ChildProcess run(args);
        // A quiet run is interrupted once it has the document open, the other
        // once it has read three pages.
        const auto opened = [&] {
            std::error_code ec;
            for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(run.pid()) + "/fd", ec))
                if (fs::read_symlink(fd.path(), ec) == pdf) return true;
            return false;
        };
        const auto three_pages = [&] {
            for (const auto& l : run.out_lines())
                if (contains(l, "[>] стр. 3 ")) return true;
            return false;
        };
        for (int i = 0; i < 20000 && !(c.quiet ? opened() : three_pages()); ++i) usleep(500);
        for (int i = 0; i < c.times; ++i) run.send(c.signal);
        EXPECT_EQ(run.wait_exit(std::chrono::seconds(60)), c.status) << run.err();
        EXPECT_TRUE(contains(run.err(), c.alert)) << run.err();
        std::string out;
        for (const auto& l : run.out_lines()) out += l + "\n";
        EXPECT_FALSE(contains(out, "Найдено " + std::to_string(all.size()))) << out;
        EXPECT_TRUE(contains(out, "⛔ Остановлено: прочитано ")) << out;
        EXPECT_TRUE(contains(out, " из 60 стр.")) << out;
        EXPECT_FALSE(fs::exists(dir.path() / "long.csv"));
        const auto partial = dir.path() / "long.partial.csv";
        // Stopped before any code, a quiet run may have nothing to save.
        ASSERT_TRUE(c.quiet || fs::exists(partial));
        if (!fs::exists(partial)) continue;
        EXPECT_TRUE(contains(out, "[SAVED] CSV сохранен: " + partial.string())) << out;
        EXPECT_TRUE(contains(out, " — файл неполный")) << out;
        const auto saved = lines_of(read_file(partial));
        EXPECT_LT(saved.size(), all.size());
        EXPECT_GE(saved.size(), c.quiet ? 1u : 72u);
        EXPECT_EQ(saved, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(saved.size())));
        fs::remove(partial);
    }
}

// A program its parent started with Ctrl+C blocked still stops on it: a Ctrl+C
// pressed before the run began ends it before its first file, with nothing
// written and the run said to be interrupted.
TEST(ExtractCli, CtrlCBeforeTheRunBeginsEndsItBeforeItsFirstFile) {
    TempDir dir;
    labels(dir, "a.pdf", 1);
    labels(dir, "b.pdf", 2);
    sigset_t interrupt, before;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &interrupt, &before), 0);
    std::optional<ChildProcess> run;
    try {
        // The Ctrl+C is pending before the program starts: the shell sends
        // it to itself, blocked, and the pending signal outlives its exec.
        // (Sent from here it could come late, once the run had begun.)
        run.emplace(std::vector<std::string>{"/bin/sh", "-c", "kill -INT $$ && exec \"$0\" \"$@\"", cli_path(),
                                             "extract", dir.path().string()});
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(run->wait_exit(std::chrono::seconds(60)), 130) << run->err();
    EXPECT_TRUE(contains(run->err(), "⛔ Прервано (Ctrl+C)")) << run->err();
    const auto out = run->out_lines();
    EXPECT_NE(std::find(out.begin(), out.end(), "[STOP] Остановлено на файле 1/2"), out.end());
    EXPECT_EQ(out.back(), "Итого: CSV записано 0, кодов 0, ошибок 0");
    EXPECT_EQ(list_names(dir.path()), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

// Ctrl+C once the first file is saved: that file's CSV is whole, the next
// file is stopped after its current page (or never begun), later ones are
// never begun.
TEST(ExtractCli, CtrlCBetweenFilesKeepsTheFilesDone) {
    TempDir dir;
    fs::create_directories(dir.path() / "folder");
    const auto first = fixtures::make_document(Layout::A4x24, 1, 21);
    const auto second = fixtures::make_document(Layout::A4x24, 40, 22);
    const auto all_second = fixtures::all_codes(second);
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "one folder" : "three paths");
        const fs::path at = folder ? dir.path() / "folder" : dir.path();
        write_label_pdf(dir, (folder ? "folder/" : "") + std::string("a.pdf"), first.pages);
        write_label_pdf(dir, (folder ? "folder/" : "") + std::string("b.pdf"), second.pages);
        std::vector<std::string> args = {cli_path(), "extract"};
        if (folder) {
            args.push_back(at.string());
        } else {
            write_label_pdf(dir, "c.pdf", first.pages);
            for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) args.push_back((at / name).string());
        }
        ChildProcess run(args);
        const std::string saved = "[SAVED] CSV сохранен: " + (at / "a.csv").string();
        const auto first_saved = [&] {
            const auto lines = run.out_lines();
            return std::find(lines.begin(), lines.end(), saved) != lines.end();
        };
        for (int i = 0; i < 60000 && !first_saved(); ++i) usleep(500);
        ASSERT_TRUE(first_saved());
        run.send(SIGINT);
        EXPECT_EQ(run.wait_exit(std::chrono::seconds(60)), 130) << run.err();
        EXPECT_TRUE(contains(run.err(), "⛔ Прервано (Ctrl+C)")) << run.err();
        std::string out;
        for (const auto& l : run.out_lines()) out += l + "\n";
        // Before the second file, or on a page of it.
        EXPECT_TRUE(contains(out, "[STOP] Остановлено на файле 2/") || contains(out, "[STOP] Остановлено на странице "))
            << out;
        EXPECT_EQ(read_file(at / "a.csv"), csv_of(fixtures::all_codes(first)));
        if (fs::exists(at / "b.csv")) {
            const auto part = lines_of(read_file(at / "b.csv"));
            EXPECT_LT(part.size(), all_second.size());
            EXPECT_EQ(part, std::vector<std::string>(all_second.begin(),
                                                     all_second.begin() + static_cast<std::ptrdiff_t>(part.size())));
        }
        EXPECT_FALSE(fs::exists(dir.path() / "c.csv"));
    }
}

// A reader that closes the pipe at once (`orvalis-cli extract … | head -0`)
// does not cost the CSV.
TEST(ExtractCli, ClosedStandardOutputKeepsTheCsv) {
    TempDir dir;
    const auto doc = labels(dir, "piped.pdf", 10);
    for (const bool quiet : {false, true}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        std::string cli_bin = cli_path(), command = "extract", flag = "--quiet", file = (dir.path() / "piped.pdf").string();
        std::vector<char*> argv = {cli_bin.data(), command.data()};
        if (quiet) argv.push_back(flag.data());
        argv.push_back(file.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, cli_bin.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(out[0]);  // the reader is gone before the first line
        close(out[1]);
        ASSERT_EQ(rc, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(read_file(dir.path() / "piped.csv"), csv_of(fixtures::all_codes(doc)));
        fs::remove(dir.path() / "piped.csv");
    }
}

// A file-size limit (`ulimit -f`) below the CSV's size: the write fails as on
// a full disk — said, exit 2 — and no CSV, whole or cut, and no temporary
// file is left; the program is not killed half-way through the file.
TEST(ExtractCli, AFileSizeLimitFailsTheCsvAndLeavesNothingHalfWritten) {
    TempDir dir;
    labels(dir, "limited.pdf", 3);  // 72 codes, some 4 KB of CSV
    const auto r = run_process({"/usr/bin/prlimit", "--fsize=2048", "--", cli_path(), "extract", "--quiet",
                                (dir.path() / "limited.pdf").string()});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, "Не удалось записать файл")) << r.out << r.err;
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"limited.pdf"});
}

// A PDF of one-label pages, each page twice: every code is a duplicate.
std::vector<std::string> doubled_labels(const TempDir& dir, const std::string& name, unsigned seed) {
    const auto doc = fixtures::make_document(Layout::Label58x40, 2, seed);
    write_label_pdf(dir, name, {doc.pages[0], doc.pages[0], doc.pages[1], doc.pages[1]});
    auto codes = fixtures::all_codes(doc);
    return {codes[0], codes[0], codes[1], codes[1]};
}

// `n` Cyrillic letters: two bytes each in UTF-8.
std::string cyrillic(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i % 2 ? "ж" : "ы");
    return s;
}

TEST(ExtractCli, DuplicatesReportNeverReplacesAnotherPdfsCsv) {
    TempDir dir;
    const auto first = labels(dir, "labels_duplicates.pdf", 8);
    doubled_labels(dir, "labels.pdf", 9);
    ASSERT_EQ(cli({"extract", (dir.path() / "labels_duplicates.pdf").string()}).status, 0);
    const auto r = cli({"extract", (dir.path() / "labels.pdf").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir.path() / "labels_duplicates.csv"), csv_of(fixtures::all_codes(first)));
    const auto names = list_names(dir.path());
    ASSERT_EQ(names.size(), 5u) << r.out;  // both PDFs, both codes CSVs, the report under a stamped name
    const std::string report = names[4];  // after labels_duplicates.pdf in byte order
    EXPECT_TRUE(std::regex_match(report, std::regex(R"(labels_duplicates_\d{8}_\d{6}\.csv)"))) << report;
    EXPECT_TRUE(contains(read_file(dir.path() / report), "code,occurrences\r\n")) << report;
    EXPECT_TRUE(contains(r.out, "[INFO] Отчет о дублях: " + (dir.path() / report).string() + "\n")) << r.out;
}

TEST(ExtractCli, LongCyrillicNamesKeepEveryOutput) {
    // 125 Cyrillic letters: a 250-byte stem, a 254-byte PDF name. Its codes
    // CSV fits as it is; the report, and the stamped CSV of a second run, would
    // be longer than a file name may be, so their stems are cut to fit.
    TempDir dir;
    const std::string stem = cyrillic(125);
    const auto codes = doubled_labels(dir, stem + ".pdf", 10);
    const std::string pdf = (dir.path() / (stem + ".pdf")).string();
    const std::string csv = csv_of(codes);

    const auto first = cli({"extract", pdf});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(read_file(dir.path() / (stem + ".csv")), csv);
    const auto report = dir.path() / (cyrillic(120) + "_duplicates.csv");
    EXPECT_EQ(read_file(report), "code,occurrences\r\n" + codes[0] + ",2\r\n" + codes[2] + ",2\r\n");
    EXPECT_TRUE(contains(first.out, "[INFO] Отчет о дублях: " + report.string() + "\n")) << first.out;

    const auto second = cli({"extract", pdf});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    const auto names = list_names(dir.path());
    ASSERT_EQ(names.size(), 5u);  // the PDF, two CSVs, two reports: nothing lost, no temporary file left
    int stamped_csv = 0;
    for (const auto& n : names) {
        EXPECT_LE(n.size(), 255u);
        if (n.rfind(cyrillic(117) + "_", 0) == 0 && n.find("_duplicates") == std::string::npos) {
            ++stamped_csv;
            EXPECT_EQ(read_file(dir.path() / n), csv);
            EXPECT_TRUE(contains(second.out, "[SAVED] CSV сохранен: " + (dir.path() / n).string())) << second.out;
        }
    }
    EXPECT_EQ(stamped_csv, 1);
    EXPECT_EQ(read_file(dir.path() / (stem + ".csv")), csv);
    // The second report keeps the time stamp of its codes file whole: its stem is cut instead.
    std::string stamp;
    for (const auto& n : names)
        if (n.rfind(cyrillic(117) + "_", 0) == 0 && n.find("_duplicates") == std::string::npos)
            stamp = n.substr(cyrillic(117).size(), n.size() - cyrillic(117).size() - 4);
    ASSERT_EQ(stamp.size(), std::string("_20261218_101010").size()) << stamp;
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [&](const std::string& n) { return n.ends_with(stamp + "_duplicates.csv"); }),
              1)
        << stamp;
}

// --unread: a marked picture of every page that stays short, and only of those.
TEST(ExtractCli, UnreadWritesAPictureOfEachShortPage) {
    TempDir dir;
    const auto sheet = make_short_sheet();
    const auto pdf = write_label_pdf(dir, "labels.pdf", sheet.doc.pages).string();
    const fs::path pictures = dir.path() / "unread";

    const auto r = cli({"extract", "--jobs", "2", "--unread", pictures.string(), pdf});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.path() / "labels.csv"), csv_of(fixtures::all_codes(sheet.doc)));
    EXPECT_EQ(list_names(pictures), (std::vector<std::string>{"labels_p2.png"}));
    const std::string line = "[UNREAD] Снимок страницы 2: " + (pictures / "labels_p2.png").string();
    EXPECT_TRUE(contains(r.out, line + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "[SAVED] CSV сохранен: " + (dir.path() / "labels.csv").string())) << r.out;

    const QImage image((pictures / "labels_p2.png").string().c_str(), "PNG");
    ASSERT_FALSE(image.isNull());
    const double zoom = recognition::MARKED_PAGE_ZOOM;
    EXPECT_TRUE(framed_left(image, sheet.defaced, zoom, Ink::Unread));
    for (const auto& box : sheet.read) EXPECT_TRUE(framed_left(image, box, zoom, Ink::Read)) << box.x << "," << box.y;
    EXPECT_FALSE(any_ink(image, sheet.missing, 6, zoom, Ink::Read));
    EXPECT_FALSE(any_ink(image, sheet.missing, 6, zoom, Ink::Unread));
    EXPECT_EQ(ink_areas(image, Ink::Unread), 1);
    EXPECT_EQ(ink_areas(image, Ink::Read), 22);

    // The same again: the picture of the first run stays, the new one gets its own name.
    const std::string first = read_file(pictures / "labels_p2.png");
    const auto again = cli({"extract", "-q", "--unread", pictures.string(), pdf});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(list_names(pictures).size(), 2u);
    EXPECT_EQ(read_file(pictures / "labels_p2.png"), first);
    EXPECT_TRUE(contains(again.out, "[UNREAD] Снимок страницы 2: " + (pictures / "labels_p2_").string())) << again.out;
}

// A PDF name as long as a file name may be: the pictures' names lose stem
// bytes, never the page they show or their time stamp.
TEST(ExtractCli, UnreadPicturesOfALongNameKeepTheirPage) {
    TempDir dir;
    const auto sheet = make_short_sheet();
    const std::string stem(251, 'n');
    const auto pdf = write_label_pdf(dir, stem + ".pdf", sheet.doc.pages).string();
    const fs::path pictures = dir.path() / "unread";
    for (int run = 1; run <= 2; ++run) {
        const auto r = cli({"extract", "-q", "--unread", pictures.string(), pdf});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    const auto names = list_names(pictures);
    ASSERT_EQ(names.size(), 2u);
    const bool stamped_first = names[0].find("_p2_") != std::string::npos;
    const std::string& first = names[stamped_first ? 1 : 0];
    const std::string& second = names[stamped_first ? 0 : 1];
    EXPECT_TRUE(std::regex_match(first, std::regex("n+_p2\\.png"))) << first;
    EXPECT_TRUE(std::regex_match(second, std::regex("n+_p2_[0-9]{8}_[0-9]{6}\\.png"))) << second;
    for (const auto& n : names) EXPECT_EQ(n.size(), 255u) << n;
}

TEST(ExtractCli, UnreadWritesNothingWithoutAShortPage) {
    TempDir dir;
    const auto pdf = (dir.path() / "labels.pdf").string();
    labels(dir, "labels.pdf", 4);
    const fs::path pictures = dir.path() / "unread";
    const auto r = cli({"extract", "--unread", pictures.string(), pdf});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "[UNREAD]")) << r.out;
    EXPECT_FALSE(fs::exists(pictures));
}

TEST(ExtractCli, UnreadFolderThatCannotBeMadeFailsButKeepsTheCsv) {
    TempDir dir;
    const auto sheet = make_short_sheet();
    const auto pdf = write_label_pdf(dir, "labels.pdf", sheet.doc.pages).string();
    write_file(dir.path() / "taken", "a file, not a folder");
    const auto r = cli({"extract", "--unread", (dir.path() / "taken").string(), pdf});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(read_file(dir.path() / "labels.csv"), csv_of(fixtures::all_codes(sheet.doc)));
    EXPECT_TRUE(contains(r.out, "[ERROR] Снимки страниц с недобором кодов (labels.pdf) не сохранены: не удалось "
                                "создать папку для снимков страниц " +
                                    (dir.path() / "taken").string()))
        << r.out;
    EXPECT_EQ(read_file(dir.path() / "taken"), "a file, not a folder");

    const auto empty = cli({"extract", "--unread", "", pdf});
    EXPECT_EQ(empty.status, 2);
    EXPECT_TRUE(contains(empty.err, "--unread: не указана папка для снимков страниц")) << empty.err;
}

}  // namespace
}  // namespace orvalis::test

namespace orvalis::test {
namespace {

// The tool reads PDFs on its own and hands the commands that paint or talk
// to devices to orvalis-cli-qt, found beside it (a build folder) or in
// ../lib/orvalis (an install); without it those commands fail clearly.
TEST(ExtractCli, PdfWorkNeedsNoSiblingAndTheOtherCommandsFindIt) {
    TempDir dir;
    const fs::path sibling = fs::path(cli_path()).parent_path() / "orvalis-cli-qt";
    const auto doc = labels(dir, "a.pdf", 7);
    struct Layout {
        const char* name;
        const char* tool;     // where the tool is put
        const char* sibling;  // where its sibling is put; empty: nowhere
    };
    for (const Layout& l : {Layout{"alone", "alone/orvalis-cli", ""},
                            Layout{"beside", "beside/orvalis-cli", "beside/orvalis-cli-qt"},
                            Layout{"installed", "inst/bin/orvalis-cli", "inst/lib/orvalis/orvalis-cli-qt"}}) {
        SCOPED_TRACE(l.name);
        const fs::path tool = dir.path() / l.tool;
        fs::create_directories(tool.parent_path());
        fs::copy_file(cli_path(), tool);
        if (*l.sibling) {
            fs::create_directories((dir.path() / l.sibling).parent_path());
            fs::copy_file(sibling, dir.path() / l.sibling);
        }
        const fs::path pdf = tool.parent_path() / "a.pdf";
        fs::copy_file(dir.path() / "a.pdf", pdf);

        ProcessResult r = run_process({tool.string(), "extract", "-q", pdf.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(tool.parent_path() / "a.csv"), csv_of(fixtures::all_codes(doc)));

        const fs::path png = tool.parent_path() / "label.png";
        r = run_process({tool.string(), "label", "0104603726000023215zZ8jLM", "-o", png.string()});
        if (*l.sibling) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(fs::exists(png));
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(contains(r.err, "нужна программа orvalis-cli-qt")) << r.err;
            EXPECT_TRUE(contains(r.err, "не найдена")) << r.err;
            EXPECT_FALSE(fs::exists(png));
        }
    }
}

}  // namespace
}  // namespace orvalis::test
