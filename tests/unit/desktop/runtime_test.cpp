// The runtime runs at most its number of tasks at once, lets a queued task
// run while another waits for the database's write gate, runs what was
// queued before join(), and loses no task to a worker that stops looking for
// work as the task comes.
#include "desktop/shell/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include "persistence/db/write_gate.hpp"
#include "platform/threads/handover.hpp"
#include "support/temp_dir.hpp"

namespace {

using ferrovane::desktop::shell::Runtime;
using ferrovane::platform::threads::Handover;
using namespace std::chrono_literals;

TEST(Runtime, RunsNoMoreTasksAtOnceThanItsNumber) {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  {
    Runtime runtime(2);
    for (int i = 0; i < 12; ++i)
      runtime.spawn([&] {
        const int n = ++now;
        for (int seen = most.load(); n > seen && !most.compare_exchange_weak(seen, n);) {
        }
        std::this_thread::sleep_for(5ms);
        --now;
      });
    runtime.join();
  }
  EXPECT_EQ(most.load(), 2);
}

TEST(Runtime, AQueuedTaskRunsWhileAnotherWaitsForTheWriteGate) {
  ferrovane::testing::TempDir dir;
  auto gate = ferrovane::persistence::db::WriteGate::for_file(dir / "app.sqlite");
  ASSERT_TRUE(gate->acquire(1s));  // another writer holds the file
  Runtime runtime(1);
  std::promise<void> writer_done;
  runtime.spawn([&] {
    if (gate->acquire(60s)) gate->release();
    writer_done.set_value();
  });
  std::promise<void> reader_ran;
  runtime.spawn([&] { reader_ran.set_value(); });
  // With its only slot taken by the waiting writer, the reader would wait for the gate too.
  EXPECT_EQ(reader_ran.get_future().wait_for(30s), std::future_status::ready);
  gate->release();
  EXPECT_EQ(writer_done.get_future().wait_for(30s), std::future_status::ready);
  runtime.join();
}

TEST(Runtime, JoinRunsWhatWasQueuedAndLaterTasksAreNotRun) {
  std::atomic<int> ran{0};
  Runtime runtime(1);
  for (int i = 0; i < 20; ++i) runtime.spawn([&] { ++ran; });
  runtime.join();
  EXPECT_EQ(ran.load(), 20);
  runtime.spawn([&] { ++ran; });
  runtime.join();
  EXPECT_EQ(ran.load(), 20);
}

// One task at a time goes to the worker that went idle last, whose core still
// holds what the last task touched, instead of to each idle worker in turn.
TEST(Runtime, OneTaskAtATimeStaysOnTheWorkerIdleLast) {
  Runtime runtime(3);
  std::map<std::thread::id, int> ran_on;
  constexpr int kTasks = 20;
  for (int i = 0; i < kTasks; ++i) {
    std::promise<std::thread::id> ran;
    runtime.spawn([&] { ran.set_value(std::this_thread::get_id()); });
    ++ran_on[ran.get_future().get()];
    // The worker has answered; let it wait for the next task before it comes.
    std::this_thread::sleep_for(5ms);
  }
  runtime.join();
  int most = 0;
  for (const auto& [id, n] : ran_on) most = std::max(most, n);
  // Each worker in turn would give each about a third.
  EXPECT_GE(most, kTasks * 3 / 4) << ran_on.size() << " workers took the tasks";
}

// A worker that has just finished keeps looking for work a short while before
// it sleeps: a task given while it looks, as it stops looking or after it
// sleeps is run either way, by it or by a woken worker.
TEST(Runtime, ATaskGivenAroundTheEndOfTheLookIsNeverLeftQueued) {
  Runtime runtime(2);
  for (int i = 0; i < 300; ++i) {
    std::promise<void> ran;
    runtime.spawn([&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(30s), std::future_status::ready) << "task " << i;
    // From no pause to well past the look, in steps across its end.
    std::this_thread::sleep_for(std::chrono::microseconds((i * 7) % 400));
  }
  // Two at once with one worker looking: the second wakes the other worker.
  std::promise<void> first_holds;
  std::promise<void> second_ran;
  auto release = first_holds.get_future().share();
  runtime.spawn([release] { release.wait(); });
  runtime.spawn([&] { second_ran.set_value(); });
  EXPECT_EQ(second_ran.get_future().wait_for(30s), std::future_status::ready);
  first_holds.set_value();
  runtime.join();
}

// The answer of a call is handed to its caller, who looks for it briefly and
// then sleeps: an answer given before the caller looks, while it looks or
// once it sleeps reaches it whole, and the hand-over may end on the caller's
// stack as soon as it is taken.
TEST(Runtime, AnAnswerReachesItsCallerWhetherGivenBeforeDuringOrAfterItsLook) {
  {
    Handover<std::string> before;
    before.give("early");
    EXPECT_EQ(before.take(), "early");
  }
  {
    Handover<std::string> asleep;
    std::thread giver([&] {
      while (!asleep.taker_asleep()) std::this_thread::yield();
      asleep.give("late");
    });
    EXPECT_EQ(asleep.take(), "late");
    giver.join();
  }
  // Back to back from the runtime's workers, as a benchmark's loop calls:
  // each hand-over lives on this stack and ends right after its take.
  Runtime runtime(2);
  for (int i = 0; i < 2000; ++i) {
    Handover<std::pair<int, std::string>> answer;
    runtime.spawn([&answer, i] { answer.give({i, std::string(64, 'x')}); });
    const auto [n, text] = answer.take();
    ASSERT_EQ(n, i);
    ASSERT_EQ(text.size(), 64u);
  }
  runtime.join();
}

// A caller that waits by its command's recent times dozes, looks, then
// sleeps: an answer given during the doze wakes it, one given while it looks
// or once it sleeps for good reaches it as well.
TEST(Runtime, AnAnswerReachesItsCallerWhetherGivenDuringItsDozeItsLookOrAfter) {
  using ferrovane::platform::threads::WaitPlan;
  {
    // Given while the caller dozes: it need not doze on to the end.
    Handover<std::string> dozing;
    std::thread giver([&] {
      while (!dozing.taker_asleep()) std::this_thread::yield();
      dozing.give("early");
    });
    EXPECT_EQ(dozing.take(WaitPlan{std::chrono::seconds(30), std::chrono::seconds(31)}), "early");
    giver.join();
  }
  {
    // Given well after the doze and the look: the caller sleeps, then has it.
    Handover<std::string> late;
    std::thread giver([&] {
      std::this_thread::sleep_for(20ms);
      while (!late.taker_asleep()) std::this_thread::yield();
      late.give("late");
    });
    EXPECT_EQ(late.take(WaitPlan{1ms, 2ms}), "late");
    giver.join();
  }
  // Back to back through the runtime with plans around each answer's time:
  // the doze's end, the look and the sleep meet the answers in every order.
  Runtime runtime(2);
  for (int i = 0; i < 300; ++i) {
    Handover<int> answer;
    const auto work = std::chrono::microseconds((i * 37) % 1500);
    runtime.spawn([&answer, i, work] {
      std::this_thread::sleep_for(work);
      answer.give(i);
    });
    const auto doze = std::chrono::microseconds((i * 53) % 1200);
    ASSERT_EQ(answer.take(WaitPlan{doze, doze + 300us}), i);
  }
  runtime.join();
}

// The worker that leaves the runtime idle waits by the gaps between tasks:
// with tasks at a steady pace it dozes until shortly before the next is due
// and looks across its time. A task given early, on time, late or long after
// runs all the same, and the runtime's end wakes a dozing worker at once.
TEST(Runtime, ATaskGivenAroundTheWorkersDozeAndLookIsNeverLeftQueuedAndTheEndWakesIt) {
  Runtime runtime(2);
  const auto run_one = [&](int i) {
    std::promise<void> ran;
    runtime.spawn([&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(30s), std::future_status::ready) << "task " << i;
  };
  int n = 0;
  for (const auto off : {0.3, 0.8, 0.95, 1.0, 1.05, 1.3, 3.0}) {
    // A steady pace first, so that a plan is made from it.
    for (int k = 0; k < 5; ++k) {
      run_one(n++);
      std::this_thread::sleep_for(3ms);
    }
    run_one(n++);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(3000 * off)));
    run_one(n++);
  }
  // A long steady pace: the last worker out dozes for most of it, and join()
  // ends its doze instead of waiting it out.
  for (int k = 0; k < 5; ++k) {
    run_one(n++);
    std::this_thread::sleep_for(200ms);
  }
  run_one(n++);
  const auto start = std::chrono::steady_clock::now();
  runtime.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms);
}

TEST(Runtime, AFailingTaskLeavesItsWorkerRunning) {
  std::atomic<int> ran{0};
  Runtime runtime(1);
  runtime.spawn([] { throw std::runtime_error("broken"); });
  runtime.spawn([&] { ++ran; });
  runtime.join();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
