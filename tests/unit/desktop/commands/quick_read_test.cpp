// A quick read answers on the thread that delivers its call while the
// database lends it a connection at once, and is started as a task on the
// engine's workers otherwise: it never waits for a connection there.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "desktop/commands/engine.hpp"
#include "persistence/db/pool.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

namespace cmd = ferrovane::desktop::commands;
namespace db = ferrovane::persistence::db;
using ferrovane::testing::Answers;
using ferrovane::testing::TempDir;

namespace {

std::atomic<std::thread::id> g_ran_on;

cmd::Answer where(cmd::Engine&, const cmd::Call&, cmd::StatePtr) {
  g_ran_on = std::this_thread::get_id();
  return cmd::Answer::success("true");
}

constexpr std::array kTable{
    cmd::quick_read<&where, cmd::State<>>("test_quick_read"),
};

db::SqliteOptions options(const TempDir& dir) {
  db::SqliteOptions o;
  o.path = dir / "quick.sqlite";
  o.key_hex = "2dd29ca851e7b56e4697b0e1f08507293d761a05ce4d1b628663f411a8086d99";
  o.journal_mode = "WAL";
  return o;
}

}  // namespace

TEST(QuickRead, RunsOnTheDeliveringThreadOnlyWhileAConnectionIsFree) {
  TempDir dir;
  db::PoolOptions one;
  one.max_connections = 1;
  auto pool = db::open_sqlite_pool(options(dir), one);
  auto state = std::make_shared<cmd::CommandState>();
  state->db = pool;
  std::shared_ptr<const cmd::CommandState> registered;
  cmd::EngineServices services{[&] { return registered; }};
  cmd::Engine engine(kTable, services, 2);
  services.quick_reads_here = false;
  cmd::Engine tasks_only(kTable, std::move(services), 2);

  // Whether the body ran on this thread; a read run here is answered before
  // the dispatcher returns.
  const auto ran_here = [](cmd::Engine& e) {
    Answers answers;
    g_ran_on = std::thread::id{};
    EXPECT_TRUE(e.invoke_dispatcher(answers.call("test_quick_read")));
    const bool answered_at_once = !answers.wait_for(1, std::chrono::milliseconds(0)).empty();
    const auto answer = answers.one();
    const bool here = g_ran_on.load() == std::this_thread::get_id();
    EXPECT_TRUE(answered_at_once || !here);
    EXPECT_EQ(answer.ok, g_ran_on.load() != std::thread::id{}) << answer.json_text;
    return here;
  };
  // No state yet, or one without a database: a task (which answers the failure or the read).
  EXPECT_FALSE(ran_here(engine));
  registered = std::make_shared<cmd::CommandState>();
  EXPECT_FALSE(ran_here(engine));

  registered = state;
  EXPECT_TRUE(ran_here(engine));
  EXPECT_FALSE(ran_here(tasks_only));
  {
    // The one connection is lent out: the read goes to a worker.
    auto held = pool->acquire();
    EXPECT_FALSE(ran_here(engine));
  }
  EXPECT_TRUE(ran_here(engine));
}
