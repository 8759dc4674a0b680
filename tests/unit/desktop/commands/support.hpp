// Helpers for driving the command engine in tests: a call whose answers are
// collected, and a capture of the log events written meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/commands/call.hpp"
#include "desktop/logging/events.hpp"

namespace ferrovane::testing {

struct Answered {
  bool ok = false;
  std::string json_text;
};

// Collects every answer given to the calls it made. The answers are kept in
// a state the calls' replies share: a call still running when its wait gave
// up (a starved worker) answers into that state after this object is gone,
// never into a destroyed one.
class Answers {
 public:
  Answers() = default;
  Answers(const Answers&) = delete;
  Answers& operator=(const Answers&) = delete;

  desktop::commands::Call call(std::string name,
                               desktop::commands::Payload payload = nlohmann::json::object()) {
    named(name);
    return desktop::commands::Call{std::move(name), std::move(payload), "main",
                                   desktop::commands::Reply(answer_into(state_))};
  }
  // The same through a channel that takes a success text in pieces of at
  // least `piece_bytes`; pieces() gives those that came before the answer.
  desktop::commands::Call call_in_pieces(std::string name, desktop::commands::Payload payload,
                                         std::size_t piece_bytes) {
    named(name);
    return desktop::commands::Call{std::move(name), std::move(payload), "main",
                                   desktop::commands::Reply(
                                       answer_into(state_),
                                       [state = state_](std::string piece) {
                                         std::lock_guard lock(state->mutex);
                                         state->pieces.push_back(std::move(piece));
                                       },
                                       piece_bytes)};
  }
  std::vector<std::string> pieces() {
    std::lock_guard lock(state_->mutex);
    return state_->pieces;
  }
  // Waits until `count` answers have arrived (at most `timeout`) and returns
  // those that did.
  std::vector<Answered> wait_for(std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout, [&] { return state_->answers.size() >= count; });
    return state_->answers;
  }
  // The first answer. A call the engine never answers fails the test within
  // the time, naming its command, rather than holding it until CTest's timeout.
  Answered one(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto all = wait_for(1, timeout);
    if (!all.empty()) return all.front();
    std::string name;
    {
      std::lock_guard lock(state_->mutex);
      name = state_->names.empty() ? std::string("a call") : state_->names.front();
    }
    ADD_FAILURE() << name << " gave no answer in " << timeout.count() << " ms";
    return Answered{false, "<no answer from " + name + ">"};
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Answered> answers;
    std::vector<std::string> pieces;
    std::vector<std::string> names;
  };

  static desktop::commands::Reply::Fn answer_into(std::shared_ptr<State> state) {
    return [state = std::move(state)](bool ok, std::string text) {
      std::lock_guard lock(state->mutex);
      state->answers.push_back({ok, std::move(text)});
      state->changed.notify_all();
    };
  }
  void named(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->names.push_back(name);
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Captures the desktop layer's log events while alive.
class CapturedEvents {
 public:
  CapturedEvents() {
    previous_ = desktop::logging::set_sink([this](const desktop::logging::Event& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    });
  }
  ~CapturedEvents() { desktop::logging::set_sink(previous_); }
  CapturedEvents(const CapturedEvents&) = delete;
  CapturedEvents& operator=(const CapturedEvents&) = delete;

  std::vector<desktop::logging::Event> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<desktop::logging::Event> at(desktop::logging::Level level) const {
    std::vector<desktop::logging::Event> out;
    for (auto& e : all()) {
      if (e.level == level) out.push_back(e);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<desktop::logging::Event> events_;
  desktop::logging::Sink previous_;
};

}  // namespace ferrovane::testing
