// Recording a command's changes in the change outbox inside the command's own
// write transaction, before its commit: a business change is never committed
// without its outbox rows, and no outbox row is committed without its change.
//
// A command that changes synchronised rows runs in a `CommandWrite`
// (desktop/commands/command_write.hpp), which opens the transaction, turns on
// the connection's change set (change_set.hpp) and hands out the capture
// bound to it. Capture is complete by construction: every row of a
// synchronised table the command inserts, updates or deletes, whoever writes
// it, is in the change set with the version it had before the command first
// changed it, and CommandWrite::commit writes each one to the outbox (create
// on base 0 for a row the command made, update or delete on the version
// before) before the commit. That base goes out exactly as recorded: a row
// the command changed twice (v0 -> v2) goes out on base 0, the version the
// server holds. A command body names nothing for that:
//
//   const auto created = ... run the use case (its writes join the transaction) ...;
//   return records::write_text(created);   // its rows, children and audit rows follow
//
// The rows one capture writes are one step (the queue's step_id): the push
// sends them in one request, never split across two, since the server
// judges some of them only together (a payroll run's payment with its money
// and the advances it recovers, a receipt with its stock movements). A row
// of an earlier step that this capture merges a change into carries both
// steps' content, so the two steps become one: every row of the earlier one
// takes this capture's step.
//
// The calls below remain for what the change set cannot know:
//   - a soft deletion that goes to the server as a delete (no payload), with
//     the version read before the use case ran:
//       const auto before = changes.version(SyncTable::PriceLevels, id);
//       ... the use case ...
//       changes.deletion(SyncTable::PriceLevels, id, before);
//   - a row the command did not change but wants uploaded again (rare).
// A named row the command changed still takes its action (a delete stays a
// delete) and its base from the change set, so a wrong base named here never
// reaches the server. Rows are written in the order named, then the others
// in the order of their first change.
//
// Payloads are the rows as stored at the end of the command, read inside the
// transaction, so a pull applied by another connection cannot slip its row
// into them (SQLite holds the write lock from BEGIN IMMEDIATE to the commit).
// The queue's coalescing rules and pull-only skips apply unchanged
// (persistence/local/sync_outbox/queue.hpp). The test suite checks every
// command it calls for complete capture (tests/support/capture_check.hpp).
//
// Every failure throws error::CommandError "INTERNAL" (the detail is logged
// as a WARN of target "desktop_app_lib::sync::outbox_enqueue"): the command
// then fails and its transaction rolls back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/local/sync_outbox.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/sync_tables.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::sync::change_capture {

using persistence::local::sync_outbox::OutboxAction;
using persistence::local::sync_outbox::SyncTable;

inline constexpr std::string_view kLogTarget = "desktop_app_lib::sync::outbox_enqueue";

// The text of the failure a command answers when its changes cannot be recorded.
inline constexpr std::string_view kCaptureFailedText =
    "The change could not be recorded for synchronisation, so nothing was saved. Please try "
    "again.";

// Who makes the changes: the command context's tenant and user and the
// device's id as the state holds it (checked as a UUID at the first record).
struct CaptureIdentity {
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid user_id;
  std::string device_id;
};

// The id as the rows store it: a UUID in any standard text form (upper case,
// braced, URN, without hyphens) becomes its lowercase hyphenated text; any
// other text is returned unchanged.
std::string stored_id_text(std::string_view id);

class ChangeCapture {
 public:
  // `tx` is the command's open write transaction; it must outlive the capture.
  // With `with_change_set` (CommandWrite, after change_set::start on `tx`)
  // the rows named below are held until record_change_set, which writes
  // them together with the change set; without it each is written at once.
  ChangeCapture(persistence::db::Executor& tx, CaptureIdentity who, bool with_change_set = false);

  // One changed row, its payload the row as stored now; when the row cannot
  // be read, `record` (a described record or a JSON value) as JSON passed
  // through flatten_nested_objects.
  template <class Record>
  void entity(SyncTable table, std::string_view id, std::int64_t base_version, OutboxAction action,
              const Record& record) {
    entity_with_fallback(table, id, base_version, action, [&record]() {
      if constexpr (std::is_same_v<Record, nlohmann::json>) {
        return record;
      } else {
        return records::to_value(record);
      }
    });
  }
  // One changed row known only by table and id; "{}" when it cannot be read.
  void entity(SyncTable table, std::string_view id, std::int64_t base_version, OutboxAction action);
  // A deletion: no payload; base version 0 when none is known.
  void deletion(SyncTable table, std::string_view id, std::optional<std::int64_t> base_version);
  // Anything else: the payload as JSON text, or none.
  void change(SyncTable table, std::string_view id, std::int64_t base_version, OutboxAction action,
              std::optional<std::string> payload);

  // The row's version by its key column (no tenant or deleted_at condition),
  // or nothing when there is no row. Read before the use case runs, it is
  // the base version of a deletion.
  std::optional<std::int64_t> version(SyncTable table, std::string_view id);
  // The write only makes this device's rows follow what the cloud holds
  // (the default location's marks following the settings, a pulled order
  // moved on as its lines fill it, the points an expiry owes given back):
  // no change of the user's own. When every row it queues is new to the
  // queue (or joins one queued by such a write), its step is noted so
  // (sync_outbox::note_following_step), and a refusal of it at push gives
  // way to the server's rows (commands/sync/sync_commands.hpp,
  // give_way_to_the_server) rather than waiting in review for a user who
  // never made it. A row that joins a change of the user's already queued
  // (his own edit of the record, or one refused before) carries that
  // change: the step is then not noted, and stays his.
  void only_follows_the_cloud() { follows_ = true; }

  // Writes the command's rows to the outbox: first the named rows in the
  // order they were named, then every other row of the command's change set
  // (change_set.hpp) in the order of its first change. The change set is the
  // authority on what changed and from which version: a row the command
  // inserted goes as create on base 0; a row it changed as update on the
  // version it had before the command first changed it (a row named as a
  // deletion stays a delete, on that version); a row it removed from its
  // table as delete on that version; a row it inserted and removed again
  // records nothing. A named row the command did not change is written as
  // named. Payloads are the rows as stored now. The rows reach the outbox
  // together, in set-based statements (queue::record_all). Called once, by
  // CommandWrite::commit, after the body and before the commit.
  void record_change_set();

 private:
  // `exact_base`: the base is the change set's (see queue::OutboxChange).
  void record_named(std::string_view table, std::string_view id, std::int64_t base_version,
                    OutboxAction action, const std::optional<nlohmann::json>& payload,
                    bool exact_base = false);
  void entity_with_fallback(SyncTable table, std::string_view id, std::int64_t base_version,
                            OutboxAction action, const std::function<nlohmann::json()>& record);
  void record_row(SyncTable table, std::string_view id, std::int64_t base_version,
                  OutboxAction action, const std::optional<nlohmann::json>& payload);
  std::optional<nlohmann::json> snapshot(SyncTable table, std::string_view stored_id);
  const domain::shared::Uuid& device();
  [[noreturn]] void fail(std::string_view what, SyncTable table, std::string_view id,
                         std::string_view detail) const;
  [[noreturn]] void fail(std::string_view what, std::string_view table, std::string_view id,
                         std::string_view detail) const;
  void put(std::string_view table, std::string_view id, std::int64_t base_version,
           OutboxAction action, std::optional<std::string> payload, bool exact_base = false);
  // `deleted_state`: for a soft deletion, the deleted row as stored
  // (queue::OutboxChange::deleted_state).
  void write(std::string_view table, std::string_view key, std::int64_t base_version,
             OutboxAction action, std::optional<std::string> payload, bool exact_base = false,
             std::optional<std::string> deleted_state = std::nullopt);

  // Marks the rows this capture wrote, and every row of a step one of them
  // belonged to, as this capture's step.
  void join_step();

  persistence::db::Executor& tx_;
  CaptureIdentity who_;
  std::optional<domain::shared::Uuid> device_;
  std::string now_;
  std::string step_;
  // The snapshot statement of each table met so far (none: unknown table).
  std::map<SyncTable, std::optional<std::string>> selects_;
  // The rows the calls above named, in order, until record_change_set
  // writes them.
  struct Named {
    std::string table;
    std::string key;  // stored form
    std::int64_t base_version = 0;
    OutboxAction action = OutboxAction::Update;
    std::optional<std::string> payload;
  };
  std::vector<Named> pending_;
  // While record_change_set gathers its rows: where write() puts them.
  std::vector<persistence::local::sync_outbox::OutboxChange>* batch_ = nullptr;
  bool with_change_set_;
  bool follows_ = false;
  // False until record_change_set when with a change set: named rows wait.
  bool writing_;
};

// Refuses the batch when a created row names, by one of the server's foreign
// keys, a parent this device gave up before the server had it
// (sync_given_up_records; see queue.hpp) and the batch does not make live
// again (a computed row written anew under its identity): throws
// persistence::schema::MissingParentRefusal, which the command answers as a
// missing related record. One look-up for the batch, none without parents.
void refuse_given_up_parents(
    persistence::db::Executor& tx,
    const std::vector<persistence::local::sync_outbox::OutboxChange>& batch);

}  // namespace ferrovane::desktop::sync::change_capture
