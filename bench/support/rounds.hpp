// Engine and bare measured in turns: each measured pair is registered once
// per round, the rounds one after another (bare, engine, bare, engine, ...),
// so a change in the machine's load while the program runs falls on both
// sides alike; the summary takes the median of each side's rounds and of the
// rounds' ratios. Besides the wall time, each round keeps the process's CPU
// time inside its measured calls (every thread: the engine works on its
// own): a commit that waits for the disk (a checkpoint's sync on a shared
// machine) moves the wall time of both sides by tens of milliseconds, but not
// their CPU. The load average is printed with the figures.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_support.hpp"

namespace ferrovane::bench {

// The run name of `name`'s round `round`: "<name>/round:<NN>".
inline std::string round_name(std::string_view name, int round) {
  char n[16];
  std::snprintf(n, sizeof n, "%02d", round);
  return std::string(name) + "/round:" + n;
}

// CPU seconds per call of each round that ran, by run name.
inline Times& cpu_times() {
  static Times times;
  return times;
}

// The CPU seconds of the measured calls of the run in progress: a benchmark
// body adds each call's share with CallCpu.
inline double& run_cpu() {
  static double seconds = 0;
  return seconds;
}

// Adds the process's CPU time from construction to destruction to run_cpu():
// put one around each measured call.
class CallCpu {
 public:
  CallCpu() : at_(process_cpu()) {}
  ~CallCpu() { run_cpu() += process_cpu() - at_; }
  CallCpu(const CallCpu&) = delete;
  CallCpu& operator=(const CallCpu&) = delete;

 private:
  double at_;
};

// Registers `body` as the run `run`, keeping its CPU per call in cpu_times().
inline benchmark::internal::Benchmark* register_round(const std::string& run,
                                                      std::function<void(benchmark::State&)> body) {
  return benchmark::RegisterBenchmark(run.c_str(), [run, body](benchmark::State& s) {
    run_cpu() = 0;
    body(s);
    if (s.iterations() > 0) cpu_times()[run] = run_cpu() / static_cast<double>(s.iterations());
  });
}

// One side of a measured pair: its name and the registration of one round.
struct Side {
  std::string name;
  std::function<benchmark::internal::Benchmark*(const std::string& run_name)> add;
};

// Registers `rounds` rounds of every side in turn: round 0 of each side in
// the order given, then round 1, and so on.
inline void register_rounds(const std::vector<Side>& sides, int rounds) {
  for (int r = 0; r < rounds; ++r)
    for (const auto& side : sides) side.add(round_name(side.name, r));
}

// The rounds of `name` that ran, in seconds per call (none when filtered out).
inline std::vector<double> round_times(const Times& times, std::string_view name) {
  const std::string prefix = std::string(name) + "/round:";
  std::vector<double> out;
  for (auto it = times.lower_bound(prefix); it != times.end() && it->first.starts_with(prefix);
       ++it)
    out.push_back(it->second);
  return out;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// The median over the rounds of engine / bare within the same round (the
// pair ran next to each other), 0 when either did not run.
inline double median_ratio(const Times& times, std::string_view engine, std::string_view bare) {
  const auto e = round_times(times, engine);
  const auto b = round_times(times, bare);
  std::vector<double> ratios;
  for (std::size_t i = 0; i < e.size() && i < b.size(); ++i)
    if (b[i] > 0) ratios.push_back(e[i] / b[i]);
  return median(ratios);
}

// "load average a b c" (1, 5 and 15 minutes) from /proc/loadavg.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[96];
  std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f", one, five, fifteen);
  return text;
}

// Prints, for the pair `engine` / `bare`:
//   <label>: engine E ms  bare B ms  ratio R  (N rounds; engine lo-hi, bare lo-hi)
//            cpu: engine e ms  bare b ms  ratio r
// the medians of each side and of the rounds' ratios, wall time and CPU;
// nothing when either side did not run.
inline void print_pair(const Times& times, std::string_view label, std::string_view engine,
                       std::string_view bare) {
  const auto e = round_times(times, engine);
  const auto b = round_times(times, bare);
  if (e.empty() || b.empty()) return;
  const auto [elo, ehi] = std::minmax_element(e.begin(), e.end());
  const auto [blo, bhi] = std::minmax_element(b.begin(), b.end());
  std::printf(
      "%s: engine %8.3f ms  bare %8.3f ms  ratio %.2f  (%zu rounds; engine %.1f-%.1f ms, bare "
      "%.1f-%.1f ms)\n",
      std::string(label).c_str(), median(e) * 1e3, median(b) * 1e3,
      median_ratio(times, engine, bare), e.size(), *elo * 1e3, *ehi * 1e3, *blo * 1e3, *bhi * 1e3);
  const auto ec = round_times(cpu_times(), engine);
  const auto bc = round_times(cpu_times(), bare);
  if (!ec.empty() && !bc.empty()) {
    std::printf("%*s  cpu: engine %8.3f ms  bare %8.3f ms  ratio %.2f\n",
                static_cast<int>(label.size()), "", median(ec) * 1e3, median(bc) * 1e3,
                median_ratio(cpu_times(), engine, bare));
  }
}

}  // namespace ferrovane::bench
