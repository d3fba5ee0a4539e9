/*
 * Runs socat as a child process to join two pseudo-terminals, and feeds bytes into one end for a
 * program to read at the other. The constructor fixes the link names and plugs in; plug() spawns
 * socat, waits for both links and opens the writing end, while unplug() undoes this, also when
 * plug() fails halfway. pid_ and fd_ hold the state, and write() needs an open fd_.
 */
#include "devices/pty_pair.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace orvalis::test {
namespace {
std::atomic<int> g_counter{0};
}

PtyPair::PtyPair(const std::filesystem::path& dir) {
    const std::string stem = (dir / ("scan" + std::to_string(getpid()) + "_" + std::to_string(++g_counter))).string();
    port_ = stem + "_port";
    device_ = stem + "_dev";
    plug();
}

PtyPair::~PtyPair() { unplug(); }

void PtyPair::plug() {
    if (pid_ > 0) return;
    std::vector<std::string> args{"socat", "pty,raw,echo=0,link=" + device_, "pty,raw,echo=0,link=" + port_};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change until the spawn is done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "socat", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("socat не запускается");
    // Stored before the wait, so that unplug() can stop the child if the links never appear.
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(device_.c_str(), F_OK) != 0 || access(port_.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            unplug();
            throw std::runtime_error("socat не создал " + port_);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fd_ = open(device_.c_str(), O_WRONLY | O_NOCTTY);
    if (fd_ < 0) {
        unplug();
        throw std::runtime_error("не открыть " + device_ + ": " + std::strerror(errno));
    }
}

void PtyPair::unplug() {
    if (fd_ >= 0) close(fd_), fd_ = -1;
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // socat removes its links on a clean exit; make sure of it.
    unlink(device_.c_str());
    unlink(port_.c_str());
}

void PtyPair::write(std::string_view bytes) {
    if (fd_ < 0) throw std::runtime_error("линия не подключена");
    while (!bytes.empty()) {
        // A write may take only part of the bytes; the loop goes on with the rest.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("запись в линию: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace orvalis::test
