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

constexpr std::int64_t kOperationsRowCap = 10'000;

bool operations_capped(std::size_t n) {
  return static_cast<std::int64_t>(n) >= kOperationsRowCap;
}

// A scaled sum's cell: null when the group had nothing to add.
shaping::Cell scaled_or_null(const persistence::db::Row& row, std::string_view column) {
  const persistence::db::Cell* c = cells::cell_of(row, column);
  if (c == nullptr || !cells::is_text_cell(*c)) return nullptr;
  return cells::scaled_amount(row, column);
}

shaping::Cell scaled_or_null(const persistence::db::RowView& row, const cells::StepColumn& c) {
  if (const persistence::db::Row* held = row.held_row()) return scaled_or_null(*held, c.name);
  if (!c.at || !row.sqlite_text(*c.at)) return nullptr;
  return cells::stepped::scaled_amount(row, c);
}

Decimal required_decimal(const persistence::db::RowView& row, const cells::StepColumn& c) {
  try {
    return cells::stepped::decimal(row, c);
  } catch (const std::exception& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
}

// What makes each stepped row of a list into its cells: the amount column
// through the amount reader, every other as its text.
class TextRows {
 public:
  TextRows(std::vector<shaping::CellRow>& out, const std::vector<std::string>& columns,
           std::string_view amount_column = {})
      : out_(out), columns_(columns), amount_(columns.size()) {
    for (std::size_t k = 0; k < columns.size(); ++k)
      amount_[k] = !amount_column.empty() && columns[k] == amount_column;
    sink_ = [this](const persistence::db::RowView& row) {
      columns_.find_on(row);
      shaping::CellRow cells;
      cells.reserve(amount_.size());
      for (std::size_t k = 0; k < amount_.size(); ++k)
        cells.push_back(amount_[k] ? cells::stepped::amount(row, columns_[k])
                                   : cells::stepped::text(row, columns_[k]));
      out_.push_back(std::move(cells));
    };
  }
  const persistence::db::RowSink* sink() const { return &sink_; }

 private:
  std::vector<shaping::CellRow>& out_;
  cells::StepColumns columns_;
  std::vector<bool> amount_;
  persistence::db::RowSink sink_;
};

}  // namespace

shaping::ReportContent quotation_conversion(persistence::db::Executor& db,
                                            const domain::shared::Uuid& tenant,
                                            const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"date", "quote_number", "customer_name", "total_amount", "status", "converted"};
  TextRows rows(out.rows, out.columns, "total_amount");
  orp::quotation_rows(db, tenant, p.date_from, p.date_to, kOperationsRowCap, rows.sink());
  out.capped = operations_capped(out.rows.size());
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
                     kOperationsRowCap, &sink);
  out.capped = operations_capped(out.rows.size());
  return out;
}

shaping::ReportContent driver_activity(persistence::db::Executor& db,
                                       const domain::shared::Uuid& tenant,
                                       const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"driver_name", "vehicle_number", "delivery_count", "completed_count"};
  TextRows rows(out.rows, out.columns);
  orp::driver_rows(db, tenant, p.date_from, p.date_to, p.location_id, kOperationsRowCap,
                   rows.sink());
  out.capped = operations_capped(out.rows.size());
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
  Decimal sales = Decimal::rescale(Decimal(0), 4), purchases = sales, damage = sales;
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
    out.rows.back()[4] = shaping::four_digit(running);
  };
  orp::returns_damage_rows(db, tenant, p.date_from, p.date_to, p.location_id, kOperationsRowCap,
                           &sink);
  if (any) add_to_kind(current_type, running);
  out.summary = std::vector<json>{
      shaping::decimal_kpi("sales_returns", "Sales Return Refunds", sales),
      shaping::decimal_kpi("purchase_returns", "Purchase Return Value", purchases),
      shaping::decimal_kpi("damage_loss", "Damage Loss", damage),
  };
  out.capped = operations_capped(records);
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
                      scaled_or_null(row, col[6]), scaled_or_null(row, col[7])));
  };
  orp::payroll_rows(db, tenant, p.date_from, p.date_to, p.location_id, kOperationsRowCap, &sink);
  out.capped = operations_capped(out.rows.size());
  return out;
}

shaping::ReportContent investment_summary(persistence::db::Executor& db,
                                          const domain::shared::Uuid& tenant,
                                          const params::ReportParams& p) {
  shaping::ReportContent out;
  out.columns = {"investor_name", "principal_amount", "start_date",
                 "end_date",      "status",           "investment_number"};
  TextRows rows(out.rows, out.columns, "principal_amount");
  orp::investment_rows(db, tenant, p.date_from, p.date_to, kOperationsRowCap, rows.sink());
  out.capped = operations_capped(out.rows.size());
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
  orp::points_rows(db, tenant, p.date_from, p.date_to, kOperationsRowCap, &sink);
  out.capped = operations_capped(out.rows.size());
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
                                     cells::stepped::text(row, col[2]), scaled_or_null(row, col[3]),
                                     cells::stepped::text(row, col[4])));
  };
  orp::customer_activity_rows(db, tenant, p.date_from, p.date_to, p.customer_id, p.location_id,
                              kOperationsRowCap, &sink);
  out.capped = operations_capped(out.rows.size());
  return out;
}

}  // namespace ferrovane::application::reporting::operations
