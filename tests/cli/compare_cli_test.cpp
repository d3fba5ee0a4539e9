// orvalis-cli compare as a real process.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "support/test_support.hpp"

namespace orvalis::test {
namespace {
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ProcessResult compare(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {cli_path(), "compare"};
    argv.insert(argv.end(), files.begin(), files.end());
    return run_process(argv);
}

std::vector<std::string> reports_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& n : list_names(folder))
        if (n.rfind("duplicates_report_", 0) == 0) names.push_back(n);
    return names;
}

TEST(CompareCli, NeedsTwoFiles) {
    TempDir dir;
    write_file(dir.path() / "a.csv", "X\n");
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
    const auto a = (dir.path() / "first" / "a.csv").string(), b = (dir.path() / "second" / "b.csv").string();
    write_file(a, "X\nY\n");
    write_file(b, "Y\nZ\n");
    const auto r = compare({a, b});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* line : {"[CSV] Загружен: a.csv (2 кодов)\n", "[CSV] Загружен: b.csv (2 кодов)\n",
                             "✓ Анализ завершен: 2 файлов, 1 дублей между файлами\n", "Всего кодов: 4\n",
                             "Уникальных: 3\n", "Дубли между файлами: 1\n", "Процент дублей: 33.3%\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    const auto reports = reports_in(dir.path() / "first");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::regex_match(reports[0], std::regex(R"(duplicates_report_\d{8}_\d{6}\.csv)"))) << reports[0];
    EXPECT_TRUE(contains(r.out, "[CSV] Отчет сохранен: " + (dir.path() / "first" / reports[0]).string())) << r.out;
    EXPECT_EQ(read_file(dir.path() / "first" / reports[0]), "Код,Найден в файлах\r\nY,a.csv | b.csv\r\n");
}

TEST(CompareCli, ReportNameTakenInTheSameSecondGetsACounter) {
    TempDir dir;
    const auto a = (dir.path() / "a.csv").string(), b = (dir.path() / "b.csv").string();
    write_file(a, "X\n");
    write_file(b, "X\n");
    const auto taken = occupy_stamped_names(dir.path(), "duplicates_report_", "earlier\n");
    const auto r = compare({a, b});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto reports = reports_in(dir.path());
    ASSERT_EQ(reports.size(), 4u);
    int written = 0;
    for (const auto& t : taken) {
        EXPECT_EQ(read_file(dir.path() / (t + ".csv")), "earlier\n");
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
    write_file(bad, "\xFF\xFE" "X\n");
    const auto r = compare({a, bad, (dir.path() / "missing.csv").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.out, "[ERROR] Ошибка при загрузке " + bad + ": ")) << r.out;
    EXPECT_TRUE(contains(r.out, "[CSV] Загружен: bad.csv (0 кодов)")) << r.out;
    EXPECT_TRUE(contains(r.out, "✓ Анализ завершен: 1 файлов, 0 дублей между файлами")) << r.out;
    EXPECT_TRUE(contains(r.out, "Процент дублей: 0.0%")) << r.out;
    ASSERT_EQ(reports_in(dir.path()).size(), 1u);
    EXPECT_EQ(read_file(dir.path() / reports_in(dir.path())[0]), "Код,Найден в файлах\r\n");
}

}  // namespace
}  // namespace orvalis::test
