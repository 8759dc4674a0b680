/*
 * Declares eight operations reports. Seven are plain lists: a column table and a small function
 * that hands the tenant, the range, the filters it uses, the cap and the sink to one persistence
 * query, whose rows go to that sink. The returns and damage report has its own run function,
 * because its statement gives a record as several rows, one for each operand line, which must be
 * folded into one shown row and three totals. That folding relies on a record's rows arriving
 * together.
 */
#include "application/reporting/operations_executors.hpp"

#include "application/reporting/cells.hpp"
#include "application/reporting/declared.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/reporting/operations_reports.hpp"

namespace ferrovane::application::reporting::operations {

namespace {

namespace orp = persistence::reporting::operations;
using domain::errors::CustomerProgramsError;
using domain::shared::Decimal;
using domain::shared::Uuid;
namespace d = declared;

// Reads a decimal the record cannot do without: a failed read becomes a repository error with the
// same text and ends the report. The operand lines are read with decimal_value instead, where a
// missing value counts as zero.
Decimal required_decimal(const persistence::db::RowView& row, const cells::StepColumn& c) {
  try {
    return cells::stepped::decimal(row, c);
  } catch (const std::exception& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
}

// The list columns of each report, in the order shown.
constexpr d::Column kQuotationColumns[] = {d::date("date"),          d::text("quote_number"),
                                           d::text("customer_name"), d::money("total_amount"),
                                           d::code("status"),        d::code("converted")};
constexpr d::Column kDeliveryColumns[] = {d::date("scheduled_date"), d::text("delivery_number"),
                                          d::text("customer_name"),  d::text("driver_name"),
                                          d::code("status"),         d::instant("dispatched_at"),
                                          d::instant("delivered_at")};
constexpr d::Column kDriverColumns[] = {d::text("driver_name"), d::text("vehicle_number"),
                                        d::count("delivery_count"), d::count("completed_count")};
// A record's amount is worked out from its lines.
constexpr d::Column kReturnsDamageColumns[] = {d::date("date"),
                                               d::code("record_type"),
                                               d::text("reference_number"),
                                               d::code("status"),
                                               d::worked("amount", d::Kind::Money),
                                               d::text("reason")};
// The order is that of the sums passed to tiles in run_returns_damage. These ids are not the
// record types: damage_case, for one, feeds damage_loss.
constexpr d::Tile kReturnsDamageTiles[] = {{"sales_returns", "Sales Return Refunds"},
                                           {"purchase_returns", "Purchase Return Value"},
                                           {"damage_loss", "Damage Loss"}};
// The two totals are shown under one name and read from another, so total_gross takes its value
// from gross_scaled.
constexpr d::Column kPayrollColumns[] = {d::date("period_start"),
                                         d::date("period_end"),
                                         d::date("pay_date"),
                                         d::text("run_number"),
                                         d::code("status"),
                                         d::count("employee_count"),
                                         d::money_sum_or_null("total_gross", "gross_scaled"),
                                         d::money_sum_or_null("total_net", "net_scaled")};
constexpr d::Column kInvestmentColumns[] = {d::text("investor_name"), d::money("principal_amount"),
                                            d::date("start_date"),    d::date("end_date"),
                                            d::code("status"),        d::text("investment_number")};
constexpr d::Column kPointsColumns[] = {d::text("customer_name"),
                                        d::quantity_sum("total_points", "points_scaled"),
                                        d::count("entry_count")};
constexpr d::Column kCustomerActivityColumns[] = {
    d::text("customer_name"), d::text("city"), d::count("order_count"),
    d::money_sum_or_null("total_purchased", "total_scaled"), d::date("last_order_date")};

// Folds the streamed rows into records. A sales return with amount 0 and lines of 2 at 10 and 1 at
// 5 runs through 0, 20 and 25, shows one row of 25, and adds 25 to the sales figure once the
// record is closed.
shaping::ReportContent run_returns_damage(const d::Report& report, persistence::db::Executor& db,
                                          const Uuid& tenant, const params::ReportParams& p) {
  shaping::ReportContent out = d::content_of(report);
  cells::RowCells shown(d::column_reads(report));
  // Tells "no record yet" from a record whose type and id both read as empty, which would equal
  // the two empty strings below.
  bool any = false;
  // Type and id are kept as own strings because they are compared on later calls of the sink,
  // while the views below belong to the row at hand.
  std::string current_type;
  std::string current_id;
  std::size_t records = 0;
  Decimal running(0);
  // Per kind: the exact sum of the records' amounts.
  Decimal sales = cells::four_place_zero(), purchases = sales, damage = sales;
  // A record of another type is still listed but adds to none of the three sums.
  const auto add_to_kind = [&](std::string_view type, const Decimal& amount) {
    if (type == "sales_return") sales = Decimal::add(sales, amount);
    if (type == "purchase_return") purchases = Decimal::add(purchases, amount);
    if (type == "damage_case") damage = Decimal::add(damage, amount);
  };
  // The statement's record and its operand lines.
  enum : std::size_t { kType, kId, kAmount, kQuantity, kUnitCost };
  // The names must stand in the order of the enum above, whose values index them.
  cells::StepColumns col{"record_type", "id", "amount", "quantity", "unit_cost"};
  // Where the record's amount stands among its cells.
  constexpr std::size_t kShownAmount = d::index_of(kReturnsDamageColumns, "amount");
  // A record's rows are consecutive: its first row gives its cells, every
  // row adds its line to the record's amount.
  const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
    col.find_on(row);
    const std::string_view type = cells::stepped::optional_text(row, col[kType]).value_or("");
    const std::string_view id = cells::stepped::optional_text(row, col[kId]).value_or("");
    // Type and id together make the key, so a sales return and a damage case with the same id stay
    // two records. The finished record is added to its kind first, before its type and running
    // amount are overwritten.
    if (!any || current_type != type || current_id != id) {
      if (any) add_to_kind(current_type, running);
      any = true;
      current_type.assign(type);
      current_id.assign(id);
      // The record's own amount is read from its first row alone and is the base for its lines.
      // Adding it on each row would count it once per line.
      running = required_decimal(row, col[kAmount]);
      out.rows.push_back(shown.cells(row));
      ++records;
    }
    // A line without a unit cost counts as zero.
    const auto quantity = cells::stepped::decimal_value(row, col[kQuantity]).value_or(Decimal(0));
    const auto cost = cells::stepped::decimal_value(row, col[kUnitCost]).value_or(Decimal(0));
    Decimal line = Decimal::mul(quantity, cost);
    // A damage line changes sign before it is added: quantity -3 at cost 5 gives -15 and raises
    // the loss by 15.
    if (type == "damage_case") line = line.negated();
    running = Decimal::add(running, line);
    // The cell is rewritten after each line, so it is right whenever the record ends. The running
    // amount itself stays uncut, and the kind sums are built from that.
    out.rows.back()[kShownAmount] = shaping::cut_to_four_places(running);
  };
  orp::returns_damage_rows(db, tenant, p.date_from, p.date_to, p.location_id, cells::kRowCap,
                           &sink);
  // No further row follows to close the last record, so it is added here; without this its amount
  // would be missing from the tiles. With no rows at all there is nothing to add.
  if (any) add_to_kind(current_type, running);
  out.summary = d::tiles(report, {sales, purchases, damage});
  // The cap is measured in records, not in the rows received, since a record with many lines is
  // still one shown row.
  out.capped = cells::at_cap(records);
  return out;
}

}  // namespace

// The function captures nothing; what it needs arrives in the StatementCall. Besides the range, no
// filter of the parameters is handed on.
const d::Report quotation_conversion{
    "quotation_conversion", kQuotationColumns, [](const d::StatementCall& c) {
      orp::quotation_rows(c.db, c.tenant, c.p.date_from, c.p.date_to, c.cap, c.sink);
    }};

// Narrows by driver as well as by location.
const d::Report delivery_performance{
    "delivery_performance", kDeliveryColumns, [](const d::StatementCall& c) {
      orp::delivery_rows(c.db, c.tenant, c.p.date_from, c.p.date_to, c.p.driver_id, c.p.location_id,
                         c.cap, c.sink);
    }};

const d::Report driver_activity{"driver_activity", kDriverColumns, [](const d::StatementCall& c) {
                                  orp::driver_rows(c.db, c.tenant, c.p.date_from, c.p.date_to,
                                                   c.p.location_id, c.cap, c.sink);
                                }};

const d::Report returns_damage_summary{"returns_damage_summary", kReturnsDamageColumns, nullptr,
                                       kReturnsDamageTiles, &run_returns_damage};

const d::Report payroll_summary{"payroll_summary", kPayrollColumns, [](const d::StatementCall& c) {
                                  orp::payroll_rows(c.db, c.tenant, c.p.date_from, c.p.date_to,
                                                    c.p.location_id, c.cap, c.sink);
                                }};

const d::Report investment_summary{
    "investment_summary", kInvestmentColumns, [](const d::StatementCall& c) {
      orp::investment_rows(c.db, c.tenant, c.p.date_from, c.p.date_to, c.cap, c.sink);
    }};

const d::Report loyalty_points_summary{
    "loyalty_points_summary", kPointsColumns, [](const d::StatementCall& c) {
      orp::points_rows(c.db, c.tenant, c.p.date_from, c.p.date_to, c.cap, c.sink);
    }};

// Hands on the customer and the location, so the list can be held to one customer or one place.
const d::Report customer_activity{
    "customer_activity", kCustomerActivityColumns, [](const d::StatementCall& c) {
      orp::customer_activity_rows(c.db, c.tenant, c.p.date_from, c.p.date_to, c.p.customer_id,
                                  c.p.location_id, c.cap, c.sink);
    }};

}  // namespace ferrovane::application::reporting::operations
