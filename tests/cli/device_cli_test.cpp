// orvalis-cli label | scan | printers, run as real processes against a real
// serial line (socat) and a real spooler (cupsd).
#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "analysis/marking_code.hpp"
#include "support/child_process.hpp"
#include "devices/cups_server.hpp"
#include "devices/device_test_support.hpp"
#include "devices/pty_pair.hpp"
#include "support/test_support.hpp"

namespace orvalis::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives the label, printers and scan commands from outside and checks what reaches standard
// output, standard error, the PNG file and the print queue. Label and printer tests run the tool
// to its end; scan tests keep it running, play the scanner through a pseudo-terminal pair, and
// stop it with a signal. In those the order matters: wait for "connected", write bytes, wait for
// the output, then send the signal, because the child works at its own pace. Codes belong on
// standard output and all messages on standard error, so each stream is checked separately.
const std::string GS = "\x1d";
// GS is joined in rather than written inside the literal: a hex escape takes all hex digits that
// follow, so "\x1d93" would swallow the 93.
const std::string CODE = "0104603726000023215zZ8jLM" + GS + "93dGVz";
// A ceiling for a busy machine, not an expected duration.
constexpr auto LONG = 20s;

TEST(LabelCommand, WritesTheBuiltInLabelWhoseSymbolReadsBack) {
    TempDir dir;
    const fs::path png = dir.path() / "label.png";
    const ProcessResult r = run_process({cli_path(), "label", CODE, "-o", png.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ Этикетка 464×320: " + png.string() + "\n");
    const QImage label(QString::fromStdString(png.string()));
    // Checked before the crop below, whose rectangle has a meaning only on a label of this size.
    ASSERT_EQ(label.size(), QSize(464, 320));
    // A marking code is drawn as GS1 DataMatrix, as on the original label.
    const auto symbol = read_datamatrix_symbol(label.copy(24, 24, 176, 176));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->bytes, CODE);
    // ]d2 is the standard symbology identifier of a GS1 DataMatrix; equal bytes alone would not
    // tell it from a plain DataMatrix.
    EXPECT_EQ(symbol->symbology, "]d2");
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"label.png"});  // no temporary left
}

TEST(LabelCommand, TemplateFileIsUsedAndAMissingOneFallsBackWithItsLogLine) {
    TempDir dir;
    test::write_file(dir.path() / "t.json", R"({"page": {"width_mm": 30, "height_mm": 30, "dpi": 300},
        "elements": [{"type": "datamatrix", "x_mm": 1, "y_mm": 1, "width_mm": 28, "height_mm": 28}]})");
    const fs::path png = dir.path() / "own.png";
    ProcessResult r =
        run_process({cli_path(), "label", CODE, "-o", png.string(), "--template", (dir.path() / "t.json").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage own(QString::fromStdString(png.string()));
    // 30 mm at 300 dpi: 30 / 25.4 × 300 = 354.3, rounded to 354 pixels.
    EXPECT_EQ(own.size(), QSize(354, 354));
    EXPECT_EQ(read_datamatrix(own), CODE);

    // The same PNG path again: the size changes from 354×354 to 464×320, which shows that the old
    // file was replaced by the built-in label. A missing template is a warning with status 0,
    // unlike a broken one, which is refused in the next test.
    r = run_process({cli_path(), "label", "X1", "-o", png.string(), "--template", (dir.path() / "gone.json").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[PRINT] Не загрузить шаблон "), std::string::npos) << r.err;
    EXPECT_EQ(QImage(QString::fromStdString(png.string())).size(), QSize(464, 320));
}

TEST(LabelCommand, BadInputIsSaidAndNothingIsWritten) {
    TempDir dir;
    // The size is a string where a number is needed. The message counts elements from 1 and names
    // the field.
    test::write_file(dir.path() / "bad.json", R"({"elements": [{"type": "text", "content": "x", "size_pt": "big"}]})");
    const fs::path png = dir.path() / "x.png";
    ProcessResult r =
        run_process({cli_path(), "label", CODE, "-o", png.string(), "--template", (dir.path() / "bad.json").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("❌ Ошибка шаблона: Шаблон, элемент 1: «size_pt»"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(png));

    // The output folder does not exist, and the command reports that instead of creating it.
    r = run_process({cli_path(), "label", CODE, "-o", (dir.path() / "no/such/dir/x.png").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("❌ Ошибка: "), std::string::npos) << r.err;

    // Labels that cannot work: refused with the reason, nothing written.
    test::write_file(dir.path() / "dpi0.json", R"({"page": {"dpi": 0}})");
    // Zero lies outside the accepted 50 to 2400, and the message gives both the range and the
    // value found.
    r = run_process({cli_path(), "label", CODE, "-o", png.string(), "--template", (dir.path() / "dpi0.json").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("❌ Ошибка шаблона: Шаблон: «dpi» должно быть от 50 до 2400, а не 0"), std::string::npos) << r.err;
    r = run_process({cli_path(), "label", "", "-o", png.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("❌ Ошибка: пустой код — этикетка не создана"), std::string::npos) << r.err;

    // In turn: no output path, no code, two codes, -o without its value, and an option the command
    // does not know. Each must end with the usage text.
    for (const auto& args : std::vector<std::vector<std::string>>{{"label", CODE},
                                                                   {"label", "-o", png.string()},
                                                                   {"label", "A", "B", "-o", png.string()},
                                                                   {"label", CODE, "-o"},
                                                                   {"label", CODE, "--dpi", "300", "-o", png.string()}}) {
        std::vector<std::string> argv{cli_path()};
        argv.insert(argv.end(), args.begin(), args.end());
        r = run_process(argv);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find("Использование:"), std::string::npos);
    }
    // One check at the end is enough, since the refused runs above that name this path would all
    // have written to it.
    EXPECT_FALSE(fs::exists(png));
}

TEST(PrintersCommand, ListsTheQueuesWithTheDefaultMarked) {
    CupsServer cups;
    // No queue exists yet. That is not an error: status 0, nothing on standard output for a script
    // to mistake for a printer, and the notice on standard error.
    ProcessResult r = run_process({cli_path(), "printers"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Принтеры не найдены"), std::string::npos);
    cups.add_queue("Label_58");
    cups.add_queue("Office");
    cups.set_default("Office");
    r = run_process({cli_path(), "printers"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The default queue is marked by an asterisk, the others by two spaces that keep the names
    // aligned.
    EXPECT_EQ(r.out, "  Label_58\n* Office\n");
}

// Gives each test a serial line of its own: the tool opens line.port(), and the test writes to the
// other end as the scanner would. `dir` must stay declared before `line`, which is built from its
// path; members are initialised in order of declaration.
class ScanCommand : public ::testing::Test {
protected:
    TempDir dir;
    PtyPair line{dir.path()};
};

TEST_F(ScanCommand, PrintsEachCodeAsItArrivesAndStopsCleanlyOnCtrlC) {
    ChildProcess scan({cli_path(), "scan", line.port(), "--baud", "115200"});
    ASSERT_TRUE(scan.wait_err("[SCANNER] " + line.port() + ": connected", LONG)) << scan.err();
    line.write("FIRST\r\n");
    // Waiting here, before anything more is sent, shows that a code is printed on arrival and not
    // held back until the next one.
    ASSERT_TRUE(scan.wait_out_lines(1, LONG));
    // CR and LF each end a code, and the empty pieces between them are dropped, so this adds two
    // lines to FIRST. GS passes through unchanged, while FF and FE, invalid in UTF-8, each become
    // U+FFFD, the bytes EF BF BD.
    line.write("01" + GS + "91xyz\r\xFF\xFE\n\n\r");
    ASSERT_TRUE(scan.wait_out_lines(3, LONG));
    EXPECT_EQ(scan.out_lines(), (std::vector<std::string>{"FIRST", "01" + GS + "91xyz", "\xEF\xBF\xBD\xEF\xBF\xBD"}));
    scan.send(SIGINT);
    // Ctrl+C is the normal way to end a scan, hence status 0.
    EXPECT_EQ(scan.wait_exit(LONG), 0) << scan.err();
    EXPECT_NE(scan.err().find("[SCANNER] " + line.port() + ": stopped"), std::string::npos) << scan.err();
}

// The reader of standard output gone (`orvalis-cli scan … | head -1`): the
// next code is told on standard error, and scanning ends with status 2
// instead of dropping every later code without a word.
TEST_F(ScanCommand, AClosedStandardOutputEndsScanningAndSaysSo) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string err_path = (dir.path() / "err.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not inherit the reading end: as long as anyone holds it, writing to the pipe
    // succeeds and the closed output goes unnoticed.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Standard error goes to a file, which the test can read again and again while the child runs.
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv takes pointers to writable characters, so the strings need names and must live until
    // posix_spawn returns.
    std::string cli_bin = cli_path(), command = "scan", port = line.port();
    std::vector<char*> argv = {cli_bin.data(), command.data(), port.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cli_bin.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[0]);  // the reader is gone
    close(out[1]);
    // Checked after the clean-up, so that a failed start leaves no descriptor open.
    ASSERT_EQ(rc, 0);
    const auto err = [&] { return fs::exists(err_path) ? read_file(err_path) : std::string(); };
    // WNOHANG makes waitpid return 0 while the child runs. The call that returns its pid also
    // reaps it, so this must not be called again after it has given true.
    const auto exited = [&](int& status) { return waitpid(pid, &status, WNOHANG) == pid; };
    int status = 0;
    bool ended = false;
    // The code is sent once the port is open. If "connected" never comes, `ended` stays false and
    // the branch below cleans up.
    if (wait_until([&] { return err().find(": connected") != std::string::npos; }, LONG)) {
        line.write(CODE + "\r\n");
        ended = wait_until([&] { return exited(status); }, LONG);
    }
    if (!ended) {
        // The child has not been reaped here, so the pid is still its own. It is killed and waited
        // for before FAIL leaves the test, or it would go on running.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still scanning: " << err();
    }
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process; a
    // normal exit shows that the tool handled the failed write itself.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << err();
    EXPECT_NE(err().find("❌ Стандартный вывод закрыт, сканирование остановлено. Код не передан: " + CODE), std::string::npos)
        << err();
}

TEST_F(ScanCommand, ReconnectsByItselfWhenTheScannerComesBack) {
    ChildProcess scan({cli_path(), "scan", line.port()});
    ASSERT_TRUE(scan.wait_err(": connected", LONG)) << scan.err();
    line.unplug();
    ASSERT_TRUE(scan.wait_err(": error", LONG)) << scan.err();
    // No --baud was given, so the message also shows the default speed, 9600.
    EXPECT_NE(scan.err().find("[SCANNER] Не удалось открыть " + line.port() + " @ 9600: "), std::string::npos);
    line.plug();
    // The first "connected" is still in the collected text, so the wait is for the second one;
    // otherwise it would end at once.
    ASSERT_TRUE(scan.wait_err(": connected", LONG, 2)) << scan.err();
    line.write("BACK\r");
    ASSERT_TRUE(scan.wait_out_lines(1, LONG));
    EXPECT_EQ(scan.out_lines(), std::vector<std::string>{"BACK"});
    scan.send(SIGTERM);
    EXPECT_EQ(scan.wait_exit(LONG), 0);
}

TEST_F(ScanCommand, PrintsALabelForEachCode) {
    CupsServer cups;
    cups.add_queue("Label_58");
    // Any code, not only marking codes.
    ChildProcess scan({cli_path(), "scan", line.port(), "--print", "Label_58", "--any-code"});
    ASSERT_TRUE(scan.wait_err(": connected", LONG)) << scan.err();
    line.write(CODE + "\r\n0104600000000001\r\n");
    // Two codes were sent, so the wait is for the second confirmation; only then can both jobs be
    // counted.
    ASSERT_TRUE(scan.wait_err("] ✅ Отправлено на «Label_58»", LONG, 2)) << scan.err();
    EXPECT_EQ(scan.out_lines(), (std::vector<std::string>{CODE, "0104600000000001"}));
    EXPECT_NE(scan.err().find("[PRINT "), std::string::npos);
    const auto jobs = cups.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (const auto& j : jobs) EXPECT_EQ(j.title, "Tessarin DataMatrix label");

    cups.remove_queue("Label_58");  // the printer goes away: each code still comes, the failure is said
    line.write("THIRD\r");
    ASSERT_TRUE(scan.wait_err("] ❌ Ошибка печати: ", LONG)) << scan.err();
    // A failed print does not cost the code, and the scan below still ends with status 0.
    EXPECT_EQ(scan.out_lines().back(), "THIRD");
    scan.send(SIGINT);
    EXPECT_EQ(scan.wait_exit(LONG), 0);
}

TEST_F(ScanCommand, CodesThatAreNotMarkingCodesAreNotPrintedAndTheLineSaysWhy) {
    CupsServer cups;
    cups.add_queue("Label_58");
    // The last digit of the GTIN is its check digit. Weighting the 13 digits 0460123456789 by 3
    // and 1 in turn gives 117, and 3 brings it to 120, a multiple of ten. The code below ends its
    // GTIN with 4 and differs in nothing else.
    const std::string marking_code = "0104601234567893" "21" "5Ab'Cd%ef(9-_" + GS + "93dGVz";
    const std::string wrong_digit = "0104601234567894" "21" "5Ab'Cd%ef(9-_" + GS + "93dGVz";
    // Makes sure the good sample passes the check, so that a refusal later on points to the scan
    // command and not to the sample.
    ASSERT_TRUE(analysis::check_marking_code(marking_code).ok) << analysis::check_marking_code(marking_code).reason;
    ChildProcess scan({cli_path(), "scan", line.port(), "--print", "Label_58"});
    ASSERT_TRUE(scan.wait_err(": connected", LONG)) << scan.err();
    line.write("4601234567893\r\n" + marking_code + "\r\n" + wrong_digit + "\r\n");
    // All three codes are shown; the check decides about printing alone.
    ASSERT_TRUE(scan.wait_out_lines(3, LONG));
    ASSERT_TRUE(scan.wait_err("] ✅ Отправлено на «Label_58»", LONG)) << scan.err();
    for (const std::string& refused : {std::string("4601234567893"), wrong_digit}) {
        // The expected reason comes from the same check the command is held to, so the test does
        // not repeat its wording. The assertion that it is not empty keeps the comparison below
        // from matching a blank reason.
        const std::string reason = analysis::check_marking_code(refused).reason;
        ASSERT_FALSE(reason.empty());
        EXPECT_TRUE(scan.wait_err("] ⛔ Не напечатано: " + reason + "\n", LONG)) << scan.err();
    }
    EXPECT_EQ(scan.out_lines(), (std::vector<std::string>{"4601234567893", marking_code, wrong_digit}));
    // Counted after both refusals have been reported, when a wrongly printed label would be in the
    // queue as well.
    EXPECT_EQ(cups.jobs().size(), 1u);
    scan.send(SIGINT);
    EXPECT_EQ(scan.wait_exit(LONG), 0);
}

// A print server that takes every connection and never answers: each code
// is still shown as it arrives, and SIGTERM ends the program, naming the
// labels that were not printed.
TEST_F(ScanCommand, AHangingPrintServerHoldsUpNeitherTheCodesNorTheEnd) {
    SilentPrintServer silent;
    ChildProcess scan({cli_path(), "scan", line.port(), "--print", "Label_58", "--any-code"});
    ASSERT_TRUE(scan.wait_err(": connected", LONG)) << scan.err();
    line.write("FIRST\r\nSECOND\r\nTHIRD\r\n");
    // Much shorter than LONG: the server never answers, so codes that had to wait for it would
    // miss this limit.
    ASSERT_TRUE(scan.wait_out_lines(3, 5s)) << "codes waited for the printer: " << scan.err();
    EXPECT_EQ(scan.out_lines(), (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}));
    scan.send(SIGTERM);
    EXPECT_EQ(scan.wait_exit(LONG), 0) << scan.err();
    // FIRST was already being printed and is reported as interrupted. SECOND and THIRD were still
    // waiting behind it, so each is named as not printed.
    EXPECT_NE(scan.err().find("] ❌ Ошибка печати: печать прервана"), std::string::npos) << scan.err();
    for (const std::string code : {"SECOND", "THIRD"})
        EXPECT_NE(scan.err().find("] ❌ Не напечатано (печать остановлена): " + code), std::string::npos) << scan.err();
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F under one suite name; no
// serial line is needed, as the arguments are refused before a port matters.
TEST(ScanCommandArguments, BadOptionsAreRefused) {
    // Missing port, two ports, a speed that is no number, a speed of zero, then --template and
    // --any-code without the --print they belong to, and an argument that printers does not take.
    for (const auto& args : std::vector<std::vector<std::string>>{{"scan"},
                                                                   {"scan", "A", "B"},
                                                                   {"scan", "P", "--baud", "fast"},
                                                                   {"scan", "P", "--baud", "0"},
                                                                   {"scan", "P", "--template", "t.json"},
                                                                   {"scan", "P", "--any-code"},
                                                                   {"printers", "extra"}}) {
        std::vector<std::string> argv{cli_path()};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult r = run_process(argv);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("Использование:"), std::string::npos);
    }
}

}  // namespace
}  // namespace orvalis::test
