#pragma once
// The cloud API's behaviour, independent of HTTP: each operation takes the
// parts of a request it needs and returns the status and JSON body to answer.
// One lock guards the whole state; after every change the state is written to
// the state file when one was given.
//
// Error bodies are always {"code", "message"}. New areas (administration,
// tenant settings, sync) add operations here that work on the same State and
// raise the tenant's head_version for every change of a synchronised row.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state.hpp"

namespace ferrovane::standin {

class PgSyncStore;
namespace sync_rules {
struct Change;
}
// (table, id) -> (code, message): pushes of that row are refused.
using SyncRefusals =
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>;

struct Reply {
  int status = 200;
  nlohmann::json body;  // discarded value: answer without a body
};

Reply error_reply(int status, const std::string& code, const std::string& message);
// The 401 for a request of a revoked session (PASSWORD_CHANGED or
// TOKEN_REVOKED, by why it was revoked).
Reply revoked_reply(const Session& session);
// Milliseconds since the epoch as RFC 3339 UTC text with three fraction digits.
std::string rfc3339_ms(std::int64_t unix_ms);

class CloudService {
 public:
  using WallClock = std::function<std::int64_t()>;  // milliseconds since the epoch

  // `state_file` empty: the state lives in memory only. Otherwise the file is
  // read now when it exists (std::runtime_error when it cannot be read) and
  // rewritten after every change.
  CloudService(Settings settings, std::filesystem::path state_file, WallClock clock = {});
  // With `pg_conninfo` the synchronised rows live in that PostgreSQL database
  // (its shared migrations are applied now) instead of in memory; the
  // administration state is written there as rows after every change.
  CloudService(Settings settings, std::filesystem::path state_file, WallClock clock,
               const std::string& pg_conninfo);
  ~CloudService();

  // From now on the state lives in memory only: the state file read at the start is never written.
  void keep_state_in_memory();

  // Public API.
  Reply health();
  Reply tenant_lookup(const std::optional<std::string>& slug);
  Reply provision(const std::string& operator_id, const std::string& idempotency_key,
                  const std::string& body);
  Reply login(const std::string& body, const std::string& remote_addr);
  Reply refresh(const std::string& body);
  Reply logout(const std::string& authorization, const std::string& body);
  Reply list_sessions(const std::string& authorization);
  Reply revoke_session(const std::string& authorization, const std::string& session_id);

  // Administration under v1/foundation/ (roles, role assignments and grants,
  // users, tenant settings): `path` is the part after that prefix. Each
  // request needs a live access token and the caller's permission code;
  // changes carry versions (409 VERSION_CONFLICT on a stale one) and system
  // roles cannot be changed (403 SYSTEM_ROLE_PROTECTED).
  Reply admin(const std::string& authorization, const std::string& method, const std::string& path,
              const std::string& body);

  // The trading administration under v1/trading/: the purge of a customer's
  // synced history (POST customers/{id}/purge) and its preview (GET
  // customers/{id}/purge-preview), both needing "customer:purge"; the line
  // correction of a synced sales order (POST sales-orders/{id}/correct-line,
  // "sales_order:correct").
  Reply trading(const std::string& authorization, const std::string& method,
                const std::string& path, const std::string& body);
  // Sync: POST v1/sync/push (each change settled on its own: accepted,
  // conflict or error with a code) and POST v1/sync/pull (the rows changed
  // after a version, in version order, in pages).
  Reply sync_push(const std::string& authorization, const std::string& body);
  Reply sync_pull(const std::string& authorization, const std::string& body);

  // Test controls.
  // {"tenantId", "customerId", "counts": {the twenty keys, missing ones 0}}.
  Reply control_customer_history(const std::string& body);
  Reply control_reset();
  Reply control_seed(const std::string& body);
  Reply control_get_settings();
  Reply control_set_settings(const std::string& body);
  Reply control_advance_clock(const std::string& body);
  Reply control_state();
  // Refuse every push of one row with an error code until cleared.
  Reply control_sync_refuse(const std::string& body);
  Reply control_sync_clear_refusals();
  // The server's synchronised rows, in version order.
  Reply control_sync_rows(const std::optional<std::string>& tenant_id);
  // A row written on the server as if another device had pushed it: the next
  // pull hands it on. Body {tenantId, table, id, data}.
  Reply control_sync_publish(const std::string& body);
  // {"tenantId"}: compacts the tenant's history up to a new head version, so
  // every device with a cursor behind it is answered 410 STALE_CLIENT.
  Reply control_sync_compact(const std::string& body);
  // {"tenantId", "epoch"?}: the tenant's history starts again under a new
  // sync epoch (a restored server); devices must recover their lineage.
  Reply control_sync_epoch(const std::string& body);

  std::string provision_code();
  std::int64_t now_ms();

 private:
  struct Authenticated {
    Session* session = nullptr;
    Tenant* tenant = nullptr;
    User* user = nullptr;
  };

  std::int64_t now_locked() const;
  void persist_locked();
  // Resolves a bearer access token to its live session; on failure fills `fail`.
  std::optional<Authenticated> authenticate_locked(const std::string& authorization, Reply& fail);
  std::vector<std::string> permissions_of(const Tenant& tenant, const User& user) const;
  std::vector<std::string> role_names_of(const Tenant& tenant, const User& user) const;
  nlohmann::json role_record(const Tenant& tenant, const Role& role) const;
  nlohmann::json user_record(const Tenant& tenant, const User& user) const;
  nlohmann::json tenant_record(const Tenant& tenant) const;
  Reply admin_roles_locked(Authenticated& auth, const std::string& method,
                           const std::vector<std::string>& parts, const std::string& body);
  Reply admin_users_locked(Authenticated& auth, const std::string& method,
                           const std::vector<std::string>& parts, const std::string& body);
  Reply admin_settings_locked(Authenticated& auth, const std::string& method,
                              const std::string& body);
  // The rows of the server-owned tables as the administration state has
  // them: (table, id) -> the row and its version (0 for a derived row, which
  // is versioned when its content changes).
  struct AdminRow {
    nlohmann::json data;
    std::int64_t version = 0;
  };
  using AdminRows = std::map<std::pair<std::string, std::string>, AdminRow>;
  AdminRows admin_rows_of(const Tenant& tenant) const;
  // Brings the rows of the server-owned tables up to the administration
  // state; true when a row changed.
  bool publish_admin_rows_locked(Tenant& tenant);
  // The report catalogue a new workspace starts with, as synchronised rows
  // its first pull brings to the desktop.
  void seed_report_definitions_locked(Tenant& tenant, std::int64_t now);
  // PostgreSQL store: the administration rows of a tenant as they are
  // written there, (table, id) -> row, its sessions and its users' lock-out
  // counters by id.
  struct PgAdminCopy {
    std::map<std::pair<std::string, std::string>, nlohmann::json> rows;
    std::map<std::string, nlohmann::json> sessions;
    std::map<std::string, nlohmann::json> lockouts;
  };
  PgAdminCopy pg_admin_copy_of(const Tenant& tenant) const;
  // Writes of every tenant the rows, sessions and counters that changed
  // since the database's were last read or written (pg_written_), and only
  // those, and takes the versions the database gave the tenant, role and
  // user rows.
  void publish_admin_rows_pg_locked();
  // The administration state is read from the database again: the
  // workspaces, roles, users and sessions another process serving it
  // changed. Every request judged by them reads it first, so that none is
  // judged, nor saved over, by what this process held before.
  void read_admin_state_pg_locked();
  // The version of the tenant, role or user `id` (after publishing).
  std::optional<std::int64_t> admin_version_locked(const std::string& id);
  nlohmann::json push_one_locked(Tenant& tenant, const std::string& device, std::size_t index,
                                 const nlohmann::json& change, const SyncRefusals& refusals,
                                 const std::set<std::pair<std::string, std::string>>& deleting,
                                 const sync_rules::PointsSteps& points_steps,
                                 const std::set<std::pair<std::string, std::string>>& named,
                                 const std::set<std::pair<std::string, std::string>>& carried);
  static std::string lower_uuid_or(const std::string& text);
  // The branch wall at push on the memory store: adds to `refusals` the
  // changes of rows a user bound to one branch may not change
  // (push_branch_wall.hpp; the PostgreSQL store judges it in its push), and
  // to `alone` those refused on their own, which form no step.
  void wall_push_locked(const Tenant& tenant, const User& user,
                        const std::vector<sync_rules::Change>& checked, SyncRefusals& refusals,
                        std::set<std::pair<std::string, std::string>>& alone);
  // Edit, remove or replace one line of a synced order; answers the order.
  Reply correct_sales_order_line_locked(Tenant& tenant, const User& user,
                                        const std::string& order_id, const std::string& body);
  // The synchronised rows of the store in use, as the trading routes read them.
  struct OrderRows;
  nlohmann::json sales_order_record_locked(const Tenant& tenant, const User& user,
                                           const OrderRows& rows,
                                           const std::string& order_id) const;
  Tenant& create_tenant_locked(const std::string& slug, const std::string& name, std::int64_t now);

  std::mutex mutex_;
  Settings initial_settings_;
  State state_;
  std::filesystem::path state_file_;
  WallClock clock_;
  // (table, id) -> (code, message): pushes of that row are refused.
  SyncRefusals sync_refusals_;
  // Session id -> the cursor its last pull page handed out while more rows
  // followed: the next page of that download is served even when the cursor
  // is behind the compacted history. A compaction forgets its tenant's.
  std::map<std::string, std::int64_t> pull_resumes_;
  std::unique_ptr<PgSyncStore> pg_;
  // Tenant id -> its administration rows as last read from or written to
  // PostgreSQL.
  std::map<std::string, PgAdminCopy> pg_written_;
};

}  // namespace ferrovane::standin
