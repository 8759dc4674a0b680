/*
 * Saves sales returns with their lines and history, and works out what a customer can still send
 * back and how a return's credit was settled. Table descriptions and row decoders feed the shared
 * document:: calls, while the multi-row line statements and append_item serve both create and
 * update and must agree on one column order. Order lines are read in two statements, returned
 * quantities first, so each line can be paired with its total as it is handed out. Credit figures
 * come from SQL assembled from declared constants. Database work passes through one guard and runs
 * on the caller's executor, so transactions belong to the caller.
 */
#include "persistence/returns/sales_return_repository.hpp"

#include <map>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/repository.hpp"
#include "persistence/returns/return_document.hpp"
#include "persistence/returns/return_rows.hpp"
#include "persistence/trading/sales_order_repository.hpp"
#include "persistence/trading/unit_entry_columns.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::returns {

namespace {

using document::stored_enum;
using domain::errors::ReturnsError;
using namespace rows;

// Runs a body so that its failures leave as ReturnsError. decltype(auto) passes the body's return
// type through unchanged, so the same guard serves void writes and reads that return a value.
template <class Body>
decltype(auto) sales_return_guarded(Body&& body) {
  return document::returns_call(std::forward<Body>(body));
}

// LEFT JOINs keep a return in the result when its customer, location or order is null or gone; the
// joined columns are then null. Each join also matches tenant_id, so a name can't come from
// another tenant's row.
constexpr std::string_view kSalesReturnHeaderSelect =
    "SELECT sr.*, c.code AS customer_code, c.name AS customer_name, c.phone AS customer_phone, "
    "c.mobile AS customer_mobile, l.code AS location_code, l.name AS location_name, so.so_number "
    "AS sales_order_number FROM sales_returns sr LEFT JOIN customers c ON c.tenant_id = "
    "sr.tenant_id AND c.id = sr.customer_id LEFT JOIN locations l ON l.tenant_id = sr.tenant_id "
    "AND l.id = sr.location_id LEFT JOIN sales_orders so ON so.tenant_id = sr.tenant_id AND so.id "
    "= sr.sales_order_id";

// The source order is reached through the line's own order line, not through the header's
// sales_order_id, so lines of one return can show different orders. A line without an order line
// keeps its row, with bill_reference and the source_order columns null.
constexpr std::string_view kSalesReturnItemSelect =
    "SELECT sri.*, soi.bill_reference, soi.so_id AS source_order_id, so.so_number AS "
    "source_order_number, p.name AS "
    "product_name, p.sku AS product_sku FROM sales_return_items sri LEFT JOIN sales_order_items "
    "soi ON soi.tenant_id = sri.tenant_id AND soi.id = sri.sales_order_item_id LEFT JOIN "
    "sales_orders so ON so.tenant_id = soi.tenant_id AND so.id = soi.so_id LEFT JOIN products p "
    "ON p.tenant_id = sri.tenant_id AND p.id = sri.product_id";

// Decodes only columns of sales_returns itself, which is why both the detail read and find_header
// can use it. The ids of order, customer and location are optional; id, tenant_id and status have
// to decode, and an unknown status text is a failure, not a default.
SalesReturn sales_return_header_from_row(const db::Row& row) {
  SalesReturn r;
  r.id = db::uuid_column(row, "id");
  r.tenant_id = db::uuid_column(row, "tenant_id");
  r.sr_number = row.optional_text("sr_number");
  r.sales_order_id = db::optional_uuid_column(row, "sales_order_id");
  r.customer_id = db::optional_uuid_column(row, "customer_id");
  r.location_id = db::optional_uuid_column(row, "location_id");
  r.status = stored_enum<ReturnStatus>(row, "status", domain::returns::return_status_from_text,
                                       "sales return status");
  r.return_date = db::date_column(row, "return_date");
  r.reason = row.optional_text("reason");
  r.notes = row.optional_text("notes");
  r.refund_total = four_places(row, "refund_total");
  r.version = row.i64("version");
  r.created_at = utc(row.timestamp("created_at"));
  r.updated_at = utc(row.timestamp("updated_at"));
  return r;
}

// Fills the header part of a detail only; items and activity stay empty here. The header is
// decoded first because the customer and location references take their ids from it.
SalesReturnDetail sales_return_detail_from_row(const db::Row& row) {
  SalesReturnDetail d;
  d.header = sales_return_header_from_row(row);
  d.customer = document::party_of(row, "customer", d.header.customer_id);
  d.location = document::location_of(row, d.header.location_id);
  d.sales_order_number = row.optional_text("sales_order_number");
  return d;
}

// Expects a row of kSalesReturnItemSelect, since the last fields come from its joins and are never
// written back by append_item.
SalesReturnItem sales_return_item_from_row(const db::Row& row) {
  SalesReturnItem i;
  i.id = db::uuid_column(row, "id");
  i.tenant_id = db::uuid_column(row, "tenant_id");
  i.sales_return_id = db::uuid_column(row, "sales_return_id");
  i.product_id = db::uuid_column(row, "product_id");
  i.sales_order_item_id = db::optional_uuid_column(row, "sales_order_item_id");
  i.unit_id = db::uuid_column(row, "unit_id");
  i.stock_quantity = four_places(row, "stock_quantity");
  i.unit_price = four_places(row, "unit_price");
  i.line_total = four_places(row, "line_total");
  i.entered = trading::entered_of(row);
  i.condition = stored_enum<ItemCondition>(row, "condition",
                                           domain::returns::item_condition_from_text, "condition");
  i.restock_action = stored_enum<RestockAction>(
      row, "restock_action", domain::returns::restock_action_from_text, "restock action");
  i.notes = row.optional_text("notes");
  i.bill_reference = row.optional_text("bill_reference");
  i.source_order_number = row.optional_text("source_order_number");
  i.source_order_id = db::optional_uuid_column(row, "source_order_id");
  // The product join may find nothing, so a null name or SKU becomes an empty text instead of
  // failing the whole read.
  i.product_name = row.optional_text("product_name").value_or("");
  i.product_sku = row.optional_text("product_sku").value_or("");
  return i;
}

// Ties the shared document:: statements to these tables. The aliases must be the ones used inside
// the two select texts, so renaming sr or sri means changing both places.
constexpr document::DocumentTables kSalesReturnTables{.header = "sales_returns",
                                                      .alias = "sr",
                                                      .line_alias = "sri",
                                                      .history = "sales_return_activity",
                                                      .parent = "sales_return_id",
                                                      .header_select = kSalesReturnHeaderSelect,
                                                      .line_select = kSalesReturnItemSelect};
// The two member pointers name the field that links a line or a history row to its return.
constexpr document::DocumentRows<SalesReturnDetail, SalesReturnItem, SalesReturnActivity>
    kSalesReturnRows{sales_return_detail_from_row, sales_return_item_from_row,
                     &SalesReturnItem::sales_return_id, &SalesReturnActivity::sales_return_id};

// Must equal the number of columns named in the insert below and the number of values append_item
// pushes for a line. Two lines, for example, take 34 values; a column added in one place only
// shifts the values of every later line.
constexpr std::size_t kSalesReturnItemColumns = 17;
std::string sales_return_insert_items_sql(std::size_t count) {
  return "INSERT INTO sales_return_items (id, tenant_id, sales_return_id, product_id, "
         "sales_order_item_id, unit_id, stock_quantity, unit_price, line_total, condition, "
         "restock_action, notes, version, created_at, updated_at, entered_quantity, "
         "entered_price) VALUES " +
         utils::values_rows(count, kSalesReturnItemColumns);
}
// Used by update for lines that may already be stored. On a conflict the stored version goes up by
// one and the inserted 0 is ignored, and deleted_at is cleared so that a line removed earlier
// comes back to life. tenant_id, sales_return_id and created_at are not in the SET list, so they
// keep their stored values.
std::string sales_return_upsert_items_sql(std::size_t count) {
  return sales_return_insert_items_sql(count) +
         " ON CONFLICT (tenant_id, id) DO UPDATE SET product_id = EXCLUDED.product_id, "
         "sales_order_item_id = EXCLUDED.sales_order_item_id, unit_id = EXCLUDED.unit_id, "
         "stock_quantity = EXCLUDED.stock_quantity, unit_price = EXCLUDED.unit_price, line_total "
         "= EXCLUDED.line_total, condition = EXCLUDED.condition, restock_action = "
         "EXCLUDED.restock_action, notes = EXCLUDED.notes, entered_quantity = "
         "EXCLUDED.entered_quantity, entered_price = EXCLUDED.entered_price, version = "
         "sales_return_items.version + 1, deleted_at = NULL, updated_at = EXCLUDED.updated_at";
}
// Pushes one line's values in exactly the column order of sales_return_insert_items_sql. The
// entered quantity and price come last because that list ends with them, after the timestamps.
void append_item(db::Values& values, const SalesReturnItem& i, db::BackendKind b,
                 const Timestamp& now) {
  values.push_back(db::uuid_value(b, i.id));
  values.push_back(db::uuid_value(b, i.tenant_id));
  values.push_back(db::uuid_value(b, i.sales_return_id));
  values.push_back(db::uuid_value(b, i.product_id));
  values.push_back(db::optional_uuid_value(b, i.sales_order_item_id));
  values.push_back(db::uuid_value(b, i.unit_id));
  values.push_back(db::Value::decimal(i.stock_quantity));
  values.push_back(db::Value::decimal(i.unit_price));
  values.push_back(db::Value::decimal(i.line_total));
  values.push_back(db::Value::text(std::string(domain::returns::text_of(i.condition))));
  values.push_back(db::Value::text(std::string(domain::returns::text_of(i.restock_action))));
  values.push_back(text_or_null(i.notes));
  // The version of a newly inserted line; an existing line gets its next version from the upsert
  // instead.
  values.push_back(db::Value::i64(0));
  // `now` goes in twice, as created_at and updated_at. For a line already stored only the second
  // takes effect, as the upsert leaves created_at alone.
  values.push_back(when(b, now));
  values.push_back(when(b, now));
  values.push_back(trading::entered_quantity_value(i.entered));
  values.push_back(trading::entered_price_value(i.entered));
}

std::string sales_return_status_text(ReturnStatus status) {
  return std::string(domain::returns::text_of(status));
}

}  // namespace

// The header goes in before the lines, which refer to it. The caller supplies ids, version and
// timestamps; only the document number is made here.
void SalesReturnRepository::create(db::Executor& tx, const SalesReturn& r,
                                   const std::vector<SalesReturnItem>& items) const {
  sales_return_guarded([&] {
    const auto b = tx.backend();
    // Drawn on the caller's transaction. The number goes straight into the insert: r.sr_number is
    // not read, and r is const, so a caller that wants to show the number has to read the return
    // back.
    const std::string number = utils::next_document_number(tx, r.tenant_id, "sales_return", clock_);
    tx.execute(
        "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
        "location_id, status, return_date, reason, notes, refund_total, version, deleted_at, "
        "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, NULL, "
        "$13, $14)",
        {db::uuid_value(b, r.id), db::uuid_value(b, r.tenant_id), db::Value::text(number),
         db::optional_uuid_value(b, r.sales_order_id), db::optional_uuid_value(b, r.customer_id),
         db::optional_uuid_value(b, r.location_id),
         db::Value::text(sales_return_status_text(r.status)), db::date_text_value(b, r.return_date),
         text_or_null(r.reason), text_or_null(r.notes), db::Value::decimal(r.refund_total),
         db::Value::i64(r.version), when(b, r.created_at), when(b, r.updated_at)});
    // Lines take the header's created_at as their own time, so a new return and its lines carry
    // the same stamp.
    document::insert_lines(tx, items, sales_return_insert_items_sql,
                           [&](db::Values& values, const SalesReturnItem& i) {
                             append_item(values, i, b, r.created_at);
                           });
  });
}

// Rewrites header and lines together, guarded by the version the caller read. r keeps its old
// version afterwards, so a second update with the same object would conflict.
void SalesReturnRepository::update(db::Executor& tx, const SalesReturn& r,
                                   const std::vector<SalesReturnItem>& items) const {
  sales_return_guarded([&] {
    const auto b = tx.backend();
    // r.version is bound twice in different roles: $14 is the version that must still be stored,
    // $12 the one written. With r.version at 3, the row changes only if it holds 3 and then holds
    // 4. A deleted, absent or already advanced row gives a count of 0.
    const std::uint64_t changed = tx.execute(
        "UPDATE sales_returns SET sr_number = $3, sales_order_id = $4, customer_id = $5, "
        "location_id = $6, status = $7, return_date = $8, reason = $9, notes = $10, refund_total "
        "= $11, version = $12, updated_at = $13 WHERE tenant_id = $1 AND id = $2 AND version = "
        "$14 AND deleted_at IS NULL",
        {db::uuid_value(b, r.tenant_id), db::uuid_value(b, r.id), text_or_null(r.sr_number),
         db::optional_uuid_value(b, r.sales_order_id), db::optional_uuid_value(b, r.customer_id),
         db::optional_uuid_value(b, r.location_id),
         db::Value::text(sales_return_status_text(r.status)), db::date_text_value(b, r.return_date),
         text_or_null(r.reason), text_or_null(r.notes), db::Value::decimal(r.refund_total),
         db::Value::i64(r.version + 1), when(b, r.updated_at), db::Value::i64(r.version)});
    // Has to come before the lines are reconciled: a stale save stops here with a conflict and
    // leaves the stored lines as they are.
    expect_changed<ReturnsError>(changed, "Version mismatch");
    // Lines are matched by id, so an edited line must keep its id to keep its created_at and
    // version history. The header's updated_at is the stamp for the lines written.
    utils::reconcile_children_in_rows<SalesReturnItem>(
        tx, r.tenant_id, r.id, items, r.updated_at, utils::child_tables::kSalesReturnItems,
        [](const SalesReturnItem& i) { return i.id; }, sales_return_upsert_items_sql,
        [&](db::Values& values, const SalesReturnItem& i, db::BackendKind backend) {
          append_item(values, i, backend, r.updated_at);
        });
  });
}

// Matches on tenant and id alone, with no version condition, so it can't raise a version conflict;
// the row count is not looked at either.
void SalesReturnRepository::store_refund_total(db::Executor& tx, const SalesReturn& r) const {
  sales_return_guarded([&] {
    const auto b = tx.backend();
    tx.execute("UPDATE sales_returns SET refund_total = $3 WHERE tenant_id = $1 AND id = $2",
               {db::uuid_value(b, r.tenant_id), db::uuid_value(b, r.id),
                db::Value::decimal(r.refund_total)});
  });
}

void SalesReturnRepository::update_status(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                          ReturnStatus status, std::int64_t expected_version,
                                          const Timestamp& now) const {
  sales_return_guarded([&] {
    document::update_status(tx, kSalesReturnTables, tenant_id, id, sales_return_status_text(status),
                            expected_version, now);
  });
}

void SalesReturnRepository::insert_activity(db::Executor& tx, const SalesReturnActivity& a) const {
  sales_return_guarded([&] {
    document::insert_activity(tx, kSalesReturnTables, a, &SalesReturnActivity::sales_return_id);
  });
}

// Reads the whole document, lines and history included; find_header is the cheaper choice when
// only header fields are needed.
std::optional<SalesReturnDetail> SalesReturnRepository::find_detail(db::Executor& on,
                                                                    const Uuid& tenant_id,
                                                                    const Uuid& id) const {
  return sales_return_guarded([&] {
    return document::find_detail(on, kSalesReturnTables, kSalesReturnRows, tenant_id, id);
  });
}

std::optional<SalesReturn> SalesReturnRepository::find_header(db::Executor& on,
                                                              const Uuid& tenant_id,
                                                              const Uuid& id) const {
  // The return type is spelled out because the body returns both nullopt and a SalesReturn, from
  // which a lambda can't deduce one type.
  return sales_return_guarded([&]() -> std::optional<SalesReturn> {
    auto row = document::header_row(on, kSalesReturnTables, tenant_id, id);
    if (!row) return std::nullopt;
    return sales_return_header_from_row(*row);
  });
}

// Each optional id is handed on with the header column it filters.
std::vector<SalesReturnDetail> SalesReturnRepository::list(
    db::Executor& on, const Uuid& tenant_id, const std::optional<Uuid>& location_id,
    const std::optional<Uuid>& customer_id) const {
  return sales_return_guarded([&] {
    return document::list(on, kSalesReturnTables, kSalesReturnRows, tenant_id,
                          {{"location_id", location_id}, {"customer_id", customer_id}});
  });
}

// Collects what the streaming read hands out. Moving from the line is allowed because the sink
// gets a mutable reference and the reader assigns the fields again for the next row. The guard is
// already inside the streaming call.
std::vector<ReturnableSalesLine> SalesReturnRepository::returnable_order_lines(
    db::Executor& on, const Uuid& tenant_id, const Uuid& customer_id,
    const std::optional<Uuid>& exclude, const OrderLineScope& scope) const {
  std::vector<ReturnableSalesLine> out;
  for_each_returnable_order_line(on, tenant_id, customer_id, exclude, scope,
                                 [&](ReturnableSalesLine& l) { out.push_back(std::move(l)); });
  return out;
}

// Builds one FROM and one WHERE and uses them in two statements: the first sums what other returns
// took back per order line, the second walks the lines and hands each to `sink`. The sink runs
// inside the guard and while the second statement is being stepped. The line it receives is
// reused, so a sink must copy or move what it wants to keep.
void SalesReturnRepository::for_each_returnable_order_line(
    db::Executor& on, const Uuid& tenant_id, const Uuid& customer_id,
    const std::optional<Uuid>& exclude, const OrderLineScope& scope,
    const std::function<void(ReturnableSalesLine&)>& sink) const {
  sales_return_guarded([&] {
    const auto b = on.backend();
    // A scope that names nothing yields no lines. Without this exit the condition below would end
    // in an empty pair of brackets, which is not valid SQL.
    if (!scope.all && scope.order_lines.empty() && scope.orders.empty()) return;
    // The first three placeholders are fixed; id_list numbers its own from $4 on. Without
    // `exclude` a default id is bound instead of null, because `sr.id <> NULL` is never true in
    // SQL and would hide all the returned quantities.
    db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, customer_id),
                      db::uuid_value(b, exclude.value_or(Uuid{}))};
    // The walk starts at the customer's orders (CROSS JOIN keeps that order
    // whatever the statistics say), or at the named lines and orders, so its
    // cost follows what is asked for, not the tenant's history.
    std::string from;
    // `$3 IS NOT NULL` does not filter anything, as $3 is bound from an id in either case. It
    // makes the second statement mention $3 too, so both can take the same `values`.
    std::string where =
        "so.tenant_id = $1 AND so.customer_id = $2 AND so.status <> 'cancelled' AND so.deleted_at "
        "IS NULL AND soi.deleted_at IS NULL AND soi.product_id IS NOT NULL AND $3 IS NOT NULL";
    if (scope.all) {
      from =
          "sales_orders so CROSS JOIN sales_order_items soi ON soi.tenant_id = so.tenant_id AND "
          "soi.so_id = so.id";
    } else {
      from =
          "sales_order_items soi JOIN sales_orders so ON so.tenant_id = soi.tenant_id AND so.id = "
          "soi.so_id";
      // Two named lines and one named order give ` AND (soi.id IN ($4, $5) OR soi.so_id IN ($6))`.
      // The brackets matter, since AND binds tighter than OR and the tenant and customer
      // conditions would otherwise not cover the second half. A line named both ways still comes
      // out once.
      std::string any;
      if (!scope.order_lines.empty())
        any = joined({"soi.id IN (", id_list(values, b, scope.order_lines), ")"});
      if (!scope.orders.empty()) {
        any = joined({any, any.empty() ? "" : " OR ", "soi.so_id IN (",
                      id_list(values, b, scope.orders), ")"});
      }
      where = joined({where, " AND (", any, ")"});
    }
    // What the customer's other live returns already take back, added here
    // exactly (never by SQL SUM). A return line counts for the customer of
    // the order it points at; a return in the limit's void state takes
    // nothing back, as the server counts it at push.
    const auto& limit = domain::shared::limits::kSalesReturnsWithinDelivered;
    // Returned stock quantity by order line id. Returns of 2.0000 and 1.5000 against one line add
    // up to 3.5000; a line nobody returned has no entry.
    std::map<Uuid, Decimal> returned;
    // Must finish before the lines are walked, because each line handed out already carries its
    // total.
    db::for_each_row(
        on,
        joined({"SELECT sri.sales_order_item_id AS order_item_id, sri.stock_quantity FROM ", from,
                " CROSS JOIN sales_return_items sri ON sri.tenant_id = soi.tenant_id AND "
                "sri.sales_order_item_id = soi.id JOIN sales_returns sr ON sr.tenant_id = "
                "sri.tenant_id AND sr.id = sri.sales_return_id WHERE ",
                where, " AND sr.id <> $3 AND sr.status <> '", limit.void_state,
                "' AND sr.deleted_at IS NULL AND sri.deleted_at IS NULL"}),
        values, [&](const db::Row& r) {
          returned[db::uuid_column(r, "order_item_id")] += four_places(r, "stock_quantity");
        });
    // Zero at four places, so an untouched line shows the same scale as one with returns.
    const Decimal none = four(Decimal{});
    // One object for the whole walk, so whatever is set only under a condition has to be reset for
    // each row.
    ReturnableSalesLine l;
    // The product join is a LEFT JOIN, so an order line outlives its product: the name falls back
    // to the line's custom name and then to an empty text. soi.id at the end of the ordering
    // settles the order of lines within one order.
    db::for_each_row(
        on,
        joined(
            {"SELECT soi.id AS order_item_id, so.id AS order_id, so.so_number AS "
             "order_number, CAST(so.order_date AS TEXT) AS order_date, soi.product_id, "
             "COALESCE(p.name, soi.custom_name, '') AS product_name, COALESCE(p.sku, '') "
             "AS product_sku, soi.unit_id, soi.bill_reference, soi.unit_price, soi.discount_rate, "
             "soi.entered_quantity, soi.entered_price, soi.",
             limit.line_quantity, " AS fulfilled_quantity FROM ", from,
             " LEFT JOIN products p ON p.tenant_id = soi.tenant_id AND p.id = "
             "soi.product_id WHERE ",
             where, " ORDER BY so.order_date DESC, so.so_number DESC, soi.id"}),
        values, [&](const db::Row& r) {
          l.base.line.fulfilled_quantity = four_places(r, "fulfilled_quantity");
          // A line with nothing fulfilled has nothing to return and is skipped before the rest is
          // decoded. This looks at the fulfilled quantity alone: a line with 5 fulfilled and 5
          // returned still reaches the sink.
          if (!l.base.line.fulfilled_quantity.is_positive()) return;
          l.base.line.order_item_id = db::uuid_column(r, "order_item_id");
          l.base.line.order_id = db::uuid_column(r, "order_id");
          l.base.line.product_id = db::uuid_column(r, "product_id");
          // The price worked out from the line's unit price and its discount rate, not the bare
          // list price.
          l.base.line.unit_price = domain::returns::charged_unit_price(
              four_places(r, "unit_price"), four_places(r, "discount_rate"));
          const auto it = returned.find(l.base.line.order_item_id);
          l.base.line.returned_quantity = it != returned.end() ? it->second : none;
          l.base.order_number = r.optional_text("order_number");
          l.base.order_date = r.optional_text("order_date").value_or("");
          l.base.product_name = r.text("product_name");
          l.base.product_sku = r.text("product_sku");
          l.base.unit_id = db::optional_uuid_column(r, "unit_id");
          // Cleared first, or a line without an entered price would show the one of an earlier
          // row.
          l.base.entered_price.reset();
          // The entered price is passed on only when the discount rate is zero at four places. A
          // line with any discount carries just the charged unit price.
          if (const auto entered = trading::entered_of(r);
              entered && four_places(r, "discount_rate").is_zero())
            l.base.entered_price = entered->price;
          l.bill_reference = r.optional_text("bill_reference");
          sink(l);
        });
  });
}

namespace {

// The declared settlement of a return's credit, as SQL: its money rows of one
// direction, and its credit note (the oldest posted credit).
const auto& kCredit = domain::shared::limits::kSalesReturnCreditSettled;

// Puts the text between quotes without escaping, so it is meant for the constants of kCredit; ids
// and other values from callers are bound as $1 and $2.
std::string quoted(std::string_view text) {
  return joined({"'", text, "'"});
}

// The return's ($2) counted money of the tenant ($1) in `direction`, as `t`.
std::string credit_money_sql(std::string_view columns, std::string_view direction) {
  return joined({"SELECT ", columns, " FROM ", kCredit.money_table,
                 " t WHERE t.tenant_id = $1 AND t.", kCredit.reference_type, " = ",
                 quoted(kCredit.reference), " AND t.", kCredit.reference_id, " = $2 AND t.",
                 kCredit.type, " = ", quoted(direction), " AND t.", kCredit.state, " = ",
                 quoted(kCredit.counted_state), " AND t.deleted_at IS NULL"});
}

// The id breaks ties between credits created at the same moment, so repeated reads choose the same
// note. credit_settlement and credit_note_id both build on this text and therefore agree on which
// row is the credit note.
std::string credit_note_sql(std::string_view columns) {
  return joined(
      {credit_money_sql(columns, kCredit.credit_type), " ORDER BY t.created_at, t.id LIMIT 1"});
}

}  // namespace

// Reads three kinds of amount in one statement and adds them up here as decimals. A credit note of
// 100 with allocations of 30 and 20 and a refund of 10 gives credit 100, allocated 50, refunded
// 10. Without a credit note the first two stay zero, while refunds are still counted because they
// hang on the return, not on the note.
CreditSettlementTotals SalesReturnRepository::credit_settlement(db::Executor& on,
                                                                const Uuid& tenant_id,
                                                                const Uuid& id) const {
  return sales_return_guarded([&] {
    const auto b = on.backend();
    CreditSettlementTotals totals{four(Decimal{}), four(Decimal{}), four(Decimal{})};
    // Built once, as it holds only declared constants; tenant and return are bound on each call.
    // UNION ALL is needed because a plain UNION would merge two equal allocations into one and
    // lower the total.
    static const std::string sql = joined(
        {"WITH credit_note AS (",
         credit_note_sql(joined({"t.id, t.", kCredit.amount, " AS amount"})),
         ") SELECT 'credit' AS kind, amount FROM credit_note UNION ALL SELECT 'allocated', a.",
         kCredit.allocation_amount, " FROM ", kCredit.allocation_table,
         " a JOIN credit_note c ON c.id = a.", kCredit.allocation_money,
         " WHERE a.tenant_id = $1 AND a.deleted_at IS NULL UNION ALL ",
         credit_money_sql(joined({"'refunded', t.", kCredit.amount}), kCredit.settle_type)});
    for (const auto& r : on.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)})) {
      const Decimal amount = four_places(r, "amount");
      const std::string kind = r.text("kind");
      // Assigned, not added: the LIMIT 1 allows at most one credit row. The other two kinds can
      // have many rows and accumulate. A kind outside these three is a failure, so a branch added
      // to the statement needs one here as well.
      if (kind == "credit")
        totals.credit = amount;
      else if (kind == "allocated")
        totals.allocated += amount;
      else if (kind == "refunded")
        totals.refunded += amount;
      else
        throw db::Error::custom("unknown settlement row");
    }
    return totals;
  });
}

std::optional<Uuid> SalesReturnRepository::credit_note_id(db::Executor& on, const Uuid& tenant_id,
                                                          const Uuid& id) const {
  return sales_return_guarded([&]() -> std::optional<Uuid> {
    const auto b = on.backend();
    static const std::string sql = credit_note_sql("t.id");
    const auto row = on.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) return std::nullopt;
    return db::uuid_column(*row, "id");
  });
}

// Three outcomes to keep apart: nullopt when no live order has this id, an empty vector when the
// order exists but nothing matches, and otherwise the matching lines.
std::optional<std::vector<domain::trading::SalesOrderItem>> SalesReturnRepository::order_lines_of(
    db::Executor& on, const Uuid& tenant_id, const Uuid& order_id, const std::vector<Uuid>& lines,
    const std::vector<Uuid>& products) const {
  return sales_return_guarded([&]() -> std::optional<std::vector<domain::trading::SalesOrderItem>> {
    const auto b = on.backend();
    std::vector<domain::trading::SalesOrderItem> out;
    // With nothing named there is no condition to build, so only the check for the order runs.
    if (!lines.empty() || !products.empty()) {
      db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)};
      // Two values are bound already, so the lists start at $3: one line and two products give
      // `soi.id IN ($3) OR soi.product_id IN ($4, $5)`.
      std::string any;
      if (!lines.empty()) any = joined({"soi.id IN (", id_list(values, b, lines), ")"});
      if (!products.empty()) {
        any = joined({any, any.empty() ? "" : " OR ", "soi.product_id IN (",
                      id_list(values, b, products), ")"});
      }
      // The join to sales_orders is there for its deleted_at: lines of a deleted order do not
      // count as found.
      for (const auto& r : on.fetch_all(
               joined({"SELECT soi.* FROM sales_order_items soi JOIN sales_orders so ON "
                       "so.tenant_id = soi.tenant_id AND so.id = soi.so_id WHERE soi.tenant_id = "
                       "$1 AND soi.so_id = $2 AND so.deleted_at IS NULL AND soi.deleted_at IS "
                       "NULL AND (",
                       any, ") ORDER BY soi.created_at, soi.id"}),
               values)) {
        out.push_back(trading::sales_order_item_from_row(r));
      }
      // A line found here proves that the order is live, which saves the second query.
      if (!out.empty()) return out;
    }
    // Nothing matched: whether the order is there decides between no lines
    // and no order.
    if (!on.fetch_optional(
            "SELECT id FROM sales_orders WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
            {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)}))
      return std::nullopt;
    // Still empty at this point: the order is there but has no line that was asked for.
    return out;
  });
}

}  // namespace ferrovane::persistence::returns
