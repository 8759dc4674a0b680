/*
 * Carries expenses through their states, from draft to approved, paid or cancelled, and keeps the
 * categories they refer to. Each public function checks its permission first and runs in one
 * transaction of its own; a write adds its audit row in that transaction and commits last.
 * Approve, pay and cancel share `move_status`, which takes a check on the stored row and a
 * follow-up on the moved one; pay and cancel use the follow-up to post to the finance
 * transactions. The version a caller sends is handed on to the repository and is not compared
 * here.
 */
#include "application/finance/expenses/expenses.hpp"

#include <string>
#include <utility>

#include "application/finance/services/posting.hpp"
#include "application/finance/use_case_steps.hpp"
#include "domain/errors/area_errors.hpp"
#include "records/record.hpp"

namespace ferrovane::application::finance {

namespace {

namespace df = domain::finance;
namespace rf = records::finance;
using domain::errors::DomainError;
using domain::errors::FinanceError;
using domain::shared::Decimal;
using domain::shared::TxPaymentMethod;
using domain::shared::Uuid;
using persistence::db::Transaction;

// Name the kind of record in the audit rows.
constexpr std::string_view kExpenseResource = "expense";
constexpr std::string_view kCategoryResource = "expense_category";

// This and the next two helpers fix `FinanceError` as the error type of the shared steps, so that
// the use cases need not repeat it.
void require(const FinanceServices& s, std::string_view code) {
  steps::require<FinanceError>(s.check, code);
}
Transaction begin(const FinanceServices& s) {
  return steps::begin<FinanceError>(s.transactions);
}
// Mind the order: here the id comes before the resource, while the shared step takes the resource
// first. `before` is empty for a create and `after` for a delete.
void audit(const FinanceServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string_view action, const Uuid& id, std::string_view resource,
           std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
  steps::audit<FinanceError>({s.audit, s.clock, s.ids}, tx, tenant_id, user_id, action, resource,
                             id, std::move(before), std::move(after));
}

// The domain rule throws a `DomainError`; callers of this area get it as a `FinanceError`.
void check_totals(const df::Expense& e) {
  try {
    df::expense::validate_totals(e);
  } catch (const DomainError& error) {
    throw FinanceError::from(error);
  }
}

// Exactly one of the five texts, byte for byte.
TxPaymentMethod parse_payment_method(const std::string& text) {
  const auto method = domain::shared::from_text_exact<TxPaymentMethod>(text);
  if (!method)
    throw FinanceError(FinanceError::Variant::Validation, "unknown payment method: " + text);
  return *method;
}

// Built on the caller's transaction, so what is posted is committed together with the expense or
// not at all.
services::PostingContext posting(const FinanceServices& s, Transaction& tx) {
  return services::PostingContext{tx, s.transaction_repo, s.expenses, s.categories, s.clock, s.ids};
}

// Serves the create and the update request alike. It leaves the id, tenant, status, version and
// times alone; those are the caller's to set. It does not check the amounts either, so
// `check_totals` has to follow.
template <class Request>
void fill_editable(df::Expense& e, const Request& r) {
  e.expense_date = r.expense_date;
  e.location_id = r.location_id;
  e.category_id = r.category_id;
  e.payee_name = r.payee_name;
  e.payer_name = r.payer_name;
  e.description = r.description;
  e.notes = r.notes;
  // The sum rule (total = subtotal + tax) holds for the amounts as stored.
  e.subtotal_amount = df::stored_money(r.subtotal_amount);
  e.tax_amount = df::stored_money(r.tax_amount);
  // Taken from the request, not added up here: a total that does not match its parts is meant to
  // be refused, not silently replaced.
  e.total_amount = df::stored_money(r.total_amount);
}

// The audit states are made from the same records the callers get back, not from the domain
// objects.
nlohmann::json value_of(const rf::ExpenseRecord& record) {
  return records::to_value(record);
}
nlohmann::json value_of(const rf::ExpenseCategoryRecord& record) {
  return records::to_value(record);
}

// One status move of an expense, in one transaction: the stored row read and
// `check(stored)` run on it, the new status written with `change`,
// `then(tx, moved)` for what the move posts besides, and the audit row with
// the row before and after.
template <class Check, class Then>
rf::ExpenseRecord move_status(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                              const Uuid& id, std::int64_t version, std::string_view action,
                              df::ExpenseStatus status,
                              const persistence::finance::ExpenseStatusChange& change,
                              Check&& check, Then&& then) {
  Transaction tx = begin(s);
  const df::Expense stored = s.expenses.find_by_id(tx, tenant_id, id);
  // Runs before anything is written; a check that throws ends the move with the status untouched.
  check(stored);
  // Given both the row just read and the version from the request, which may be older than that
  // row.
  const auto moved = s.expenses.set_status(tx, stored, version, status, change);
  // Gets the row as written, with its new status, not `stored`. It runs before the audit row and
  // the commit, so a posting that throws keeps the status change from being committed.
  then(tx, moved);
  auto result = rf::to_dto(moved);
  // `stored` is const and was read before the change, so it still shows the old status here.
  audit(s, tx, tenant_id, user_id, action, id, kExpenseResource, value_of(rf::to_dto(stored)),
        value_of(result));
  steps::commit<FinanceError>(tx);
  return result;
}

// For the moves that put no rule of their own on the stored row.
void no_check(const df::Expense&) {}

}  // namespace

namespace expenses {

ExpenseRecord create(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                     const rf::CreateExpenseRequest& r) {
  require(s, kCreate);
  const auto now = s.clock.now();
  df::Expense e;
  e.id = s.ids.new_v7();
  e.tenant_id = tenant_id;
  // Fills in the amounts that `check_totals` judges below, so it must come first.
  fill_editable(e, r);
  e.status = df::ExpenseStatus::Draft;
  e.created_by = user_id;
  e.created_at = now;
  e.updated_at = now;
  // This check and the date check need no stored row, so they come before the transaction: a bad
  // request never opens one.
  check_totals(e);
  steps::check_date<FinanceError>("expense_date", e.expense_date);
  Transaction tx = begin(s);
  const auto stored = s.expenses.create(tx, e);
  auto result = rf::to_dto(stored);
  audit(s, tx, tenant_id, user_id, kCreate, e.id, kExpenseResource, std::nullopt, value_of(result));
  steps::commit<FinanceError>(tx);
  return result;
}

ExpenseRecord update(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                     const rf::UpdateExpenseRequest& r) {
  require(s, kUpdate);
  Transaction tx = begin(s);
  const df::Expense stored = s.expenses.find_by_id(tx, tenant_id, r.id);
  // Starts from a copy of the stored row, so that what the request does not carry, such as the
  // status and the creator, survives. `stored` itself stays unchanged for the audit row.
  df::Expense e = stored;
  fill_editable(e, r);
  e.tenant_id = tenant_id;
  // The version the client last saw replaces the one just read. Without this line the write would
  // carry the current version, and a request based on an older state could not be told apart.
  e.version = r.version;
  // The name read with the row belongs to the old category, and `category_id` may just have
  // changed.
  e.category_name.reset();
  e.updated_at = s.clock.now();
  check_totals(e);
  steps::check_date<FinanceError>("expense_date", e.expense_date);
  const auto before = rf::to_dto(stored);
  const auto written = s.expenses.update(tx, e);
  auto result = rf::to_dto(written);
  audit(s, tx, tenant_id, user_id, kUpdate, r.id, kExpenseResource, value_of(before),
        value_of(result));
  steps::commit<FinanceError>(tx);
  return result;
}

ExpenseRecord approve(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                      const Uuid& id, std::int64_t version) {
  require(s, kApprove);
  const auto now = s.clock.now();
  // The totals are checked again on the stored row, so an expense whose amounts do not add up is
  // not approved. The approver and the time are written with the status.
  return move_status(s, tenant_id, user_id, id, version, kApprove, df::ExpenseStatus::Approved,
                     {.approved_by = user_id, .approved_at = now}, check_totals,
                     [](Transaction&, const df::Expense&) {});
}

// Asks for the update permission but is audited under its own action, `kPayAction`.
ExpenseRecord pay(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                  const rf::PayExpenseRequest& r) {
  require(s, kUpdate);
  // Parsed before the transaction opens, so an unknown method is refused without reading the
  // expense.
  const TxPaymentMethod method = parse_payment_method(r.payment_method);
  const auto now = s.clock.now();
  return move_status(s, tenant_id, user_id, r.id, r.version, kPayAction, df::ExpenseStatus::Paid,
                     {.payment_method = method, .paid_at = now}, no_check,
                     [&](Transaction& tx, const df::Expense& paid) {
                       // The mirror pays only what is still open: money already allocated to
                       // the expense from other transactions is not paid out a second time.
                       // An expense those allocations settle in full gets no mirror; one
                       // whose total is not above zero is refused by the poster.
                       df::Expense mirrored = paid;
                       // With a total of 100 and 30 already paid, 70 are open and the mirror is
                       // posted for 70; with 100 already paid nothing is open and nothing is
                       // posted.
                       const Decimal open = paid.total_amount - paid.paid_amount;
                       // The first half lets a total of zero or less through to the poster on
                       // purpose; testing `open` alone would skip such an expense without an
                       // error.
                       if (!paid.total_amount.is_positive() || open.is_positive()) {
                         // Only the copy is changed: the stored expense, the audit row and the
                         // result keep the full total. A total not above zero is passed on as it
                         // is, so that the poster sees it.
                         if (paid.total_amount.is_positive()) mirrored.total_amount = open;
                         services::sync_expense_transaction(posting(s, tx), tenant_id, user_id,
                                                            mirrored, std::nullopt);
                       }
                     });
}

ExpenseRecord cancel(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                     const Uuid& id, std::int64_t version) {
  require(s, kCancel);
  // Writes no extra fields with the status, hence the empty change.
  return move_status(s, tenant_id, user_id, id, version, kCancel, df::ExpenseStatus::Cancelled, {},
                     no_check, [&](Transaction& tx, const df::Expense& cancelled) {
                       // Hands over the whole cancelled row; unlike in `pay`, the amount already
                       // paid is not taken off.
                       services::sync_expense_transaction(posting(s, tx), tenant_id, user_id,
                                                          cancelled, std::nullopt);
                     });
}

void remove(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  require(s, kDelete);
  Transaction tx = begin(s);
  // Read before the delete, because the audit row needs the last state of the expense.
  const df::Expense stored = s.expenses.find_by_id(tx, tenant_id, id);
  s.expenses.soft_delete(tx, tenant_id, id, version);
  audit(s, tx, tenant_id, user_id, kDelete, id, kExpenseResource, value_of(rf::to_dto(stored)),
        std::nullopt);
  steps::commit<FinanceError>(tx);
}

// Reads run in a transaction too. The row is already in memory when it is committed, so it can be
// turned into a record afterwards.
ExpenseRecord get(const FinanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  require(s, kRead);
  Transaction tx = begin(s);
  const auto found = s.expenses.find_by_id(tx, tenant_id, id);
  steps::commit<FinanceError>(tx);
  return rf::to_dto(found);
}

std::vector<ExpenseRecord> list(const FinanceServices& s, const Uuid& tenant_id,
                                const std::optional<Uuid>& location) {
  require(s, kList);
  Transaction tx = begin(s);
  const auto found = s.expenses.list(tx, tenant_id, location);
  steps::commit<FinanceError>(tx);
  std::vector<ExpenseRecord> out;
  out.reserve(found.size());
  for (const auto& e : found) out.push_back(rf::to_dto(e));
  return out;
}

// Needs the list permission, not the read one. The repository does the counting and summing, so no
// expense is loaded here.
rf::ExpenseSummary summary(const FinanceServices& s, const Uuid& tenant_id,
                           const std::optional<Uuid>& location) {
  require(s, kList);
  Transaction tx = begin(s);
  const auto totals = s.expenses.status_totals(tx, tenant_id, location);
  steps::commit<FinanceError>(tx);
  // Filled by position: the order must match the fields of `ExpenseSummary`, and swapping the two
  // counts would still compile.
  return {totals.pending_approval_count, totals.awaiting_payment_count, totals.paid_total_amount};
}

}  // namespace expenses

namespace expense_categories {

ExpenseCategoryRecord create(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                             const rf::CreateExpenseCategoryRequest& r) {
  require(s, kCreate);
  const auto now = s.clock.now();
  df::ExpenseCategory c;
  c.id = s.ids.new_v7();
  c.tenant_id = tenant_id;
  c.name = r.name;
  c.created_at = now;
  c.updated_at = now;
  Transaction tx = begin(s);
  // `c` is moved away here, so the audit row below takes the id from the result.
  auto result = rf::to_dto(s.categories.create(tx, std::move(c)));
  audit(s, tx, tenant_id, user_id, kCreate, result.id, kCategoryResource, std::nullopt,
        value_of(result));
  steps::commit<FinanceError>(tx);
  return result;
}

ExpenseCategoryRecord update(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                             const rf::UpdateExpenseCategoryRequest& r) {
  require(s, kUpdate);
  Transaction tx = begin(s);
  const auto stored = s.categories.find_by_id(tx, tenant_id, r.id);
  // A second copy is changed so that `stored` can still serve as the state before.
  df::ExpenseCategory c = stored;
  c.name = r.name;
  // The name and the status are replaced together, so a request that changes one must repeat the
  // other.
  c.status = df::expense_category_status_from_text(r.status);
  // As for expenses, the client's version goes to the repository in place of the one just read.
  c.version = r.version;
  auto result = rf::to_dto(s.categories.update(tx, std::move(c)));
  audit(s, tx, tenant_id, user_id, kUpdate, r.id, kCategoryResource, value_of(rf::to_dto(stored)),
        value_of(result));
  steps::commit<FinanceError>(tx);
  return result;
}

void remove(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  require(s, kDelete);
  Transaction tx = begin(s);
  // As with an expense, the row is read first for the audit state, and the delete is guarded by
  // the version from the request.
  const auto stored = s.categories.find_by_id(tx, tenant_id, id);
  s.categories.soft_delete(tx, tenant_id, id, version);
  audit(s, tx, tenant_id, user_id, kDelete, id, kCategoryResource, value_of(rf::to_dto(stored)),
        std::nullopt);
  steps::commit<FinanceError>(tx);
}

ExpenseCategoryRecord get(const FinanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  require(s, kRead);
  Transaction tx = begin(s);
  const auto found = s.categories.find_by_id(tx, tenant_id, id);
  steps::commit<FinanceError>(tx);
  return rf::to_dto(found);
}

// Takes no filter besides the tenant; the records keep the order the repository returns.
std::vector<ExpenseCategoryRecord> list(const FinanceServices& s, const Uuid& tenant_id) {
  require(s, kList);
  Transaction tx = begin(s);
  const auto found = s.categories.list(tx, tenant_id);
  steps::commit<FinanceError>(tx);
  std::vector<ExpenseCategoryRecord> out;
  out.reserve(found.size());
  for (const auto& c : found) out.push_back(rf::to_dto(c));
  return out;
}

}  // namespace expense_categories

}  // namespace ferrovane::application::finance
