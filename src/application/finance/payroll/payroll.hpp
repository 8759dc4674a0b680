// The payroll use cases of hand entry and the run's life cycle (the picture
// of the life cycle is in domain/finance/payroll.hpp).
//
// Each use case checks its permission first (a denial is Unauthorized with
// the code, a failed lookup Internal "repository error: ..."), then the rules
// that need no database, then reads, writes and its one audit row in one
// transaction. The command records the outbox rows in its own write
// transaction around this one.
//
// The lines of a run (create, update, item edit) are checked on their
// amounts as stored (four places, half away from zero), each failure naming
// the employee:
//   - every employee is a live employee of the tenant, and appears once;
//   - a run of one branch holds only that branch's employees; employees
//     without a branch belong to runs of all branches only;
//   - an employee is in at most one live, non-cancelled run whose period
//     shares a day with this run's;
//   - every amount is zero or more and the net equation holds.
// Approving and paying a run check the one-run-per-period rule again (a run
// entered on another device may have arrived by sync since), after the
// version and status.
// An item edit also raises its run's version, so that a concurrent
// replacement of the run's items, sent on the version read before the edit,
// is refused instead of silently undoing the edit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "application/finance/finance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/uuid.hpp"
#include "records/finance/payroll_records.hpp"

namespace ferrovane::application::finance::payroll {

inline constexpr std::string_view kCreate = "payroll:create";
inline constexpr std::string_view kRead = "payroll:read";
inline constexpr std::string_view kList = "payroll:list";
inline constexpr std::string_view kUpdate = "payroll:update";
inline constexpr std::string_view kApprove = domain::foundation::kPayrollApprove;
inline constexpr std::string_view kDelete = domain::foundation::kPayrollDelete;
// Audit actions finer than the code that guards them ("payroll:update").
inline constexpr std::string_view kCancelAction = "payroll:cancel";
inline constexpr std::string_view kUpdateItemAction = "payroll:update_item";

using records::finance::PayrollItemRecord;
using records::finance::PayrollRunRecord;

// A numbered draft at version 0 with the request's lines (commission 0).
// The request's location is already settled by the caller's branch.
PayrollRunRecord create(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                        const domain::shared::Uuid& user_id,
                        const records::finance::CreatePayrollRunRequest& request);
// Replaces a draft's period, pay date, branch, notes and lines (version + 1);
// an employee who had an item keeps its id.
PayrollRunRecord update(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                        const domain::shared::Uuid& user_id,
                        const records::finance::UpdatePayrollRunRequest& request);
// One item's amounts and notes (its employee and commission stay); the run
// answered with all its items.
PayrollRunRecord update_item(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                             const domain::shared::Uuid& user_id,
                             const records::finance::UpdatePayrollItemRequest& request);
PayrollRunRecord approve(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                         const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
                         std::int64_t version);
PayrollRunRecord cancel(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                        const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
                        std::int64_t version);
void remove(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);

// The branch a stored run pays (none: every branch); PayrollRunNotFound
// without a live run. Checks no permission: the command's branch rule reads it.
std::optional<domain::shared::Uuid> run_location(const FinanceServices& s,
                                                 const domain::shared::Uuid& tenant_id,
                                                 const domain::shared::Uuid& id);

// The run with all its items.
PayrollRunRecord get(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                     const domain::shared::Uuid& id);
// The same run, its items handed to `item` one at a time as they are read (by
// creation, then id) instead of held: the record returned has its figures and
// no items.
PayrollRunRecord get(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                     const domain::shared::Uuid& id,
                     const std::function<void(const PayrollItemRecord&)>& item);
// The runs with their figures and without items; with an employee, the runs
// holding that employee, each with only that employee's items.
std::vector<PayrollRunRecord> list(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                                   const std::optional<domain::shared::Uuid>& location,
                                   const std::optional<domain::shared::Uuid>& employee);

}  // namespace ferrovane::application::finance::payroll
