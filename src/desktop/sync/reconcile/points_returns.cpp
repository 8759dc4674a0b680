#include "desktop/sync/reconcile/points_returns.hpp"

#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "application/customer_programs/points.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "desktop/sync/change_capture/change_set.hpp"
#include "desktop/sync/pull/pull.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "domain/customer_programs/loyalty.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/customer_programs/points_ledger_repository.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/schema/computed_rows.hpp"

namespace ferrovane::desktop::sync::reconcile {

namespace {

namespace db = persistence::db;
namespace lg = desktop::logging;
using domain::errors::ErrorKind;
using domain::shared::Uuid;

constexpr std::string_view kPointsTable = "customer_points_ledger";
constexpr std::string_view kBalanceConflict = "SYNC_BALANCE_CONFLICT";

// The points entries this device's queue holds: its own not taken yet, and
// any refused (`all`); of them, its redemptions waiting or refused as below
// zero and its returns of expiries waiting or so refused (`own`).
struct Queued {
  std::unordered_set<Uuid> all;
  std::unordered_set<Uuid> own;
};
Queued queued_points_entries(db::Executor& tx, const Uuid& tenant) {
  Queued out;
  for (const auto& r : tx.fetch_all(
           "SELECT o.record_id, o.status, COALESCE(o.last_error_code, '') AS code, "
           "COALESCE(p.entry_type, '') AS entry_type, COALESCE(p.reference_type, '') AS reference "
           "FROM sync_outbox o LEFT JOIN customer_points_ledger p ON p.id = o.record_id AND "
           "p.tenant_id = o.tenant_id AND p.deleted_at IS NULL WHERE o.tenant_id = $1 AND "
           "o.table_name = $2",
           {db::Value::text(tenant.to_string()), db::Value::text(std::string(kPointsTable))})) {
    const auto id = Uuid::parse(r.text("record_id"));
    if (!id) continue;
    out.all.insert(*id);
    const bool waiting = r.text("status") == "pending" ||
                         (r.text("status") == "failed" && r.text("code") == kBalanceConflict);
    const bool own_use =
        r.text("entry_type") == "redeem" ||
        (r.text("entry_type") == "adjust" &&
         r.text("reference") == domain::customer_programs::kReturnedExpiryReference);
    if (waiting && own_use) out.own.insert(*id);
  }
  return out;
}

// This device's expiries of earn entries the server refused below zero and
// never held: the expiry run's computed rows (a derived identity, reference
// type "loyalty_earn"), queued as creates refused without a copy; with
// their customers.
struct RefusedExpiries {
  std::unordered_set<Uuid> ids;
  std::unordered_set<Uuid> customers;
};
RefusedExpiries refused_own_expiries(db::Executor& tx, const Uuid& tenant) {
  RefusedExpiries out;
  for (const auto& r : tx.fetch_all(
           "SELECT o.record_id, p.customer_id FROM sync_outbox o JOIN customer_points_ledger p ON "
           "p.id = "
           "o.record_id AND p.tenant_id = o.tenant_id AND p.deleted_at IS NULL WHERE o.tenant_id = "
           "$1 AND o.table_name = $2 AND o.status = 'failed' AND o.action = 'create' AND "
           "o.last_error_code = $3 AND o.server_data_json IS NULL AND p.entry_type = 'expire' AND "
           "p.reference_type = $4",
           {db::Value::text(tenant.to_string()), db::Value::text(std::string(kPointsTable)),
            db::Value::text(std::string(kBalanceConflict)),
            db::Value::text(std::string(domain::customer_programs::kExpiredEarnReference))})) {
    const auto id = Uuid::parse(r.text("record_id"));
    const auto customer = Uuid::parse(r.text("customer_id"));
    if (!id || !customer || !persistence::schema::is_computed_row(kPointsTable, *id)) continue;
    out.ids.insert(*id);
    out.customers.insert(*customer);
  }
  return out;
}

// Writes a refused expiry as it should have been: what it should take, the
// expiry's create going again in place of the refused one; or, taking
// nothing, no expiry, which gives up its create as the queue's discard of a
// create the server never held does (the change set's deletion of a create
// refused without a copy: queue.hpp). Either way by the change set, so the
// queue's own rules settle the entry.
void resize_expiry(db::Executor& tx, const Uuid& tenant,
                   const application::customer_programs::points::ExpiryResized& r) {
  const auto b = tx.backend();
  if (r.points < domain::shared::Decimal{}) {
    tx.execute(
        "UPDATE customer_points_ledger SET points = $1, updated_at = $2 WHERE id = $3 AND "
        "tenant_id = $4",
        {db::Value::decimal(r.points),
         db::timestamp_value(b, domain::shared::SystemClock().now().to_sys_time()),
         db::uuid_value(b, r.expiry_id), db::uuid_value(b, tenant)});
  } else {
    tx.execute("DELETE FROM customer_points_ledger WHERE id = $1 AND tenant_id = $2",
               {db::uuid_value(b, r.expiry_id), db::uuid_value(b, tenant)});
  }
}

// Every customer with a live expiry entry: judged again after a failed run.
void add_customers_with_expiries(db::Executor& tx, const Uuid& tenant,
                                 std::unordered_set<Uuid>& customers) {
  for (const auto& r : tx.fetch_all(
           "SELECT DISTINCT customer_id FROM customer_points_ledger WHERE tenant_id = $1 AND "
           "entry_type = 'expire' AND deleted_at IS NULL",
           {db::Value::text(tenant.to_string())}))
    if (const auto customer = Uuid::parse(r.text("customer_id"))) customers.insert(*customer);
}

// The run on this device's file: the number written, none when skipped
// while a recovery is active. `retry`: the last run failed.
std::optional<std::uint64_t> write_returns(db::Pool& pool, const Uuid& tenant, const Uuid& user,
                                           const std::string& device_id,
                                           const std::unordered_set<Uuid>& customers, bool retry) {
  if (!retry && customers.empty() && refused_own_expiries(pool, tenant).ids.empty()) return 0;
  auto tx = pool.begin(db::TransactionMode::Immediate);
  if (persistence::local::sync_outbox::recovery_active(tx, tenant)) return std::nullopt;
  // After a failed run every customer with an expiry is judged, whichever
  // customers this pull brought (the header).
  std::unordered_set<Uuid> widened;
  if (retry) {
    widened = customers;
    add_customers_with_expiries(tx, tenant, widened);
  }
  const auto& judged = retry ? widened : customers;
  // Every refused expiry of this device is judged again, whichever pull
  // brought the entries it is judged on.
  const auto refused = refused_own_expiries(tx, tenant);
  if (judged.empty() && refused.ids.empty()) return 0;
  const persistence::customer_programs::PointsLedgerRepository ledger(tx);
  const auto queued = queued_points_entries(tx, tenant);
  const std::vector<Uuid> held(judged.begin(), judged.end());
  // The refused expiries written anew are this user's own: they join the
  // expiry run's refused entries, and stay his.
  change_capture::start(tx);
  change_capture::ChangeCapture own(tx, {tenant, user, device_id}, true);
  const auto resized = application::customer_programs::points::resize_refused_expiries(
      ledger, tenant, std::vector<Uuid>(refused.customers.begin(), refused.customers.end()),
      queued.all, refused.ids);
  for (const auto& r : resized) resize_expiry(tx, tenant, r);
  own.record_change_set();
  // The returns only make this device's points follow what the cloud holds:
  // no change of the user's own (their refusal gives way to the server's
  // rows, commands/sync give_way_to_the_server), and none at all for a user
  // whose returns the server would not take (one who may not write the
  // points), whose device takes them as another device writes them. A
  // return riding with a redemption of his (hold_with) joins his step.
  // The resized expiries wait or are gone: the returns are judged without them.
  std::vector<application::customer_programs::points::ExpiryReturnWritten> written;
  if (persistence::local::sync_outbox::user_may_follow(tx, tenant, user, kPointsTable)) {
    change_capture::start(tx);
    change_capture::ChangeCapture returns(tx, {tenant, user, device_id}, true);
    returns.only_follows_the_cloud();
    written = application::customer_programs::points::return_overdrawn_expiries(
        ledger, tx, tenant, user, held, queued.all, queued.own,
        domain::shared::SystemClock().now());
    returns.record_change_set();
  }
  if (written.empty() && resized.empty()) return 0;
  for (const auto& r : written)
    if (!r.with.empty())
      persistence::local::sync_outbox::hold_with(tx, tenant, kPointsTable, r.entry.id, r.with);
  tx.commit();
  return written.size() + resized.size();
}

// Marks the failed run in the device's sync state. A mark that cannot be
// written (the file refusing writes, as it may have refused the run) is
// logged: the run's own failure is what the pull shows.
void mark_failed(db::Pool& pool, const Uuid& tenant, const std::string& device_id) {
  try {
    state::write_points_returns_failed(pool, tenant, device_id, true);
  } catch (const std::exception& e) {
    lg::write(lg::Level::error, pull::kPullLogTarget, "points expiry returns mark failed",
              {{"error", e.what()}});
  }
}

}  // namespace

void note_points_customers(const std::vector<records::cloud::PullChangeRow>& page,
                           std::unordered_set<Uuid>& customers) {
  for (const auto& c : page) {
    if (c.table != kPointsTable || !c.data || !c.data->is_object()) continue;
    const auto found = c.data->find("customer_id");
    if (found == c.data->end() || !found->is_string()) continue;
    const auto customer = Uuid::parse(found->get<std::string>());
    if (customer) customers.insert(*customer);
  }
}

std::uint64_t return_overdrawn_expiries(db::Pool& pool, const Uuid& tenant,
                                        const std::string& user_id, const std::string& device_id,
                                        const std::unordered_set<Uuid>& customers) {
  const auto user = Uuid::parse(user_id);
  if (!user) return 0;
  try {
    const bool retry = state::read_points_returns_failed(pool, tenant, device_id);
    const auto written = write_returns(pool, tenant, *user, device_id, customers, retry);
    // A run that completes clears the mark (after its commit: a restart in
    // between only judges every customer once more, which writes nothing
    // new); a run skipped during a recovery keeps it.
    if (retry && written) state::write_points_returns_failed(pool, tenant, device_id, false);
    return written.value_or(0);
  } catch (const ErrorKind&) {
    mark_failed(pool, tenant, device_id);
    throw;
  } catch (const std::exception& e) {
    mark_failed(pool, tenant, device_id);
    throw ErrorKind::internal(std::string("points expiry returns failed: ") + e.what());
  }
}

}  // namespace ferrovane::desktop::sync::reconcile
