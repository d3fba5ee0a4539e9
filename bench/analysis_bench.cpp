// Code analysis at run sizes users have: feeding, search, latest, comparison.
//
//   build/bench/orvalis-bench-analysis [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <unistd.h>

#include "analysis/comparison.hpp"
#include "analysis/search.hpp"
#include "support/label_pdf.hpp"

using namespace orvalis;

namespace {

// `n` marking codes, every 50th found twice (a run with some duplicates).
std::vector<std::string> run_codes(long n, unsigned seed = 1) {
    // A fixed seed makes the codes repeatable: the same n and seed give the same run, and
    // different seeds give runs with different codes.
    std::mt19937 rng(seed);
    std::vector<std::string> codes;
    codes.reserve(static_cast<std::size_t>(n + n / 50));
    for (long i = 0; i < n; ++i) {
        codes.push_back(fixtures::make_marking_code(rng, fixtures::CodeForm::Long));
        // The repeat follows its original directly. The first one falls at i = 0, so n = 10000
        // yields 200 repeats and 10200 codes, which is what the reserve above allows for.
        if (i % 50 == 0) codes.push_back(codes.back());
    }
    return codes;
}

const analysis::CodeAnalyzer& analyzer_of(long n) {
    // Each size is fed once and kept until the program ends, because the library may call a
    // benchmark function several times while it settles the iteration count. Map nodes do not
    // move, so a returned reference stays valid when another size is added.
    static std::map<long, analysis::CodeAnalyzer> cache;
    auto [it, fresh] = cache.try_emplace(n);
    if (fresh) it->second.add_batch(run_codes(n));
    return it->second;
}

void BM_Feed(benchmark::State& state) {
    const auto codes = run_codes(state.range(0));
    for (auto _ : state) {
        // A new analyzer for each iteration: a second feed into the same one would meet only codes
        // it already holds.
        analysis::CodeAnalyzer a;
        a.add_batch(codes, "labels.pdf");
        benchmark::DoNotOptimize(a.duplicates.data());
    }
    // Counts the repeats as items too, 10200 per iteration for n = 10000.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(codes.size()));
}

void search_bench(benchmark::State& state, const char* query, analysis::FilterType filter) {
    const auto& a = analyzer_of(state.range(0));
    // The filter gets its own copy of the cached analyzer, made before the timed loop.
    const analysis::CodeFilter f(std::make_shared<const analysis::CodeAnalyzer>(a));
    f.search("warm-up");  // the lower-cased texts are made once per filter
    for (auto _ : state) benchmark::DoNotOptimize(f.search(query, filter).size());
}

void BM_SearchAll(benchmark::State& s) { search_bench(s, "", analysis::FilterType::All); }
void BM_SearchSubstring(benchmark::State& s) { search_bench(s, "ab", analysis::FilterType::All); }
void BM_SearchDuplicates(benchmark::State& s) { search_bench(s, "", analysis::FilterType::Duplicates); }
void BM_SearchValid(benchmark::State& s) { search_bench(s, "", analysis::FilterType::Valid); }
void BM_SearchErrors(benchmark::State& s) { search_bench(s, "", analysis::FilterType::Errors); }

// Builds the filter inside the loop, so each iteration pays for the lower-cased texts that
// search_bench keeps out of its figures with the warm-up search.
void BM_FirstSearchOfANewFilter(benchmark::State& state) {
    const auto a = std::make_shared<const analysis::CodeAnalyzer>(analyzer_of(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(analysis::CodeFilter(a).search("ab").size());
}

void BM_Latest100(benchmark::State& state) {
    const auto& a = analyzer_of(state.range(0));
    const analysis::CodeFilter f(std::make_shared<const analysis::CodeAnalyzer>(a));
    for (auto _ : state) benchmark::DoNotOptimize(f.latest(100).size());
}

void BM_CompareThreeFiles(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("orvalis-bench-cmp-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const long n = state.range(0);
    std::vector<std::string> paths;
    // Appended to all three files below, so that there are cross-file duplicates to find. Seed 99
    // keeps them apart from the files' own seeds 10 to 12. With n = 10000 each file has 10200 +
    // 1020 lines.
    const auto shared = run_codes(n / 10, 99);
    for (unsigned f = 0; f < 3; ++f) {
        auto codes = run_codes(n, f + 10);
        codes.insert(codes.end(), shared.begin(), shared.end());
        paths.push_back((dir / ("f" + std::to_string(f) + ".csv")).string());
        std::ofstream out(paths.back(), std::ios::binary);
        for (const auto& c : codes) out << c << '\n';
    }
    // Without a buffer std::cout drops what the comparison prints. The buffer must be put back
    // before returning, since the benchmark library reports there.
    std::streambuf* console = std::cout.rdbuf(nullptr);
    for (auto _ : state) {
        const auto r = analysis::compare_code_files(paths);
        benchmark::DoNotOptimize(r.stats.cross_file_duplicates);
        // Each comparison leaves a report file; deleting it is kept off the clock.
        state.PauseTiming();
        std::filesystem::remove(r.report_path);
        state.ResumeTiming();
    }
    std::cout.rdbuf(console);
    std::filesystem::remove_all(dir);
}

}  // namespace

#define SIZES Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Feed)->SIZES;
BENCHMARK(BM_SearchAll)->SIZES;
BENCHMARK(BM_SearchSubstring)->SIZES;
BENCHMARK(BM_SearchDuplicates)->SIZES;
BENCHMARK(BM_SearchValid)->SIZES;
BENCHMARK(BM_SearchErrors)->SIZES;
BENCHMARK(BM_FirstSearchOfANewFilter)->SIZES;
// Spelled out because SIZES would fix the unit to milliseconds.
BENCHMARK(BM_Latest100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompareThreeFiles)->SIZES;
BENCHMARK_MAIN();
