// orvalis-cli's progress line: its wording and width, and the real tool with
// its standard error on a pseudo-terminal (the line is drawn, rewritten in
// place, cleared at the end) and on a pipe (never drawn).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

#include "cli/terminal.hpp"
#include "support/test_support.hpp"

// The wording and width tests call progress_text directly with figures built by hand, while the
// others run the real tool and examine the bytes it sent. run_on_terminal starts the tool with
// this process's environment, collects the terminal's and the pipe's bytes separately until both
// end, and then reaps the child. drawings cuts the terminal's bytes at each clear sequence to
// recover the texts drawn. The ProgressLine fixture gives each of its tests a fresh directory with
// a 40-page PDF.
extern char** environ;

namespace orvalis::cli {
namespace {

// Counts the bytes that do not continue a character (10xxxxxx), so "стр" is 6 bytes but 3 code
// points. This equals the width on screen as long as each character takes one cell.
std::size_t code_points(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 110 means 2 bytes, 1110 means 3, 11110
        // means 4. A continuation byte in lead position gives 0 and is refused.
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The size test catches a character cut in half: "стр" shortened to 5 bytes has a two-byte
        // lead at index 4, and 4 + 2 > 5.
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

ProgressFigures figures(const std::string& file, int done, int total, long long codes, double rate = 0,
                        double left = -1, int index = 1, int count = 1) {
    ProgressFigures f;
    // Progress over all files, with finished files counted whole: page 3 of 3 in file 2 of 4 gives
    // (1 + 1) / 4 = 0.5, six of the bar's twelve cells. The cast keeps 250/500 from becoming 0,
    // and total must not be zero.
    f.fraction = (index - 1 + static_cast<double>(done) / total) / count;
    f.file = file;
    f.file_index = index;
    f.file_count = count;
    f.done = done;
    f.total = total;
    f.codes = codes;
    f.pages_per_second = rate;
    f.seconds_left = left;
    return f;
}

TEST(ProgressText, TellsFilePagesCodesSpeedAndTimeLeft) {
    struct Case {
        ProgressFigures f;
        const char* line;
    };
    // The rows pin the rounding: 7.1 seconds become 0:08, 35.24 pages a second become 35, but 3.46
    // keeps a decimal as 3,5. Zero codes, a zero rate and a time left of -1 drop their parts,
    // while a time left of 0 is still shown as 0:00. The file counter appears only in the row with
    // several files.
    const std::vector<Case> cases = {
        {figures("labels.pdf", 1, 500, 24), "[............] labels.pdf · стр. 1/500 · кодов 24"},
        {figures("labels.pdf", 250, 500, 6000, 35.24, 7.1),
         "[######......] labels.pdf · стр. 250/500 · кодов 6000 · 35 стр/с · осталось 0:08"},
        {figures("labels.pdf", 10, 40, 0, 3.46, 8.67), "[###.........] labels.pdf · стр. 10/40 · 3,5 стр/с · осталось 0:09"},
        {figures("big.pdf", 1, 90000, 24, 24.0, 3725), "[............] big.pdf · стр. 1/90000 · кодов 24 · 24 стр/с · осталось 1:02:05"},
        {figures("b.pdf", 3, 3, 72, 0, -1, 2, 4), "[######......] файл 2/4 · b.pdf · стр. 3/3 · кодов 72"},
        {figures("done.pdf", 2, 2, 48, 12, 0), "[############] done.pdf · стр. 2/2 · кодов 48 · 12 стр/с · осталось 0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(progress_text(c.f, 200), c.line);
}

TEST(ProgressText, NeverWiderThanTheTerminal) {
    const std::string name = "этикетки_поставки_номер_двенадцать_для_склада_в_подольске_партия_семь.pdf";
    for (int columns : {200, 100, 80, 60, 40, 20, 8, 1}) {
        const std::string line = progress_text(figures(name, 120, 500, 2880, 35.2, 10.8, 3, 12), columns);
        // One column stays free, since a line that fills the terminal may wrap and could then not
        // be rewritten in place. At 1 column nothing may be drawn.
        EXPECT_LE(code_points(line), static_cast<std::size_t>(std::max(columns - 1, 0))) << columns << ": " << line;
        EXPECT_TRUE(valid_utf8(line)) << columns;
        // The name gives way first, then the bar: the figures stay whole.
        if (columns >= 80) {
            EXPECT_NE(line.find("файл 3/12 · этик"), std::string::npos) << line;
            EXPECT_NE(line.find(" · стр. 120/500 · кодов 2880 · 35 стр/с · осталось 0:11"), std::string::npos)
                << line;
        }
        if (columns >= 100) {
            // File 3 of 12 at page 120 of 500 is (2 + 0.24) / 12 of the run, which fills 2 whole
            // cells of 12.
            EXPECT_EQ(line.rfind("[##..........] ", 0), 0u) << line;
            // Both the start and the end of the name must survive, so the cut falls in its middle.
            EXPECT_NE(line.find("этикетки"), std::string::npos) << line;
            EXPECT_NE(line.find("семь.pdf"), std::string::npos) << line;
        }
    }
    EXPECT_NE(progress_text(figures(name, 1, 2, 0), 60).find("…"), std::string::npos);
}

// ---- the tool on a pseudo-terminal -------------------------------------------------------

struct TtyRun {
    // Stays -1 unless the tool exits by itself, so a death by signal never passes for success.
    int status = -1;
    std::string tty;  // what reached the terminal
    std::string out;  // standard output when it went to a pipe
    double seconds = 0;
};

// Runs orvalis-cli with standard error (and, with `stdout_too`, standard
// output) on a pseudo-terminal `columns` wide.
TtyRun run_on_terminal(const std::vector<std::string>& args, bool stdout_too, int columns) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, stdout_too ? slave : out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    // The actions run in the order they were added, so the originals may be closed only after the
    // copies onto 1 and 2 exist.
    for (int fd : {master, slave, out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> argv = {test::cli_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_args;
    // These pointers lead into the strings of argv, which must stay unchanged until the spawn
    // call; the list has to end with a null pointer.
    for (auto& a : argv) c_args.push_back(a.data());
    c_args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own copies of the writing ends, or the reading ends would never
    // report that the child has finished.
    close(slave);
    close(out[1]);
    // posix_spawn returns its error number directly. The two descriptors still open are closed
    // before the throw.
    if (rc != 0) {
        close(master);
        close(out[0]);
        throw std::runtime_error("cannot start orvalis-cli");
    }
    TtyRun r;
    pollfd fds[2] = {{master, POLLIN, 0}, {out[0], POLLIN, 0}};
    std::string* into[2] = {&r.tty, &r.out};
    int open_count = 2;
    char buf[4096];
    // Both streams are drained in one loop, so the child cannot block on a full one while the
    // other is being awaited. A minute without any output ends the loop.
    while (open_count > 0 && poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            // A hangup also leads to a read, because output may still be waiting and only the read
            // tells when it is used up.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<std::size_t>(n));
            } else {  // end of file; a terminal whose other side is closed says EIO
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, so the other stream can go on
                // alone.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    // Descriptors are left here only if poll timed out or failed.
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int raw = 0;
    waitpid(pid, &raw, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Carriage return to the first column, then the escape that erases to the end of the line.
constexpr const char* CLEAR = "\r\033[K";

// The texts drawn on the line, in order.
std::vector<std::string> drawings(const std::string& tty) {
    std::vector<std::string> drawn;
    std::size_t at = 0;
    while ((at = tty.find(CLEAR, at)) != std::string::npos) {
        at += std::string(CLEAR).size();
        // A drawing ends at the next carriage return, which is also how the next CLEAR begins.
        // "\r\033[Kab\r\033[K" therefore yields just "ab": the last clear has no text after it and
        // is dropped.
        const std::size_t end = tty.find_first_of("\r\n", at);
        const std::string text = tty.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!text.empty()) drawn.push_back(text);
    }
    return drawn;
}

class ProgressLine : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string pdf;
    std::string csv;

    void SetUp() override {
        // Long enough (one page worker) for the line to be drawn more than once.
        const auto doc = fixtures::make_document(fixtures::Layout::A4x24, 40, 31);
        const std::string name = "этикетки_поставки_номер_двенадцать_для_склада_партия_семь";
        pdf = test::write_label_pdf(dir, name + ".pdf", doc.pages).string();
        // The tests expect the CSV beside the PDF under the same base name.
        csv = (dir.path() / (name + ".csv")).string();
    }
};

TEST_F(ProgressLine, OnATerminalOneLineRewritesItselfAndIsClearedAtTheEnd) {
    const int columns = 70;
    const TtyRun r = run_on_terminal({"extract", "--jobs", "1", pdf}, false, columns);
    ASSERT_EQ(r.status, 0) << r.out << r.tty;
    ASSERT_TRUE(std::filesystem::exists(csv));

    // Nothing but the line itself reached the terminal: no line feed at all.
    EXPECT_EQ(r.tty.find('\n'), std::string::npos) << r.tty;
    // Guards the subtraction below, which would wrap around on shorter output.
    ASSERT_GE(r.tty.size(), std::string(CLEAR).size());
    EXPECT_EQ(r.tty.substr(r.tty.size() - std::string(CLEAR).size()), CLEAR) << "cleared at the end";
    const auto drawn = drawings(r.tty);
    ASSERT_GE(drawn.size(), 2u) << r.tty;
    bool speed_shown = false;
    for (const auto& text : drawn) {
        EXPECT_LE(code_points(text), static_cast<std::size_t>(columns - 1)) << text;
        EXPECT_NE(text.find("/40"), std::string::npos) << text;
        // One drawing with speed and time left is enough, as early ones may not have a rate yet.
        speed_shown = speed_shown || (text.find(" стр/с · осталось ") != std::string::npos);
    }
    EXPECT_TRUE(speed_shown) << r.tty;
    // A few drawings a second at most.
    EXPECT_LE(static_cast<double>(drawn.size()),
              std::ceil(r.seconds / std::chrono::duration<double>(PROGRESS_INTERVAL).count()) + 1)
        << drawn.size() << " drawings in " << r.seconds << " s";

    // The result lines, on their pipe, are as without a terminal: page lines included.
    EXPECT_NE(r.out.find("[SAVED] CSV сохранен: " + csv), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[>] "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST_F(ProgressLine, SharingTheTerminalWithTheResultsItGivesWayToEachLine) {
    const TtyRun r = run_on_terminal({"extract", "--jobs", "1", pdf}, true, 100);
    ASSERT_EQ(r.status, 0) << r.tty;
    EXPECT_FALSE(drawings(r.tty).empty()) << r.tty;
    // No line per page: the progress line tells the pages.
    EXPECT_EQ(r.tty.find("[>] "), std::string::npos) << r.tty;
    // The total follows from the fixture: 40 pages of 24 labels are 960 codes.
    for (const std::string line : {"[SAVED] CSV сохранен: ", "Итого: CSV записано 1, кодов 960"}) {
        const std::size_t at = r.tty.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.tty;
        // Each result line starts on a line of its own, never after a drawing.
        const bool after_clear = at >= 3 && r.tty.compare(at - 3, 3, "\033[K") == 0;
        const bool after_newline = at >= 1 && r.tty[at - 1] == '\n';
        EXPECT_TRUE(after_clear || after_newline) << line;
    }
    // The terminal's output processing turns the program's line feed into a carriage return and
    // line feed.
    EXPECT_EQ(r.tty.substr(r.tty.size() - 2), "\r\n") << "the last thing shown is a whole line";
}

TEST_F(ProgressLine, QuietShowsNothingEvenOnATerminal) {
    const TtyRun r = run_on_terminal({"extract", "--quiet", pdf}, false, 80);
    ASSERT_EQ(r.status, 0) << r.tty;
    EXPECT_EQ(r.tty, "");
    EXPECT_EQ(r.out.find("[>] "), std::string::npos) << r.out;
}

TEST_F(ProgressLine, NeverDrawnWhenStandardErrorIsNotATerminal) {
    const auto r = test::run_process({test::cli_path(), "extract", "--jobs", "1", pdf});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.find("стр/с"), std::string::npos);
}

// A file name that holds terminal escapes (a title change, a colour, a bell)
// reaches a terminal escaped, in the result lines and on the progress line
// alike; the same lines into a pipe keep the name as it is.
TEST(TerminalText, ControlCharactersOfAFileNameNeverReachTheTerminal) {
    test::TempDir dir;
    const auto doc = fixtures::make_document(fixtures::Layout::A4x24, 3, 5);
    const std::string name = "ярлыки\x1b]0;взлом\x07\x1b[31m";
    const std::string pdf = test::write_label_pdf(dir, name + ".pdf", doc.pages).string();
    // Each control byte becomes four visible characters, a backslash, x and two hex digits; the
    // rest of the name is unchanged.
    const std::string escaped = "ярлыки\\x1b]0;взлом\\x07\\x1b[31m";

    const TtyRun shown = run_on_terminal({"extract", "--jobs", "1", pdf}, true, 200);
    ASSERT_EQ(shown.status, 0) << shown.tty;
    // Whole sequences are searched for, not a bare escape byte, because the progress line's own
    // clear contains one.
    for (const char* control : {"\x07", "\x1b]", "\x1b[31m"})
        EXPECT_EQ(shown.tty.find(control), std::string::npos) << control << "\n" << shown.tty;
    EXPECT_NE(shown.tty.find("[SAVED] CSV сохранен: " + (dir.path() / escaped).string() + ".csv"), std::string::npos)
        << shown.tty;

    const TtyRun piped = run_on_terminal({"extract", "--jobs", "1", pdf}, false, 200);
    ASSERT_EQ(piped.status, 0) << piped.tty;
    // The first run has already left a CSV under the plain name in this directory, so this one is
    // expected with an underscore after the base name. The order of the two runs matters.
    EXPECT_NE(piped.out.find("[SAVED] CSV сохранен: " + (dir.path() / name).string() + "_"), std::string::npos)
        << piped.out;
    // drawings has removed the clear sequences, so no escape byte at all may remain.
    for (const std::string& drawn : drawings(piped.tty))
        EXPECT_EQ(drawn.find('\x1b'), std::string::npos) << drawn;
}

}  // namespace
}  // namespace orvalis::cli
