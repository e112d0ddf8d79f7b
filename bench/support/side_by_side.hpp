// Side-by-side benchmarks: register a literal reference and our version of
// the same work under one case name, and the shared main prints, for every
// case, both times and the ratio (literal / ours), minimum and median over
// the repetitions.
//
//   bench::pair("lutwarp 1e7 warnings on",
//               [&](benchmark::State &s) { ... literal ... },
//               [&](benchmark::State &s) { ... ours ... });
//
// Flags: --quick (small sizes, one short repetition, for CI) plus any
// Google Benchmark flag (--benchmark_filter=..., --benchmark_repetitions=N).
#ifndef BENCH_SIDE_BY_SIDE_HPP
#define BENCH_SIDE_BY_SIDE_HPP

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

// True under --quick: benchmarks should use small inputs.
bool quick();

// The group of the cases a source registers: bench_all, which runs every
// plug-in's cases in one program, compiles each plug-in's benchmark with
// BENCH_GROUP set to the plug-in's name, and shows it before each case name.
#ifndef BENCH_GROUP
#define BENCH_GROUP ""
#endif

// Runs `registrar` once the command line is read (so it can look at quick()).
// Use at namespace scope: const int registered = bench::at_start(register_all);
int at_start(void (*registrar)(), const char *group = BENCH_GROUP);
std::vector<void (*)()> &registrars();

// Registers "<name>/literal" and "<name>/ours"; the main pairs them up.
void pair(const std::string &name, std::function<void(benchmark::State &)> literal,
          std::function<void(benchmark::State &)> ours);

}  // namespace bench

#endif  // BENCH_SIDE_BY_SIDE_HPP
