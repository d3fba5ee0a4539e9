/*
 * Runs a program with its output and error sent into two pipes, each drained by its own thread
 * into a string. Those threads and the waiting methods share one mutex and one condition variable:
 * every chunk read and every stream that ends wakes the waiters, which then check the whole text
 * again. wait_exit collects the exit status once and keeps it.
 */
#include "support/child_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace orvalis::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // posix_spawn takes non-const char pointers, so they point into this copy, which must live
    // until the call returns.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, copy[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end open, read would never report the end of the stream and
    // the reader threads could not finish.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("не запускается " + argv[0]);
    }
    out_reader_ = std::thread([this, fd = out[0]] { pump(fd, out_); });
    err_reader_ = std::thread([this, fd = err[0]] { pump(fd, err_); });
}

ChildProcess::~ChildProcess() {
    // -2 means the status has not been collected. After that the pid may belong to another
    // process, so it must not be signalled. Killing comes before joining, because the readers end
    // only when the pipes close.
    if (status_ == -2 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
}

void ChildProcess::pump(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        // Locked only after read returns, so a silent program does not block the other methods.
        std::lock_guard lock(mutex_);
        into.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    --open_streams_;
    changed_.notify_all();
}

std::vector<std::string> ChildProcess::out_lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A last line without its newline is left out: "a\nb" gives only "a".
    for (std::size_t nl; (nl = out_.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(out_.substr(start, nl - start));
    return lines;
}

std::string ChildProcess::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

bool ChildProcess::wait_out_lines(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t count = 0;
        for (char c : out_) count += c == '\n';
        return count >= n;
    });
}

bool ChildProcess::wait_err(const std::string& text, std::chrono::milliseconds timeout, int times) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        int found = 0;
        // Advancing by one character also counts overlapping matches, so "aa" is found twice in
        // "aaa".
        for (std::size_t at = err_.find(text); at != std::string::npos; at = err_.find(text, at + 1)) ++found;
        return found >= times;
    });
}

void ChildProcess::send(int signal) const { kill(pid_, signal); }

int ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (status_ != -2) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int raw = 0;
    for (;;) {
        const pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) break;
        // The status stays -2 here, so the caller may wait again and the destructor still kills
        // the program.
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // The readers may still be behind the program's last lines.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return open_streams_ == 0; });
    return status_;
}

}  // namespace orvalis::test
