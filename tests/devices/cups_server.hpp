// A print spooler of the tests' own: cupsd with its configuration, spool and
// logs in a temporary folder, listening on a local socket only. CUPS_SERVER
// points this process (and its children) at it. Test queues print into files
// ("file:" device URIs) through a pass-through filter, so the file holds
// exactly the document the program sent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace orvalis::test {

struct SpooledJob {
    int id = 0;
    std::string printer;
    std::string title;
    bool completed = false;
};

class CupsServer {
public:
    // Starts cupsd and waits until it answers. Throws std::runtime_error.
    CupsServer();
    // Stops cupsd; its folder goes with the TempDir.
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    const std::string& socket() const { return socket_; }

    // Adds an accepting queue whose output lands in the returned file.
    std::filesystem::path add_queue(const std::string& name);
    void remove_queue(const std::string& name);
    void set_default(const std::string& name);

    // Every job the spooler knows, completed or not.
    std::vector<SpooledJob> jobs() const;
    // Waits until job `id` has completed; false after `timeout`.
    bool wait_completed(int id, std::chrono::milliseconds timeout) const;

private:
    void lpadmin(const std::vector<std::string>& args);
    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
};

// A print server that takes every connection and never answers (a spooler
// hung on a dead network printer): a local socket that is listened on and
// never read. CUPS_SERVER points this process (and its children) at it.
class SilentPrintServer {
public:
    SilentPrintServer();
    ~SilentPrintServer();
    SilentPrintServer(const SilentPrintServer&) = delete;
    SilentPrintServer& operator=(const SilentPrintServer&) = delete;

    const std::string& socket() const { return socket_; }
    // Waits until a client has connected (and waits for its answer); false
    // after `timeout`.
    bool wait_client(std::chrono::milliseconds timeout) const;

private:
    TempDir dir_;
    std::string socket_;
    int fd_ = -1;
};

}  // namespace orvalis::test
