// The console report of a benchmark run, then named pairs of benchmarks side by side in
// nanoseconds with their ratio (ours over theirs), from the medians when the runs are repeated.
// Shared by the flow language's comparisons.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct RatioPair {
  const char *label;        // the row's name
  const char *ours;         // benchmark name of the first column
  const char *theirs;       // benchmark name of the second column
  const char *ours_head;    // column heads; a new head line is printed when they change
  const char *theirs_head;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      // A single run's time, or the median of a repeated run (never one repetition's time).
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      if (r.error_occurred || !(median || single)) continue;
      ns[r.run_name.str()] = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                 benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
  }
  void Summary(const char *title, const RatioPair *pairs, size_t n) const {
    const char *last_ours = nullptr, *last_theirs = nullptr;
    for (size_t i = 0; i < n; i++) {
      const RatioPair &p = pairs[i];
      auto a = ns.find(p.ours);
      auto b = ns.find(p.theirs);
      if (a == ns.end() || b == ns.end()) continue;
      if (!last_ours || std::strcmp(last_ours, p.ours_head) != 0 || std::strcmp(last_theirs, p.theirs_head) != 0) {
        std::printf("\n%-24s %14s %14s %10s\n", title, p.ours_head, p.theirs_head, "ratio");
        last_ours = p.ours_head;
        last_theirs = p.theirs_head;
      }
      std::printf("%-24s %14.1f %14.1f %10.2f\n", p.label, a->second, b->second, a->second / b->second);
    }
  }
};

// Runs the registered benchmarks through the reporter and prints the pairs after them.
inline int ratio_main(int argc, char **argv, const char *title, const RatioPair *pairs, size_t n) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary(title, pairs, n);
  benchmark::Shutdown();
  return 0;
}
