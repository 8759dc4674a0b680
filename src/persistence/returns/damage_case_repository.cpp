#include "persistence/returns/damage_case_repository.hpp"

#include <map>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/returns/return_rows.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::returns {

namespace {

using domain::errors::ReturnsError;
namespace rr = records::returns;
using namespace rows;

template <class Body>
decltype(auto) guarded(Body&& body) {
  return repo_call<ReturnsError>(std::forward<Body>(body));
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
  const std::string kind = row.text("kind");
  const auto parsed_kind = domain::returns::kind_from_text(kind);
  if (!parsed_kind) throw db::Error::custom("unknown damage case kind \"" + kind + "\"");
  c.kind = *parsed_kind;
  c.location_id = db::uuid_column(row, "location_id");
  c.purchase_order_id = db::optional_uuid_column(row, "purchase_order_id");
  c.supplier_id = db::optional_uuid_column(row, "supplier_id");
  const std::string status = row.text("status");
  const auto parsed_status = domain::returns::status_from_text(status);
  if (!parsed_status) throw db::Error::custom("unknown damage case status \"" + status + "\"");
  c.status = *parsed_status;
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
  const auto supplier_code = row.optional_text("supplier_code");
  const auto supplier_name = row.optional_text("supplier_name");
  if (d.header.supplier_id && supplier_code && supplier_name) {
    auto phone = present(row.optional_text("supplier_phone"));
    if (!phone) phone = row.optional_text("supplier_mobile");
    d.supplier =
        rr::PartyRef{*d.header.supplier_id, *supplier_code, *supplier_name, std::move(phone)};
  }
  const auto location_code = row.optional_text("location_code");
  const auto location_name = row.optional_text("location_name");
  if (location_code && location_name) {
    d.location = rr::LocationRef{d.header.location_id, *location_code, *location_name};
  }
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

DamageCaseActivity activity_from_row(const db::Row& row) {
  DamageCaseActivity a;
  a.id = db::uuid_column(row, "id");
  a.tenant_id = db::uuid_column(row, "tenant_id");
  a.damage_case_id = db::uuid_column(row, "damage_case_id");
  a.action = row.text("action");
  a.actor_id = db::optional_uuid_column(row, "actor_id");
  a.actor_name = row.text("actor_name");
  a.occurred_at = utc(row.timestamp("occurred_at"));
  a.reason = row.optional_text("reason");
  return a;
}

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
  return guarded([&] {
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
    utils::in_row_chunks(items.size(), [&](std::size_t first, std::size_t rows) {
      db::Values values;
      for (std::size_t r = first; r < first + rows; ++r)
        append_item(values, items[r], b, c.created_at);
      tx.execute(insert_items_sql(rows), values);
    });
    return number;
  });
}

void DamageCaseRepository::update(db::Executor& tx, const DamageCase& c,
                                  const std::vector<DamageCaseItem>& items) const {
  guarded([&] {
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
  guarded([&] {
    const auto b = tx.backend();
    const std::uint64_t changed = tx.execute(
        "UPDATE damage_cases SET status = $3, version = $4, updated_at = $5 WHERE tenant_id = $1 "
        "AND id = $2 AND version = $6 AND deleted_at IS NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
         db::Value::text(std::string(domain::returns::text_of(status))),
         db::Value::i64(expected_version + 1), when(b, now), db::Value::i64(expected_version)});
    expect_changed<ReturnsError>(changed, "Version mismatch");
  });
}

void DamageCaseRepository::insert_activity(db::Executor& tx, const DamageCaseActivity& a) const {
  guarded([&] {
    const auto b = tx.backend();
    tx.execute(
        "INSERT INTO damage_case_activity (id, tenant_id, damage_case_id, action, actor_id, "
        "actor_name, occurred_at, reason, version, created_at, updated_at) VALUES ($1, $2, $3, "
        "$4, $5, $6, $7, $8, 0, $7, $7)",
        {db::uuid_value(b, a.id), db::uuid_value(b, a.tenant_id),
         db::uuid_value(b, a.damage_case_id), db::Value::text(a.action),
         db::optional_uuid_value(b, a.actor_id), db::Value::text(a.actor_name),
         when(b, a.occurred_at), text_or_null(a.reason)});
  });
}

std::optional<DamageCaseDetail> DamageCaseRepository::find_detail(db::Executor& on,
                                                                  const Uuid& tenant_id,
                                                                  const Uuid& id) const {
  return guarded([&]() -> std::optional<DamageCaseDetail> {
    const auto b = on.backend();
    static const std::string header_sql = joined(
        {kHeaderSelect, " WHERE dc.tenant_id = $1 AND dc.id = $2 AND dc.deleted_at IS NULL"});
    static const std::string items_sql =
        joined({kItemSelect,
                " WHERE i.tenant_id = $1 AND i.damage_case_id = $2 AND i.deleted_at IS NULL "
                "ORDER BY i.created_at, i.id"});
    auto row = on.fetch_optional(header_sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) return std::nullopt;
    DamageCaseDetail d = detail_from_row(*row);
    for (const auto& r :
         on.fetch_all(items_sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)})) {
      d.items.push_back(item_from_row(r));
    }
    for (const auto& r : on.fetch_all("SELECT * FROM damage_case_activity WHERE tenant_id = $1 AND "
                                      "damage_case_id = $2 ORDER BY occurred_at DESC, id DESC",
                                      {db::uuid_value(b, tenant_id), db::uuid_value(b, id)})) {
      d.activity.push_back(activity_from_row(r));
    }
    return d;
  });
}

std::optional<DamageCase> DamageCaseRepository::find_header(db::Executor& on, const Uuid& tenant_id,
                                                            const Uuid& id) const {
  return guarded([&]() -> std::optional<DamageCase> {
    const auto b = on.backend();
    auto row = on.fetch_optional(
        "SELECT * FROM damage_cases WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) return std::nullopt;
    return header_from_row(*row);
  });
}

std::vector<DamageCaseDetail> DamageCaseRepository::list(
    db::Executor& on, const Uuid& tenant_id, const std::optional<Uuid>& location_id) const {
  return guarded([&] {
    const auto b = on.backend();
    db::Values values{db::uuid_value(b, tenant_id)};
    std::string where = " WHERE dc.tenant_id = $1 AND dc.deleted_at IS NULL";
    if (location_id) {
      values.push_back(db::uuid_value(b, *location_id));
      where += " AND dc.location_id = $2";
    }
    std::vector<DamageCaseDetail> out;
    std::map<Uuid, std::size_t> at;
    for (const auto& row : on.fetch_all(
             joined({kHeaderSelect, where, " ORDER BY dc.created_at DESC, dc.id DESC"}), values)) {
      out.push_back(detail_from_row(row));
      at.emplace(out.back().header.id, out.size() - 1);
    }
    if (out.empty()) return out;
    // The lines and history of the listed cases: one statement each, under
    // the list's own filter (no value bound per case).
    const std::string cases = joined({"SELECT dc.id FROM damage_cases dc", where});
    for (const auto& r :
         on.fetch_all(joined({kItemSelect,
                              " WHERE i.tenant_id = $1 AND i.deleted_at IS NULL AND "
                              "i.damage_case_id IN (",
                              cases, ") ORDER BY i.created_at, i.id"}),
                      values)) {
      auto item = item_from_row(r);
      if (auto it = at.find(item.damage_case_id); it != at.end())
        out[it->second].items.push_back(std::move(item));
    }
    for (const auto& r :
         on.fetch_all(joined({"SELECT * FROM damage_case_activity a WHERE a.tenant_id = $1 AND "
                              "a.damage_case_id IN (",
                              cases, ") ORDER BY a.occurred_at DESC, a.id DESC"}),
                      values)) {
      auto activity = activity_from_row(r);
      if (auto it = at.find(activity.damage_case_id); it != at.end())
        out[it->second].activity.push_back(std::move(activity));
    }
    return out;
  });
}

std::unordered_map<Uuid, domain::returns::OrderLineStock> DamageCaseRepository::order_line_stock(
    db::Executor& on, const Uuid& tenant_id, const Uuid& purchase_order_id) const {
  return guarded([&] {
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
    // Quantities on purchase returns that still count: live lines of live
    // returns that are not cancelled (added here exactly, never by SQL SUM).
    db::Values values{db::uuid_value(b, tenant_id)};
    const std::string ids = id_list(values, b, lines);
    for (const auto& r : on.fetch_all(
             joined({"SELECT pri.purchase_order_item_id, pri.stock_quantity FROM "
                     "purchase_return_items pri JOIN purchase_returns pr ON pr.tenant_id = "
                     "pri.tenant_id AND pr.id = pri.purchase_return_id WHERE pri.tenant_id = $1 "
                     "AND pri.purchase_order_item_id IN (",
                     ids,
                     ") AND pri.deleted_at IS NULL AND pr.deleted_at IS NULL AND pr.status <> "
                     "'cancelled'"}),
             values)) {
      const auto line = db::optional_uuid_column(r, "purchase_order_item_id");
      if (!line) continue;
      out[*line].returned += four_places(r, "stock_quantity");
    }
    return out;
  });
}

}  // namespace ferrovane::persistence::returns
