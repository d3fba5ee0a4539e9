// A serial line for the scanner tests: socat joins two pseudo-terminals and
// names them by links. The test writes into `device()` (the scanner's end);
// the program reads `port()`. Stopping socat is unplugging the scanner;
// starting it again on the same link names is plugging it back.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace orvalis::test {

class PtyPair {
public:
    // Links are made in `dir` with names that include the process id and a
    // counter, so that parallel tests never share a port (or its lock file).
    explicit PtyPair(const std::filesystem::path& dir);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& port() const { return port_; }
    const std::string& device() const { return device_; }

    // Starts socat and waits until both links exist. Throws std::runtime_error.
    void plug();
    // Ends socat (its links go with it).
    void unplug();
    bool plugged() const { return pid_ > 0; }

    // Writes all bytes into the scanner's end.
    void write(std::string_view bytes);

private:
    std::string port_, device_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

}  // namespace orvalis::test
