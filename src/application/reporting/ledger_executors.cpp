#include "application/reporting/ledger_executors.hpp"

#include <array>
#include <map>

#include "application/reporting/cells.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/ledger_reports.hpp"
#include "persistence/reporting/pnl.hpp"

namespace ferrovane::application::reporting::ledger {

namespace {

namespace pl = persistence::reporting::ledger;
using domain::errors::CustomerProgramsError;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using shaping::cut_to_four_places;
using shaping::decimal_kpi;
using json = nlohmann::json;

bool has_text(const std::optional<std::string>& t) {
  return t && t->find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

// The notes cell of the transaction register: the notes with the document's
// id replaced by its number, else a caption of the referenced document.
std::string register_reference(const persistence::db::Row& row) {
  const auto notes = cells::optional_text(row, "notes");
  const auto type = cells::optional_text(row, "reference_type");
  const auto id = cells::optional_text(row, "reference_id");
  const auto expense = cells::optional_text(row, "expense_number");
  const auto so = cells::optional_text(row, "so_number");
  const auto po = cells::optional_text(row, "po_number");
  if (has_text(notes)) {
    std::string out = *notes;
    if (id) {
      if (expense) cells::replace_all(out, *id, *expense);
      if (so) cells::replace_all(out, *id, *so);
      if (po) cells::replace_all(out, *id, *po);
    }
    return out;
  }
  if (type == "expense") return expense ? "Expense " + *expense : "Expense";
  if (type == "sales_order") return so ? "Sales order " + *so : "Sales order";
  if (type == "purchase_order") return po ? "PO " + *po : "Purchase order";
  return "\u2014";
}

std::vector<json> aging_figures(const std::vector<pl::AgingRow>& rows) {
  Decimal outstanding(0);
  Decimal overdue(0);
  for (const auto& r : rows) {
    pl::add_to_total(outstanding, r.total);
    pl::add_to_total(overdue, r.days_31_60);
    pl::add_to_total(overdue, r.days_61_90);
    pl::add_to_total(overdue, r.days_90_plus);
  }
  const Decimal percent = outstanding.is_zero()
                              ? Decimal(0)
                              : Decimal::div(Decimal::mul(overdue, Decimal(100)), outstanding);
  return {decimal_kpi("outstanding", "Outstanding", outstanding),
          decimal_kpi("overdue", "Overdue", overdue),
          decimal_kpi("overdue_percent", "Overdue %", percent)};
}

shaping::CellRow aging_cells(const pl::AgingRow& r) {
  return {cells::text_or_null(r.party_name), cells::text_or_null(r.city),
          cut_to_four_places(r.current),     cut_to_four_places(r.days_31_60),
          cut_to_four_places(r.days_61_90),  cut_to_four_places(r.days_90_plus),
          cut_to_four_places(r.total)};
}

}  // namespace

shaping::ReportContent closing_summary(persistence::db::Executor& db, const Uuid& tenant,
                                       const params::ReportParams& p) {
  const auto figures = pl::closing_figures(db, tenant, p.date_from, p.date_to, p.location_id);
  persistence::reporting::pnl::PnlFilter filter;
  filter.location_id = p.location_id;
  const auto totals = persistence::reporting::pnl::pnl_totals(
      db, db.backend(), tenant, p.date_from.to_text(), p.date_to.to_text(), filter);
  const std::map<std::string, Decimal> row(figures.begin(), figures.end());
  static constexpr std::array<std::string_view, 28> kMetrics{
      "net_profit",        "expenses",       "returns",         "customer_receipts",
      "unpaid_sales",      "opening_cash",   "closing_cash",    "collected_cash",
      "collected_bank",    "collected_card", "collected_other", "paid_cash",
      "paid_bank",         "paid_card",      "paid_other",      "cash_in_hand",
      "net_cash_position", "sales_revenue",  "purchases",       "inventory_movement",
      "stock_variances",   "orders_closed",  "cash_in",         "cash_out",
      "transactions",      "inventory_in",   "inventory_out",   "active_salespeople"};
  shaping::ReportContent out;
  out.columns = {"metric", "value"};
  std::vector<json> summary;
  for (const auto name : kMetrics) {
    Decimal value(0);
    if (name == "net_profit")
      value = totals.net_profit;
    else if (name == "expenses")
      value = Decimal::add(totals.expenses, totals.payroll);
    else if (name == "returns")
      value = totals.returns;
    else if (name == "sales_revenue")
      value = totals.revenue;
    else if (auto found = row.find(std::string(name)); found != row.end())
      value = found->second;
    out.rows.push_back({std::string(name), cut_to_four_places(value)});
    summary.push_back(decimal_kpi(name, name, value));
  }
  out.summary = std::move(summary);
  return out;
}

shaping::ReportContent transaction_register(persistence::db::Executor& db, const Uuid& tenant,
                                            const params::ReportParams& p) {
  const auto rows = pl::transaction_register_rows(db, tenant, p.date_from, p.date_to, p.location_id,
                                                  p.tx_type, p.method, cells::kRowCap);
  shaping::ReportContent out;
  out.columns = {"date",   "tx_number", "tx_type", "party_type",    "method",
                 "amount", "status",    "notes",   "reference_type"};
  Decimal received(0);
  Decimal paid(0);
  for (const auto& row : rows) {
    const auto type = cells::optional_text(row, "tx_type");
    if (cells::optional_text(row, "is_cash") == "yes" && (type == "in" || type == "out")) {
      try {
        pl::add_to_total(type == "in" ? received : paid,
                         persistence::db::decimal_column(row, "amount"));
      } catch (const CustomerProgramsError&) {
        throw;
      } catch (const std::exception&) {
        // an amount that cannot be read adds nothing
      }
    }
    out.rows.push_back(
        {cells::text(row, "date"), cells::text(row, "tx_number"), cells::text(row, "tx_type"),
         cells::text(row, "party_type"), cells::text(row, "method"), cells::amount(row, "amount"),
         cells::text(row, "status"), register_reference(row), cells::text(row, "reference_type")});
  }
  out.summary = std::vector<json>{
      decimal_kpi("received", "Received", received),
      decimal_kpi("paid", "Paid", paid),
      {{"id", "transactions"}, {"label", "Transactions"}, {"value", std::to_string(rows.size())}},
  };
  out.capped = cells::at_cap(rows.size());
  return out;
}

shaping::ReportContent customer_statement(persistence::db::Executor& db, const Uuid& tenant,
                                          const params::ReportParams& p) {
  const auto rows = pl::customer_statement_rows(db, tenant, p.date_from, p.date_to, p.location_id,
                                                p.customer_id, cells::kRowCap);
  shaping::ReportContent out;
  out.columns = {"date",        "reference", "customer_name", "amount",
                 "paid_amount", "balance",   "status"};
  for (const auto& row : rows) {
    // A credit note is owed to the customer: its amount and its settled part
    // count against the balance.
    const bool credit = cells::optional_text(row, "credit") == std::optional<std::string>("1");
    Decimal paid = cells::scaled(row, "paid_scaled");
    shaping::Cell amount = cells::amount(row, "amount");
    if (credit) {
      paid = Decimal::sub(Decimal(0), paid);
      if (amount.is_string())
        amount = cut_to_four_places(
            Decimal::sub(Decimal(0), Decimal::parse_text(amount.text()).value()));
    }
    shaping::Cell balance = nullptr;
    if (amount.is_string())
      balance = cut_to_four_places(Decimal::sub(Decimal::parse_text(amount.text()).value(), paid));
    out.rows.push_back(cells::row_of(cells::text(row, "date"), cells::text(row, "reference"),
                                     cells::text(row, "customer_name"), std::move(amount),
                                     cut_to_four_places(paid), std::move(balance),
                                     cells::text(row, "status")));
  }
  out.capped = cells::at_cap(rows.size());
  return out;
}

shaping::ReportContent receivables_aging(persistence::db::Executor& db, const Uuid& tenant,
                                         const params::ReportParams& p) {
  const auto aging = pl::party_aging(db, tenant, p.date_to, p.location_id, true);
  const auto last = pl::last_payments(db, tenant, p.date_to, p.location_id);
  shaping::ReportContent out;
  out.columns = {"customer_name",
                 "city",
                 "current",
                 "days_31_60",
                 "days_61_90",
                 "days_90_plus",
                 "outstanding_balance",
                 "customer_id",
                 "phone",
                 "last_payment_date",
                 "last_payment_amount"};
  for (const auto& r : aging) {
    auto cells = aging_cells(r);
    cells.push_back(cells::text_or_null(r.party_id));
    cells.push_back(cells::text_or_null(r.phone));
    const auto found = r.party_id ? last.find(*r.party_id) : last.end();
    if (found == last.end()) {
      cells.push_back(nullptr);
      cells.push_back(nullptr);
    } else {
      cells.push_back(cells::text_or_null(found->second.date));
      json amount = nullptr;
      if (found->second.amount)
        if (auto v = Decimal::parse_text(*found->second.amount))
          amount = cut_to_four_places(v.value());
      cells.push_back(std::move(amount));
    }
    out.rows.push_back(std::move(cells));
  }
  out.summary = aging_figures(aging);
  out.capped = aging.size() >= pl::kAgingRowCap;
  return out;
}

shaping::ReportContent payables_aging(persistence::db::Executor& db, const Uuid& tenant,
                                      const params::ReportParams& p) {
  const auto aging = pl::party_aging(db, tenant, p.date_to, p.location_id, false);
  shaping::ReportContent out;
  out.columns = {"supplier_name",      "city",       "current",
                 "days_31_60",         "days_61_90", "days_90_plus",
                 "outstanding_balance"};
  for (const auto& r : aging) out.rows.push_back(aging_cells(r));
  out.summary = aging_figures(aging);
  out.capped = aging.size() >= pl::kAgingRowCap;
  return out;
}

shaping::ReportContent cash_flow_forecast(persistence::db::Executor& db, const Uuid& tenant,
                                          const params::ReportParams& p) {
  auto rows = pl::party_ledger_rows(db, tenant, p.date_to, p.location_id, true);
  auto suppliers = pl::party_ledger_rows(db, tenant, p.date_to, p.location_id, false);
  rows.insert(rows.end(), std::make_move_iterator(suppliers.begin()),
              std::make_move_iterator(suppliers.end()));
  const auto periods = pl::forecast_buckets(
      rows, {p.date_to.add_days(30).to_text(), p.date_to.add_days(60).to_text(),
             p.date_to.add_days(90).to_text()});
  shaping::ReportContent out;
  out.columns = {"period", "expected_inflow", "expected_outflow", "net_projection"};
  std::map<std::string, Decimal> net;
  for (const auto& r : periods) {
    out.rows.push_back({r.period, cut_to_four_places(r.inflow), cut_to_four_places(r.outflow),
                        cut_to_four_places(r.net)});
    net[r.period] = r.net;
  }
  const auto figure = [&](const char* id, const char* label) {
    const auto found = net.find(id);
    return decimal_kpi(id, label, found == net.end() ? Decimal(0) : found->second);
  };
  out.summary = std::vector<json>{figure("next_30_days", "Next 30 Days"),
                                  figure("days_31_60", "Days 31\u201360"),
                                  figure("days_61_90", "Days 61\u201390")};
  return out;
}

shaping::ReportContent cash_book(persistence::db::Executor& db, const Uuid& tenant,
                                 const params::ReportParams& p) {
  const std::string method = p.method && !p.method->empty() ? *p.method : "cash";
  if (method != "cash" && method != "bank" && method != "card")
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                                "cash_book method must be cash, bank, or card");
  Decimal balance(0);
  Decimal opening(0);
  Decimal received(0);
  Decimal paid(0);
  shaping::ReportContent out;
  out.columns = {"date", "tx_number", "party_name", "notes", "received", "paid", "balance"};
  const auto step = [](const domain::shared::Result<Decimal>& r, const char* failure) {
    if (!r) throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, failure);
    return r.value();
  };
  // The rows are read as the engine steps them, each written as its cells.
  pl::for_each_cash_book_row(
      db, tenant, p.date_from, p.date_to, method, p.location_id,
      [&](const persistence::db::Row& row) {
        Decimal amount;
        try {
          amount = persistence::db::decimal_column(row, "amount");
        } catch (const std::exception& e) {
          throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
        }
        const bool receipt = cells::text_is(row, "tx_type", "in");
        balance = step(
            receipt ? Decimal::checked_add(balance, amount) : Decimal::checked_sub(balance, amount),
            "Cash balance overflow");
        if (cells::text_is(row, "period", "opening")) {
          opening = balance;
          return;
        }
        Decimal& total = receipt ? received : paid;
        total = step(Decimal::checked_add(total, amount), "Cash total overflow");
        out.rows.push_back({cells::text(row, "date"), cells::text(row, "tx_number"),
                            cells::text(row, "party_name"), cells::text(row, "notes"),
                            cut_to_four_places(receipt ? amount : Decimal(0)),
                            cut_to_four_places(receipt ? Decimal(0) : amount),
                            cut_to_four_places(balance)});
      });
  const Decimal closing = step(
      Decimal::checked_sub(
          step(Decimal::checked_add(opening, received), "Cash closing balance overflow"), paid),
      "Cash closing balance overflow");
  out.summary = std::vector<json>{decimal_kpi("opening_balance", "Opening Balance", opening),
                                  decimal_kpi("total_received", "Total Received", received),
                                  decimal_kpi("total_paid", "Total Paid", paid),
                                  decimal_kpi("closing_balance", "Closing Balance", closing)};
  return out;
}

}  // namespace ferrovane::application::reporting::ledger
