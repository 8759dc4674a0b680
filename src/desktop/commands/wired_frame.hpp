// The frame of a command whose use case needs a set of repositories (the
// catalogue's, the employees', the trading documents'): `Wiring(run)` builds
// them over the shared handle once the context is resolved (`Wiring(run,
// &tx)` over a command's write transaction), and `wiring.services(run)` hands
// the use case its services struct.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/transaction.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands {

// Runs `body(services, run) -> std::string` (the reply text) in the command's
// frame; `fields` are the span's fields besides tenant_id, which every
// such command declares and leaves empty.
template <class Wiring, class Body>
Answer run_wired(const FrameSpec& spec, std::string_view command, const CommandState& state,
                 SpanFields fields, Body&& body) {
  fields.push_back({"tenant_id", ""});
  return run_frame(
      spec, command, state,
      [&](FrameRun& run) {
        Wiring wiring(run);
        return body(wiring.services(run), run);
      },
      std::move(fields));
}

// The answer of a read frame whose use case wrote through its read
// transaction (a fault of the command: nothing of it is kept).
inline constexpr std::string_view kReadFrameWroteText =
    "A read command changed data; the change was not saved.";

// The frame of a command that only reads and whose reads all run in one
// read transaction: the transaction begins first (a deferred BEGIN, which
// takes no lock), so that the session's profile, the permission and the
// use case's statements read one state of the file and take its read lock
// once, instead of once for the profile and once more for the rest. The use
// case finds the transaction in `run.reads` and must write nothing through
// it: it ends rolled back, and a use case that wrote answers "INTERNAL"
// (kReadFrameWroteText), never a success whose change is gone. The failures and their order are the
// frame's; a database that cannot begin a transaction opens the frame without one (its profile read
// then fails as the frame's always did), as does a command that must be online (the check may wait
// on the network, never while holding the database).
template <class UseCase>
Answer run_read(const FrameSpec& spec, std::string_view command, const CommandState& state,
                UseCase&& use_case, SpanFields span_fields = {}) {
  platform::logging::SpanScope span(platform::logging::Level::info, spec.target,
                                    std::string(command), std::move(span_fields));
  FrameRun run{command, state, {}, std::nullopt, std::nullopt};
  std::optional<persistence::db::Transaction> tx;
  std::uint64_t changes_at_begin = 0;
  if (state.db && !spec.online_guard) {
    try {
      tx.emplace(persistence::db::begin_read(*state.db));
      changes_at_begin = tx->connection().change_count();
    } catch (const persistence::db::Error&) {
      tx.reset();
    }
  }
  std::optional<error::CommandError> failure = detail::open_frame(spec, run, tx ? &*tx : nullptr);
  run.reads = tx ? &*tx : nullptr;
  std::string result;
  if (!failure) failure = detail::guarded(spec, [&] { result = use_case(run); });
  run.reads = nullptr;
  // A write through the read transaction would be rolled back with it: the
  // command fails instead of answering as if it had been kept.
  if (!failure && tx && tx->connection().change_count() != changes_at_begin)
    failure = error::internal(std::string(kReadFrameWroteText));
  tx.reset();
  return detail::close_frame(spec, command, state, failure, std::move(result));
}

// run_wired in a read frame (run_read): `Wiring(run)` finds the frame's
// transaction in `run.reads`.
template <class Wiring, class Body>
Answer run_wired_read(const FrameSpec& spec, std::string_view command, const CommandState& state,
                      SpanFields fields, Body&& body) {
  fields.push_back({"tenant_id", ""});
  return run_read(
      spec, command, state,
      [&](FrameRun& run) {
        Wiring wiring(run);
        return body(wiring.services(run), run);
      },
      std::move(fields));
}

// The same for a command that changes synchronised rows: the body runs in
// one CommandWrite, with the repositories wired over its transaction
// (`Wiring(run, &write.tx())`), and records its changes before the commit:
// `body(services, run, changes) -> std::string`.
template <class Wiring, class Body>
Answer run_wired_write(const FrameSpec& spec, std::string_view command, const CommandState& state,
                       SpanFields fields, Body&& body) {
  fields.push_back({"tenant_id", ""});
  return run_write(
      spec, command, state,
      [&](FrameRun& run, CommandWrite& write) {
        Wiring wiring(run, &write.tx());
        return body(wiring.services(run), run, write.changes());
      },
      std::move(fields));
}

// A request's debug text as the span field "req", built only when the span is entered.
template <class Request>
SpanFields req_span_field(const FrameSpec& spec, const Request& req) {
  if (!span_enabled(spec)) return {};
  return {request_field("req", req)};
}

}  // namespace ferrovane::desktop::commands
