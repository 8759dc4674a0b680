/*
 * Moves lines from the logging threads to one worker, which passes them in order to the write
 * callback. The mutex guards the queue and both flags; wake_ rouses the worker and idle_ releases
 * drain(). Stopping ends the loop only once the queue is empty.
 */
#include "platform/logging/non_blocking_writer.hpp"

namespace ferrovane::platform::logging {

NonBlockingWriter::NonBlockingWriter(std::size_t capacity, WriteFn write,
                                     std::function<void()> flush)
    : capacity_(capacity), write_(std::move(write)), flush_(std::move(flush)) {
  worker_ = std::thread([this] { run(); });
}

NonBlockingWriter::~NonBlockingWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool NonBlockingWriter::push(TimePoint time, std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= capacity_) {
      dropped_.fetch_add(1);
      return false;
    }
    queue_.emplace_back(time, std::move(line));
  }
  wake_.notify_one();
  return true;
}

void NonBlockingWriter::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void NonBlockingWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      if (stopping_) return;
      continue;
    }
    auto item = std::move(queue_.front());
    queue_.pop_front();
    // The popped line has left the queue, so busy_ keeps drain() waiting until its write and any
    // flush are done.
    busy_ = true;
    lock.unlock();
    write_(item.first, item.second);
    if (flush_) {
      lock.lock();
      bool caught_up = queue_.empty();
      lock.unlock();
      // Flushes once per burst: with three lines queued and no more arriving, only the third write
      // finds the queue empty.
      if (caught_up) flush_();
    }
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

}  // namespace ferrovane::platform::logging
