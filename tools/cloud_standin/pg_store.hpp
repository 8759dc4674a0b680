#pragma once
// The stand-in's synchronised rows in PostgreSQL, with the project's own
// shared migrations and server objects: the row-change trigger versions every
// row (one head version per tenant in tenant_sync_state, the row's latest
// version in sync_row_state), sync_upsert_row and sync_delete_row write the
// pushed rows, and sync_push_idempotency remembers the change ids applied.
//
// What the server functions leave to their caller is done here: the stored
// row is locked and its tenant checked before it is written, numbers are held
// once per tenant, and the version check answers a conflict with the server's
// row, and a row the push's other rows name is given a new version where
// sync_upsert_row found it unchanged and wrote nothing (what a version says:
// sync_rules::holds_as_pushed). Each change runs in a savepoint of the push's one transaction, so a
// change the database refuses fails alone. Pulls read sync_row_state by
// version in one repeatable-read transaction: numbers as text, times in UTC,
// password hashes empty.
//
// The administration state lives here too: tenants, roles with their grants
// and users with their password hashes as rows of the server tables, each
// session as a device_sessions row, and in tables of the stand-in's own what
// the schema has no place for: each session with its token digests
// (standin_sessions) and the lock-out counters of users (standin_lockouts,
// kept off the users row, whose version every failed sign-in would raise).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "push_branch_wall.hpp"
#include "sync_rules.hpp"

#include "state.hpp"

namespace ferrovane::persistence::db {
class Pool;
class Executor;
class Transaction;
}  // namespace ferrovane::persistence::db

namespace ferrovane::standin {

// (table, id) -> (code, message): pushes of that row are refused.
using SyncRefusals =
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>;

class PgSyncStore {
 public:
  // Connects and applies the shared migrations; throws when either fails.
  explicit PgSyncStore(const std::string& conninfo);
  ~PgSyncStore();
  PgSyncStore(const PgSyncStore&) = delete;
  PgSyncStore& operator=(const PgSyncStore&) = delete;

  // What one save of a tenant's administration state changes: the rows of
  // the server-owned tables (rows without "version") it changed or made,
  // per table, and the ids of those it no longer holds (deleted, soft); its
  // sessions with their token digests (session_to_json) made, of those the
  // database held the members it changed (with "id"; written over the
  // session as the database holds it, unless that one is ended), and the
  // ids of those it no longer holds; its users' lock-out counters
  // ({id, failedAttempts, lockedUntilMs}) changed, and the users whose
  // counters went back to none. Nothing else is written: a row, a session or
  // a counter another process changed or made is left as it is.
  struct AdminWrite {
    std::map<std::string, std::vector<nlohmann::json>> rows;
    std::map<std::string, std::vector<std::string>> gone;
    std::vector<nlohmann::json> sessions;
    std::vector<nlohmann::json> session_changes;
    std::vector<std::string> gone_sessions;
    std::vector<nlohmann::json> lockouts;
    std::vector<std::string> gone_lockouts;
  };
  // Written so that the trigger versions each changed row.
  void write_admin_rows(const std::string& tenant_id, const AdminWrite& write);
  // The administration state the database holds: every live tenant with its
  // roles and users (versions, password hashes, lock-out, role grants and
  // assignments) and its sync epoch and versions, and the sessions.
  struct AdminState {
    std::vector<Tenant> tenants;
    std::vector<Session> sessions;
  };
  AdminState load_admin_state();
  // id -> version of the tenant row and of the tenant's role and user rows.
  std::map<std::string, std::int64_t> admin_versions(const std::string& tenant_id);

  struct PushAnswer {
    nlohmann::json results;
    std::int64_t max_version = 0;
  };
  // The pushing user: his id and, for a user the database does not hold,
  // the branch the serving process's copy of him is bound to (none: every
  // branch). The branch wall (push_branch_wall.hpp) is judged in the push's
  // transaction, by the branch his user row in the database binds him to,
  // read under the row's lock: an owner's move of him saved through another
  // process and his push are judged one after the other, and once the move
  // is saved no push of his is judged at his old branch.
  // His permission codes are read the same way, from his roles' grants in
  // the database after his row's lock: a grant taken away through another
  // process refuses his next push of what it allowed. `codes` are the
  // process's copy, for a user the database does not hold.
  struct Pusher {
    std::string user_id;
    std::optional<push_wall::Bound> bound;
    std::vector<std::string> codes;
  };
  // `refusals`: the rows refused before the push (the test control's).
  PushAnswer push(const std::string& tenant_id, const std::string& device,
                  const nlohmann::json& changes, const SyncRefusals& refusals,
                  const Pusher& pusher = {});

  struct PullAnswer {
    bool stale = false;  // answer 410 STALE_CLIENT
    nlohmann::json changes = nlohmann::json::array();
    std::int64_t head_version = 0;
    std::int64_t min_replayable_version = 0;
    std::int64_t max_version = 0;
    bool has_more = false;
    std::string sync_epoch;
  };
  // `resumes_download`: `since` is the cursor this device's previous page
  // handed out, so it is served even behind the compacted history.
  PullAnswer pull(const std::string& tenant_id, std::int64_t since, std::int64_t limit,
                  bool resumes_download);

  // Test controls.
  void reset();
  // Every row of the tenant in version order ({table, id, version, deleted,
  // data}), with the head version and the epoch.
  PullAnswer all_rows(const std::string& tenant_id);
  // A row written as if another device had pushed it; its version.
  std::int64_t publish(const std::string& tenant_id, const std::string& table,
                       const std::string& id, nlohmann::json data);

  // The server's own changes (the trading routes): the tenant's row of
  // `table` keyed `id` in the pull's form, with its version and deletion, or
  // none; the rows of `table` whose `column` holds the text `value`; and
  // rows ({table, id, data}) written together in one transaction as
  // `publish` writes one, each taking the tenant's next version (returned in
  // their order).
  std::optional<SyncRow> find_row(const std::string& tenant_id, const std::string& table,
                                  const std::string& id);
  std::vector<SyncRow> rows_where(const std::string& tenant_id, const std::string& table,
                                  const std::string& column, const std::string& value);
  struct Written {
    std::string table;
    std::string id;
    nlohmann::json data;
  };
  std::vector<std::int64_t> publish_all(const std::string& tenant_id,
                                        const std::vector<Written>& rows);
  // A new head version that is also the least replayable one: {head, min}.
  std::pair<std::int64_t, std::int64_t> compact(const std::string& tenant_id);
  // The tenant's epoch becomes `epoch` (a UUID; false when it is not one).
  bool set_epoch(const std::string& tenant_id, const std::string& epoch);

 private:
  struct TableShape;
  const TableShape& shape(const std::string& table) const;
  struct Batch;
  // A change creating a row the server has never held, with its data as written.
  struct NewRow {
    std::size_t index = 0;
    std::string change_id;
    std::string table;
    std::string id;
    std::int64_t base_version = 0;
    nlohmann::json data;
  };
  std::optional<NewRow> new_row(const Batch& batch, const std::string& tenant_id, std::size_t index,
                                const nlohmann::json& change, const SyncRefusals& refusals) const;
  bool insert_new_rows(persistence::db::Transaction& tx, Batch& batch, const std::string& table,
                       const std::vector<NewRow>& run, std::vector<nlohmann::json>& results);
  nlohmann::json push_one(persistence::db::Transaction& tx, Batch& batch,
                          const std::string& tenant_id, const std::string& device,
                          std::size_t index, const nlohmann::json& change,
                          const SyncRefusals& refusals);
  nlohmann::json push_audit_row(persistence::db::Transaction& tx, Batch& batch,
                                const std::string& tenant_id, std::size_t index,
                                const std::string& change_id, bool batchable, const std::string& id,
                                nlohmann::json data);
  // The parents the live rows name that the store holds deleted (as
  // sync_rules::holds_children_back says), by one query per parent column:
  // row index -> its first such parent, but one the stored row (`held`, by
  // row index) names so already (sync_rules::names_as_held).
  std::map<std::size_t, sync_rules::ParentRef> deleted_parents(
      persistence::db::Executor& ex, const std::string& tenant_id,
      const std::vector<std::pair<std::size_t, const sync_rules::Change*>>& changes,
      const std::set<std::pair<std::string, std::string>>& deleting,
      const std::map<std::size_t, nlohmann::json>& held = {});
  // The stored row with its tenant and version, locked (audit rows are not).
  struct HeldRow;
  std::optional<HeldRow> held_row(persistence::db::Executor& ex, const std::string& table,
                                  const std::string& id);
  std::optional<HeldRow> held_for(persistence::db::Transaction& tx, Batch& batch,
                                  const std::string& table, const std::string& id);
  // The row in the pull's form, or null when there is none.
  nlohmann::json read_row(persistence::db::Executor& ex, const std::string& table,
                          const std::string& id);
  PullAnswer read_changes(persistence::db::Executor& ex, const std::string& tenant_id,
                          std::int64_t since, std::optional<std::int64_t> limit,
                          bool resumes_download);
  std::int64_t head_version(persistence::db::Executor& ex, const std::string& tenant_id);

  std::shared_ptr<persistence::db::Pool> pool_;
  std::map<std::string, TableShape> shapes_;
};

}  // namespace ferrovane::standin
