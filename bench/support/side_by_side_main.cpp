// The shared main of the side-by-side benchmarks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "side_by_side.hpp"

namespace bench {

// Runs every registered benchmark pair and prints a closing table of literal-over-ours ratios.
// Each source's registrar is stored by at_start during static initialisation, and main calls it
// only after the command line is parsed, setting current_group first so that pair prefixes each
// case name with its group. pair registers two Google Benchmark cases whose names end in
// "/literal" and "/ours". RatioReporter strips those suffixes and gathers the seconds of each
// repetition under the shared key, in first-seen order, and print_table reports the minimum and
// median of each side with their ratios.
constexpr const char *kLiteral = "/literal";
constexpr const char *kOurs = "/ours";

// Function-local statics are built on first use, so registrations made from other files' static
// initialisers find them ready whatever the initialisation order.
std::vector<std::string> &pair_names() {
  static std::vector<std::string> names;
  return names;
}

// The group of each registrar, and the one whose cases are being registered.
std::vector<std::string> &registrar_groups() {
  static std::vector<std::string> groups;
  return groups;
}
std::string &current_group() {
  static std::string group;
  return group;
}

namespace {

bool g_quick = false;

struct Times {
  std::vector<double> literal, ours;  // seconds per iteration, one per repetition
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // main's alternating loop calls RunSpecifiedBenchmarks once per case and repetition, and each
  // call reports the context; only the first one is printed.
  bool ReportContext(const Context &context) override {
    if (context_shown_) return true;
    context_shown_ = true;
    return ConsoleReporter::ReportContext(context);
  }

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      // Skips the aggregate rows Google Benchmark adds over repetitions, and runs that errored, so
      // each stored value is one repetition's own time.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string &name = run.run_name.function_name;
      // The adjusted time is in the run's unit, milliseconds as pair registers it; dividing by the
      // multiplier gives seconds, e.g. 12.5 ms / 1e3 = 0.0125 s.
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto ends = [&](const char *suffix) {
        const size_t n = std::strlen(suffix);
        // The strict ">" needs a non-empty prefix, so a name that is only the suffix is not
        // collected.
        return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
      };
      if (ends(kLiteral)) {
        order_key(name.substr(0, name.size() - std::strlen(kLiteral)))
            .literal.push_back(seconds);
      } else if (ends(kOurs)) {
        order_key(name.substr(0, name.size() - std::strlen(kOurs)))
            .ours.push_back(seconds);
      }
    }
  }

  // The closing table: each pair's times and ratios.
  void print_table() {
    int width = 44;
    for (const std::string &key : order_) width = std::max(width, static_cast<int>(key.size()));
    std::printf("\n%-*s %12s %12s %12s %12s %8s %8s\n", width, "case", "literal min",
                "literal med", "ours min", "ours med", "x min", "x med");
    for (const std::string &key : order_) {
      Times &t = times_[key];
      // A pair with a side that has no times, for instance filtered out or failing on every
      // repetition, gets no row.
      if (t.literal.empty() || t.ours.empty()) continue;
      const double lmin = min(t.literal), lmed = median(t.literal);
      const double omin = min(t.ours), omed = median(t.ours);
      // A ratio above 1 means ours is faster: literal 20 ms against ours 8 ms prints 2.50x.
      std::printf("%-*s %12s %12s %12s %12s %7.2fx %7.2fx\n", width, key.c_str(),
                  shown(lmin).c_str(), shown(lmed).c_str(), shown(omin).c_str(),
                  shown(omed).c_str(), lmin / omin, lmed / omed);
    }
    std::fflush(stdout);
  }

 private:
  // Records a key's first appearance, so the table follows the order the runs came in rather than
  // the map's alphabetical order.
  Times &order_key(const std::string &key) {
    if (times_.find(key) == times_.end()) order_.push_back(key);
    return times_[key];
  }
  // Seconds with three significant digits in a unit that suits them.
  static std::string shown(double seconds) {
    char text[32];
    // 0.00042 s prints as "420us" and 0.0125 s as "12.5ms".
    if (seconds < 1e-3)
      std::snprintf(text, sizeof text, "%.3gus", seconds * 1e6);
    else if (seconds < 1)
      std::snprintf(text, sizeof text, "%.3gms", seconds * 1e3);
    else
      std::snprintf(text, sizeof text, "%.3gs", seconds);
    return text;
  }
  static double min(std::vector<double> v) {
    return *std::min_element(v.begin(), v.end());
  }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count averages the middle two values: {1, 2, 3, 4} gives 2.5.
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  }

  bool context_shown_ = false;
  std::map<std::string, Times> times_;
  std::vector<std::string> order_;
};

}  // namespace

bool quick() { return g_quick; }

void pair(const std::string &case_name, std::function<void(benchmark::State &)> literal,
          std::function<void(benchmark::State &)> ours) {
  const std::string name =
      current_group().empty() ? case_name : current_group() + ": " + case_name;
  pair_names().push_back(name);
  benchmark::RegisterBenchmark((name + kLiteral).c_str(),
                               [literal](benchmark::State &s) { literal(s); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark((name + kOurs).c_str(),
                               [ours](benchmark::State &s) { ours(s); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// Returns 0 only so the call can initialise a namespace-scope constant; the registrar itself runs
// later, in main.
int at_start(void (*registrar)(), const char *group) {
  registrars().push_back(registrar);
  registrar_groups().push_back(group);
  return 0;
}

std::vector<void (*)()> &registrars() {
  static std::vector<void (*)()> all;
  return all;
}

}  // namespace bench

namespace {

// A pattern matching `text` literally. Google Benchmark's regular
// expressions reject an escaped closing bracket or brace ("Invalid escape"),
// which left every case with one in its name unrun: those two go in a
// bracket expression instead.
std::string regex_escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    // ']' becomes "[]]" and '}' becomes "[}]", a bracket expression holding just that character.
    if (c == ']' || c == '}') {
      out += '[';
      out += c;
      out += ']';
      continue;
    }
    if (std::strchr("\\^$.|?*+()[{", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Without --benchmark_filter, the repetitions of each pair alternate between
// the literal side and ours (literal, ours, literal, ours, ...), so load from
// other processes on a shared machine falls on both sides alike.
int main(int argc, char **argv) {
  std::vector<char *> args;
  int repetitions = 5;
  bool filtered = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      bench::g_quick = true;
      repetitions = 1;
      continue;
    }
    // Taken out of the arguments so main can alternate repetitions itself; under a filter it is
    // handed back to Google Benchmark instead.
    if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) {
      repetitions = std::max(1, std::atoi(argv[i] + 24));
      continue;
    }
    if (std::strncmp(argv[i], "--benchmark_filter", 18) == 0) filtered = true;
    args.push_back(argv[i]);
  }
  static char quick_time[] = "--benchmark_min_time=0.01";
  if (bench::g_quick) args.push_back(quick_time);
  std::string reps = "--benchmark_repetitions=" + std::to_string(repetitions);
  if (filtered) args.push_back(reps.data());
  int count = static_cast<int>(args.size());
  // Null-terminated like argv; count leaves the terminator out.
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  // Registrars run after Initialize, so quick() and the passed flags already hold when they size
  // their data.
  for (size_t i = 0; i < bench::registrars().size(); ++i) {
    bench::current_group() = bench::registrar_groups()[i];
    bench::registrars()[i]();
  }
  bench::current_group().clear();
  bench::RatioReporter reporter;
  if (filtered) {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    // Each call runs one side of one pair once. The anchors stop a name from also matching longer
    // names, and the optional "/real_time" matches the suffix UseRealTime adds.
    for (int r = 0; r < repetitions; ++r)
      for (const std::string &name : bench::pair_names())
        for (const char *side : {bench::kLiteral, bench::kOurs})
          benchmark::RunSpecifiedBenchmarks(
              &reporter, "^" + regex_escape(name + side) + "(/real_time)?$");
  }
  reporter.print_table();
  benchmark::Shutdown();
  return 0;
}
