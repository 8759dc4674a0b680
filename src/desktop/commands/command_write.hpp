// The one write transaction of a command that changes synchronised rows.
//
//   CommandWrite write(run);            // BEGIN IMMEDIATE; refused during a sync recovery;
//                                       // the connection's change set on
//   Wiring wiring(run, &write.tx());    // repositories over the transaction
//   ... the use case (its own transactions join this one: their commits do
//       nothing, and one that fails after writing makes this one rollback-only) ...
//   write.commit();                     // every changed synchronised row to the outbox,
//                                       // then the commit: business rows and outbox together
//
// Destroyed without commit(), it rolls everything back. So does a commit
// after a joined part failed and its failure was caught: the command answers
// "INTERNAL" (kRolledBackText) and keeps nothing, never half a change.
// `run_write` (frame.hpp's run_frame with this around the body) is the usual
// way in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/commands/frame.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/queue.hpp"

namespace ferrovane::desktop::commands {

// The refusal of a change while a sync recovery is active: nothing is
// written, since a change made meanwhile would never be uploaded.
inline constexpr std::string_view kRecoveryActiveCode =
    persistence::local::sync_outbox::kRecoveryActive;
inline constexpr std::string_view kRecoveryActiveText =
    "Sync recovery is in progress. Changes can be saved again once it has finished.";

// The refusal of a change that could not get the database in time (another
// change or a sync step held it past the bounded wait): nothing is written.
inline constexpr std::string_view kBusyCode = "TRANSIENT";
inline constexpr std::string_view kBusyText =
    "The database is busy saving another change. Please try again in a moment.";

// The answer of a command whose commit found a part of it failed: the whole
// command was rolled back.
inline constexpr std::string_view kRolledBackText =
    "The change could not be saved in full, so none of it was saved. Please try again or "
    "contact support if this persists.";

class CommandWrite {
 public:
  // Begins the transaction on the state's database and checks the tenant's
  // recovery flag inside it. Throws error::CommandError: "TRANSIENT" (kBusyText)
  // when another writer holds the database past the bounded wait, "INTERNAL"
  // when the database is unavailable or the transaction cannot begin otherwise,
  // "SYNC_RECOVERY_ACTIVE" while a recovery is active.
  explicit CommandWrite(const FrameRun& run);
  // Only begins the transaction (the same failures); `open` then checks the
  // recovery flag and turns the change set on, once the context is known.
  CommandWrite(const CommandState& state, std::string_view command);
  void open(const FrameRun& run);

  persistence::db::Transaction& tx() { return tx_; }
  desktop::sync::change_capture::ChangeCapture& changes() { return *changes_; }

  // Throws error::CommandError "INTERNAL" when the commit fails (nothing stays
  // written), with kRolledBackText when a joined part had failed.
  void commit();

 private:
  std::string command_;
  persistence::db::Transaction tx_;
  std::optional<desktop::sync::change_capture::ChangeCapture> changes_;
};

namespace detail {
// Whether a write command's frame is opened inside its transaction: not when
// it must first be online (the check may wait on the network, never while
// holding the database) nor without a database.
bool opens_in_transaction(const FrameSpec& spec, const CommandState& state);
}  // namespace detail

// Runs `body(run, write) -> std::string` (the reply text) in the command's
// frame inside one CommandWrite, committed when the body returns.
//
// The transaction begins first, and the session's profile and the
// permission are read inside it, on the connection the write holds: its
// page cache is still good from the last write, where any other connection
// begins its read by dropping its whole cache (another connection
// committed). The order of the failures is the frame's, except that a
// database held past the bounded wait ("TRANSIENT") now comes before any of
// them. A command that must be online opens its frame first, as a read
// command does.
template <class Body>
Answer run_write(const FrameSpec& spec, std::string_view command, const CommandState& state,
                 Body&& body, SpanFields span_fields = {}) {
  platform::logging::SpanScope span(platform::logging::Level::info, spec.target,
                                    std::string(command), std::move(span_fields));
  FrameRun run{command, state, {}, std::nullopt, std::nullopt};
  const bool inside = detail::opens_in_transaction(spec, state);
  std::optional<error::CommandError> failure;
  if (!inside) failure = detail::open_frame(spec, run);
  std::string result;
  if (!failure) {
    failure = detail::guarded(spec, [&] {
      CommandWrite write(state, command);
      if (inside) {
        if (auto refused = detail::open_frame(spec, run, &write.tx())) throw *std::move(refused);
      }
      write.open(run);
      result = body(run, write);
      write.commit();
    });
  }
  return detail::close_frame(spec, command, state, failure, std::move(result));
}

}  // namespace ferrovane::desktop::commands
