// The tests' collector of command answers when a call outlives its wait: on a
// loaded machine a command may get no answer in the time a test waits, and
// then the test fails naming the command, while the command, still running,
// answers later. That late answer must go to no one: not into the collector
// that gave up (gone by then), nor into the next one made where it stood,
// as the next command of the same device makes it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <optional>

#include "desktop/commands/engine.hpp"
#include "support.hpp"

namespace cmd = ferrovane::desktop::commands;
using ferrovane::testing::Answered;
using ferrovane::testing::Answers;
using namespace std::chrono_literals;

namespace {

std::latch* g_gate = nullptr;

// Holds its worker until the test opens the gate.
cmd::Answer held_command(cmd::Engine&, const cmd::Call&) {
  g_gate->wait();
  return cmd::Answer::success("\"late\"");
}

constexpr std::array kHeldTable{cmd::task<&held_command>("test_held_command")};

TEST(Answers, ACallAnsweredAfterItsWaitGaveUpFailsItsTestAndItsAnswerGoesToNoOne) {
  std::latch gate(1);
  g_gate = &gate;
  {
    cmd::Engine engine(kHeldTable, cmd::EngineServices{}, 1);
    // Where a device's command makes its collector, call after call.
    std::optional<Answers> slot;
    slot.emplace();
    ASSERT_TRUE(engine.invoke_dispatcher(slot->call("test_held_command")));
    Answered given_up;
    EXPECT_NONFATAL_FAILURE(given_up = slot->one(0ms), "test_held_command gave no answer in 0 ms");
    EXPECT_FALSE(given_up.ok);
    EXPECT_EQ(given_up.json_text, "<no answer from test_held_command>");
    slot.reset();

    slot.emplace();
    gate.count_down();
    engine.join();  // the held command has answered
    EXPECT_TRUE(slot->wait_for(1, 0ms).empty()) << "the late answer went to the next collector";
  }
  g_gate = nullptr;
}

}  // namespace
