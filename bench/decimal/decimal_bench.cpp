// Cost of exact decimal semantics: each Decimal operation next to the same
// operation on a plain __int128 fixed-point value at scale 4 (what a naive
// "amount times 10^4" representation would cost). The table printed at the
// end gives Decimal time / baseline time for every operation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "domain/shared/decimal.hpp"

namespace {

using ferrovane::domain::shared::Decimal;
// __extension__ stops GCC and Clang from warning under -pedantic that __int128 is not ISO C++.
__extension__ typedef __int128 int128;

// One unit stands for 0.0001. The parser and the formatter below count four decimals with their
// own literals, and Baseline_round uses 100, so a new scale has to change in all of them.
constexpr int128 kScale = 10000;

// Operands shaped like real amounts and rates.
const std::vector<std::string> kTexts = {"12.5000", "1999.9900", "0.0750",      "250",
                                         "3.14159", "-42.1250",  "100000.0001", "7.5"};

std::vector<Decimal> decimals() {
  std::vector<Decimal> out;
  for (const auto& t : kTexts) out.push_back(Decimal::parse_text(t).value());
  return out;
}

// There is no validation: any character other than '-' or '.' is taken as a digit. frac stays -1
// until the point is seen, then counts the decimals kept.
int128 fixed_from_text(const std::string& text) {
  int128 v = 0;
  int frac = -1;
  bool neg = false;
  for (char c : text) {
    if (c == '-') {
      neg = true;
    } else if (c == '.') {
      frac = 0;
    } else {
      // Decimals past the fourth are cut off, not rounded: "3.14159" gives 31415.
      if (frac >= 4) continue;
      v = v * 10 + (c - '0');
      if (frac >= 0) ++frac;
    }
  }
  // Pads to four decimals: "7.5" has one, so 75 becomes 75000; "250" has no point and takes all
  // four steps, giving 2500000.
  for (int f = frac < 0 ? 0 : frac; f < 4; ++f) v *= 10;
  return neg ? -v : v;
}

std::vector<int128> fixeds() {
  std::vector<int128> out;
  for (const auto& t : kTexts) out.push_back(fixed_from_text(t));
  return out;
}

int128 round_div_half_even(int128 n, int128 d) {
  int128 q = n / d, r = n % d;
  const int128 twice = (r < 0 ? -r : r) * 2;
  // Division truncates toward zero, so a round-up moves q away from zero, by the sign of n. An
  // exact tie moves only an odd q: 25 / 10 stays 2, 35 / 10 becomes 4, -35 / 10 becomes -4.
  if (twice > d || (twice == d && (q & 1) != 0)) q += (n < 0 ? -1 : 1);
  return q;
}

// Fills the buffer from its end, since the digits come out lowest first. 64 bytes hold the longest
// case: 39 digits, a point and a sign.
std::string fixed_to_text(int128 v) {
  char buf[64];
  int pos = 64;
  const bool neg = v < 0;
  if (neg) v = -v;
  for (int i = 0; i < 4; ++i) {
    buf[--pos] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  buf[--pos] = '.';
  // Runs at least once, so values below one keep their leading zero: 750 gives "0.0750".
  do {
    buf[--pos] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  if (neg) buf[--pos] = '-';
  return std::string(buf + pos, buf + 64);
}

// Both sides share this loop, so its indexing cost is in both times and pulls the ratio slightly
// toward 1. Callers build the values before the timed part.
template <class T, class Op>
void binary_loop(benchmark::State& state, const std::vector<T>& values, Op op) {
  std::size_t i = 0;
  const std::size_t n = values.size();
  for (auto _ : state) {
    auto r = op(values[i % n], values[(i + 3) % n]);
    benchmark::DoNotOptimize(r);
    ++i;
  }
}

void Decimal_add(benchmark::State& s) {
  binary_loop(s, decimals(), [](const Decimal& a, const Decimal& b) { return a + b; });
}
void Baseline_add(benchmark::State& s) {
  binary_loop(s, fixeds(), [](int128 a, int128 b) { return a + b; });
}
void Decimal_mul(benchmark::State& s) {
  binary_loop(s, decimals(), [](const Decimal& a, const Decimal& b) { return Decimal::mul(a, b); });
}
void Baseline_mul(benchmark::State& s) {
  // The raw product carries the scale twice, so one factor is divided out: 12.5 x 250 is 125000 *
  // 2500000 / 10000 = 31250000, or 3125.0000.
  binary_loop(s, fixeds(), [](int128 a, int128 b) { return round_div_half_even(a * b, kScale); });
}
void Decimal_div(benchmark::State& s) {
  binary_loop(s, decimals(), [](const Decimal& a, const Decimal& b) { return Decimal::div(a, b); });
}
void Baseline_div(benchmark::State& s) {
  // The scale cancels in a quotient, so the dividend is scaled up first: 12.5 / 250 gives 500, or
  // 0.0500. No text in kTexts may be zero.
  binary_loop(s, fixeds(), [](int128 a, int128 b) { return round_div_half_even(a * kScale, b); });
}
void Decimal_round(benchmark::State& s) {
  binary_loop(s, decimals(),
              [](const Decimal& a, const Decimal&) { return Decimal::round_half_even(a, 2); });
}
void Baseline_round(benchmark::State& s) {
  // Rounds to two decimals, then returns to scale 4: 750 / 100 is a tie on an odd 7, so 0.0750
  // becomes 800, or 0.0800.
  binary_loop(s, fixeds(), [](int128 a, int128) { return round_div_half_even(a, 100) * 100; });
}
void Decimal_parse(benchmark::State& s) {
  std::size_t i = 0;
  for (auto _ : s) {
    auto r = Decimal::parse_text(kTexts[i++ % kTexts.size()]);
    benchmark::DoNotOptimize(r);
  }
}
void Baseline_parse(benchmark::State& s) {
  std::size_t i = 0;
  for (auto _ : s) {
    auto r = fixed_from_text(kTexts[i++ % kTexts.size()]);
    benchmark::DoNotOptimize(r);
  }
}
void Decimal_to_text(benchmark::State& s) {
  const auto values = decimals();
  std::size_t i = 0;
  for (auto _ : s) {
    auto r = Decimal::to_text(values[i++ % values.size()]);
    benchmark::DoNotOptimize(r);
  }
}
void Baseline_to_text(benchmark::State& s) {
  const auto values = fixeds();
  std::size_t i = 0;
  for (auto _ : s) {
    auto r = fixed_to_text(values[i++ % values.size()]);
    benchmark::DoNotOptimize(r);
  }
}

// These register under the function names, which summary looks up by prefix and operation; a
// renamed function loses its row there.
BENCHMARK(Baseline_add);
BENCHMARK(Decimal_add);
BENCHMARK(Baseline_mul);
BENCHMARK(Decimal_mul);
BENCHMARK(Baseline_div);
BENCHMARK(Decimal_div);
BENCHMARK(Baseline_round);
BENCHMARK(Decimal_round);
BENCHMARK(Baseline_parse);
BENCHMARK(Decimal_parse);
BENCHMARK(Baseline_to_text);
BENCHMARK(Decimal_to_text);

// A closing table of Decimal / baseline time per operation.
void summary(const ferrovane::bench::Times& times) {
  std::printf("\n%-10s %14s %14s %8s\n", "operation", "decimal (ns)", "baseline (ns)", "ratio");
  for (const char* op : {"add", "mul", "div", "round", "parse", "to_text"}) {
    const auto d = times.find(std::string("Decimal_") + op);
    const auto b = times.find(std::string("Baseline_") + op);
    // A filtered run may lack one side of a pair; that row is left out, as is one whose baseline
    // time would make the division meaningless.
    if (d == times.end() || b == times.end() || b->second <= 0) continue;
    std::printf("%-10s %14.2f %14.2f %8.2f\n", op, d->second, b->second, d->second / b->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ferrovane::bench::RunOptions options;
  options.measure = ferrovane::bench::Measure::CpuPerIteration;
  options.refuse_unknown_arguments = true;
  return ferrovane::bench::run_main("decimal", argc, argv, summary, options);
}
