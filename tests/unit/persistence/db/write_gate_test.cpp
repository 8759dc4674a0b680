// The write gate lets writers in in the order they asked: one that releases
// and asks again at once goes behind those already waiting, and a waiter
// that gives up leaves the line to the next one.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "persistence/db/write_gate.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace db = ferrovane::persistence::db;

// Tells when this thread has started waiting.
class Waiting final : public db::GateWaitListener {
 public:
  void wait_begins() noexcept override { begun.set_value(); }
  void wait_ends() noexcept override {}
  std::promise<void> begun;
};

// A thread that waits for `gate` (up to `wait`), notes its name in `order`
// once in, and releases; `waiting` is ready once it is in line.
std::thread waiter(db::WriteGate& gate, std::chrono::milliseconds wait, std::string name,
                   std::vector<std::string>& order, std::mutex& m, std::future<void>& waiting) {
  auto listener = std::make_shared<Waiting>();
  waiting = listener->begun.get_future();
  return std::thread([&gate, wait, name, &order, &m, listener] {
    db::listen_to_gate_waits(listener.get());
    const bool in = gate.acquire(wait);
    db::listen_to_gate_waits(nullptr);
    std::lock_guard lock(m);
    order.push_back(in ? name : name + " gave up");
    if (in) gate.release();
  });
}

TEST(WriteGate, WaitersGoInTheOrderTheyCameAheadOfTheWriterThatJustLeft) {
  ferrovane::testing::TempDir dir;
  auto gate = db::WriteGate::for_file(dir / "app.sqlite");
  std::vector<std::string> order;
  std::mutex m;
  ASSERT_TRUE(gate->acquire(1s));
  std::future<void> first_waits, second_waits;
  std::thread first = waiter(*gate, 60s, "first", order, m, first_waits);
  first_waits.wait();
  std::thread second = waiter(*gate, 60s, "second", order, m, second_waits);
  second_waits.wait();
  // The holder lets go and asks again straight away: it comes last.
  gate->release();
  ASSERT_TRUE(gate->acquire(60s));
  {
    std::lock_guard lock(m);
    order.push_back("holder again");
  }
  gate->release();
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "holder again"}));
}

TEST(WriteGate, AWaiterThatGivesUpLeavesItsPlaceToTheNext) {
  ferrovane::testing::TempDir dir;
  auto gate = db::WriteGate::for_file(dir / "app.sqlite");
  std::vector<std::string> order;
  std::mutex m;
  ASSERT_TRUE(gate->acquire(1s));
  std::future<void> quick_waits, patient_waits;
  std::thread quick = waiter(*gate, 1ms, "quick", order, m, quick_waits);
  quick_waits.wait();
  std::thread patient = waiter(*gate, 60s, "patient", order, m, patient_waits);
  patient_waits.wait();
  quick.join();
  gate->release();
  patient.join();
  EXPECT_EQ(order, (std::vector<std::string>{"quick gave up", "patient"}));
  // Nobody left in line: free again at once.
  EXPECT_TRUE(gate->acquire(0ms));
  gate->release();
}

}  // namespace
