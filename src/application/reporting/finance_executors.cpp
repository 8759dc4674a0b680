#include "application/reporting/finance_executors.hpp"

#include "application/reporting/cells.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/pnl.hpp"

namespace ferrovane::application::reporting::finance {

namespace {

namespace pnl = persistence::reporting::pnl;
using shaping::cut_to_four_places;
using shaping::decimal_kpi;

pnl::PnlFilter finance_filter(const params::ReportParams& p) {
  pnl::PnlFilter f;
  f.location_id = p.location_id;
  return f;
}

}  // namespace

shaping::ReportContent expense_summary(persistence::db::Executor& db,
                                       const domain::shared::Uuid& tenant,
                                       const params::ReportParams& p) {
  namespace fr = persistence::reporting::finance;
  using domain::shared::Decimal;
  const auto rows =
      fr::expense_summary_rows(db, tenant, p.date_from, p.date_to, p.location_id, cells::kRowCap);
  shaping::ReportContent out;
  out.columns = {"category_name", "total_amount", "count"};
  Decimal total = cells::four_place_zero();
  Decimal entries(0);
  for (const auto& row : rows) {
    const Decimal amount = cells::scaled(row, "total_scaled");
    total = Decimal::add(total, amount);
    shaping::Cell count = cells::text(row, "count");
    if (count.is_string())
      if (auto n = Decimal::parse_text(count.text())) entries = Decimal::add(entries, n.value());
    out.rows.push_back(cells::row_of(cells::text(row, "category_name"), Decimal::to_text(amount),
                                     std::move(count)));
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
      db, tenant, p.date_from, p.date_to, p.location_id, p.category_id, cells::kRowCap);
  shaping::ReportContent out;
  out.columns = {"date",        "expense_number", "category_name",  "payee_name", "payer_name",
                 "description", "total_amount",   "payment_method", "status"};
  const auto reads =
      cells::ListRows::reads_of(out.columns, {{"total_amount", cells::Read::Amount}});
  for (const auto& row : rows) out.rows.push_back(cells::cells_of(row, reads));
  out.capped = cells::at_cap(rows.size());
  return out;
}

shaping::ReportContent cash_flow_summary(persistence::db::Executor& db,
                                         const domain::shared::Uuid& tenant,
                                         const params::ReportParams& p) {
  namespace fr = persistence::reporting::finance;
  using domain::shared::Decimal;
  const auto rows = fr::cash_flow_rows(db, tenant, p.date_from, p.date_to.add_days(1),
                                       p.location_id, cells::kRowCap);
  shaping::ReportContent out;
  out.columns = {"date", "tx_type", "method", "total_amount", "transaction_count"};
  Decimal inflow = cells::four_place_zero();
  Decimal outflow = inflow;
  Decimal count(0);
  for (const auto& row : rows) {
    const Decimal amount = cells::scaled(row, "total_scaled");
    shaping::Cell type = cells::text(row, "tx_type");
    if (cells::text_is(row, "tx_type", "in")) inflow = Decimal::add(inflow, amount);
    if (cells::text_is(row, "tx_type", "out")) outflow = Decimal::add(outflow, amount);
    shaping::Cell n = cells::text(row, "transaction_count");
    if (n.is_string())
      if (auto v = Decimal::parse_text(n.text())) count = Decimal::add(count, v.value());
    out.rows.push_back(cells::row_of(cells::text(row, "date"), std::move(type),
                                     cells::text(row, "method"), Decimal::to_text(amount),
                                     std::move(n)));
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
    out.rows.push_back({d.date, cut_to_four_places(x.revenue), cut_to_four_places(x.cogs),
                        cut_to_four_places(x.expenses), cut_to_four_places(x.payroll),
                        cut_to_four_places(x.returns), cut_to_four_places(x.returned_cost),
                        cut_to_four_places(x.damage_loss), cut_to_four_places(x.tax_collected)});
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
    out.rows.push_back({m.key, cut_to_four_places(m.amount)});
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
