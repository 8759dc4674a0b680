// The heap trimmer gives back free pages that lie inside the C library's
// heap, which the library itself keeps resident, once no command runs.
#include "platform/memory/heap_trimmer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Anonymous resident memory of this process, in MiB.
double resident_anon_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8)) / 1024.0;
  return 0;
}

TEST(HeapTrimmer, GivesBackFreePagesInsideTheHeapThatTheLibraryKeeps) {
  // 64 MiB in runs of 64 pieces of 4,000 bytes, a small piece kept after each
  // run, so that every freed run lies inside the heap and not at its top.
  constexpr int kRuns = 256;
  constexpr int kPerRun = 64;
  std::vector<char*> freed;
  std::vector<char*> kept;
  for (int r = 0; r < kRuns; ++r) {
    for (int i = 0; i < kPerRun; ++i) {
      char* p = static_cast<char*>(std::malloc(4000));
      std::memset(p, 1, 4000);
      freed.push_back(p);
    }
    kept.push_back(static_cast<char*>(std::malloc(64)));
  }
  const double full = resident_anon_mib();
  for (char* p : freed) std::free(p);

  {
    const ferrovane::platform::memory::HeapTrimmer trimmer(20ms);
    {
      // While a command runs the trimmer waits, and the library keeps the
      // freed runs resident by itself.
      const ferrovane::platform::memory::ActiveWork command;
      std::this_thread::sleep_for(300ms);
      ASSERT_GT(resident_anon_mib(), full - 16) << "given back while a command ran";
    }
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (resident_anon_mib() > full - 48 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    EXPECT_LT(resident_anon_mib(), full - 48) << "resident before the frees: " << full << " MiB";
  }
  for (char* p : kept) std::free(p);
}

TEST(HeapTrimmer, StopsAtOnceWhenDestroyed) {
  const auto start = std::chrono::steady_clock::now();
  { const ferrovane::platform::memory::HeapTrimmer trimmer(std::chrono::hours(1)); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
