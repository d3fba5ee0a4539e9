// The window program as users start it: a real `orvalis` process on the
// offscreen platform, started from a folder of its own, with files on its
// command line, and a second start while a window is open. Each test has its
// own runtime folder, so windows of parallel tests never meet.
//
// ORVALIS_WINDOW_UNDER_TEST=PATH runs these against another build of the
// program (the installed package).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "ecosystem/ecosystem.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace orvalis::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string window_program() {
    const char* other = std::getenv("ORVALIS_WINDOW_UNDER_TEST");
    return other && *other ? other : ORVALIS_WINDOW_PATH;
}

std::string csv_of(const std::vector<std::string>& codes) {
    std::string s;
    for (const auto& c : codes) s += c + "\n";
    return s;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Starts the window in `folder` with its own runtime folder and a store in
// memory; `screenshot` non-empty: it saves a picture of itself and quits once idle.
std::unique_ptr<ChildProcess> start_window(const fs::path& folder, const fs::path& runtime,
                                           const std::vector<std::string>& args, const std::string& screenshot = {}) {
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv store("ORVALIS_STATE", "memory");
    ScopedEnv run("XDG_RUNTIME_DIR", runtime.c_str());
    ScopedEnv shot("ORVALIS_SCREENSHOT", screenshot.empty() ? nullptr : screenshot.c_str());
    ScopedEnv open("ORVALIS_OPEN", nullptr);
    ScopedEnv engine("ORVALIS_ENGINE", nullptr);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    std::vector<std::string> argv = {window_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::unique_ptr<ChildProcess> p;
    try {
        p = std::make_unique<ChildProcess>(argv);
    } catch (...) {
        fs::current_path(before);
        throw;
    }
    fs::current_path(before);
    return p;
}

// The smallest mean difference per channel between `part` and a same-sized
// piece of `image` whose corner lies in the first `reach` × `reach` pixels.
double best_match(const QImage& image, const QImage& part, int reach) {
    double best = 1e9;
    for (int oy = 0; oy + part.height() <= image.height() && oy < reach; ++oy) {
        for (int ox = 0; ox + part.width() <= image.width() && ox < reach; ++ox) {
            long long sum = 0;
            for (int y = 0; y < part.height(); ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(image.constScanLine(oy + y)) + ox;
                const auto* b = reinterpret_cast<const QRgb*>(part.constScanLine(y));
                for (int x = 0; x < part.width(); ++x)
                    sum += std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) +
                           std::abs(qBlue(a[x]) - qBlue(b[x]));
            }
            best = std::min(best, static_cast<double>(sum) / (3.0 * part.width() * part.height()));
        }
    }
    return best;
}

TEST(WindowProcess, StartedFromAnotherFolderShowsItsLogo) {
    TempDir work, runtime;
    const std::string shot = (work.path() / "window.png").string();
    auto window = start_window(work.path(), runtime.path(), {}, shot);
    ASSERT_EQ(window->wait_exit(90s), 0) << window->err();
    const std::string out = joined(window->out_lines());
    for (const char* line : {"[DEBUG] Working directory: ", "[DEBUG] Assets folder exists: False",
                             "[DEBUG] Packaged executable: True",
                             "[DEBUG] Built-in assets: :/orvalis/assets ['logo.ico', 'logo.png']",
                             "[DEBUG] Using icon: :/orvalis/assets/logo.ico"})
        EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
    EXPECT_FALSE(contains(out, "Files in assets/")) << out;

    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull());
    picture = picture.convertToFormat(QImage::Format_RGB32);
    // The logo as the header shows it: 40 × 40 on the header's colour.
    const QImage logo = QImage(ORVALIS_SOURCE_DIR "/assets/logo.png")
                            .scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(logo.isNull());
    QImage expected(40, 40, QImage::Format_RGB32);
    expected.fill(QColor(ecosystem::SURFACE_HEADER));
    {
        QPainter painter(&expected);
        painter.drawImage(0, 0, logo);
    }
    // Without its pictures the header would show the "TS" tile there instead.
    EXPECT_LT(best_match(picture, expected, 100), 4.0);
}

TEST(WindowProcess, OpensThePdfsAndFoldersOfItsCommandLine) {
    TempDir work, runtime;
    const auto one = fixtures::make_document(fixtures::Layout::A4x24, 1, 21);
    const auto two = fixtures::make_document(fixtures::Layout::Label58x40, 3, 22);
    fs::create_directory(work.path() / "folder");
    write_label_pdf(work, "folder/one.pdf", one.pages);
    write_label_pdf(work, "folder/two.pdf", two.pages);
    auto window = start_window(work.path(), runtime.path(), {"folder"}, (work.path() / "shot.png").string());
    ASSERT_EQ(window->wait_exit(120s), 0) << window->err();
    EXPECT_EQ(read_file(work.path() / "folder/one.csv"), csv_of(fixtures::all_codes(one)));
    EXPECT_EQ(read_file(work.path() / "folder/two.csv"), csv_of(fixtures::all_codes(two)));
}

TEST(WindowProcess, ASecondStartHandsItsPdfToTheOpenWindowAndEnds) {
    TempDir work, runtime;
    const auto doc = fixtures::make_document(fixtures::Layout::A4x24, 2, 23);
    write_label_pdf(work, "labels.pdf", doc.pages);
    auto first = start_window(work.path(), runtime.path(), {});
    ASSERT_TRUE(wait_until([&] { return fs::exists(runtime.path() / "orvalis-window"); }, 60s)) << first->err();
    EXPECT_FALSE(fs::exists(work.path() / "labels.csv"));

    // Relative to the second start's folder, as a file manager or a shell gives it.
    auto second = start_window(work.path(), runtime.path(), {"labels.pdf"});
    EXPECT_EQ(second->wait_exit(20s), 0) << second->err();
    EXPECT_FALSE(contains(joined(second->out_lines()), "Application startup diagnostics"));

    const fs::path csv = work.path() / "labels.csv";
    ASSERT_TRUE(wait_until([&] { return fs::exists(csv); }, 90s)) << joined(first->out_lines()) << first->err();
    EXPECT_EQ(read_file(csv), csv_of(fixtures::all_codes(doc)));
    EXPECT_EQ(first->wait_exit(0ms), -1) << "the first window is still open";
    first->send(SIGTERM);
    first->wait_exit(20s);
}

// A shutdown or `kill` (SIGTERM), a logout or a closed terminal (SIGHUP) and
// Ctrl+C in the starting terminal end the window as a close would: the run
// stops after its page, the codes read so far are saved under the partial
// name, and the program ends by itself — also when the signal comes twice at
// once, as it does when sent to the program and then to its group.
TEST(WindowProcess, ASignalDuringARunSavesThePartialCodesBeforeItEnds) {
    TempDir work;
    const auto doc = fixtures::make_document(fixtures::Layout::A4x24, 80, 24);
    write_label_pdf(work, "long.pdf", doc.pages);
    const auto all = fixtures::all_codes(doc);
    const struct {
        const char* name;
        int signal, times;
    } cases[] = {{"SIGTERM", SIGTERM, 1}, {"SIGTERM twice", SIGTERM, 2}, {"SIGHUP twice", SIGHUP, 2}, {"Ctrl+C", SIGINT, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runtime;
        // On many cores the 77 pages after the third could all be read
        // before the signal is taken.
        auto window = [&] {
            const OneCore one_core;
            return start_window(work.path(), runtime.path(), {"long.pdf"});
        }();
        ASSERT_TRUE(wait_until(
            [&] {
                for (const auto& l : window->out_lines())
                    if (contains(l, "[>] стр. 3 ")) return true;
                return false;
            },
            90s))
            << joined(window->out_lines()) << window->err();
        for (int i = 0; i < c.times; ++i) window->send(c.signal);
        EXPECT_EQ(window->wait_exit(60s), 0) << window->err();
        EXPECT_FALSE(fs::exists(work.path() / "long.csv"));
        ASSERT_TRUE(fs::exists(work.path() / "long.partial.csv")) << joined(window->out_lines());
        const auto saved = lines_of(read_file(work.path() / "long.partial.csv"));
        EXPECT_GE(saved.size(), 72u);
        EXPECT_LT(saved.size(), all.size());
        EXPECT_EQ(saved, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(saved.size())));
        fs::remove(work.path() / "long.partial.csv");
    }
}

TEST(WindowProcess, AnswersHelpAndVersionAndRefusesUnknownOptions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, "orvalis 8.4\n", ""},
        {{"--help"}, 0, "Использование: orvalis [ПУТЬ...]", ""},
        {{"--no-such-option"}, 2, "", "Неизвестный параметр: --no-such-option"},
    };
    TempDir runtime;
    for (const auto& c : cases) {
        std::vector<std::string> argv = {window_program()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run_process(argv, {"QT_QPA_PLATFORM=offscreen", "ORVALIS_STATE=memory",
                                          "XDG_RUNTIME_DIR=" + runtime.path().string()});
        EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
        EXPECT_TRUE(contains(r.out, c.out)) << c.args[0] << "\n" << r.out;
        EXPECT_TRUE(contains(r.err, c.err)) << c.args[0] << "\n" << r.err;
    }
}

}  // namespace
}  // namespace orvalis::test
