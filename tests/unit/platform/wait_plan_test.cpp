// The waits made from recent times: a plan only from two times on and only
// when they lie close enough to look across; a doze that never starts
// before the start nor runs past the soonest time, and a look that reaches
// past the latest; and a table of answer times that a page sending made-up
// command names cannot grow without end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/threads/handover.hpp"

namespace {

namespace pt = ferrovane::platform::threads;
using namespace std::chrono_literals;

TEST(WaitPlan, FollowsTheRecentTimesOnlyWhereTheyCanBeLookedAcross) {
  struct Case {
    const char* what;
    std::vector<std::chrono::microseconds> times;
    bool planned;
    std::chrono::microseconds doze;
    std::chrono::microseconds look_end;
  };
  const std::vector<Case> cases{
      {"one time says nothing yet", {900us}, false, 0us, 0us},
      {"quick answers: the plain look", {40us, 60us}, true, 0us, 200us},
      {"a little past the plain look: looked across", {300us, 420us}, true, 0us, 470us},
      {"steady near a millisecond: doze, then look", {1000us, 1100us, 1050us}, true, 750us, 1150us},
      {"steady and long: the doze runs to just before", {8000us, 8200us}, true, 7750us, 8250us},
      {"too wide to look across", {1000us, 2500us}, false, 0us, 0us},
      {"the last four count, the fifth back is forgotten",
       {9000us, 600us, 650us, 620us, 640us},
       true,
       350us,
       700us},
  };
  for (const auto& c : cases) {
    pt::RecentTimes times;
    for (auto t : c.times) times.add(t);
    const auto plan = times.plan();
    ASSERT_EQ(plan.has_value(), c.planned) << c.what;
    if (!plan) continue;
    EXPECT_EQ(plan->doze, c.doze) << c.what;
    EXPECT_EQ(plan->look_end, c.look_end) << c.what;
    // Never a doze past the soonest recent time, never a look that ends before the latest.
    EXPECT_LE(plan->doze, times.lowest()) << c.what;
    EXPECT_GE(plan->look_end, times.highest()) << c.what;
  }
}

TEST(AnswerTimes, PlanByTheCommandsOwnTimesAndKeepABoundedNumberOfNames) {
  pt::AnswerTimes times;
  // Unknown, then known by one time, then by two: only the last has a plan of its own.
  EXPECT_EQ(times.plan("slow_report").look_end, pt::WaitPlan{}.look_end);
  times.add("slow_report", 5ms);
  EXPECT_EQ(times.plan("slow_report").doze, 0ns);
  times.add("slow_report", 5ms);
  EXPECT_EQ(times.plan("slow_report").doze, 5ms - pt::kWakeAhead);
  // Another command keeps its own times.
  EXPECT_EQ(times.plan("quick_read").doze, 0ns);

  // Names past the bound are not kept: their calls wait the plain way.
  for (std::size_t i = 0; i < pt::AnswerTimes::kMostNames + 100; ++i) {
    const std::string name = "made_up_" + std::to_string(i);
    times.add(name, 5ms);
    times.add(name, 5ms);
  }
  EXPECT_EQ(times.plan("made_up_10").doze, 5ms - pt::kWakeAhead);
  EXPECT_EQ(times.plan("made_up_" + std::to_string(pt::AnswerTimes::kMostNames + 50)).doze, 0ns);
  EXPECT_EQ(times.plan("slow_report").doze, 5ms - pt::kWakeAhead);
}

}  // namespace
