// The words of every run's result, for the window and for the terminal.
#include <gtest/gtest.h>

#include "runs/result_lines.hpp"

namespace orvalis::runs {
namespace {

// Expected to come through word for word in the summary of a single PDF, on both faces. A folder's
// summary leaves it out.
const std::string SHORT_NOTICE =
    "⚠️ На 1 стр. распознано меньше ожидаемого (24 кода на страницу): 4. Проверьте эти страницы — возможно, "
    "качество печати ниже обычного.";
// Only the window's summary repeats this notice, and for a folder it puts the file's name before
// it. The terminal's summary has just the headline about the incomplete file, while file_lines
// gives the notice with the full path.
const std::string DAMAGED_NOTICE =
    "⚠️ PDF повреждён: 1 стр. прочитаны не полностью: 2. Коды с этих страниц могут отсутствовать — проверьте "
    "исходный файл.";

// The ways a run can end that summary_of knows how to build. NoPdfs makes sense for a folder only.
enum class Outcome { Codes, NoCodes, Failure, Stopped, StoppedBeforeCodes, Damaged, ShortPages, BadCodes, NoPdfs };

FileResult file(const std::string& pdf, std::size_t codes) {
    FileResult f;
    f.pdf = pdf;
    f.code_count = codes;
    // Cuts the last four characters, so the name must end in an extension like ".pdf":
    // "/labels/a.pdf" becomes "/labels/a.csv". A file without codes keeps an empty CSV path.
    if (codes > 0) f.csv_path = pdf.substr(0, pdf.size() - 4) + ".csv";
    return f;
}

// A run of `kind` over /labels (a.pdf, and b.pdf for a folder) that ended with `outcome`.
ExtractionSummary summary_of(RunKind kind, Outcome outcome) {
    ExtractionSummary s;
    s.kind = kind;
    s.path = kind == RunKind::Pdf ? "/labels/a.pdf" : "/labels";
    // Leaves the file list empty and the counts at their defaults.
    if (outcome == Outcome::NoPdfs) return s;
    // Each file gets the same count, so a folder of two holds 48 codes, the number its headlines
    // show.
    const std::size_t codes =
        outcome == Outcome::NoCodes || outcome == Outcome::Failure || outcome == Outcome::StoppedBeforeCodes ? 0 : 24;
    s.files.push_back(file("/labels/a.pdf", codes));
    if (kind == RunKind::Folder) s.files.push_back(file("/labels/b.pdf", codes));
    // Every file starts as read to the end. The stopped outcomes lower pages_read afterwards.
    for (auto& f : s.files) f.page_count = f.pages_read = 400;
    // Taken only after both files are in, since another push_back could move them and leave the
    // reference dangling. In a folder run it is b.pdf, so a.pdf stays an ordinary file whatever
    // the outcome.
    FileResult& last = s.files.back();
    if (outcome == Outcome::Failure) last.failure = "Не удалось открыть PDF";
    if (outcome == Outcome::Stopped || outcome == Outcome::StoppedBeforeCodes) {
        // The flag is set on the file and on the run alike, as a real stop concerns both.
        last.stopped = s.stopped = true;
        last.pages_read = outcome == Outcome::Stopped ? 97 : 3;
    }
    if (outcome == Outcome::Damaged) {
        last.damaged_pages_notice = DAMAGED_NOTICE;
        last.damaged_pages = 1;
    }
    if (outcome == Outcome::ShortPages) last.short_pages_notice = SHORT_NOTICE;
    s.file_count = static_cast<int>(s.files.size());
    // Unique codes are what remains of the found ones without the 4 repeats: 24 - 4 = 20 for one
    // PDF, 48 - 4 = 44 for the folder. The stopped PDF has 2328 instead, a number long enough to
    // need its thousands separated.
    s.stats.unique_codes = kind == RunKind::Pdf ? (outcome == Outcome::Stopped ? 2328 : 20) : 44;
    s.stats.duplicate_codes = 4;
    s.stats.duplicate_occurrences = 4;
    if (outcome == Outcome::BadCodes) s.stats.errors = 3;
    return s;
}

// One run and the exact lines expected on each face, in order. An empty list means that the
// summary must say nothing there, as for a PDF without codes on the terminal, where file_lines has
// the words for it.
struct SummaryCase {
    const char* name;
    RunKind kind;
    Outcome outcome;
    std::vector<std::string> window, terminal;
};

// Drops the roles so that whole lists compare as strings. The roles have a test of their own
// below.
std::vector<std::string> texts(const std::vector<ResultLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

TEST(ResultLines, EverySummaryOnBothFaces) {
    const std::string pdf_found = "✓ Найдено 20 уникальных кодов";
    const std::string dups = "⚠️ Дублей: 4 (4 повторения)";
    const std::string folder_found = "✓ Найдено 48 кодов в 2 файлах";
    // A run that did not read everything never reads as a complete one.
    const std::string pdf_stopped = "⛔ Остановлено: прочитано 97 из 400 стр., 2\u202F328 кодов — файл неполный";
    const std::string pdf_damaged = "⚠ Файл неполный: 1 из 400 стр. прочитаны не целиком, 20 кодов";
    // Only b.pdf was stopped, so one file of the two counts as read.
    const std::string folder_stopped = "⛔ Остановлено: прочитано 1 из 2 файлов, 48 кодов — результат неполный";
    // A folder's headline counts damaged files, not pages as the PDF's does: 1 stands for b.pdf.
    const std::string folder_damaged = "⚠ Найдено 48 кодов в 2 файлах; прочитаны не целиком файлов: 1 — их CSV неполные";
    const std::string bad_codes = "❌ Кодов с ошибкой структуры: 3";
    // For folders the faces differ: the terminal adds the path and the line about duplicates, and
    // the window has neither. After a failure with no codes, the window shows the error while the
    // terminal only says that no file gave codes.
    const SummaryCase cases[] = {
        {"pdf codes", RunKind::Pdf, Outcome::Codes, {pdf_found, dups}, {pdf_found, dups}},
        {"pdf no codes", RunKind::Pdf, Outcome::NoCodes, {"⚠ DataMatrix коды не найдены."}, {}},
        {"pdf failure", RunKind::Pdf, Outcome::Failure, {"❌ Ошибка: Не удалось открыть PDF"}, {}},
        {"pdf stopped", RunKind::Pdf, Outcome::Stopped, {pdf_stopped, dups}, {pdf_stopped, dups}},
        {"pdf stopped before codes", RunKind::Pdf, Outcome::StoppedBeforeCodes,
         {"⛔ Остановлено: прочитано 3 из 400 стр., коды не найдены"},
         {"⛔ Остановлено: прочитано 3 из 400 стр., коды не найдены"}},
        {"pdf damaged", RunKind::Pdf, Outcome::Damaged, {pdf_damaged, dups, DAMAGED_NOTICE}, {pdf_damaged, dups}},
        {"pdf bad codes", RunKind::Pdf, Outcome::BadCodes, {pdf_found, dups, bad_codes}, {pdf_found, dups, bad_codes}},
        {"pdf short pages", RunKind::Pdf, Outcome::ShortPages, {pdf_found, dups, SHORT_NOTICE},
         {pdf_found, dups, SHORT_NOTICE}},
        {"folder codes", RunKind::Folder, Outcome::Codes, {folder_found}, {folder_found + " (/labels)", dups}},
        {"folder no codes", RunKind::Folder, Outcome::NoCodes, {"⚠ Коды не найдены ни в одном файле."},
         {"⚠ Коды не найдены ни в одном файле: /labels"}},
        {"folder failure", RunKind::Folder, Outcome::Failure, {"❌ Ошибка: Не удалось открыть PDF"},
         {"⚠ Коды не найдены ни в одном файле: /labels"}},
        {"folder stopped", RunKind::Folder, Outcome::Stopped, {folder_stopped},
         {folder_stopped + " (/labels)", dups}},
        {"folder damaged", RunKind::Folder, Outcome::Damaged, {folder_damaged, "b.pdf: " + DAMAGED_NOTICE},
         {folder_damaged + " (/labels)", dups}},
        {"folder bad codes", RunKind::Folder, Outcome::BadCodes, {folder_found, bad_codes},
         {folder_found + " (/labels)", dups, bad_codes}},
        {"folder short pages", RunKind::Folder, Outcome::ShortPages, {folder_found},
         {folder_found + " (/labels)", dups}},
        {"no pdfs", RunKind::Folder, Outcome::NoPdfs, {"⚠ В папке нет PDF файлов."},
         {"⚠ В папке нет PDF файлов: /labels"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One summary serves both faces, so any difference between the two lists comes from the
        // face alone.
        const ExtractionSummary s = summary_of(c.kind, c.outcome);
        EXPECT_EQ(texts(summary_lines(s, Face::Window)), c.window);
        EXPECT_EQ(texts(summary_lines(s, Face::Terminal)), c.terminal);
    }
}

TEST(ResultLines, EachFileAsItEnds) {
    const struct {
        const char* name;
        Outcome outcome;
        std::vector<std::string> lines;
    } cases[] = {
        {"codes (its CSV is told by the run)", Outcome::Codes, {}},
        {"no codes", Outcome::NoCodes, {"⚠ DataMatrix коды не найдены: /labels/b.pdf"}},
        {"failure", Outcome::Failure, {"[ERROR] /labels/b.pdf: Не удалось открыть PDF"}},
        {"damaged", Outcome::Damaged, {"/labels/b.pdf: " + DAMAGED_NOTICE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder kind makes b.pdf the last file, the one that carries the outcome. The
        // temporary summary lives until the end of this statement, so the reference into it holds
        // during the call.
        EXPECT_EQ(texts(file_lines(summary_of(RunKind::Folder, c.outcome).files.back())), c.lines);
    }
}

// The window's lines come with the role that gives them their colour.
TEST(ResultLines, RolesOfTheWindowsHeadlines) {
    const std::pair<Outcome, LineRole> cases[] = {{Outcome::Codes, LineRole::Success},
                                                  {Outcome::NoCodes, LineRole::Warning},
                                                  {Outcome::Failure, LineRole::Error},
                                                  {Outcome::NoPdfs, LineRole::Warning}};
    for (const auto& [outcome, role] : cases) {
        const auto lines = summary_lines(summary_of(RunKind::Folder, outcome), Face::Window);
        // Stops the test here if there are no lines, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().role, role) << lines.front().text;
    }
}

TEST(ResultLines, LinesBesideASummary) {
    // The totals begin with a line break, which sets them apart from the lines before. The two
    // failure lines take the same reason but only the run's has the cross. at(0) throws on an
    // empty list, so a missing line fails the test.
    const std::pair<ResultLine, std::string> cases[] = {
        {stopped_at_file_line(2, 5), "[STOP] Остановлено на файле 2/5"},
        {totals_line(2, 96, 1), "\nИтого: CSV записано 2, кодов 96, ошибок 1"},
        {interrupted_line(),
         "⛔ Прервано (Ctrl+C): обработка не завершена, CSV содержат только коды, найденные до остановки."},
        {refused_path_line({"/labels/gone.pdf", "путь не найден"}), "[ERROR] /labels/gone.pdf: путь не найден"},
        {run_failure_line("нет доступа"), "❌ Ошибка: нет доступа"},
        {comparison_failure_line("нет доступа"), "Ошибка: нет доступа"},
        {no_pdfs_lines("/labels", Face::Window).at(0), "⚠ В папке нет PDF файлов."},
        {no_pdfs_lines("/labels", Face::Terminal).at(0), "⚠ В папке нет PDF файлов: /labels"},
        {too_few_files_lines().at(0), "Нужно выбрать минимум 2 файла."},
    };
    for (const auto& [line, text] : cases) EXPECT_EQ(line.text, text);
    // The bare text is the same sentence without the "[STOP]" tag.
    EXPECT_EQ(stopped_at_file_text(3, 4), "Остановлено на файле 3/4");
    // A comparison given a single file is below the minimum of two and must answer with the same
    // lines.
    EXPECT_EQ(texts(too_few_files_lines()), texts(comparison_lines(ComparisonSummary{{"/a.csv"}, {}})));
}

// A folder run's file whose pages stayed short: its notice, or the count of
// its marked pages when it had none.
TEST(ResultLines, ShortPagesOfAFileInAFolderRun) {
    FileResult noticed = file("/labels/a.pdf", 46);
    noticed.short_pages_notice = "⚠️ На 1 стр. распознано меньше ожидаемого (24 кода на страницу): 2.";
    FileResult marked = file("/labels/b.pdf", 40);
    // Default marks are enough, as only their number reaches the text: two marks give "На 2 стр.".
    // With no notice to quote, the line has neither the expected count nor the page numbers.
    marked.short_page_marks.resize(2);
    const std::pair<FileResult, std::string> cases[] = {
        {noticed, "a.pdf: ⚠️ На 1 стр. распознано меньше ожидаемого (24 кода на страницу): 2."},
        {marked, "b.pdf: ⚠️ На 2 стр. распознано меньше ожидаемого."},
    };
    for (const auto& [f, text] : cases) {
        // Both ways give the Notice role and name the file without its folder.
        const ResultLine line = short_pages_file_line(f);
        EXPECT_EQ(line.role, LineRole::Notice);
        EXPECT_EQ(line.text, text);
    }
}

TEST(ResultLines, ProgressTexts) {
    // A part with nothing to tell is left out along with its " · ": no codes yet, or an empty mode
    // name. The numbers also choose the Russian word form, as in "2 файла" beside "48 кодов".
    const std::pair<std::string, std::string> cases[] = {
        {pdf_progress_text(0, 10, "", 0), "0 / 10 стр."},
        {pdf_progress_text(3, 10, "⚡ Быстрый", 0), "3 / 10 стр. · ⚡ Быстрый"},
        {pdf_progress_text(3, 10, "⚡ Быстрый", 72), "3 / 10 стр. · ⚡ Быстрый · кодов 72"},
        {pdf_progress_text(3, 10, "", 5), "3 / 10 стр. · кодов 5"},
        {folder_progress_text(2, 5, 3, 10, 0), "Файл 2 из 5 · 3/10 стр."},
        {folder_progress_text(2, 5, 3, 10, 140), "Файл 2 из 5 · 3/10 стр. · всего кодов 140"},
        {comparison_progress_text(3), "Сравнение 3 файлов…"},
        {folder_progress_line(2, 48).text, "⏳ Обработано 2 файла, найдено 48 кодов"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace orvalis::runs
