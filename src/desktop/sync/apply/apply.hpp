// Writing pulled changes into the local tables.
//
// apply_pull_changes writes one page as one unit on a connection of its own
// with foreign-key enforcement switched off (a child may arrive before its
// parent), then looks up the parents of the rows it wrote (by key: the cost
// follows the rows written, never the size of the local tables) and lists
// the tables that hold rows with a missing parent in that database's
// integrity-drift registry. Every change goes through
// apply_pull_change: the table guard, then the upsert (one INSERT ... ON
// CONFLICT built from the row's keys, applied only when the pulled version
// is newer) or the soft delete.
//
// Failures are thrown as domain::errors::ErrorKind; after a failure nothing
// of the page is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "records/cloud/sync_wire.hpp"

namespace ferrovane::desktop::sync::apply {

using records::cloud::PullChangeRow;

inline constexpr std::string_view kApplyLogTarget = "desktop_app_lib::sync::apply";

// The error code of a queue entry that holds a pulled row this device could
// not store. It holds nothing of the device's own: a later pull of the
// record applies the server's copy again, and a copy that is stored takes
// the entry away (a fault mended meanwhile, such as a trigger, never leaves
// the record behind the server for good).
inline constexpr std::string_view kPulledRowParked =
    persistence::local::sync_outbox::kPulledRowParked;

// The error code of a queue entry that holds a pulled row of a line or a
// charge (persistence/schema/totalled_lines.hpp) waiting for its document's
// save, which waits for the user in the review (refused, or meeting a newer
// copy). This device holds that save whole while it waits: the document's
// row with the lines and charges its total adds up, as the user saved them.
// Written under it, another device's taking off or repricing of a line the
// user left alone would leave the document's total over lines it no longer
// holds (an order saved without one line on each PC, held with no line at
// all under its total of 10, and paid past it). So a pulled row that would
// change what such a line adds to the total (taking it off, adding it, a
// new figure) waits in an entry of its own holding the server's copy, as
// the document's own pulled row waits in the document's entry; a pulled
// change that leaves the figure as it is (a delivery's shipped figure, a
// bill reference) is stored as ever.
//
// Such an entry holds nothing of this device's own. It is settled by
// storing the server's copy: with the document's discard, and before a keep
// of the document's save makes its amounts again from the lines held then
// (the lines the user left alone take the server's copies, as they would
// have with no wait, and the save goes over them); by its own retry or
// discard, alone; by a later pull of the row once the document no longer
// waits; and at the end of every pull, once the document's entry is gone by
// any other way (stored after all, retried and taken), so none waits for a
// review that is over.
inline constexpr std::string_view kPulledRowWaits =
    persistence::local::sync_outbox::kPulledRowWaits;

// Whether a queue entry's code is one of a pulled row's own (parked or
// waiting), which holds the server's copy and nothing of this device's.
constexpr bool holds_a_pulled_row(std::string_view code) {
  return code == kPulledRowParked || code == kPulledRowWaits;
}

// The same two codes as an SQL list, for a statement's IN.
inline std::string pulled_row_codes_sql() {
  return "('" + std::string(kPulledRowParked) + "', '" + std::string(kPulledRowWaits) + "')";
}

// Tables of the database behind `pool` holding rows whose parent row is
// missing, with their counts. Each pool has its own: what one workspace's
// pulls found is never reported for another opened later in the process,
// and it ends with its pool.
void record_integrity_drift(const persistence::db::Pool& pool, const std::string& table,
                            std::uint64_t orphans);
bool clear_integrity_drift(const persistence::db::Pool& pool, const std::string& table);
std::vector<std::string> integrity_drift_tables(const persistence::db::Pool& pool);
std::map<std::string, std::uint64_t> integrity_drift_snapshot(const persistence::db::Pool& pool);

// Set once a pulled row names a column this build's schema lacks; never
// cleared while the process runs.
std::atomic<bool>& update_required() noexcept;

// Writes the page in table order (then version order), all or nothing.
// With `expected_version` and exactly one change, the change is written only
// when the local row is absent or still at that version; false reports that
// it was left out and nothing was written. `in_transaction` runs inside the
// same transaction after the changes, told whether they were written, so a
// caller's own bookkeeping commits or rolls back with them.
bool apply_pull_changes(
    persistence::db::Pool& pool, const domain::shared::Uuid& tenant_id,
    const std::vector<PullChangeRow>& changes,
    std::optional<std::int64_t> expected_version = std::nullopt,
    const std::function<void(persistence::db::Executor&, bool applied)>& in_transaction = {});

// Who a parked pulled row's queue entry is recorded for.
struct ParkIdentity {
  std::string device_id;
  std::string user_id;
};

// Writes one pulled page, each change on its own: a change that cannot be
// stored (a refused value, a natural key held by another record that
// cannot be moved) is parked as a failed queue entry holding the server's
// copy, and the rest of the page is written. A row this build's schema
// cannot hold still fails the whole page ("app update required"). The
// number of changes parked.
//
// `select`, when given, runs first on the same transaction and picks the rows
// to write from `changes` (the pull leaves out the records with a queue
// entry, and refreshes their entries' server copies): what it reads of the
// queue cannot change before the rows are written, so a discard or retry of
// an entry is wholly before or wholly after the page.
std::size_t apply_pulled_page(
    persistence::db::Pool& pool, const domain::shared::Uuid& tenant_id,
    const std::vector<PullChangeRow>& changes, const ParkIdentity& who,
    const std::function<std::vector<PullChangeRow>(persistence::db::Executor&)>& select = {});

// Runs `body` in one write transaction on a connection of the pull's kind
// (foreign keys off: the rows it writes are pulled rows, whose parents may
// come later); the rows it returns as written are then checked for missing
// parents. Throws ErrorKind.
void apply_in_transaction(
    persistence::db::Pool& pool,
    const std::function<std::vector<PullChangeRow>(persistence::db::Transaction&)>& body);

// One change on the caller's transaction.
void apply_pull_change(persistence::db::Executor& tx, const PullChangeRow& change,
                       const domain::shared::Uuid& tenant_id);
void materialize_upsert(persistence::db::Executor& tx, const PullChangeRow& change,
                        const domain::shared::Uuid& tenant_id, bool force_overwrite);
void materialize_delete(persistence::db::Executor& tx, const PullChangeRow& change,
                        const domain::shared::Uuid& tenant_id);

// An advance recovery this device gave up before the server took it (its
// run's payment refused): the advance gets back what it recovered, at most
// up to what its live recoveries here leave of its amount, and its status
// follows. Written in the caller's transaction, after the recovery's row is
// gone; nothing is queued (the server never had the recovery).
void give_back_recovery(persistence::db::Executor& tx, const domain::shared::Uuid& tenant_id,
                        const std::string& advance_id, const domain::shared::Decimal& recovered);

// Whether a row of `table` written from the server checks a figure another
// record keeps of such rows (an order line's shipped, received or damaged
// quantity, an advance's outstanding amount), correcting it to what they
// add up to and queueing the correction, unless the record's own change
// waits refused in the queue.
bool checks_kept_figures(std::string_view table);

// Whether `column` of `table` holds a figure the record keeps of other rows
// (an order line's shipped, received or damaged quantity, an advance's
// outstanding amount: one a device works out from the rows, never a value a
// person types) and `ours` has come at least as far as `theirs` the way the
// figure moves (up for what the rows add up to, down for what they leave):
// the rows `theirs` counts and more, as a pull works a figure out.
bool kept_figure_as_far(std::string_view table, std::string_view column, const std::string& ours,
                        const std::string& theirs);

// The figures `record` (a row of a table that keeps one) keeps of its rows,
// corrected to what this device's rows add up to where they lag behind
// them, and the correction queued as one that follows the cloud, as a pull
// does after writing one of those rows.
void recount_kept_figures(persistence::db::Executor& tx, const PullChangeRow& record,
                          const domain::shared::Uuid& tenant_id);

// The pulled rows waiting for their document's review (kPulledRowWaits)
// whose document no longer waits: each is stored from the copy its entry
// holds and its entry goes, in `tx`, a write transaction of the pull's kind
// (apply_in_transaction). A copy that cannot be stored is parked
// (kPulledRowParked) with its reason. The rows written.
std::vector<PullChangeRow> settle_rows_no_longer_waiting(persistence::db::Transaction& tx,
                                                         const domain::shared::Uuid& tenant_id);

// The rows of a page whose (table, id) is not in `pending`, in page order.
std::vector<PullChangeRow> skip_locally_pending_rows(
    const std::vector<PullChangeRow>& page,
    const std::set<std::pair<std::string, std::string>>& pending);

}  // namespace ferrovane::desktop::sync::apply
