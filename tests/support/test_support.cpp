/*
 * Gives the tests real resources to work on: folders and files on disk, child processes with their
 * output captured, label PDFs in plain, encrypted and rendered form, and a limit on CPU cores.
 * Setup failures mostly surface as std::runtime_error, so a test stops there instead of going on
 * with missing data. TempDir and OneCore undo their effect in their destructors, so each must
 * outlive whatever relies on it. write_label_pdf takes the TempDir itself, which ties the PDF's
 * life to that folder.
 */
#include "support/test_support.hpp"

#include <algorithm>
#include <fcntl.h>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvalis::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "orvalis-test-XXXXXX").string();
    // mkdtemp replaces the six X in the buffer itself, so the string must be writable, and it
    // holds the real name only after this call.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With an error code remove_all does not throw on a file it cannot delete; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> list_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A last line without "\n" still counts, and a closing "\n" adds no empty line: "a\nb\n" gives
    // a and b, and an empty text gives no lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> occupy_stamped_names(const fs::path& folder, const std::string& prefix,
                                              const std::string& content, int seconds) {
    std::vector<std::string> taken;
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < seconds; ++i) {
        const std::time_t t = now + i;
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
        taken.push_back(prefix + stamp);
        write_file(folder / (taken.back() + ".csv"), content);
    }
    return taken;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order, before the program starts: its outputs go to the
    // write ends, then the parent's read ends are closed.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    // A program that reads its input meets the end of file at once instead of waiting on the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    for (const auto& kv : extra_env) {
        // The key keeps its "=", so "A=1" replaces "A=0" but leaves "AB=0" alone. An entry must
        // therefore contain "=".
        const auto key = kv.substr(0, kv.find('=') + 1);
        std::erase_if(env_strings, [&](const std::string& s) { return s.rfind(key, 0) == 0; });
        env_strings.push_back(kv);
    }
    // These arrays point into env_strings and argv_copy, so neither may change again before the
    // spawn.
    std::vector<char*> envp, args;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program. It returns the
    // error number instead of setting errno.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write ends: while it held one, the read end would never
    // report the end of the output and the loop below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    ProcessResult res;
    // Both pipes are drained together. Reading one to its end first could hang, with the child
    // blocked on a full buffer in the other.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&res.out, &res.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can come with data still in the pipe, so it leads to a read too; only a read
            // that brings nothing closes the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips an entry with a negative descriptor, so the other pipe can go on
                // alone.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    res.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return res;
}

}  // namespace orvalis::test

#include "recognition/pdf_document.hpp"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace orvalis::test {

std::filesystem::path write_label_pdf(const TempDir& dir, const std::string& name,
                                      const std::vector<fixtures::PageOut>& pages) {
    const auto path = dir.path() / name;
    fixtures::write_pdf(path.string(), pages);
    return path;
}

void encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& user_password) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    pdf_document* doc = nullptr;
    bool ok = true;
    fz_var(doc);
    // Built before fz_try because MuPDF reports errors by longjmp, which would skip the string's
    // destructor. Options are separated by commas, so the password must not contain one. Password
    // "x" gives the owner password "x-owner".
    const std::string args = "encrypt=aes-256,user-password=" + user_password + ",owner-password=" + user_password + "-owner";
    fz_try(ctx) {
        doc = pdf_open_document(ctx, in.c_str());
        pdf_write_options opts{};
        pdf_parse_write_options(ctx, &opts, args.c_str());
        pdf_save_document(ctx, doc, out.c_str(), &opts);
    }
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    // Only a flag is set here, so that the context is released before the C++ exception is thrown.
    fz_catch(ctx) { ok = false; }
    fz_drop_context(ctx);
    if (!ok) throw std::runtime_error("cannot encrypt " + in.string());
}

recognition::Image render_pdf_page(const std::filesystem::path& pdf, int index, double zoom) {
    const recognition::PdfDocument doc(pdf.string());
    return recognition::render_page(doc.load_page(index), zoom);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is asked before the clock, so it is tried at least once even with a zero
    // timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

OneCore::OneCore() {
    // Pid 0 is the calling thread. Threads and processes it starts later inherit the mask. On
    // failure set_ stays false and the destructor leaves the affinity alone.
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before_)) {
            // The core comes from the allowed set, since core 0 may be outside it: with cores 2
            // and 3 allowed this picks 2.
            CPU_SET(cpu, &one);
            break;
        }
    set_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

OneCore::~OneCore() {
    if (set_) sched_setaffinity(0, sizeof before_, &before_);
}

}  // namespace orvalis::test
