// Helpers for driving the command engine in tests: a call whose answers are
// collected, and a capture of the log events written meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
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

// Collects every answer given to the calls it made.
class Answers {
 public:
  desktop::commands::Call call(std::string name,
                               desktop::commands::Payload payload = nlohmann::json::object()) {
    named(name);
    return desktop::commands::Call{std::move(name), std::move(payload), "main",
                                   desktop::commands::Reply([this](bool ok, std::string text) {
                                     std::lock_guard lock(mutex_);
                                     answers_.push_back({ok, std::move(text)});
                                     changed_.notify_all();
                                   })};
  }
  // The same through a channel that takes a success text in pieces of at
  // least `piece_bytes`; pieces() gives those that came before the answer.
  desktop::commands::Call call_in_pieces(std::string name, desktop::commands::Payload payload,
                                         std::size_t piece_bytes) {
    named(name);
    return desktop::commands::Call{std::move(name), std::move(payload), "main",
                                   desktop::commands::Reply(
                                       [this](bool ok, std::string text) {
                                         std::lock_guard lock(mutex_);
                                         answers_.push_back({ok, std::move(text)});
                                         changed_.notify_all();
                                       },
                                       [this](std::string piece) {
                                         std::lock_guard lock(mutex_);
                                         pieces_.push_back(std::move(piece));
                                       },
                                       piece_bytes)};
  }
  std::vector<std::string> pieces() {
    std::lock_guard lock(mutex_);
    return pieces_;
  }
  // Waits until `count` answers have arrived (at most `timeout`) and returns
  // those that did.
  std::vector<Answered> wait_for(std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return answers_.size() >= count; });
    return answers_;
  }
  // The first answer. A call the engine never answers fails the test within
  // the time, naming its command, rather than holding it until CTest's timeout.
  Answered one(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto all = wait_for(1, timeout);
    if (!all.empty()) return all.front();
    std::string name;
    {
      std::lock_guard lock(mutex_);
      name = names_.empty() ? std::string("a call") : names_.front();
    }
    ADD_FAILURE() << name << " gave no answer in " << timeout.count() << " ms";
    return Answered{false, "<no answer from " + name + ">"};
  }

 private:
  void named(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answered> answers_;
  std::vector<std::string> pieces_;
  std::vector<std::string> names_;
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
