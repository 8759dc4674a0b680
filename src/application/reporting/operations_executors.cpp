#include "application/reporting/operations_executors.hpp"

#include "application/reporting/cells.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/reporting/operations_reports.hpp"

namespace ferrovane::application::reporting::operations {

namespace {

namespace orp = persistence::reporting::operations;
using domain::errors::CustomerProgramsError;
using domain::shared::Decimal;
using nlohmann::json;

Decimal required_decimal(const persistence::db::RowView& row, const cells::StepColumn& c) {
  try {
    return cells::stepped::decimal(row, c);
  } catch (const std::exception& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
}

}  // namespace

shaping::ReportContent quotation_conversion(persistence::db::Executor& db,
                                            const domain::shared::Uuid& tenant,
                                            const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"date", "quote_number", "customer_name", "total_amount", "status", "converted"};
  cells::ListRows rows(out.rows, out.columns, {{"total_amount", cells::Read::Amount}});
  orp::quotation_rows(db, tenant, p.date_from, p.date_to, cells::kRowCap, rows.sink());
  out.capped = cells::at_cap(out.rows.size());
  return out;
}

shaping::ReportContent delivery_performance(persistence::db::Executor& db,
                                            const domain::shared::Uuid& tenant,
                                            const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"scheduled_date", "delivery_number", "customer_name", "driver_name",
                 "status",         "dispatched_at",   "delivered_at"};
  cells::StepColumns col{"scheduled_date", "delivery_number", "customer_name", "driver_name",
                         "status",         "dispatched_at",   "delivered_at"};
  const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
    col.find_on(row);
    out.rows.push_back(
        cells::row_of(cells::stepped::text(row, col[0]), cells::stepped::text(row, col[1]),
                      cells::stepped::text(row, col[2]), cells::stepped::text(row, col[3]),
                      cells::stepped::text(row, col[4]), cells::stepped::instant(row, col[5]),
                      cells::stepped::instant(row, col[6])));
  };
  orp::delivery_rows(db, tenant, p.date_from, p.date_to, p.driver_id, p.location_id,
                     cells::kRowCap, &sink);
  out.capped = cells::at_cap(out.rows.size());
  return out;
}

shaping::ReportContent driver_activity(persistence::db::Executor& db,
                                       const domain::shared::Uuid& tenant,
                                       const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"driver_name", "vehicle_number", "delivery_count", "completed_count"};
  cells::ListRows rows(out.rows, out.columns);
  orp::driver_rows(db, tenant, p.date_from, p.date_to, p.location_id, cells::kRowCap,
                   rows.sink());
  out.capped = cells::at_cap(out.rows.size());
  return out;
}

shaping::ReportContent returns_damage_summary(persistence::db::Executor& db,
                                              const domain::shared::Uuid& tenant,
                                              const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"date", "record_type", "reference_number", "status", "amount", "reason"};
  bool any = false;
  std::string current_type;
  std::string current_id;
  std::size_t records = 0;
  Decimal running(0);
  // Per kind: the exact sum of the records' amounts.
  Decimal sales = cells::four_place_zero(), purchases = sales, damage = sales;
  const auto add_to_kind = [&](std::string_view type, const Decimal& amount) {
    if (type == "sales_return") sales = Decimal::add(sales, amount);
    if (type == "purchase_return") purchases = Decimal::add(purchases, amount);
    if (type == "damage_case") damage = Decimal::add(damage, amount);
  };
  cells::StepColumns col{"record_type", "id",     "date",     "reference_number", "status",
                         "reason",      "amount", "quantity", "unit_cost"};
  // A record's rows are consecutive: its first row gives its cells, every
  // row adds its line to the record's amount.
  const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
    col.find_on(row);
    const std::string_view type = cells::stepped::optional_text(row, col[0]).value_or("");
    const std::string_view id = cells::stepped::optional_text(row, col[1]).value_or("");
    if (!any || current_type != type || current_id != id) {
      if (any) add_to_kind(current_type, running);
      any = true;
      current_type.assign(type);
      current_id.assign(id);
      running = required_decimal(row, col[6]);
      out.rows.push_back(
          cells::row_of(cells::stepped::text(row, col[2]), cells::stepped::text(row, col[0]),
                        cells::stepped::text(row, col[3]), cells::stepped::text(row, col[4]),
                        nullptr, cells::stepped::text(row, col[5])));
      ++records;
    }
    // A line without a unit cost counts as zero.
    const auto quantity = cells::stepped::decimal_value(row, col[7]).value_or(Decimal(0));
    const auto cost = cells::stepped::decimal_value(row, col[8]).value_or(Decimal(0));
    Decimal line = Decimal::mul(quantity, cost);
    if (type == "damage_case") line = line.negated();
    running = Decimal::add(running, line);
    out.rows.back()[4] = shaping::cut_to_four_places(running);
  };
  orp::returns_damage_rows(db, tenant, p.date_from, p.date_to, p.location_id, cells::kRowCap,
                           &sink);
  if (any) add_to_kind(current_type, running);
  out.summary = std::vector<json>{
      shaping::decimal_kpi("sales_returns", "Sales Return Refunds", sales),
      shaping::decimal_kpi("purchase_returns", "Purchase Return Value", purchases),
      shaping::decimal_kpi("damage_loss", "Damage Loss", damage),
  };
  out.capped = cells::at_cap(records);
  return out;
}

shaping::ReportContent payroll_summary(persistence::db::Executor& db,
                                       const domain::shared::Uuid& tenant,
                                       const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"period_start", "period_end",     "pay_date",    "run_number",
                 "status",       "employee_count", "total_gross", "total_net"};
  cells::StepColumns col{"period_start", "period_end",     "pay_date",     "run_number",
                         "status",       "employee_count", "gross_scaled", "net_scaled"};
  const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
    col.find_on(row);
    out.rows.push_back(
        cells::row_of(cells::stepped::text(row, col[0]), cells::stepped::text(row, col[1]),
                      cells::stepped::text(row, col[2]), cells::stepped::text(row, col[3]),
                      cells::stepped::text(row, col[4]), cells::stepped::text(row, col[5]),
                      cells::stepped::scaled_amount_or_null(row, col[6]), cells::stepped::scaled_amount_or_null(row, col[7])));
  };
  orp::payroll_rows(db, tenant, p.date_from, p.date_to, p.location_id, cells::kRowCap, &sink);
  out.capped = cells::at_cap(out.rows.size());
  return out;
}

shaping::ReportContent investment_summary(persistence::db::Executor& db,
                                          const domain::shared::Uuid& tenant,
                                          const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"investor_name", "principal_amount", "start_date",
                 "end_date",      "status",           "investment_number"};
  cells::ListRows rows(out.rows, out.columns, {{"principal_amount", cells::Read::Amount}});
  orp::investment_rows(db, tenant, p.date_from, p.date_to, cells::kRowCap, rows.sink());
  out.capped = cells::at_cap(out.rows.size());
  return out;
}

shaping::ReportContent loyalty_points_summary(persistence::db::Executor& db,
                                              const domain::shared::Uuid& tenant,
                                              const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"customer_name", "total_points", "entry_count"};
  cells::StepColumns col{"customer_name", "points_scaled", "entry_count"};
  const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
    col.find_on(row);
    out.rows.push_back(cells::row_of(cells::stepped::text(row, col[0]),
                                     cells::stepped::scaled_amount(row, col[1]),
                                     cells::stepped::text(row, col[2])));
  };
  orp::points_rows(db, tenant, p.date_from, p.date_to, cells::kRowCap, &sink);
  out.capped = cells::at_cap(out.rows.size());
  return out;
}

shaping::ReportContent customer_activity(persistence::db::Executor& db,
                                         const domain::shared::Uuid& tenant,
                                         const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"customer_name", "city", "order_count", "total_purchased", "last_order_date"};
  cells::StepColumns col{"customer_name", "city", "order_count", "total_scaled", "last_order_date"};
  const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
    col.find_on(row);
    out.rows.push_back(cells::row_of(cells::stepped::text(row, col[0]),
                                     cells::stepped::text(row, col[1]),
                                     cells::stepped::text(row, col[2]), cells::stepped::scaled_amount_or_null(row, col[3]),
                                     cells::stepped::text(row, col[4])));
  };
  orp::customer_activity_rows(db, tenant, p.date_from, p.date_to, p.customer_id, p.location_id,
                              cells::kRowCap, &sink);
  out.capped = cells::at_cap(out.rows.size());
  return out;
}

}  // namespace ferrovane::application::reporting::operations
