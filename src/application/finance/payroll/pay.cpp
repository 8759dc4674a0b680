#include "application/finance/payroll/pay.hpp"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "application/finance/payroll/payroll.hpp"
#include "application/finance/payroll/payroll_internal.hpp"
#include "application/finance/services/posting.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/finance/expense.hpp"
#include "domain/finance/payroll.hpp"
#include "domain/finance/payroll_rules.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "persistence/trading/commission_entries.hpp"

namespace ferrovane::application::finance::payroll {

namespace {

namespace df = domain::finance;
namespace dp = domain::finance::payroll;
namespace rf = records::finance;
namespace rh = records::hr;
using domain::errors::DomainError;
using domain::errors::FinanceError;
using domain::errors::HrError;
using domain::errors::TradingError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using persistence::db::Transaction;

template <class Call>
decltype(auto) staff_call(Call&& call) {
  try {
    return call();
  } catch (const HrError& e) {
    throw FinanceError::from(e);
  } catch (const TradingError& e) {
    throw FinanceError(FinanceError::Variant::Repository, e.message());
  }
}

// The employee an item pays, for a failure's text.
std::string employee_named(const FinanceServices& s, Transaction& tx, const Uuid& tenant_id,
                           const Uuid& employee_id) {
  const auto found = s.payroll.employees(tx, tenant_id, {employee_id});
  const auto e = found.find(employee_id);
  return e == found.end() ? employee_id.to_string() : detail::who(e->second);
}

std::string money_text(const Decimal& v) {
  return Decimal::to_text(v.normalized());
}

// Books what is still open on the run as a paid PAYROLL expense with its
// posted transaction, allocated to the run.
void book_expense(const FinanceServices& s, Transaction& tx, const df::PayrollRun& run,
                  const Uuid& user_id, const Decimal& open, const Timestamp& instant) {
  // The run's one expense: a device that paid the run apart writes the same
  // row (and the same mirror), which the server keeps once.
  const auto slot = persistence::schema::computed_row_slot(
      tx, "expenses", run.tenant_id, persistence::schema::payroll_expense_purpose(run.id));
  if (slot.written) return;
  const services::PostingContext posting{
      tx, s.transaction_repo, s.expenses, s.categories, s.clock, s.ids};
  const Uuid category = services::ensure_expense_category(
      posting, run.tenant_id, kPayrollCategoryCode, kPayrollCategoryName);
  const std::string label =
      run.run_number && !run.run_number->empty() ? *run.run_number : run.id.to_string();
  df::Expense e;
  e.id = slot.id;
  e.tenant_id = run.tenant_id;
  e.expense_date = run.pay_date;
  e.location_id = run.location_id;
  e.category_id = category;
  e.payee_name = "Payroll Run #" + label;
  e.description = e.payee_name;
  e.subtotal_amount = open;
  e.tax_amount = Decimal();
  e.total_amount = open;
  e.status = df::ExpenseStatus::Paid;
  e.payment_method = domain::shared::TxPaymentMethod::Bank;
  e.paid_at = instant;
  e.approved_by = user_id;
  e.approved_at = instant;
  e.notes = std::string(kPayrollExpenseMarker) + run.id.to_string();
  e.created_by = user_id;
  e.created_at = instant;
  e.updated_at = instant;
  try {
    df::expense::validate_totals(e);
  } catch (const DomainError& error) {
    throw FinanceError::from(error);
  }
  const auto stored = s.expenses.create(tx, e);
  services::sync_expense_transaction(posting, run.tenant_id, user_id, stored,
                                     services::AllocationTarget{"payroll", run.id});
}

// Recovers every item's advance deduction from the employees' open advances;
// each changed advance is written once, every recovery row in one go. The
// recoveries linked to an item add up to its deduction, or the payment is
// refused here (more than is outstanding): the declared rule the server
// judges a payment by, whichever device sends it.
static_assert(domain::shared::limits::kAdvanceRecoveredOnPayment.table == "advance_recoveries" &&
              domain::shared::limits::kAdvanceRecoveredOnPayment.link == "payroll_item_id" &&
              domain::shared::limits::kAdvanceRecoveredOnPayment.amount == "amount" &&
              domain::shared::limits::kAdvanceRecoveredOnPayment.kind.empty() &&
              domain::shared::limits::kAdvanceRecoveredOnPayment.link_table == "payroll_items" &&
              domain::shared::limits::kAdvanceRecoveredOnPayment.paid ==
                  "advance_deduction_amount");
void recover_advances(const FinanceServices& s, const StaffSources& staff, Transaction& tx,
                      const df::PayrollRun& run, const std::vector<Uuid>& employee_ids,
                      const Timestamp& instant) {
  bool any = false;
  for (const auto& item : run.items) any = any || item.advance_deduction_amount > Decimal();
  if (!any) return;
  auto open =
      staff_call([&] { return staff.advances.open_by_employees(tx, run.tenant_id, employee_ids); });
  std::vector<persistence::hr::AdvanceRecovery> recoveries;
  std::map<std::pair<Uuid, std::size_t>, bool> changed;  // (employee, index) of changed advances
  for (const auto& item : run.items) {
    if (item.advance_deduction_amount <= Decimal()) continue;
    auto& advances = open[item.user_id];
    std::vector<dp::OpenAdvance> balances;
    for (const auto& a : advances)
      balances.push_back({a.id, a.advance_number, a.outstanding_amount, a.recovery_per_period});
    const auto settled = dp::settle_advance_deduction(balances, item.advance_deduction_amount);
    if (settled.unrecovered > Decimal()) {
      Decimal outstanding;
      for (const auto& b : balances) outstanding += b.outstanding;
      detail::invalid("the advance deduction of " + money_text(item.advance_deduction_amount) +
                      " for employee " + employee_named(s, tx, run.tenant_id, item.user_id) +
                      " is more than the salary advances still outstanding (" +
                      money_text(outstanding) +
                      "); correct the payroll item or cancel this run and generate it again");
    }
    for (const auto& r : settled.recoveries) {
      auto& advance = advances[r.advance];
      advance.outstanding_amount = df::stored_money(advance.outstanding_amount - r.amount);
      advance.status = advance.outstanding_amount <= Decimal()
                           ? rh::SalaryAdvanceStatus::Recovered
                           : rh::SalaryAdvanceStatus::PartiallyRecovered;
      changed[{item.user_id, r.advance}] = true;
      // What the item recovers of the advance, once whichever device pays.
      const auto slot = persistence::schema::computed_row_slot(
          tx, "advance_recoveries", run.tenant_id,
          persistence::schema::payroll_recovery_purpose(item.id, advance.id));
      if (slot.written) continue;
      recoveries.push_back({slot.id, run.tenant_id, item.id, advance.id, r.amount});
    }
  }
  std::vector<rh::SalaryAdvanceRecord> recovered;
  recovered.reserve(changed.size());
  for (const auto& [key, unused] : changed) recovered.push_back(open[key.first][key.second]);
  staff_call([&] { staff.advances.record_recovered(tx, recovered, instant); });
  staff_call([&] { staff.advances.record_recoveries(tx, recoveries, instant); });
}

// Links every item to the unpaid commission entries its commission adds up.
void link_commission(const FinanceServices& s, Transaction& tx, const df::PayrollRun& run,
                     const std::vector<Uuid>& employee_ids) {
  auto entries = staff_call([&] {
    return persistence::trading::unpaid_commission_entries(tx, run.tenant_id, employee_ids);
  });
  std::unordered_map<Uuid, std::size_t> used;  // entries of an employee already linked
  std::vector<std::pair<Uuid, Uuid>> links;    // (entry, item) of every item
  const Timestamp now = s.clock.now();
  for (const auto& item : run.items) {
    const auto found = entries.find(item.user_id);
    if (found == entries.end()) {
      if (item.commission_amount == Decimal()) continue;
    }
    static const std::vector<domain::trading::CommissionEntry> kNone;
    const auto& all = found == entries.end() ? kNone : found->second;
    std::size_t& first = used[item.user_id];
    std::vector<dp::CommissionAmount> rest;
    for (std::size_t i = first; i < all.size(); ++i)
      rest.push_back(
          {all[i].amount, all[i].entry_type == domain::trading::CommissionEntryType::Clawback});
    const auto count = dp::commission_entries_paid(rest, item.commission_amount);
    if (!count) {
      detail::invalid("the commission of " + money_text(item.commission_amount) + " for employee " +
                      employee_named(s, tx, run.tenant_id, item.user_id) +
                      " no longer matches the unpaid commission entries (" +
                      money_text(dp::commission_total(rest)) +
                      "); cancel this run and generate it again");
    }
    if (*count == 0) continue;
    for (std::size_t i = first; i < first + *count; ++i) links.emplace_back(all[i].id, item.id);
    first += *count;
  }
  // Every item's entries linked together.
  if (links.empty()) return;
  const auto linked = staff_call([&] {
    return persistence::trading::link_commission_entries_to_items(tx, run.tenant_id, links, now);
  });
  if (linked != links.size())
    throw FinanceError(FinanceError::Variant::Conflict,
                       std::string("commission entries were changed concurrently; reload and "
                                   "retry"));
}

}  // namespace

rf::PayrollRunRecord pay(const FinanceServices& s, const StaffSources& staff, const Uuid& tenant_id,
                         const Uuid& user_id, const Uuid& id, std::int64_t version) {
  detail::require(s, kUpdate);
  Transaction tx = detail::begin(s);
  df::PayrollRun run = s.payroll.find_by_id(tx, tenant_id, id);
  if (run.items.empty()) detail::invalid("pay requires payroll items");
  s.payroll.set_status(tx, tenant_id, id, version, df::PayrollRunStatus::Paid, {});
  detail::refuse_overlapping_runs(s, tx, run, run.items);
  const Timestamp instant = s.clock.now();

  // What is still open: never the whole total again after an earlier payment.
  const Decimal open = df::stored_money(run.totals.net_total - run.paid_amount);
  if (open > Decimal()) book_expense(s, tx, run, user_id, open, instant);

  std::vector<Uuid> employee_ids;
  employee_ids.reserve(run.items.size());
  for (const auto& item : run.items) employee_ids.push_back(item.user_id);
  recover_advances(s, staff, tx, run, employee_ids, instant);
  link_commission(s, tx, run, employee_ids);

  // Paying writes no item: the items read above are the run's items now, so
  // only the run's own row is read back (status, version, paid amount).
  df::PayrollRun paid = s.payroll.find_run(tx, tenant_id, id);
  paid.totals = run.totals;
  // The audit states leave the items out: they are the same on both sides,
  // and the reduction to what changed would drop them.
  std::vector<df::PayrollItem> items = std::move(run.items);
  run.items.clear();
  const nlohmann::json before = detail::value_of(rf::to_dto(run));
  const nlohmann::json after = detail::value_of(rf::to_dto(paid));
  paid.items = std::move(items);
  detail::audit(s, tx, tenant_id, user_id, kPayAction, detail::kRunResource, id, before, after);
  auto result = rf::to_dto(paid);
  detail::commit(tx);
  return result;
}

}  // namespace ferrovane::application::finance::payroll
