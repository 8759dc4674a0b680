/*
 * Reads and writes sales orders with their lines and charges, for SQLite and Postgres alike.
 * Writes run on the executor the caller passes in, and the value builders at the top must stay in
 * step with the numbered placeholders of the SQL constants. Most reads use the repository's own
 * handle, and row mappers turn each result row back into a record. An order's paid amount is
 * worked out on loading from its live allocations in posted transactions, not from the column of
 * that name. Edits of a whole order or of its totals, and delivery progress, are guarded by a
 * version number that must match the stored one. Database work goes through one wrapper that gives
 * it TradingError as its error type.
 */
#include "persistence/trading/sales_order_repository.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/trading/trading_rules.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/logging.hpp"
#include "persistence/repository.hpp"
#include "persistence/trading/order_payment.hpp"
#include "persistence/trading/unit_entry_columns.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::persistence::trading {

namespace {

using domain::errors::TradingError;
using domain::shared::BusinessDate;
using domain::shared::ChargeKind;
using domain::shared::Timestamp;

constexpr std::string_view kSalesOrderLogTarget =
    "ferrovane_persistence::repos::trading::sales_order_repo::crud";

// Bodies passed here both run SQL and map rows, so an error a mapper raises over a bad stored
// value takes the same path as a failed statement. The decltype(auto) return hands back whatever
// the body returns, including nothing, which lets void and value-returning methods share it.
template <class Body>
decltype(auto) sales_order_guarded(Body&& body) {
  return repo_call<TradingError>(std::forward<Body>(body));
}

// The backend has to be passed along because the bound form of a timestamp is chosen per database.
// Times written here should go through this function so that stored values of one column stay in
// one form.
db::Value sales_order_stamp(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}
// An absent time is bound as a null that still carries the timestamp kind, so the parameter keeps
// its type when there is no value. The text, date and amount variants below do the same with their
// own kinds.
db::Value sales_order_stamp_or_null(db::BackendKind b, const std::optional<Timestamp>& t) {
  return t ? sales_order_stamp(b, *t) : db::Value::null(db::ValueKind::timestamp);
}
db::Value sales_order_text_or_null(const std::optional<std::string>& v) {
  return v ? db::Value::text(*v) : db::Value::null(db::ValueKind::text);
}
db::Value sales_order_date_or_null(const std::optional<BusinessDate>& d) {
  return d ? db::Value::date(*d) : db::Value::null(db::ValueKind::date);
}
// Amounts, quantities and rates as stored: four fraction digits.
db::Value sales_order_amount(const Decimal& v) {
  return db::Value::decimal(domain::trading::stored_amount(v));
}
// Null and zero stay distinct: an order without a bad debt amount stores NULL, while an amount of
// 0 is stored as a number.
db::Value amount_or_null(const std::optional<Decimal>& v) {
  return v ? sales_order_amount(*v) : db::Value::null(db::ValueKind::decimal);
}

// Reads a required time and keeps its UTC part. Use the optional variant below for columns that
// may be NULL, such as confirmed_at or deleted_at.
Timestamp sales_order_timestamp_of(const db::Row& row, std::string_view column) {
  return Timestamp::from_sys_time(row.timestamp(column).utc);
}
std::optional<Timestamp> sales_order_optional_timestamp_of(const db::Row& row,
                                                           std::string_view column) {
  auto at = row.optional_timestamp(column);
  if (!at) return std::nullopt;
  return Timestamp::from_sys_time(at->utc);
}
BusinessDate date_of(const db::Row& row, std::string_view column) {
  return BusinessDate(row.date(column));
}
std::optional<BusinessDate> sales_order_optional_date_of(const db::Row& row,
                                                         std::string_view column) {
  auto d = row.optional_date(column);
  if (!d) return std::nullopt;
  return BusinessDate(*d);
}
// A text column whose unreadable value counts as absent.
std::optional<std::string> sales_order_lenient_text(const db::Row& row, std::string_view column) {
  try {
    return row.optional_text(column);
  } catch (const db::Error&) {
    // Only database read errors are swallowed. The caller can't tell a NULL from an unreadable
    // value, so this suits display texts and not columns that decide something.
    return std::nullopt;
  }
}

// Changes only the bytes A to Z, whatever the locale, so other bytes, including those of UTF-8
// letters, pass through as they are. The two text parsers below use it to accept "Company" as well
// as "company".
std::string lower_ascii(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Builds the placeholders of an IN list, numbered upwards from `first`: first 2 and count 3 give
// "$2, $3, $4". A count of 0 gives an empty text and so an empty IN list, which is why the callers
// return before building a query for no ids.
std::string sales_order_in_list(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += "$" + std::to_string(first + i);
  }
  return out;
}

// The values that go with sales_order_in_list when it starts at 2: the tenant is $1 and the ids
// follow in the order given. With three ids that makes four values, $1 to $4. Both must be built
// from lists of the same length.
db::Values keyed(db::BackendKind b, const Uuid& tenant_id, const std::vector<Uuid>& ids) {
  db::Values values{db::uuid_value(b, tenant_id)};
  for (const auto& id : ids) values.push_back(db::uuid_value(b, id));
  return values;
}

// The 27 placeholders follow the column list, so a new column needs its place in both and in the
// value list of insert.
constexpr std::string_view kSalesOrderInsertOrderSql =
    "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, quotation_id, "
    "status, order_date, delivery_date, subtotal, tax_amount, discount_amount, shipping_amount, "
    "total_amount, paid_amount, shipping_address, notes, customer_notes, created_by, "
    "confirmed_by, confirmed_at, version, deleted_at, created_at, updated_at, bad_debt_amount, "
    "bad_debt_written_off_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
    "$14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24, $25, $26, $27)";

// The version is the literal 0 here, not a parameter, so a new line starts at 0 whatever its
// record holds. That is also why the placeholders run only to $20 for 21 columns. The values come
// from line_values with for_update false.
constexpr std::string_view kInsertLineSql =
    "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, custom_name, custom_unit, "
    "unit_id, bill_reference, stock_quantity, shipped_quantity, shipped_stock_quantity, "
    "unit_price, tax_rate, discount_rate, line_total, version, created_at, updated_at, "
    "bill_date, entered_quantity, entered_price) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, "
    "$11, $12, $13, $14, $15, 0, $16, $17, $18, $19, $20)";

// Setting deleted_at to NULL brings a removed line back when an edit names its id again. The order
// id and created_at are not set, so a line can't move to another order this way. $15 and $16 stand
// out of column order because the values follow line_values, where updated_at comes before the
// bill date.
constexpr std::string_view kUpdateLineSql =
    "UPDATE sales_order_items SET product_id = $3, custom_name = $4, custom_unit = $5, unit_id = "
    "$6, bill_reference = $7, stock_quantity = $8, shipped_quantity = $9, "
    "shipped_stock_quantity = $10, unit_price = $11, tax_rate = $12, discount_rate = $13, "
    "line_total = $14, bill_date = $16, entered_quantity = $17, entered_price = $18, version = "
    "version + 1, deleted_at = NULL, updated_at = $15 WHERE tenant_id = $1 AND id = $2";

// The same on SQLite when the line keeps its product, texts, unit, bill
// reference and liveness (an edit of its quantities, prices or rates): those
// columns are not set, so the line's entries in the indexes that hold only
// them (by product, by unit) stay as they are. It changes no row otherwise.
constexpr std::string_view kUpdateLineAmountsSql =
    "UPDATE sales_order_items SET stock_quantity = $8, shipped_quantity = $9, "
    "shipped_stock_quantity = $10, unit_price = $11, tax_rate = $12, discount_rate = $13, "
    "line_total = $14, bill_date = $16, entered_quantity = $17, entered_price = $18, version = "
    "version + 1, updated_at = $15 WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL AND "
    "product_id IS $3 AND custom_name IS $4 AND "
    "custom_unit IS $5 AND unit_id IS $6 AND bill_reference IS $7";

// $21 is the new version and $24 the one that must still be stored. created_by and created_at are
// left out and so survive each edit. There is no test of deleted_at in the condition, and the
// column is set from the record, so a loaded order's deletion mark is written as the record holds
// it.
constexpr std::string_view kSalesOrderUpdateOrderSql =
    "UPDATE sales_orders SET so_number = $3, customer_id = $4, location_id = $5, quotation_id = "
    "$6, status = $7, order_date = $8, delivery_date = $9, subtotal = $10, tax_amount = $11, "
    "discount_amount = $12, shipping_amount = $13, total_amount = $14, paid_amount = $15, "
    "shipping_address = $16, notes = $17, customer_notes = $18, confirmed_by = $19, "
    "confirmed_at = $20, version = $21, deleted_at = $22, updated_at = $23, bad_debt_amount = "
    "$25, bad_debt_written_off_at = $26 WHERE tenant_id = $1 AND id = $2 AND version = $24";

// The id breaks ties between lines created at the same moment, which keeps their sequence the same
// from one read to the next. get_many sorts its lines by the same two columns, so both loads show
// an order's lines alike.
constexpr std::string_view kLinesSql =
    "SELECT * FROM sales_order_items WHERE tenant_id = $1 AND so_id = $2 AND deleted_at IS NULL "
    "ORDER BY created_at, id";

constexpr std::string_view kSalesOrderChargesSql =
    "SELECT * FROM sales_order_charges WHERE tenant_id = $1 AND sales_order_id = $2 AND "
    "deleted_at IS NULL ORDER BY created_at";

// The estimated weight of the lines that follow "WHERE soi.tenant_id = $1
// AND ": each line's stock quantity times its unit's factor (a weight unit)
// or its product's weight, added exactly (on SQLite with the exact
// functions, never a floating SUM).
std::string weight_select(db::BackendKind b) {
  // The text starts after the SELECT keyword and ends in "AND ", so a caller may put further
  // columns before it and must follow it with a condition on the order. A weight unit takes
  // precedence over the product's own weight: 40 in a unit of factor 50 counts 2000, whereas 12
  // pieces of a product weighing 2.5 count 30. The joins are inner ones, so a line without a
  // product, a unit profile or a catalogue unit adds nothing.
  const bool pg = b == db::BackendKind::Postgres;
  const auto times = [&](const char* factor) {
    return pg ? "soi.stock_quantity * " + std::string(factor)
              : "exact_mul(soi.stock_quantity, " + std::string(factor) + ")";
  };
  return std::string(pg ? "COALESCE(SUM( CASE" : "COALESCE(exact_sum( CASE") +
         " WHEN uc.dimension_kind = 'weight' THEN " + times("uc.base_factor") + " ELSE " +
         times("p.weight_value") +
         " END ), 0) AS weight_kg FROM sales_order_items soi JOIN products p ON p.tenant_id = "
         "soi.tenant_id AND p.id = soi.product_id JOIN product_uom_profile pup ON pup.tenant_id = "
         "soi.tenant_id AND pup.product_id = soi.product_id JOIN unit_catalog uc ON uc.tenant_id "
         "= soi.tenant_id AND uc.id = pup.stock_unit_id WHERE soi.tenant_id = $1 AND ";
}

// Leaves out lines for which neither a weight unit nor a product weight gives a figure. It begins
// with AND because it follows the order condition that the caller adds to weight_select.
constexpr std::string_view kWeightCondition =
    " AND soi.deleted_at IS NULL AND (uc.dimension_kind = 'weight' OR p.weight_value IS NOT "
    "NULL)";

// Where line_values puts the line's updated_at for an update ($15).
constexpr std::size_t kLineStampValue = 14;

// Gives a line's values in the sequence of the statement they are meant for: 18 for the two update
// statements, 20 for the insert. The two lists are not interchangeable, since the update starts
// with tenant then id and the insert with id then tenant. Pairing the wrong flag with a statement
// would bind values to the wrong columns.
db::Values line_values(db::BackendKind b, const SalesOrderItem& l, bool for_update) {
  // Both update statements use this one list, so their placeholders must keep the same meaning. If
  // an entry is added before updated_at, kLineStampValue has to move with it, because update uses
  // that index to ignore the time when it compares lines.
  if (for_update) {
    return {db::uuid_value(b, l.tenant_id),
            db::uuid_value(b, l.id),
            db::optional_uuid_value(b, l.product_id),
            sales_order_text_or_null(l.custom_name),
            sales_order_text_or_null(l.custom_unit),
            db::optional_uuid_value(b, l.unit_id),
            sales_order_text_or_null(l.bill_reference),
            sales_order_amount(l.stock_quantity),
            sales_order_amount(l.shipped_quantity),
            sales_order_amount(l.shipped_stock_quantity),
            sales_order_amount(l.unit_price),
            sales_order_amount(l.tax_rate),
            sales_order_amount(l.discount_rate),
            sales_order_amount(l.line_total),
            sales_order_stamp(b, l.updated_at),
            sales_order_date_or_null(l.bill_date),
            entered_quantity_value(l.entered),
            entered_price_value(l.entered)};
  }
  return {db::uuid_value(b, l.id),
          db::uuid_value(b, l.tenant_id),
          db::uuid_value(b, l.so_id),
          db::optional_uuid_value(b, l.product_id),
          sales_order_text_or_null(l.custom_name),
          sales_order_text_or_null(l.custom_unit),
          db::optional_uuid_value(b, l.unit_id),
          sales_order_text_or_null(l.bill_reference),
          sales_order_amount(l.stock_quantity),
          sales_order_amount(l.shipped_quantity),
          sales_order_amount(l.shipped_stock_quantity),
          sales_order_amount(l.unit_price),
          sales_order_amount(l.tax_rate),
          sales_order_amount(l.discount_rate),
          sales_order_amount(l.line_total),
          sales_order_stamp(b, l.created_at),
          sales_order_stamp(b, l.updated_at),
          sales_order_date_or_null(l.bill_date),
          entered_quantity_value(l.entered),
          entered_price_value(l.entered)};
}

// `where` must begin with a space, as the join text before it ends without one. The orders table
// is named s here, and the join and both extra columns refer to that alias. Rows from this query
// carry allocated_amounts, which sales_order_from_row looks for.
std::string order_select(db::BackendKind b, std::string_view where) {
  return "SELECT s.*, " + std::string(creator_name_column(b)) + ", " + allocated_amounts_column(b) +
         " FROM sales_orders s " + creator_join(b) + std::string(where);
}

}  // namespace

// The position in kChargeKindTexts is cast straight to the enum, so that table must list its texts
// in the order of the enum's values. An unknown text raises an error rather than falling back to
// some kind, since a wrong kind would go unnoticed in the charges.
ChargeKind charge_kind_of(const std::string& stored) {
  const std::string text = lower_ascii(stored);
  for (std::size_t i = 0; i < domain::shared::kChargeKindTexts.size(); ++i) {
    if (domain::shared::kChargeKindTexts[i] == text) return static_cast<ChargeKind>(i);
  }
  throw db::Error::custom("charge_kind: invalid charge_kind: " + text);
}

// Only the two texts that replace_charges writes are accepted, in any letter case. Anything else
// is an error, because either guess would put the charge on the wrong party.
bool billed_to_company_of(const std::string& stored) {
  const std::string text = lower_ascii(stored);
  if (text == "company") return true;
  if (text == "customer") return false;
  throw db::Error::custom("billed_to: invalid billed_to: " + text);
}

// An SQL condition that is true while an order still has something to pay: its total less its live
// allocations in posted transactions. The limit of 0.00005 is half of the smallest stored step, so
// a remainder of 0.0001 counts as due and one of 0.00004 does not. The surrounding query must name
// the orders table s. An order without allocations compares its whole total, because the missing
// sum becomes 0.
std::string sales_order_balance_due_condition(db::BackendKind backend) {
  const std::string allocations =
      " FROM transaction_allocations ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND t.id "
      "= ta.transaction_id WHERE ta.tenant_id = s.tenant_id AND ta.applies_to_type = "
      "'sales_order' AND ta.applies_to_id = s.id AND ta.deleted_at IS NULL AND t.deleted_at IS "
      "NULL AND t.status = 'posted'";
  if (backend == db::BackendKind::Postgres)
    return "CAST(s.total_amount AS NUMERIC) - (COALESCE((SELECT SUM(ta.amount)" + allocations +
           "), 0)) > 0.00005";
  // SQLite uses the exact functions for the sum, the difference and the comparison, so that no
  // step passes through floating point. The limit is given as text for the same reason.
  return "exact_cmp(exact_sub(s.total_amount, COALESCE((SELECT exact_sum(ta.amount)" + allocations +
         "), 0)), '0.00005') > 0";
}

// Fetches the allocated amounts as one joined text instead of a sum, and sales_order_from_row adds
// them up. The filter is the same as in sales_order_balance_due_condition. If one changes without
// the other, a list of orders with a balance would disagree with the paid amount shown on them.
std::string allocated_amounts_column(db::BackendKind backend) {
  return "(SELECT " + finance::joined_amounts(backend, "ta.amount") +
         " FROM transaction_allocations ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND "
         "t.id = ta.transaction_id WHERE ta.tenant_id = s.tenant_id AND ta.applies_to_type = "
         "'sales_order' AND ta.applies_to_id = s.id AND ta.deleted_at IS NULL AND t.deleted_at IS "
         "NULL AND t.status = 'posted') AS allocated_amounts";
}

// Left joins keep an order in the result when its creator has no user row. SQLite also looks in a
// profile cache, and the alias upc exists only there, so this join and creator_name_column must be
// called with the same backend.
std::string creator_join(db::BackendKind backend) {
  std::string join =
      "LEFT JOIN users creator ON creator.id = s.created_by AND creator.tenant_id = s.tenant_id";
  if (backend == db::BackendKind::Sqlite) {
    join +=
        " LEFT JOIN user_profile_cache upc ON upc.user_id = s.created_by AND upc.tenant_id = "
        "s.tenant_id";
  }
  return join;
}

// On SQLite the user's own row wins and the cached profile fills in when that gives no name. With
// neither, the name is NULL and the order is still returned.
std::string_view creator_name_column(db::BackendKind backend) {
  return backend == db::BackendKind::Sqlite
             ? "COALESCE(creator.full_name, upc.full_name) AS creator_name"
             : "creator.full_name AS creator_name";
}

// Maps one order row. It needs the columns of the orders table plus a column for the allocated
// amount, so a plain SELECT * of the table is not enough. A missing or unreadable required value
// raises an error instead of giving a half-filled order. The creator's name is not part of the
// order and is read by the callers.
SalesOrder sales_order_from_row(const db::Row& row) {
  SalesOrder o;
  o.id = db::uuid_column(row, "id");
  o.tenant_id = db::uuid_column(row, "tenant_id");
  o.customer_id = db::uuid_column(row, "customer_id");
  o.location_id = db::uuid_column(row, "location_id");
  o.quotation_id = db::optional_uuid_column(row, "quotation_id");
  o.created_by = db::uuid_column(row, "created_by");
  o.confirmed_by = db::optional_uuid_column(row, "confirmed_by");
  o.so_number = row.optional_text("so_number");
  o.status = domain::trading::status_from_text(row.text("status"));
  o.order_date = date_of(row, "order_date");
  o.delivery_date = sales_order_optional_date_of(row, "delivery_date");
  o.subtotal = db::decimal_column(row, "subtotal");
  o.tax_amount = db::decimal_column(row, "tax_amount");
  o.discount_amount = db::decimal_column(row, "discount_amount");
  o.shipping_amount = db::decimal_column(row, "shipping_amount");
  o.total_amount = db::decimal_column(row, "total_amount");
  // The paid amount comes from the allocations, not from the stored paid_amount column. Rows of
  // order_select bring the single amounts as joined text, which are added here and brought to the
  // stored precision. A query without that text must supply the finished figure as
  // allocated_amount.
  o.paid_amount = row.has_column("allocated_amounts")
                      ? domain::trading::stored_amount(
                            finance::sum_joined_amounts(row.optional_text("allocated_amounts")))
                      : db::decimal_column(row, "allocated_amount");
  o.shipping_address = row.optional_text("shipping_address");
  o.notes = row.optional_text("notes");
  o.customer_notes = row.optional_text("customer_notes");
  o.confirmed_at = sales_order_optional_timestamp_of(row, "confirmed_at");
  o.version = row.i64("version");
  o.deleted_at = sales_order_optional_timestamp_of(row, "deleted_at");
  o.created_at = sales_order_timestamp_of(row, "created_at");
  o.updated_at = sales_order_timestamp_of(row, "updated_at");
  o.bad_debt_amount = db::optional_decimal_column(row, "bad_debt_amount");
  o.bad_debt_written_off_at = sales_order_optional_timestamp_of(row, "bad_debt_written_off_at");
  return o;
}

// Maps one line. Only the custom name and unit are read leniently. An unreadable quantity, price
// or bill reference stops the load. deleted_at is not carried over, so the queries have to filter
// out removed lines themselves.
SalesOrderItem sales_order_item_from_row(const db::Row& row) {
  SalesOrderItem l;
  l.id = db::uuid_column(row, "id");
  l.tenant_id = db::uuid_column(row, "tenant_id");
  l.so_id = db::uuid_column(row, "so_id");
  l.product_id = db::optional_uuid_column(row, "product_id");
  l.custom_name = sales_order_lenient_text(row, "custom_name");
  l.custom_unit = sales_order_lenient_text(row, "custom_unit");
  l.unit_id = db::optional_uuid_column(row, "unit_id");
  l.bill_reference = row.optional_text("bill_reference");
  l.bill_date = sales_order_optional_date_of(row, "bill_date");
  l.stock_quantity = db::decimal_column(row, "stock_quantity");
  l.shipped_quantity = db::decimal_column(row, "shipped_quantity");
  l.shipped_stock_quantity = db::decimal_column(row, "shipped_stock_quantity");
  l.unit_price = db::decimal_column(row, "unit_price");
  l.tax_rate = db::decimal_column(row, "tax_rate");
  // A NULL discount rate is taken as no discount, whereas the tax rate must be present.
  l.discount_rate = db::optional_decimal_column(row, "discount_rate").value_or(Decimal());
  l.line_total = db::decimal_column(row, "line_total");
  l.entered = entered_of(row);
  l.version = row.i64("version");
  l.created_at = sales_order_timestamp_of(row, "created_at");
  l.updated_at = sales_order_timestamp_of(row, "updated_at");
  return l;
}

// Maps one charge row. The kind and the billed party are checked against the known texts, so a
// single row with an unknown text makes the whole load of charges fail.
SalesOrderCharge charge_from_row(const db::Row& row) {
  SalesOrderCharge c;
  c.id = db::uuid_column(row, "id");
  c.tenant_id = db::uuid_column(row, "tenant_id");
  c.sales_order_id = db::uuid_column(row, "sales_order_id");
  c.charge_kind = charge_kind_of(row.text("charge_kind"));
  c.billed_to_company = billed_to_company_of(row.text("billed_to"));
  c.label = sales_order_lenient_text(row, "label");
  c.amount = db::decimal_column(row, "amount");
  // The flag is read as a number first, where anything but 0 means taxable. If the column can't be
  // read that way, it is read as a boolean, which lets one mapper serve both forms of the column.
  try {
    c.taxable = row.i64("taxable") != 0;
  } catch (const db::Error&) {
    c.taxable = row.boolean("taxable");
  }
  c.source_delivery_id = db::optional_uuid_column(row, "source_delivery_id");
  c.version = row.i64("version");
  // An unreadable deletion time counts as not deleted. The charge queries here already select only
  // rows where it is NULL, so the value doesn't decide which charges are returned.
  try {
    c.deleted_at = sales_order_optional_timestamp_of(row, "deleted_at");
  } catch (const db::Error&) {
    c.deleted_at = std::nullopt;
  }
  c.created_at = sales_order_timestamp_of(row, "created_at");
  c.updated_at = sales_order_timestamp_of(row, "updated_at");
  return c;
}

// Stores a new order and its lines. The order's id, times and version are taken from the record as
// they stand, while its number is not. Use the caller's transaction, so that the number, the order
// and the lines are kept or dropped together.
void SalesOrderRepository::insert(db::Executor& tx, const SalesOrder& o,
                                  const std::vector<SalesOrderItem>& lines) const {
  sales_order_guarded([&] {
    const auto b = tx.backend();
    // The number is drawn on the same executor as the insert, and o.so_number is ignored. The
    // record passed in is const and doesn't receive it, so a caller that needs the number has to
    // load the order again.
    const std::string number = utils::next_document_number(tx, o.tenant_id, "sales_order", clock_);
    logging::write(logging::Level::debug, kSalesOrderLogTarget,
                   "inserting sales order tenant_id={} customer_id={} location_id={} "
                   "created_by={} quotation_id={}",
                   o.tenant_id.to_string(), o.customer_id.to_string(), o.location_id.to_string(),
                   o.created_by.to_string(),
                   o.quotation_id ? o.quotation_id->to_string() : std::string());
    tx.execute(kSalesOrderInsertOrderSql,
               {db::uuid_value(b, o.id),
                db::uuid_value(b, o.tenant_id),
                db::Value::text(number),
                db::uuid_value(b, o.customer_id),
                db::uuid_value(b, o.location_id),
                db::optional_uuid_value(b, o.quotation_id),
                db::Value::text(std::string(domain::shared::to_text(o.status))),
                db::Value::date(o.order_date),
                sales_order_date_or_null(o.delivery_date),
                sales_order_amount(o.subtotal),
                sales_order_amount(o.tax_amount),
                sales_order_amount(o.discount_amount),
                sales_order_amount(o.shipping_amount),
                sales_order_amount(o.total_amount),
                sales_order_amount(o.paid_amount),
                sales_order_text_or_null(o.shipping_address),
                sales_order_text_or_null(o.notes),
                sales_order_text_or_null(o.customer_notes),
                db::uuid_value(b, o.created_by),
                db::optional_uuid_value(b, o.confirmed_by),
                sales_order_stamp_or_null(b, o.confirmed_at),
                db::Value::i64(o.version),
                sales_order_stamp_or_null(b, o.deleted_at),
                sales_order_stamp(b, o.created_at),
                sales_order_stamp(b, o.updated_at),
                amount_or_null(o.bad_debt_amount),
                sales_order_stamp_or_null(b, o.bad_debt_written_off_at)});
    // One statement per line, after the order they refer to. Each line must already carry its own
    // so_id and tenant_id, because both are bound from the line and not from the order. An order
    // without lines is stored without complaint.
    for (const auto& line : lines) tx.execute(kInsertLineSql, line_values(b, line, false));
  });
}

// Brings the stored charges of an order in line with the given list through reconcile_children,
// which receives a builder for the update and one for the insert. The id decides which stored row
// a charge belongs to, so a caller must keep the ids of charges it loaded.
void SalesOrderRepository::replace_charges(db::Executor& tx, const Uuid& tenant_id,
                                           const Uuid& order_id,
                                           const std::vector<SalesOrderCharge>& charges) const {
  sales_order_guarded([&] {
    const auto b = tx.backend();
    const Timestamp now = clock_.now();
    const auto billed = [](const SalesOrderCharge& c) {
      return db::Value::text(c.billed_to_company ? "company" : "customer");
    };
    const auto kind = [](const SalesOrderCharge& c) {
      return db::Value::text(std::string(domain::shared::to_text(c.charge_kind)));
    };
    utils::reconcile_children<SalesOrderCharge>(
        tx, tenant_id, order_id, charges, now, utils::child_tables::kSalesOrderCharges,
        [](const SalesOrderCharge& c) { return c.id; },
        [&](const SalesOrderCharge& c, db::BackendKind be) {
          // The tenant comes from the method's argument, not from the charge. $8 is the time and
          // $9 the source delivery, so the values follow the placeholder numbers and not the order
          // of the SET list. Clearing deleted_at revives a charge that was removed before, and the
          // version is counted up by the database.
          return db::Statement{
              "UPDATE sales_order_charges SET charge_kind = $3, label = $4, amount = $5, "
              "taxable = $6, billed_to = $7, source_delivery_id = $9, version = version + 1, "
              "deleted_at = NULL, updated_at = $8 WHERE tenant_id = $1 AND id = $2",
              {db::uuid_value(be, tenant_id), db::uuid_value(be, c.id), kind(c),
               sales_order_text_or_null(c.label), sales_order_amount(c.amount),
               db::Value::boolean(c.taxable), billed(c), sales_order_stamp(be, c.updated_at),
               db::optional_uuid_value(be, c.source_delivery_id)},
              be};
        },
        [&](const SalesOrderCharge& c, db::BackendKind be) {
          // The order id is bound from the charge itself, so each charge must already name the
          // order that is being edited. A new charge starts at version 0, whatever the record
          // holds.
          return db::Statement{
              "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, "
              "label, amount, taxable, billed_to, source_delivery_id, version, created_at, "
              "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0, $10, $11)",
              {db::uuid_value(be, c.id), db::uuid_value(be, tenant_id),
               db::uuid_value(be, c.sales_order_id), kind(c), sales_order_text_or_null(c.label),
               sales_order_amount(c.amount), db::Value::boolean(c.taxable), billed(c),
               db::optional_uuid_value(be, c.source_delivery_id),
               sales_order_stamp(be, c.created_at), sales_order_stamp(be, c.updated_at)},
              be};
        });
    (void)b;
  });
}

// Saves an edited order and then its lines. The caller has already raised o.version by one.
// `stored` holds the lines as they were loaded and serves to recognise lines the edit left alone;
// it may be empty, and then no such comparison is made.
void SalesOrderRepository::update(db::Executor& tx, const SalesOrder& o,
                                  const std::vector<SalesOrderItem>& lines,
                                  const std::vector<SalesOrderItem>& stored) const {
  sales_order_guarded([&] {
    const auto b = tx.backend();
    // Holds pointers into `stored`, which must therefore stay as it is until the lines are
    // reconciled.
    std::unordered_map<Uuid, const SalesOrderItem*> stored_by_id;
    stored_by_id.reserve(stored.size());
    for (const auto& l : stored) stored_by_id.emplace(l.id, &l);
    // Compared as they would be bound: the same stored text, whatever form
    // the stored line's figures were read from.
    const auto unchanged = [&](const SalesOrderItem& l) {
      // A line that isn't among the stored ones can't be called unchanged, so it goes on to be
      // written.
      const auto was = stored_by_id.find(l.id);
      if (was == stored_by_id.end()) return false;
      db::Values given = line_values(b, l, true);
      db::Values held = line_values(b, *was->second, true);
      // The time is made equal before comparing, because an edit may put a new updated_at on a
      // line that is otherwise the same. A line with quantity 5 before and after counts as
      // unchanged even if its two times differ, while a changed price still shows.
      given[kLineStampValue] = held[kLineStampValue];
      return given == held;
    };
    // The order is written first, on the condition that nobody else has saved it since it was
    // loaded. With o.version at 8 the row must still hold 7. If another user has already stored 8,
    // no row matches, and the check below reports it before the lines are touched.
    const auto changed = tx.execute(
        kSalesOrderUpdateOrderSql, {db::uuid_value(b, o.tenant_id),
                                    db::uuid_value(b, o.id),
                                    sales_order_text_or_null(o.so_number),
                                    db::uuid_value(b, o.customer_id),
                                    db::uuid_value(b, o.location_id),
                                    db::optional_uuid_value(b, o.quotation_id),
                                    db::Value::text(std::string(domain::shared::to_text(o.status))),
                                    db::Value::date(o.order_date),
                                    sales_order_date_or_null(o.delivery_date),
                                    sales_order_amount(o.subtotal),
                                    sales_order_amount(o.tax_amount),
                                    sales_order_amount(o.discount_amount),
                                    sales_order_amount(o.shipping_amount),
                                    sales_order_amount(o.total_amount),
                                    sales_order_amount(o.paid_amount),
                                    sales_order_text_or_null(o.shipping_address),
                                    sales_order_text_or_null(o.notes),
                                    sales_order_text_or_null(o.customer_notes),
                                    db::optional_uuid_value(b, o.confirmed_by),
                                    sales_order_stamp_or_null(b, o.confirmed_at),
                                    db::Value::i64(o.version),
                                    sales_order_stamp_or_null(b, o.deleted_at),
                                    sales_order_stamp(b, o.updated_at),
                                    db::Value::i64(o.version - 1),
                                    amount_or_null(o.bad_debt_amount),
                                    sales_order_stamp_or_null(b, o.bad_debt_written_off_at)});
    expect_changed<TradingError>(changed, "Sales order " + o.id.to_string() +
                                              " was modified by another user; please reload "
                                              "and retry");
    utils::reconcile_children<SalesOrderItem>(
        tx, o.tenant_id, o.id, lines, o.updated_at, utils::child_tables::kSalesOrderItems,
        [](const SalesOrderItem& l) { return l.id; },
        [](const SalesOrderItem& l, db::BackendKind be) {
          return db::Statement{std::string(kUpdateLineSql), line_values(be, l, true), be};
        },
        [](const SalesOrderItem& l, db::BackendKind be) {
          return db::Statement{std::string(kInsertLineSql), line_values(be, l, false), be};
        },
        [](const SalesOrderItem& l, db::BackendKind be) {
          // The narrow update compares columns with IS and a bound value, which SQLite accepts and
          // Postgres does not. Other backends therefore get an empty statement here.
          if (be != db::BackendKind::Sqlite) return db::Statement{{}, {}, be};
          return db::Statement{std::string(kUpdateLineAmountsSql), line_values(be, l, true), be};
        },
        stored.empty() ? std::function<bool(const SalesOrderItem&)>{} : unchanged);
  });
}

// Marks the order as deleted and leaves its lines and charges as they are. The reads of orders
// here filter on the order's own deleted_at, so that mark alone hides it. The version is neither
// checked nor raised, and an id that matches no row passes without an error.
void SalesOrderRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id,
                                       const Uuid& order_id) const {
  sales_order_guarded([&] {
    const auto b = tx.backend();
    // One reading of the clock serves both columns, so updated_at equals deleted_at on a deleted
    // order.
    const db::Value now = sales_order_stamp(b, clock_.now());
    tx.execute(
        "UPDATE sales_orders SET deleted_at = $3, updated_at = $4 WHERE tenant_id = $1 AND id = $2",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id), now, now});
  });
}

// Writes only the five computed amounts. The version and updated_at stay as they were, so a copy
// of the order that someone has open can still be saved afterwards, and the order doesn't move up
// in lists sorted by change time. The paid amount is not touched.
void SalesOrderRepository::store_amounts(db::Executor& tx, const SalesOrder& order) const {
  sales_order_guarded([&] {
    const auto b = tx.backend();
    tx.execute(
        "UPDATE sales_orders SET subtotal = $3, tax_amount = $4, discount_amount = $5, "
        "shipping_amount = $6, total_amount = $7 WHERE tenant_id = $1 AND id = $2",
        {db::uuid_value(b, order.tenant_id), db::uuid_value(b, order.id),
         sales_order_amount(order.subtotal), sales_order_amount(order.tax_amount),
         sales_order_amount(order.discount_amount), sales_order_amount(order.shipping_amount),
         sales_order_amount(order.total_amount)});
  });
}

// Here `version` is the one currently stored, unlike in update, where the record already carries
// the next one. A call with 7 matches a row at 7 and leaves it at 8, so the caller must continue
// with 8 for a further write.
void SalesOrderRepository::update_totals(db::Executor& tx, const Uuid& tenant_id,
                                         const Uuid& order_id, const Decimal& tax_amount,
                                         const Decimal& total_amount, std::int64_t version) const {
  const auto changed = sales_order_guarded([&] {
    const auto b = tx.backend();
    return tx.execute(
        "UPDATE sales_orders SET tax_amount = $3, total_amount = $4, version = $5, updated_at = "
        "$6 WHERE tenant_id = $1 AND id = $2 AND version = $7",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id), sales_order_amount(tax_amount),
         sales_order_amount(total_amount), db::Value::i64(version + 1),
         sales_order_stamp(b, clock_.now()), db::Value::i64(version)});
  });
  // No changed row means that the order is gone or has another version. Both are reported with the
  // same message, as the count alone can't tell them apart.
  expect_changed<TradingError>(changed, "Sales order " + order_id.to_string() +
                                            " was modified by another user; please reload and "
                                            "retry");
}

// Records what deliveries have done to an order: an optional new status, an optional delivery date
// and the shipped quantity of single lines. `version` is the stored one, as in update_totals. The
// order is updated even when neither option is given, so the version goes up with each call.
void SalesOrderRepository::record_delivery_progress(db::Executor& tx, const Uuid& tenant_id,
                                                    const Uuid& order_id, std::int64_t version,
                                                    const Timestamp& now,
                                                    const DeliveryProgress& progress) const {
  const auto changed = sales_order_guarded([&] {
    const auto b = tx.backend();
    std::string sql = "UPDATE sales_orders SET version = $3, updated_at = $4";
    // Five values are fixed, so the first optional one becomes $6 and the next $7. If only the
    // delivery date is given, it takes $6. The number is read from the size after the value is
    // added, which keeps text and values in step whichever options are present.
    db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, order_id),
                      db::Value::i64(version + 1), sales_order_stamp(b, now),
                      db::Value::i64(version)};
    if (progress.status) {
      values.push_back(db::Value::text(std::string(domain::shared::to_text(*progress.status))));
      sql += ", status = $" + std::to_string(values.size());
    }
    if (progress.delivery_date) {
      values.push_back(db::Value::date(*progress.delivery_date));
      sql += ", delivery_date = $" + std::to_string(values.size());
    }
    // A deleted order matches no row and is reported like one that someone else has changed.
    sql += " WHERE tenant_id = $1 AND id = $2 AND version = $5 AND deleted_at IS NULL";
    return tx.execute(sql, values);
  });
  expect_changed<TradingError>(changed, "Sales order " + order_id.to_string() +
                                            " was modified by another user; please reload and "
                                            "retry");
  // The lines come after the version check, so an outdated caller is turned away before a shipped
  // quantity is overwritten.
  sales_order_guarded([&] {
    const auto b = tx.backend();
    // The quantity is the new total shipped and not an addition: with 4 stored and 6 given, the
    // line holds 6. The same figure goes into both shipped columns. Lines that are not named keep
    // theirs.
    for (const auto& [line, quantity] : progress.shipped) {
      tx.execute(
          "UPDATE sales_order_items SET shipped_quantity = $3, shipped_stock_quantity = $3, "
          "version = version + 1, updated_at = $4 WHERE tenant_id = $1 AND id = $2",
          {db::uuid_value(b, tenant_id), db::uuid_value(b, line), sales_order_amount(quantity),
           sales_order_stamp(b, now)});
    }
  });
}

// The order kind selects sales orders in code that is shared through PaidOrder. It runs on the
// caller's executor, so amounts written earlier in the same transaction are taken into account.
Decimal SalesOrderRepository::refit_allocations(db::Executor& tx, const Uuid& tenant_id,
                                                const Uuid& order_id) const {
  return order_payment::refit_order_allocations(tx, tenant_id, order_id, PaidOrder::Sales, clock_);
}

void SalesOrderRepository::ensure_allocations_within_total(db::Executor& tx, const Uuid& tenant_id,
                                                           const Uuid& order_id) const {
  order_payment::check_allocation_within_total(tx, PaidOrder::Sales, tenant_id, order_id);
}

// Loads one order with its live lines and its creator's name, but without its charges, which
// load_charges fetches. It takes an executor so that it can be used inside a transaction and see
// that transaction's own writes. An order that is deleted or belongs to another tenant is reported
// as not found.
LoadedSalesOrder SalesOrderRepository::find(db::Executor& on, const Uuid& tenant_id,
                                            const Uuid& order_id) const {
  return sales_order_guarded([&] {
    const auto b = on.backend();
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)};
    // Order and lines are read with the same two keys in two statements. The order comes first, so
    // that a missing one ends the call before its lines are looked up.
    const auto header = on.fetch_optional(
        order_select(b, " WHERE s.tenant_id = $1 AND s.id = $2 AND s.deleted_at IS NULL"), keys);
    if (!header) throw TradingError(TradingError::Variant::SalesOrderNotFound);
    LoadedSalesOrder loaded{
        sales_order_from_row(*header), {}, sales_order_lenient_text(*header, "creator_name")};
    for (const auto& row : on.fetch_all(kLinesSql, keys)) {
      loaded.lines.push_back(sales_order_item_from_row(row));
    }
    return loaded;
  });
}

std::vector<SalesOrderCharge> SalesOrderRepository::load_charges(db::Executor& on,
                                                                 const Uuid& tenant_id,
                                                                 const Uuid& order_id) const {
  return sales_order_guarded([&] {
    const auto b = on.backend();
    std::vector<SalesOrderCharge> out;
    for (const auto& row : on.fetch_all(
             kSalesOrderChargesSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)})) {
      out.push_back(charge_from_row(row));
    }
    return out;
  });
}

// Gives one entry per delivery item, so a line shipped in two parts appears twice and the caller
// has to add up. Cancelled and deleted deliveries are left out, while those still under way are
// included and told apart by `delivered`. An item without a matching product is kept, with no
// product name.
std::vector<SalesOrderLineDelivery> SalesOrderRepository::line_deliveries(
    const Uuid& tenant_id, const Uuid& order_id) const {
  return sales_order_guarded([&] {
    const auto b = db_.backend();
    std::vector<SalesOrderLineDelivery> out;
    for (const auto& row : db_.fetch_all(
             "SELECT di.sales_order_item_id, d.delivery_number, p.name AS product_name, d.status, "
             "CAST(di.stock_quantity AS TEXT) AS stock_quantity "
             "FROM delivery_items di INNER JOIN deliveries d ON d.tenant_id = di.tenant_id AND "
             "d.id = di.delivery_id LEFT JOIN products p ON p.tenant_id = di.tenant_id AND p.id = "
             "di.product_id WHERE di.tenant_id = $1 AND d.sales_order_id = $2 AND d.status <> "
             "'cancelled' AND d.deleted_at IS NULL AND di.deleted_at IS NULL",
             {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)})) {
      SalesOrderLineDelivery d;
      d.sales_order_item_id = db::uuid_column(row, "sales_order_item_id");
      d.delivery_number = sales_order_lenient_text(row, "delivery_number");
      d.product_name = sales_order_lenient_text(row, "product_name");
      // A status that is missing or can't be read becomes an empty text, which the next line
      // counts as not delivered.
      d.status = sales_order_lenient_text(row, "status").value_or(std::string());
      d.delivered = d.status == "delivered";
      d.stock_quantity = db::decimal_column(row, "stock_quantity");
      out.push_back(std::move(d));
    }
    return out;
  });
}

// The weight of one order's lines as far as it can be worked out. Lines without a usable weight
// add nothing, so the figure may be below the true weight. An order without any such line gives 0.
Decimal SalesOrderRepository::estimated_weight_kg(const Uuid& tenant_id,
                                                  const Uuid& order_id) const {
  return sales_order_guarded([&] {
    const auto b = db_.backend();
    const auto row = db_.fetch_optional(
        "SELECT " + weight_select(b) + "soi.so_id = $2" + std::string(kWeightCondition),
        {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)});
    if (!row) return Decimal();
    return db::optional_decimal_column(*row, "weight_kg").value_or(Decimal());
  });
}

// Adds up what has come back per order line, counting completed returns only. The result is keyed
// by line id and not by order id, and a line with nothing returned has no entry, so callers must
// treat a missing key as 0.
std::unordered_map<Uuid, Decimal> SalesOrderRepository::returned_quantities_by_line(
    const Uuid& tenant_id, const std::vector<Uuid>& order_ids) const {
  std::unordered_map<Uuid, Decimal> out;
  if (order_ids.empty()) return out;
  sales_order_guarded([&] {
    const auto b = db_.backend();
    for (const auto& row : db_.fetch_all(
             "SELECT sri.sales_order_item_id, sri.stock_quantity FROM sales_return_items sri "
             "INNER JOIN sales_returns sr ON sr.tenant_id = sri.tenant_id AND sr.id = "
             "sri.sales_return_id WHERE sri.tenant_id = $1 AND sr.sales_order_id IN (" +
                 sales_order_in_list(2, order_ids.size()) +
                 ") AND sr.status = 'completed' AND sr.deleted_at IS NULL AND sri.deleted_at IS "
                 "NULL AND sri.sales_order_item_id IS NOT NULL",
             keyed(b, tenant_id, order_ids))) {
      // A new key starts at zero, so returns of 2 and 3 for the same line end up as 5. The adding
      // is done on Decimal values here rather than with SUM in the database.
      out[db::uuid_column(row, "sales_order_item_id")] += db::decimal_column(row, "stock_quantity");
    }
  });
  return out;
}

// Loads several orders with their lines in at most two queries. Orders that are deleted or unknown
// are simply missing from the result, unlike in find, so the caller can't rely on getting as many
// as it asked for. An id given twice still yields one order.
std::vector<LoadedSalesOrder> SalesOrderRepository::get_many(
    const Uuid& tenant_id, const std::vector<Uuid>& order_ids) const {
  // Each id becomes one bound parameter, so the list is limited before a query is built from it.
  if (order_ids.size() > kMaxOrderIds) {
    throw TradingError(TradingError::Variant::Validation, std::string(kTooManyIds));
  }
  std::vector<LoadedSalesOrder> out;
  if (order_ids.empty()) return out;
  sales_order_guarded([&] {
    const auto b = db_.backend();
    // Looked up by id; ordered here, most recently changed first (an ORDER BY
    // would draw the planner to the change-time index and every order of
    // the tenant).
    for (const auto& row :
         db_.fetch_all(order_select(b,
                                    " WHERE s.tenant_id = $1 AND s.deleted_at IS NULL AND "
                                    "s.id IN (" +
                                        sales_order_in_list(2, order_ids.size()) + ")"),
                       keyed(b, tenant_id, order_ids))) {
      out.push_back({sales_order_from_row(row), {}, sales_order_lenient_text(row, "creator_name")});
    }
    // With no order found there are no ids for the second query, and its IN list would be empty.
    if (out.empty()) return;
    // The arguments are swapped in the comparison, which puts the latest updated_at first. Orders
    // changed at the same moment are ordered by id, also descending, so that the result doesn't
    // vary between calls.
    std::sort(out.begin(), out.end(), [](const LoadedSalesOrder& a, const LoadedSalesOrder& x) {
      return std::tie(x.order.updated_at, x.order.id) < std::tie(a.order.updated_at, a.order.id);
    });
    std::vector<Uuid> found;
    // Filled only after sorting, because it stores indexes into the result. From here on the
    // result must not be reordered or shortened, or lines would land on the wrong order.
    std::unordered_map<Uuid, std::size_t> position;
    for (std::size_t i = 0; i < out.size(); ++i) {
      found.push_back(out[i].order.id);
      position[out[i].order.id] = i;
    }
    // Asks only for the orders that were found, so each line's order has an entry in the position
    // map. The rows arrive sorted over all orders together, which leaves the lines of each single
    // order in creation order.
    for (const auto& row :
         db_.fetch_all("SELECT * FROM sales_order_items WHERE tenant_id = $1 AND so_id IN (" +
                           sales_order_in_list(2, found.size()) +
                           ") AND deleted_at IS NULL ORDER BY created_at, id",
                       keyed(b, tenant_id, found))) {
      auto line = sales_order_item_from_row(row);
      out[position.at(line.so_id)].lines.push_back(std::move(line));
    }
  });
  return out;
}

// Fetches the charges of many orders in one query and groups them by order. An order without
// charges has no entry in the map, and within an order the charges keep the order of their
// creation time.
std::unordered_map<Uuid, std::vector<SalesOrderCharge>> SalesOrderRepository::load_charges_many(
    const Uuid& tenant_id, const std::vector<Uuid>& order_ids) const {
  std::unordered_map<Uuid, std::vector<SalesOrderCharge>> out;
  if (order_ids.empty()) return out;
  sales_order_guarded([&] {
    const auto b = db_.backend();
    for (const auto& row : db_.fetch_all(
             "SELECT * FROM sales_order_charges WHERE tenant_id = $1 AND sales_order_id IN (" +
                 sales_order_in_list(2, order_ids.size()) +
                 ") AND deleted_at IS NULL ORDER BY created_at",
             keyed(b, tenant_id, order_ids))) {
      auto charge = charge_from_row(row);
      // The key is still readable here, since the charge is moved only inside push_back, after the
      // map entry has been found.
      out[charge.sales_order_id].push_back(std::move(charge));
    }
  });
  return out;
}

// The same sum as estimated_weight_kg for many orders at once. Because the rows are grouped, an
// order without a line of known weight yields no row and has no entry, where the single call
// returns 0. Callers should read a missing key as 0.
std::unordered_map<Uuid, Decimal> SalesOrderRepository::estimated_weights_kg(
    const Uuid& tenant_id, const std::vector<Uuid>& order_ids) const {
  std::unordered_map<Uuid, Decimal> out;
  if (order_ids.empty()) return out;
  sales_order_guarded([&] {
    const auto b = db_.backend();
    for (const auto& row :
         db_.fetch_all("SELECT soi.so_id, " + weight_select(b) + "soi.so_id IN (" +
                           sales_order_in_list(2, order_ids.size()) + ")" +
                           std::string(kWeightCondition) + " GROUP BY soi.so_id",
                       keyed(b, tenant_id, order_ids))) {
      out[db::uuid_column(row, "so_id")] = db::decimal_column(row, "weight_kg");
    }
  });
  return out;
}

// Takes one live location of the tenant. Having none is an error, because the caller expects an id
// and there is no sensible empty one.
Uuid SalesOrderRepository::default_location(const Uuid& tenant_id) const {
  const auto row = sales_order_guarded([&] {
    const auto b = db_.backend();
    return db_.fetch_optional(
        "SELECT id FROM locations WHERE tenant_id = $1 AND deleted_at IS NULL LIMIT 1",
        {db::uuid_value(b, tenant_id)});
  });
  if (!row) throw TradingError(TradingError::Variant::Repository, "No active location found");
  // Reading the id can fail on a malformed value, so it is wrapped as well, although the query is
  // already done.
  return sales_order_guarded([&] { return db::uuid_column(*row, "id"); });
}

// A deleted customer and one of another tenant both count as not existing. The query selects a
// constant because only the presence of a row matters.
bool SalesOrderRepository::customer_exists(const Uuid& tenant_id, const Uuid& customer_id) const {
  return sales_order_guarded([&] {
    const auto b = db_.backend();
    return db_
        .fetch_optional(
            "SELECT 1 AS found FROM customers c WHERE c.tenant_id = $1 AND c.id = $2 AND "
            "c.deleted_at IS NULL",
            {db::uuid_value(b, tenant_id), db::uuid_value(b, customer_id)})
        .has_value();
  });
}

// Has three outcomes that callers must keep apart: nothing when the tenant is missing or deleted,
// a JSON null when the settings are empty or can't be read, and otherwise the parsed settings.
std::optional<nlohmann::json> SalesOrderRepository::tenant_settings(const Uuid& tenant_id) const {
  const auto row = sales_order_guarded([&] {
    const auto b = db_.backend();
    return db_.fetch_optional("SELECT settings FROM tenants WHERE id = $1 AND deleted_at IS NULL",
                              {db::uuid_value(b, tenant_id)});
  });
  if (!row) return std::nullopt;
  try {
    const auto text = row->optional_json("settings");
    if (!text) return nlohmann::json();
    // With exceptions switched off, malformed text gives a discarded JSON value instead of an
    // error. It is neither null nor an object, so a caller should check the type before looking up
    // a key.
    return nlohmann::json::parse(*text, nullptr, false);
  } catch (const db::Error&) {
    // An unreadable column is treated like an empty one, so a tenant with damaged settings still
    // counts as present.
    return nlohmann::json();
  }
}

}  // namespace ferrovane::persistence::trading
