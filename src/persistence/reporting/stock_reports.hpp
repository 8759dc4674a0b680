// The statements of the stock reports: valuation, reorder level, idle stock,
// turnover, the movement ledger with its reference look-ups, transfers and
// stock-take variances.
//
// Rules 1, 2, 4, 5 and 6 of rules.hpp hold here (quantities in scaled
// sums, the columns named *_scaled). Instants are compared as the stock ledger compares them: on
// SQLite through datetime() (the stored RFC 3339 texts may carry offsets), against the first
// moment of a day of the tenant (persistence/db/business_day.hpp), so the ranges' days are the
// workspace's business days. Every failure is CustomerProgramsError Repository. With a sink
// (row_stream.hpp), a read hands it each row as the statement is stepped and gives back no rows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/row_stream.hpp"

namespace ferrovane::persistence::reporting::stock {

using domain::shared::BusinessDate;
using domain::shared::Uuid;

// The receipt-cost condition of the valuation's average cost (alias il).
inline constexpr std::string_view kReceiptCostCondition =
    "(il.movement_type IN ('receipt','production_in') OR (il.movement_type = 'correction' AND "
    "il.reference_type = 'purchase_order'))";

// The kept month sums of the stock ledger (SQLite, the desktop's own table,
// migrations/local/kept_tables/stock_month_sums.cpp): per tenant, product, location and
// UTC month of the performed time, the live entries' scaled quantity, the
// receipts' scaled quantity and value (as the valuation adds them up), what
// left stock (the negative quantities) and the last sale's time, kept by
// triggers under every write of the ledger. The valuation, the idle stock and
// the turnover add up the whole UTC months of their range from it and read
// only the instants of a month their range cuts from the ledger. A sum that left
// SQLite's integers (it turned REAL) makes them walk the ledger as before.
inline constexpr std::string_view kStockMonthSumsTable = "local_stock_month_sums";
inline constexpr std::array<std::string_view, 3> kStockMonthSumsTriggers{
    "local_stock_month_sums_insert", "local_stock_month_sums_update",
    "local_stock_month_sums_delete"};

// A kept row with a sum past the integer range (the partial index
// local_stock_month_sums_odd holds them).
inline constexpr std::string_view kStockMonthOdd =
    "(typeof(quantity) <> 'integer' OR typeof(receipt_quantity) <> 'integer' OR "
    "typeof(receipt_value) <> 'integer' OR typeof(outgoing) <> 'integer')";

// What one ledger row (`row`: "new", "old" or an alias) adds to its month, as
// SQLite expressions: the month ('YYYY-MM'), the kept columns, and whether
// the row is counted at all (live, with a time that parses).
struct StockMonthTerms {
  std::string month;
  std::string quantity;
  std::string receipt_quantity;
  std::string receipt_value;
  std::string outgoing;
  std::string last_sale;
  std::string counted;
};
StockMonthTerms stock_month_terms(std::string_view row);

// One pass over the ledger before `day_after`, per product and location at
// every location: the stock (quantity_scaled) and the receipts' quantity
// (receipt_quantity_scaled) and value (receipt_value_scaled8: the sum of the
// scaled quantity times the scaled unit cost, eight places), with
// product_id, location_id, product_name, sku, unit, location_name and
// cost_price; live products only, ordered by product and location name. On
// SQLite a value beyond the integers comes back as a floating-point text (or
// the statement fails): the caller then falls back to the two statements
// below.
std::vector<db::Row> valuation_sums(db::Executor& db, const Uuid& tenant,
                                    const BusinessDate& day_after,
                                    const db::RowSink* sink = nullptr);
// Stock per product and location from the ledger before `day_after`
// (product_id, product_name, sku, quantity_scaled, unit, location_name,
// cost_price), live products only, ordered by product name: every row (the
// caller caps the list after summing the figures over all of them).
std::vector<db::Row> valuation_rows(db::Executor& db, const Uuid& tenant,
                                    const std::optional<Uuid>& location,
                                    const BusinessDate& day_after,
                                    const db::RowSink* sink = nullptr);
// Receipt quantities before `day_after` per product and unit cost, at every
// location (product_id, cost_scaled, quantity_scaled).
std::vector<db::Row> receipt_cost_rows(db::Executor& db, const Uuid& tenant,
                                       const BusinessDate& day_after);

// Active products with a reorder level whose stock (its snapshots) is below
// it, per location (product_name, sku, quantity_scaled, unit, low_stock_threshold,
// location_name, stock_status "low" or "never_stocked"); every row.
std::vector<db::Row> low_stock_rows(db::Executor& db, const Uuid& tenant,
                                    const std::optional<Uuid>& location,
                                    const db::RowSink* sink = nullptr);

// Positive stock at the end of the range with no sale from `cutoff` on
// (product_name, sku, quantity_scaled, unit, location_name, last_sale_date),
// the largest idle stock first.
std::vector<db::Row> slow_moving_rows(db::Executor& db, const Uuid& tenant,
                                      const BusinessDate& cutoff, const BusinessDate& day_after,
                                      const std::optional<Uuid>& location, std::int64_t cap,
                                      const db::RowSink* sink = nullptr);

// One row per product with stock snapshots: what left stock in the range
// (units_sold_scaled, positive) and the stock now (current_stock_scaled),
// the most sold first.
std::vector<db::Row> turnover_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                   const BusinessDate& day_after,
                                   const std::optional<Uuid>& location, std::int64_t cap,
                                   const db::RowSink* sink = nullptr);

// The ledger lines of the range, newest first, with the numbers of the
// documents they reference.
std::vector<db::Row> movement_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                   const BusinessDate& day_after,
                                   const std::optional<Uuid>& location,
                                   const std::optional<Uuid>& product, std::int64_t cap,
                                   const db::RowSink* sink = nullptr);
// The display texts of identifiers named in movement notes and references:
// (id, text) pairs from deliveries, sales orders, purchase orders and sales
// order lines ("item (<product>)"), in that order, looked up in batches; a
// failing look-up adds nothing.
std::vector<std::pair<std::string, std::string>> movement_reference_texts(
    db::Executor& db, const Uuid& tenant, const std::vector<Uuid>& ids);

// Transfers created in the range, newest first; `either` keeps those that
// leave or reach that location (a branch user's transfers).
std::vector<db::Row> transfer_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                   const BusinessDate& day_after,
                                   const std::optional<Uuid>& from_location,
                                   const std::optional<Uuid>& to_location,
                                   const std::optional<Uuid>& either, std::int64_t cap,
                                   const db::RowSink* sink = nullptr);

// The lines of stock takes created in the range, newest take first.
std::vector<db::Row> stock_take_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                     const BusinessDate& day_after,
                                     const std::optional<Uuid>& location, std::int64_t cap,
                                     const db::RowSink* sink = nullptr);

}  // namespace ferrovane::persistence::reporting::stock
