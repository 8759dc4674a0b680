#pragma once
// Gives the C library's free heap pages back to the system, from a thread of
// its own, every half second while it lives.
//
// The database engine frees a connection's whole page cache whenever another
// connection committed since that connection's last read, and builds it again
// page by page on whichever thread reads next. The process keeps four heaps
// (main.cpp), so the pages freed in one heap are often not the ones the next
// thread's heap reuses: the heaps keep tens of MiB free but resident, and the
// C library gives back only what lies free at a heap's top. malloc_trim also
// returns the whole free pages inside every heap. Measured in the stock
// documents benchmark (two files, 500-line documents back to back): the
// heaps held 60 MiB free of a 172 MiB peak, and trimmed they hold next to
// none of it resident. A page given back costs one zeroed page fault when its
// heap grows into it again.
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ferrovane::platform::memory {

class HeapTrimmer {
 public:
  explicit HeapTrimmer(std::chrono::milliseconds every = std::chrono::milliseconds(500))
      : every_(every), thread_([this] { run(); }) {}
  ~HeapTrimmer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, every_, [this] { return stop_; })) {
      lock.unlock();
      malloc_trim(0);
      lock.lock();
    }
  }

  std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace ferrovane::platform::memory
