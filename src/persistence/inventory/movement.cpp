#include "persistence/inventory/movement.hpp"

#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/inventory/inbound_cost.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using Col = InventoryLedgerColumn;

// Every failure of this module: Internal with the database's text.
template <class Body>
decltype(auto) guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

db::Value stamp(db::BackendKind backend, const Timestamp& t) {
  return db::timestamp_value(backend, t.to_sys_time());
}

std::string on_hand_sql(db::BackendKind backend) {
  std::string sql =
      "SELECT quantity_on_hand FROM stock_snapshots WHERE tenant_id = $1 AND product_id = $2 AND "
      "location_id = $3";
  if (backend == db::BackendKind::Postgres) sql += " FOR UPDATE";
  return sql;
}

const std::string& insert_sql() {
  static const std::string sql = [] {
    std::string s = "INSERT INTO " + utils::to_string(Col::Table) + " (";
    std::string values;
    for (int i = 1; i <= static_cast<int>(Col::UpdatedAt); ++i) {
      if (i > 1) {
        s += ", ";
        values += ", ";
      }
      s += utils::to_string(static_cast<Col>(i));
      values += "$" + std::to_string(i);
    }
    return s + ") VALUES (" + values + ")";
  }();
  return sql;
}

constexpr std::string_view kSnapshotUpdateSql =
    "UPDATE stock_snapshots SET quantity_on_hand = $4, last_ledger_entry_id = $5, "
    "last_recalculated_at = $6, version = version + 1, updated_at = $6 WHERE tenant_id = $1 AND "
    "product_id = $2 AND location_id = $3";

constexpr std::string_view kSnapshotInsertSql =
    "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
    "last_ledger_entry_id, last_recalculated_at, version, created_at, updated_at) VALUES ($1, $2, "
    "$3, $4, $5, $6, $7, 0, $7, $7) ON CONFLICT (tenant_id, product_id, location_id) DO UPDATE "
    "SET quantity_on_hand = EXCLUDED.quantity_on_hand, last_ledger_entry_id = "
    "EXCLUDED.last_ledger_entry_id, last_recalculated_at = EXCLUDED.last_recalculated_at, version "
    "= stock_snapshots.version + 1, updated_at = EXCLUDED.updated_at";

std::string running_sql(db::BackendKind backend) {
  const std::string order = backend == db::BackendKind::Postgres
                                ? "performed_at ASC, created_at ASC, id ASC"
                                : "datetime(performed_at) ASC, datetime(created_at) ASC, id ASC";
  return "SELECT id, quantity FROM inventory_ledger WHERE tenant_id = $1 AND product_id = $2 AND "
         "location_id = $3 AND deleted_at IS NULL ORDER BY " +
         order;
}

Decimal set_or_add(db::Executor& tx, SnapshotQuantityMode mode, const Uuid& tenant_id,
                   const Uuid& product_id, const Uuid& location_id, const Decimal& quantity) {
  if (mode == SnapshotQuantityMode::Set) return quantity;
  return read_on_hand(tx, tenant_id, product_id, location_id) + quantity;
}

}  // namespace

Decimal read_on_hand(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id,
                     const Uuid& location_id) {
  return guarded([&] {
    const auto b = tx.backend();
    const auto row = tx.fetch_optional(on_hand_sql(b),
                                       {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id),
                                        db::uuid_value(b, location_id)});
    return row ? db::decimal_column(*row, "quantity_on_hand") : Decimal();
  });
}

void insert_ledger_row(db::Executor& tx, const StockMovement& m, const Timestamp& now) {
  // The product's kept inbound sums are carried past the insert (whose
  // trigger drops them) with this entry added.
  const InboundEntry inbound{m.tenant_id,      m.product_id, m.movement_type,
                             m.reference_type, m.quantity,   m.unit_cost};
  const auto kept = before_insert(tx, inbound);
  guarded([&] {
    const auto b = tx.backend();
    tx.execute(
        insert_sql(),
        {db::uuid_value(b, m.id), db::uuid_value(b, m.tenant_id), db::uuid_value(b, m.product_id),
         db::uuid_value(b, m.location_id),
         db::Value::text(std::string(domain::inventory::to_text(m.movement_type))),
         db::Value::decimal(m.quantity),
         m.unit_cost ? db::Value::decimal(*m.unit_cost) : db::Value::null(db::ValueKind::decimal),
         m.reference_type
             ? db::Value::text(std::string(domain::inventory::to_text(*m.reference_type)))
             : db::Value::null(db::ValueKind::text),
         db::optional_uuid_value(b, m.reference_id), db::optional_uuid_value(b, m.transfer_id),
         m.notes ? db::Value::text(*m.notes) : db::Value::null(db::ValueKind::text),
         db::uuid_value(b, m.performed_by), stamp(b, m.performed_at), db::Value::i64(0),
         stamp(b, now), stamp(b, now)});
  });
  if (kept) after_insert(tx, inbound, *kept);
}

void upsert_snapshot_quantity(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id,
                              const Uuid& location_id, const Uuid& snapshot_id,
                              const Decimal& quantity, SnapshotQuantityMode mode,
                              const std::optional<Uuid>& last_ledger_entry_id,
                              const Timestamp& now) {
  const Decimal value = set_or_add(tx, mode, tenant_id, product_id, location_id, quantity);
  guarded([&] {
    const auto b = tx.backend();
    const auto changed = tx.execute(
        kSnapshotUpdateSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id),
                             db::uuid_value(b, location_id), db::Value::decimal(value),
                             db::optional_uuid_value(b, last_ledger_entry_id), stamp(b, now)});
    if (changed > 0) return;
    tx.execute(
        kSnapshotInsertSql,
        {db::uuid_value(b, snapshot_id), db::uuid_value(b, tenant_id),
         db::uuid_value(b, product_id), db::uuid_value(b, location_id), db::Value::decimal(value),
         db::optional_uuid_value(b, last_ledger_entry_id), stamp(b, now)});
  });
}

MovementPosting post_movement(db::Executor& tx, const StockMovement& movement,
                              const domain::shared::Clock& clock,
                              domain::shared::IdGenerator& ids) {
  const Timestamp now = clock.now();
  const Decimal current =
      read_on_hand(tx, movement.tenant_id, movement.product_id, movement.location_id);
  const Decimal balance_after = current + movement.quantity;
  // The entry first: the snapshot's last_ledger_entry_id refers to it.
  insert_ledger_row(tx, movement, now);
  upsert_snapshot_quantity(tx, movement.tenant_id, movement.product_id, movement.location_id,
                           ids.new_v7(), balance_after, SnapshotQuantityMode::Set, movement.id,
                           now);
  return MovementPosting{balance_after, balance_after.is_negative()};
}

StockLedgerEntryRecord entry_from_row(const db::Row& row) {
  StockLedgerEntryRecord e;
  const std::string type_text = row.text("movement_type");
  auto type = domain::inventory::parse_movement_type(type_text);
  if (!type) throw db::Error::custom("unknown movement_type: " + type_text);
  e.movement_type = type.value();
  const Decimal quantity = db::decimal_column(row, "quantity");
  e.balance_after = db::decimal_column(row, "balance_after");
  e.balance_before = e.balance_after - quantity;
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.product_id = db::uuid_column(row, "product_id");
  e.location_id = db::uuid_column(row, "location_id");
  e.occurred_at = Timestamp::from_sys_time(row.timestamp("performed_at").utc);
  e.reference_id = db::optional_uuid_column(row, "reference_id");
  e.unit_cost = db::optional_decimal_column(row, "unit_cost");
  e.notes = row.optional_text("notes");
  const auto optional_text = [&](std::string_view column) -> std::optional<std::string> {
    if (!row.has_column(column)) return std::nullopt;
    try {
      return row.optional_text(column);
    } catch (const db::Error&) {
      return std::nullopt;
    }
  };
  const auto reference_type = optional_text("reference_type");
  e.unit_symbol = optional_text("unit_symbol");
  e.customer_name = optional_text("customer_name");
  if (quantity.is_negative()) {
    e.direction = "out";
    e.quantity_out = quantity.negated();
  } else {
    e.direction = "in";
    e.quantity_in = quantity;
  }
  if (reference_type == "adjustment") e.reference_label = "Manual Adjustment";
  e.product_name = e.product_sku = e.location_name = e.performer_name = e.performer_initials =
      "N/A";
  return e;
}

StockLedgerEntryRecord InventoryLedgerRepository::insert_entry(
    db::Executor& tx, const StockMovement& movement) const {
  const Timestamp now = clock_.now();
  insert_ledger_row(tx, movement, now);
  return guarded([&] {
    const auto b = tx.backend();
    // The running balance is summed here, in order, up to the new row.
    Decimal balance;
    bool found = false;
    for (const auto& row :
         tx.fetch_all(running_sql(b), {db::uuid_value(b, movement.tenant_id),
                                       db::uuid_value(b, movement.product_id),
                                       db::uuid_value(b, movement.location_id)})) {
      balance += db::decimal_column(row, "quantity");
      if (db::uuid_column(row, "id") == movement.id) {
        found = true;
        break;
      }
    }
    if (!found) {
      throw InventoryError(InventoryError::Variant::Internal, "Failed to retrieve appended entry");
    }
    auto row = tx.fetch_optional(
        "SELECT *, $3 AS balance_after FROM inventory_ledger WHERE id = $1 AND tenant_id = $2",
        {db::uuid_value(b, movement.id), db::uuid_value(b, movement.tenant_id),
         db::Value::text(Decimal::to_text(balance))});
    if (!row) {
      throw InventoryError(InventoryError::Variant::Internal, "Failed to retrieve appended entry");
    }
    return entry_from_row(*row);
  });
}

}  // namespace ferrovane::persistence::inventory
