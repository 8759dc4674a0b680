/*
 * Records manual stock adjustments, each together with its ledger entry and the new snapshot
 * quantity. The create method turns the request into a signed difference from the on-hand stock,
 * writes the three rows through the caller's executor and reads the adjustment back. These writes
 * belong together, so the caller should pass an open transaction. Later only the audit note can
 * change. All reads share one joined statement and one row decoder, so a record has the same shape
 * wherever it comes from.
 */
#include "persistence/inventory/manual_adjustment_repository.hpp"

#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/inventory/movement.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using domain::inventory::MovementType;
using domain::shared::Timestamp;

// Translates db::Error only; an InventoryError thrown in the body, such as
// ManualAdjustmentNotFound, passes through with its own variant.
template <class Body>
decltype(auto) manual_adjustment_guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

db::Value manual_adjustment_stamp(db::BackendKind backend, const Timestamp& t) {
  return db::timestamp_value(backend, t.to_sys_time());
}

// These are inner joins on id and tenant, so an adjustment whose product, location or unit row is
// gone is not returned at all. The joins do not look at deleted_at of those tables, so a
// soft-deleted product still gives its name.
constexpr std::string_view kReadSql =
    "SELECT a.*, p.name as product_name, p.sku, loc.name as location_name, u.name as unit_name "
    "FROM manual_adjustments a JOIN products p ON p.id = a.product_id AND p.tenant_id = "
    "a.tenant_id JOIN locations loc ON loc.id = a.location_id AND loc.tenant_id = a.tenant_id "
    "JOIN unit_catalog u ON u.id = a.unit_id AND u.tenant_id = a.tenant_id";

// The read statement followed by `tail` (appended piecewise: GCC 12 misreads
// the bounds of a concatenation that starts from a string_view).
std::string read_sql(std::string_view tail) {
  std::string sql;
  sql.reserve(kReadSql.size() + tail.size());
  sql.append(kReadSql);
  sql.append(tail);
  return sql;
}

// The text is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::string& find_sql() {
  static const std::string sql =
      read_sql(" WHERE a.tenant_id = $1 AND a.id = $2 AND a.deleted_at IS NULL");
  return sql;
}

// Fourteen columns take twelve parameters: version is the literal 0, and $12 fills both created_at
// and updated_at.
constexpr std::string_view kInsertSql =
    "INSERT INTO manual_adjustments (id, tenant_id, product_id, location_id, adjustment_type, "
    "unit_id, stock_quantity, audit_note, balance_after, ledger_entry_id, performed_by, version, "
    "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, 0, $12, $12)";

// Takes the connection as a parameter so that create and update_note can see their own uncommitted
// writes through `tx`, while find uses the shared handle.
std::optional<StockAdjustmentRecord> find_adjustment_on(db::Executor& conn, const Uuid& tenant_id,
                                                        const Uuid& id) {
  const auto b = conn.backend();
  auto row = conn.fetch_optional(find_sql(), {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
  if (!row) return std::nullopt;
  return adjustment_from_row(*row);
}

// Stands in for a column that is NULL in a row that was found; a missing joined row never gets
// this far.
std::string name_or_na(const db::Row& row, std::string_view column) {
  return row.optional_text(column).value_or("N/A");
}

// A set is written as the declared set-from rule reads it at push: its
// row of this table keeps the counted figure as its balance and names its
// ledger entry, whose quantity is the difference from the on-hand read
// here, so the row's balance less that quantity is the stock it was set
// from, which the server takes only while it still holds it.
namespace limits = domain::shared::limits;
// Stops the build when the declared rule and the columns written here part ways. With 15 on hand
// and a set to 12, the row keeps balance 12 and its ledger entry has quantity -3, so 12 - (-3)
// gives back the 15 it was set from.
static_assert(limits::kStockSetFromCount.table == "manual_adjustments" &&
              limits::kStockSetFromCount.kind == "adjustment_type" &&
              limits::kStockSetFromCount.kind_value ==
                  domain::inventory::to_text(AdjustmentType::Set) &&
              limits::kStockSetFromCount.balance == "balance_after" &&
              limits::kStockSetFromCount.from.empty() &&
              limits::kStockSetFromCount.entry.size() == 1 &&
              limits::kStockSetFromCount.entry[0].movement == "id" &&
              limits::kStockSetFromCount.entry[0].record == "ledger_entry_id" &&
              limits::kStockSetFromCount.entry_table == "inventory_ledger" &&
              limits::kStockSetFromCount.entry_quantity == "quantity");

}  // namespace

// The signed change that the ledger gets. With 15 on hand, adding 4 gives 4, removing 4 gives -4
// and setting to 12 gives -3. Only Set looks at the on-hand stock.
Decimal adjustment_delta(AdjustmentType type, const Decimal& stock_quantity,
                         const Decimal& on_hand) {
  switch (type) {
    case AdjustmentType::Add:
      return stock_quantity;
    case AdjustmentType::Remove:
      return stock_quantity.negated();
    case AdjustmentType::Set:
      return stock_quantity - on_hand;
  }
  // Reached only by a value that no case names; it is then treated like Add.
  return stock_quantity;
}

std::string no_change_text(const Decimal& on_hand) {
  return "Stock is already " + Decimal::to_text(on_hand.normalized()) + "; no adjustment needed";
}

// The stored quantity is the figure as entered, not the signed change: a removal of 4 reads as 4
// with type Remove. The change itself is in the ledger entry.
StockAdjustmentRecord adjustment_from_row(const db::Row& row) {
  StockAdjustmentRecord r;
  r.stock_quantity = db::decimal_column(row, "stock_quantity");
  r.balance_after = db::decimal_column(row, "balance_after");
  r.id = db::uuid_column(row, "id");
  r.tenant_id = db::uuid_column(row, "tenant_id");
  r.product_id = db::uuid_column(row, "product_id");
  r.product_name = name_or_na(row, "product_name");
  r.sku = name_or_na(row, "sku");
  r.location_id = db::uuid_column(row, "location_id");
  r.location_name = name_or_na(row, "location_name");
  // A type text that does not parse reads as Add, so one odd row does not fail a whole list.
  const auto type = domain::inventory::parse_adjustment_type(row.text("adjustment_type"));
  r.adjustment_type = type ? type.value() : AdjustmentType::Add;
  r.unit_id = db::uuid_column(row, "unit_id");
  r.audit_note = row.text("audit_note");
  r.ledger_entry_id = db::uuid_column(row, "ledger_entry_id");
  r.created_at = Timestamp::from_sys_time(row.timestamp("created_at").utc);
  return r;
}

// The ids of the adjustment and of its ledger entry both come from the caller. They are known
// before the first insert, which lets the two rows name each other.
StockAdjustmentRecord ManualAdjustmentRepository::create(db::Executor& tx,
                                                         const NewManualAdjustment& in) const {
  const Timestamp now = clock_.now();
  // Must be read before the ledger insert and through the same `tx`; both the difference and the
  // new balance are counted from this figure.
  const Decimal on_hand = read_on_hand(tx, in.tenant_id, in.product_id, in.location_id);
  const Decimal delta = adjustment_delta(in.adjustment_type, in.stock_quantity, on_hand);
  // Happens for a set to the quantity already on hand, and also for an add or remove of zero. It
  // is checked before the first write, so a refused request leaves no rows behind.
  if (delta.is_zero()) {
    throw InventoryError(InventoryError::Variant::Validation, no_change_text(on_hand));
  }
  // For Set this comes out as the counted figure itself: 15 + (12 - 15) = 12.
  const Decimal balance_after = on_hand + delta;

  StockMovement entry;
  entry.id = in.ledger_entry_id;
  entry.tenant_id = in.tenant_id;
  entry.product_id = in.product_id;
  entry.location_id = in.location_id;
  // The direction follows the sign of the change, not the adjustment type, so a Set can go either
  // way: 15 to 12 is AdjustmentOut, 15 to 20 is AdjustmentIn.
  entry.movement_type =
      delta.is_negative() ? MovementType::AdjustmentOut : MovementType::AdjustmentIn;
  // Signed, so an outgoing entry has a negative quantity as well as its own movement type.
  entry.quantity = delta;
  entry.reference_type = domain::inventory::LedgerReferenceType::Adjustment;
  entry.reference_id = in.id;
  entry.notes = in.audit_note;
  entry.performed_by = in.performed_by;
  entry.performed_at = now;
  // The entry first: the snapshot and the adjustment refer to it.
  insert_ledger_row(tx, entry, now);
  // Passes the finished balance in Set mode, not the change: 12 in the example above, not -3. The
  // balance here and in the adjustment row is the same value, so the two agree.
  upsert_snapshot_quantity(tx, in.tenant_id, in.product_id, in.location_id, ids_.new_v7(),
                           balance_after, SnapshotQuantityMode::Set, in.ledger_entry_id, now);
  // The guard covers only the adjustment row and its read-back; errors from the stock calls above
  // leave this method as those calls throw them.
  return manual_adjustment_guarded([&] {
    const auto b = tx.backend();
    tx.execute(kInsertSql,
               {db::uuid_value(b, in.id), db::uuid_value(b, in.tenant_id),
                db::uuid_value(b, in.product_id), db::uuid_value(b, in.location_id),
                db::Value::text(std::string(domain::inventory::to_text(in.adjustment_type))),
                db::uuid_value(b, in.unit_id), db::Value::decimal(in.stock_quantity),
                db::Value::text(in.audit_note), db::Value::decimal(balance_after),
                db::uuid_value(b, in.ledger_entry_id), db::uuid_value(b, in.performed_by),
                manual_adjustment_stamp(b, now)});
    // Read back because the record needs the product, SKU and location names, which the input does
    // not carry. An empty result also means that a joined row is missing, and the exception then
    // leaves it to the caller to roll back.
    auto created = find_adjustment_on(tx, in.tenant_id, in.id);
    if (!created) {
      throw InventoryError(InventoryError::Variant::Internal, "Failed to retrieve adjustment");
    }
    return std::move(*created);
  });
}

// Changes the note, the stamp and the version of the adjustment row only. Quantities stay as they
// are, and the ledger entry keeps the note it was created with.
StockAdjustmentRecord ManualAdjustmentRepository::update_note(db::Executor& tx,
                                                              const Uuid& tenant_id, const Uuid& id,
                                                              const std::string& note) const {
  return manual_adjustment_guarded([&] {
    const auto b = tx.backend();
    tx.execute(
        "UPDATE manual_adjustments SET audit_note = $1, updated_at = $2, version = version + 1 "
        "WHERE tenant_id = $3 AND id = $4 AND deleted_at IS NULL",
        {db::Value::text(note), manual_adjustment_stamp(b, clock_.now()),
         db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    // The update's row count is not looked at; this read decides. An unknown, deleted or foreign
    // id changes nothing above and is then not found here.
    auto updated = find_adjustment_on(tx, tenant_id, id);
    if (!updated) throw InventoryError(InventoryError::Variant::ManualAdjustmentNotFound);
    return std::move(*updated);
  });
}

std::optional<StockAdjustmentRecord> ManualAdjustmentRepository::find(const Uuid& tenant_id,
                                                                      const Uuid& id) const {
  return manual_adjustment_guarded([&] { return find_adjustment_on(db_, tenant_id, id); });
}

std::vector<StockAdjustmentRecord> ManualAdjustmentRepository::list(
    const Uuid& tenant_id, const std::optional<Uuid>& location_id) const {
  return manual_adjustment_guarded([&] {
    const auto b = db_.backend();
    std::string sql = read_sql(" WHERE a.tenant_id = $1 AND a.deleted_at IS NULL");
    db::Values values{db::uuid_value(b, tenant_id)};
    // The placeholder and its value are added together, so the parameter count fits the statement
    // with or without a location.
    if (location_id) {
      sql += " AND a.location_id = $2";
      values.push_back(db::uuid_value(b, *location_id));
    }
    // Appended last, since ORDER BY must follow the optional condition. Adjustments with the same
    // created_at come in no fixed order.
    sql += " ORDER BY a.created_at DESC";
    std::vector<StockAdjustmentRecord> out;
    for (const auto& row : db_.fetch_all(sql, values)) out.push_back(adjustment_from_row(row));
    return out;
  });
}

}  // namespace ferrovane::persistence::inventory
