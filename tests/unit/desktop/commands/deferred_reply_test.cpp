// Commands that answer later: the deferred reply answers exactly once (the
// real answer, its drop or the engine's shutdown, whichever comes first), and
// the blocking pool keeps slow work off the command workers, so a quick
// command is answered while slow ones, blocking tasks and open dialogs wait.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/commands/engine.hpp"
#include "desktop/shell/runtime.hpp"
#include "support.hpp"

namespace cmd = ferrovane::desktop::commands;
using ferrovane::desktop::shell::BlockingPool;
using ferrovane::desktop::shell::Runtime;
using ferrovane::testing::Answers;
using namespace std::chrono_literals;

namespace {

// What the bodies below leave open, and what they saw.
struct DeferredWorld {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<cmd::DeferredReply> held;  // replies kept open (a dialog, a window)
  std::vector<std::string> unanswered;   // errors handed to the command's hook
  bool released = false;                 // lets the blocking tasks end
  int blocking_now = 0;
  int blocking_most = 0;
  std::vector<std::function<void(std::optional<std::filesystem::path>)>> dialogs;

  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};
DeferredWorld* g_deferred = nullptr;

cmd::DeferredReply deferred_of(cmd::Engine& engine, const cmd::Call& call) {
  return cmd::DeferredReply(engine, call, "the test window went away",
                            [](const ferrovane::desktop::error::CommandError& e) {
                              std::lock_guard lock(g_deferred->mutex);
                              g_deferred->unanswered.push_back(e.message);
                            });
}

std::optional<cmd::Answer> deferred_drop(cmd::Engine& engine, const cmd::Call& call) {
  deferred_of(engine, call);  // dropped at once, unanswered
  return std::nullopt;
}

std::optional<cmd::Answer> deferred_hold(cmd::Engine& engine, const cmd::Call& call) {
  std::lock_guard lock(g_deferred->mutex);
  g_deferred->held.push_back(deferred_of(engine, call));
  g_deferred->changed.notify_all();
  return std::nullopt;
}

// Blocks a thread of the blocking pool until released, then answers.
std::optional<cmd::Answer> deferred_blocking(cmd::Engine& engine, const cmd::Call& call) {
  engine.spawn_blocking([reply = deferred_of(engine, call)] {
    std::unique_lock lock(g_deferred->mutex);
    g_deferred->blocking_most = std::max(g_deferred->blocking_most, ++g_deferred->blocking_now);
    g_deferred->changed.notify_all();
    g_deferred->changed.wait(lock, [] { return g_deferred->released; });
    --g_deferred->blocking_now;
    lock.unlock();
    reply.resolve_text("\"done\"");
  });
  return std::nullopt;
}

// Opens a save dialog that stays open until the test answers it.
std::optional<cmd::Answer> deferred_dialog(cmd::Engine& engine, const cmd::Call& call) {
  engine.services().save_dialog(
      cmd::SaveDialogRequest{"Save", "Files", {"db"}, "x.db"},
      [reply = deferred_of(engine, call)](std::optional<std::filesystem::path> chosen) {
        reply.resolve_text(chosen ? "true" : "false");
      });
  return std::nullopt;
}

// A slow command that holds its command worker for a while.
cmd::Answer slow_command(cmd::Engine&, const cmd::Call&) {
  std::this_thread::sleep_for(200ms);
  return cmd::Answer::success("\"slow\"");
}

cmd::Answer quick_command(cmd::Engine&, const cmd::Call&) {
  return cmd::Answer::success("\"quick\"");
}

constexpr std::array kDeferredTable{
    cmd::task<&deferred_drop>("test_deferred_drop"),
    cmd::task<&deferred_hold>("test_deferred_hold"),
    cmd::task<&deferred_blocking>("test_deferred_blocking"),
    cmd::task<&deferred_dialog>("test_deferred_dialog"),
    cmd::task<&slow_command>("test_slow_command"),
    cmd::task<&quick_command>("test_quick_command"),
};

struct DeferredFixture : ::testing::Test {
  DeferredWorld world;
  DeferredFixture() { g_deferred = &world; }
  ~DeferredFixture() override {
    world.release();
    g_deferred = nullptr;
  }
  std::size_t held() {
    std::lock_guard lock(world.mutex);
    return world.held.size();
  }
  void wait_held(std::size_t n) {
    std::unique_lock lock(world.mutex);
    ASSERT_TRUE(world.changed.wait_for(lock, 30s, [&] { return world.held.size() >= n; }));
  }
};

constexpr const char* kWentAway = R"({"code":"INTERNAL","message":"the test window went away"})";

using DeferredReply = DeferredFixture;

TEST_F(DeferredReply, DroppedUnansweredAnswersInternalWithTheCommandsText) {
  cmd::Engine engine(kDeferredTable, cmd::EngineServices{}, 2);
  Answers answers;
  ASSERT_TRUE(engine.invoke_dispatcher(answers.call("test_deferred_drop")));
  const auto all = answers.wait_for(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].ok);
  EXPECT_EQ(all[0].json_text, kWentAway);
  engine.join();
  EXPECT_EQ(world.unanswered, std::vector<std::string>{"the test window went away"});
}

TEST_F(DeferredReply, TheEngineShutdownAnswersWhatIsStillOpenAndNothingAfter) {
  Answers answers;
  {
    cmd::Engine engine(kDeferredTable, cmd::EngineServices{}, 2);
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(engine.invoke_dispatcher(answers.call("test_deferred_hold")));
    wait_held(3);
    EXPECT_TRUE(answers.wait_for(1, 50ms).empty());
  }
  const auto all = answers.wait_for(3);
  ASSERT_EQ(all.size(), 3u);
  for (const auto& a : all) EXPECT_EQ(a.json_text, kWentAway);
  // The replies held past the engine answer nothing more, and drop quietly.
  std::lock_guard lock(world.mutex);
  for (const auto& reply : world.held) EXPECT_FALSE(reply.resolve_text("\"late\""));
  world.held.clear();
  EXPECT_EQ(world.unanswered.size(), 3u);
  EXPECT_EQ(answers.wait_for(4, 10ms).size(), 3u);
}

TEST_F(DeferredReply, AnAnswerAfterTheCallingWindowClosedGoesNowhereAndBreaksNothing) {
  cmd::Engine engine(kDeferredTable, cmd::EngineServices{}, 2);
  // The window's side of the channel: gone once the window closed.
  auto window = std::make_shared<std::vector<std::string>>();
  std::weak_ptr<std::vector<std::string>> target = window;
  std::atomic<int> delivered{0};
  cmd::Call call{"test_deferred_hold", nlohmann::json::object(), "pdf-render-0",
                 cmd::Reply([target, &delivered](bool, std::string text) {
                   ++delivered;
                   if (auto w = target.lock()) w->push_back(std::move(text));
                 })};
  ASSERT_TRUE(engine.invoke_dispatcher(std::move(call)));
  wait_held(1);
  window.reset();
  std::lock_guard lock(world.mutex);
  EXPECT_TRUE(world.held[0].resolve_text("\"late\""));
  EXPECT_FALSE(world.held[0].reject_message("second"));
  world.held.clear();  // dropped after its answer: no second one
  EXPECT_EQ(delivered.load(), 1);
  EXPECT_TRUE(world.unanswered.empty());
}

TEST_F(DeferredReply, TheFirstAnswerWinsAmongManyAtOnce) {
  cmd::Engine engine(kDeferredTable, cmd::EngineServices{}, 2);
  Answers answers;
  ASSERT_TRUE(engine.invoke_dispatcher(answers.call("test_deferred_hold")));
  wait_held(1);
  cmd::DeferredReply reply = [&] {
    std::lock_guard lock(world.mutex);
    auto r = world.held[0];
    world.held.clear();
    return r;
  }();
  std::atomic<int> won{0};
  std::vector<std::thread> racers;
  for (int i = 0; i < 8; ++i)
    racers.emplace_back([&, i] {
      const bool first = i % 2 == 0 ? reply.resolve_text(std::to_string(i))
                                    : reply.reject_message("racer " + std::to_string(i));
      if (first) ++won;
    });
  for (auto& t : racers) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_TRUE(reply.answered());
  { auto gone = std::move(reply); }  // the drop after an answer adds nothing
  EXPECT_EQ(answers.wait_for(2, 50ms).size(), 1u);
  EXPECT_TRUE(world.unanswered.empty());
}

TEST(BlockingPool, QueuesPastItsBoundAndRunsEveryTask) {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  std::atomic<int> ran{0};
  std::promise<void> all_ran;
  // The first tasks hold their threads until three run at once, so that the
  // bound is reached however slowly the threads start on a busy machine.
  std::mutex full_mutex;
  std::condition_variable full_cv;
  bool full = false;
  {
    BlockingPool pool(3);
    for (int i = 0; i < 12; ++i)
      pool.spawn([&] {
        const int n = ++now;
        for (int seen = most.load(); n > seen && !most.compare_exchange_weak(seen, n);) {
        }
        {
          std::unique_lock lock(full_mutex);
          if (n == 3) full = true;
          full_cv.notify_all();
          full_cv.wait_for(lock, 10s, [&] { return full; });
        }
        std::this_thread::sleep_for(1ms);
        --now;
        if (++ran == 12) all_ran.set_value();
      });
    ASSERT_EQ(all_ran.get_future().wait_for(60s), std::future_status::ready);
  }
  EXPECT_EQ(most.load(), 3);
  EXPECT_EQ(ran.load(), 12);
}

using BlockingPoolFixture = DeferredFixture;

TEST_F(BlockingPoolFixture, SlowWorkAndOpenDialogsNeverDelayAQuickCommand) {
  Runtime runtime(2);
  cmd::EngineServices services;
  services.spawn = [&runtime](std::function<void()> task) { runtime.spawn(std::move(task)); };
  services.spawn_blocking = [&runtime](std::function<void()> task) {
    runtime.blocking().spawn(std::move(task));
  };
  services.save_dialog = [this](const cmd::SaveDialogRequest&,
                                std::function<void(std::optional<std::filesystem::path>)> done) {
    std::lock_guard lock(world.mutex);
    world.dialogs.push_back(std::move(done));
    world.changed.notify_all();
  };
  Answers slow;
  Answers quick;
  {
    cmd::Engine engine(kDeferredTable, std::move(services));
    // Twice as many blocking tasks as the pool has threads, four dialogs left
    // open and slow commands on both command workers.
    const int blocking = static_cast<int>(2 * BlockingPool::kBlockingThreads);
    for (int i = 0; i < blocking; ++i)
      ASSERT_TRUE(engine.invoke_dispatcher(slow.call("test_deferred_blocking")));
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(engine.invoke_dispatcher(slow.call("test_deferred_dialog")));
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(engine.invoke_dispatcher(slow.call("test_slow_command")));
    {
      std::unique_lock lock(world.mutex);
      ASSERT_TRUE(world.changed.wait_for(lock, 30s, [&] {
        return world.blocking_now == static_cast<int>(BlockingPool::kBlockingThreads) &&
               world.dialogs.size() == 4;
      }));
    }
    // Nothing above can end before the release, so an answer here is the
    // quick command's own, not one that waited for the others.
    ASSERT_TRUE(engine.invoke_dispatcher(quick.call("test_quick_command")));
    const auto q = quick.wait_for(1, 30s);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].json_text, "\"quick\"");
    {
      std::lock_guard lock(world.mutex);
      EXPECT_EQ(world.blocking_most, static_cast<int>(BlockingPool::kBlockingThreads));
      for (auto& done : world.dialogs) done(std::nullopt);
      world.dialogs.clear();
    }
    world.release();
    const auto all = slow.wait_for(static_cast<std::size_t>(blocking) + 6, 60s);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(blocking) + 6);
    int done = 0;
    for (const auto& a : all) done += a.json_text == "\"done\"" ? 1 : 0;
    EXPECT_EQ(done, blocking);
    runtime.join();
  }
  EXPECT_TRUE(world.unanswered.empty());
}

TEST_F(BlockingPoolFixture, ShutdownWithTasksPendingEndsCleanly) {
  Answers answers;
  {
    Runtime runtime(2);
    cmd::EngineServices services;
    services.spawn = [&runtime](std::function<void()> task) { runtime.spawn(std::move(task)); };
    services.spawn_blocking = [&runtime](std::function<void()> task) {
      runtime.blocking().spawn(std::move(task));
    };
    cmd::Engine engine(kDeferredTable, std::move(services));
    const int tasks = static_cast<int>(BlockingPool::kBlockingThreads) + 3;
    for (int i = 0; i < tasks; ++i)
      ASSERT_TRUE(engine.invoke_dispatcher(answers.call("test_deferred_blocking")));
    {
      std::unique_lock lock(world.mutex);
      ASSERT_TRUE(world.changed.wait_for(lock, 30s, [&] {
        return world.blocking_now == static_cast<int>(BlockingPool::kBlockingThreads);
      }));
    }
    // The shutdown drops the three queued tasks, whose replies answer at once,
    // and waits for the running ones, which end once released.
    std::thread shutdown([&] { runtime.join(); });
    const auto dropped = answers.wait_for(3, 30s);
    ASSERT_EQ(dropped.size(), 3u);
    for (const auto& a : dropped) EXPECT_EQ(a.json_text, kWentAway);
    world.release();
    shutdown.join();
  }
  const auto all = answers.wait_for(static_cast<std::size_t>(BlockingPool::kBlockingThreads) + 3);
  ASSERT_EQ(all.size(), BlockingPool::kBlockingThreads + 3);
  int done = 0;
  for (const auto& a : all) done += a.json_text == "\"done\"" ? 1 : 0;
  EXPECT_EQ(done, static_cast<int>(BlockingPool::kBlockingThreads));
}

}  // namespace
