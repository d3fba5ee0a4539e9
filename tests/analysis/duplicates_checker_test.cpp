/*
 * Checks how codes are read from CSV files and how codes found in more than one file are reported.
 * Most tests write small files into a temporary folder, load them into a DuplicatesChecker with
 * load_csv, then compare its sets, the map from find_cross_file_duplicates and the report text.
 * The checker knows a file by its base name, so loading a second file of that name replaces the
 * first; compare_code_files, tested further down, tells such files apart by their folders. The
 * last tests cover the CSV reading and quoting that the others rest on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sys/stat.h>

#include "analysis/comparison.hpp"
#include "analysis/csv.hpp"
#include "analysis/duplicates_checker.hpp"
#include "analysis/marking_code.hpp"
#include "recognition/codes_csv.hpp"
#include "support/label_pdf.hpp"
#include "support/test_support.hpp"

namespace orvalis::analysis {
namespace {
using test::read_file;
using test::TempDir;
using test::write_file;
using Names = std::vector<std::string>;

// Creates the parent folders too, so a name such as one/p,1.csv works, and returns the full path
// as load_csv takes it.
std::string path_in(const TempDir& dir, const std::string& name, const std::string& content) {
    const auto p = dir.path() / name;
    std::filesystem::create_directories(p.parent_path());
    write_file(p, content);
    return p.string();
}

// A hash set has no fixed order, so its codes are put in byte order before they are compared with
// a list.
std::vector<std::string> sorted(const std::unordered_set<std::string>& s) {
    std::vector<std::string> v(s.begin(), s.end());
    std::sort(v.begin(), v.end());
    return v;
}

TEST(DuplicatesChecker, SharedCodeBetweenTwoFiles) {
    TempDir dir;
    DuplicatesChecker c;
    // The return value counts distinct codes: X stands twice in the file and counts once.
    EXPECT_EQ(c.load_csv(path_in(dir, "a.csv", "X\nY\nX\n")), 2);
    EXPECT_EQ(c.load_csv(path_in(dir, "b.csv", "Y\nZ\n")), 2);
    const auto& map = c.find_cross_file_duplicates();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("Y"), (Names{"a.csv", "b.csv"}));
    const auto s = c.get_stats();
    EXPECT_EQ(s.files_loaded, 2);
    // The sum of the distinct codes of each file, 2 + 2, so the shared Y counts twice here and
    // once in unique_codes.
    EXPECT_EQ(s.total_codes, 4);
    EXPECT_EQ(s.unique_codes, 3);
    EXPECT_EQ(s.cross_file_duplicates, 1);
    // One shared code out of three unique ones.
    EXPECT_EQ(s.duplicate_rate, "33,3\u00A0%");
    const auto out = (dir.path() / "report.csv").string();
    EXPECT_EQ(c.export_cross_duplicates(out), out);
    EXPECT_EQ(read_file(out), "Код,Найден в файлах\r\nY,a.csv | b.csv\r\n");
}

TEST(DuplicatesChecker, ThreeFilesSameNamesAndQuotedNames) {
    TempDir dir;
    DuplicatesChecker c;
    c.load_csv(path_in(dir, "one/p,1.csv", "K\nM\n"));
    c.load_csv(path_in(dir, "two.csv", "K\nB\n"));
    c.load_csv(path_in(dir, "three.csv", "K\nM\nA\n"));
    c.load_csv(path_in(dir, "four.csv", "Solo\nSolo\n"));
    const auto& map = c.find_cross_file_duplicates();
    // File names stand in the order of loading, not of the alphabet: two.csv comes before
    // three.csv. The folder one/ is not part of the name.
    EXPECT_EQ(map.at("K"), (Names{"p,1.csv", "two.csv", "three.csv"}));
    EXPECT_EQ(map.at("M"), (Names{"p,1.csv", "three.csv"}));
    // Repeated within a single file, which does not make a code shared between files.
    EXPECT_EQ(map.count("Solo"), 0u);
    // The joined list of names is one field. It is quoted because p,1.csv brings a comma into it.
    EXPECT_EQ(c.report_text(),
              "Код,Найден в файлах\r\nK,\"p,1.csv | two.csv | three.csv\"\r\nM,\"p,1.csv | three.csv\"\r\n");

    // The same base name from another folder replaces the first file, in its place.
    DuplicatesChecker same;
    same.load_csv(path_in(dir, "x/codes.csv", "P\nQ\n"));
    same.load_csv(path_in(dir, "y/codes.csv", "P\nR\n"));
    same.load_csv(path_in(dir, "z.csv", "R\n"));
    EXPECT_EQ(same.get_stats().files_loaded, 2);
    EXPECT_EQ(same.codes_by_file.at_position(0).first, "codes.csv");
    // Q came from the replaced file and must be gone; merging the two files would have kept it.
    EXPECT_EQ(sorted(same.codes_by_file.at_position(0).second), (Names{"P", "R"}));
    EXPECT_EQ(same.find_cross_file_duplicates().size(), 1u);  // R: codes.csv and z.csv
}

TEST(DuplicatesChecker, FirstColumnReadingRules) {
    // Each case is a whole file and the codes expected from it. In trim_set, blanks, tabs, group
    // separators, a no-break space and an ideographic space go from the ends, while the separator
    // between 01 and 91ab stays. A row whose first field is empty, such as ",C", gives no code
    // even though a later field has text.
    const struct {
        const char* name;
        std::string content;
        // Listed in byte order to match sorted(); the Cyrillic header therefore follows the Latin
        // codes.
        Names codes;
    } cases[] = {
        {"header_is_data", "code\nA\n", {"A", "code"}},
        {"first_field_only", "A,B\n,C\nD,\n", {"A", "D"}},
        {"trim_set", "  X\x1d  \n\t\x1d" "01\x1d" "91ab\x1d\r\n\xC2\xA0Y\xE3\x80\x80\n", {"01\x1d" "91ab", "X", "Y"}},
        {"leading_bom_skipped", "\xEF\xBB\xBF" "A\nB\n", {"A", "B"}},
        {"bom_alone", "\xEF\xBB\xBF", {}},
        {"bom_before_quoted_field", "\xEF\xBB\xBF\"A,1\"\n", {"A,1"}},
        {"bom_inside_stays", "A\n\xEF\xBB\xBF" "B\n", {"A", "\xEF\xBB\xBF" "B"}},
        {"quoted_comma_and_break", "\"a,b\nc\",x\n\"q\"\"q\"\n", {"a,b\nc", "q\"q"}},
        {"quote_inside_unquoted", "ab\"c\n", {"ab\"c"}},
        {"text_after_closing_quote", "\"ab\"cd,e\n", {"abcd"}},
        {"open_quote_takes_the_rest", "A\n\"abc\ndef,g\n", {"A", "abc\ndef,g"}},
        {"lone_cr_and_crlf", "A\rB\r\nC", {"A", "B", "C"}},
        {"empty_and_separator_lines", "\n\n,,,\n \x1d \nA\n\n", {"A"}},
        {"empty_file", "", {}},
        {"spreadsheet_header_and_columns",
         "\"Код\",\"Товар\",\"Цена\"\r\n\"A,1\",\"Молоко\",\"89,90\"\r\nB;2,\"Хлеб, ржаной\",45\r\n\"C\"\"3\",x,y\r\n",
         {"A,1", "B;2", "C\"3", "Код"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        DuplicatesChecker checker;
        EXPECT_EQ(checker.load_csv(path_in(dir, "f.csv", c.content)), static_cast<long>(c.codes.size())) << c.name;
        // A file that loads without giving a code still gets its entry, an empty set, so the
        // pointer must not be null for the empty cases either.
        const auto* set = checker.codes_by_file.find("f.csv");
        ASSERT_NE(set, nullptr) << c.name;
        EXPECT_EQ(sorted(*set), c.codes) << c.name;
    }
}

// A code of the generator's short form (GTIN, serial, GS, check code) with the
// serial replaced; one seed gives one GTIN and one check code.
std::string code_with_serial(std::string_view serial13, unsigned seed = 7) {
    // The generator is seeded anew on each call, so codes made with the same seed differ in their
    // serial alone.
    std::mt19937 rng(seed);
    // The serial starts at 18: two characters of identifier, 14 of GTIN and two of identifier come
    // first. It must be 13 characters long, or the length of the code changes.
    return fixtures::make_marking_code(rng, fixtures::CodeForm::Short).replace(18, 13, serial13);
}

// A 29-character tobacco pack code: no identifiers and no group separator.
std::string pack_code(std::string_view serial7) {
    // Takes the 14 GTIN digits that follow the first identifier; the serial given here is thrown
    // away. With 7 characters of serial and two groups of 4 that makes 29.
    return code_with_serial("0000000000000").substr(2, 14) + std::string(serial7) + "AB12" + "x%9Q";
}

TEST(DuplicatesChecker, CodesTheProgramWroteAreReadBackWhole) {
    const std::string comma = code_with_serial("AB,CDEFGHIJKL");
    const std::string comma_other_tail = code_with_serial("AB,ZZZZZZZZZZ");  // the same text up to the comma
    // To a plain CSV reader the quote after the comma opens a quoted field, which would run on
    // over the following lines and swallow their codes.
    const std::string opens_quoted_field = code_with_serial("Q1,\"open;'%&z");
    const std::string punctuation = code_with_serial("se;mi'%&co\"ln", 8);
    const std::string plain = code_with_serial("PLAIN00000001", 9);
    const std::string starts_with_quote = "\"A,b\x1d" "93x;'%&";  // a symbol's text, not a marking code
    const std::string pack_comma = pack_code("ab,c'%&"), pack_comma_other = pack_code("ab,zzzz");
    const std::string pack_quote = pack_code("q\"q;&%1"), pack_plain = pack_code("PLAIN01");
    // The cases below are about real marking codes, so each sample must pass the check first.
    // starts_with_quote is left out because it is not one.
    for (const auto& code : {comma, comma_other_tail, opens_quoted_field, punctuation, plain, pack_comma,
                             pack_comma_other, pack_quote, pack_plain})
        ASSERT_TRUE(check_marking_code(code).ok) << code << ": " << check_marking_code(code).reason;

    struct File {
        // A case fills one of the two members; write() below takes the spreadsheet text when there
        // is any and the codes otherwise.
        std::vector<std::string> codes;  // written as the program writes its codes CSV
        std::string spreadsheet;         // written as it stands when not empty
    };
    const auto codes = [](std::vector<std::string> list) { return File{std::move(list), {}}; };
    const auto sheet = [](std::string text) { return File{{}, std::move(text)}; };
    // In codes_differing_after_a_comma, cutting the lines at the first comma would make both codes
    // equal and report a match that is not there, so the shared list is empty. The spreadsheet
    // case checks the opposite direction: quoted fields with further columns must give the same
    // codes as the program's own file.
    const struct {
        const char* name;
        File a, b;
        // Distinct codes loaded from each file. The spreadsheet's header counts as a code, so its
        // three pack codes give 4.
        long a_count, b_count;
        Names shared;  // in byte order
    } cases[] = {
        {"gs1_punctuation_kept", codes({comma, punctuation, plain}), codes({punctuation, comma}), 3, 2,
         {comma, punctuation}},
        {"codes_differing_after_a_comma", codes({comma, plain}), codes({comma_other_tail}), 2, 1, {}},
        {"quote_after_a_comma_swallows_no_lines", codes({opens_quoted_field, punctuation, plain}),
         codes({plain, punctuation}), 3, 2, {plain, punctuation}},
        {"line_starting_with_a_quote", codes({starts_with_quote, plain}), codes({plain, starts_with_quote}), 2, 2,
         {starts_with_quote, plain}},
        {"pack_codes_without_separator", codes({pack_comma, pack_comma_other}), codes({pack_comma}), 2, 1,
         {pack_comma}},
        {"spreadsheet_export_of_the_same_codes",
         codes({pack_comma, pack_quote, pack_plain, plain}),
         sheet("\xEF\xBB\xBF\"Код\",\"Статус\"\r\n" + csv_field(pack_comma) + ",\"Продан\"\r\n" +
               csv_field(pack_quote) + ",\"в обороте, склад\"\r\n" + pack_plain + ",x\r\n"),
         4, 4, {pack_plain, pack_quote, pack_comma}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto write = [&](const File& f, const std::string& stem) {
            if (!f.spreadsheet.empty()) return path_in(dir, stem + ".csv", f.spreadsheet);
            // Takes the path of the PDF and returns that of the CSV it wrote, which the report
            // below expects to be named a.csv or b.csv.
            return recognition::save_codes_to_csv((dir.path() / (stem + ".pdf")).string(), f.codes);
        };
        DuplicatesChecker checker;
        EXPECT_EQ(checker.load_csv(write(c.a, "a")), c.a_count) << c.name;
        EXPECT_EQ(checker.load_csv(write(c.b, "b")), c.b_count) << c.name;
        Names shared;
        // The codes are gathered as the map yields them and not sorted, so the comparison also
        // checks that the map runs in byte order.
        for (const auto& [code, names] : checker.find_cross_file_duplicates()) shared.push_back(code);
        Names expected = c.shared;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shared, expected) << c.name;
        // Builds the expected report with csv_row, so codes with commas or quotes get the same
        // quoting as in the checker's output.
        std::string report = csv_row({"Код", "Найден в файлах"});
        for (const auto& code : expected) report += csv_row({code, "a.csv | b.csv"});
        EXPECT_EQ(checker.report_text(), report) << c.name;
    }
}

TEST(DuplicatesChecker, UnreadableFilesLoadNothing) {
    TempDir dir;
    DuplicatesChecker c;
    // The byte E9 followed by a line break is not valid UTF-8. The whole file is refused, so the
    // valid X on the next line is not loaded either.
    const auto bad = path_in(dir, "latin1.csv", "caf\xE9\nX\n");
    const auto missing = (dir.path() / "missing.csv").string();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(c.load_csv(bad), 0);
    EXPECT_EQ(c.load_csv(missing), 0);
    // A folder instead of a file loads nothing as well.
    EXPECT_EQ(c.load_csv(dir.path().string()), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ERROR] Ошибка при загрузке " + bad + ": "), std::string::npos) << out;
    EXPECT_NE(out.find("[ERROR] Ошибка при загрузке " + missing + ": "), std::string::npos) << out;
    // A failed load must not leave an empty entry, which would count as a loaded file.
    EXPECT_TRUE(c.codes_by_file.empty());
    const auto s = c.get_stats();
    EXPECT_EQ(s.files_loaded + s.total_codes + s.unique_codes + s.cross_file_duplicates, 0);
    EXPECT_EQ(s.duplicate_rate, "0,0\u00A0%");

    // A regular file in the folder's place makes the export fail; the method then returns an empty
    // path and prints the reason.
    write_file(dir.path() / "file", "x");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(c.export_cross_duplicates((dir.path() / "file" / "r.csv").string()), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("[ERROR] Ошибка при экспорте: ", 0), 0u);
}

TEST(DuplicatesChecker, SpecialFilesAndOverlongLinesAreRefusedAtOnce) {
    TempDir dir;
    const auto fifo = (dir.path() / "pipe.csv").string();
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. The loader therefore has to look at the kind of file before a blocking open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The third line is one byte over the limit. The count must be 0 although A and B stand before
    // it, because a file is loaded whole or not at all.
    const auto long_line = path_in(dir, "long.csv", "A\nB\n" + std::string(MAX_CODE_LINE_BYTES + 1, '7') + "\nC\n");
    // Exactly at the limit: the CR and LF that end the line do not count towards it.
    const auto longest = path_in(dir, "longest.csv", std::string(MAX_CODE_LINE_BYTES, '7') + "\r\nC\n");
    const struct {
        const char* name;
        std::string path;
        long codes;
        std::string error;  // after "[ERROR] Ошибка при загрузке <path>: "; "" when loaded
    } cases[] = {
        {"fifo", fifo, 0, "это не обычный файл (канал, устройство или сокет)"},
        {"endless_device", "/dev/zero", 0, "это не обычный файл (канал, устройство или сокет)"},
        {"line_over_64_kib", long_line, 0, "строка 3 длиннее 64 КиБ — таких длинных кодов не бывает, файл не прочитан"},
        {"line_of_64_kib", longest, 2, ""},
    };
    for (const auto& c : cases) {
        DuplicatesChecker checker;
        const auto started = std::chrono::steady_clock::now();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(checker.load_csv(c.path), c.codes) << c.name;
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The device yields zero bytes without end and never a line break, so reading on until the
        // end of the file or line would not finish.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
        // load_csv prints nothing when it succeeds; the line about a loaded file, checked in a
        // later test, belongs to compare_code_files.
        if (c.error.empty())
            EXPECT_EQ(out, "") << c.name;
        else
            EXPECT_EQ(out, "[ERROR] Ошибка при загрузке " + c.path + ": " + c.error + "\n") << c.name;
    }
}

TEST(Comparison, FilesOfOneNameAreToldApartByTheirFolders) {
    TempDir dir;
    const auto p = [&](const std::string& rel) { return (dir.path() / rel).string(); };
    // The content is the same everywhere because names must depend on the paths alone.
    for (const char* rel : {"a/labels.csv", "b/labels.csv", "x/a/l.csv", "y/a/l.csv", "z/b/l.csv", "m.csv", "a/l.csv"})
        path_in(dir, rel, "X\n");
    std::filesystem::create_symlink(p("a/labels.csv"), p("link.csv"));
    // The name of the temporary folder itself is needed where a/l.csv is also the end of
    // x/a/l.csv: the shorter path has to reach one folder further up to differ.
    const std::string top = dir.path().filename().string();
    const struct {
        const char* name;
        std::vector<std::string> paths;
        Names names;
    } cases[] = {
        {"two_folders", {p("a/labels.csv"), p("b/labels.csv")}, {"a/labels.csv", "b/labels.csv"}},
        {"unique_names_stay_bare", {p("a/labels.csv"), p("m.csv")}, {"labels.csv", "m.csv"}},
        {"shortest_tail_each",
         {p("x/a/l.csv"), p("y/a/l.csv"), p("z/b/l.csv"), p("m.csv")},
         {"x/a/l.csv", "y/a/l.csv", "b/l.csv", "m.csv"}},
        {"one_path_ends_the_other", {p("a/l.csv"), p("x/a/l.csv")}, {top + "/a/l.csv", "x/a/l.csv"}},
        {"one_file_two_spellings", {p("a/labels.csv"), p("a/../a/./labels.csv")}, {"labels.csv", "labels.csv"}},
        {"link_is_the_same_file", {p("a/labels.csv"), p("link.csv"), p("b/labels.csv")},
         {"a/labels.csv", "link.csv", "b/labels.csv"}},
    };
    // Each name grows only as far as it must. Among three files called l.csv, z/b/l.csv needs one
    // folder, while x/a/l.csv and y/a/l.csv share that folder's name and need two. Two spellings
    // of one file are no clash, so both keep the bare name.
    for (const auto& c : cases) EXPECT_EQ(display_names(c.paths), c.names) << c.name;
}

TEST(Comparison, SameNamesAreComparedAndAFileGivenTwiceOnce) {
    TempDir dir;
    const auto a = path_in(dir, "a/labels.csv", "X\nY\n");
    // The mark stands right before Y. If it stayed in the code, Y would not match the Y of the
    // other file and nothing would be shared.
    const auto b = path_in(dir, "b/labels.csv", "\xEF\xBB\xBF" "Y\nZ\n");  // Excel's CSV UTF-8
    const struct {
        const char* name;
        std::vector<std::string> paths;
        // For a file given twice, one file is loaded and nothing is shared; counting it as two
        // would make all its codes look like duplicates.
        long files, shared, unreadable;
        std::string report;  // "" when not checked
        std::string says;
    } cases[] = {
        {"same_name_two_folders", {a, b}, 2, 1, 0, "Код,Найден в файлах\r\nY,a/labels.csv | b/labels.csv\r\n",
         "[CSV] Загружен: b/labels.csv (2 кодов)\n"},
        {"same_file_twice", {a, a}, 1, 0, 0, "Код,Найден в файлах\r\n",
         "[WARN] Файл указан повторно и учтён один раз: " + a + "\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        // The paths go in as given. The function loads the files, names them, writes the report
        // and returns its path with the figures.
        const auto r = compare_code_files(c.paths);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.stats.files_loaded, c.files) << c.name;
        EXPECT_EQ(r.stats.cross_file_duplicates, c.shared) << c.name;
        EXPECT_EQ(r.unreadable, c.unreadable) << c.name;
        ASSERT_FALSE(r.report_path.empty()) << c.name;
        EXPECT_EQ(read_file(r.report_path), c.report) << c.name;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.name << "\n" << out;
        // The function picks the report's place itself, so the test deletes the report and does
        // not rely on the temporary folder to do it.
        std::filesystem::remove(r.report_path);
    }
}

// Each entry names the line its row starts on, whatever ends the lines and
// however many lines a quoted field runs over.
TEST(Csv, CodeFileEntriesNameTheLineTheirRowStartsOn) {
    const std::string code = "0104601234567893" "215Ab'Cd%ef(9-_\x1D" "93dGVz";
    const std::string text = std::string(UTF8_BOM) + "code,n\r\n\r\n" + code + "\r\n\"two\nlines\",x\rlone\n" + code +
                             ",x\n";
    const auto entries = code_file_lines(text);
    std::vector<std::pair<std::string, long>> got;
    for (const auto& e : entries) got.emplace_back(e.text, e.line);
    // The code followed by ",x" comes back whole, while "code,n" is cut at its comma.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, long>>{
                       {"code", 1}, {code, 3}, {"two\nlines", 4}, {"lone", 6}, {code + ",x", 7}}));
    // The same entries in the same order, without their line numbers.
    EXPECT_EQ(code_file_entries(text), (Names{"code", code, "two\nlines", "lone", code + ",x"}));
}

TEST(Csv, FieldsAreQuotedOnlyWhenNeeded) {
    // A lone CR or LF inside a field calls for quotes as a comma does. The empty last field is
    // written as nothing, so the row ends with a comma before its line break.
    EXPECT_EQ(csv_row({"plain", "a,b", "say \"hi\"", "cr\rlf\n", ""}),
              "plain,\"a,b\",\"say \"\"hi\"\"\",\"cr\rlf\n\",\r\n");
}

}  // namespace
}  // namespace orvalis::analysis
