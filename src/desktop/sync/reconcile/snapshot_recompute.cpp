/*
 * Rebuilds stock snapshots from the ledger and remembers in memory which tenants are up to date.
 * reconcile_stock_snapshots reads ledger and snapshots into maps under the same (product,
 * location) key, compares them as four-place text and upserts the differences in one transaction.
 * It does not touch the remembered set itself: its caller records the result with
 * set_stock_reconciled, and touches_stock tells whether a batch of rows calls for a new rebuild.
 * The set is shared by all threads behind a mutex and starts empty with each process.
 */
#include "desktop/sync/reconcile/snapshot_recompute.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "desktop/logging/events.hpp"
#include "desktop/sync/pull/pull.hpp"
#include "desktop/sync/reconcile/sequence_reconcile.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/shared/decimal.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::desktop::sync::reconcile {

namespace db = persistence::db;
namespace lg = desktop::logging;
using domain::errors::ErrorKind;
using domain::shared::Decimal;
using domain::shared::Uuid;

namespace {

using Key = std::pair<std::string, std::string>;  // product_id, location_id

// Serves both for the computed state and for the stored one. The quantity is kept as text in one
// fixed form, so equal amounts compare equal as strings.
struct Target {
  std::string quantity;
  std::optional<std::string> last_entry;
};

// Text of nothing but blanks gives an empty view; the early return also keeps npos out of the
// length calculation.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Four places, ties to even.
std::string quantity_text(const Decimal& value) {
  return Decimal::to_text(Decimal::rescale(value, 4));
}

struct ReconciledSet {
  std::mutex mutex;
  std::set<std::string> tenants;
};

// The local static is created once, on first use, even when several threads arrive together.
// Access to the tenants still needs the mutex.
ReconciledSet& reconciled_set() {
  static ReconciledSet set;
  return set;
}

// Does not filter on deleted_at, so a soft-deleted product or location still counts as held by
// this device.
std::set<std::string> local_ids(db::Executor& tx, const char* table, const Uuid& tenant) {
  std::set<std::string> ids;
  for (const auto& row :
       tx.fetch_all(std::string("SELECT id FROM ") + table + " WHERE tenant_id = $1",
                    {db::Value::text(tenant.to_string())}))
    ids.insert(row.text("id"));
  return ids;
}

}  // namespace

bool stock_reconciled(const Uuid& tenant) {
  auto& set = reconciled_set();
  std::lock_guard lock(set.mutex);
  return set.tenants.contains(tenant.to_string());
}

void set_stock_reconciled(const Uuid& tenant, bool reconciled) {
  auto& set = reconciled_set();
  std::lock_guard lock(set.mutex);
  if (reconciled) {
    set.tenants.insert(tenant.to_string());
  } else {
    set.tenants.erase(tenant.to_string());
  }
}

// Products and locations count too, since the arrival of a missing parent allows a snapshot to be
// written that an earlier rebuild had to skip. An empty list gives false.
bool touches_stock(const std::vector<records::cloud::PullChangeRow>& rows) {
  return std::any_of(rows.begin(), rows.end(), [](const records::cloud::PullChangeRow& c) {
    return c.table == "products" || c.table == "locations" || c.table == "stock_snapshots" ||
           c.table == "inventory_ledger";
  });
}

SnapshotReconcileSummary reconcile_stock_snapshots(db::Pool& pool, const Uuid& tenant) {
  for (const std::string_view table :
       {"inventory_ledger", "stock_snapshots", "products", "locations"}) {
    // With one of the four tables missing there is nothing to compare, and the summary comes back
    // with zeros.
    if (!table_exists(pool, {table})) return {};
  }
  std::optional<db::Transaction> tx;
  try {
    // Immediate mode takes SQLite's write lock before the first read, so no ledger entry can be
    // added between summing and writing the snapshots.
    tx.emplace(pool.begin(db::TransactionMode::Immediate));
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("snapshot reconcile tx begin failed: ") + e.what());
  }
  const db::Value tenant_text = db::Value::text(tenant.to_string());

  std::map<Key, Target> targets;
  std::map<Key, Target> existing;
  try {
    std::map<Key, Decimal> sums;
    // The sort order matters for last_entry: each row overwrites the one before it, so the latest
    // movement of a key remains, with created_at and id settling equal times.
    for (const auto& row :
         tx->fetch_all("SELECT product_id, location_id, id, quantity FROM inventory_ledger WHERE "
                       "tenant_id = $1 AND deleted_at IS NULL ORDER BY product_id, location_id, "
                       "performed_at, created_at, id",
                       {tenant_text})) {
      const Key key{row.text("product_id"), row.text("location_id")};
      const std::string id = row.text("id");
      const std::string stored = row.text("quantity");
      const auto quantity = Decimal::parse_text(trimmed(stored));
      // An unreadable ledger quantity stops the whole rebuild, because leaving it out would store
      // a wrong sum.
      if (!quantity) {
        throw ErrorKind::internal("inventory_ledger " + id + " has non-decimal quantity " +
                                  nlohmann::json(stored).dump() + ": " + quantity.error());
      }
      auto [it, fresh] = sums.try_emplace(key, Decimal());
      const auto sum = Decimal::checked_add(it->second, quantity.value());
      if (!sum) throw ErrorKind::internal("snapshot reconcile read failed: " + sum.error());
      it->second = sum.value();
      targets[key].last_entry = id;
    }
    // Rounding comes after the full sum, so small fractions do not add up to an error. Movements
    // of 1.5, 2.25 and -0.75 give "3.0000".
    for (const auto& [key, sum] : sums) targets[key].quantity = quantity_text(sum);

    for (const auto& row : tx->fetch_all(
             "SELECT product_id, location_id, quantity_on_hand, last_ledger_entry_id FROM "
             "stock_snapshots WHERE tenant_id = $1",
             {tenant_text})) {
      const std::string stored = row.text("quantity_on_hand");
      const auto quantity = Decimal::parse_text(trimmed(stored));
      // A stored "3" becomes "3.0000" and matches an equal sum. Text that is no decimal stays as
      // it is, differs from any computed quantity and is therefore rewritten, unlike in the
      // ledger, where it is an error.
      existing[{row.text("product_id"), row.text("location_id")}] =
          Target{quantity ? quantity_text(quantity.value()) : stored,
                 row.optional_text("last_ledger_entry_id")};
    }
  } catch (const ErrorKind&) {
    throw;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("snapshot reconcile read failed: ") + e.what());
  }
  // A snapshot without a live ledger entry must fall to zero. try_emplace leaves the keys that
  // already have a sum alone.
  for (const auto& [key, held] : existing) targets.try_emplace(key, Target{"0.0000", std::nullopt});

  std::vector<std::pair<Key, Target>> changes;
  for (const auto& [key, target] : targets) {
    const auto held = existing.find(key);
    // Only the quantity decides. A snapshot with the right amount but another last_ledger_entry_id
    // is not rewritten.
    if (held == existing.end() || held->second.quantity != target.quantity)
      changes.emplace_back(key, target);
  }
  SnapshotReconcileSummary summary;
  if (changes.empty()) return summary;  // rolled back: nothing was written

  std::set<std::string> products;
  std::set<std::string> locations;
  try {
    products = local_ids(*tx, "products", tenant);
    locations = local_ids(*tx, "locations", tenant);
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("snapshot reconcile read failed: ") + e.what());
  }
  const std::string now = state::sync_now_text();
  for (const auto& [key, target] : changes) {
    // A skipped key still differs, so it is counted again on each rebuild until both parents are
    // here.
    if (!products.contains(key.first) || !locations.contains(key.second)) {
      ++summary.skipped_missing_parent;
      continue;
    }
    try {
      // The new id, version 0 and created_at apply to an insert only; an existing snapshot keeps
      // its own and changes just quantity, last entry and times.
      tx->execute(
          "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
          "last_ledger_entry_id, last_recalculated_at, version, created_at, updated_at) VALUES "
          "($1, $2, $3, $4, $5, $6, $7, 0, $7, $7) ON CONFLICT (tenant_id, product_id, "
          "location_id) DO UPDATE SET quantity_on_hand = excluded.quantity_on_hand, "
          "last_ledger_entry_id = excluded.last_ledger_entry_id, last_recalculated_at = "
          "excluded.last_recalculated_at, updated_at = excluded.updated_at",
          {db::Value::text(Uuid::now_v7().to_string()), tenant_text, db::Value::text(key.first),
           db::Value::text(key.second), db::Value::text(target.quantity),
           target.last_entry ? db::Value::text(*target.last_entry) : db::Value::null(),
           db::Value::text(now)});
    } catch (const std::exception& e) {
      throw ErrorKind::internal(std::string("snapshot reconcile upsert failed: ") + e.what());
    }
    ++summary.updated;
  }
  try {
    tx->commit();
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("snapshot reconcile commit failed: ") + e.what());
  }
  if (summary.skipped_missing_parent > 0) {
    lg::write(lg::Level::warn, pull::kPullLogTarget,
              "snapshot reconcile: ledger keys whose product/location is not present locally "
              "were skipped",
              {{"tenant_id", tenant.to_string()},
               {"skipped", std::to_string(summary.skipped_missing_parent)}});
  }
  return summary;
}

}  // namespace ferrovane::desktop::sync::reconcile
