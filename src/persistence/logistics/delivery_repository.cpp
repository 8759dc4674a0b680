/*
 * Stores deliveries with their lines and activity trail in SQL and reads them back, tenant by
 * tenant. Writes run on the executor the caller passes in, so the caller decides which of them
 * belong together; reads run on the repository's own db_. Small readers turn rows into structs by
 * column name, matching helpers turn fields into typed parameters, and a guard around the database
 * work reports failures as LogisticsError. Lines are retired by setting deleted_at rather than
 * removed, which is why the line reads filter on it. A delivery's weight is worked out from its
 * lines once they are loaded.
 */
#include "persistence/logistics/delivery_repository.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/trading/sales_order.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/rows_keeping.hpp"

namespace ferrovane::persistence::logistics {

namespace {

using domain::errors::LogisticsError;

// Runs a repository body and hands back whatever it returns, so one wrapper serves bodies that
// return a row, an optional or nothing. The reading of the rows belongs inside it as much as the
// SQL does, since the column readers throw db::Error too.
template <class Body>
decltype(auto) delivery_guarded(Body&& body) {
  return repo_call<LogisticsError>(std::forward<Body>(body));
}

db::Value delivery_stamp(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}
// The NULL keeps its kind, so an absent time is bound as a timestamp and not as an untyped value;
// the helpers below do the same for text and dates.
db::Value stamp_or_null(db::BackendKind b, const std::optional<Timestamp>& t) {
  return t ? delivery_stamp(b, *t) : db::Value::null(db::ValueKind::timestamp);
}
db::Value delivery_text_or_null(const std::optional<std::string>& v) {
  return v ? db::Value::text(*v) : db::Value::null(db::ValueKind::text);
}
db::Value date_or_null(const std::optional<BusinessDate>& d) {
  return d ? db::Value::date(*d) : db::Value::null(db::ValueKind::date);
}
// Quantities and amounts as stored: four fraction digits.
db::Value amount(const Decimal& v) {
  return db::Value::decimal(domain::finance::stored_money(v));
}
// Written as a two-way choice: a value other than Company is stored as "customer", so a further
// BilledTo member would need its own branch here and in billed_of().
db::Value billed_or_null(const std::optional<BilledTo>& v) {
  if (!v) return db::Value::null(db::ValueKind::text);
  return db::Value::text(*v == BilledTo::Company ? "company" : "customer");
}

// A decimal column at its stored four places (the SQLite columns have
// numeric affinity and give back 2 for 2.0000).
Decimal four(const db::Row& row, std::string_view column) {
  return Decimal::rescale(db::decimal_column(row, column), 4);
}

Timestamp timestamp_of(const db::Row& row, std::string_view column) {
  return Timestamp::from_sys_time(row.timestamp(column).utc);
}
std::optional<Timestamp> optional_timestamp_of(const db::Row& row, std::string_view column) {
  auto at = row.optional_timestamp(column);
  if (!at) return std::nullopt;
  return Timestamp::from_sys_time(at->utc);
}
// A joined text column: NULL, or a value that is no text, is absent.
std::optional<std::string> joined_text(const db::Row& row, std::string_view column) {
  try {
    return row.optional_text(column);
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

// An unknown text throws instead of being passed over, so one such row makes a whole list() or
// order_lines() call fail.
DeliveryStatus status_of(const db::Row& row) {
  const std::string text = row.text("status");
  const auto status = domain::logistics::delivery_status_from_text(text);
  if (!status) throw db::Error::custom("status: invalid delivery status: " + text);
  return *status;
}

// Text other than the two known words reads as absent, and is then written back as NULL if the row
// goes through update().
std::optional<BilledTo> billed_of(const db::Row& row) {
  const auto text = joined_text(row, "delivery_charge_billed_to");
  if (text == std::optional<std::string>("customer")) return BilledTo::Customer;
  if (text == std::optional<std::string>("company")) return BilledTo::Company;
  return std::nullopt;
}

// Serves both the plain `SELECT *` and the joined select: columns are found by name, and the joins
// alias their own columns (driver_status, customer_name), so id, status and version here are the
// delivery's. A new join column must keep to such an alias, or it could be taken for a delivery
// column.
DeliveryRow row_of(const db::Row& row) {
  DeliveryRow d;
  d.id = db::uuid_column(row, "id");
  d.tenant_id = db::uuid_column(row, "tenant_id");
  d.delivery_number = row.optional_text("delivery_number");
  d.reference = row.optional_text("reference");
  d.vehicle_number = row.optional_text("vehicle_number");
  d.sales_order_id = db::uuid_column(row, "sales_order_id");
  d.customer_id = db::uuid_column(row, "customer_id");
  d.from_location_id = db::uuid_column(row, "from_location_id");
  d.driver_id = db::optional_uuid_column(row, "driver_id");
  d.status = status_of(row);
  if (auto day = row.optional_date("scheduled_date")) d.scheduled_date = BusinessDate(*day);
  d.dispatched_at = optional_timestamp_of(row, "dispatched_at");
  d.delivered_at = optional_timestamp_of(row, "delivered_at");
  d.delivery_address = row.optional_text("delivery_address");
  d.pod_reference = row.optional_text("pod_reference");
  d.pod_url = row.optional_text("pod_url");
  d.notes = row.optional_text("notes");
  d.delivery_charge_amount = four(row, "delivery_charge_amount");
  d.delivery_charge_billed_to = billed_of(row);
  d.delivery_charge_note = row.optional_text("delivery_charge_note");
  d.version = row.i64("version");
  d.created_at = timestamp_of(row, "created_at");
  d.updated_at = timestamp_of(row, "updated_at");
  return d;
}

// Fills the header and the joined names only. The items, activity and weight_kg are left to the
// caller, and the weight must come after the items it is summed from.
DeliveryDetail detail_of(const db::Row& row) {
  DeliveryDetail d;
  d.row = row_of(row);
  d.customer_name = joined_text(row, "customer_name");
  d.customer_code = joined_text(row, "customer_code");
  d.customer_phone = joined_text(row, "customer_phone");
  d.sales_order_number = joined_text(row, "sales_order_number");
  d.driver_name = joined_text(row, "driver_name");
  d.driver_phone = joined_text(row, "driver_phone");
  d.driver_status = joined_text(row, "driver_status");
  d.from_location_code = joined_text(row, "from_location_code");
  d.from_location_name = joined_text(row, "from_location_name");
  return d;
}

// The names come from left joins, so a line whose product or unit row is gone still comes back,
// with its name, SKU or unit code absent.
DeliveryItemDetail item_of(const db::Row& row) {
  DeliveryItemDetail i;
  i.item.id = db::uuid_column(row, "id");
  i.item.tenant_id = db::uuid_column(row, "tenant_id");
  i.item.delivery_id = db::uuid_column(row, "delivery_id");
  i.item.product_id = db::uuid_column(row, "product_id");
  i.item.unit_id = db::uuid_column(row, "unit_id");
  i.item.sales_order_item_id = db::uuid_column(row, "sales_order_item_id");
  i.item.stock_quantity = four(row, "stock_quantity");
  i.item.delivered_quantity = four(row, "delivered_quantity");
  i.product_name = joined_text(row, "product_name");
  i.product_sku = joined_text(row, "product_sku");
  i.unit_code = joined_text(row, "unit_code");
  // Kilograms per stock unit: the stock unit's base factor when it weighs,
  // else the product's weight; none without the product, its unit profile
  // and its stock unit.
  if (joined_text(row, "weight_stock_unit")) {
    // A stock unit of dimension "weight" with base factor 50 gives 50 kg per unit, whatever the
    // product's own weight; with another dimension and a product weight of 2.5 it gives 2.5.
    // Either column may be NULL, which leaves kg_per_unit empty.
    const bool weighs =
        joined_text(row, "weight_dimension") == std::optional<std::string>("weight");
    i.kg_per_unit = weighs ? db::optional_decimal_column(row, "weight_base_factor")
                           : db::optional_decimal_column(row, "weight_product_value");
  }
  return i;
}

// The kilograms of one delivery's lines (four places).
Decimal kilograms(const std::vector<DeliveryItemDetail>& items) {
  // Lines without a known weight add nothing, so the total can be lower than the real load. 10
  // units at 2.5 kg and 4 at 50 kg make 225. Rounding is done once, on the sum, so small fractions
  // are not lost line by line.
  Decimal sum;
  for (const auto& i : items) {
    if (i.kg_per_unit) sum = sum + i.item.stock_quantity * *i.kg_per_unit;
  }
  return domain::finance::stored_money(sum);
}

// The action and actor_name are required text, while actor_id and reason may be NULL, so an entry
// without an actor id still carries a name.
DeliveryActivityRow activity_of(const db::Row& row) {
  DeliveryActivityRow a;
  a.id = db::uuid_column(row, "id");
  a.tenant_id = db::uuid_column(row, "tenant_id");
  a.delivery_id = db::uuid_column(row, "delivery_id");
  a.action = row.text("action");
  a.actor_id = db::optional_uuid_column(row, "actor_id");
  a.actor_name = row.text("actor_name");
  a.occurred_at = timestamp_of(row, "occurred_at");
  a.reason = row.optional_text("reason");
  return a;
}

// placeholders(2, 3) gives "$2, $3, $4". A count of 0 gives an empty string; both users pass a
// count above zero.
std::string placeholders(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.append(", ");
    out.append("$").append(std::to_string(first + i));
  }
  return out;
}

// The left joins keep a delivery whose customer, order or location row is missing. Only the driver
// join also demands a live row, so a deleted driver's name, phone and status read as absent while
// driver_id stays. An empty phone falls back to the mobile number. The text ends in a blank, so
// callers append their WHERE straight on.
constexpr std::string_view kDetailSelect =
    "SELECT d.*, c.name AS customer_name, c.code AS customer_code, "
    "COALESCE(NULLIF(c.phone, ''), c.mobile) AS customer_phone, so.so_number AS "
    "sales_order_number, drv.name AS driver_name, drv.phone AS driver_phone, drv.status AS "
    "driver_status, loc.code AS from_location_code, loc.name AS from_location_name FROM "
    "deliveries d LEFT JOIN customers c ON c.tenant_id = d.tenant_id AND c.id = d.customer_id "
    "LEFT JOIN sales_orders so ON so.tenant_id = d.tenant_id AND so.id = d.sales_order_id LEFT "
    "JOIN drivers drv ON drv.tenant_id = d.tenant_id AND drv.id = d.driver_id AND drv.deleted_at "
    "IS NULL LEFT JOIN locations loc ON loc.tenant_id = d.tenant_id AND loc.id = "
    "d.from_location_id ";

// A line with its names and what its weight is worked out from (the stock
// unit of the product's unit profile, the product's own weight).
constexpr std::string_view kItemSelect =
    "SELECT di.*, p.name AS product_name, p.sku AS product_sku, u.code AS unit_code, "
    "p.weight_value AS weight_product_value, wu.id AS weight_stock_unit, wu.dimension_kind AS "
    "weight_dimension, wu.base_factor AS weight_base_factor FROM delivery_items di LEFT JOIN "
    "products p ON p.tenant_id = di.tenant_id AND p.id = di.product_id LEFT JOIN unit_catalog u "
    "ON u.tenant_id = di.tenant_id AND u.id = di.unit_id LEFT JOIN product_uom_profile pup ON "
    "pup.tenant_id = di.tenant_id AND pup.product_id = p.id LEFT JOIN unit_catalog wu ON "
    "wu.tenant_id = di.tenant_id AND wu.id = pup.stock_unit_id ";

// With the tenant id in $1 a full batch binds 401 values, which bounds the parameters of one
// statement however many deliveries a list returns.
constexpr std::size_t kBatch = 400;  // ids per IN list

// `head` + "$first, ..., $(first + count - 1)" + `tail`, built by appending.
std::string with_placeholders(std::string_view head, std::size_t first, std::size_t count,
                              std::string_view tail) {
  std::string out;
  // Six characters a placeholder cover the longest one a full batch makes, "$401, ", so the
  // appended text fits the space reserved.
  out.reserve(head.size() + tail.size() + count * 6);
  out.append(head);
  out.append(placeholders(first, count));
  out.append(tail);
  return out;
}

}  // namespace

// Writes the header first and then the lines that carry its id, and returns the number stored.
// `row` is const and is not filled in, so a caller who left the number out learns it only from the
// return value. The version starts at 0, whatever row.version holds.
std::string DeliveryRepository::insert(db::Executor& tx, const DeliveryRow& row,
                                       const std::vector<DeliveryItemRow>& items) const {
  static const std::string sql =
      "INSERT INTO deliveries (id, tenant_id, delivery_number, reference, sales_order_id, "
      "customer_id, from_location_id, driver_id, status, scheduled_date, dispatched_at, "
      "delivered_at, delivery_address, pod_reference, pod_url, notes, version, created_at, "
      "updated_at, vehicle_number, delivery_charge_amount, delivery_charge_billed_to, "
      "delivery_charge_note) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, "
      "$15, $16, 0, $17, $18, $19, $20, $21, $22)";
  return delivery_guarded([&] {
    const auto b = tx.backend();
    // A number given in the row is kept as it is; otherwise the next one for the tenant is drawn
    // on the same executor as the insert that uses it.
    const std::string number =
        row.delivery_number ? *row.delivery_number
                            : utils::next_document_number(tx, row.tenant_id, "delivery", clock_);
    tx.execute(sql, {db::uuid_value(b, row.id),
                     db::uuid_value(b, row.tenant_id),
                     db::Value::text(number),
                     delivery_text_or_null(row.reference),
                     db::uuid_value(b, row.sales_order_id),
                     db::uuid_value(b, row.customer_id),
                     db::uuid_value(b, row.from_location_id),
                     db::optional_uuid_value(b, row.driver_id),
                     db::Value::text(std::string(to_text(row.status))),
                     date_or_null(row.scheduled_date),
                     stamp_or_null(b, row.dispatched_at),
                     stamp_or_null(b, row.delivered_at),
                     delivery_text_or_null(row.delivery_address),
                     delivery_text_or_null(row.pod_reference),
                     delivery_text_or_null(row.pod_url),
                     delivery_text_or_null(row.notes),
                     delivery_stamp(b, row.created_at),
                     delivery_stamp(b, row.updated_at),
                     delivery_text_or_null(row.vehicle_number),
                     amount(row.delivery_charge_amount),
                     billed_or_null(row.delivery_charge_billed_to),
                     delivery_text_or_null(row.delivery_charge_note)});
    // A new delivery has no lines to retire.
    insert_items(tx, row.tenant_id, row.id, items);
    return number;
  });
}

// The WHERE clause asks for the version the caller read and the SET clause stores that plus one.
// Of two callers that both read version 3, the first makes it 4 and the second then matches no
// row. The delivery number, order, customer and created_at are not in the SET list, so changes to
// them in `row` are ignored. `row` itself keeps the old version, so a second update needs the row
// read again or its version raised.
void DeliveryRepository::update(db::Executor& tx, const DeliveryRow& row) const {
  static const std::string sql =
      "UPDATE deliveries SET driver_id = $3, from_location_id = $4, status = $5, scheduled_date "
      "= $6, dispatched_at = $7, delivered_at = $8, delivery_address = $9, pod_reference = $10, "
      "pod_url = $11, notes = $12, reference = $13, version = $14, updated_at = $15, "
      "vehicle_number = $17, delivery_charge_amount = $18, delivery_charge_billed_to = $19, "
      "delivery_charge_note = $20 WHERE tenant_id = $1 AND id = $2 AND version = $16 AND "
      "deleted_at IS NULL";
  const auto changed = delivery_guarded([&] {
    const auto b = tx.backend();
    // The new version is $14 and the one to match is $16. The values are bound by position, so a
    // new column needs its number and its place in this list changed together.
    return tx.execute(sql, {db::uuid_value(b, row.tenant_id),
                            db::uuid_value(b, row.id),
                            db::optional_uuid_value(b, row.driver_id),
                            db::uuid_value(b, row.from_location_id),
                            db::Value::text(std::string(to_text(row.status))),
                            date_or_null(row.scheduled_date),
                            stamp_or_null(b, row.dispatched_at),
                            stamp_or_null(b, row.delivered_at),
                            delivery_text_or_null(row.delivery_address),
                            delivery_text_or_null(row.pod_reference),
                            delivery_text_or_null(row.pod_url),
                            delivery_text_or_null(row.notes),
                            delivery_text_or_null(row.reference),
                            db::Value::i64(row.version + 1),
                            delivery_stamp(b, row.updated_at),
                            db::Value::i64(row.version),
                            delivery_text_or_null(row.vehicle_number),
                            amount(row.delivery_charge_amount),
                            billed_or_null(row.delivery_charge_billed_to),
                            delivery_text_or_null(row.delivery_charge_note)});
  });
  // The count is 0 for an unknown id, another tenant's delivery and a deleted one as well as for a
  // stale version, so these cases cannot be told apart here.
  expect_changed<LogisticsError>(changed, "version mismatch");
}

// Retires the live lines and inserts `items` as new rows under the same timestamp. Retiring has to
// come first: its WHERE clause takes each live line of the delivery, so run afterwards it would
// retire the new ones too. Retired rows stay in the table, so the new lines need ids of their own
// even where nothing else about them changed. An empty list leaves the delivery without live
// lines. These are separate statements, so they stand or fall together only if `tx` is a
// transaction.
void DeliveryRepository::replace_items(db::Executor& tx, const Uuid& tenant_id,
                                       const Uuid& delivery_id,
                                       const std::vector<DeliveryItemRow>& items) const {
  static const std::string retire =
      "UPDATE delivery_items SET deleted_at = $3, version = version + 1, updated_at = $3 WHERE "
      "tenant_id = $1 AND delivery_id = $2 AND deleted_at IS NULL";
  const Timestamp now = clock_.now();
  delivery_guarded([&] {
    const auto b = tx.backend();
    tx.execute(retire, {db::uuid_value(b, tenant_id), db::uuid_value(b, delivery_id),
                        delivery_stamp(b, now)});
  });
  insert_lines(tx, tenant_id, delivery_id, items, now);
}

// Adds lines next to those already there without retiring any; replace_items() is the one that
// swaps the set.
void DeliveryRepository::insert_items(db::Executor& tx, const Uuid& tenant_id,
                                      const Uuid& delivery_id,
                                      const std::vector<DeliveryItemRow>& items) const {
  insert_lines(tx, tenant_id, delivery_id, items, clock_.now());
}

// Shared by insert_items() and replace_items(). Lines written by one call tie on created_at, so
// the reads, which sort by created_at and then id, return them in id order and not in the order of
// `items`. An empty list sends no statement.
void DeliveryRepository::insert_lines(db::Executor& tx, const Uuid& tenant_id,
                                      const Uuid& delivery_id,
                                      const std::vector<DeliveryItemRow>& items,
                                      const Timestamp& now) const {
  delivery_guarded([&] {
    const auto b = tx.backend();
    // One multi-row insert per batch (eight values a line).
    for (std::size_t from = 0; from < items.size(); from += 100) {
      // 250 lines go out as statements of 100, 100 and 50; a full one binds 900 values.
      const std::size_t to = std::min(items.size(), from + 100);
      std::string sql =
          "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
          "sales_order_item_id, stock_quantity, delivered_quantity, version, created_at, "
          "updated_at) VALUES ";
      db::Values values;
      values.reserve((to - from) * 9);
      for (std::size_t i = from; i < to; ++i) {
        // Numbering restarts with each statement. The first line is ($1 to $8, 0, $9, $9); the
        // second has n = 9 and is ($10 to $17, 0, $18, $18). The ninth value is the timestamp,
        // bound once and used for both created_at and updated_at; the literal 0 is the version.
        const auto n = (i - from) * 9;
        if (i > from) sql += ", ";
        const std::string stamp_at = "$" + std::to_string(n + 9);
        sql.append("(").append(placeholders(n + 1, 8)).append(", 0, ").append(stamp_at);
        sql.append(", ").append(stamp_at).append(")");
        const auto& it = items[i];
        // The values must follow the column list above, with the timestamp last. A further bound
        // column changes the 9 in the reserve, in `n` and in the stamp's number, and the 8 given
        // to placeholders(), all together.
        values.push_back(db::uuid_value(b, it.id));
        values.push_back(db::uuid_value(b, tenant_id));
        values.push_back(db::uuid_value(b, delivery_id));
        values.push_back(db::uuid_value(b, it.product_id));
        values.push_back(db::uuid_value(b, it.unit_id));
        values.push_back(db::uuid_value(b, it.sales_order_item_id));
        values.push_back(amount(it.stock_quantity));
        values.push_back(amount(it.delivered_quantity));
        values.push_back(delivery_stamp(b, now));
      }
      tx.execute(sql, values);
    }
  });
}

// The event time, $7, also fills created_at and updated_at, so the entry carries the moment the
// event took place and not the moment it was written.
void DeliveryRepository::insert_activity(db::Executor& tx, const DeliveryActivityRow& a) const {
  static const std::string sql =
      "INSERT INTO delivery_activity (id, tenant_id, delivery_id, action, actor_id, actor_name, "
      "occurred_at, reason, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, "
      "$8, 0, $7, $7)";
  delivery_guarded([&] {
    const auto b = tx.backend();
    tx.execute(sql, {db::uuid_value(b, a.id), db::uuid_value(b, a.tenant_id),
                     db::uuid_value(b, a.delivery_id), db::Value::text(a.action),
                     db::optional_uuid_value(b, a.actor_id), db::Value::text(a.actor_name),
                     delivery_stamp(b, a.occurred_at), delivery_text_or_null(a.reason)});
  });
}

// Marks the live lines as delivered in full with one statement, overwriting quantities already
// recorded: a line of 12 with 5 delivered ends at 12. It neither looks at nor changes the
// delivery's own status, and a delivery without live lines is no error.
void DeliveryRepository::deliver_all_lines(db::Executor& tx, const Uuid& tenant_id,
                                           const Uuid& delivery_id, const Timestamp& now) const {
  static const std::string sql =
      "UPDATE delivery_items SET delivered_quantity = stock_quantity, version = version + 1, "
      "updated_at = $3 WHERE tenant_id = $1 AND delivery_id = $2 AND deleted_at IS NULL";
  delivery_guarded([&] {
    const auto b = tx.backend();
    tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, delivery_id),
                     delivery_stamp(b, now)});
  });
}

// Runs up to three queries: the header, the lines and, if with_trail is set, the activity, newest
// first. Without the flag `activity` is left empty, which does not mean that there is none. A
// missing or deleted delivery, or one of another tenant, throws DeliveryNotFound before the lines
// are read.
DeliveryDetail DeliveryRepository::find_detail(const Uuid& tenant_id, const Uuid& id,
                                               bool with_trail) const {
  static const std::string sql =
      std::string(kDetailSelect) + "WHERE d.tenant_id = $1 AND d.id = $2 AND d.deleted_at IS NULL";
  static const std::string items_sql =
      std::string(kItemSelect) +
      "WHERE di.delivery_id = $2 AND di.tenant_id = $1 AND di.deleted_at IS NULL ORDER BY "
      "di.created_at, di.id";
  static const std::string activity_sql =
      "SELECT * FROM delivery_activity WHERE delivery_id = $2 AND tenant_id = $1 ORDER BY "
      "occurred_at DESC, id DESC";
  return delivery_guarded([&] {
    const auto b = db_.backend();
    // One key list serves all three statements, so each must number the tenant $1 and the delivery
    // $2, even where its SQL names the delivery first.
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, id)};
    auto row = db_.fetch_optional(sql, keys);
    if (!row) throw LogisticsError(LogisticsError::Variant::DeliveryNotFound);
    DeliveryDetail d = detail_of(*row);
    for (const auto& r : db_.fetch_all(items_sql, keys)) d.items.push_back(item_of(r));
    if (with_trail) {
      for (const auto& r : db_.fetch_all(activity_sql, keys)) d.activity.push_back(activity_of(r));
    }
    d.weight_kg = kilograms(d.items);
    return d;
  });
}

// The bare header, without joined names, lines or weight. Its version is the one update()
// compares, so code that reads, changes and writes a delivery must pass that version on untouched.
DeliveryRow DeliveryRepository::find_row(const Uuid& tenant_id, const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM deliveries WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return delivery_guarded([&] {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw LogisticsError(LogisticsError::Variant::DeliveryNotFound);
    return row_of(*row);
  });
}

// Loads the headers with one query and their lines with one query per batch of ids, instead of one
// per delivery. The trail is not loaded, so `activity` stays empty here. The lines of a delivery
// come in the same order as from find_detail().
std::vector<DeliveryDetail> DeliveryRepository::list(const Uuid& tenant_id,
                                                     const DeliveryFilter& filter) const {
  return delivery_guarded([&] {
    const auto b = db_.backend();
    std::string sql(kDetailSelect);
    sql.append("WHERE d.tenant_id = $1 AND d.deleted_at IS NULL");
    db::Values values{db::uuid_value(b, tenant_id)};
    // Each value is pushed before its placeholder is written, so values.size() is its number. With
    // both filters and a limit, the order is $2, the location $3, the limit $4 and the offset $5;
    // with the location filter alone the location is $2.
    if (filter.sales_order_id) {
      values.push_back(db::uuid_value(b, *filter.sales_order_id));
      sql.append(" AND d.sales_order_id = $").append(std::to_string(values.size()));
    }
    if (filter.from_location_id) {
      values.push_back(db::uuid_value(b, *filter.from_location_id));
      sql.append(" AND d.from_location_id = $").append(std::to_string(values.size()));
    }
    // One order's deliveries come by the order index and are sorted after
    // (the unary + keeps the list index from walking the tenant's
    // deliveries for the sort); the tenant's or a branch's list walks its
    // index newest first.
    sql += filter.sales_order_id ? " ORDER BY +d.created_at DESC, +d.id DESC"
                                 : " ORDER BY d.created_at DESC, d.id DESC";
    // The offset counts only together with a limit; without one it is ignored and the whole list
    // comes back.
    if (filter.limit) {
      values.push_back(db::Value::i64(*filter.limit));
      sql.append(" LIMIT $").append(std::to_string(values.size()));
      values.push_back(db::Value::i64(filter.offset));
      sql.append(" OFFSET $").append(std::to_string(values.size()));
    }
    std::vector<DeliveryDetail> out;
    // Maps a delivery id to its position in `out`. An index stays right while `out` grows, where a
    // pointer to an element could be left dangling.
    std::unordered_map<Uuid, std::size_t> at;
    for (const auto& row : db_.fetch_all(sql, values)) {
      out.push_back(detail_of(row));
      at.emplace(out.back().row.id, out.size() - 1);
    }
    // The lines of exactly these deliveries, by the delivery index.
    for (std::size_t from = 0; from < out.size(); from += kBatch) {
      const std::size_t to = std::min(out.size(), from + kBatch);
      // The tenant takes $1, so the ids of the batch start at $2. 900 deliveries make batches of
      // 400, 400 and 100; with no deliveries the loop does not run and no line query is sent.
      db::Values ids{db::uuid_value(b, tenant_id)};
      for (std::size_t i = from; i < to; ++i) ids.push_back(db::uuid_value(b, out[i].row.id));
      static const std::string head = std::string(kItemSelect) + "WHERE di.delivery_id IN (";
      const std::string items_sql = with_placeholders(
          head, 2, to - from,
          ") AND di.tenant_id = $1 AND di.deleted_at IS NULL ORDER BY di.created_at, di.id");
      // The rows are sorted over the whole batch, so lines of different deliveries can be mixed.
      // Appending each to its own delivery as it comes keeps the order inside that delivery.
      for (const auto& r : db_.fetch_all(items_sql, ids)) {
        auto item = item_of(r);
        const auto found = at.find(item.item.delivery_id);
        if (found != at.end()) out[found->second].items.push_back(std::move(item));
      }
    }
    for (auto& d : out) d.weight_kg = kilograms(d.items);
    return out;
  });
}

// Returns the order whatever its status and hands the status on, so whether it can be delivered is
// for the caller to judge. nullopt means that the tenant has no live order with this id. An order
// without live lines comes back with `lines` empty, and a line without a product is kept with its
// product id absent.
std::optional<DeliverableOrder> DeliveryRepository::deliverable_order(
    const Uuid& tenant_id, const Uuid& sales_order_id) const {
  static const std::string order_sql =
      "SELECT id, customer_id, status FROM sales_orders WHERE tenant_id = $1 AND id = $2 AND "
      "deleted_at IS NULL";
  static const std::string lines_sql =
      "SELECT id, product_id, stock_quantity FROM sales_order_items WHERE so_id = $2 AND "
      "tenant_id = $1 AND deleted_at IS NULL ORDER BY created_at, id";
  return delivery_guarded([&]() -> std::optional<DeliverableOrder> {
    const auto b = db_.backend();
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, sales_order_id)};
    auto row = db_.fetch_optional(order_sql, keys);
    if (!row) return std::nullopt;
    DeliverableOrder o;
    o.id = db::uuid_column(*row, "id");
    o.customer_id = db::uuid_column(*row, "customer_id");
    o.status = domain::trading::status_from_text(row->text("status"));
    for (const auto& r : db_.fetch_all(lines_sql, keys)) {
      o.lines.push_back({db::uuid_column(r, "id"), db::optional_uuid_column(r, "product_id"),
                         four(r, "stock_quantity")});
    }
    return o;
  });
}

// Gives one entry per live line of the order's live deliveries, newest delivery first. No delivery
// status is left out; each entry carries it for the caller to filter by. A delivery without live
// lines does not show up, since the join needs a line. Sorting by d.id as well keeps the lines of
// deliveries created at the same moment grouped.
std::vector<OrderDeliveryLine> DeliveryRepository::order_lines(const Uuid& tenant_id,
                                                               const Uuid& sales_order_id) const {
  // The order's few deliveries by the order index, then each one's lines
  // by the delivery index, sorted afterwards: CROSS JOIN keeps the
  // deliveries outermost, and the unary + keeps the list index (tenant,
  // created) from serving the sort. Left to itself, on statistics gathered
  // before the tenant's first delivery, the planner walked every line of
  // the tenant by the order-line index, or every delivery by the list
  // index: a cost that grows with the tenant's deliveries.
  static const std::string sql =
      "SELECT d.id AS delivery_id, d.status, di.sales_order_item_id, di.product_id, "
      "di.stock_quantity, p.name AS product_name, p.sku AS product_sku FROM deliveries d CROSS "
      "JOIN delivery_items di ON di.delivery_id = d.id AND di.tenant_id = d.tenant_id AND "
      "di.deleted_at IS NULL LEFT JOIN products p ON p.tenant_id = di.tenant_id AND p.id = "
      "di.product_id WHERE d.tenant_id = $1 AND d.sales_order_id = $2 AND d.deleted_at IS NULL "
      "ORDER BY +d.created_at DESC, +d.id DESC, di.created_at, di.id";
  return delivery_guarded([&] {
    const auto b = db_.backend();
    std::vector<OrderDeliveryLine> out;
    for (const auto& r :
         db_.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, sales_order_id)})) {
      OrderDeliveryLine l;
      l.delivery_id = db::uuid_column(r, "delivery_id");
      l.status = status_of(r);
      l.sales_order_item_id = db::uuid_column(r, "sales_order_item_id");
      l.product_id = db::uuid_column(r, "product_id");
      l.stock_quantity = four(r, "stock_quantity");
      l.product_name = joined_text(r, "product_name");
      l.product_sku = joined_text(r, "product_sku");
      out.push_back(std::move(l));
    }
    return out;
  });
}

// Unlike the other delivery reads this one does not filter on deleted_at, so the order of a
// deleted delivery is still found. nullopt means that the tenant has no delivery with this id at
// all.
std::optional<Uuid> DeliveryRepository::sales_order_of(const Uuid& tenant_id,
                                                       const Uuid& delivery_id) const {
  static const std::string sql =
      "SELECT sales_order_id FROM deliveries WHERE tenant_id = $1 AND id = $2";
  return delivery_guarded([&]() -> std::optional<Uuid> {
    const auto b = db_.backend();
    auto row =
        db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, delivery_id)});
    if (!row) return std::nullopt;
    return db::uuid_column(*row, "sales_order_id");
  });
}

// There are two levels of absence: nullopt means that the tenant has no live driver with this id,
// while a LiveDriver with an empty vehicle_number is a driver who exists but has no number stored.
std::optional<DeliveryRepository::LiveDriver> DeliveryRepository::live_driver(
    const Uuid& tenant_id, const Uuid& driver_id) const {
  static const std::string sql =
      "SELECT vehicle_number FROM drivers WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return delivery_guarded([&]() -> std::optional<LiveDriver> {
    const auto b = db_.backend();
    const auto row =
        db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, driver_id)});
    if (!row) return std::nullopt;
    return LiveDriver{joined_text(*row, "vehicle_number")};
  });
}

// Uses the same conditions as live_driver() but asks only whether a row exists. The two WHERE
// clauses must change together, or the methods would disagree on who is live.
bool DeliveryRepository::driver_is_live(const Uuid& tenant_id, const Uuid& driver_id) const {
  static const std::string sql =
      "SELECT 1 AS found FROM drivers WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return delivery_guarded([&] {
    const auto b = db_.backend();
    return db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, driver_id)})
        .has_value();
  });
}

// The part of the query after the count is generated from the first entry of kDriverNamedBy,
// picked by position, so the order of that list matters here. The generated text has to take the
// tenant as $1 and the driver as $2, the order in which they are bound.
std::int64_t DeliveryRepository::count_open_by_driver(const Uuid& tenant_id,
                                                      const Uuid& driver_id) const {
  // The deliveries that keep a driver, as the server counts them at push.
  static const std::string sql =
      "SELECT COUNT(*) AS cnt " +
      utils::rows_keeping_sql(domain::shared::lifecycle::kDriverNamedBy[0]);
  return delivery_guarded([&] {
    const auto b = db_.backend();
    auto row =
        db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, driver_id)});
    return row ? row->i64("cnt") : 0;
  });
}

}  // namespace ferrovane::persistence::logistics
