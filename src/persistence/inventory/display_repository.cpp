#include "persistence/inventory/display_repository.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::inventory::DisplayEventType;
using records::inventory::DisplayZone;

// Every failure: `on_unique` for a unique violation, else Internal.
template <class Body>
decltype(auto) guarded(Body&& body,
                       InventoryError::Variant on_unique = InventoryError::Variant::Internal) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    if (on_unique != InventoryError::Variant::Internal && db::is_unique_violation(e)) {
      throw InventoryError(on_unique);
    }
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

// A statement text followed by more conditions.
std::string with(std::string_view base, std::string_view more) {
  std::string sql;
  sql.reserve(base.size() + more.size());
  sql.append(base);
  sql.append(more);
  return sql;
}

db::Value display_stamp(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}
db::Value display_optional_stamp(db::BackendKind b, const std::optional<Timestamp>& t) {
  return t ? display_stamp(b, *t) : db::Value::null(db::ValueKind::timestamp);
}
db::Value display_optional_text(const std::optional<std::string>& t) {
  return t ? db::Value::text(*t) : db::Value::null(db::ValueKind::text);
}
Timestamp timestamp_of(const db::Row& row, std::string_view column) {
  return Timestamp::from_sys_time(row.timestamp(column).utc);
}
std::optional<Timestamp> optional_timestamp_of(const db::Row& row, std::string_view column) {
  auto at = row.optional_timestamp(column);
  if (!at) return std::nullopt;
  return Timestamp::from_sys_time(at->utc);
}

DisplayPositionRecord position_from_row(const db::Row& row) {
  DisplayPositionRecord p;
  p.id = db::uuid_column(row, "id");
  p.tenant_id = db::uuid_column(row, "tenant_id");
  p.location_id = db::uuid_column(row, "location_id");
  p.column_label = row.text("column_label");
  p.row_label = row.text("row_label");
  p.code = row.text("code");
  p.notes = row.optional_text("notes");
  p.zone = row.optional_text("zone").value_or("showroom") == "warehouse" ? DisplayZone::Warehouse
                                                                         : DisplayZone::Showroom;
  p.version = row.i64("version");
  p.created_at = timestamp_of(row, "created_at");
  p.updated_at = timestamp_of(row, "updated_at");
  return p;
}

ProductDisplayRecord status_from_row(const db::Row& row) {
  ProductDisplayRecord s;
  s.id = db::uuid_column(row, "id");
  s.tenant_id = db::uuid_column(row, "tenant_id");
  s.product_id = db::uuid_column(row, "product_id");
  s.location_id = db::uuid_column(row, "location_id");
  s.display_position_id = db::optional_uuid_column(row, "display_position_id");
  s.slot_number = row.optional_text("slot_number");
  s.is_displayed = row.boolean("is_displayed");
  s.displayed_since = optional_timestamp_of(row, "displayed_since");
  s.removed_at = optional_timestamp_of(row, "removed_at");
  s.version = row.i64("version");
  s.created_at = timestamp_of(row, "created_at");
  s.updated_at = timestamp_of(row, "updated_at");
  return s;
}

ProductDisplayEventRecord event_from_row(const db::Row& row) {
  ProductDisplayEventRecord e;
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.display_status_id = db::uuid_column(row, "display_status_id");
  e.product_id = db::uuid_column(row, "product_id");
  e.location_id = db::uuid_column(row, "location_id");
  e.display_position_id = db::optional_uuid_column(row, "display_position_id");
  e.slot_number = row.optional_text("slot_number");
  e.event_type =
      row.text("event_type") == "removed" ? DisplayEventType::Removed : DisplayEventType::Displayed;
  e.event_at = timestamp_of(row, "event_at");
  e.performed_by = db::uuid_column(row, "performed_by");
  e.performed_by_name = row.optional_text("performed_by_name");
  e.version = row.i64("version");
  e.created_at = timestamp_of(row, "created_at");
  return e;
}

constexpr std::string_view kPositionSql =
    "SELECT id, tenant_id, location_id, column_label, row_label, code, notes, zone, version, "
    "created_at, updated_at FROM display_positions WHERE tenant_id = $1 AND deleted_at IS NULL";

constexpr std::string_view kStatusSql =
    "SELECT * FROM product_display_status WHERE tenant_id = $1 AND deleted_at IS NULL";

constexpr std::string_view kEventSql =
    "SELECT e.*, u.full_name AS performed_by_name FROM product_display_events e LEFT JOIN users u "
    "ON u.tenant_id = e.tenant_id AND u.id = e.performed_by WHERE e.deleted_at IS NULL AND "
    "e.tenant_id = $1";

}  // namespace

std::optional<DisplayPositionRecord> DisplayRepository::find_position(const Uuid& tenant_id,
                                                                      const Uuid& id) const {
  return guarded([&]() -> std::optional<DisplayPositionRecord> {
    const auto b = db_.backend();
    const auto row = db_.fetch_optional(with(kPositionSql, " AND id = $2"),
                                        {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) return std::nullopt;
    return position_from_row(*row);
  });
}

std::vector<DisplayPositionRecord> DisplayRepository::list_positions(
    const Uuid& tenant_id, const std::optional<Uuid>& location_id) const {
  return guarded([&] {
    const auto b = db_.backend();
    std::string sql(kPositionSql);
    db::Values values{db::uuid_value(b, tenant_id)};
    if (location_id) {
      sql += " AND location_id = $2";
      values.push_back(db::uuid_value(b, *location_id));
    }
    std::vector<DisplayPositionRecord> out;
    for (const auto& row : db_.fetch_all(sql + " ORDER BY code ASC", values))
      out.push_back(position_from_row(row));
    return out;
  });
}

DisplayPositionRecord DisplayRepository::create_position(db::Executor& tx,
                                                         const DisplayPositionRecord& p) const {
  guarded(
      [&] {
        const auto b = tx.backend();
        tx.execute(
            "INSERT INTO display_positions (id, tenant_id, location_id, column_label, row_label, "
            "code, notes, zone, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, "
            "$7, $8, 0, $9, $9)",
            {db::uuid_value(b, p.id), db::uuid_value(b, p.tenant_id),
             db::uuid_value(b, p.location_id), db::Value::text(p.column_label),
             db::Value::text(p.row_label), db::Value::text(p.code), display_optional_text(p.notes),
             db::Value::text(std::string(records::inventory::to_text(p.zone))),
             display_stamp(b, clock_.now())});
      },
      InventoryError::Variant::DisplayPositionExists);
  DisplayRepository on_tx(tx, clock_);
  auto stored = on_tx.find_position(p.tenant_id, p.id);
  if (!stored) {
    throw InventoryError(InventoryError::Variant::Internal, "Failed to retrieve display position");
  }
  return std::move(*stored);
}

DisplayPositionRecord DisplayRepository::update_position(db::Executor& tx,
                                                         const DisplayPositionRecord& p,
                                                         std::int64_t expected_version) const {
  const bool changed = guarded(
      [&] {
        const auto b = tx.backend();
        return tx.execute(
                   "UPDATE display_positions SET column_label = $4, row_label = $5, code = $6, "
                   "notes = $7, zone = $8, version = version + 1, updated_at = $9 WHERE tenant_id "
                   "= $1 AND id = $2 AND version = $3 AND deleted_at IS NULL",
                   {db::uuid_value(b, p.tenant_id), db::uuid_value(b, p.id),
                    db::Value::i64(expected_version), db::Value::text(p.column_label),
                    db::Value::text(p.row_label), db::Value::text(p.code),
                    display_optional_text(p.notes),
                    db::Value::text(std::string(records::inventory::to_text(p.zone))),
                    display_stamp(b, clock_.now())}) > 0;
      },
      InventoryError::Variant::DisplayPositionExists);
  if (!changed) throw InventoryError(InventoryError::Variant::ConcurrentChange);
  DisplayRepository on_tx(tx, clock_);
  auto stored = on_tx.find_position(p.tenant_id, p.id);
  if (!stored) throw InventoryError(InventoryError::Variant::DisplayPositionNotFound);
  return std::move(*stored);
}

void DisplayRepository::delete_position(db::Executor& tx, const Uuid& tenant_id,
                                        const Uuid& id) const {
  guarded([&] {
    const auto b = tx.backend();
    tx.execute(
        "UPDATE display_positions SET deleted_at = $3, updated_at = $3, version = version + 1 "
        "WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id), display_stamp(b, clock_.now())});
  });
}

bool DisplayRepository::position_in_use(const Uuid& tenant_id,
                                        const DisplayPositionRecord& position) const {
  return guarded([&] {
    const auto b = db_.backend();
    return db_
        .fetch_optional(
            "SELECT id FROM product_display_status WHERE tenant_id = $1 AND location_id = $2 AND "
            "display_position_id = $3 AND is_displayed = $4 AND deleted_at IS NULL LIMIT 1",
            {db::uuid_value(b, tenant_id), db::uuid_value(b, position.location_id),
             db::uuid_value(b, position.id), db::Value::boolean(true)})
        .has_value();
  });
}

std::vector<ProductDisplayRecord> DisplayRepository::list_status(
    const Uuid& tenant_id, const std::optional<Uuid>& location,
    const std::optional<bool>& displayed) const {
  return guarded([&] {
    const auto b = db_.backend();
    std::string sql(kStatusSql);
    db::Values values{db::uuid_value(b, tenant_id)};
    if (location) {
      values.push_back(db::uuid_value(b, *location));
      sql += " AND location_id = $" + std::to_string(values.size());
    }
    if (displayed) {
      values.push_back(db::Value::boolean(*displayed));
      sql += " AND is_displayed = $" + std::to_string(values.size());
    }
    std::vector<ProductDisplayRecord> out;
    for (const auto& row : db_.fetch_all(sql + " ORDER BY updated_at DESC", values))
      out.push_back(status_from_row(row));
    return out;
  });
}

std::optional<ProductDisplayRecord> DisplayRepository::find_status(const Uuid& tenant_id,
                                                                   const Uuid& product_id,
                                                                   const Uuid& location_id,
                                                                   const Uuid& position_id) const {
  return guarded([&]() -> std::optional<ProductDisplayRecord> {
    const auto b = db_.backend();
    const auto row = db_.fetch_optional(
        with(kStatusSql, " AND product_id = $2 AND location_id = $3 AND display_position_id = $4"),
        {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id),
         db::uuid_value(b, location_id), db::uuid_value(b, position_id)});
    if (!row) return std::nullopt;
    return status_from_row(*row);
  });
}

bool DisplayRepository::slot_taken(const Uuid& tenant_id, const Uuid& position_id,
                                   const std::string& slot, const std::optional<Uuid>& own) const {
  return guarded([&] {
    const auto b = db_.backend();
    std::string sql =
        "SELECT id FROM product_display_status WHERE tenant_id = $1 AND display_position_id = $2 "
        "AND slot_number = $3 AND is_displayed = $4 AND deleted_at IS NULL";
    db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, position_id),
                      db::Value::text(slot), db::Value::boolean(true)};
    if (own) {
      sql += " AND id <> $5";
      values.push_back(db::uuid_value(b, *own));
    }
    return db_.fetch_optional(sql + " LIMIT 1", values).has_value();
  });
}

ProductDisplayRecord DisplayRepository::save_status(
    db::Executor& tx, const ProductDisplayRecord& s,
    std::optional<std::int64_t> current_version) const {
  if (!s.display_position_id) {
    throw InventoryError(InventoryError::Variant::Internal,
                         "Product display status has no position");
  }
  const bool saved = guarded(
      [&] {
        const auto b = tx.backend();
        const db::Value now = display_stamp(b, clock_.now());
        if (!current_version) {
          tx.execute(
              "INSERT INTO product_display_status (id, tenant_id, product_id, location_id, "
              "display_position_id, slot_number, is_displayed, displayed_since, removed_at, "
              "version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0, "
              "$10, $10)",
              {db::uuid_value(b, s.id), db::uuid_value(b, s.tenant_id),
               db::uuid_value(b, s.product_id), db::uuid_value(b, s.location_id),
               db::uuid_value(b, *s.display_position_id), display_optional_text(s.slot_number),
               db::Value::boolean(s.is_displayed), display_optional_stamp(b, s.displayed_since),
               display_optional_stamp(b, s.removed_at), now});
          return true;
        }
        return tx.execute(
                   "UPDATE product_display_status SET display_position_id = $4, slot_number = $5, "
                   "is_displayed = $6, displayed_since = $7, removed_at = $8, version = version + "
                   "1, updated_at = $9 WHERE tenant_id = $1 AND id = $2 AND version = $3 AND "
                   "deleted_at IS NULL",
                   {db::uuid_value(b, s.tenant_id), db::uuid_value(b, s.id),
                    db::Value::i64(*current_version), db::uuid_value(b, *s.display_position_id),
                    display_optional_text(s.slot_number), db::Value::boolean(s.is_displayed),
                    display_optional_stamp(b, s.displayed_since),
                    display_optional_stamp(b, s.removed_at), now}) > 0;
      },
      InventoryError::Variant::DisplaySlotOccupied);
  if (!saved) throw InventoryError(InventoryError::Variant::ConcurrentChange);
  DisplayRepository on_tx(tx, clock_);
  auto stored = on_tx.find_status(s.tenant_id, s.product_id, s.location_id, *s.display_position_id);
  if (!stored) {
    throw InventoryError(InventoryError::Variant::Internal,
                         "Failed to retrieve product display status");
  }
  return std::move(*stored);
}

std::vector<ProductDisplayEventRecord> DisplayRepository::list_events(
    const Uuid& tenant_id, const std::optional<Uuid>& product_id,
    const std::optional<Uuid>& location_id) const {
  return guarded([&] {
    const auto b = db_.backend();
    std::string sql(kEventSql);
    db::Values values{db::uuid_value(b, tenant_id)};
    if (product_id) {
      values.push_back(db::uuid_value(b, *product_id));
      sql += " AND e.product_id = $" + std::to_string(values.size());
    }
    if (location_id) {
      values.push_back(db::uuid_value(b, *location_id));
      sql += " AND e.location_id = $" + std::to_string(values.size());
    }
    std::vector<ProductDisplayEventRecord> out;
    for (const auto& row : db_.fetch_all(sql + " ORDER BY e.event_at DESC", values))
      out.push_back(event_from_row(row));
    return out;
  });
}

ProductDisplayEventRecord DisplayRepository::record_event(
    db::Executor& tx, const ProductDisplayEventRecord& e) const {
  std::optional<ProductDisplayEventRecord> stored = guarded([&] {
    const auto b = tx.backend();
    const db::Value now = display_stamp(b, clock_.now());
    tx.execute(
        "INSERT INTO product_display_events (id, tenant_id, display_status_id, product_id, "
        "location_id, display_position_id, slot_number, event_type, event_at, performed_by, "
        "version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, 0, "
        "$11, $11)",
        {db::uuid_value(b, e.id), db::uuid_value(b, e.tenant_id),
         db::uuid_value(b, e.display_status_id), db::uuid_value(b, e.product_id),
         db::uuid_value(b, e.location_id), db::optional_uuid_value(b, e.display_position_id),
         display_optional_text(e.slot_number),
         db::Value::text(std::string(records::inventory::to_text(e.event_type))),
         display_stamp(b, e.event_at), db::uuid_value(b, e.performed_by), now});
    const auto row = tx.fetch_optional(with(kEventSql, " AND e.id = $2"),
                                       {db::uuid_value(b, e.tenant_id), db::uuid_value(b, e.id)});
    return row ? std::optional(event_from_row(*row)) : std::nullopt;
  });
  if (!stored) {
    throw InventoryError(InventoryError::Variant::Internal,
                         "Failed to retrieve product display event");
  }
  return std::move(*stored);
}

}  // namespace ferrovane::persistence::inventory
