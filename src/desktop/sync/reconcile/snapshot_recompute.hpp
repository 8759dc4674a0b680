// Stock levels after a pull. stock_snapshots holds one on-hand quantity per
// (product, location), the sum of the signed ledger inventory_ledger; pulled
// ledger, snapshot, product or location rows can leave a snapshot that no
// longer matches. The rebuild sums the tenant's live ledger exactly (decimal
// arithmetic, four places, ties to even), compares with the stored snapshots
// and rewrites only those that differ, all in one immediate transaction.
// Keys whose product or location this device does not hold are skipped and
// counted. Changed snapshots are derived data: they are not queued for push.
#pragma once

#include <cstdint>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"
#include "records/cloud/sync_wire.hpp"

namespace ferrovane::desktop::sync::reconcile {

struct SnapshotReconcileSummary {
  std::uint64_t updated = 0;
  std::uint64_t skipped_missing_parent = 0;
};

// Throws domain::errors::ErrorKind (Internal); nothing is written then.
SnapshotReconcileSummary reconcile_stock_snapshots(persistence::db::Pool& pool,
                                                   const domain::shared::Uuid& tenant);

// The process-wide set of tenants whose snapshots were rebuilt in this run
// and that no pulled stock-related change has touched since.
bool stock_reconciled(const domain::shared::Uuid& tenant);
void set_stock_reconciled(const domain::shared::Uuid& tenant, bool reconciled);

// Whether rows written as the server holds them (a pulled page, the server's
// copies a discard writes back over local rows) can leave a stock snapshot
// that no longer matches its ledger: a movement the server holds otherwise
// than this device wrote it (the same computed row of another device's
// completion) changes what the ledger sums to.
bool touches_stock(const std::vector<records::cloud::PullChangeRow>& rows);

}  // namespace ferrovane::desktop::sync::reconcile
