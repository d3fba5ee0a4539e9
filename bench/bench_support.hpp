// What the extraction benchmarks share: floors of pure rendering and runs of
// `orvalis-cli extract --quiet`, each in a fresh process, and the accuracy of
// a run against the generator's truth.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace orvalis::bench {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0);

struct Accuracy {
    double recall = 1, precision = 1;
    bool in_order = true;
    Accuracy worst(const Accuracy& o) const;
};

// Codes found against the truth, each truth code matched at most once.
Accuracy accuracy(const std::vector<std::string>& truth, const std::vector<std::string>& found);

// The child modes a benchmark program runs in when it starts itself:
// --run-measured and --floor. Returns the exit status of such a run, or -1
// when the arguments ask for none of them.
int run_child_mode(int argc, char** argv);

// Runs argv[0] with output to /dev/null; returns (seconds, peak memory in kB).
std::pair<double, long> spawn_and_wait(std::vector<std::string> args);

// Every page of `pdf` rasterised in a fresh process of this program, timed
// inside it: with jobs == 1 at the extraction's zooms (2.5 for page 1,
// `rest_zoom` after it) by one thread, else at zoom 2.5 by `jobs` threads with
// a document each.
double floor_in_child(const std::string& pdf, int jobs, double rest_zoom);

// The zoom the extraction renders the pages after the first at, as chosen by
// the first page with codes of the truth.
double extraction_zoom(const std::vector<std::vector<std::string>>& truth);

struct CliRun {
    double seconds = 0;
    double peak_mb = 0;
    std::vector<std::string> codes;  // from the CSV it wrote
};

// `cli... extract --quiet [--jobs N] pdf` as its own process (jobs 0: the
// tool's own choice); the files it writes beside the PDF are read and removed.
CliRun run_cli(const std::vector<std::string>& cli, const std::string& pdf, int jobs = 0);

// orvalis-cli of this build, beside the bench folder.
std::vector<std::string> cli_command();

// "a,b,c" split at commas.
std::vector<std::string> split(const std::string& s);
// "PROGRAM ARG..." split at blanks.
std::vector<std::string> words(const std::string& s);

}  // namespace orvalis::bench
