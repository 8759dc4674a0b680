#include "application/reporting/finance_executors.hpp"

#include "domain/errors/area_errors.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/pnl.hpp"

namespace ferrovane::application::reporting::finance {

namespace {

namespace pnl = persistence::reporting::pnl;
// The row cap of list reports (executor.hpp's kRowCap).
constexpr std::int64_t executor_row_cap = 10'000;
using shaping::decimal_kpi;
using shaping::four_digit;

pnl::PnlFilter finance_filter(const params::ReportParams& p) {
  pnl::PnlFilter f;
  f.location_id = p.location_id;
  return f;
}

// A text cell: the column's text, or null for NULL or a value not read as text.
nlohmann::json text_cell(const persistence::db::Row& row, std::string_view column) {
  try {
    if (auto t = row.optional_text(column)) return *t;
  } catch (const std::exception&) {
  }
  return nullptr;
}

// Amount columns are read with the decimal reader and written with four
// places, so both back ends show the same text (SQLite gives back a stored
// 0.1000 as 0.1); other columns are text cells.
nlohmann::json amount_cell_or_text(const persistence::db::Row& row, std::string_view column) {
  if (column != "total_amount") return text_cell(row, column);
  try {
    if (auto v = persistence::db::optional_decimal_column(row, column))
      return domain::shared::Decimal::to_text(domain::shared::Decimal::rescale(*v, 4));
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

shaping::ReportContent expense_summary(persistence::db::Executor& db,
                                       const domain::shared::Uuid& tenant,
                                       const params::ReportParams& p) {
  namespace fr = persistence::reporting::finance;
  using domain::shared::Decimal;
  const auto rows =
      fr::expense_summary_rows(db, tenant, p.date_from, p.date_to, p.location_id, executor_row_cap);
  shaping::ReportContent out;
  out.columns = {"category_name", "total_amount", "count"};
  Decimal total = Decimal::rescale(Decimal(0), 4);
  Decimal entries(0);
  for (const auto& row : rows) {
    const Decimal amount = fr::unscale(row.optional_text("total_scaled"));
    total = Decimal::add(total, amount);
    const nlohmann::json count = text_cell(row, "count");
    if (count.is_string())
      if (auto n = Decimal::parse_text(count.get<std::string>()))
        entries = Decimal::add(entries, n.value());
    out.rows.push_back({text_cell(row, "category_name"), Decimal::to_text(amount), count});
  }
  out.summary = std::vector<nlohmann::json>{
      decimal_kpi("expenses", "Expenses", total),
      {{"id", "categories"}, {"label", "Categories"}, {"value", std::to_string(rows.size())}},
      {{"id", "entries"}, {"label", "Entries"}, {"value", Decimal::to_text(entries)}},
  };
  return out;
}

shaping::ReportContent expense_register(persistence::db::Executor& db,
                                        const domain::shared::Uuid& tenant,
                                        const params::ReportParams& p) {
  const auto rows = persistence::reporting::finance::expense_register_rows(
      db, tenant, p.date_from, p.date_to, p.location_id, p.category_id, executor_row_cap);
  shaping::ReportContent out;
  out.columns = {"date",        "expense_number", "category_name",  "payee_name", "payer_name",
                 "description", "total_amount",   "payment_method", "status"};
  for (const auto& row : rows) {
    shaping::CellRow cells;
    cells.reserve(out.columns.size());
    for (const auto& c : out.columns) cells.push_back(amount_cell_or_text(row, c));
    out.rows.push_back(std::move(cells));
  }
  out.capped = static_cast<std::int64_t>(rows.size()) >= executor_row_cap;
  return out;
}

shaping::ReportContent cash_flow_summary(persistence::db::Executor& db,
                                         const domain::shared::Uuid& tenant,
                                         const params::ReportParams& p) {
  namespace fr = persistence::reporting::finance;
  using domain::shared::Decimal;
  const auto rows = fr::cash_flow_rows(db, tenant, p.date_from, p.date_to.add_days(1),
                                       p.location_id, executor_row_cap);
  shaping::ReportContent out;
  out.columns = {"date", "tx_type", "method", "total_amount", "transaction_count"};
  Decimal inflow = Decimal::rescale(Decimal(0), 4);
  Decimal outflow = inflow;
  Decimal count(0);
  for (const auto& row : rows) {
    const Decimal amount = fr::unscale(row.optional_text("total_scaled"));
    const nlohmann::json type = text_cell(row, "tx_type");
    if (type == "in") inflow = Decimal::add(inflow, amount);
    if (type == "out") outflow = Decimal::add(outflow, amount);
    const nlohmann::json n = text_cell(row, "transaction_count");
    if (n.is_string())
      if (auto v = Decimal::parse_text(n.get<std::string>()))
        count = Decimal::add(count, v.value());
    out.rows.push_back(
        {text_cell(row, "date"), type, text_cell(row, "method"), Decimal::to_text(amount), n});
  }
  out.summary = std::vector<nlohmann::json>{
      decimal_kpi("inflow", "Cash In", inflow),
      decimal_kpi("outflow", "Cash Out", outflow),
      {{"id", "transactions"}, {"label", "Transactions"}, {"value", Decimal::to_text(count)}},
  };
  return out;
}

shaping::ReportContent profit_loss_summary(persistence::db::Executor& db,
                                           const domain::shared::Uuid& tenant,
                                           const params::ReportParams& p) {
  const std::string from = p.date_from.to_text();
  const std::string to = p.date_to.to_text();
  const auto filter = finance_filter(p);
  const pnl::PnlTotals t = pnl::pnl_totals(db, db.backend(), tenant, from, to, filter);
  const auto days = pnl::pnl_by_day(db, db.backend(), tenant, from, to, filter);
  shaping::ReportContent out;
  out.columns = {"date",    "revenue",       "cogs",        "total_expenses", "total_payroll",
                 "returns", "returned_cost", "damage_loss", "tax_collected"};
  for (const auto& d : days) {
    const auto& x = d.totals;
    out.rows.push_back({d.date, four_digit(x.revenue), four_digit(x.cogs), four_digit(x.expenses),
                        four_digit(x.payroll), four_digit(x.returns), four_digit(x.returned_cost),
                        four_digit(x.damage_loss), four_digit(x.tax_collected)});
  }
  out.summary = std::vector<nlohmann::json>{
      decimal_kpi("revenue", "Revenue", t.revenue),
      decimal_kpi("returns", "Returns", t.returns),
      decimal_kpi("net_sales", "Net Sales", t.net_revenue),
      decimal_kpi("cogs", "Cost of Goods Sold", t.cogs),
      decimal_kpi("returned_cost", "Returned Cost", t.returned_cost),
      decimal_kpi("gross_profit", "Gross Profit", t.gross_profit),
      decimal_kpi("damage_loss", "Damage Loss", t.damage_loss),
      decimal_kpi("expenses", "Expenses", t.expenses),
      decimal_kpi("payroll", "Payroll", t.payroll),
      decimal_kpi("net_income", "Net Income", t.net_profit),
      decimal_kpi("tax_collected", "Tax Collected", t.tax_collected),
      decimal_kpi("other_income", "Other Income", t.other_income),
      decimal_kpi("booked_undispatched", "Booked, not yet dispatched", t.booked_undispatched),
  };
  return out;
}

shaping::ReportContent financial_overview(persistence::db::Executor& db,
                                          const domain::shared::Uuid& tenant,
                                          const params::ReportParams& p) {
  const pnl::PnlTotals t = pnl::pnl_totals(db, db.backend(), tenant, p.date_from.to_text(),
                                           p.date_to.to_text(), finance_filter(p));
  const auto extra = persistence::reporting::finance::overview_figures(db, tenant, p.date_from,
                                                                       p.date_to, p.location_id);
  struct Metric {
    const char* key;
    const char* caption;
    domain::shared::Decimal amount;
  };
  const std::vector<Metric> metrics{
      {"revenue", "Revenue", t.revenue},
      {"returns", "Returns", t.returns},
      {"net_sales", "Net Sales", t.net_revenue},
      {"cogs", "Cost of Goods Sold", domain::shared::Decimal::sub(t.cogs, t.returned_cost)},
      {"gross_profit", "Gross Profit", t.gross_profit},
      {"damage_loss", "Damage Loss", t.damage_loss},
      {"expenses", "Expenses", t.expenses},
      {"payroll", "Payroll", t.payroll},
      {"net_income", "Net Income", t.net_profit},
  };
  shaping::ReportContent out;
  out.columns = {"metric", "amount"};
  std::vector<nlohmann::json> summary;
  for (const auto& m : metrics) {
    out.rows.push_back({m.key, four_digit(m.amount)});
    summary.push_back(decimal_kpi(m.key, m.caption, m.amount));
  }
  summary.push_back(decimal_kpi("discounts", "Discounts", extra.discounts));
  summary.push_back(
      {{"id", "total_orders"}, {"label", "Total Orders"}, {"value", extra.total_orders}});
  // The value of the completed sales returns, however each was settled (paid
  // back or kept as the customer's credit): named as returns, not refunds.
  summary.push_back(decimal_kpi("refunds", "Completed Returns", extra.refunds));
  out.summary = std::move(summary);
  return out;
}

}  // namespace ferrovane::application::reporting::finance
