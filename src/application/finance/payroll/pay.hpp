// Paying an approved payroll run ("payroll:update"; audited "payroll:pay").
//
// In one transaction:
//   - the run becomes paid (version + 1; its number and approval stay);
//   - what is still open on it (the net total of its items less what live
//     posted transactions have already paid on it) is booked as one paid
//     expense of the category PAYROLL (found by code, created "Payroll" on
//     first use), "Payroll Run #<number>", paid by bank on the run's pay
//     date and branch, notes "auto_from_payroll_run:<run id>", with its
//     posted money-out transaction allocated to the run for that amount.
//     Nothing open (a run paid in full beforehand, or a zero run): no
//     expense, no transaction;
//   - every item's advance deduction is recovered from the employee's open
//     salary advances as it was built (each advance up to its recovery per
//     period, oldest first, then any rest oldest first), one recovery row
//     per advance and item; a deduction the advances can no longer cover
//     fails the payment naming the employee, so no one is paid less for an
//     advance that stays owed. Two items of one employee each recover their
//     own deduction from what the other left;
//   - every item is linked to exactly the unpaid commission entries its
//     commission adds up (signed: a clawback of 30 after 100 earned is an
//     item commission of 70 linking both), in earning order; entries that
//     no longer add up to it fail the payment naming the employee. So no
//     commission is paid twice, and no clawback is left behind to fail a
//     later build.
// Checks, in order: items present ("pay requires payroll items"), the
// version (VERSION_CONFLICT), the status (approved only).
#pragma once

#include <cstdint>

#include "application/finance/finance_services.hpp"
#include "application/finance/payroll/generate.hpp"
#include "domain/shared/uuid.hpp"
#include "records/finance/payroll_records.hpp"

namespace ferrovane::application::finance::payroll {

inline constexpr std::string_view kPayAction = "payroll:pay";
inline constexpr std::string_view kPayrollCategoryCode = "PAYROLL";
inline constexpr std::string_view kPayrollCategoryName = "Payroll";
inline constexpr std::string_view kPayrollExpenseMarker = "auto_from_payroll_run:";

records::finance::PayrollRunRecord pay(const FinanceServices& s, const StaffSources& staff,
                                       const domain::shared::Uuid& tenant_id,
                                       const domain::shared::Uuid& user_id,
                                       const domain::shared::Uuid& id, std::int64_t version);

}  // namespace ferrovane::application::finance::payroll
