// Extraction speed and accuracy over the label generator's layouts.
//
//   orvalis-bench-extract [--pages N] [--layouts a4x24,dense,...|hard|all] [--jobs N] [--repeat N]
//                         [--memory 30,400]
//
// Every figure comes from a fresh process, so that no run profits from what
// MuPDF cached in an earlier one. For each layout two floors of pure
// rendering, timed inside their process (start-up not counted):
//   - "floor 1 thread": every page rasterised at the zoom the extraction uses
//     (2.5 for page 1, the mode's zoom after it), one thread;
//   - "floor N cores": every page rasterised at zoom 2.5, RGB, by --jobs
//     threads each with its own document (and so its own MuPDF context clone);
// then the whole `orvalis-cli extract --quiet` process (start-up, every page,
// the CSV) with --jobs 1 and with all workers, timed from outside, with its
// peak memory. Recall, precision and order are measured on the CSVs of both
// runs against the generator's truth (the worse is shown). Times are the best
// of --repeat runs. Prints a Markdown table. label58x40 and label58x40-cover
// documents get ten times --pages pages.
//
// --memory runs the command-line tool on a4x24 and scan documents of the
// given page counts and prints its peak memory for each.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <streambuf>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recognition/extraction.hpp"
#include "recognition/modes.hpp"
#include "support/label_pdf.hpp"

extern char** environ;
using namespace orvalis;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Every page at the zoom the extraction renders it, one thread.
double floor_one_thread(const std::string& pdf, double rest_zoom) {
    const auto t0 = Clock::now();
    const recognition::PdfDocument doc(pdf);
    for (int i = 0; i < doc.page_count(); ++i) {
        const auto img = recognition::render_page(doc.load_page(i), i == 0 ? 2.5 : rest_zoom);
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
            for (int i; (i = next++) < doc.page_count();) {
                const auto img = recognition::render_page(doc.load_page(i), 2.5);
                if (img.pixels.empty()) std::abort();
            }
        });
    for (auto& t : threads) t.join();
    return seconds_since(t0);
}

struct Accuracy {
    double recall = 1, precision = 1;
    bool in_order = true;
    Accuracy worst(const Accuracy& o) const {
        return {std::min(recall, o.recall), std::min(precision, o.precision), in_order && o.in_order};
    }
};

Accuracy accuracy(const std::vector<std::string>& truth, const std::vector<std::string>& found) {
    std::map<std::string, long> want;
    for (const auto& c : truth) ++want[c];
    long hit = 0;
    for (const auto& c : found)
        if (auto it = want.find(c); it != want.end() && it->second > 0) --it->second, ++hit;
    return {truth.empty() ? 1.0 : static_cast<double>(hit) / truth.size(),
            found.empty() ? 1.0 : static_cast<double>(hit) / found.size(), found == truth};
}

// Runs argv[0] with output to /dev/null; returns (seconds, peak memory in kB).
// Linux hands a process started by posix_spawn the peak memory of its parent
// as its own starting peak, so the tool is started through a fresh, small
// copy of this program (--run-measured), whose own peak is what passes on.
std::pair<double, long> spawn_and_wait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start " << args[0] << "\n";
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {seconds_since(t0), usage.ru_maxrss};
}

std::string self_path() { return fs::canonical("/proc/self/exe").string(); }

// A floor measured in a fresh process of this program.
double floor_in_child(const std::string& pdf, int jobs, double rest_zoom) {
    const fs::path report = fs::path(pdf).parent_path() / "floor.txt";
    spawn_and_wait({self_path(), "--floor", report.string(), pdf, std::to_string(jobs), std::to_string(rest_zoom)});
    double seconds = 0;
    std::ifstream(report) >> seconds;
    fs::remove(report);
    return seconds;
}

struct CliRun {
    double seconds = 0;
    double peak_mb = 0;
    std::vector<std::string> codes;  // from the CSV it wrote
};

// `orvalis-cli extract --quiet pdf` as its own process; the files it writes
// beside the PDF are read and removed.
CliRun run_cli(const std::vector<std::string>& cli, const std::string& pdf, int jobs = 0) {
    const fs::path report = fs::path(pdf).parent_path() / "measured.txt";
    std::vector<std::string> args = {self_path(), "--run-measured", report.string()};
    args.insert(args.end(), cli.begin(), cli.end());
    args.insert(args.end(), {"extract", "--quiet"});
    if (jobs > 0) args.insert(args.end(), {"--jobs", std::to_string(jobs)});
    args.push_back(pdf);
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
    for (const auto& entry : fs::directory_iterator(fs::path(pdf).parent_path()))
        if (entry.path().extension() == ".csv") fs::remove(entry.path());
    return run;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, ',');) out.push_back(part);
    return out;
}

std::vector<std::string> cli_command() {
    return {(fs::canonical("/proc/self/exe").parent_path().parent_path() / "orvalis-cli").string()};
}

// "PROGRAM ARG..." split at blanks.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--run-measured") {
        const auto [seconds, kb] = spawn_and_wait(std::vector<std::string>(argv + 3, argv + argc));
        std::ofstream(argv[2]) << seconds << ' ' << kb << '\n';
        return 0;
    }
    if (argc == 6 && std::string(argv[1]) == "--floor") {  // --floor OUT PDF JOBS REST_ZOOM
        const int jobs = std::stoi(argv[4]);
        const double seconds = jobs == 1 ? floor_one_thread(argv[3], std::stod(argv[5])) : floor_all_cores(argv[3], jobs);
        std::ofstream(argv[2]) << seconds << '\n';
        return 0;
    }
    int pages = 60;
    int repeat = 3;
    int all_jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<fixtures::Layout> layouts = fixtures::all_layouts();
    std::vector<int> memory_pages;
    // Another build's orvalis-cli, with the program that runs it: for the
    // Windows build, --cli scripts/windows/wine-cli
    // (its peak memory is then Wine's own).
    std::vector<std::string> cli = cli_command();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--pages") pages = std::stoi(v);
        else if (a == "--repeat") repeat = std::max(1, std::stoi(v));
        else if (a == "--jobs") all_jobs = std::stoi(v);
        else if (a == "--layouts") {
            layouts.clear();
            if (v == "hard") layouts = fixtures::hard_layouts();
            else if (v == "all") layouts = fixtures::all_layouts();
            else
                for (const auto& name : split(v)) layouts.push_back(fixtures::layout_from_name(name));
        } else if (a == "--cli") {
            cli = words(v);
        } else if (a == "--memory") {
            layouts.clear();
            for (const auto& n : split(v)) memory_pages.push_back(std::stoi(n));
        } else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }

    const auto dir = fs::temp_directory_path() / ("orvalis-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::streambuf* console = std::cout.rdbuf(nullptr);
    std::ostream out(console);
    out << std::fixed;

    if (!memory_pages.empty()) {
        out << "| layout | pages | orvalis-cli extract s | peak memory MB |\n|---|---|---|---|\n";
        for (const auto layout : {fixtures::Layout::A4x24, fixtures::Layout::Scan})
            for (int n : memory_pages) {
                const std::string pdf = (dir / ("memory" + std::to_string(n) + ".pdf")).string();
                fixtures::write_pdf_in_child(pdf, fixtures::make_document(layout, n, 1).pages);
                const CliRun run = run_cli(cli, pdf);
                out << std::setprecision(2) << "| " << fixtures::layout_name(layout) << " | " << n << " | "
                    << run.seconds << " | " << std::setprecision(0) << run.peak_mb << " |" << std::endl;
                fs::remove(pdf);
            }
    }

    if (!layouts.empty())
        out << "| layout | pages | codes | floor 1 thread s | floor " << all_jobs << " cores s | orvalis-cli --jobs 1 s | "
            << "orvalis-cli s | cli ms/page | cli ÷ floor " << all_jobs << " cores | --jobs 1 ÷ floor 1 thread | "
            << "peak MB | recall | precision | order |\n"
            << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const auto layout : layouts) {
        // One-label pages render in a fraction of a millisecond: ten times as
        // many, as real one-label documents have, so that the start-up of the
        // program weighs as it does there.
        const bool tiny = layout == fixtures::Layout::Label58x40 || layout == fixtures::Layout::Label58x40Cover;
        const auto doc = fixtures::make_document(layout, tiny ? 10 * pages : pages, 1);
        const std::string pdf = (dir / (std::string(fixtures::layout_name(layout)) + ".pdf")).string();
        fixtures::write_pdf_in_child(pdf, doc.pages);
        const auto truth = fixtures::all_codes(doc);
        const int n_pages = static_cast<int>(doc.pages.size());
        // The mode's zoom, as chosen by the first page with codes.
        const auto first = std::find_if(doc.truth.begin(), doc.truth.end(), [](const auto& t) { return !t.empty(); });
        const int first_codes = first == doc.truth.end() ? 0 : static_cast<int>(first->size());
        const double zoom = recognition::recognition_mode(recognition::mode_for_first_page(first_codes)).zoom;

        floor_in_child(pdf, 1, zoom);  // warm-up: the file in the page cache
        double floor1 = 1e9, floor_all = 1e9, one_s = 1e9, cli_s = 1e9, peak = 0;
        Accuracy acc;
        for (int r = 0; r < repeat; ++r) {
            floor1 = std::min(floor1, floor_in_child(pdf, 1, zoom));
            floor_all = std::min(floor_all, floor_in_child(pdf, all_jobs, zoom));
            const CliRun one = run_cli(cli, pdf, 1);
            one_s = std::min(one_s, one.seconds);
            const CliRun all = run_cli(cli, pdf);
            cli_s = std::min(cli_s, all.seconds);
            peak = std::max({peak, one.peak_mb, all.peak_mb});
            acc = acc.worst(accuracy(truth, one.codes)).worst(accuracy(truth, all.codes));
        }
        out << std::setprecision(2) << "| " << fixtures::layout_name(layout) << " | " << n_pages << " | "
            << truth.size() << " | " << floor1 << " | " << floor_all << " | " << one_s << " | " << cli_s << " | "
            << cli_s / n_pages * 1000 << " | " << cli_s / floor_all << "× | " << one_s / floor1 << "× | "
            << std::setprecision(0) << peak << std::setprecision(2) << " | " << acc.recall * 100 << " % | "
            << acc.precision * 100 << " % | " << (acc.in_order ? "yes" : "NO") << " |" << std::endl;
        fs::remove(pdf);
    }
    std::cout.rdbuf(console);
    fs::remove_all(dir);
    return 0;
}
