// orvalis-cli compare as a real process.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <random>
#include <sys/stat.h>
#include <regex>

#include "analysis/csv.hpp"
#include "recognition/codes_csv.hpp"
#include "support/label_pdf.hpp"
#include "support/test_support.hpp"

namespace orvalis::test {
namespace {
namespace fs = std::filesystem;

// Each test writes small input files into a temporary folder, runs the tool on them through
// compare(), and then checks the exit status, the Russian messages on standard output and the
// report left on disk. The report's name holds a time stamp the test cannot know beforehand, so
// reports_in() finds it by its prefix once the process has ended. Reports are compared whole,
// which makes the header, the row order and the CRLF line ends part of the contract. Status 0
// stands for a run in which every input was read, and 2 for bad arguments or a refused input, even
// where a report was still written.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ProcessResult compare(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {cli_path(), "compare"};
    argv.insert(argv.end(), files.begin(), files.end());
    return run_process(argv);
}

// rfind with start position 0 can match only at the very beginning, so this is a prefix test and
// inputs such as a.csv are passed over. An empty result means no report was made.
std::vector<std::string> reports_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& n : list_names(folder))
        if (n.rfind("duplicates_report_", 0) == 0) names.push_back(n);
    return names;
}

TEST(CompareCli, NeedsTwoFiles) {
    TempDir dir;
    write_file(dir.path() / "a.csv", "X\n");
    // No file, then one file. The first element spells out its type because a bare braced list
    // inside another gives the compiler nothing to deduce from.
    for (const auto& files : {std::vector<std::string>{}, {(dir.path() / "a.csv").string()}}) {
        const auto r = compare(files);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "Нужно выбрать минимум 2 файла.\n");
    }
    EXPECT_TRUE(reports_in(dir.path()).empty());
}

TEST(CompareCli, ReportBesideTheFirstFileWithTheFigures) {
    TempDir dir;
    fs::create_directories(dir.path() / "first");
    fs::create_directories(dir.path() / "second");
    // The inputs lie in different folders so that the place of the report shows which of them
    // decided it.
    const auto a = (dir.path() / "first" / "a.csv").string(), b = (dir.path() / "second" / "b.csv").string();
    write_file(a, "X\nY\n");
    write_file(b, "Y\nZ\n");
    const auto r = compare({a, b});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Two codes in each file make 4 in all; X, Y and Z are 3 unique ones, and Y alone is shared.
    // The percentage is taken of the unique codes: 1 / 3 = 33,3, with a decimal comma and a
    // no-break space before the sign.
    for (const char* line : {"[CSV] Загружен: a.csv (2 кодов)\n", "[CSV] Загружен: b.csv (2 кодов)\n",
                             "✓ Анализ завершен: 2 файла, 1 дубль между файлами\n", "Всего кодов: 4\n",
                             "Уникальных: 3\n", "Дубли между файлами: 1\n", "Процент дублей: 33,3\u00A0%\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    const auto reports = reports_in(dir.path() / "first");
    // An assertion that ends the test, since reports[0] is read below.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::regex_match(reports[0], std::regex(R"(duplicates_report_\d{8}_\d{6}\.csv)"))) << reports[0];
    EXPECT_TRUE(contains(r.out, "[CSV] Отчет сохранен: " + (dir.path() / "first" / reports[0]).string())) << r.out;
    // X and Z occur in one file each and so get no row.
    EXPECT_EQ(read_file(dir.path() / "first" / reports[0]), "Код,Найден в файлах\r\nY,a.csv | b.csv\r\n");
}

TEST(CompareCli, ReportNameTakenInTheSameSecondGetsACounter) {
    TempDir dir;
    const auto a = (dir.path() / "a.csv").string(), b = (dir.path() / "b.csv").string();
    write_file(a, "X\n");
    write_file(b, "X\n");
    // The stamp of the coming run has to be among the names occupied here; otherwise the report
    // would take a free plain name and no _2 file would appear.
    const auto taken = occupy_stamped_names(dir.path(), "duplicates_report_", "earlier\n");
    const auto r = compare({a, b});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto reports = reports_in(dir.path());
    // Three occupied names and the one new report.
    ASSERT_EQ(reports.size(), 4u);
    int written = 0;
    for (const auto& t : taken) {
        // An occupied file must keep its old content: the counter is there so that nothing is
        // overwritten.
        EXPECT_EQ(read_file(dir.path() / (t + ".csv")), "earlier\n");
        // The second in which the tool ran is not known, so each stamp is tried, and the count
        // below demands exactly one hit.
        if (fs::exists(dir.path() / (t + "_2.csv"))) {
            ++written;
            EXPECT_EQ(read_file(dir.path() / (t + "_2.csv")), "Код,Найден в файлах\r\nX,a.csv | b.csv\r\n");
        }
    }
    EXPECT_EQ(written, 1);
}

TEST(CompareCli, UnreadableInputIsNamedAndTheOthersCompared) {
    TempDir dir;
    const auto a = (dir.path() / "a.csv").string(), bad = (dir.path() / "bad.csv").string();
    write_file(a, "X\n");
    // FF and FE cannot occur in UTF-8, so this file exists but cannot be read as text. The
    // missing.csv passed below is never created.
    write_file(bad, "\xFF\xFE" "X\n");
    const auto r = compare({a, bad, (dir.path() / "missing.csv").string()});
    // A refused input sets the status to 2 although the comparison is finished and its report
    // saved.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.out, "[ERROR] Ошибка при загрузке " + bad + ": ")) << r.out;
    EXPECT_FALSE(contains(r.out, "Загружен: bad.csv")) << r.out;
    EXPECT_FALSE(contains(r.out, "Загружен: missing.csv")) << r.out;
    // Just a.csv is counted. With one file nothing can be shared, so the share is 0,0 % and the
    // report is its header alone.
    EXPECT_TRUE(contains(r.out, "✓ Анализ завершен: 1 файл, 0 дублей между файлами")) << r.out;
    EXPECT_TRUE(contains(r.out, "Процент дублей: 0,0\u00A0%")) << r.out;
    ASSERT_EQ(reports_in(dir.path()).size(), 1u);
    EXPECT_EQ(read_file(dir.path() / reports_in(dir.path())[0]), "Код,Найден в файлах\r\n");
}

TEST(CompareCli, FilesOfOneNameInTwoFoldersAreTwoFiles) {
    // In the second case the BOM stands right before Y. Were it kept as part of the code, or the
    // CR left at its end, the two Ys would differ and the expected duplicate would be lost.
    const struct {
        const char* name;
        std::string a, b;  // contents of a/labels.csv and b/labels.csv
    } cases[] = {
        {"plain", "X\nY\n", "Y\nZ\n"},
        {"excel_bom_on_the_shared_code", "X\nY\n", "\xEF\xBB\xBF" "Y\r\nZ\r\n"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that the report of one is not counted in the next.
        TempDir dir;
        fs::create_directories(dir.path() / "a");
        fs::create_directories(dir.path() / "b");
        const auto a = (dir.path() / "a" / "labels.csv").string(), b = (dir.path() / "b" / "labels.csv").string();
        write_file(a, c.a);
        write_file(b, c.b);
        const auto r = compare({a, b});
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
        // Bare file names would be the same here, so the parent folder is put before them, in the
        // messages and in the report alike.
        for (const char* line : {"[CSV] Загружен: a/labels.csv (2 кодов)\n", "[CSV] Загружен: b/labels.csv (2 кодов)\n",
                                 "✓ Анализ завершен: 2 файла, 1 дубль между файлами\n", "Всего кодов: 4\n"})
            EXPECT_TRUE(contains(r.out, line)) << c.name << ": " << line << "\n" << r.out;
        const auto reports = reports_in(dir.path() / "a");
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_EQ(read_file(dir.path() / "a" / reports[0]), "Код,Найден в файлах\r\nY,a/labels.csv | b/labels.csv\r\n")
            << c.name;
    }
}

// Codes files as extraction writes them, with serials drawn from the GS1
// characters that mean something in CSV: the report names each shared code
// exactly as read, and no other.
TEST(CompareCli, CodesFilesAreComparedCodeByCode) {
    // A fixed seed gives the same codes on each run, so a failure can be repeated.
    std::mt19937 rng(2024);
    std::vector<std::string> generated;
    for (int i = 0; i < 30; ++i)
        generated.push_back(
            fixtures::make_marking_code(rng, i % 2 ? fixtures::CodeForm::Short : fixtures::CodeForm::Long));
    // The serial starts at offset 18, after 01, the 14 digits of the GTIN and 21. Each serial
    // passed in has 13 characters too, so the rest of the code stays in its place.
    const auto with_serial = [&](std::string_view serial) { return std::string(generated[0]).replace(18, 13, serial); };
    const std::string head_comma = with_serial("\"a,b;c'%&/xyz");  // a quote and a comma in the serial
    const std::string quote_field = with_serial("k,\"l;m'%&/nop");  // a second field opening with a quote
    // These two differ only after the comma, and each goes into one file. A reader that cut the
    // line at the comma would see one code in both files and report a false duplicate.
    const std::string same_head_1 = with_serial("same,11111111"), same_head_2 = with_serial("same,22222222");

    // Each list gets its own order, with quote_field first in one and last in the other, so a
    // match cannot depend on position. In the end a_codes holds 3 + 30 = 33 codes, b_codes 2 + 10
    // + 1 = 13, and shared 1 + 10 + 1 = 12.
    std::vector<std::string> a_codes = {quote_field, head_comma, same_head_1}, b_codes = {same_head_2, head_comma};
    std::vector<std::string> shared = {head_comma};
    for (std::size_t i = 0; i < generated.size(); ++i) {
        a_codes.push_back(generated[i]);
        // Every third code goes into both files: i = 0, 3, … 27, ten of them.
        if (i % 3 == 0) {
            b_codes.push_back(generated[i]);
            shared.push_back(generated[i]);
        }
    }
    b_codes.push_back(quote_field);
    shared.push_back(quote_field);
    // The report lists shared codes in byte order, not in the order of either file, and is
    // compared as one string below.
    std::sort(shared.begin(), shared.end());

    TempDir dir;
    // The PDF path only supplies the folder and the stem; no PDF is created. The returned path of
    // the CSV goes straight to the command.
    const auto a = recognition::save_codes_to_csv((dir.path() / "a.pdf").string(), a_codes);
    const auto b = recognition::save_codes_to_csv((dir.path() / "b.pdf").string(), b_codes);
    const auto r = compare({a, b});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& line :
         {"[CSV] Загружен: a.csv (" + std::to_string(a_codes.size()) + " кодов)\n",
          "[CSV] Загружен: b.csv (" + std::to_string(b_codes.size()) + " кодов)\n",
          "Дубли между файлами: " + std::to_string(shared.size()) + "\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    const auto reports = reports_in(dir.path());
    ASSERT_EQ(reports.size(), 1u);
    // Codes with a comma or a quote need CSV quoting, so the expected rows are built with csv_row
    // rather than joined by hand.
    std::string expected = analysis::csv_row({"Код", "Найден в файлах"});
    for (const auto& code : shared) expected += analysis::csv_row({code, "a.csv | b.csv"});
    EXPECT_EQ(read_file(dir.path() / reports[0]), expected);
}

// The report goes beside the first file that was read, not beside a refused
// one (/dev/zero would put it in /dev); with no file read there is no report.
TEST(CompareCli, TheReportGoesBesideTheFirstFileRead) {
    TempDir dir;
    const auto a = (dir.path() / "a.csv").string(), b = (dir.path() / "b.csv").string();
    const auto bad = (dir.path() / "bad.csv").string(), missing = (dir.path() / "missing.csv").string();
    write_file(a, "X\nY\n");
    write_file(b, "Y\n");
    write_file(bad, "\xFF\xFE" "X\n");
    // All three cases include a refused input, hence the one status 2 for all of them; `report`
    // tells whether a readable file remains.
    const struct {
        const char* name;
        std::vector<std::string> files;
        bool report;
    } cases[] = {
        {"a device first", {"/dev/zero", a, b}, true},
        {"a missing and a broken file first", {missing, bad, b, a}, true},
        {"nothing readable", {"/dev/zero", bad, missing}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = compare(c.files);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_FALSE(contains(r.out, "Загружен: zero")) << r.out;
        EXPECT_FALSE(contains(r.out, "Загружен: bad.csv")) << r.out;
        const auto reports = reports_in(dir.path());
        if (c.report) {
            ASSERT_EQ(reports.size(), 1u) << r.out;
            EXPECT_TRUE(contains(r.out, "[CSV] Отчет сохранен: " + (dir.path() / reports[0]).string())) << r.out;
            // The cases share one folder, so the report is removed to let the next case start from
            // none.
            fs::remove(dir.path() / reports[0]);
        } else {
            EXPECT_TRUE(reports.empty()) << r.out;
            EXPECT_TRUE(contains(r.out, "[ERROR] Отчет не создан: не прочитан ни один файл")) << r.out;
            EXPECT_FALSE(contains(r.out, "Отчет сохранен")) << r.out;
        }
    }
}

TEST(CompareCli, SpecialFilesAndOverlongLinesAreRefusedWithoutHanging) {
    TempDir dir;
    const auto good = (dir.path() / "good.csv").string(), other = (dir.path() / "other.csv").string();
    const auto fifo = (dir.path() / "pipe.csv").string(), huge = (dir.path() / "huge.csv").string();
    write_file(good, "X\nY\n");
    write_file(other, "Y\n");
    // Opening a pipe that has no writer would block, and /dev/zero has no end, so both must be
    // refused before they are read as ordinary files.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_file(huge, "Y\n" + std::string(200 * 1024, 'Q') + "\n");
    // A steady clock, so a change of the system time during the run cannot spoil the measurement.
    const auto started = std::chrono::steady_clock::now();
    const auto r = compare({good, fifo, "/dev/zero", huge, other});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(r.status, 2) << r.out;
    for (const std::string& line : std::vector<std::string>{
             "[ERROR] Ошибка при загрузке " + fifo + ": это не обычный файл (канал, устройство или сокет)\n",
          "[ERROR] Ошибка при загрузке /dev/zero: это не обычный файл (канал, устройство или сокет)\n",
          "[ERROR] Ошибка при загрузке " + huge + ": строка 2 длиннее 64 КиБ — таких длинных кодов не бывает, файл не прочитан\n",
          "✓ Анализ завершен: 2 файла, 1 дубль между файлами\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
}

}  // namespace
}  // namespace orvalis::test
