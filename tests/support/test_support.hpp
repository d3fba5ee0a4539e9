// Helpers shared by the tests: temporary folders, files, child processes.
#pragma once

#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvalis::test {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& data);
// Names of the entries of a folder, sorted.
std::vector<std::string> list_names(const std::filesystem::path& folder);
// Lines of a text, each without its "\n".
std::vector<std::string> lines_of(const std::string& text);

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out, err;
};

// Runs a program with an argument vector (no shell) and collects its output.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

// Sets or clears an environment variable for the life of the guard.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_.c_str(), old_->c_str(), 1) : unsetenv(name_.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Creates `prefix` + time stamp + ".csv" holding `content` for this second and
// the next `seconds` − 1, so that a name stamped during the test is surely
// taken; returns the names without ".csv".
std::vector<std::string> occupy_stamped_names(const std::filesystem::path& folder, const std::string& prefix,
                                              const std::string& content, int seconds = 3);

// Asks `done` every 50 ms until it holds (true) or `timeout` has passed (false).
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// While it lives, this process and the processes it starts run on one core
// only (the first it may use): a run a test interrupts then lasts long
// enough however many cores the machine has.
class OneCore {
public:
    OneCore();
    ~OneCore();
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;
    bool set() const { return set_; }  // false where the system refused

private:
    cpu_set_t before_{};
    bool set_ = false;
};

// The command-line tool built beside the tests.
inline const char* cli_path() { return ORVALIS_CLI_PATH; }

}  // namespace orvalis::test

#include "recognition/engine.hpp"
#include "recognition/image_ops.hpp"
#include "support/label_pdf.hpp"

namespace orvalis::test {

// Selects an engine for the life of the guard, then goes back to zxing-cpp.
class EngineGuard {
public:
    explicit EngineGuard(recognition::Engine e) { recognition::select_engine(e); }
    ~EngineGuard() { recognition::select_engine(recognition::Engine::Zxing); }
};

// Writes the pages as a PDF in `dir` and returns its path.
std::filesystem::path write_label_pdf(const TempDir& dir, const std::string& name,
                                      const std::vector<fixtures::PageOut>& pages);

// Saves a copy of `in` that opens only with `user_password` (AES-256).
void encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& user_password);

// Renders page `index` of a PDF at `zoom`.
recognition::Image render_pdf_page(const std::filesystem::path& pdf, int index, double zoom);

}  // namespace orvalis::test
