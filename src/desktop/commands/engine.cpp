#include "desktop/commands/engine.hpp"

#include <boost/asio/post.hpp>

#include <cassert>

namespace ferrovane::desktop::commands {

Engine::Engine(std::span<const CommandEntry> table, EngineServices services,
               std::size_t worker_threads)
    : services_(std::move(services)) {
  if (!services_.spawn)
    pool_ = std::make_unique<boost::asio::thread_pool>(worker_threads == 0 ? 1 : worker_threads);
  index_.reserve(table.size());
  for (const CommandEntry& entry : table) {
    [[maybe_unused]] const bool fresh = index_.emplace(entry.name, &entry).second;
    assert(fresh && "command names are unique");
  }
}

Engine::~Engine() {
  if (pool_) pool_->join();
  std::unique_lock lock(inflight_mutex_);
  inflight_done_.wait(lock, [this] { return inflight_ == 0; });
}

bool Engine::invoke_dispatcher(Call call) {
  // Names outside 10..42 characters are never in the table; the lookup
  // below is exact either way.
  auto it = index_.find(call.name);
  if (it == index_.end()) return false;
  it->second->handler(*this, std::move(call));
  return true;
}

void Engine::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(inflight_mutex_);
    ++inflight_;
  }
  // Counts the task as ended however it ends (run, or dropped unrun by its
  // pool): the token is released with the last copy of the task.
  std::shared_ptr<void> ended(nullptr, [this](void*) {
    std::lock_guard lock(inflight_mutex_);
    if (--inflight_ == 0) inflight_done_.notify_all();
  });
  task = [inner = std::move(task), ended = std::move(ended)]() mutable {
    inner();
    inner = nullptr;
    ended.reset();
  };
  if (services_.spawn) {
    services_.spawn(std::move(task));
  } else {
    boost::asio::post(*pool_, std::move(task));
  }
}

void Engine::join() {
  if (pool_) pool_->join();
}

std::string not_available_text(std::string_view command) {
  return "Command " + std::string(command) + " is not available in this build";
}

void not_available(Engine& /*engine*/, Call&& call) {
  call.reply.reject(error::internal(not_available_text(call.name)));
}

}  // namespace ferrovane::desktop::commands
