/*
 * Stores purchase orders with their lines and reads them back singly, as lists, as status figures
 * and as supplier line items. Writes run on the executor the caller passes in; `update`,
 * `record_receipt` and `update_status` change a header only while its stored version is the
 * expected one, and otherwise report a conflict. The list readers open their own read transaction,
 * hand the headers over first and then each order with its lines. `list_filter` gives those
 * readers and the figures one common WHERE clause, and `order_from_row` works out the paid amount
 * from payment allocations instead of trusting the stored column.
 */
#include "persistence/trading/purchase_order_repository.hpp"

#include <algorithm>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_limits.hpp"
#include "domain/shared/white_space.hpp"
#include "domain/trading/trading_rules.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/list_window.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/finance/finance_values.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/logging.hpp"
#include "persistence/repository.hpp"
#include "persistence/trading/order_payment.hpp"
#include "persistence/trading/order_search.hpp"
#include "persistence/trading/party_search.hpp"
#include "persistence/trading/unit_entry_columns.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::trading {

namespace {

using domain::errors::TradingError;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using domain::trading::PurchaseOrder;
using domain::trading::PurchaseOrderItem;
using domain::trading::PurchaseOrderStatus;
using finance::values::text_or_null;
using finance::values::when;
using finance::values::when_or_null;

constexpr std::string_view kLogTarget =
    "ferrovane_persistence::repos::trading::purchase_order_repo";
// The most order ids that one statement of `returned_quantities` names; with the tenant it binds
// at most 501 values.
constexpr std::size_t kChunk = 500;

// decltype(auto) passes the body's result on as it is, so bodies that return nothing and bodies
// that return a row, a sum or a flag can all run through this one wrapper.
template <class Body>
decltype(auto) purchase_order_guarded(Body&& body) {
  return repo_call<TradingError>(std::forward<Body>(body));
}

// Amounts, quantities, prices and rates as stored: four fraction digits.
db::Value amount(const Decimal& v) {
  return db::Value::decimal(domain::trading::stored_amount(v));
}
db::Value date_or_null(const std::optional<BusinessDate>& d) {
  // The null still carries the date kind, so the parameter has a type even when the order has no
  // such date.
  return d ? db::Value::date(*d) : db::Value::null(db::ValueKind::date);
}
db::Value status_text(PurchaseOrderStatus status) {
  return db::Value::text(std::string(domain::shared::to_text(status)));
}

Timestamp purchase_order_timestamp_of(const db::Row& row, std::string_view column) {
  return finance::values::utc(row.timestamp(column));
}
std::optional<BusinessDate> optional_date_of(const db::Row& row, std::string_view column) {
  auto d = row.optional_date(column);
  if (!d) return std::nullopt;
  return BusinessDate(*d);
}

// The text for a versioned UPDATE that changed no row. The row count alone cannot tell a newer
// version from an id that is not there, so both cases get this message.
std::string conflict_text(const Uuid& order_id) {
  return "Purchase order " + order_id.to_string() +
         " was modified by another user; please reload and retry";
}

// The creator join and name column of an order aliased `p`, by back end: on
// the desktop the cached sign-in profile names a creator whose user row has
// not been pulled yet.
std::string purchase_order_creator_join(db::BackendKind b) {
  // A LEFT JOIN, so an order whose creator has no user row is still read, only without a name from
  // that table. The tenant is matched as well as the id, which keeps a name from being taken from
  // another tenant's row.
  std::string join =
      " LEFT JOIN users creator ON creator.id = p.created_by AND creator.tenant_id = p.tenant_id";
  if (b == db::BackendKind::Sqlite) {
    join +=
        " LEFT JOIN user_profile_cache upc ON upc.user_id = p.created_by AND upc.tenant_id = "
        "p.tenant_id";
  }
  return join;
}
// Must be used with the join built for the same back end: the SQLite form names the alias `upc`,
// which `purchase_order_creator_join` adds for SQLite alone. With the other join the statement
// would refer to an unknown table.
std::string_view purchase_order_creator_name_column(db::BackendKind b) {
  return b == db::BackendKind::Sqlite ? "COALESCE(creator.full_name, upc.full_name) AS creator_name"
                                      : "creator.full_name AS creator_name";
}
// The amounts of the live allocations of posted transactions to the order,
// joined into one text and added exactly when the row is decoded.
std::string purchase_order_allocated_amounts_column(db::BackendKind b) {
  // A subquery per order and not a join, so an order with three allocations stays one row instead
  // of becoming three. It needs nothing but the alias `p` from the outer statement, which lets
  // `each_figure` use it without the creator join.
  return "(SELECT " + finance::joined_amounts(b, "ta.amount") +
         " FROM transaction_allocations ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND "
         "t.id = ta.transaction_id WHERE ta.tenant_id = p.tenant_id AND ta.applies_to_type = "
         "'purchase_order' AND ta.applies_to_id = p.id AND ta.deleted_at IS NULL AND t.deleted_at "
         "IS NULL AND t.status = 'posted') AS allocated_amounts";
}
std::string order_select(db::BackendKind b) {
  // Ends after its joins, so the caller appends the WHERE itself. `order_from_row` depends on this
  // column list: a plain SELECT from purchase_orders would lack `allocated_amounts`.
  return "SELECT p.*, " + std::string(purchase_order_creator_name_column(b)) + ", " +
         purchase_order_allocated_amounts_column(b) + " FROM purchase_orders p" +
         purchase_order_creator_join(b);
}

PurchaseOrder order_from_row(const db::Row& row) {
  PurchaseOrder o;
  o.id = db::uuid_column(row, "id");
  o.tenant_id = db::uuid_column(row, "tenant_id");
  o.supplier_id = db::uuid_column(row, "supplier_id");
  o.location_id = db::uuid_column(row, "location_id");
  o.created_by = db::uuid_column(row, "created_by");
  o.confirmed_by = db::optional_uuid_column(row, "confirmed_by");
  o.received_by = db::optional_uuid_column(row, "received_by");
  o.po_number = row.optional_text("po_number");
  // A missing status is passed on as an empty text, so `purchase_status_from_text` alone decides
  // what a status it does not know turns into.
  o.status = domain::trading::purchase_status_from_text(row.optional_text("status").value_or(""));
  o.order_date = BusinessDate(row.date("order_date"));
  o.expected_date = optional_date_of(row, "expected_date");
  o.received_date = optional_date_of(row, "received_date");
  o.subtotal = db::decimal_column(row, "subtotal");
  o.tax_amount = db::decimal_column(row, "tax_amount");
  o.discount_amount = db::decimal_column(row, "discount_amount");
  o.shipping_amount = db::decimal_column(row, "shipping_amount");
  o.total_amount = db::decimal_column(row, "total_amount");
  // The row also holds a `paid_amount` column, since `p.*` selects it and the writes below fill
  // it, but it is not read here. Allocations that were added, deleted or belong to a transaction
  // no longer posted therefore show at once, without the order row being rewritten.
  o.paid_amount = domain::trading::stored_amount(
      finance::sum_joined_amounts(row.optional_text("allocated_amounts")));
  o.supplier_reference = row.optional_text("supplier_reference");
  o.notes = row.optional_text("notes");
  o.confirmed_at = finance::values::optional_utc(row, "confirmed_at");
  o.version = row.i64("version");
  o.deleted_at = finance::values::optional_utc(row, "deleted_at");
  o.created_at = purchase_order_timestamp_of(row, "created_at");
  o.updated_at = purchase_order_timestamp_of(row, "updated_at");
  return o;
}

PurchaseOrderItem item_from_row(const db::Row& row) {
  PurchaseOrderItem l;
  l.id = db::uuid_column(row, "id");
  l.tenant_id = db::uuid_column(row, "tenant_id");
  l.po_id = db::uuid_column(row, "po_id");
  l.product_id = db::uuid_column(row, "product_id");
  l.unit_id = db::optional_uuid_column(row, "unit_id");
  l.stock_quantity = db::decimal_column(row, "stock_quantity");
  l.received_quantity = db::decimal_column(row, "received_quantity");
  l.damaged_quantity = db::decimal_column(row, "damaged_quantity");
  l.unit_price = db::decimal_column(row, "unit_price");
  l.tax_rate = db::decimal_column(row, "tax_rate");
  // The one figure of a line that may be null in the table; it reads as a rate of zero, so callers
  // need not tell "no discount" from "0".
  l.discount_rate = db::optional_decimal_column(row, "discount_rate").value_or(Decimal());
  l.line_total = db::decimal_column(row, "line_total");
  l.entered = entered_of(row);
  l.version = row.i64("version");
  l.created_at = purchase_order_timestamp_of(row, "created_at");
  l.updated_at = purchase_order_timestamp_of(row, "updated_at");
  return l;
}

// The placeholders are matched by position with the value list in `insert`: a column added here
// needs its value at the same place there, and every later number moves up by one.
constexpr std::string_view kInsertOrderSql =
    "INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, status, "
    "order_date, expected_date, received_date, subtotal, tax_amount, discount_amount, "
    "shipping_amount, total_amount, paid_amount, supplier_reference, notes, created_by, "
    "confirmed_by, confirmed_at, received_by, version, deleted_at, created_at, updated_at) VALUES "
    "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, "
    "$21, $22, $23, $24, $25)";

// created_by and created_at are left out, so an update cannot change who made the order or when.
// $21 is the version the row receives and $24 the version it must still have.
constexpr std::string_view kUpdateOrderSql =
    "UPDATE purchase_orders SET po_number = $3, supplier_id = $4, location_id = $5, status = $6, "
    "order_date = $7, expected_date = $8, received_date = $9, subtotal = $10, tax_amount = $11, "
    "discount_amount = $12, shipping_amount = $13, total_amount = $14, paid_amount = $15, "
    "supplier_reference = $16, notes = $17, confirmed_by = $18, confirmed_at = $19, received_by = "
    "$20, version = $21, deleted_at = $22, updated_at = $23 WHERE tenant_id = $1 AND id = $2 AND "
    "version = $24";

// The INSERT of `rows` lines; with upsert_items_sql a stored line (matched
// by tenant and id) takes the new product, unit, quantities, prices, total
// and updated_at instead, version + 1, and is live again.
constexpr std::size_t kItemColumns = 17;
// The column names, `kItemColumns` and the list in `item_insert_values` have to agree in number
// and order. Each line takes 17 values, so a statement for two lines binds 34; a mismatch would
// shift values into the wrong columns or leave placeholders unbound.
std::string insert_items_sql(std::size_t rows) {
  return "INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, unit_id, "
         "stock_quantity, received_quantity, damaged_quantity, unit_price, tax_rate, "
         "discount_rate, line_total, entered_quantity, entered_price, version, created_at, "
         "updated_at) VALUES " +
         utils::values_rows(rows, kItemColumns);
}
std::string upsert_items_sql(std::size_t rows) {
  // po_id and created_at are not in the SET list, so a stored line stays with its order and keeps
  // its place in the lists sorted by created_at. ON CONFLICT needs a unique key on (tenant_id,
  // id). The version counts up from the stored row's value, not from the one passed in.
  return insert_items_sql(rows) +
         " ON CONFLICT (tenant_id, id) DO UPDATE SET product_id = EXCLUDED.product_id, unit_id = "
         "EXCLUDED.unit_id, stock_quantity = EXCLUDED.stock_quantity, received_quantity = "
         "EXCLUDED.received_quantity, damaged_quantity = EXCLUDED.damaged_quantity, unit_price = "
         "EXCLUDED.unit_price, tax_rate = EXCLUDED.tax_rate, discount_rate = "
         "EXCLUDED.discount_rate, line_total = EXCLUDED.line_total, entered_quantity = "
         "EXCLUDED.entered_quantity, entered_price = EXCLUDED.entered_price, version = "
         "purchase_order_items.version + 1, deleted_at = NULL, updated_at = EXCLUDED.updated_at";
}

// Lines saved together can share a created_at; the id settles their order, so the same order shows
// its lines in the same sequence on each read.
constexpr std::string_view kItemsSql =
    "SELECT * FROM purchase_order_items WHERE tenant_id = $1 AND po_id = $2 AND deleted_at IS "
    "NULL ORDER BY created_at, id";

// The values of one line in the column order of `insert_items_sql`. The version is a separate
// argument because the two writers differ: `insert` stores the line's own version, while `update`
// passes 0.
db::Values item_insert_values(db::BackendKind b, const PurchaseOrderItem& l, std::int64_t version) {
  return {db::uuid_value(b, l.id),
          db::uuid_value(b, l.tenant_id),
          db::uuid_value(b, l.po_id),
          db::uuid_value(b, l.product_id),
          db::optional_uuid_value(b, l.unit_id),
          amount(l.stock_quantity),
          amount(l.received_quantity),
          amount(l.damaged_quantity),
          amount(l.unit_price),
          amount(l.tax_rate),
          amount(l.discount_rate),
          amount(l.line_total),
          entered_quantity_value(l.entered),
          entered_price_value(l.entered),
          db::Value::i64(version),
          when(b, l.created_at),
          when(b, l.updated_at)};
}

// The header filter of the order list on `p`: tenant, live, then supplier,
// status and location when given.
SqlUnderConstruction list_filter(db::BackendKind b, const Uuid& tenant_id,
                                 const records::trading::PurchaseOrderFilter& filter,
                                 std::string head) {
  // The tenant is bound first and each filter that is given takes the next number. The head must
  // therefore hold no placeholders of its own, name the orders `p` and stop before the WHERE.
  // Callers add further conditions, the sorting and the window afterwards, in the order their
  // values are bound.
  SqlUnderConstruction q{std::move(head), {}};
  q.bind(" WHERE p.tenant_id = ", db::uuid_value(b, tenant_id));
  // Deleted orders are left out before any other filter, so no list or figure built on this clause
  // can show them.
  q.sql += " AND p.deleted_at IS NULL";
  push_id_filter(q, b, "p.supplier_id", filter.supplier_id);
  if (filter.status) q.bind(" AND p.status = ", status_text(*filter.status));
  push_id_filter(q, b, "p.location_id", filter.location_id);
  return q;
}

}  // namespace

void PurchaseOrderRepository::set_damaged_quantity(db::Executor& tx, const Uuid& tenant_id,
                                                   const Uuid& line_id, const Decimal& quantity,
                                                   const Timestamp& now) const {
  purchase_order_guarded([&] {
    const auto b = tx.backend();
    // Sets the quantity to the given figure and does not add to it, so the caller passes the new
    // total for the line. Only the line's version goes up; the order's header keeps its own, so a
    // header loaded earlier can still be saved.
    tx.execute(
        "UPDATE purchase_order_items SET damaged_quantity = $3, version = version + 1, "
        "updated_at = $4 WHERE tenant_id = $1 AND id = $2",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, line_id), amount(quantity), when(b, now)});
  });
}

void PurchaseOrderRepository::insert(db::Executor& tx, const PurchaseOrder& o,
                                     const std::vector<PurchaseOrderItem>& lines) const {
  purchase_order_guarded([&] {
    const auto b = tx.backend();
    // The number is drawn through `tx`, the executor that also inserts the order. Whatever
    // `o.po_number` holds is ignored, and as `o` is const the new number is not written back: a
    // caller that wants to show it reads the order again, for example with `find`.
    const std::string number =
        utils::next_document_number(tx, o.tenant_id, "purchase_order", clock_);
    logging::write(logging::Level::debug, kLogTarget,
                   "inserting purchase order tenant_id={} supplier_id={} location_id={} "
                   "created_by={}",
                   o.tenant_id.to_string(), o.supplier_id.to_string(), o.location_id.to_string(),
                   o.created_by.to_string());
    tx.execute(kInsertOrderSql, {db::uuid_value(b, o.id),
                                 db::uuid_value(b, o.tenant_id),
                                 db::Value::text(number),
                                 db::uuid_value(b, o.supplier_id),
                                 db::uuid_value(b, o.location_id),
                                 status_text(o.status),
                                 db::Value::date(o.order_date),
                                 date_or_null(o.expected_date),
                                 date_or_null(o.received_date),
                                 amount(o.subtotal),
                                 amount(o.tax_amount),
                                 amount(o.discount_amount),
                                 amount(o.shipping_amount),
                                 amount(o.total_amount),
                                 amount(o.paid_amount),
                                 text_or_null(o.supplier_reference),
                                 text_or_null(o.notes),
                                 db::uuid_value(b, o.created_by),
                                 db::optional_uuid_value(b, o.confirmed_by),
                                 when_or_null(b, o.confirmed_at),
                                 db::optional_uuid_value(b, o.received_by),
                                 db::Value::i64(o.version),
                                 when_or_null(b, o.deleted_at),
                                 when(b, o.created_at),
                                 when(b, o.updated_at)});
    // The lines go in as several INSERTs because each one binds 17 values and a statement takes a
    // limited number of them. `first` is the index of the chunk's first line and `rows` its
    // length.
    utils::in_row_chunks(lines.size(), [&](std::size_t first, std::size_t rows) {
      db::Values values;
      values.reserve(rows * kItemColumns);
      for (std::size_t r = first; r < first + rows; ++r) {
        for (auto& v : item_insert_values(b, lines[r], lines[r].version)) {
          values.push_back(std::move(v));
        }
      }
      // Built for each chunk, since the last one can be shorter and its text must have exactly as
      // many rows as values were collected.
      tx.execute(insert_items_sql(rows), values);
    });
  });
}

namespace {

// The header at `o.version` over the stored `o.version - 1`.
void update_header(db::Executor& tx, const PurchaseOrder& o) {
  const auto b = tx.backend();
  // The caller raises `o.version` before the call: an order loaded at version 7 is passed as 8,
  // and the WHERE looks for 7. If someone else has saved it in between, the row is already at 8
  // and nothing matches. An order passed with its version unraised would look for 6 and end as a
  // conflict too.
  const auto changed = tx.execute(kUpdateOrderSql, {db::uuid_value(b, o.tenant_id),
                                                    db::uuid_value(b, o.id),
                                                    text_or_null(o.po_number),
                                                    db::uuid_value(b, o.supplier_id),
                                                    db::uuid_value(b, o.location_id),
                                                    status_text(o.status),
                                                    db::Value::date(o.order_date),
                                                    date_or_null(o.expected_date),
                                                    date_or_null(o.received_date),
                                                    amount(o.subtotal),
                                                    amount(o.tax_amount),
                                                    amount(o.discount_amount),
                                                    amount(o.shipping_amount),
                                                    amount(o.total_amount),
                                                    amount(o.paid_amount),
                                                    text_or_null(o.supplier_reference),
                                                    text_or_null(o.notes),
                                                    db::optional_uuid_value(b, o.confirmed_by),
                                                    when_or_null(b, o.confirmed_at),
                                                    db::optional_uuid_value(b, o.received_by),
                                                    db::Value::i64(o.version),
                                                    when_or_null(b, o.deleted_at),
                                                    when(b, o.updated_at),
                                                    db::Value::i64(o.version - 1)});
  expect_changed<TradingError>(changed, conflict_text(o.id));
}

}  // namespace

void PurchaseOrderRepository::update(db::Executor& tx, const PurchaseOrder& o,
                                     const std::vector<PurchaseOrderItem>& lines) const {
  purchase_order_guarded([&] {
    // The header goes first, so a stale order is refused by its version test before a single line
    // is written.
    update_header(tx, o);
    utils::reconcile_children_in_rows<PurchaseOrderItem>(
        tx, o.tenant_id, o.id, lines, o.updated_at, utils::child_tables::kPurchaseOrderItems,
        [](const PurchaseOrderItem& l) { return l.id; }, upsert_items_sql,
        [](db::Values& values, const PurchaseOrderItem& l, db::BackendKind be) {
          // The 0 is stored only for a line that is new to the table. For a line already there the
          // conflict branch takes over and ignores it: one stored at version 4 becomes 5.
          for (auto& v : item_insert_values(be, l, 0)) values.push_back(std::move(v));
        });
  });
}

void PurchaseOrderRepository::store_amounts(db::Executor& tx, const PurchaseOrder& o) const {
  purchase_order_guarded([&] {
    const auto b = tx.backend();
    // Neither tests nor raises the version and leaves updated_at alone, so the order keeps its
    // place in the lists and a copy loaded earlier can still be saved with `update`. Shipping is
    // not written either; `o.total_amount` is stored as given, not worked out from the other
    // amounts here.
    tx.execute(
        "UPDATE purchase_orders SET subtotal = $3, tax_amount = $4, discount_amount = $5, "
        "total_amount = $6 WHERE tenant_id = $1 AND id = $2",
        {db::uuid_value(b, o.tenant_id), db::uuid_value(b, o.id), amount(o.subtotal),
         amount(o.tax_amount), amount(o.discount_amount), amount(o.total_amount)});
  });
}

void PurchaseOrderRepository::record_receipt(
    db::Executor& tx, const PurchaseOrder& o,
    const std::vector<const PurchaseOrderItem*>& received) const {
  purchase_order_guarded([&] {
    // Raises the header's version once for the whole receipt, however many lines it holds, and
    // stops a stale one before any quantity changes. As in `update`, `o.version` must already be
    // the new version.
    update_header(tx, o);
    const auto b = tx.backend();
    for (const PurchaseOrderItem* l : received) {
      // `received_quantity` is the line's new total, not the amount of this delivery: with 4
      // received before and 6 now, the caller passes 10. The pointers in `received` are followed
      // without a test, so none may be null.
      const auto changed = tx.execute(
          "UPDATE purchase_order_items SET received_quantity = $3, version = version + 1, "
          "updated_at = $4 WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
          {db::uuid_value(b, o.tenant_id), db::uuid_value(b, l->id), amount(l->received_quantity),
           when(b, l->updated_at)});
      // A line deleted in the meantime matches no row and ends the receipt with the order's
      // conflict message. The header and earlier lines are already written by then, so the caller
      // must roll `tx` back.
      expect_changed<TradingError>(changed, conflict_text(o.id));
    }
  });
}

void PurchaseOrderRepository::update_status(db::Executor& tx, const Uuid& tenant_id,
                                            const Uuid& order_id, PurchaseOrderStatus status,
                                            std::int64_t expected_version,
                                            const Timestamp& now) const {
  const auto changed = purchase_order_guarded([&] {
    const auto b = tx.backend();
    // Writes the status alone: dates and the people who confirmed or received the order need
    // `update`. With an expected version of 3 the row must be at 3 and goes to 4, so repeating the
    // same call finds no row and is reported as a conflict.
    return tx.execute(
        "UPDATE purchase_orders SET status = $3, version = $4, updated_at = $5 WHERE tenant_id = "
        "$1 AND id = $2 AND version = $6",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id), status_text(status),
         db::Value::i64(expected_version + 1), when(b, now), db::Value::i64(expected_version)});
  });
  expect_changed<TradingError>(changed, conflict_text(order_id));
}

Decimal PurchaseOrderRepository::refit_allocations(db::Executor& tx, const Uuid& tenant_id,
                                                   const Uuid& order_id) const {
  return order_payment::refit_order_allocations(tx, tenant_id, order_id, PaidOrder::Purchase,
                                                clock_);
}

void PurchaseOrderRepository::ensure_allocations_within_total(db::Executor& tx,
                                                              const Uuid& tenant_id,
                                                              const Uuid& order_id) const {
  order_payment::check_allocation_within_total(tx, PaidOrder::Purchase, tenant_id, order_id);
}

LoadedPurchaseOrder PurchaseOrderRepository::find(db::Executor& on, const Uuid& tenant_id,
                                                  const Uuid& order_id) const {
  return purchase_order_guarded([&] {
    const auto b = on.backend();
    // Both statements below take the tenant as $1 and the order as $2, so one list of values
    // serves them both.
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)};
    const auto header = on.fetch_optional(
        order_select(b) + " WHERE p.tenant_id = $1 AND p.id = $2 AND p.deleted_at IS NULL", keys);
    // A deleted order is filtered out by the query and so ends here just like an id that never
    // existed.
    if (!header) throw TradingError(TradingError::Variant::PurchaseOrderNotFound);
    LoadedPurchaseOrder loaded{
        order_from_row(*header), {}, finance::values::lenient_text(*header, "creator_name")};
    for (const auto& row : on.fetch_all(kItemsSql, keys)) {
      loaded.lines.push_back(item_from_row(row));
    }
    return loaded;
  });
}

void PurchaseOrderRepository::each_listed(
    const Uuid& tenant_id, const records::trading::PurchaseOrderFilter& filter,
    const std::function<void(const std::deque<LoadedPurchaseOrder>&, db::Executor& read)>&
        on_headers,
    const std::function<void(const LoadedPurchaseOrder&, db::Executor& read)>& sink) const {
  // A limited window takes the other path, which first finds the ids it needs. The code below is
  // for the complete list and reads headers and lines as two long streams.
  if (!records::window_of(filter).whole()) {
    each_in_window(tenant_id, filter, on_headers, sink);
    return;
  }
  purchase_order_guarded([&] {
    auto read = db::begin_read(db_);
    const auto b = read.backend();
    // A deque: the headers of a long list are never moved to a larger block
    // (a vector's growth held the old block and the new one at once), and
    // each goes as it is handed over.
    std::deque<LoadedPurchaseOrder> out;
    auto headers = list_filter(b, tenant_id, filter, order_select(b));
    // Has to match the start of the ORDER BY of the lines further down, as the two results are
    // merged by position. The id matters for orders updated at the same instant: without it the
    // two statements could list them differently, and lines would reach the merge after their
    // order was handed over.
    headers.sql += " ORDER BY p.updated_at DESC, p.id DESC";
    db::for_each_row(read, headers.sql, headers.values, [&](const db::Row& row) {
      out.push_back({order_from_row(row), {}, finance::values::lenient_text(row, "creator_name")});
    });
    // Called once before any order goes to `sink`, while all headers are still held; their `lines`
    // are empty at this point. It is also called for an empty list. It may be left unset, whereas
    // `sink` is called without a test.
    if (on_headers) on_headers(out, read);
    // Hands over every order before the one `id` names (or all of them).
    const auto hand_over_until = [&](const Uuid* id) {
      // Example: orders A, B and C, with lines a1, a2 and c1. At a1 and a2 the front is A, so
      // nothing leaves. At c1, A goes out with two lines and B with none, and C becomes the front.
      // A null `id` empties the rest.
      while (!out.empty() && (id == nullptr || out.front().order.id != *id)) {
        sink(out.front(), read);
        out.pop_front();
      }
    };
    if (!out.empty()) {
      // The lines in the list's order; the CROSS JOIN keeps SQLite's loops on
      // the headers' index, then each order's lines by its own (no sort).
      auto items = list_filter(b, tenant_id, filter,
                               "SELECT i.* FROM purchase_orders p CROSS JOIN purchase_order_items "
                               "i ON i.tenant_id = p.tenant_id AND i.po_id = p.id");
      items.sql +=
          " AND i.deleted_at IS NULL ORDER BY p.updated_at DESC, p.id DESC, i.created_at, i.id";
      // `sink` is called from inside this row callback and receives the same `read`, so an order
      // leaves memory as soon as the first line of a later order arrives.
      db::for_each_row(read, items.sql, items.values, [&](const db::Row& row) {
        auto line = item_from_row(row);
        hand_over_until(&line.po_id);
        // If the line's order was not among the headers left, the call above has handed over all
        // of them; the test keeps front() from being used on an empty deque.
        if (!out.empty()) out.front().lines.push_back(std::move(line));
      });
    }
    // The last order with lines is still waiting, as no later line pushed it out, and so are any
    // orders after it that have no lines.
    hand_over_until(nullptr);
    read.commit();
  });
}

void PurchaseOrderRepository::each_in_window(
    const Uuid& tenant_id, const records::trading::PurchaseOrderFilter& filter,
    const std::function<void(const std::deque<LoadedPurchaseOrder>&, db::Executor& read)>&
        on_headers,
    const std::function<void(const LoadedPurchaseOrder&, db::Executor& read)>& sink) const {
  purchase_order_guarded([&] {
    auto read = db::begin_read(db_);
    const auto b = read.backend();
    // A search of blanks alone counts as none, the same test `search_condition` makes, so the
    // supplier join is not added for nothing.
    const bool searching =
        filter.search && !domain::shared::trim_white_space(*filter.search).empty();
    // The window's ids first, along the list's index and without a sort (the
    // supplier's name joined only for a search); then the orders of those ids
    // alone with their paid amounts and creators. Read in one statement,
    // the paid amount of every order of the tenant was worked out before the
    // sort kept the window's (150 ms at 50,000 orders).
    auto ids =
        list_filter(b, tenant_id, filter,
                    searching ? "SELECT p.id FROM purchase_orders p LEFT JOIN suppliers sp ON "
                                "sp.tenant_id = p.tenant_id AND sp.id = p.supplier_id"
                              : "SELECT p.id FROM purchase_orders p");
    if (searching) {
      // The numbers in the condition come from the size of `ids.values`, so it has to follow
      // `list_filter`, and the window's values have to follow both.
      ids.sql += search_condition(*filter.search,
                                  {"p.po_number", "sp.name", "p.supplier_reference"}, ids.values);
    }
    ids.sql += " ORDER BY p.updated_at DESC, p.id DESC" +
               db::window_clause(records::window_of(filter), ids.values);
    std::unordered_map<Uuid, std::size_t> at;
    db::Values keys{db::uuid_value(b, tenant_id)};
    std::string placeholders;
    db::for_each_row(read, ids.sql, ids.values, [&](const db::Row& row) {
      const auto id = db::uuid_column(row, "id");
      // Remembers the place of each id in the window: the first gets 0, the second 1. The next two
      // statements return rows in an order of their own and use this to put them back.
      at.emplace(id, at.size());
      keys.push_back(db::uuid_value(b, id));
      // The tenant already holds $1, so the first id becomes $2 and the second $3. The same list
      // and the same `keys` serve the headers and the lines.
      placeholders += (placeholders.empty() ? "$" : ", $") + std::to_string(keys.size());
    });
    // One slot for each id up front, so a header can be put straight into its place whichever
    // comes first.
    std::deque<LoadedPurchaseOrder> out(at.size());
    // An empty window would give "IN ()", which PostgreSQL rejects; `on_headers` is still called
    // below, with no orders.
    if (!at.empty()) {
      db::for_each_row(
          read,
          order_select(b) + " WHERE p.tenant_id = $1 AND p.deleted_at IS NULL AND p.id IN (" +
              placeholders + ")",
          keys, [&](const db::Row& row) {
            auto order = order_from_row(row);
            if (const auto found = at.find(order.id); found != at.end()) {
              out[found->second] = {
                  std::move(order), {}, finance::values::lenient_text(row, "creator_name")};
            }
          });
    }
    if (on_headers) on_headers(out, read);
    if (!out.empty()) {
      // A window is a few hundred orders at most: their lines by the same
      // ids, each order's in its own order (along the lines' index by order).
      db::for_each_row(read,
                       "SELECT i.* FROM purchase_order_items i WHERE i.tenant_id = $1 AND "
                       "i.deleted_at IS NULL AND i.po_id IN (" +
                           placeholders + ") ORDER BY i.po_id, i.created_at, i.id",
                       keys, [&](const db::Row& row) {
                         auto line = item_from_row(row);
                         if (const auto found = at.find(line.po_id); found != at.end()) {
                           out[found->second].lines.push_back(std::move(line));
                         }
                       });
    }
    // Orders go out in the window's order, and only after all lines have been read, unlike the
    // full list, which hands each one over during the reading.
    for (const auto& order : out) sink(order, read);
    read.commit();
  });
}

void PurchaseOrderRepository::each_figure(
    const Uuid& tenant_id, const records::trading::PurchaseOrderFilter& filter,
    const std::function<void(PurchaseOrderStatus, const Decimal& total, const Decimal& paid)>& sink)
    const {
  purchase_order_guarded([&] {
    const auto b = db_.backend();
    // Of the filter only supplier, status and location count here. No creator is joined, as only
    // the status and the two amounts are passed on.
    auto q =
        list_filter(b, tenant_id, filter,
                    "SELECT p.status, p.total_amount, " +
                        purchase_order_allocated_amounts_column(b) + " FROM purchase_orders p");
    // Added on top of a status filter, so asking for cancelled orders gives no figures at all.
    q.sql += " AND p.status <> 'cancelled'";
    db::for_each_row(db_, q.sql, q.values, [&](const db::Row& row) {
      sink(domain::trading::purchase_status_from_text(row.optional_text("status").value_or("")),
           db::decimal_column(row, "total_amount"),
           domain::trading::stored_amount(
               finance::sum_joined_amounts(row.optional_text("allocated_amounts"))));
    });
  });
}

std::vector<records::trading::PartyLineItemRecord> PurchaseOrderRepository::list_party_items(
    const Uuid& tenant_id, const records::trading::PartyLineItemFilter& filter) const {
  return purchase_order_guarded([&] {
    const auto b = db_.backend();
    // Products are joined with LEFT JOIN and without a test for deletion, so a line keeps its
    // place in the list when its product is gone, with an empty name if no row is left. Drafts are
    // included; only cancelled orders are dropped.
    SqlUnderConstruction q{
        "SELECT i.id, p.id AS document_id, p.po_number AS document_number, p.order_date, "
        "i.product_id, pr.sku AS product_sku, COALESCE(pr.name, '') AS product_name, i.unit_id, "
        "i.stock_quantity, i.unit_price, i.line_total FROM purchase_order_items i INNER JOIN "
        "purchase_orders p ON p.tenant_id = i.tenant_id AND p.id = i.po_id LEFT JOIN products pr "
        "ON pr.tenant_id = i.tenant_id AND pr.id = i.product_id",
        {}};
    q.bind(" WHERE i.tenant_id = ", db::uuid_value(b, tenant_id));
    q.bind(" AND p.supplier_id = ", db::uuid_value(b, filter.party_id));
    q.sql += " AND i.deleted_at IS NULL AND p.deleted_at IS NULL AND p.status <> 'cancelled'";
    push_id_filter(q, b, "p.location_id", filter.location_id);
    if (filter.search) {
      const std::string trimmed(domain::shared::trim_white_space(*filter.search));
      if (!trimmed.empty()) {
        // The user's "%" and "_" stay wildcards here.
        const std::string n = q.next_placeholder();
        q.sql += " AND (LOWER(COALESCE(pr.sku, '')) LIKE LOWER(" + n +
                 ") OR LOWER(COALESCE(pr.name, '')) LIKE LOWER(" + n +
                 ") OR LOWER(COALESCE(p.po_number, '')) LIKE LOWER(" + n + "))";
        q.values.push_back(db::Value::text("%" + trimmed + "%"));
      }
    }
    q.sql += " ORDER BY p.order_date DESC, p.po_number DESC, i.created_at ASC, i.id ASC";
    q.bind(" LIMIT ", db::Value::i64(filter.page_size));
    // Pages start at 1 and `filter.page` must not be 0, which `page_clause` would accept: page 3
    // of 20 rows skips 40. A `page_size` of 0 gives no rows here, not all of them.
    q.bind(" OFFSET ",
           db::Value::i64(static_cast<std::int64_t>(filter.page - 1) * filter.page_size));
    std::vector<records::trading::PartyLineItemRecord> out;
    for (const auto& row : db_.fetch_all(q.sql, q.values)) {
      records::trading::PartyLineItemRecord r;
      r.id = db::uuid_column(row, "id");
      r.document_id = db::uuid_column(row, "document_id");
      r.document_number = row.optional_text("document_number");
      r.order_date = BusinessDate(row.date("order_date"));
      r.product_id = db::optional_uuid_column(row, "product_id");
      r.product_sku = row.optional_text("product_sku");
      r.product_name = row.optional_text("product_name").value_or("");
      r.unit_id = db::optional_uuid_column(row, "unit_id");
      r.stock_quantity = db::decimal_column(row, "stock_quantity");
      r.unit_price = db::decimal_column(row, "unit_price");
      r.line_total = db::decimal_column(row, "line_total");
      out.push_back(std::move(r));
    }
    return out;
  });
}

std::unordered_map<Uuid, Decimal> PurchaseOrderRepository::returned_quantities(
    db::Executor& on, const Uuid& tenant_id, const std::vector<Uuid>& order_ids) const {
  std::unordered_map<Uuid, Decimal> out;
  purchase_order_guarded([&] {
    const auto b = on.backend();
    // 1,201 ids are read as 500, 500 and 201; an empty list runs no statement and gives an empty
    // map. The ids should be distinct: one repeated in a later chunk would have its returns added
    // again.
    for (std::size_t start = 0; start < order_ids.size(); start += kChunk) {
      const std::size_t count = std::min(kChunk, order_ids.size() - start);
      db::Values values{db::uuid_value(b, tenant_id)};
      std::string list;
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) list += ", ";
        // The tenant is $1, so the ids of each chunk count from $2.
        list += "$" + std::to_string(i + 2);
        values.push_back(db::uuid_value(b, order_ids[start + i]));
      }
      for (const auto& row : on.fetch_all(
               "SELECT pri.purchase_order_item_id, pri.stock_quantity FROM purchase_return_items "
               "pri INNER JOIN purchase_returns pr ON pr.tenant_id = pri.tenant_id AND pr.id = "
               "pri.purchase_return_id WHERE pri.tenant_id = $1 AND pr.purchase_order_id IN (" +
                   list +
                   ") AND pr.status = 'completed' AND pr.deleted_at IS NULL AND pri.deleted_at IS "
                   "NULL AND pri.purchase_order_item_id IS NOT NULL",
               values)) {
        // Keyed by the order's line, not by the order or the return, so several returns of one
        // line add up. A line with nothing returned has no entry, and the caller reads that as
        // zero.
        out[db::uuid_column(row, "purchase_order_item_id")] +=
            db::decimal_column(row, "stock_quantity");
      }
    }
  });
  return out;
}

Decimal PurchaseOrderRepository::taken_back_of_line(db::Executor& on, const Uuid& tenant_id,
                                                    const Uuid& line_id) const {
  return purchase_order_guarded([&] {
    const auto b = on.backend();
    // The state that does not count comes from the shared limit, so this sum follows the rule when
    // the rule changes. Unlike `returned_quantities`, which takes completed returns alone, it
    // counts a return in every other state: one of 3 completed and one of 2 still open give 5.
    const auto& limit = domain::shared::limits::kPurchaseReturnsWithinReceived;
    Decimal sum;
    for (const auto& row : on.fetch_all(
             "SELECT pri.stock_quantity FROM purchase_return_items pri INNER JOIN "
             "purchase_returns pr ON pr.tenant_id = pri.tenant_id AND pr.id = "
             "pri.purchase_return_id WHERE pri.tenant_id = $1 AND pri.purchase_order_item_id = $2 "
             "AND pr.status <> $3 AND pr.deleted_at IS NULL AND pri.deleted_at IS NULL",
             {db::uuid_value(b, tenant_id), db::uuid_value(b, line_id),
              db::Value::text(std::string(limit.void_state))}))
      sum += db::decimal_column(row, "stock_quantity");
    return sum;
  });
}

bool PurchaseOrderRepository::product_exists(db::Executor& on, const Uuid& tenant_id,
                                             const Uuid& product_id) const {
  return purchase_order_guarded([&] {
    const auto b = on.backend();
    // A deleted product counts as absent here, even though `list_party_items` still shows its name
    // on old lines.
    return on
        .fetch_optional(
            "SELECT 1 AS found FROM products WHERE tenant_id = $1 AND id = $2 AND deleted_at IS "
            "NULL",
            {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id)})
        .has_value();
  });
}

}  // namespace ferrovane::persistence::trading
