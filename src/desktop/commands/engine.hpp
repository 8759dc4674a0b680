// The command engine: the table of command names and the dispatch of calls.
//
// invoke_dispatcher matches a call's name exactly against the table (no
// trimming, folding or prefix match). An unknown name is released unanswered
// and false returned; the shell then answers "Command {name} not found". A
// known name goes to its entry's handler: most entries start one task on the
// worker pool that reads the arguments, runs the command and answers the
// call; two entries answer at once on the delivering thread, and the quick
// reads (a row or one customer's sum, a few tens of microseconds) answer
// there too while the database lends a connection at once, instead of
// paying a hand-over to a worker and back that costs a third to a half of
// their own work (docs/database.md, "Quick reads on the delivering thread").
//
// Every call is answered exactly once: the reply channel lets only the first
// answer through, and a task that ends without having answered (an escaped
// exception) answers with an internal failure.
//
// A command that waits for something slow (a dialog, the spooler, a render
// window, a download) answers later: its body takes a `DeferredReply` from
// the call, hands it to whatever finishes the work and returns std::nullopt,
// so no worker waits with it. Slow work that blocks a thread goes to
// `Engine::spawn_blocking`, never to the command workers.
#pragma once

#include <boost/asio/thread_pool.hpp>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/build_info.hpp"
#include "desktop/commands/arguments.hpp"
#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "platform/shell/message.hpp"

namespace ferrovane::platform::shell {
class Shell;
}

namespace ferrovane::desktop::commands {

class Engine;

using Handler = void (*)(Engine&, Call&&);

enum class EntryKind : std::uint8_t {
  Task,    // started as a task on the worker pool
  AtOnce,  // answered before the dispatcher returns
  // A read of a few rows: answered before the dispatcher returns while the
  // database lends a connection at once (Engine::reads_here), else started
  // as a task.
  QuickRead,
};

struct CommandEntry {
  std::string_view name;
  EntryKind kind = EntryKind::Task;
  Handler handler = nullptr;
  // The handler takes a payload given as text as it is (task_reading_text).
  bool reads_text = false;
  // A command whose arguments carry a whole document takes messages up to
  // this length (0: the shell's ordinary length), and a longer one is
  // answered with this error record's JSON text (empty: the shell's refusal).
  std::size_t max_message_bytes = 0;
  std::string_view over_limit_answer = {};
  // The payload members the command takes, with what each names.
  std::span<const ArgumentField> arguments = {};
};

// What a save dialog shows: its title, one file-type filter and the file
// name it proposes.
struct SaveDialogRequest {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;
  std::string default_name;
};

// What the engine takes from the rest of the application.
struct EngineServices {
  // The command state once the bootstrap has registered it; null before.
  std::function<std::shared_ptr<const CommandState>()> state;
  std::function<BuildInfo()> build_info = [] { return desktop::build_info(); };
  // Calls `done` once the start-up has ended (set or failed); false when no
  // readiness state is registered.
  std::function<bool(std::function<void()> done)> await_ready;
  // Closes the splash window and brings the main window forward.
  std::function<void()> close_splashscreen;
  // Runs a command task; empty: the engine's own worker pool.
  std::function<void(std::function<void()>)> spawn;
  // false: the quick reads are started as tasks like every other command
  // (a benchmark's comparison of the two places).
  bool quick_reads_here = true;
  // Runs a task that blocks its thread for long (spooler calls, QR and PNG
  // encoding, export rendering, downloads): on the runtime's blocking pool,
  // never on a command worker. Empty: the engine's own blocking threads.
  std::function<void(std::function<void()>)> spawn_blocking;
  // The shell's native save dialog: calls `done` once with the chosen path,
  // or with nothing when the person dismissed it. Empty: no dialog exists.
  std::function<void(const SaveDialogRequest& request,
                     std::function<void(std::optional<std::filesystem::path>)> done)>
      save_dialog;
  // Ends the process and starts the application again. Empty: no restart.
  std::function<void()> restart;
  // The shell, for the commands that use its own services (render windows,
  // clipboard, opener, the registered prepared document). Null: none.
  platform::shell::Shell* shell = nullptr;
};

namespace detail {
struct DeferredRegistry;
}

class Engine {
 public:
  Engine(std::span<const CommandEntry> table, EngineServices services,
         std::size_t worker_threads = 4);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // True when the name is in the table (the call now belongs to its command).
  bool invoke_dispatcher(Call call);
  bool knows(std::string_view name) const { return index_.contains(name); }
  // Whether the command's entry takes a payload given as text as it is.
  bool reads_text(std::string_view name) const {
    auto it = index_.find(name);
    return it != index_.end() && it->second->reads_text;
  }
  // The entry's own message limit, when it has one.
  std::optional<platform::shell::MessageLimit> message_limit(std::string_view name) const {
    auto it = index_.find(name);
    if (it == index_.end() || it->second->max_message_bytes == 0) return std::nullopt;
    return platform::shell::MessageLimit{it->second->max_message_bytes,
                                         std::string(it->second->over_limit_answer)};
  }

  void spawn(std::function<void()> task);
  // Whether a quick read may run on the thread that delivers its call: the
  // command state's database is a pool that lends a read a connection at
  // once (never waiting for one there, nor opening one).
  bool reads_here() const;
  // Runs `task` where blocking is allowed (EngineServices::spawn_blocking).
  // Counted like a command task: the engine outlives it.
  void spawn_blocking(std::function<void()> task);
  // Counts as a running task while a copy lives: a command that waits
  // without a thread (for a lock, for a client's readiness) keeps one across
  // the wait, so the engine outlives the wait as it outlives its tasks.
  std::shared_ptr<void> hold();
  // Waits until every started task has ended; no new task may be started after.
  void join();
  // Destroying the engine waits for the tasks it started that are still
  // running or queued (their runtime must still be running them), then
  // answers every deferred reply still open (DeferredReply).

  std::shared_ptr<const CommandState> state() const {
    return services_.state ? services_.state() : nullptr;
  }
  const EngineServices& services() const { return services_; }

 private:
  friend class DeferredReply;
  void count_task(std::function<void()>& task);

  std::unordered_map<std::string_view, const CommandEntry*> index_;
  EngineServices services_;
  // The engine's own workers, made only when no spawn service is given.
  std::unique_ptr<boost::asio::thread_pool> pool_;
  // The engine's own blocking threads, made only when no spawn_blocking
  // service is given.
  std::unique_ptr<boost::asio::thread_pool> blocking_;
  // The deferred replies not answered yet.
  std::shared_ptr<detail::DeferredRegistry> deferred_;
  // Tasks started and not yet ended; the engine outlives them.
  std::mutex inflight_mutex_;
  std::condition_variable inflight_done_;
  std::size_t inflight_ = 0;
};

// The answer of a call that its body gives later. Made from the call in the
// body, copied into whatever finishes the work (a dialog's callback, a
// blocking task, a window's handler); the body returns std::nullopt.
//
// It answers once: the first of the real answer, the drop of its last copy
// unanswered and the engine's shutdown wins (the reply lets only the first
// through). Dropped unanswered, or still open when the engine goes away, it
// rejects the call with INTERNAL and the command's own `unanswered` text,
// after handing that error to `on_unanswered` (the command logs it in its
// span). No deferred reply outlives its engine: after the shutdown a copy
// still held elsewhere answers nothing more.
class DeferredReply {
 public:
  using Unanswered = std::function<void(const error::CommandError&)>;

  DeferredReply(Engine& engine, const Call& call, std::string unanswered,
                Unanswered on_unanswered = {});

  // Each returns false when the call had already been answered.
  bool resolve_text(std::string json_text) const;
  bool reject(const error::CommandError& error) const;
  bool reject_message(const std::string& text) const;
  bool answer(Answer answer) const;
  bool answered() const;

  struct Guard;

 private:
  std::shared_ptr<Guard> guard_;
};

// The "not available in this build" answer of a name whose area is not built yet.
std::string not_available_text(std::string_view command);
void not_available(Engine& engine, Call&& call);

namespace detail {

template <class A>
struct ArgumentKind;
template <Key K, class T, class M>
struct ArgumentKind<Req<K, T, M>> {
  static constexpr int value = 0;
  using type = T;
};
template <Key K, class T, class M>
struct ArgumentKind<Opt<K, T, M>> {
  static constexpr int value = 1;
  using type = T;
};
template <Key K>
struct ArgumentKind<State<K>> {
  static constexpr int value = 2;
  using type = void;
};

// The payload members of a command's arguments, in declared order.
template <class... Args>
struct ArgumentFields {
  static constexpr std::size_t count = ((ArgumentKind<Args>::value != 2 ? 1 : 0) + ... + 0);
  static constexpr std::array<ArgumentField, count> fields = [] {
    std::array<ArgumentField, count> out{};
    [[maybe_unused]] std::size_t i = 0;
    (
        [&] {
          if constexpr (ArgumentKind<Args>::value != 2) {
            out[i++] = ArgumentField{Args::key, ArgumentKind<Args>::value == 1,
                                     &records::value_ops<typename ArgumentKind<Args>::type>,
                                     Args::meaning};
          }
        }(),
        ...);
    return out;
  }();
};

// Each command's adapter below is a thin fold over its arguments: the parts
// that do not depend on the command (finding a payload member, the failure
// texts, the guard around the body, starting the task) are compiled once,
// in engine.cpp, and each argument form is read by its own reader, compiled
// once beside the commands that take it (argument_reader.hpp).

// The payload member of a Req (optional false) or Opt (optional true)
// argument. Null with `failure` set when the call carries bytes or a required
// key is missing; null with `failure` left empty for an optional member that
// is absent or null.
const nlohmann::json* argument_member(const Call& call, std::string_view key, bool optional,
                                      std::string& failure);
// Sets `failure` to the invalid-arguments text of `key` with the reader's
// `reason`; returns false.
bool argument_failed(const Call& call, std::string_view key, const std::string& reason,
                     std::string& failure);
// The registered command state; false with `failure` set while there is none.
bool read_state(Engine& engine, const Call& call, std::string_view key,
                std::shared_ptr<const CommandState>& out, std::string& failure);

// Reads one argument into `out`; on failure writes the answer text to `failure`.
template <class A>
bool read_argument(Engine& engine, const Call& call, typename A::value_type& out,
                   std::string& failure) {
  constexpr int kind = ArgumentKind<A>::value;
  if constexpr (kind == 2) {
    return read_state(engine, call, A::key, out, failure);
  } else {
    using T = typename ArgumentKind<A>::type;
    const nlohmann::json* member = argument_member(call, A::key, kind == 1, failure);
    if (member == nullptr) return failure.empty();
    std::string reason;
    if constexpr (kind == 1) {
      if (!ArgumentReader<T>::read(*member, out.emplace(), reason))
        return argument_failed(call, A::key, reason, failure);
    } else {
      if (!ArgumentReader<T>::read(*member, out, reason))
        return argument_failed(call, A::key, reason, failure);
    }
    return true;
  }
}

// Reads a call's arguments and runs the body: false (and `failure` set) when an
// argument fails, else `answer` holds what the body handed back.
using Invoke = bool (*)(Engine&, const Call&, std::optional<Answer>&, std::string&);

template <auto Body, class... Args>
bool invoke(Engine& engine, const Call& call, std::optional<Answer>& answer, std::string& failure) {
  std::tuple<typename Args::value_type...> values;
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (read_argument<Args>(engine, call, std::get<I>(values), failure) && ...);
  }
  (std::index_sequence_for<Args...>{});
  if (!ok) return false;
  // A body that answers later (or never) returns no answer and keeps the reply.
  answer = std::apply([&](auto&... v) { return Body(engine, call, std::move(v)...); }, values);
  return true;
}

// The call path of a call: the arguments, then the body, then one answer; an
// escaped exception answers with an internal failure.
void run_call(Engine& engine, Call& call, Invoke invoke);
// The same, started as a task on the engine's workers.
void spawn_call(Engine& engine, Call&& call, Invoke invoke);
// The same on the delivering thread while the engine reads_here(), else
// started as a task.
void quick_read_call(Engine& engine, Call&& call, Invoke invoke);

// A body that reads its arguments from the payload's JSON text itself.
using TextBody = std::optional<Answer> (*)(Engine&, const Call&, StatePtr, std::string);
// Started as a task: the state (as State<>; with `needs_state` false, what is
// registered, possibly none), then the payload's text moved out of the call (a
// payload given as a value is written out as text; bytes fail as for a Req of
// `key`), then the body, with run_call's guard.
void spawn_text_call(Engine& engine, Call&& call, std::string_view key, TextBody body,
                     bool needs_state = true);
// The failure text of a payload text that is not JSON: the parser's reason,
// as the shell words the refusal of a message that is not JSON.
std::string payload_text_refusal(const std::string& parser_what);

}  // namespace detail

// An entry started as a task: Body(Engine&, const Call&, Args::value_type...)
// -> Answer, or -> std::optional<Answer> for a body that answers through
// `call.reply` later (after a dialog) or never (a restart).
template <auto Body, class... Args>
constexpr CommandEntry task(std::string_view name) {
  return CommandEntry{name,
                      EntryKind::Task,
                      [](Engine& engine, Call&& call) {
                        detail::spawn_call(engine, std::move(call), &detail::invoke<Body, Args...>);
                      },
                      false,
                      0,
                      {},
                      detail::ArgumentFields<Args...>::fields};
}

// An entry started as a task whose body reads the payload's JSON text itself,
// as it goes, instead of a value built from it first: Body(Engine&, const
// Call&, StatePtr, std::string text) -> std::optional<Answer>. `Key` names the
// argument the text holds (for the failure of a bytes payload). With
// `NeedsState` false the command runs while no state is registered (its body
// is given a null state then).
template <auto Body, Key K, bool NeedsState = true>
constexpr CommandEntry task_reading_text(std::string_view name) {
  return CommandEntry{name, EntryKind::Task,
                      [](Engine& engine, Call&& call) {
                        detail::spawn_text_call(engine, std::move(call), K.view(), Body,
                                                NeedsState);
                      },
                      true};
}

// An entry whose messages may be as long as `bytes` (its arguments carry a
// whole document), answered with `over_limit_answer` past that.
constexpr CommandEntry taking_messages_up_to(CommandEntry entry, std::size_t bytes,
                                             std::string_view over_limit_answer = {}) {
  entry.max_message_bytes = bytes;
  entry.over_limit_answer = over_limit_answer;
  return entry;
}

// An entry answered on the delivering thread.
template <auto Body, class... Args>
constexpr CommandEntry at_once(std::string_view name) {
  return CommandEntry{name,
                      EntryKind::AtOnce,
                      [](Engine& engine, Call&& call) {
                        detail::run_call(engine, call, &detail::invoke<Body, Args...>);
                      },
                      false,
                      0,
                      {},
                      detail::ArgumentFields<Args...>::fields};
}

// A quick read: a command that reads a row or a small sum in one read
// transaction and writes nothing, answered on the delivering thread while a
// connection is free at once (detail::quick_read_call), else as a task.
template <auto Body, class... Args>
constexpr CommandEntry quick_read(std::string_view name) {
  return CommandEntry{name,
                      EntryKind::QuickRead,
                      [](Engine& engine, Call&& call) {
                        detail::quick_read_call(engine, std::move(call),
                                                &detail::invoke<Body, Args...>);
                      },
                      false,
                      0,
                      {},
                      detail::ArgumentFields<Args...>::fields};
}

}  // namespace ferrovane::desktop::commands
