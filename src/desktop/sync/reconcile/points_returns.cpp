#include "desktop/sync/reconcile/points_returns.hpp"

#include <exception>
#include <unordered_set>
#include <vector>

#include "application/customer_programs/points.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "desktop/sync/change_capture/change_set.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/customer_programs/points_ledger_repository.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/queue.hpp"

namespace ferrovane::desktop::sync::reconcile {

namespace {

namespace db = persistence::db;
using domain::errors::ErrorKind;
using domain::shared::Uuid;

constexpr std::string_view kPointsTable = "customer_points_ledger";

// The points entries this device's queue holds: its own not taken yet, and
// any refused.
std::unordered_set<Uuid> queued_points_entries(db::Executor& tx, const Uuid& tenant) {
  std::unordered_set<Uuid> out;
  for (const auto& r : tx.fetch_all(
           "SELECT record_id FROM sync_outbox WHERE tenant_id = $1 AND table_name = $2",
           {db::Value::text(tenant.to_string()), db::Value::text(std::string(kPointsTable))}))
    if (const auto id = Uuid::parse(r.text("record_id"))) out.insert(*id);
  return out;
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
  if (customers.empty()) return 0;
  const auto user = Uuid::parse(user_id);
  if (!user) return 0;
  try {
    auto tx = pool.begin(db::TransactionMode::Immediate);
    if (persistence::local::sync_outbox::recovery_active(tx, tenant)) return 0;
    change_capture::start(tx);
    change_capture::ChangeCapture changes(tx, {tenant, *user, device_id}, true);
    const persistence::customer_programs::PointsLedgerRepository ledger(tx);
    const auto written = application::customer_programs::points::return_overdrawn_expiries(
        ledger, tx, tenant, *user, std::vector<Uuid>(customers.begin(), customers.end()),
        queued_points_entries(tx, tenant), domain::shared::SystemClock().now());
    if (written.empty()) return 0;
    changes.record_change_set();
    tx.commit();
    return written.size();
  } catch (const ErrorKind&) {
    throw;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("points expiry returns failed: ") + e.what());
  }
}

}  // namespace ferrovane::desktop::sync::reconcile
