#include "persistence/returns/damage_case_repository.hpp"

#include <map>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/returns/return_document.hpp"
#include "persistence/returns/return_rows.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::returns {

namespace {

using domain::errors::ReturnsError;
using namespace rows;

template <class Body>
decltype(auto) damage_case_guarded(Body&& body) {
  return document::returns_call(std::forward<Body>(body));
}

// ---- rows -------------------------------------------------------------------

constexpr std::string_view kHeaderSelect =
    "SELECT dc.*, s.code AS supplier_code, s.name AS supplier_name, s.phone AS supplier_phone, "
    "s.mobile AS supplier_mobile, l.code AS location_code, l.name AS location_name, po.po_number "
    "AS po_number FROM damage_cases dc LEFT JOIN suppliers s ON s.tenant_id = dc.tenant_id AND "
    "s.id = dc.supplier_id LEFT JOIN locations l ON l.tenant_id = dc.tenant_id AND l.id = "
    "dc.location_id LEFT JOIN purchase_orders po ON po.tenant_id = dc.tenant_id AND po.id = "
    "dc.purchase_order_id";

constexpr std::string_view kItemSelect =
    "SELECT i.*, p.name AS product_name, p.sku AS product_sku FROM damage_case_items i LEFT JOIN "
    "products p ON p.tenant_id = i.tenant_id AND p.id = i.product_id";

DamageCase header_from_row(const db::Row& row) {
  DamageCase c;
  c.id = db::uuid_column(row, "id");
  c.tenant_id = db::uuid_column(row, "tenant_id");
  c.dc_number = row.optional_text("dc_number");
  c.kind = document::stored_enum<DamageCaseKind>(row, "kind", domain::returns::kind_from_text,
                                                 "damage case kind");
  c.location_id = db::uuid_column(row, "location_id");
  c.purchase_order_id = db::optional_uuid_column(row, "purchase_order_id");
  c.supplier_id = db::optional_uuid_column(row, "supplier_id");
  c.status = document::stored_enum<DamageCaseStatus>(
      row, "status", domain::returns::status_from_text, "damage case status");
  c.damage_date = db::date_column(row, "damage_date");
  c.reason = row.optional_text("reason");
  c.notes = row.optional_text("notes");
  c.version = row.i64("version");
  c.created_at = utc(row.timestamp("created_at"));
  c.updated_at = utc(row.timestamp("updated_at"));
  return c;
}

DamageCaseDetail detail_from_row(const db::Row& row) {
  DamageCaseDetail d;
  d.header = header_from_row(row);
  d.supplier = document::party_of(row, "supplier", d.header.supplier_id);
  d.location = document::location_of(row, d.header.location_id);
  d.po_number = row.optional_text("po_number");
  return d;
}

DamageCaseItem item_from_row(const db::Row& row) {
  DamageCaseItem i;
  i.id = db::uuid_column(row, "id");
  i.tenant_id = db::uuid_column(row, "tenant_id");
  i.damage_case_id = db::uuid_column(row, "damage_case_id");
  i.product_id = db::uuid_column(row, "product_id");
  i.unit_id = db::uuid_column(row, "unit_id");
  i.po_item_id = db::optional_uuid_column(row, "po_item_id");
  i.stock_quantity = four_places(row, "stock_quantity");
  i.unit_cost = optional_four_places(row, "unit_cost");
  i.notes = row.optional_text("notes");
  i.product_name = row.optional_text("product_name").value_or("");
  i.product_sku = row.optional_text("product_sku").value_or("");
  return i;
}

constexpr document::DocumentTables kTables{.header = "damage_cases",
                                           .alias = "dc",
                                           .line_alias = "i",
                                           .history = "damage_case_activity",
                                           .parent = "damage_case_id",
                                           .header_select = kHeaderSelect,
                                           .line_select = kItemSelect};
constexpr document::DocumentRows<DamageCaseDetail, DamageCaseItem, DamageCaseActivity> kRows{
    detail_from_row, item_from_row, &DamageCaseItem::damage_case_id,
    &DamageCaseActivity::damage_case_id};

// ---- line writes --------------------------------------------------------------

constexpr std::size_t kItemColumns = 12;
std::string insert_items_sql(std::size_t rows) {
  return "INSERT INTO damage_case_items (id, tenant_id, damage_case_id, product_id, unit_id, "
         "po_item_id, stock_quantity, unit_cost, notes, version, created_at, updated_at) VALUES " +
         utils::values_rows(rows, kItemColumns);
}
std::string upsert_items_sql(std::size_t rows) {
  return insert_items_sql(rows) +
         " ON CONFLICT (tenant_id, id) DO UPDATE SET product_id = EXCLUDED.product_id, unit_id = "
         "EXCLUDED.unit_id, po_item_id = EXCLUDED.po_item_id, stock_quantity = "
         "EXCLUDED.stock_quantity, unit_cost = EXCLUDED.unit_cost, notes = EXCLUDED.notes, "
         "version = damage_case_items.version + 1, deleted_at = NULL, updated_at = "
         "EXCLUDED.updated_at";
}
void append_item(db::Values& values, const DamageCaseItem& i, db::BackendKind b,
                 const Timestamp& now) {
  values.push_back(db::uuid_value(b, i.id));
  values.push_back(db::uuid_value(b, i.tenant_id));
  values.push_back(db::uuid_value(b, i.damage_case_id));
  values.push_back(db::uuid_value(b, i.product_id));
  values.push_back(db::uuid_value(b, i.unit_id));
  values.push_back(db::optional_uuid_value(b, i.po_item_id));
  values.push_back(db::Value::decimal(i.stock_quantity));
  values.push_back(decimal_or_null(i.unit_cost));
  values.push_back(text_or_null(i.notes));
  values.push_back(db::Value::i64(0));
  values.push_back(when(b, now));
  values.push_back(when(b, now));
}

}  // namespace

std::string DamageCaseRepository::create(db::Executor& tx, const DamageCase& c,
                                         const std::vector<DamageCaseItem>& items) const {
  return damage_case_guarded([&] {
    const auto b = tx.backend();
    const std::string number = utils::next_document_number(tx, c.tenant_id, "damage_case", clock_);
    tx.execute(
        "INSERT INTO damage_cases (id, tenant_id, dc_number, kind, location_id, purchase_order_id, "
        "supplier_id, status, damage_date, reason, notes, version, deleted_at, created_at, "
        "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, NULL, $13, $14)",
        {db::uuid_value(b, c.id), db::uuid_value(b, c.tenant_id), db::Value::text(number),
         db::Value::text(std::string(domain::returns::text_of(c.kind))),
         db::uuid_value(b, c.location_id), db::optional_uuid_value(b, c.purchase_order_id),
         db::optional_uuid_value(b, c.supplier_id),
         db::Value::text(std::string(domain::returns::text_of(c.status))),
         db::date_text_value(b, c.damage_date), text_or_null(c.reason), text_or_null(c.notes),
         db::Value::i64(c.version), when(b, c.created_at), when(b, c.updated_at)});
    document::insert_lines(tx, items, insert_items_sql,
                           [&](db::Values& values, const DamageCaseItem& i) {
                             append_item(values, i, b, c.created_at);
                           });
    return number;
  });
}

void DamageCaseRepository::update(db::Executor& tx, const DamageCase& c,
                                  const std::vector<DamageCaseItem>& items) const {
  damage_case_guarded([&] {
    const auto b = tx.backend();
    const std::uint64_t changed = tx.execute(
        "UPDATE damage_cases SET dc_number = $3, kind = $4, location_id = $5, purchase_order_id = "
        "$6, supplier_id = $7, status = $8, damage_date = $9, reason = $10, notes = $11, version "
        "= $12, updated_at = $13 WHERE tenant_id = $1 AND id = $2 AND version = $14 AND "
        "deleted_at IS NULL",
        {db::uuid_value(b, c.tenant_id), db::uuid_value(b, c.id), text_or_null(c.dc_number),
         db::Value::text(std::string(domain::returns::text_of(c.kind))),
         db::uuid_value(b, c.location_id), db::optional_uuid_value(b, c.purchase_order_id),
         db::optional_uuid_value(b, c.supplier_id),
         db::Value::text(std::string(domain::returns::text_of(c.status))),
         db::date_text_value(b, c.damage_date), text_or_null(c.reason), text_or_null(c.notes),
         db::Value::i64(c.version + 1), when(b, c.updated_at), db::Value::i64(c.version)});
    expect_changed<ReturnsError>(changed, "Version mismatch");
    utils::reconcile_children_in_rows<DamageCaseItem>(
        tx, c.tenant_id, c.id, items, c.updated_at, utils::child_tables::kDamageCaseItems,
        [](const DamageCaseItem& i) { return i.id; }, upsert_items_sql,
        [&](db::Values& values, const DamageCaseItem& i, db::BackendKind backend) {
          append_item(values, i, backend, c.updated_at);
        });
  });
}

void DamageCaseRepository::update_status(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                         DamageCaseStatus status, std::int64_t expected_version,
                                         const Timestamp& now) const {
  damage_case_guarded([&] {
    document::update_status(tx, kTables, tenant_id, id, domain::returns::text_of(status),
                            expected_version, now);
  });
}

void DamageCaseRepository::insert_activity(db::Executor& tx, const DamageCaseActivity& a) const {
  damage_case_guarded(
      [&] { document::insert_activity(tx, kTables, a, &DamageCaseActivity::damage_case_id); });
}

std::optional<DamageCaseDetail> DamageCaseRepository::find_detail(db::Executor& on,
                                                                  const Uuid& tenant_id,
                                                                  const Uuid& id) const {
  return damage_case_guarded(
      [&] { return document::find_detail(on, kTables, kRows, tenant_id, id); });
}

std::optional<DamageCase> DamageCaseRepository::find_header(db::Executor& on, const Uuid& tenant_id,
                                                            const Uuid& id) const {
  return damage_case_guarded([&]() -> std::optional<DamageCase> {
    auto row = document::header_row(on, kTables, tenant_id, id);
    if (!row) return std::nullopt;
    return header_from_row(*row);
  });
}

std::vector<DamageCaseDetail> DamageCaseRepository::list(
    db::Executor& on, const Uuid& tenant_id, const std::optional<Uuid>& location_id) const {
  return damage_case_guarded([&] {
    return document::list(on, kTables, kRows, tenant_id, {{"location_id", location_id}});
  });
}

std::unordered_map<Uuid, domain::returns::OrderLineStock> DamageCaseRepository::order_line_stock(
    db::Executor& on, const Uuid& tenant_id, const Uuid& purchase_order_id) const {
  return damage_case_guarded([&] {
    const auto b = on.backend();
    std::unordered_map<Uuid, domain::returns::OrderLineStock> out;
    std::vector<Uuid> lines;
    for (const auto& r : on.fetch_all(
             "SELECT id, received_quantity, damaged_quantity FROM purchase_order_items WHERE "
             "tenant_id = $1 AND po_id = $2 AND deleted_at IS NULL",
             {db::uuid_value(b, tenant_id), db::uuid_value(b, purchase_order_id)})) {
      const Uuid id = db::uuid_column(r, "id");
      out[id] = {four_places(r, "received_quantity"), four_places(r, "damaged_quantity"),
                 four(Decimal{})};
      lines.push_back(id);
    }
    if (lines.empty()) return out;
    // Quantities on purchase returns that still count, as the limit the
    // server checks declares them: live lines of live returns that are not
    // cancelled (added here exactly, never by SQL SUM).
    constexpr const auto* returns =
        domain::shared::limits::less_rule_of(domain::shared::limits::kDamageWithinReceived);
    static_assert(returns->table == "purchase_return_items" && returns->taking_state.empty());
    db::Values values{db::uuid_value(b, tenant_id)};
    const std::string ids = id_list(values, b, lines);
    for (const auto& r : on.fetch_all(
             joined({"SELECT i.", returns->item_line, " AS line, i.", returns->item_quantity,
                     " AS quantity FROM ", returns->table, " i JOIN ", returns->parent_table,
                     " p ON p.tenant_id = i.tenant_id AND p.id = i.", returns->item_parent,
                     " WHERE i.tenant_id = $1 AND i.", returns->item_line, " IN (", ids,
                     ") AND i.deleted_at IS NULL AND p.deleted_at IS NULL AND p.", returns->state,
                     " <> '", returns->void_state, "'"}),
             values)) {
      const auto line = db::optional_uuid_column(r, "line");
      if (!line) continue;
      out[*line].returned += four_places(r, "quantity");
    }
    return out;
  });
}

}  // namespace ferrovane::persistence::returns
