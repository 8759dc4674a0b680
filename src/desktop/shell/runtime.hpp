#pragma once
// The asynchronous runtime: a pool of worker threads for command tasks and
// background tasks. Commands never run on the main thread.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <functional>

namespace ferrovane::desktop::shell {

class Runtime {
 public:
  explicit Runtime(std::size_t threads = 4) : pool_(threads) {}
  ~Runtime() { pool_.join(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task) { boost::asio::post(pool_, std::move(task)); }
  // Stops accepting work and waits for what runs.
  void join() { pool_.join(); }

 private:
  boost::asio::thread_pool pool_;
};

}  // namespace ferrovane::desktop::shell
