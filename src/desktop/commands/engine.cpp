#include "desktop/commands/engine.hpp"

#include <boost/asio/post.hpp>

#include <cassert>

#include "platform/memory/heap_trimmer.hpp"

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
    {
      // The heap trimmer gives memory back only while no command runs.
      const platform::memory::ActiveWork active;
      inner();
      inner = nullptr;
    }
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

namespace detail {

const nlohmann::json* argument_member(const Call& call, std::string_view key, bool optional,
                                      std::string& failure) {
  if (std::holds_alternative<RawBody>(call.payload)) {
    failure = invalid_args_text(call.name, key, bytes_payload_reason(call.name, key));
    return nullptr;
  }
  const nlohmann::json& payload = std::get<nlohmann::json>(call.payload);
  const nlohmann::json* member = nullptr;
  if (payload.is_object()) {
    if (auto it = payload.find(key); it != payload.end()) member = &*it;
  }
  if (optional) return member != nullptr && member->is_null() ? nullptr : member;
  if (member == nullptr)
    failure = invalid_args_text(call.name, key, missing_key_reason(call.name, key));
  return member;
}

bool argument_failed(const Call& call, std::string_view key, const std::string& reason,
                     std::string& failure) {
  failure = invalid_args_text(call.name, key, reason);
  return false;
}

bool read_state(Engine& engine, const Call& call, std::string_view key,
                std::shared_ptr<const CommandState>& out, std::string& failure) {
  out = engine.state();
  if (!out) failure = not_registered_text(call.name, key);
  return out != nullptr;
}

void run_call(Engine& engine, Call& call, Invoke invoke) {
  try {
    std::optional<Answer> answer;
    std::string failure;
    if (!invoke(engine, call, answer, failure)) {
      call.reply.reject_message(failure);
      return;
    }
    if (!answer) return;
    if (answer->ok) {
      call.reply.resolve_text(std::move(answer->json_text));
    } else {
      call.reply.reject_text(std::move(answer->json_text));
    }
  } catch (const std::exception& e) {
    call.reply.reject(error::internal(e.what()));
  } catch (...) {
    call.reply.reject(error::internal("command failed"));
  }
}

void spawn_call(Engine& engine, Call&& call, Invoke invoke) {
  auto shared = std::make_shared<Call>(std::move(call));
  engine.spawn([&engine, shared, invoke] { run_call(engine, *shared, invoke); });
}

}  // namespace detail

}  // namespace ferrovane::desktop::commands
