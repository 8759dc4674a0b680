#include "persistence/returns/purchase_return_repository.hpp"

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
#include "persistence/trading/unit_entry_columns.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::returns {

namespace {

using domain::errors::ReturnsError;
using namespace rows;

template <class Body>
decltype(auto) purchase_return_guarded(Body&& body) {
  return document::returns_call(std::forward<Body>(body));
}

constexpr std::string_view kPurchaseReturnHeaderSelect =
    "SELECT pr.*, s.code AS supplier_code, s.name AS supplier_name, s.phone AS supplier_phone, "
    "s.mobile AS supplier_mobile, l.code AS location_code, l.name AS location_name, po.po_number "
    "AS purchase_order_number FROM purchase_returns pr LEFT JOIN suppliers s ON s.tenant_id = "
    "pr.tenant_id AND s.id = pr.supplier_id LEFT JOIN locations l ON l.tenant_id = pr.tenant_id "
    "AND l.id = pr.location_id LEFT JOIN purchase_orders po ON po.tenant_id = pr.tenant_id AND "
    "po.id = pr.purchase_order_id";

constexpr std::string_view kPurchaseReturnItemSelect =
    "SELECT pri.*, po.po_number AS source_order_number, p.name AS product_name, p.sku AS "
    "product_sku FROM purchase_return_items pri LEFT JOIN purchase_order_items poi ON "
    "poi.tenant_id = pri.tenant_id AND poi.id = pri.purchase_order_item_id LEFT JOIN "
    "purchase_orders po ON po.tenant_id = poi.tenant_id AND po.id = poi.po_id LEFT JOIN products "
    "p ON p.tenant_id = pri.tenant_id AND p.id = pri.product_id";

PurchaseReturn purchase_return_header_from_row(const db::Row& row) {
  PurchaseReturn r;
  r.id = db::uuid_column(row, "id");
  r.tenant_id = db::uuid_column(row, "tenant_id");
  r.pr_number = row.optional_text("pr_number");
  r.purchase_order_id = db::optional_uuid_column(row, "purchase_order_id");
  r.supplier_id = db::optional_uuid_column(row, "supplier_id");
  r.location_id = db::optional_uuid_column(row, "location_id");
  r.status = document::stored_enum<ReturnStatus>(
      row, "status", domain::returns::return_status_from_text, "purchase return status");
  r.return_date = db::date_column(row, "return_date");
  r.reason = row.optional_text("reason");
  r.notes = row.optional_text("notes");
  r.shipment_reference = row.optional_text("shipment_reference");
  r.carrier = row.optional_text("carrier");
  r.version = row.i64("version");
  r.created_at = utc(row.timestamp("created_at"));
  r.updated_at = utc(row.timestamp("updated_at"));
  return r;
}

PurchaseReturnDetail purchase_return_detail_from_row(const db::Row& row) {
  PurchaseReturnDetail d;
  d.header = purchase_return_header_from_row(row);
  d.supplier = document::party_of(row, "supplier", d.header.supplier_id);
  d.location = document::location_of(row, d.header.location_id);
  d.purchase_order_number = row.optional_text("purchase_order_number");
  return d;
}

PurchaseReturnItem purchase_return_item_from_row(const db::Row& row) {
  PurchaseReturnItem i;
  i.id = db::uuid_column(row, "id");
  i.tenant_id = db::uuid_column(row, "tenant_id");
  i.purchase_return_id = db::uuid_column(row, "purchase_return_id");
  i.product_id = db::uuid_column(row, "product_id");
  i.purchase_order_item_id = db::optional_uuid_column(row, "purchase_order_item_id");
  i.unit_id = db::uuid_column(row, "unit_id");
  i.stock_quantity = four_places(row, "stock_quantity");
  i.unit_cost = optional_four_places(row, "unit_cost");
  i.entered = trading::entered_of(row);
  i.notes = row.optional_text("notes");
  i.source_order_number = row.optional_text("source_order_number");
  i.product_name = row.optional_text("product_name").value_or("");
  i.product_sku = row.optional_text("product_sku").value_or("");
  return i;
}

constexpr document::DocumentTables kPurchaseReturnTables{
    .header = "purchase_returns",
    .alias = "pr",
    .line_alias = "pri",
    .history = "purchase_return_activity",
    .parent = "purchase_return_id",
    .header_select = kPurchaseReturnHeaderSelect,
    .line_select = kPurchaseReturnItemSelect};
constexpr document::DocumentRows<PurchaseReturnDetail, PurchaseReturnItem, PurchaseReturnActivity>
    kPurchaseReturnRows{purchase_return_detail_from_row, purchase_return_item_from_row,
                        &PurchaseReturnItem::purchase_return_id,
                        &PurchaseReturnActivity::purchase_return_id};

constexpr std::size_t kPurchaseReturnItemColumns = 14;
std::string purchase_return_insert_items_sql(std::size_t count) {
  return "INSERT INTO purchase_return_items (id, tenant_id, purchase_return_id, product_id, "
         "purchase_order_item_id, unit_id, stock_quantity, unit_cost, notes, version, created_at, "
         "updated_at, entered_quantity, entered_price) VALUES " +
         utils::values_rows(count, kPurchaseReturnItemColumns);
}
std::string purchase_return_upsert_items_sql(std::size_t count) {
  return purchase_return_insert_items_sql(count) +
         " ON CONFLICT (tenant_id, id) DO UPDATE SET product_id = EXCLUDED.product_id, "
         "purchase_order_item_id = EXCLUDED.purchase_order_item_id, unit_id = EXCLUDED.unit_id, "
         "stock_quantity = EXCLUDED.stock_quantity, unit_cost = EXCLUDED.unit_cost, notes = "
         "EXCLUDED.notes, entered_quantity = EXCLUDED.entered_quantity, entered_price = "
         "EXCLUDED.entered_price, version = purchase_return_items.version + 1, deleted_at = NULL, "
         "updated_at = EXCLUDED.updated_at";
}
void append_item(db::Values& values, const PurchaseReturnItem& i, db::BackendKind b,
                 const Timestamp& now) {
  values.push_back(db::uuid_value(b, i.id));
  values.push_back(db::uuid_value(b, i.tenant_id));
  values.push_back(db::uuid_value(b, i.purchase_return_id));
  values.push_back(db::uuid_value(b, i.product_id));
  values.push_back(db::optional_uuid_value(b, i.purchase_order_item_id));
  values.push_back(db::uuid_value(b, i.unit_id));
  values.push_back(db::Value::decimal(i.stock_quantity));
  values.push_back(decimal_or_null(i.unit_cost));
  values.push_back(text_or_null(i.notes));
  values.push_back(db::Value::i64(0));
  values.push_back(when(b, now));
  values.push_back(when(b, now));
  values.push_back(trading::entered_quantity_value(i.entered));
  values.push_back(trading::entered_price_value(i.entered));
}

std::string status_text(ReturnStatus status) {
  return std::string(domain::returns::text_of(status));
}

}  // namespace

void PurchaseReturnRepository::create(db::Executor& tx, const PurchaseReturn& r,
                                      const std::vector<PurchaseReturnItem>& items) const {
  purchase_return_guarded([&] {
    const auto b = tx.backend();
    const std::string number =
        utils::next_document_number(tx, r.tenant_id, "purchase_return", clock_);
    tx.execute(
        "INSERT INTO purchase_returns (id, tenant_id, pr_number, purchase_order_id, supplier_id, "
        "location_id, status, return_date, reason, notes, shipment_reference, carrier, version, "
        "deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, "
        "$12, $13, NULL, $14, $15)",
        {db::uuid_value(b, r.id), db::uuid_value(b, r.tenant_id), db::Value::text(number),
         db::optional_uuid_value(b, r.purchase_order_id), db::optional_uuid_value(b, r.supplier_id),
         db::optional_uuid_value(b, r.location_id), db::Value::text(status_text(r.status)),
         db::date_text_value(b, r.return_date), text_or_null(r.reason), text_or_null(r.notes),
         text_or_null(r.shipment_reference), text_or_null(r.carrier), db::Value::i64(r.version),
         when(b, r.created_at), when(b, r.updated_at)});
    document::insert_lines(tx, items, purchase_return_insert_items_sql,
                           [&](db::Values& values, const PurchaseReturnItem& i) {
                             append_item(values, i, b, r.created_at);
                           });
  });
}

void PurchaseReturnRepository::update(db::Executor& tx, const PurchaseReturn& r,
                                      const std::vector<PurchaseReturnItem>& items) const {
  purchase_return_guarded([&] {
    const auto b = tx.backend();
    const std::uint64_t changed = tx.execute(
        "UPDATE purchase_returns SET pr_number = $3, purchase_order_id = $4, supplier_id = $5, "
        "location_id = $6, status = $7, return_date = $8, reason = $9, notes = $10, "
        "shipment_reference = $11, carrier = $12, version = $13, updated_at = $14 WHERE "
        "tenant_id = $1 AND id = $2 AND version = $15 AND deleted_at IS NULL",
        {db::uuid_value(b, r.tenant_id), db::uuid_value(b, r.id), text_or_null(r.pr_number),
         db::optional_uuid_value(b, r.purchase_order_id), db::optional_uuid_value(b, r.supplier_id),
         db::optional_uuid_value(b, r.location_id), db::Value::text(status_text(r.status)),
         db::date_text_value(b, r.return_date), text_or_null(r.reason), text_or_null(r.notes),
         text_or_null(r.shipment_reference), text_or_null(r.carrier), db::Value::i64(r.version + 1),
         when(b, r.updated_at), db::Value::i64(r.version)});
    expect_changed<ReturnsError>(changed, "Version mismatch");
    utils::reconcile_children_in_rows<PurchaseReturnItem>(
        tx, r.tenant_id, r.id, items, r.updated_at, utils::child_tables::kPurchaseReturnItems,
        [](const PurchaseReturnItem& i) { return i.id; }, purchase_return_upsert_items_sql,
        [&](db::Values& values, const PurchaseReturnItem& i, db::BackendKind backend) {
          append_item(values, i, backend, r.updated_at);
        });
  });
}

void PurchaseReturnRepository::update_status(db::Executor& tx, const Uuid& tenant_id,
                                             const Uuid& id, ReturnStatus status,
                                             std::int64_t expected_version,
                                             const Timestamp& now) const {
  purchase_return_guarded([&] {
    document::update_status(tx, kPurchaseReturnTables, tenant_id, id, status_text(status),
                            expected_version, now);
  });
}

void PurchaseReturnRepository::insert_activity(db::Executor& tx,
                                               const PurchaseReturnActivity& a) const {
  purchase_return_guarded([&] {
    document::insert_activity(tx, kPurchaseReturnTables, a,
                              &PurchaseReturnActivity::purchase_return_id);
  });
}

std::optional<PurchaseReturnDetail> PurchaseReturnRepository::find_detail(db::Executor& on,
                                                                          const Uuid& tenant_id,
                                                                          const Uuid& id) const {
  return purchase_return_guarded([&] {
    return document::find_detail(on, kPurchaseReturnTables, kPurchaseReturnRows, tenant_id, id);
  });
}

std::optional<PurchaseReturn> PurchaseReturnRepository::find_header(db::Executor& on,
                                                                    const Uuid& tenant_id,
                                                                    const Uuid& id) const {
  return purchase_return_guarded([&]() -> std::optional<PurchaseReturn> {
    auto row = document::header_row(on, kPurchaseReturnTables, tenant_id, id);
    if (!row) return std::nullopt;
    return purchase_return_header_from_row(*row);
  });
}

std::vector<PurchaseReturnDetail> PurchaseReturnRepository::list(
    db::Executor& on, const Uuid& tenant_id, const std::optional<Uuid>& location_id) const {
  return purchase_return_guarded([&] {
    return document::list(on, kPurchaseReturnTables, kPurchaseReturnRows, tenant_id,
                          {{"location_id", location_id}});
  });
}

std::vector<ReturnableOrderLine> PurchaseReturnRepository::returnable_order_lines(
    db::Executor& on, const Uuid& tenant_id, const Uuid& supplier_id,
    const std::optional<Uuid>& exclude, const std::vector<Uuid>& only) const {
  return purchase_return_guarded([&] {
    const auto b = on.backend();
    db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, supplier_id),
                      db::uuid_value(b, exclude.value_or(Uuid{}))};
    std::string in;
    for (const auto& id : only) {
      values.push_back(db::uuid_value(b, id));
      in += (in.empty() ? "$" : ", $") + std::to_string(values.size());
    }
    // What the supplier's other live returns already send back, added here
    // exactly (never by SQL SUM). For named order lines the lines are found
    // through their order line; for all of them the walk starts at the
    // supplier's returns (CROSS JOIN keeps that order whatever the statistics
    // say), so its cost follows the supplier's history, not the tenant's. A
    // return in the limit's void state sends nothing back, as the server
    // counts it at push.
    const auto& limit = domain::shared::limits::kPurchaseReturnsWithinReceived;
    std::map<Uuid, Decimal> returned;
    for (const auto& r : on.fetch_all(
             joined({"SELECT pri.purchase_order_item_id, pri.stock_quantity FROM ",
                     in.empty() ? "purchase_returns pr CROSS JOIN purchase_return_items pri"
                                : "purchase_return_items pri JOIN purchase_returns pr",
                     " ON pr.tenant_id = "
                     "pri.tenant_id AND pr.id = pri.purchase_return_id WHERE pri.tenant_id = $1 "
                     "AND pr.supplier_id = $2 AND pr.id <> $3 AND pr.status <> '",
                     limit.void_state,
                     "' AND pr.deleted_at IS NULL AND pri.deleted_at IS NULL AND "
                     "pri.purchase_order_item_id IS NOT NULL",
                     in.empty() ? "" : " AND pri.purchase_order_item_id IN (", in,
                     in.empty() ? "" : ")"}),
             values)) {
      returned[db::uuid_column(r, "purchase_order_item_id")] += four_places(r, "stock_quantity");
    }
    std::vector<ReturnableOrderLine> out;
    // $3 (the return left out) is bound but not used here, so both
    // statements share their values.
    for (const auto& r : on.fetch_all(
             joined({"SELECT poi.id AS order_item_id, po.id AS order_id, po.po_number AS "
                     "order_number, CAST(po.order_date AS TEXT) AS order_date, poi.product_id, "
                     "COALESCE(p.name, '') AS product_name, COALESCE(p.sku, '') AS product_sku, "
                     "poi.unit_id, poi.unit_price, poi.discount_rate, poi.stock_quantity, "
                     "poi.entered_quantity, poi.entered_price, poi.",
                     limit.line_quantity, " AS received_quantity, poi.", limit.line_less,
                     " AS damaged_quantity "
                     "FROM purchase_order_items poi JOIN purchase_orders po ON po.tenant_id = "
                     "poi.tenant_id AND po.id = poi.po_id LEFT JOIN products p ON p.tenant_id = "
                     "poi.tenant_id AND p.id = poi.product_id WHERE poi.tenant_id = $1 AND "
                     "po.supplier_id = $2 AND po.status <> 'cancelled' AND po.deleted_at IS NULL "
                     "AND poi.deleted_at IS NULL AND $3 IS NOT NULL",
                     in.empty() ? "" : " AND poi.id IN (", in, in.empty() ? "" : ")",
                     " ORDER BY po.order_date DESC, po.po_number DESC, poi.id"}),
             values)) {
      ReturnableOrderLine l;
      l.line.order_item_id = db::uuid_column(r, "order_item_id");
      l.line.order_id = db::uuid_column(r, "order_id");
      l.line.product_id = db::uuid_column(r, "product_id");
      l.line.unit_price = domain::returns::charged_unit_price(four_places(r, "unit_price"),
                                                              four_places(r, "discount_rate"));
      l.line.fulfilled_quantity =
          four_places(r, "received_quantity") - four_places(r, "damaged_quantity");
      if (auto it = returned.find(l.line.order_item_id); it != returned.end())
        l.line.returned_quantity = it->second;
      else
        l.line.returned_quantity = four(Decimal{});
      l.order_number = r.optional_text("order_number");
      l.order_date = r.optional_text("order_date").value_or("");
      l.product_name = r.text("product_name");
      l.product_sku = r.text("product_sku");
      l.unit_id = db::optional_uuid_column(r, "unit_id");
      l.stock_quantity = four_places(r, "stock_quantity");
      if (four_places(r, "discount_rate").is_zero()) {
        l.entered = trading::entered_of(r);
        if (l.entered) l.entered_price = l.entered->price;
      }
      out.push_back(std::move(l));
    }
    return out;
  });
}

}  // namespace ferrovane::persistence::returns
