/*
 * Runs the SQL for production orders and turns rows into records and back. Statement bodies run
 * inside production_guarded, so database errors leave as InventoryError. The placeholders of the
 * SQL constants follow the positions in order_values and item_values, so a column change has to
 * touch the statement, the value list and the row decoder together. Insert and update finish by
 * rereading through the same executor, which gives the caller the joined names and the stored
 * number. Updates and deletions of lines both go through write_lines, after the order row has been
 * changed under its version check.
 */
#include "persistence/inventory/production_repository.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/tombstones.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::inventory::ProductionLineKind;
using records::inventory::ProductionLineRecord;
using records::inventory::ProductionOrderRecord;
using records::inventory::ProductionStatus;

// Hands back whatever the body returns and translates db::Error alone, so an InventoryError raised
// by a decoder inside the body keeps its own variant and text.
template <class Body>
decltype(auto) production_guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

// Being noreturn lets status_of and kind_of end in this call without a return value.
[[noreturn]] void undecodable(std::string text) {
  throw InventoryError(InventoryError::Variant::Internal, std::move(text));
}

// A statement text followed by more conditions.
std::string with(std::string_view base, std::string_view more) {
  // No separator is added, so `more` has to begin with a space, as " AND o.id=$2" does.
  std::string sql;
  sql.reserve(base.size() + more.size());
  sql.append(base);
  sql.append(more);
  return sql;
}

db::Value production_stamp(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}

// An absent value is bound as a null of the timestamp kind, so the parameter keeps its type
// whether or not it is set. The decimal and text helpers below do the same with their kinds.
db::Value production_optional_stamp(db::BackendKind b, const std::optional<Timestamp>& t) {
  return t ? production_stamp(b, *t) : db::Value::null(db::ValueKind::timestamp);
}

db::Value optional_decimal(const std::optional<domain::shared::Decimal>& d) {
  return d ? db::Value::decimal(*d) : db::Value::null(db::ValueKind::decimal);
}

db::Value production_optional_text(const std::optional<std::string>& t) {
  return t ? db::Value::text(*t) : db::Value::null(db::ValueKind::text);
}

Timestamp timestamp_of(const db::Row& row, std::string_view column) {
  return Timestamp::from_sys_time(row.timestamp(column).utc);
}

// The position of a text in kProductionStatusTexts is taken as the enum value, so that array must
// stay in the order of ProductionStatus. The match is exact, case included, and an unknown text
// throws, which fails a whole list and not just one order.
ProductionStatus status_of(const std::string& text) {
  for (std::size_t i = 0; i < records::inventory::kProductionStatusTexts.size(); ++i) {
    if (records::inventory::kProductionStatusTexts[i] == text) {
      return static_cast<ProductionStatus>(i);
    }
  }
  undecodable("invalid production status: Invalid production status: " + text);
}

// The texts are spelled out here while item_values writes to_text(line_kind). A new kind needs a
// branch here as well, or its stored lines make every read of their order throw.
ProductionLineKind kind_of(const std::string& text) {
  if (text == "input") return ProductionLineKind::Input;
  if (text == "charge") return ProductionLineKind::Charge;
  undecodable("invalid production line kind: Invalid production line kind: " + text);
}

// Location, output product and unit are inner joins: an order missing one of those rows is not
// returned at all, while a missing creator only leaves the name null. The joins don't look at
// deleted_at of the joined tables, so an order keeps its names after a soft delete there. The text
// ends inside its WHERE clause so callers can append conditions from $2 on.
constexpr std::string_view kOrderSql =
    "SELECT o.*, l.name AS location_name, p.name AS output_product_name, p.sku AS "
    "output_product_sku, uc.name AS output_unit_name, u.full_name AS created_by_name FROM "
    "production_orders o JOIN locations l ON l.tenant_id=o.tenant_id AND l.id=o.location_id JOIN "
    "products p ON p.tenant_id=o.tenant_id AND p.id=o.output_product_id JOIN unit_catalog uc ON "
    "uc.tenant_id=o.tenant_id AND uc.id=o.output_unit_id LEFT JOIN users u ON "
    "u.tenant_id=o.tenant_id AND u.id=o.created_by WHERE o.tenant_id=$1 AND o.deleted_at IS NULL";

// Left joins, because a line's product_id and unit_id may be null and the line must still be
// returned. The parameters are those of the single order query, so find_on binds the same values
// to both.
constexpr std::string_view kLinesSql =
    "SELECT i.*, p.name AS product_name, p.sku AS sku, u.name AS unit_name FROM "
    "production_order_items i LEFT JOIN products p ON p.tenant_id=i.tenant_id AND "
    "p.id=i.product_id LEFT JOIN unit_catalog u ON u.tenant_id=i.tenant_id AND u.id=i.unit_id "
    "WHERE i.tenant_id=$1 AND i.production_order_id=$2 AND i.deleted_at IS NULL ORDER BY "
    "i.sort_order, i.id";

// Every live line of the live orders of a list, in one statement.
constexpr std::string_view kListLinesSql =
    "SELECT i.*, p.name AS product_name, p.sku AS sku, u.name AS unit_name FROM "
    "production_order_items i JOIN production_orders o ON o.tenant_id=i.tenant_id AND "
    "o.id=i.production_order_id AND o.deleted_at IS NULL LEFT JOIN products p ON "
    "p.tenant_id=i.tenant_id AND p.id=i.product_id LEFT JOIN unit_catalog u ON "
    "u.tenant_id=i.tenant_id AND u.id=i.unit_id WHERE i.tenant_id=$1 AND i.deleted_at IS NULL";

// $1 to $17 are numbered as in kUpdateOrderSql, which lets order_values feed both statements.
constexpr std::string_view kInsertOrderSql =
    "INSERT INTO production_orders (id,tenant_id,production_number,location_id,production_date,"
    "output_product_id,output_unit_id,output_quantity,status,notes,created_by,material_cost,"
    "unit_cost,posted_at,version,created_at,updated_at) VALUES "
    "($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17)";

// $15 is the new version and $18 the one the caller read. No row matches when the version has
// moved on or the order is gone or soft-deleted. created_by and created_at are overwritten too, so
// the record passed in must carry their loaded values.
constexpr std::string_view kUpdateOrderSql =
    "UPDATE production_orders SET production_number=$3,location_id=$4,production_date=$5,"
    "output_product_id=$6,output_unit_id=$7,output_quantity=$8,status=$9,notes=$10,"
    "created_by=$11,material_cost=$12,unit_cost=$13,posted_at=$14,version=$15,created_at=$16,"
    "updated_at=$17 WHERE id=$1 AND tenant_id=$2 AND version=$18 AND deleted_at IS NULL";

// A new line starts at version 0, and $12 stamps both created_at and updated_at.
constexpr std::string_view kInsertItemSql =
    "INSERT INTO production_order_items (id, tenant_id, production_order_id, line_kind, "
    "sort_order, product_id, unit_id, stock_quantity, unit_cost, label, amount, version, "
    "created_at, updated_at) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,0,$12,$12)";

// The WHERE clause doesn't test deleted_at and the SET clears it, so a soft-deleted line sent
// again under its id comes back to life. Matching production_order_id keeps a line of another
// order from being rewritten through its id.
constexpr std::string_view kUpdateItemSql =
    "UPDATE production_order_items SET line_kind = $4, sort_order = $5, product_id = $6, unit_id "
    "= $7, stock_quantity = $8, unit_cost = $9, label = $10, amount = $11, version = version + 1, "
    "deleted_at = NULL, updated_at = $12 WHERE tenant_id = $2 AND id = $1 AND "
    "production_order_id = $3";

// Expects the aliases product_name, sku and unit_name of the line queries. Names that the left
// joins leave null become empty strings, while the optional ids, quantities and amounts stay
// absent.
ProductionLineRecord line_from_row(const db::Row& row) {
  ProductionLineRecord l;
  l.id = db::uuid_column(row, "id");
  l.line_kind = kind_of(row.text("line_kind"));
  l.sort_order = static_cast<std::int32_t>(row.i64("sort_order"));
  l.product_id = db::optional_uuid_column(row, "product_id");
  l.product_name = row.optional_text("product_name").value_or("");
  l.sku = row.optional_text("sku").value_or("");
  l.unit_id = db::optional_uuid_column(row, "unit_id");
  l.unit_name = row.optional_text("unit_name").value_or("");
  l.stock_quantity = db::optional_decimal_column(row, "stock_quantity");
  l.unit_cost = db::optional_decimal_column(row, "unit_cost");
  l.label = row.optional_text("label");
  l.amount = db::optional_decimal_column(row, "amount");
  return l;
}

// Leaves line_items empty; find_on and list fill it from their second statement. Call it inside
// production_guarded, since the column readers report failures as db::Error.
ProductionOrderRecord order_from_row(const db::Row& row) {
  ProductionOrderRecord o;
  o.id = db::uuid_column(row, "id");
  o.tenant_id = db::uuid_column(row, "tenant_id");
  o.production_number = row.text("production_number");
  o.location_id = db::uuid_column(row, "location_id");
  o.location_name = row.optional_text("location_name").value_or("");
  o.production_date = db::date_column(row, "production_date");
  o.output_product_id = db::uuid_column(row, "output_product_id");
  o.output_product_name = row.optional_text("output_product_name").value_or("");
  o.output_product_sku = row.optional_text("output_product_sku").value_or("");
  o.output_unit_id = db::uuid_column(row, "output_unit_id");
  o.output_unit_name = row.optional_text("output_unit_name").value_or("");
  o.output_quantity = db::decimal_column(row, "output_quantity");
  o.status = status_of(row.text("status"));
  o.notes = row.optional_text("notes");
  o.created_by = db::uuid_column(row, "created_by");
  o.created_by_name = row.optional_text("created_by_name");
  o.material_cost = db::optional_decimal_column(row, "material_cost");
  o.unit_cost = db::optional_decimal_column(row, "unit_cost");
  if (auto at = row.optional_timestamp("posted_at"))
    o.posted_at = Timestamp::from_sys_time(at->utc);
  o.version = row.i64("version");
  o.created_at = timestamp_of(row, "created_at");
  o.updated_at = timestamp_of(row, "updated_at");
  return o;
}

// The number is a separate argument because insert binds a freshly drawn one, while update binds
// the one in the record.
db::Values order_values(db::BackendKind b, const ProductionOrderRecord& o,
                        const std::string& number) {
  return {db::uuid_value(b, o.id),
          db::uuid_value(b, o.tenant_id),
          db::Value::text(number),
          db::uuid_value(b, o.location_id),
          db::date_text_value(b, o.production_date),
          db::uuid_value(b, o.output_product_id),
          db::uuid_value(b, o.output_unit_id),
          db::Value::decimal(o.output_quantity),
          db::Value::text(std::string(records::inventory::to_text(o.status))),
          production_optional_text(o.notes),
          db::uuid_value(b, o.created_by),
          optional_decimal(o.material_cost),
          optional_decimal(o.unit_cost),
          production_optional_stamp(b, o.posted_at),
          db::Value::i64(o.version),
          production_stamp(b, o.created_at),
          production_stamp(b, o.updated_at)};
}

// $1..$12 of both item statements.
db::Values item_values(db::BackendKind b, const ProductionOrderRecord& o,
                       const ProductionLineRecord& l, const Timestamp& now) {
  // Tenant and order ids are taken from the order, so a line is written under the order it is
  // passed with.
  return {db::uuid_value(b, l.id),
          db::uuid_value(b, o.tenant_id),
          db::uuid_value(b, o.id),
          db::Value::text(std::string(records::inventory::to_text(l.line_kind))),
          db::Value::i64(l.sort_order),
          db::optional_uuid_value(b, l.product_id),
          db::optional_uuid_value(b, l.unit_id),
          optional_decimal(l.stock_quantity),
          optional_decimal(l.unit_cost),
          production_optional_text(l.label),
          optional_decimal(l.amount),
          production_stamp(b, now)};
}

// No two lines share an id (the lines carry the order's ids by construction).
void check_line_identity(const std::vector<ProductionLineRecord>& lines) {
  // For ids A, B, A the third insertion reports a duplicate and throws Validation. Insert and
  // update call this first, so a refused set has written nothing and used up no document number.
  std::unordered_set<Uuid> seen;
  for (const auto& line : lines) {
    if (!seen.insert(line.id).second) {
      throw InventoryError(InventoryError::Variant::Validation, "Invalid production line identity");
    }
  }
}

void write_lines(db::Executor& tx, const ProductionOrderRecord& o,
                 const std::vector<ProductionLineRecord>& lines, const Timestamp& now) {
  // Makes the builder that reconcile_children calls per line, once for the update text and once
  // for the insert text.
  const auto statement = [&](std::string_view sql) {
    // `sql` is captured by value because it is a parameter of the outer lambda and ends when that
    // returns. The order and the time are held by reference, which is enough as the builders are
    // used only during the call below.
    return [&, sql](const ProductionLineRecord& line, db::BackendKind backend) {
      return db::Statement{std::string(sql), item_values(backend, o, line, now), backend};
    };
  };
  utils::reconcile_children<ProductionLineRecord>(
      tx, o.tenant_id, o.id, lines, now, utils::child_tables::kProductionOrderItems,
      [](const ProductionLineRecord& line) { return line.id; }, statement(kUpdateItemSql),
      statement(kInsertItemSql));
}

// An empty result means that kOrderSql matched no row; failures throw instead. The lines are
// queried only once the order is found.
std::optional<ProductionOrderRecord> find_on(db::Executor& conn, const Uuid& tenant_id,
                                             const Uuid& id) {
  return production_guarded([&]() -> std::optional<ProductionOrderRecord> {
    const auto b = conn.backend();
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, id)};
    const auto row = conn.fetch_optional(with(kOrderSql, " AND o.id=$2"), keys);
    if (!row) return std::nullopt;
    ProductionOrderRecord o = order_from_row(*row);
    for (const auto& line : conn.fetch_all(kLinesSql, keys))
      o.line_items.push_back(line_from_row(line));
    return o;
  });
}

// Turns an absent order into ProductionOrderNotFound, for callers that need one to exist.
ProductionOrderRecord reread(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) {
  auto found = find_on(tx, tenant_id, id);
  if (!found) throw InventoryError(InventoryError::Variant::ProductionOrderNotFound);
  return std::move(*found);
}

}  // namespace

std::optional<ProductionOrderRecord> ProductionRepository::find(db::Executor& conn,
                                                                const Uuid& tenant_id,
                                                                const Uuid& id) const {
  return find_on(conn, tenant_id, id);
}

std::vector<ProductionOrderRecord> ProductionRepository::list(
    const Uuid& tenant_id, const std::optional<Uuid>& location_id) const {
  return production_guarded([&] {
    const auto b = db_.backend();
    db::Values values{db::uuid_value(b, tenant_id)};
    std::string orders(kOrderSql);
    std::string lines(kListLinesSql);
    // Both statements alias production_orders as o and bind the tenant as $1, so the same
    // condition and value list fit each.
    if (location_id) {
      orders += " AND o.location_id=$2";
      lines += " AND o.location_id=$2";
      values.push_back(db::uuid_value(b, *location_id));
    }
    orders += " ORDER BY o.updated_at DESC, o.id DESC";
    // Sorts across all orders, yet each order still gets its lines in sequence: rows A/0, B/0, A/1
    // append 0 then 1 to A.
    lines += " ORDER BY i.sort_order, i.id";
    std::vector<ProductionOrderRecord> out;
    // Maps an order id to its index in `out`; an index stays valid when the vector reallocates,
    // where a pointer would not.
    std::unordered_map<Uuid, std::size_t> at;
    for (const auto& row : db_.fetch_all(orders, values)) {
      out.push_back(order_from_row(row));
      at.emplace(out.back().id, out.size() - 1);
    }
    if (out.empty()) return out;
    for (const auto& row : db_.fetch_all(lines, values)) {
      const auto it = at.find(db::uuid_column(row, "production_order_id"));
      // kListLinesSql doesn't join locations, output products or units, so it can return lines of
      // an order that the first statement left out. Those lines are skipped.
      if (it != at.end()) out[it->second].line_items.push_back(line_from_row(row));
    }
    return out;
  });
}

ProductionOrderRecord ProductionRepository::lock_and_load(db::Executor& tx, const Uuid& tenant_id,
                                                          const Uuid& id) const {
  // The lock is taken by a plain statement before the joined read, because PostgreSQL refuses FOR
  // UPDATE on the nullable side of an outer join, which kOrderSql has for users. If no row
  // matches, nothing is locked and the reread throws.
  if (tx.backend() == db::BackendKind::Postgres) {
    production_guarded([&] {
      const auto b = tx.backend();
      tx.fetch_optional(
          "SELECT id FROM production_orders WHERE tenant_id=$1 AND id=$2 AND deleted_at IS NULL "
          "FOR UPDATE",
          {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    });
  }
  return reread(tx, tenant_id, id);
}

// The production_number in `order` is ignored in favour of the drawn one, and the lines come from
// `lines`, not from order.line_items. The order's version is stored as given, and its updated_at
// stamps the lines.
ProductionOrderRecord ProductionRepository::insert(
    db::Executor& tx, const ProductionOrderRecord& order,
    const std::vector<ProductionLineRecord>& lines) const {
  check_line_identity(lines);
  production_guarded([&] {
    const auto b = tx.backend();
    const std::string number =
        utils::next_document_number(tx, order.tenant_id, "production_order", clock_);
    tx.execute(kInsertOrderSql, order_values(b, order, number));
    for (const auto& line : lines)
      tx.execute(kInsertItemSql, item_values(b, order, line, order.updated_at));
  });
  return reread(tx, order.tenant_id, order.id);
}

ProductionOrderRecord ProductionRepository::update(db::Executor& tx,
                                                   const ProductionOrderRecord& order,
                                                   const std::vector<ProductionLineRecord>& lines,
                                                   std::int64_t expected_version) const {
  check_line_identity(lines);
  ProductionOrderRecord written = order;
  // With expected_version 4 the row is written as version 5, and only if it still holds 4. The
  // version in `order` itself plays no part.
  written.version = expected_version + 1;
  const bool changed = production_guarded([&] {
    const auto b = tx.backend();
    auto values = order_values(b, written, written.production_number);
    values.push_back(db::Value::i64(expected_version));
    // Stops before the lines are touched, so a stale caller changes neither the order nor its
    // lines.
    if (tx.execute(kUpdateOrderSql, values) == 0) return false;
    write_lines(tx, written, lines, written.updated_at);
    return true;
  });
  if (!changed) throw InventoryError(InventoryError::Variant::ConcurrentChange);
  return reread(tx, order.tenant_id, order.id);
}

void ProductionRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                       std::int64_t expected_version) const {
  const ProductionOrderRecord found = reread(tx, tenant_id, id);
  // Checked on the loaded order so that the error can name its actual status; a missing order has
  // already thrown in reread.
  if (found.status != ProductionStatus::Draft) {
    throw InventoryError(InventoryError::Variant::InvalidStatusTransition,
                         std::string(records::inventory::to_text(found.status)), "deleted");
  }
  // One clock reading stamps the order, its lines and the tombstone alike.
  const Timestamp now = clock_.now();
  const bool changed = production_guarded([&] {
    const auto b = tx.backend();
    // Tests status='draft' again, so an order that left draft after the read above is not deleted
    // but reported as ConcurrentChange.
    if (tx.execute("UPDATE production_orders SET deleted_at=$3,updated_at=$3,version=version+1 "
                   "WHERE tenant_id=$1 AND id=$2 AND version=$4 AND status='draft' AND deleted_at "
                   "IS NULL",
                   {db::uuid_value(b, tenant_id), db::uuid_value(b, id), production_stamp(b, now),
                    db::Value::i64(expected_version)}) == 0) {
      return false;
    }
    // The empty set matches no stored line, so all live lines of the order are soft-deleted. From
    // `found` only the tenant and order ids are needed.
    write_lines(tx, found, {}, now);
    utils::write_tombstone(tx, ids_.new_v7(), tenant_id, "production_orders", id, now);
    return true;
  });
  if (!changed) throw InventoryError(InventoryError::Variant::ConcurrentChange);
}

}  // namespace ferrovane::persistence::inventory
