// The export's tables, read back by the readers spreadsheet users' files meet:
// Python's csv module and openpyxl (both from Debian).
#include "analysis/code_export.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace orvalis::analysis {
namespace {
namespace fs = std::filesystem;

// The rows of a written table as a reader sees them, header first.
std::vector<std::vector<std::string>> read_back(const fs::path& path, ExportFormat format) {
    // Takes the path and the kind as arguments. The utf-8-sig codec drops a byte order mark if
    // there is one, so one branch reads both CSV forms, and newline="" leaves line ends to the csv
    // module. A failed assert ends Python with a non-zero status, which the caller reports along
    // with its error text.
    const char* script = R"(
import csv, json, sys
path, kind = sys.argv[1], sys.argv[2]
if kind == "xlsx":
    import openpyxl
    from openpyxl.utils.escape import unescape
    sheet = openpyxl.load_workbook(path, read_only=True).active
    rows = [[("" if v is None else v) for v in row] for row in sheet.iter_rows(values_only=True)]
    # A character XML cannot hold (the group separator) is written _x001D_, as
    # the format asks, and read back as the character, as Excel does.
    rows = [[unescape(v) if isinstance(v, str) else v for v in row] for row in rows]
    # every cell is text, not a number or a date
    assert all(isinstance(v, str) for row in rows for v in row), rows[:3]
else:
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f, delimiter=kind))
print(json.dumps(rows))
)";
    // For the CSV formats this value is itself the delimiter handed to csv.reader.
    const std::string kind = format == ExportFormat::Xlsx ? "xlsx" : format == ExportFormat::CsvSemicolon ? ";" : ",";
    const test::ProcessResult r = test::run_process({"/usr/bin/python3", "-c", script, path.string(), kind});
    EXPECT_EQ(r.status, 0) << r.err;
    // Without output there is no JSON to parse. The empty table then fails the caller's size check
    // instead of throwing here.
    if (r.status != 0) return {};
    return nlohmann::json::parse(r.out).get<std::vector<std::vector<std::string>>>();
}

// Codes as they come: group separators, and the commas, quotes and
// semicolons that split a naive CSV into extra columns.
std::vector<ExportRow> awkward_rows() {
    std::vector<ExportRow> rows;
    const std::string gs = "\x1d";
    // The remainders by 5 and 7 are independent, so 200 rows bring each code shape together with
    // both statuses; row 35, for instance, has commas and separators and is a duplicate. The
    // number added to the code keeps all rows distinct.
    for (int i = 0; i < 200; ++i) {
        std::string code = "0104601234567890" + std::to_string(21000 + i);
        switch (i % 5) {
            case 0: code += "AB,cd" + gs + "91EE11" + gs + "92abc"; break;
            case 1: code += "q\"uote\"" + gs + "93Zz"; break;
            case 2: code += "semi;colon"; break;
            // The outer blanks must survive the round trip, so neither writer may trim a field.
            case 3: code += " leading and trailing "; break;
            default: code += "=1+2"; break;  // looks like a formula, stays text
        }
        // The file list of a duplicate holds a semicolon and a comma, so it needs quoting under
        // either delimiter.
        rows.push_back({code, i % 7 == 0 ? "Дубликат" : "OK", i % 7 == 0 ? 2 : 1, i % 7 == 0 ? "a.pdf; b, c.pdf" : "a.pdf"});
    }
    return rows;
}

TEST(CodeExport, EveryFormatReadsBackToTheSameCodesUnderItsHeader) {
    test::TempDir dir;
    const std::vector<ExportRow> rows = awkward_rows();
    for (const auto& [format, name] : {std::pair{ExportFormat::CsvSemicolon, "codes_excel.csv"},
                                       std::pair{ExportFormat::CsvComma, "codes.csv"},
                                       std::pair{ExportFormat::Xlsx, "codes.xlsx"}}) {
        const fs::path path = dir.path() / name;
        write_export(path, rows, format);
        const auto table = read_back(path, format);
        // One more than the rows, for the header. This must hold before the loop below indexes the
        // table.
        ASSERT_EQ(table.size(), rows.size() + 1) << name;
        EXPECT_EQ(table[0], export_header()) << name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The count is compared as text because the reader returns text cells in all three
            // formats.
            const std::vector<std::string> wanted{rows[i].code, rows[i].status, std::to_string(rows[i].count), rows[i].files};
            EXPECT_EQ(table[i + 1], wanted) << name << " row " << i;
        }
        // A finished export must not leave its .partial file beside the result.
        EXPECT_FALSE(fs::exists(dir.path() / (std::string(name) + ".partial"))) << name;
    }
}

TEST(CodeExport, CsvQuotesOnlyWhatNeedsIt) {
    const std::vector<ExportRow> rows{{"plain", "OK", 1, "a.pdf"}, {"a;b", "OK", 1, "x"}, {"a,\"b\"", "OK", 1, "x"}};
    // With a comma as delimiter a;b stays bare, while the field with a comma and quotes is quoted
    // and its quotes doubled.
    EXPECT_EQ(export_csv(rows, ','),
              "Код,Статус,Прочитан раз,Файлы\r\nplain,OK,1,a.pdf\r\na;b,OK,1,x\r\n\"a,\"\"b\"\"\",OK,1,x\r\n");
    // The semicolon form starts with a UTF-8 byte order mark. Now a;b needs quotes, and the last
    // code still does because it contains quotes itself.
    EXPECT_EQ(export_csv(rows, ';'),
              "\xEF\xBB\xBFКод;Статус;Прочитан раз;Файлы\r\nplain;OK;1;a.pdf\r\n\"a;b\";OK;1;x\r\n\"a,\"\"b\"\"\";OK;1;x\r\n");
}

TEST(CodeExport, AFailedWriteLeavesNothingBehind) {
    test::TempDir dir;
    const std::vector<ExportRow> rows = awkward_rows();
    for (const auto& [format, name] : {std::pair{ExportFormat::CsvComma, "codes.csv"}, std::pair{ExportFormat::Xlsx, "codes.xlsx"}}) {
        const fs::path path = dir.path() / "missing" / name;
        // The missing parent folder is an error for the caller to handle; write_export must not
        // create it.
        EXPECT_THROW(write_export(path, rows, format), std::runtime_error) << name;
        EXPECT_FALSE(fs::exists(dir.path() / "missing")) << name;
    }
    // A folder in the file's place: refused, the folder untouched.
    fs::create_directory(dir.path() / "taken.xlsx");
    EXPECT_THROW(write_export(dir.path() / "taken.xlsx", rows, ExportFormat::Xlsx), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken.xlsx"));
    EXPECT_FALSE(fs::exists(dir.path() / "taken.xlsx.partial"));
}

}  // namespace
}  // namespace orvalis::analysis
