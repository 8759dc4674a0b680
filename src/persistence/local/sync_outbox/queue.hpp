// The queue of local changes waiting for upload (table sync_outbox).
//
// One row per tenant, table and record: a change for a record that already
// waits is merged into the waiting row, so the sync cycle uploads one change
// per record carrying the newest snapshot and the base version of the first
// waiting change. `record` runs inside the caller's business transaction
// (the commands' change capture); `enqueue` runs in a transaction of its own,
// begun with BEGIN IMMEDIATE on the pool. Either way the lookup-merge-write is
// atomic against every other writer.
//
// Merge of a waiting (pending) action with a new one:
//
//   waiting \ new   create   update   delete
//   create          create   create   (row removed: nothing to upload)
//   update          create   update   delete
//   delete          update   update   delete
//
// The removal of a create by a delete holds only for a create never sent:
// once sent (its answer may have been lost) the delete is sent instead.
// Either way the record's dependants (dependants.hpp: a product's unit
// profile, edges, price rules and stock rows, a document's lines) are given
// up with it, so nothing of it reaches the server without it: their
// never-sent creates leave the queue, their sent creates become deletes, and
// their local rows are soft-deleted. The records so given up before the
// server had them are listed in the file (sync_given_up_records): a change
// that arrives for one afterwards, in any later command or after a restart,
// is not queued, unless it makes the record live again, when it goes as a
// create on base 0 and the record leaves the list.
//
// Only dependants without a life of their own go along. When a row with
// money or shares in it depends on the record, down the tree (an
// investment, a ledger entry, a posted transaction, a holding, points: see
// holds_money in dependants.hpp), nothing is given up: the create stays a
// create, carrying the deleted row, so the server gets the record with its
// deletion as it would have had it synced first, and the dependants go as
// they are. So does a create already sent: its push may never have arrived,
// and a bare delete would leave the server without the row its dependants
// name; if it did arrive, the server takes the same device's create again on
// the same base.
//
// A waiting row that has failed is replaced by a fresh pending row, on the
// failed row's base when that is lower (the server never took the failed
// change the record still holds, so the record's own version, counted up by
// it, is no version of the server's); a failed create the server refused
// without a copy of the record (it holds nothing of it) stays a create on
// base 0, or is given up, dependants and all, by a delete. A merged row
// takes a new id (the change id of its next push).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/errors/error_kind.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/local/sync_outbox.hpp"

namespace ferrovane::persistence::local::sync_outbox {

// The kind-carrying error of the outbox: Internal (database failures, with the
// database error's display text), Validation (an unreadable stored action),
// Conflict ("SYNC_RECOVERY_ACTIVE").
using AppError = domain::errors::ErrorKind;

inline constexpr std::string_view kQueueLogTarget =
    "ferrovane_persistence::local::sync_outbox::queue";
inline constexpr std::string_view kRecoveryActive = "SYNC_RECOVERY_ACTIVE";
// The codes of an entry that holds a pulled row, parked (this device could
// not store it) or waiting for its document's review: the server's copy,
// and no change of this device's own (desktop/sync/apply/apply.hpp says
// how each is settled). Such an entry never waits again as a change to
// send.
inline constexpr std::string_view kPulledRowParked = "SYNC_PULL_APPLY_FAILED";
inline constexpr std::string_view kPulledRowWaits = "SYNC_PULL_WAITS_FOR_REVIEW";

// Tables this device only ever pulls; changes to them are never queued
// (exact, case-sensitive names).
inline constexpr std::array<std::string_view, 5> kPullOnlyTables = {
    "tenants", "users", "roles", "user_roles", "role_permissions"};
bool is_pull_only_table(std::string_view table_name) noexcept;

// One local change of a synchronised table.
struct OutboxChange {
  std::optional<std::string> data_json;  // the record's JSON snapshot; none for a delete
  std::string table_name;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid device_id;
  domain::shared::Uuid user_id;
  domain::shared::Uuid record_id;
  std::int64_t base_version = 0;  // the record's version before the change
  OutboxAction action = OutboxAction::Create;
  // The base version is known exactly (the version the row had before the
  // command first changed it, as the command's change set recorded it) and
  // is written as it is. Otherwise, for a change a caller names, the base is
  // raised to the stored version minus one and to the snapshot's version
  // minus one (see version_from_json), which guards against a stale base
  // given by hand but is wrong for a row the command changed more than once.
  bool exact_base = false;
  // For a soft deletion: the deleted row as stored (its snapshot), kept
  // where a create goes with its deletion instead of being cancelled or
  // turned into a delete (a record with money in its dependants).
  std::optional<std::string> deleted_state;
  // For an update of a record the workspace holds once
  // (persistence/schema/workspace_records.hpp): the values its editable
  // columns held before the change, as a JSON object of each column's text
  // (null for NULL), read in the write's own transaction. A new queued row
  // keeps it; a change merged into a waiting row keeps the waiting row's
  // (the copy its first change was made on), and a row replacing a failed
  // one keeps the failed one's, whose change it still carries.
  std::optional<std::string> base_copy_json;
};

// The merged action of a waiting pending row and a new change; none when the
// row is to be removed (created and deleted before the server saw it).
std::optional<OutboxAction> merge_actions(OutboxAction waiting, OutboxAction incoming) noexcept;

// The column that names a record of the table ("product_id" for the unit
// profiles, "id" otherwise).
std::string key_column_of(std::string_view table_name);

// Records one change inside the caller's transaction `tx`, coalescing it with
// the record's waiting row; `now` stamps the written row. A change to a
// pull-only table is dropped with a WARN and counts as success. No recovery
// check: the caller refuses its command before writing while a recovery is
// active. Throws AppError (Internal for database failures, Validation for an
// unreadable stored action); the caller's transaction then rolls back.
void record(db::Executor& tx, const OutboxChange& change, const std::string& now);

// A failure of record_all: the position of the change it concerns and the
// error `record` would have thrown for it.
class RecordAllError : public std::exception {
 public:
  RecordAllError(std::size_t index, AppError error) : index_(index), error_(std::move(error)) {}
  std::size_t index() const noexcept { return index_; }
  const AppError& error() const noexcept { return error_; }
  const char* what() const noexcept override { return error_.what(); }

 private:
  std::size_t index_;
  AppError error_;
};

// Records `changes` inside `tx` exactly as `record` called for each of them in
// turn would (the same rows, actions, base versions, ids in the same order,
// the same warnings), in set-based statements: the waiting rows of all the
// records read together, the version floors one statement per table, the
// new rows as multi-row inserts and the merges as multi-row updates. A
// cancelled create (created, then deleted before it was sent) is written
// through `record` with everything before it already written, since the
// children it takes along are found in the table. Throws RecordAllError;
// the caller's transaction then rolls back.
void record_all(db::Executor& tx, std::span<const OutboxChange> changes, const std::string& now);
// The same, each payload moved into the statement that writes it (the
// caller's batch is spent; its tables and records stay for the messages).
void record_all_taking(db::Executor& tx, std::span<OutboxChange> changes, const std::string& now);

// Notes a record of the tenant given up before the server had it (table
// sync_given_up_records): a new row naming it as its parent is refused at the
// command. Throws db::Error.
void note_given_up(db::Executor& tx, const std::string& tenant, const std::string& table,
                   const std::string& id, const std::string& now);

// Whether a change, were its record given up, would make it live again and
// take it off that list: a create, or a row stored with its deletion
// cleared (a computed row made again under the identity it had).
bool revives_record(const OutboxChange& change);

// Whether the tenant's device_sync_state has recovery_active = 1 (false when
// the table does not exist). Throws AppError Internal.
bool recovery_active(db::Executor& db, const domain::shared::Uuid& tenant_id);

// Holds a queued row (`table_name`, `held`) with the queued entries of
// the records `with` of the same table: it joins their step (their steps
// become one), and where one of them is refused it is held refused with
// them under one refused step, so that the queue's retry of any of them
// sends the whole step and nothing sends the row alone (a points return
// riding with the redemptions it makes room for). Throws db::Error.
void hold_with(db::Executor& tx, const domain::shared::Uuid& tenant, std::string_view table_name,
               const domain::shared::Uuid& held, const std::vector<domain::shared::Uuid>& with);

// The writes a device makes only so that its rows follow what the cloud
// holds (no change of the user's own: the default location's marks following
// the settings, a pulled order moved on as its lines fill it, the points an
// expiry owes given back, a kept figure raised to what its pulled rows add up
// to, a movement its pulled document's status rules out) have their steps
// noted in the local table sync_following_steps; a refusal of such a step at
// push gives way to the server's rows rather than waiting in review for a
// user who never made it (desktop commands/sync give_way_to_the_server).
//
// Whether a change of the record now would only follow the cloud as far as
// the queue goes: nothing of the record waits in the queue, or what waits
// was written so too (its step noted). A change joining one of the user's
// own (his edit of the record, queued or refused) carries that change, and
// is his. Throws db::Error.
bool queued_only_following(db::Executor& tx, const domain::shared::Uuid& tenant,
                           std::string_view table_name, std::string_view record_id);

// Notes `step` as one that only follows the cloud. Throws db::Error.
void note_following_step(db::Executor& tx, const domain::shared::Uuid& tenant,
                         const std::string& step, const std::string& now);

// Whether the server would take from `user` a write of `table` that only
// follows the cloud: his codes (identity::user_permission_codes, the local
// role tables as the last pull brought them) let him write the table
// (domain foundation::sync_write_refusal). Such a write he may not send is
// not made on his device, which takes it as pulled from one whose user may.
// Throws as user_permission_codes does.
bool user_may_follow(db::Executor& tx, const domain::shared::Uuid& tenant,
                     const domain::shared::Uuid& user, std::string_view table_name);

// Records one change that only follows the cloud, as `record` does: where
// queued_only_following held before it, its entry (a step of its own, or
// the noted step it joined) is noted so. Throws as `record` does.
void record_following(db::Executor& tx, const OutboxChange& change, const std::string& now);

// Makes the rows of the tenant's queue stamped `now` (every row one write
// recorded at that instant: a new row, a merge, a dependant given up with
// its record) one step named `step`: a row merged into carries an earlier
// step's content too, so every row of that earlier step joins as well.
// Throws db::Error.
void join_step(db::Executor& tx, const domain::shared::Uuid& tenant, const std::string& now,
               const std::string& step);

// Records one change in a transaction of its own, as `record` does. Unless
// `skip_recovery_check` is set (the recovery replay), a change made while the
// tenant's device_sync_state.recovery_active is 1 is refused with Conflict
// "SYNC_RECOVERY_ACTIVE" and nothing is written. With `step`, what it writes
// joins that step (join_step), as the recovery replay puts a change back in
// the step it was queued in. Throws AppError; after a failure the outbox is
// as before the call.
void enqueue(const OutboxChange& change, db::Pool& pool, bool skip_recovery_check,
             const std::optional<std::string>& step = std::nullopt);

// Puts a failed entry back to wait as it was (its base and its content),
// its failure and the server's copy cleared, under a new change id and
// stamped `now`, so that the write being recorded at `now` takes it into
// its step and the server judges it as a change it has not seen.
void wait_again_under_new_id(db::Executor& tx, const std::string& id, const std::string& now);

// Inserts a new pending row inside the caller's transaction, with a new
// version-7 id and `now` as both timestamps. Unless the change's base is
// exact, an update or delete takes as its base the largest of the given
// base, the stored version minus one and version_from_json. Throws AppError
// (Internal).
void insert_pending(db::Executor& tx, const OutboxChange& change, const std::string& now);

// The base version of a change raised by its own snapshot: for an update
// whose data_json is an object with an integer "version" v, the larger of
// base_version and v - 1; otherwise base_version.
std::int64_t version_from_json(const OutboxChange& change);

}  // namespace ferrovane::persistence::local::sync_outbox
