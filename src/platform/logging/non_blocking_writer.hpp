#pragma once
// A lossy, bounded queue of formatted lines in front of a slow writer, emptied
// by one worker thread. The logging thread never waits: when the queue is full
// the new line is dropped and counted.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ferrovane::platform::logging {

inline constexpr std::size_t kLogQueueLines = 128'000;

class NonBlockingWriter {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using WriteFn = std::function<void(TimePoint, const std::string&)>;

  // Starts the worker thread; throws std::system_error when it cannot be spawned.
  NonBlockingWriter(std::size_t capacity, WriteFn write, std::function<void()> flush = {});
  ~NonBlockingWriter();  // drains the queue, stops and joins the worker
  NonBlockingWriter(const NonBlockingWriter&) = delete;
  NonBlockingWriter& operator=(const NonBlockingWriter&) = delete;

  // Queues a line; false when the queue was full and the line was dropped.
  bool push(TimePoint time, std::string line);
  std::uint64_t dropped() const { return dropped_.load(); }
  // Waits until every queued line has been written.
  void drain();

 private:
  void run();

  std::size_t capacity_;
  WriteFn write_;
  std::function<void()> flush_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::pair<TimePoint, std::string>> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::atomic<std::uint64_t> dropped_{0};
  std::thread worker_;
};

}  // namespace ferrovane::platform::logging
