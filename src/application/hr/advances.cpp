/*
 * Pays out, cancels and reads salary advances. A write first checks the permission and the request
 * or stored row, fills its record in memory, and only then begins the transaction that the advance
 * row, the finance posting and the audit row share. Any exception leaves the function before the
 * commit, so the three stand or fall together. The link between create and cancel is the expense
 * id: create stores it on the advance, and cancel uses it to find what to undo.
 */
#include "application/hr/advances.hpp"

#include <string>
#include <utility>

#include "application/finance/services/posting.hpp"
#include "application/finance/use_case_steps.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_limits.hpp"
#include "records/record.hpp"

namespace ferrovane::application::hr::advances {

namespace {

namespace steps = finance::steps;
namespace rh = records::hr;
using domain::errors::HrError;
using domain::shared::Uuid;
using persistence::db::Transaction;

constexpr std::string_view kResource = "salary_advance";

void audit(const AdvanceServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string_view action, const Uuid& id, std::optional<nlohmann::json> before,
           std::optional<nlohmann::json> after) {
  steps::audit<HrError>({s.audit, s.clock, s.ids}, tx, tenant_id, user_id, action, kResource, id,
                        std::move(before), std::move(after));
}

// Bundles the caller's open transaction with the finance repositories, so the expense posted or
// cancelled through it belongs to the same commit as the advance. The context is built on the spot
// for one call and is not kept.
finance::services::PostingContext posting(const AdvanceServices& s, Transaction& tx) {
  return finance::services::PostingContext{
      tx, s.transaction_repo, s.expenses, s.categories, s.clock, s.ids};
}

}  // namespace

CreatedAdvance create(const AdvanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                      const rh::CreateAdvanceRequest& r) {
  steps::require<HrError>(s.check, kCreate);
  // Compared as stored (four places): an amount that rounds to zero is zero.
  if (!domain::finance::stored_money(r.amount).is_positive())
    throw HrError(HrError::Variant::Validation,
                  std::string("advance amount must be greater than zero"));
  // Runs after the amount check, so a request wrong in both is refused for its amount. Both come
  // before an id is drawn or a transaction begun.
  steps::check_date<HrError>("advance_date", r.advance_date);
  const auto now = s.clock.now();
  SalaryAdvanceRecord a;
  a.id = s.ids.new_v7();
  a.tenant_id = tenant_id;
  a.employee_id = r.employee_id;
  a.advance_date = r.advance_date;
  a.amount = domain::finance::stored_money(r.amount);
  // Equal amounts are how cancel recognises that nothing has been recovered: 5000 outstanding of
  // 5000 may be cancelled, 4000 of 5000 may not. Copying the rounded amount, not the request's,
  // keeps the two exactly equal.
  a.outstanding_amount = a.amount;
  if (r.recovery_per_period)
    a.recovery_per_period = domain::finance::stored_money(*r.recovery_per_period);
  a.status = rh::SalaryAdvanceStatus::Outstanding;
  a.payment_method = r.payment_method.value_or("cash");
  a.reason = r.reason;
  a.notes = r.notes;
  a.created_at = now;
  a.updated_at = now;

  Transaction tx = steps::begin<HrError>(s.transactions);
  // The advance goes in before its expense because this call yields the advance number that the
  // expense posting needs. The row therefore starts without an expense id, and set_expense_id
  // fills it in below.
  a.advance_number = s.advances.create(tx, a);
  const Uuid expense_id = finance::services::post_advance_expense(
      posting(s, tx), tenant_id, user_id, a.amount, a.advance_number, r.employee_name,
      a.payment_method, a.advance_date);
  a.expense_id = expense_id;
  s.advances.set_expense_id(tx, tenant_id, a.id, expense_id);
  // The category is read back from the expense just posted, through the same transaction. The
  // lambda turns a FinanceError into an HrError, the error type callers of this module expect.
  const Uuid category = [&] {
    try {
      return s.expenses.find_by_id(tx, tenant_id, expense_id).category_id;
    } catch (const domain::errors::FinanceError& e) {
      throw HrError(HrError::Variant::Repository, e.message());
    }
  }();
  // The snapshot is taken once the number and expense id are set, so the audit row shows the
  // finished advance. It must also come before the record is moved into the result.
  audit(s, tx, tenant_id, user_id, kCreate, a.id, std::nullopt, records::to_value(a));
  steps::commit<HrError>(tx);
  return {std::move(a), category};
}

// The cancel's move, as the server judges its right.
static_assert(
    rh::kSalaryAdvanceStatusTexts[static_cast<std::size_t>(rh::SalaryAdvanceStatus::Outstanding)] ==
        domain::foundation::kAdvanceOutstanding &&
    rh::kSalaryAdvanceStatusTexts[static_cast<std::size_t>(rh::SalaryAdvanceStatus::Cancelled)] ==
        domain::foundation::kAdvanceCancelled);

SalaryAdvanceRecord cancel(const AdvanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                           const Uuid& id, std::int64_t version) {
  steps::require<HrError>(s.check, kCancel);
  const SalaryAdvanceRecord stored = s.advances.find_by_id(tenant_id, id);
  // A caller holding version 2 of a row now at 3 gets "expected 2 but found 3", and nothing is
  // written.
  if (stored.version != version)
    throw HrError(HrError::Variant::Conflict, "advance version mismatch: expected " +
                                                  std::to_string(version) + " but found " +
                                                  std::to_string(stored.version));
  // Nothing recovered yet: the rule the server checks a pushed cancel by too.
  if (stored.status != rh::SalaryAdvanceStatus::Outstanding ||
      stored.outstanding_amount != stored.amount)
    throw HrError(HrError::Variant::Validation,
                  std::string(domain::shared::limits::kRecoveriesWithinAdvance.line_refusal));
  // Working on a copy leaves the stored record intact as the audit row's before state. Only the
  // status, stamp and version change; the outstanding amount keeps its value.
  SalaryAdvanceRecord changed = stored;
  changed.status = rh::SalaryAdvanceStatus::Cancelled;

  Transaction tx = steps::begin<HrError>(s.transactions);
  changed.updated_at = s.advances.update(tx, changed);
  // Raised after the update, so the repository receives the version that was read, while the audit
  // row and the caller see the next one.
  changed.version = stored.version + 1;
  // An advance with no linked expense has no posting to undo, and its cancel changes the advance
  // alone.
  if (stored.expense_id)
    finance::services::cancel_advance_expense(posting(s, tx), tenant_id, *stored.expense_id);
  audit(s, tx, tenant_id, user_id, kCancel, id, records::to_value(stored),
        records::to_value(changed));
  steps::commit<HrError>(tx);
  return changed;
}

SalaryAdvanceRecord get(const AdvanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  steps::require<HrError>(s.check, kRead);
  return s.advances.find_by_id(tenant_id, id);
}

SalaryAdvanceRecord find_for_cancel(const AdvanceServices& s, const Uuid& tenant_id,
                                    const Uuid& id) {
  steps::require<HrError>(s.check, kCancel);
  return s.advances.find_by_id(tenant_id, id);
}

std::vector<SalaryAdvanceRecord> list(const AdvanceServices& s, const Uuid& tenant_id) {
  steps::require<HrError>(s.check, kRead);
  return s.advances.list(tenant_id);
}

}  // namespace ferrovane::application::hr::advances
