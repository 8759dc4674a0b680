#pragma once
// Gives the C library's free heap pages back to the system, from a thread of
// its own, whenever the process has run no command for a while.
//
// The database engine frees a connection's whole page cache whenever another
// connection committed since that connection's last read, and builds it again
// page by page on whichever thread reads next. The process keeps four heaps
// (main.cpp), so the pages freed in one heap are often not the ones the next
// thread's heap reuses: the heaps keep tens of MiB free but resident, and the
// C library gives back only what lies free at a heap's top. malloc_trim also
// returns the whole free pages inside every heap. Measured in the stock
// documents benchmark (two files, 500-line documents back to back): the
// heaps held 60 MiB free of a 172 MiB peak (docs/database.md).
//
// A trim takes each heap's lock while it walks that heap's free memory, and
// every page it gives back costs a zeroed page fault when the heap grows
// into it again. Trimmed every half second under load, the bridge
// benchmark's 16 clients saw creates wait past 100 ms, so the trimmer only
// trims after a whole interval in which no command ran (ActiveWork), and
// while the process stays quiet only when it grew since its last trim: under
// load it waits, and the memory goes back once the work pauses.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

namespace ferrovane::platform::memory {

// Marks a command's work as running for as long as it lives; the heap
// trimmer waits while any is.
class ActiveWork {
 public:
  ActiveWork() {
    started().fetch_add(1, std::memory_order_relaxed);
    running().fetch_add(1, std::memory_order_relaxed);
  }
  ~ActiveWork() { running().fetch_sub(1, std::memory_order_relaxed); }
  ActiveWork(const ActiveWork&) = delete;
  ActiveWork& operator=(const ActiveWork&) = delete;

  static std::atomic<std::uint64_t>& started() {
    static std::atomic<std::uint64_t> count{0};
    return count;
  }
  static std::atomic<int>& running() {
    static std::atomic<int> count{0};
    return count;
  }
};

class HeapTrimmer {
 public:
  explicit HeapTrimmer(std::chrono::milliseconds every = std::chrono::milliseconds(250))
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
  // Resident pages of the process (the second field of /proc/self/statm).
  static long resident_pages() {
    long size = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    return resident;
  }

  void run() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = ActiveWork::started().load(std::memory_order_relaxed);
    long after_last_trim = -1;
    while (!wake_.wait_for(lock, every_, [this] { return stop_; })) {
      const std::uint64_t now = ActiveWork::started().load(std::memory_order_relaxed);
      const bool quiet = now == seen && ActiveWork::running().load(std::memory_order_relaxed) == 0;
      seen = now;
      if (!quiet) continue;
      // While the process stays quiet, again only once it has grown since:
      // an idle heap has nothing new to give back.
      if (resident_pages() == after_last_trim) continue;
      lock.unlock();
      malloc_trim(0);
      const long resident = resident_pages();
      lock.lock();
      after_last_trim = resident;
    }
  }

  std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace ferrovane::platform::memory
