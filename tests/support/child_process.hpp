// A program run in the background with its standard output and error read
// as they come (for commands that run until they are interrupted).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::test {

class ChildProcess {
public:
    // Starts argv[0] with the argument vector (no shell). Throws std::runtime_error.
    explicit ChildProcess(const std::vector<std::string>& argv);
    // Kills the program if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Complete lines of standard output so far.
    std::vector<std::string> out_lines() const;
    std::string err() const;
    bool wait_out_lines(std::size_t n, std::chrono::milliseconds timeout) const;
    // Waits until standard error contains `text` at least `times` times.
    bool wait_err(const std::string& text, std::chrono::milliseconds timeout, int times = 1) const;

    void send(int signal) const;
    // The exit status, or -1 when the program did not exit normally within
    // `timeout`. Once it has exited, what it wrote is all read (for a few
    // seconds at most, should another process keep its output open).
    int wait_exit(std::chrono::milliseconds timeout);

private:
    void pump(int fd, std::string& into);
    pid_t pid_ = -1;
    int status_ = -2;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string out_, err_;
    int open_streams_ = 2;  // standard output and error not yet at their end
    std::thread out_reader_, err_reader_;
};

}  // namespace orvalis::test
