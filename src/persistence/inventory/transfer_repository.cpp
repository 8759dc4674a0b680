/*
 * Keeps stock transfers between two locations and moves the goods as their status changes. A draft
 * can be rewritten or soft-deleted; dispatch takes stock from the source, receipt adds it at the
 * destination, and cancelling a dispatched transfer puts it back at the source. These three go
 * through one status update and post ledger movements only after it has changed the row, so a
 * caller holding an outdated record posts nothing. The movements are built from the lines in the
 * record passed in, so it must come from find and not from list, which leaves the lines empty.
 */
#include "persistence/inventory/transfer_repository.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/inventory/movement.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using domain::inventory::MovementType;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::inventory::TransferLineRecord;
using records::inventory::TransferRecord;
using records::inventory::TransferStatus;

// Gives callers one error type for database and decoding failures while leaving exceptions of
// unrelated types untouched. The body's return type is kept, so the same wrapper serves lambdas
// returning a record, a bool or nothing.
template <class Body>
decltype(auto) transfer_guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

db::Value transfer_stamp(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}

Timestamp transfer_timestamp_of(const db::Row& row, std::string_view column) {
  return Timestamp::from_sys_time(row.timestamp(column).utc);
}

// A null column stays absent, as the receipt and shipping times are until those steps happen. The
// plain reader above is for columns that must hold a time.
std::optional<Timestamp> optional_timestamp_of(const db::Row& row, std::string_view column) {
  auto at = row.optional_timestamp(column);
  if (!at) return std::nullopt;
  return Timestamp::from_sys_time(at->utc);
}

// A stored status none of the four reads as a draft.
TransferStatus transfer_status_of(const std::string& text) {
  // The position in the text table is cast to the enum, so both must keep the same order. The
  // comparison is exact, with no case folding, so a differently cased text falls through to the
  // default below.
  for (std::size_t i = 0; i < records::inventory::kTransferStatusTexts.size(); ++i) {
    if (records::inventory::kTransferStatusTexts[i] == text) return static_cast<TransferStatus>(i);
  }
  return TransferStatus::Draft;
}

// Product, unit and stock quantity must decode or the read fails, since ledger movements are built
// from these lines. The received quantity stays absent until receipt fills it in.
TransferLineRecord transfer_line_from_row(const db::Row& row) {
  TransferLineRecord l;
  l.id = db::uuid_column(row, "id");
  l.product_id = db::uuid_column(row, "product_id");
  l.product_name = row.optional_text("product_name").value_or("N/A");
  l.sku = row.optional_text("sku").value_or("N/A");
  l.unit_id = db::uuid_column(row, "unit_id");
  l.unit_name = row.optional_text("unit_name").value_or("N/A");
  l.stock_quantity = db::decimal_column(row, "stock_quantity");
  l.received_quantity = db::optional_decimal_column(row, "received_quantity");
  return l;
}

// Fills the header only. The lines and their count are left for the caller, because find loads the
// lines while list has just a number.
TransferRecord transfer_from_row(const db::Row& row) {
  TransferRecord t;
  t.id = db::uuid_column(row, "id");
  t.tenant_id = db::uuid_column(row, "tenant_id");
  t.transfer_number = row.optional_text("transfer_number").value_or("N/A");
  t.status = transfer_status_of(row.text("status"));
  t.from_location_id = db::uuid_column(row, "from_location_id");
  t.from_location_name = row.optional_text("from_location_name").value_or("N/A");
  t.to_location_id = db::uuid_column(row, "to_location_id");
  t.to_location_name = row.optional_text("to_location_name").value_or("N/A");
  t.notes = row.optional_text("notes");
  t.initiated_by = db::uuid_column(row, "initiated_by");
  t.initiated_at = transfer_timestamp_of(row, "initiated_at");
  t.received_by = db::optional_uuid_column(row, "received_by");
  t.received_at = optional_timestamp_of(row, "received_at");
  t.shipped_at = optional_timestamp_of(row, "shipped_at");
  t.version = row.i64("version");
  t.created_at = transfer_timestamp_of(row, "created_at");
  t.updated_at = transfer_timestamp_of(row, "updated_at");
  return t;
}

// Locations are joined twice, once for each end, and both joins are inner: a transfer is found
// only when both location rows exist for the tenant.
constexpr std::string_view kTransferHeaderSql =
    "SELECT t.*, f.name as from_location_name, tl.name as to_location_name FROM stock_transfers t "
    "JOIN locations f ON f.id = t.from_location_id AND f.tenant_id = t.tenant_id JOIN locations "
    "tl ON tl.id = t.to_location_id AND tl.tenant_id = t.tenant_id WHERE t.tenant_id = $1 AND "
    "t.id = $2 AND t.deleted_at IS NULL";

// A line is returned only when its product and its unit both exist for the tenant. The id settles
// the order of lines created at the same instant, as those of one create call are.
constexpr std::string_view kTransferLinesSql =
    "SELECT i.*, p.name as product_name, p.sku, u.name as unit_name FROM stock_transfer_items i "
    "JOIN products p ON p.id = i.product_id AND p.tenant_id = i.tenant_id JOIN unit_catalog u ON "
    "u.id = i.unit_id AND u.tenant_id = i.tenant_id WHERE i.tenant_id = $1 AND i.transfer_id = $2 "
    "AND i.deleted_at IS NULL ORDER BY i.created_at, i.id";

// The subquery counts live lines so that a listing need not load them. It ends in its WHERE clause
// because list may append a location condition before the ordering.
constexpr std::string_view kTransferListSql =
    "SELECT t.*, f.name as from_location_name, tl.name as to_location_name, (SELECT COUNT(*) FROM "
    "stock_transfer_items i WHERE i.transfer_id = t.id AND i.tenant_id = t.tenant_id AND "
    "i.deleted_at IS NULL) as line_count FROM stock_transfers t JOIN locations f ON f.id = "
    "t.from_location_id AND f.tenant_id = t.tenant_id JOIN locations tl ON tl.id = "
    "t.to_location_id AND tl.tenant_id = t.tenant_id WHERE t.tenant_id = $1 AND t.deleted_at IS "
    "NULL";

// $8 is used for initiated_at, created_at and updated_at alike, so a new transfer carries one
// instant in all three. The status is fixed to draft, and version 0 is what the first versioned
// change must match.
constexpr std::string_view kTransferInsertHeaderSql =
    "INSERT INTO stock_transfers (id, tenant_id, transfer_number, status, from_location_id, "
    "to_location_id, notes, initiated_by, initiated_at, version, created_at, updated_at) VALUES "
    "($1, $2, $3, 'draft', $4, $5, $6, $7, $8, 0, $8, $8)";

constexpr std::string_view kTransferInsertLineSql =
    "INSERT INTO stock_transfer_items (id, tenant_id, transfer_id, product_id, unit_id, "
    "stock_quantity, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, 0, $7, $7)";

// Setting deleted_at to NULL brings back a line that was soft-deleted earlier if its id is
// submitted again. The received quantity and notes are cleared so that nothing from the old
// content survives. Naming the transfer in the condition keeps an id that belongs to another
// transfer from being changed.
constexpr std::string_view kUpdateLineSql =
    "UPDATE stock_transfer_items SET product_id = $4, unit_id = $5, stock_quantity = $6, "
    "received_quantity = NULL, notes = NULL, version = version + 1, deleted_at = NULL, updated_at "
    "= $7 WHERE tenant_id = $1 AND id = $2 AND transfer_id = $3";

// The order follows the placeholders of kTransferInsertLineSql, where the line's id comes first
// and the tenant second.
db::Values line_values(db::BackendKind b, const Uuid& tenant_id, const Uuid& transfer_id,
                       const NewTransferLine& l, const Timestamp& now) {
  return {db::uuid_value(b, l.id),        db::uuid_value(b, tenant_id),
          db::uuid_value(b, transfer_id), db::uuid_value(b, l.product_id),
          db::uuid_value(b, l.unit_id),   db::Value::decimal(l.stock_quantity),
          transfer_stamp(b, now)};
}

// The same values as for the insert, but with the tenant first and the line's id second, as
// kUpdateLineSql numbers them. The two lists are not interchangeable: swapping them would look for
// a tenant under the line's id.
db::Values line_update_values(db::BackendKind b, const Uuid& tenant_id, const Uuid& transfer_id,
                              const NewTransferLine& l, const Timestamp& now) {
  return {db::uuid_value(b, tenant_id),   db::uuid_value(b, l.id),
          db::uuid_value(b, transfer_id), db::uuid_value(b, l.product_id),
          db::uuid_value(b, l.unit_id),   db::Value::decimal(l.stock_quantity),
          transfer_stamp(b, now)};
}

// The product's cost price now (none without a product row).
std::optional<Decimal> product_cost_price(db::Executor& tx, const Uuid& tenant_id,
                                          const Uuid& product_id) {
  const auto b = tx.backend();
  // The product's deleted_at is not tested, so goods of a soft-deleted product still in transit
  // are posted with a cost.
  const auto row =
      tx.fetch_optional("SELECT cost_price FROM products WHERE tenant_id = $1 AND id = $2",
                        {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id)});
  if (!row) return std::nullopt;
  return db::decimal_column(*row, "cost_price");
}

}  // namespace

std::optional<TransferRecord> TransferRepository::find(const Uuid& tenant_id,
                                                       const Uuid& id) const {
  return find(db_, tenant_id, id);
}

// Returns nothing for an absent or soft-deleted transfer, without querying lines. One key list
// serves both statements because each takes the tenant as $1 and the transfer as $2.
std::optional<TransferRecord> TransferRepository::find(db::Executor& conn, const Uuid& tenant_id,
                                                       const Uuid& id) const {
  return transfer_guarded([&]() -> std::optional<TransferRecord> {
    const auto b = conn.backend();
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, id)};
    const auto header = conn.fetch_optional(kTransferHeaderSql, keys);
    if (!header) return std::nullopt;
    TransferRecord t = transfer_from_row(*header);
    for (const auto& row : conn.fetch_all(kTransferLinesSql, keys))
      t.line_items.push_back(transfer_line_from_row(row));
    // Taken from the lines just loaded, so the count agrees with the list beside it.
    t.line_count = static_cast<std::int64_t>(t.line_items.size());
    return t;
  });
}

// Returns headers with a line count and an empty line list. A result from here must not be passed
// to dispatch, receive or cancel: the status would change but no goods would be posted.
std::vector<TransferRecord> TransferRepository::list(const Uuid& tenant_id,
                                                     const std::optional<Uuid>& location_id) const {
  return transfer_guarded([&] {
    const auto b = db_.backend();
    std::string sql(kTransferListSql);
    db::Values values{db::uuid_value(b, tenant_id)};
    if (location_id) {
      // One bound value serves both uses of $2, so a transfer shows up for its source and its
      // destination alike. The parentheses keep the OR from escaping the tenant and deletion
      // conditions before it.
      sql += " AND (t.from_location_id = $2 OR t.to_location_id = $2)";
      values.push_back(db::uuid_value(b, *location_id));
    }
    sql += " ORDER BY t.created_at DESC, t.id DESC";
    std::vector<TransferRecord> out;
    for (const auto& row : db_.fetch_all(sql, values)) {
      TransferRecord t = transfer_from_row(row);
      t.line_count = row.optional_i64("line_count").value_or(0);
      out.push_back(std::move(t));
    }
    return out;
  });
}

// The id is made here, before anything is written, because the header, the lines and the final
// read all need it. The number is drawn through the same executor as the inserts.
TransferRecord TransferRepository::create(db::Executor& tx, const Uuid& tenant_id,
                                          const Uuid& user_id, const TransferHeader& header,
                                          const std::vector<NewTransferLine>& lines) const {
  const Uuid id = ids_.new_v7();
  transfer_guarded([&] {
    const auto b = tx.backend();
    const Timestamp now = clock_.now();
    const std::string number = utils::next_document_number(tx, tenant_id, "stock_transfer", clock_);
    tx.execute(
        kTransferInsertHeaderSql,
        {db::uuid_value(b, id), db::uuid_value(b, tenant_id), db::Value::text(number),
         db::uuid_value(b, header.from_location_id), db::uuid_value(b, header.to_location_id),
         header.notes ? db::Value::text(*header.notes) : db::Value::null(db::ValueKind::text),
         db::uuid_value(b, user_id), transfer_stamp(b, now)});
    for (const auto& line : lines) {
      tx.execute(kTransferInsertLineSql, line_values(b, tenant_id, id, line, now));
    }
  });
  // The read on the same executor supplies the joined names for the result. If either location
  // does not join, the transfer cannot be read back and the call fails, even though the inserts
  // were accepted.
  auto created = find(tx, tenant_id, id);
  if (!created) {
    throw InventoryError(InventoryError::Variant::Internal, "Failed to retrieve created transfer");
  }
  return std::move(*created);
}

// Replaces the draft's header fields and lines with those given, so absent notes clear the stored
// ones. The condition is the draft status and not a version: of two edits to the same draft, the
// later one stands.
bool TransferRepository::update_draft(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                      const TransferHeader& header,
                                      const std::vector<NewTransferLine>& lines) const {
  return transfer_guarded([&] {
    const auto b = tx.backend();
    const Timestamp now = clock_.now();
    const auto changed = tx.execute(
        "UPDATE stock_transfers SET notes = $3, updated_at = $4, from_location_id = $5, "
        "to_location_id = $6, version = version + 1 WHERE tenant_id = $1 AND id = $2 AND status = "
        "'draft' AND deleted_at IS NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
         header.notes ? db::Value::text(*header.notes) : db::Value::null(db::ValueKind::text),
         transfer_stamp(b, now), db::uuid_value(b, header.from_location_id),
         db::uuid_value(b, header.to_location_id)});
    // Leaving here keeps the lines of a dispatched, closed or deleted transfer untouched, since
    // the header statement is the only place where the draft status is tested.
    if (changed == 0) return false;
    const auto statement = [&](std::string_view sql, bool update) {
      // The SQL view and the flag are captured by copy because they are parameters of the outer
      // lambda and are gone once it returns; by reference they would dangle when the builder runs.
      // The rest is captured by reference, as it belongs to update_draft and outlives the call
      // below.
      return [&, sql, update](const NewTransferLine& line, db::BackendKind backend) {
        return db::Statement{std::string(sql),
                             update ? line_update_values(backend, tenant_id, id, line, now)
                                    : line_values(backend, tenant_id, id, line, now),
                             backend};
      };
    };
    // Lines are identified by their id, so a caller that wants to keep a line must send it back
    // with the same one. The update builder comes before the insert builder; both have the same
    // call signature, so exchanging them need not be caught when compiling.
    utils::reconcile_children<NewTransferLine>(
        tx, tenant_id, id, lines, now, utils::child_tables::kStockTransferItems,
        [](const NewTransferLine& line) { return line.id; }, statement(kUpdateLineSql, true),
        statement(kTransferInsertLineSql, false));
    return true;
  });
}

// A soft delete of the header and then of its lines, all stamped with one time. The header goes
// first because its condition decides whether this is still a live draft; if not, the lines stay
// as they are.
bool TransferRepository::delete_draft(db::Executor& tx, const Uuid& tenant_id,
                                      const Uuid& id) const {
  return transfer_guarded([&] {
    const auto b = tx.backend();
    const db::Value now = transfer_stamp(b, clock_.now());
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, id), now};
    if (tx.execute("UPDATE stock_transfers SET deleted_at = $3, updated_at = $3, version = version "
                   "+ 1 WHERE tenant_id = $1 AND id = $2 AND status = 'draft' AND deleted_at IS "
                   "NULL",
                   keys) == 0) {
      return false;
    }
    // Lines deleted by an earlier edit are skipped, so they keep the time at which they were
    // really removed.
    tx.execute(
        "UPDATE stock_transfer_items SET deleted_at = $3, updated_at = $3, version = version + 1 "
        "WHERE tenant_id = $1 AND transfer_id = $2 AND deleted_at IS NULL",
        keys);
    return true;
  });
}

namespace {

// The versioned status change of one transfer row: `sets` are the columns
// besides status, updated_at and version ($5 onwards).
bool move_status(db::Executor& tx, const TransferRecord& t, TransferStatus to, const Timestamp& now,
                 const std::string& sets, db::Values extra) {
  const auto b = tx.backend();
  // These five values take $1 to $5, so the first entry of extra is $6. A fragment in sets may
  // reuse $5 for the current time, as shipped_at and received_at do, without adding a value.
  db::Values values{db::uuid_value(b, t.tenant_id), db::uuid_value(b, t.id),
                    db::Value::i64(t.version), db::Value::text(std::string(to_text(to))),
                    transfer_stamp(b, now)};
  for (auto& v : extra) values.push_back(std::move(v));
  // The fragment follows the version expression directly, so it has to be empty or start with a
  // comma. The row must still have both the version and the status of the record: one read as a
  // draft at version 2 no longer matches after another change has raised it to 3.
  return tx.execute(
             "UPDATE stock_transfers SET status = $4, updated_at = $5, version = version + "
             "1" +
                 sets + " WHERE tenant_id = $1 AND id = $2 AND version = $3 AND status = '" +
                 std::string(to_text(t.status)) + "' AND deleted_at IS NULL",
             values) > 0;
}

// One ledger entry per line at `location`, signed by `sign`, posted together.
// A transfer is dispatched, received or cancelled once (each only from the
// status before it), so each line's entry of `event` takes the identity of
// the line and the event: the same change made on two devices apart moves
// the goods once.
void post_lines(db::Executor& tx, const TransferRecord& t, const Uuid& location, MovementType type,
                schema::StockEvent event, bool negate, const Uuid& user_id, const Timestamp& now,
                const domain::shared::Clock& clock, domain::shared::IdGenerator& ids) {
  // Both lists get one entry per line in the same order, which is what pairs a movement with its
  // purpose.
  std::vector<StockMovement> movements;
  std::vector<std::string> purposes;
  movements.reserve(t.line_items.size());
  for (const auto& line : t.line_items) {
    purposes.push_back(schema::stock_movement_purpose(event, line.id));
    StockMovement m;
    m.tenant_id = t.tenant_id;
    m.product_id = line.product_id;
    m.location_id = location;
    m.movement_type = type;
    // The sign gives the direction: a line of 5 is posted as -5 at the source on dispatch and as 5
    // at the destination on receipt, so the two cancel out over the tenant.
    m.quantity = negate ? line.stock_quantity.negated() : line.stock_quantity;
    // The cost is read when the goods are posted, so dispatch and receipt of one line can carry
    // different costs if the price changed between them. The query has its own guard because
    // post_lines is called outside the callers' guards.
    m.unit_cost =
        transfer_guarded([&] { return product_cost_price(tx, t.tenant_id, line.product_id); });
    m.transfer_id = t.id;
    m.performed_by = user_id;
    m.performed_at = now;
    movements.push_back(std::move(m));
  }
  // Identities are assigned before posting, so that the movements are sent on with them. With no
  // lines both lists are empty, and the status change stands alone.
  take_computed_ids(tx, movements, purposes);
  post_movements(tx, movements, clock, ids);
}

}  // namespace

// The record's own status is what the row is matched against, so nothing here insists on a draft;
// the caller has to choose a transfer that may be dispatched. No extra values are passed because
// shipped_at reuses the bound time.
bool TransferRepository::dispatch(db::Executor& tx, const TransferRecord& t,
                                  const Uuid& user_id) const {
  const Timestamp now = clock_.now();
  const bool moved = transfer_guarded(
      [&] { return move_status(tx, t, TransferStatus::InTransit, now, ", shipped_at = $5", {}); });
  if (!moved) return false;
  post_lines(tx, t, t.from_location_id, MovementType::TransferOut,
             schema::StockEvent::TransferDispatch, true, user_id, now, clock_, ids_);
  return true;
}

// Takes three steps on one timestamp: the status, the received quantities, then the stock at the
// destination. The first must succeed before the others run, or goods could be received twice.
// Quantities posted come from the record's lines, the same column that the line update copies.
bool TransferRepository::receive(db::Executor& tx, const TransferRecord& t,
                                 const Uuid& user_id) const {
  const Timestamp now = clock_.now();
  const bool moved = transfer_guarded([&] {
    const auto b = tx.backend();
    return move_status(tx, t, TransferStatus::Received, now, ", received_at = $5, received_by = $6",
                       {db::uuid_value(b, user_id)});
  });
  if (!moved) return false;
  transfer_guarded([&] {
    const auto b = tx.backend();
    // Every live line is received in full.
    tx.execute(
        "UPDATE stock_transfer_items SET received_quantity = stock_quantity, updated_at = $3, "
        "version = version + 1 WHERE tenant_id = $1 AND transfer_id = $2 AND deleted_at IS NULL",
        {db::uuid_value(b, t.tenant_id), db::uuid_value(b, t.id), transfer_stamp(b, now)});
  });
  post_lines(tx, t, t.to_location_id, MovementType::TransferIn, schema::StockEvent::TransferReceipt,
             false, user_id, now, clock_, ids_);
  return true;
}

// Works from any status the record holds, provided the row still has it; which statuses may be
// cancelled is for the caller to decide.
bool TransferRepository::cancel(db::Executor& tx, const TransferRecord& t,
                                const Uuid& user_id) const {
  const Timestamp now = clock_.now();
  const bool moved =
      transfer_guarded([&] { return move_status(tx, t, TransferStatus::Cancelled, now, "", {}); });
  if (!moved) return false;
  // What left the source at dispatch comes back to it.
  if (t.status == TransferStatus::InTransit) {
    // The record still holds the status from before the update, which is how a dispatched transfer
    // is told from a draft, where nothing has moved. The quantity is positive, so a line
    // dispatched as -5 returns as 5. The separate event gives the return a purpose of its own,
    // distinct from that of the dispatch entry.
    post_lines(tx, t, t.from_location_id, MovementType::TransferOutReversal,
               schema::StockEvent::TransferCancellation, false, user_id, now, clock_, ids_);
  }
  return true;
}

}  // namespace ferrovane::persistence::inventory
