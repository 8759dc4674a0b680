/*
 * Turns paid expenses, sales-order charges and salary advances into finance rows inside the
 * transaction carried by the context. Charges become draft expenses that are found again by their
 * source document, while an advance becomes an expense that is paid from the start.
 * sync_expense_transaction brings the money-out row in line with the expense's status, so it needs
 * the expense as it stands after a status change. Writes to existing rows carry the version that
 * was read. No step undoes an earlier one, so a caller that catches an exception has to roll back
 * to avoid keeping half of the work.
 */
#include "application/finance/services/posting.hpp"

#include <string>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/logging.hpp"
#include "persistence/schema/computed_rows.hpp"

namespace ferrovane::application::finance::services {

namespace {

namespace df = domain::finance;
using domain::errors::DomainError;
using domain::errors::FinanceError;
using domain::errors::HrError;
using domain::errors::TradingError;
using domain::shared::ChargeKind;
using domain::shared::Decimal;
using domain::shared::TxPaymentMethod;
using domain::shared::Uuid;
using records::trading::BilledTo;
using records::trading::SalesOrderChargeRecord;

constexpr std::string_view kChargeTarget =
    "ferrovane_application::finance::services::charge_expense_poster";
// Stored as source_document_type and used as the lookup key together with the charge id; a
// different value would no longer find the expenses already stored, and each charge would get a
// second one.
constexpr std::string_view kChargeSource = domain::foundation::kChargeExpenseSource;

// Blank text counts as absent, so callers can fall back to another field with a plain test of the
// optional.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto t = domain::shared::trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The workspace's business day of `moment`: money paid after its midnight
// is dated on its new day, never on the UTC day.
domain::shared::BusinessDate business_day(const PostingContext& c, const Uuid& tenant_id,
                                          const domain::shared::Timestamp& moment) {
  try {
    return persistence::db::tenant_business_day(c.tx, tenant_id, moment);
  } catch (const persistence::db::Error& e) {
    // The database error becomes a finance error here, because as_hr and as_trading translate
    // FinanceError and nothing else.
    throw FinanceError(FinanceError::Variant::Repository, std::string(e.what()));
  }
}

// Builds the row without storing it; the caller passes it on with the transaction. The id is
// computed from the transaction and the target, so the same pair leads to the same id instead of a
// fresh one per call.
df::TransactionAllocation allocation_for(const PostingContext& c, const Uuid& tenant_id,
                                         const Uuid& transaction_id, const AllocationTarget& target,
                                         const Decimal& amount) {
  const auto now = c.clock.now();
  df::TransactionAllocation a;
  // An expense's payment allocates once: a device that paid it apart writes
  // the same row.
  a.id = persistence::schema::computed_row_slot(
             c.tx, "transaction_allocations", tenant_id,
             persistence::schema::expense_payment_allocation_purpose(
                 transaction_id, target.applies_to_type, target.applies_to_id))
             .id;
  a.tenant_id = tenant_id;
  a.transaction_id = transaction_id;
  a.applies_to_type = target.applies_to_type;
  a.applies_to_id = target.applies_to_id;
  a.amount = amount;
  a.created_at = now;
  a.updated_at = now;
  return a;
}

// A finance failure as the trading area reports it.
template <class Body>
decltype(auto) as_trading(Body&& body) {
  // Whatever variant the finance error had, it leaves as Repository with only its message kept.
  // Code that must tell variants apart has to do so inside the body.
  try {
    return body();
  } catch (const FinanceError& e) {
    throw TradingError(TradingError::Variant::Repository, e.message());
  }
}

// A finance failure as the staff area reports it.
template <class Body>
decltype(auto) as_hr(Body&& body) {
  try {
    return body();
  } catch (const FinanceError& e) {
    throw HrError(HrError::Variant::Repository, e.message());
  }
}

// Rethrows the domain refusal as a FinanceError, so a call made inside as_trading or as_hr is
// translated like a storage failure.
void check_totals(const df::Expense& e) {
  try {
    df::expense::validate_totals(e);
  } catch (const DomainError& error) {
    throw FinanceError::from(error);
  }
}

// Charges billed to anyone but the company, and rounding lines, carry no expense. A charge can
// stop qualifying after an edit, so the sync removes its expense instead of merely skipping it.
bool qualifies(const SalesOrderChargeRecord& charge) {
  return charge.billed_to == BilledTo::Company && charge.charge_kind != ChargeKind::RoundOff;
}

// Does nothing when the charge has no expense, so it can be called for charges that never
// qualified. A draft is soft-deleted; an expense in any other status stops the whole sync with a
// Conflict.
void remove_charge_expense(const PostingContext& c, const Uuid& tenant_id, const Uuid& charge_id) {
  const auto expense = as_trading(
      [&] { return c.expenses.find_by_source(c.tx, tenant_id, kChargeSource, charge_id); });
  if (!expense) return;
  if (expense->status == df::ExpenseStatus::Draft) {
    as_trading([&] { c.expenses.soft_delete(c.tx, tenant_id, expense->id, expense->version); });
    return;
  }
  throw TradingError(TradingError::Variant::Conflict,
                     "linked expense " + expense->id.to_string() + " is " +
                         std::string(df::text_of(expense->status)) +
                         "; reverse it before removing the charge");
}

// Trims and lowers ASCII letters before the exact match, so " Cash " is read as "cash". Text that
// matches no method, blank text included, is booked as Cash instead of being refused.
TxPaymentMethod advance_method(std::string_view text) {
  std::string lower(domain::shared::trim_white_space(text));
  for (auto& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  const auto method = domain::shared::from_text_exact<TxPaymentMethod>(lower);
  return method ? *method : TxPaymentMethod::Cash;
}

}  // namespace

std::string mirror_notes(const df::Expense& expense) {
  const std::string label = expense.expense_number.value_or("Expense");
  // A description of blanks only falls through to the payee. Number "EXP-9" with description "
  // Fuel " gives "EXP-9: Fuel (auto_from_expense:EXP-9)"; with neither description nor payee it
  // gives "EXP-9 (auto_from_expense:EXP-9)".
  auto detail = trimmed(expense.description);
  if (!detail) detail = trimmed(expense.payee_name);
  const std::string marker = " (" + std::string(kExpenseMarker) + label + ")";
  return detail ? label + ": " + *detail + marker : label + marker;
}

void sync_expense_transaction(const PostingContext& c, const Uuid& tenant_id, const Uuid& user_id,
                              const df::Expense& expense,
                              const std::optional<AllocationTarget>& target) {
  // Finds the mirror by the reference type and id that the insert below writes; the two places
  // must stay in step or later calls would not see the mirror.
  const auto mirror = c.transactions.find_by_reference(c.tx, tenant_id, df::kExpense, expense.id);
  if (expense.status != df::ExpenseStatus::Paid) {
    // Only a posted mirror is reversed, so repeating the call for an unpaid expense changes
    // nothing.
    if (mirror && mirror->status == df::TxStatus::Posted)
      c.transactions.set_status(c.tx, tenant_id, mirror->id, df::TxStatus::Reversed,
                                mirror->version, std::nullopt);
    return;
  }
  if (!mirror) {
    // The expense's one mirror: a device that paid it apart writes the same
    // row, which the server keeps once.
    const auto slot = persistence::schema::computed_row_slot(
        c.tx, "transactions", tenant_id, persistence::schema::expense_payment_purpose(expense.id));
    // The lookup found no mirror, yet a row already stands under the computed id: the call ends
    // without writing, since an insert would use that id a second time.
    if (slot.written) return;
    const auto now = c.clock.now();
    df::FinanceTransaction t;
    t.id = slot.id;
    t.tenant_id = tenant_id;
    t.tx_type = df::TxType::Out;
    // Dated by the moment of payment, not of this call: an expense paid yesterday and mirrored
    // today lands on yesterday. The current time serves only when paid_at is not set.
    t.tx_date = business_day(c, tenant_id, expense.paid_at ? *expense.paid_at : now).to_text();
    t.party_type = domain::shared::PartyType::Other;
    t.location_id = expense.location_id;
    t.amount = expense.total_amount;
    t.method = expense.payment_method;
    t.reference_type = std::string(df::kExpense);
    t.reference_id = expense.id;
    t.notes = mirror_notes(expense);
    t.status = df::TxStatus::Posted;
    t.created_by = user_id;
    t.created_at = now;
    t.updated_at = now;
    t.party_name = expense.payee_name;
    t.party_code = expense.expense_number;
    // Checked before the insert, so a refused amount leaves no transaction row behind.
    try {
      df::transaction::validate_amount(t.amount);
    } catch (const DomainError& e) {
      throw FinanceError::from(e);
    }
    std::vector<df::TransactionAllocation> allocations;
    // The new mirror's single allocation covers its full amount; without a target it is stored
    // unallocated.
    if (target) allocations.push_back(allocation_for(c, tenant_id, t.id, *target, t.amount));
    c.transactions.insert(c.tx, t, allocations);
    return;
  }
  if (!target) return;
  // Read again together with its allocations, because the replacement below writes the complete
  // list: existing entries have to be carried over or they would be lost.
  auto found = c.transactions.find_with_allocations(c.tx, tenant_id, mirror->id);
  for (const auto& a : found.allocations) {
    // The target is already allocated, so a repeated call adds no second row and leaves the
    // mirror's version alone.
    if (a.applies_to_type == target->applies_to_type && a.applies_to_id == target->applies_to_id)
      return;
  }
  found.allocations.push_back(
      allocation_for(c, tenant_id, mirror->id, *target, expense.total_amount));
  // Uses the version from the read that supplied the list, not the one from the first lookup, so
  // list and version belong together.
  c.transactions.replace_allocations(c.tx, tenant_id, mirror->id, found.transaction.version,
                                     found.allocations, std::nullopt);
}

// Returns the payee first and the description second. A missing or blank label falls back to a
// generic payee chosen by kind, with "Service Provider" for kinds not named here.
std::pair<std::string, std::string> party_label(const std::optional<std::string>& label,
                                                ChargeKind kind) {
  const std::string kind_text(domain::shared::to_text(kind));
  const std::string text(domain::shared::trim_white_space(label.value_or("")));
  if (text.empty()) {
    std::string payee = "Service Provider";
    if (kind == ChargeKind::Shipping) payee = "Shipping Carrier";
    if (kind == ChargeKind::Loading) payee = "Loading Labor";
    if (kind == ChargeKind::Unloading) payee = "Unloading Labor";
    if (kind == ChargeKind::Delivery) payee = "Delivery Transporter";
    return {payee, kind_text + " charge"};
  }
  // Splits at the first colon, so later colons stay in the payee. "DEL-7: City Haulers" gives
  // payee "City Haulers" and a description ending in "charge (DEL-7) - City Haulers"; "DEL-7:" has
  // nothing to the right and gets the generic transporter.
  if (const auto colon = text.find(':'); colon != std::string::npos) {
    const std::string left(
        domain::shared::trim_white_space(std::string_view(text).substr(0, colon)));
    const std::string right(
        domain::shared::trim_white_space(std::string_view(text).substr(colon + 1)));
    if (!right.empty()) return {right, kind_text + " charge (" + left + ") - " + right};
    return {"Delivery Transporter", kind_text + " charge (" + left + ")"};
  }
  // A bare document number is no payee: "DEL-7" goes into the description's brackets and the payee
  // becomes generic. The prefixes are matched with their case, so "del-7" would be taken as a
  // payee name.
  if (text.starts_with("DEL-") || text.starts_with("DLV-") || text.starts_with("SO-"))
    return {"Delivery Transporter", kind_text + " charge (" + text + ")"};
  return {text, kind_text + " charge - " + text};
}

void sync_charge_expenses(const PostingContext& c, const Uuid& tenant_id, const Uuid& created_by,
                          const std::vector<SalesOrderChargeRecord>& charges,
                          const std::vector<Uuid>& removed_charge_ids,
                          const std::optional<Uuid>& location_id) {
  // Removed charges go first, so a removal that conflicts stops the sync before any remaining
  // charge is written.
  for (const auto& id : removed_charge_ids) remove_charge_expense(c, tenant_id, id);
  // Filled at the first qualifying charge and reused for the rest, so an order without
  // company-billed charges creates no category.
  std::optional<Uuid> freight;
  for (const auto& charge : charges) {
    if (!qualifies(charge)) {
      remove_charge_expense(c, tenant_id, charge.id);
      continue;
    }
    const auto expense = as_trading(
        [&] { return c.expenses.find_by_source(c.tx, tenant_id, kChargeSource, charge.id); });
    if (!freight) {
      freight = as_trading([&] {
        return ensure_expense_category(c, tenant_id, kFreightCategoryCode, kFreightCategoryName);
      });
    }
    // The amount as it would be stored: a charge computed with more places
    // compares equal to its stored expense and is written at four places.
    const Decimal amount = df::stored_money(charge.amount);
    const auto [payee, description] = party_label(charge.label, charge.charge_kind);
    const std::string notes =
        std::string(kChargeMarker) + charge.id.to_string() + " | " + description;
    if (!expense) {
      const auto now = c.clock.now();
      df::Expense e;
      e.id = c.ids.new_v7();
      e.tenant_id = tenant_id;
      // A new expense is dated on the workspace's current business day; later syncs update the
      // draft but keep this date.
      e.expense_date = business_day(c, tenant_id, now).to_text();
      e.location_id = location_id;
      e.category_id = *freight;
      e.payee_name = payee;
      e.description = description;
      e.notes = notes;
      e.subtotal_amount = amount;
      e.tax_amount = Decimal();
      e.total_amount = amount;
      e.status = df::ExpenseStatus::Draft;
      e.created_by = created_by;
      e.source_document_type = std::string(kChargeSource);
      e.source_document_id = charge.id;
      e.created_at = now;
      e.updated_at = now;
      // Both steps share one wrapper, so refused totals and a failed insert reach the caller as
      // the same kind of trading error.
      as_trading([&] {
        check_totals(e);
        c.expenses.create(c.tx, e);
      });
      continue;
    }
    if (expense->status == df::ExpenseStatus::Draft) {
      // Skips the write when nothing changed. Notes need no comparison of their own: they are
      // built from the charge id, which is fixed for this expense, and the description, which is
      // compared.
      const bool differs = expense->total_amount != amount || expense->category_id != *freight ||
                           expense->description != description || expense->payee_name != payee ||
                           expense->location_id != location_id;
      if (!differs) continue;
      // Starts from a copy of the stored row, so id, version, expense date and source link survive
      // and only charge-driven fields are replaced.
      df::Expense e = *expense;
      e.subtotal_amount = amount;
      e.tax_amount = Decimal();
      e.total_amount = amount;
      e.category_id = *freight;
      e.payee_name = payee;
      e.description = description;
      e.notes = notes;
      e.location_id = location_id;
      as_trading([&] { c.expenses.update(c.tx, e); });
      continue;
    }
    // Past draft the expense is left as it is and a difference is only logged. Amount and category
    // count here; a changed payee, description or location passes silently.
    if (expense->total_amount != amount || expense->category_id != *freight) {
      persistence::logging::write(
          persistence::logging::Level::warn, kChargeTarget,
          "charge values differ from Finance-owned expense; manual reconciliation may be needed "
          "tenant_id={} charge_id={} expense_id={} expense_status={} charge_amount={} "
          "expense_amount={}",
          tenant_id.to_string(), charge.id.to_string(), expense->id.to_string(),
          df::text_of(expense->status), Decimal::to_text(charge.amount),
          Decimal::to_text(expense->total_amount));
    }
  }
}

Uuid ensure_expense_category(const PostingContext& c, const Uuid& tenant_id, std::string_view code,
                             std::string_view name) {
  if (const auto found = c.categories.find_by_code(c.tx, tenant_id, code)) return found->id;
  // The code's category is the same row on every device that first needs it
  // (a payroll run paid on two devices apart books its expense under it):
  // the server keeps it once instead of refusing the second device's copy.
  const auto slot = persistence::schema::computed_row_slot(
      c.tx, "expense_categories", tenant_id, persistence::schema::expense_category_purpose(code));
  const auto now = c.clock.now();
  df::ExpenseCategory category;
  // A live row holding the identity carries another code now.
  category.id = slot.written ? c.ids.new_v7() : slot.id;
  category.tenant_id = tenant_id;
  category.code = std::string(code);
  category.name = std::string(name);
  category.created_at = now;
  category.updated_at = now;
  // Reached only when the lookup found nothing. Only the code is checked; the name is stored as
  // given.
  if (domain::shared::trim_white_space(code).empty())
    throw FinanceError(FinanceError::Variant::Validation,
                       std::string("validation failed: category code must not be empty"));
  return c.categories.create(c.tx, std::move(category)).id;
}

Uuid post_advance_expense(const PostingContext& c, const Uuid& tenant_id, const Uuid& created_by,
                          const Decimal& amount, std::string_view advance_label,
                          const std::optional<std::string>& employee_name,
                          std::string_view payment_method, std::string_view expense_date) {
  // The whole posting runs inside as_hr, so a finance error from the category, the expense or the
  // mirror reaches the caller as an HrError.
  return as_hr([&] {
    const Uuid category = ensure_expense_category(c, tenant_id, "SAL-ADV", "Salary Advance");
    const auto now = c.clock.now();
    df::Expense e;
    e.id = c.ids.new_v7();
    e.tenant_id = tenant_id;
    // The caller's date is kept for the expense, while the mirror is dated from paid_at, so the
    // two can differ when an advance is entered for another day.
    e.expense_date = std::string(expense_date);
    e.category_id = category;
    e.payee_name = employee_name;
    e.description = "Salary Advance " + std::string(advance_label);
    e.notes = std::string(kAdvanceMarker) + std::string(advance_label);
    e.subtotal_amount = amount;
    e.tax_amount = Decimal();
    e.total_amount = amount;
    e.status = df::ExpenseStatus::Paid;
    e.payment_method = advance_method(payment_method);
    e.paid_at = now;
    e.approved_at = now;
    e.created_by = created_by;
    e.approved_by = created_by;
    e.created_at = now;
    e.updated_at = now;
    check_totals(e);
    const auto stored = c.expenses.create(c.tx, e);
    // Mirrors the row the storage returned, not the local one: the notes and party code use the
    // expense number, which is not set above. The expense must already be Paid here, or no mirror
    // would be made.
    sync_expense_transaction(c, tenant_id, created_by, stored, std::nullopt);
    return stored.id;
  });
}

void cancel_advance_expense(const PostingContext& c, const Uuid& tenant_id,
                            const Uuid& expense_id) {
  as_hr([&] {
    std::optional<df::Expense> expense;
    try {
      expense = c.expenses.find_by_id(c.tx, tenant_id, expense_id);
    } catch (const FinanceError& e) {
      // The variant has to be tested inside the body, because as_hr would turn it into Repository
      // and a missing expense would become a failure.
      if (e.variant() == FinanceError::Variant::ExpenseNotFound) return;
      throw;
    }
    if (expense->status == df::ExpenseStatus::Cancelled) return;
    const auto cancelled = c.expenses.set_status(c.tx, tenant_id, expense_id, expense->version,
                                                 df::ExpenseStatus::Cancelled, {});
    // Must follow the status change and use its result: the earlier copy still holds the old
    // status, and a Paid one would leave the mirror posted.
    sync_expense_transaction(c, tenant_id, expense->created_by, cancelled, std::nullopt);
  });
}

}  // namespace ferrovane::application::finance::services
