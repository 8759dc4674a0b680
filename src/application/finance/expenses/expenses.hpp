// The expense use cases and the expense category use cases.
//
// An expense's life:
//
//   draft --approve (expense:approve)--> approved --pay (expense:update)--> paid
//     |  \                                  |                                 |
//     |   `--cancel (expense:cancel)--------+---------------------------------+--> cancelled
//     `--delete (expense:delete): soft-deleted
//
// Only drafts are edited (update) or deleted; cancelled is final. A refused
// transition is FinanceError InvalidStatusTransition "invalid status
// transition from <stored> to <requested>"; editing or deleting a non-draft is
// Validation "only draft expenses can be updated" / "... deleted"; a stale
// version is Conflict "version mismatch" (the version is compared first).
// Paying posts, in the same transaction, the money-out transaction that
// mirrors what is still open on the expense (allocations already made to it
// count as paid); cancelling reverses that transaction.
//
// Each use case checks its permission first (a denial is Unauthorized with
// the code, a failed lookup Internal "repository error: ..."), then the rules
// that need no database, then runs its reads, writes and audit row in one
// transaction. The command records the outbox rows in its own write
// transaction around this one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "application/finance/finance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/uuid.hpp"
#include "records/finance/expense_records.hpp"

namespace ferrovane::application::finance {

namespace expenses {

inline constexpr std::string_view kCreate = "expense:create";
inline constexpr std::string_view kRead = "expense:read";
inline constexpr std::string_view kList = "expense:list";
inline constexpr std::string_view kUpdate = "expense:update";
inline constexpr std::string_view kApprove = domain::foundation::kExpenseApprove;
inline constexpr std::string_view kCancel = domain::foundation::kExpenseCancel;
inline constexpr std::string_view kDelete = domain::foundation::kExpenseDelete;
// The audit action of a payment, which "expense:update" guards.
inline constexpr std::string_view kPayAction = "expense:pay";

using records::finance::ExpenseRecord;

// A numbered draft at version 0. The request's location is already settled
// by the caller's branch.
ExpenseRecord create(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                     const domain::shared::Uuid& user_id,
                     const records::finance::CreateExpenseRequest& request);
// Replaces a draft's editable fields (version + 1); the record has no category name.
ExpenseRecord update(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                     const domain::shared::Uuid& user_id,
                     const records::finance::UpdateExpenseRequest& request);
ExpenseRecord approve(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                      const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
                      std::int64_t version);
// The record as set paid, before the mirror transaction counts in its paid amount.
ExpenseRecord pay(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                  const domain::shared::Uuid& user_id,
                  const records::finance::PayExpenseRequest& request);
ExpenseRecord cancel(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                     const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
                     std::int64_t version);
void remove(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);

ExpenseRecord get(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                  const domain::shared::Uuid& id);
// With a location: that location's expenses and those without one.
std::vector<ExpenseRecord> list(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                                const std::optional<domain::shared::Uuid>& location);
records::finance::ExpenseSummary summary(const FinanceServices& s,
                                         const domain::shared::Uuid& tenant_id,
                                         const std::optional<domain::shared::Uuid>& location);

}  // namespace expenses

namespace expense_categories {

inline constexpr std::string_view kCreate = "expense_category:create";
inline constexpr std::string_view kRead = "expense_category:read";
inline constexpr std::string_view kList = "expense_category:list";
inline constexpr std::string_view kUpdate = "expense_category:update";
inline constexpr std::string_view kDelete = domain::foundation::kExpenseCategoryDelete;

using records::finance::ExpenseCategoryRecord;

// Active, version 0, its code drawn from the tenant's "expense_category" numbering.
ExpenseCategoryRecord create(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                             const domain::shared::Uuid& user_id,
                             const records::finance::CreateExpenseCategoryRequest& request);
// A new name and status ("inactive", anything else is active); the code stays.
ExpenseCategoryRecord update(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                             const domain::shared::Uuid& user_id,
                             const records::finance::UpdateExpenseCategoryRequest& request);
// Soft-deletes; expenses keep referring to it and keep showing its name.
void remove(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);
ExpenseCategoryRecord get(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                          const domain::shared::Uuid& id);
std::vector<ExpenseCategoryRecord> list(const FinanceServices& s,
                                        const domain::shared::Uuid& tenant_id);

}  // namespace expense_categories

}  // namespace ferrovane::application::finance
