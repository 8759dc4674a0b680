#include "desktop/commands/engine.hpp"

#include <boost/asio/post.hpp>

#include <cassert>
#include <list>

#include "desktop/commands/context/branch_wall.hpp"
#include "desktop/commands/context/named_fields.hpp"
#include "persistence/db/pool.hpp"
#include "platform/memory/heap_trimmer.hpp"

namespace ferrovane::desktop::commands {

namespace detail {

// The open deferred replies of one engine. A guard holds the registry (so it
// may unregister after the engine is gone); the engine closes it when it
// shuts down and answers what is still open.
struct DeferredRegistry {
  std::mutex mutex;
  std::list<std::weak_ptr<DeferredReply::Guard>> open;
  bool closed = false;
};

}  // namespace detail

struct DeferredReply::Guard {
  Reply reply;
  std::string unanswered;
  Unanswered on_unanswered;
  std::shared_ptr<detail::DeferredRegistry> registry;
  std::list<std::weak_ptr<Guard>>::iterator place;
  bool registered = false;

  Guard(Reply r, std::string text, Unanswered hook, std::shared_ptr<detail::DeferredRegistry> reg)
      : reply(std::move(r)),
        unanswered(std::move(text)),
        on_unanswered(std::move(hook)),
        registry(std::move(reg)) {}
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // Answers INTERNAL with the command's text unless answered already.
  void settle() noexcept {
    if (reply.answered()) return;
    const error::CommandError e = error::internal(unanswered);
    try {
      if (on_unanswered) on_unanswered(e);
    } catch (...) {
      // The log line is lost; the call is still answered.
    }
    reply.reject(e);
  }

  ~Guard() {
    settle();
    if (registered) {
      std::lock_guard lock(registry->mutex);
      if (!registry->closed) registry->open.erase(place);
    }
  }
};

DeferredReply::DeferredReply(Engine& engine, const Call& call, std::string unanswered,
                             Unanswered on_unanswered)
    : guard_(std::make_shared<Guard>(call.reply, std::move(unanswered), std::move(on_unanswered),
                                     engine.deferred_)) {
  bool closed = false;
  {
    std::lock_guard lock(guard_->registry->mutex);
    closed = guard_->registry->closed;
    if (!closed) {
      guard_->place = guard_->registry->open.insert(guard_->registry->open.end(), guard_);
      guard_->registered = true;
    }
  }
  // Made while the engine shuts down: nothing will answer it later.
  if (closed) guard_->settle();
}

bool DeferredReply::resolve_text(std::string json_text) const {
  return guard_->reply.resolve_text(std::move(json_text));
}
bool DeferredReply::reject(const error::CommandError& error) const {
  return guard_->reply.reject(error);
}
bool DeferredReply::reject_message(const std::string& text) const {
  return guard_->reply.reject_message(text);
}
bool DeferredReply::answer(Answer answer) const {
  return answer.ok ? guard_->reply.resolve_text(std::move(answer.json_text))
                   : guard_->reply.reject_text(std::move(answer.json_text));
}
bool DeferredReply::answered() const {
  return guard_->reply.answered();
}

Engine::Engine(std::span<const CommandEntry> table, EngineServices services,
               std::size_t worker_threads)
    : services_(std::move(services)), deferred_(std::make_shared<detail::DeferredRegistry>()) {
  if (!services_.spawn_blocking) blocking_ = std::make_unique<boost::asio::thread_pool>(2);
  if (!services_.spawn)
    pool_ = std::make_unique<boost::asio::thread_pool>(worker_threads == 0 ? 1 : worker_threads);
  index_.reserve(table.size());
  for (const CommandEntry& entry : table) {
    [[maybe_unused]] const bool fresh = index_.emplace(entry.name, &entry).second;
    assert(fresh && "command names are unique");
  }
}

Engine::~Engine() {
  // The engine's own threads stay up until every task has ended: a command
  // task may hand work to the blocking threads and back.
  {
    std::unique_lock lock(inflight_mutex_);
    inflight_done_.wait(lock, [this] { return inflight_ == 0; });
  }
  if (pool_) pool_->join();
  if (blocking_) blocking_->join();
  // What is still open waits on something outside the engine (a dialog, a
  // window): it is answered now, and its later answer goes nowhere.
  std::vector<std::shared_ptr<DeferredReply::Guard>> open;
  {
    std::lock_guard lock(deferred_->mutex);
    deferred_->closed = true;
    for (auto& weak : deferred_->open)
      if (auto guard = weak.lock()) open.push_back(std::move(guard));
    deferred_->open.clear();
  }
  for (auto& guard : open) guard->settle();
}

bool Engine::invoke_dispatcher(Call call) {
  // Names outside 10..42 characters are never in the table; the lookup
  // below is exact either way.
  auto it = index_.find(call.name);
  if (it == index_.end()) return false;
  if (auto* text = std::get_if<PayloadText>(&call.payload); text && !it->second->reads_text) {
    // Every other command reads a value: the text becomes one first.
    nlohmann::json value;
    try {
      value = nlohmann::json::parse(text->text);
    } catch (const nlohmann::json::parse_error& e) {
      call.reply.reject_message(detail::payload_text_refusal(e.what()));
      return true;
    }
    call.payload = std::move(value);
  }
  it->second->handler(*this, std::move(call));
  return true;
}

std::shared_ptr<void> Engine::hold() {
  {
    std::lock_guard lock(inflight_mutex_);
    ++inflight_;
  }
  return std::shared_ptr<void>(nullptr, [this](void*) {
    std::lock_guard lock(inflight_mutex_);
    if (--inflight_ == 0) inflight_done_.notify_all();
  });
}

void Engine::count_task(std::function<void()>& task) {
  // Counts the task as ended however it ends (run, or dropped unrun by its
  // pool): the token is released with the last copy of the task.
  std::shared_ptr<void> ended = hold();
  task = [inner = std::move(task), ended = std::move(ended)]() mutable {
    {
      // The heap trimmer gives memory back only while no command runs.
      const platform::memory::ActiveWork active;
      inner();
      inner = nullptr;
    }
    ended.reset();
  };
}

void Engine::spawn(std::function<void()> task) {
  count_task(task);
  if (services_.spawn) {
    services_.spawn(std::move(task));
  } else {
    boost::asio::post(*pool_, std::move(task));
  }
}

bool Engine::reads_here() const {
  if (!services_.quick_reads_here) return false;
  const auto state = this->state();
  if (!state || !state->db) return false;
  auto* pool = dynamic_cast<persistence::db::Pool*>(state->db.get());
  return pool != nullptr && pool->lends_read_at_once();
}

void Engine::spawn_blocking(std::function<void()> task) {
  count_task(task);
  if (services_.spawn_blocking) {
    services_.spawn_blocking(std::move(task));
  } else {
    boost::asio::post(*blocking_, std::move(task));
  }
}

void Engine::join() {
  if (pool_) pool_->join();
  if (blocking_) blocking_->join();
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
    // The branch wall stands before every command: a call that names another
    // branch's record reaches none, and a list's location is the caller's branch.
    // The records it let through are held for the command's write
    // transactions, which read them again under the write gate.
    WallPassed passed;
    // The door: a term outside its field's vocabulary reaches no command.
    if (auto* arguments = std::get_if<nlohmann::json>(&call.payload)) {
      if (auto refused = check_terms(call.name, *arguments)) {
        call.reply.reject(*refused);
        return;
      }
    }
    if (const auto state = engine.state()) {
      if (auto refused = wall_call(*state, call, &passed)) {
        call.reply.reject(*refused);
        return;
      }
    }
    const WallHeld held(passed);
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

void quick_read_call(Engine& engine, Call&& call, Invoke invoke) {
  if (!engine.reads_here()) {
    spawn_call(engine, std::move(call), invoke);
    return;
  }
  // The heap trimmer waits for it as for a task.
  const platform::memory::ActiveWork active;
  run_call(engine, call, invoke);
}

std::string payload_text_refusal(const std::string& parser_what) {
  // The parser's text after its "[json.exception...] " tag, at most 200 bytes
  // (it quotes the offending token, which can be long).
  const auto close = parser_what.find("] ");
  std::string reason = close == std::string::npos ? parser_what : parser_what.substr(close + 2);
  if (reason.size() > 200) reason = reason.substr(0, 200) + "...";
  return "Invalid message: " + reason;
}

void spawn_text_call(Engine& engine, Call&& call, std::string_view key, TextBody body,
                     bool needs_state) {
  auto shared = std::make_shared<Call>(std::move(call));
  engine.spawn([&engine, shared, key, body, needs_state] {
    Call& c = *shared;
    try {
      std::string failure;
      StatePtr state;
      if (!needs_state) {
        state = engine.state();
      } else if (!read_state(engine, c, "state", state, failure)) {
        c.reply.reject_message(failure);
        return;
      }
      std::string text;
      if (auto* given = std::get_if<PayloadText>(&c.payload)) {
        text = std::move(given->text);
      } else if (auto* value = std::get_if<nlohmann::json>(&c.payload)) {
        text = value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      } else {
        c.reply.reject_message(invalid_args_text(c.name, key, bytes_payload_reason(c.name, key)));
        return;
      }
      c.payload = nlohmann::json::object();  // the text now belongs to the body
      std::optional<Answer> answer = body(engine, c, std::move(state), std::move(text));
      if (!answer) return;
      if (answer->ok) {
        c.reply.resolve_text(std::move(answer->json_text));
      } else {
        c.reply.reject_text(std::move(answer->json_text));
      }
    } catch (const std::exception& e) {
      c.reply.reject(error::internal(e.what()));
    } catch (...) {
      c.reply.reject(error::internal("command failed"));
    }
  });
}

}  // namespace detail

}  // namespace ferrovane::desktop::commands
