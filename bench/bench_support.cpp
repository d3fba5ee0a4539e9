/*
 * Measures programs by starting them as fresh processes and passing the figures back through small
 * text files beside the PDF, since the children's output goes to /dev/null. run_cli and
 * floor_in_child start this same program again with a child mode; run_child_mode, which has to be
 * called before a benchmark reads its own options, does the work there and writes the file. The
 * parent waits, reads the file and deletes it. The file names are fixed, so two measurements in
 * one folder must not overlap.
 */
#include "bench_support.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recognition/extraction.hpp"
#include "recognition/modes.hpp"

extern char** environ;

namespace orvalis::bench {
namespace fs = std::filesystem;

namespace {

// Every page at the zoom the extraction renders it, one thread.
double floor_one_thread(const std::string& pdf, double rest_zoom) {
    // The clock starts before the document is opened, so opening it is part of the floor.
    const auto t0 = Clock::now();
    const recognition::PdfDocument doc(pdf);
    for (int i = 0; i < doc.page_count(); ++i) {
        const auto img = recognition::render_page(doc.load_page(i), i == 0 ? 2.5 : rest_zoom);
        // An empty picture would make the floor look quicker than rendering is, so the process
        // stops instead of reporting a time.
        if (img.pixels.empty()) std::abort();
    }
    return seconds_since(t0);
}

// Every page at zoom 2.5, RGB, `jobs` threads with a document each.
double floor_all_cores(const std::string& pdf, int jobs) {
    const auto t0 = Clock::now();
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&] {
            const recognition::PdfDocument doc(pdf);
            // Each thread claims the next unrendered page, so slow pages do not hold up the
            // others. With 5 pages and 2 threads, pages 0 to 4 are handed out once each, then the
            // threads draw 5 and 6 and stop.
            for (int i; (i = next++) < doc.page_count();) {
                const auto img = recognition::render_page(doc.load_page(i), 2.5);
                if (img.pixels.empty()) std::abort();
            }
        });
    for (auto& t : threads) t.join();
    return seconds_since(t0);
}

std::string self_path() { return fs::canonical("/proc/self/exe").string(); }

}  // namespace

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

Accuracy Accuracy::worst(const Accuracy& o) const {
    return {std::min(recall, o.recall), std::min(precision, o.precision), in_order && o.in_order};
}

Accuracy accuracy(const std::vector<std::string>& truth, const std::vector<std::string>& found) {
    // Counts how often each code is still wanted. Truth A A B against found A B B C gives 2 hits:
    // recall 2/3, precision 2/4.
    std::map<std::string, long> want;
    for (const auto& c : truth) ++want[c];
    long hit = 0;
    for (const auto& c : found)
        if (auto it = want.find(c); it != want.end() && it->second > 0) --it->second, ++hit;
    // An empty side scores 1 instead of dividing by zero. The order only holds if both lists are
    // equal, so one missing or extra code also breaks it.
    return {truth.empty() ? 1.0 : static_cast<double>(hit) / truth.size(),
            found.empty() ? 1.0 : static_cast<double>(hit) / found.size(), found == truth};
}

int run_child_mode(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--run-measured") {
        const auto [seconds, kb] = spawn_and_wait(std::vector<std::string>(argv + 3, argv + argc));
        // run_cli reads these two numbers back in this order.
        std::ofstream(argv[2]) << seconds << ' ' << kb << '\n';
        return 0;
    }
    if (argc == 6 && std::string(argv[1]) == "--floor") {  // --floor OUT PDF JOBS REST_ZOOM
        const int jobs = std::stoi(argv[4]);
        const double seconds = jobs == 1 ? floor_one_thread(argv[3], std::stod(argv[5])) : floor_all_cores(argv[3], jobs);
        std::ofstream(argv[2]) << seconds << '\n';
        return 0;
    }
    return -1;
}

// Linux hands a process started by posix_spawn the peak memory of its parent
// as its own starting peak, so the tool is started through a fresh, small
// copy of this program (--run-measured), whose own peak is what passes on.
std::pair<double, long> spawn_and_wait(std::vector<std::string> args) {
    std::vector<char*> argv;
    // These pointers lead into args, which must stay unchanged until the child has been started.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Taken before the spawn, so the process's start-up counts.
    const auto t0 = Clock::now();
    pid_t pid = 0;
    // argv[0] is used as a path; posix_spawn does not search PATH.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start " << args[0] << "\n";
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 rather than waitpid, because it also returns the child's resource usage; Linux gives
    // ru_maxrss in kilobytes.
    wait4(pid, &status, 0, &usage);
    return {seconds_since(t0), usage.ru_maxrss};
}

double floor_in_child(const std::string& pdf, int jobs, double rest_zoom) {
    const fs::path report = fs::path(pdf).parent_path() / "floor.txt";
    spawn_and_wait({self_path(), "--floor", report.string(), pdf, std::to_string(jobs), std::to_string(rest_zoom)});
    double seconds = 0;
    std::ifstream(report) >> seconds;
    fs::remove(report);
    return seconds;
}

double extraction_zoom(const std::vector<std::vector<std::string>>& truth) {
    // Leading pages without codes are skipped: pages with 0, 24 and 24 codes give 24. If no page
    // has any, the mode is chosen for 0.
    const auto first = std::find_if(truth.begin(), truth.end(), [](const auto& t) { return !t.empty(); });
    const int first_codes = first == truth.end() ? 0 : static_cast<int>(first->size());
    return recognition::recognition_mode(recognition::mode_for_first_page(first_codes)).zoom;
}

CliRun run_cli(const std::vector<std::string>& cli, const std::string& pdf, int jobs) {
    const fs::path report = fs::path(pdf).parent_path() / "measured.txt";
    std::vector<std::string> args = {self_path(), "--run-measured", report.string()};
    args.insert(args.end(), cli.begin(), cli.end());
    args.insert(args.end(), {"extract", "--quiet"});
    if (jobs > 0) args.insert(args.end(), {"--jobs", std::to_string(jobs)});
    args.push_back(pdf);
    // The returned pair describes the intermediate copy and is ignored; the tool's own figures
    // come from the report file.
    spawn_and_wait(args);
    CliRun run;
    long kb = 0;
    std::ifstream(report) >> run.seconds >> kb;
    fs::remove(report);
    run.peak_mb = kb / 1024.0;
    const fs::path csv = fs::path(pdf).replace_extension(".csv");
    std::ifstream in(csv, std::ios::binary);
    for (std::string line; std::getline(in, line);) run.codes.push_back(line);
    in.close();
    // Removes every CSV in the PDF's folder, not just the one read, so the PDF needs a folder with
    // no CSV worth keeping.
    for (const auto& entry : fs::directory_iterator(fs::path(pdf).parent_path()))
        if (entry.path().extension() == ".csv") fs::remove(entry.path());
    return run;
}

std::vector<std::string> cli_command() {
    // Goes up from the program to its folder and then to the build folder: build/bench/x leads to
    // build/orvalis-cli.
    return {(fs::canonical("/proc/self/exe").parent_path().parent_path() / "orvalis-cli").string()};
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    // "a,,b" gives an empty middle part, while a trailing comma or an empty string adds none.
    for (std::string part; std::getline(in, part, ',');) out.push_back(part);
    return out;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    // Runs of blanks count as one and quotes have no meaning, so a path containing a blank is
    // split.
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace orvalis::bench
