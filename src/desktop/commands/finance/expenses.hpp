// The expense commands and the expense category commands.
//
// The writes run in one write transaction (command_write.hpp): each runs its
// use case of application/finance/expenses, which checks its own permission,
// and records the changed rows in the outbox before the commit: the expense
// or category, the transactions a payment posts or a cancellation reverses,
// and the new audit rows. Creating and editing an expense apply the user's
// branch to the request's location first ("FORBIDDEN", "You can only create
// records for your own branch."); the expense list and summary show a
// branch-bound user that branch and the expenses without one. Every failure
// is logged once as an ERROR event of the module's target with the field
// error = "[code]: message".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/finance/expense_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::finance {

inline constexpr std::string_view kExpensesTarget = "desktop_app_lib::commands::finance::expenses";
inline constexpr std::string_view kExpenseCategoriesTarget =
    "desktop_app_lib::commands::finance::expense_categories";

Answer finance_create_expense(Engine&, const Call&, StatePtr state,
                              records::finance::CreateExpenseRequest req);
Answer finance_update_expense(Engine&, const Call&, StatePtr state,
                              records::finance::UpdateExpenseRequest req);
Answer finance_approve_expense(Engine&, const Call&, StatePtr state, std::string id,
                               std::int64_t version);
Answer finance_pay_expense(Engine&, const Call&, StatePtr state,
                           records::finance::PayExpenseRequest req);
Answer finance_cancel_expense(Engine&, const Call&, StatePtr state, std::string id,
                              std::int64_t version);
Answer finance_delete_expense(Engine&, const Call&, StatePtr state, std::string id,
                              std::int64_t version);
Answer finance_list_expenses(Engine&, const Call&, StatePtr state,
                             std::optional<std::string> location_id);
Answer finance_get_expense(Engine&, const Call&, StatePtr state, std::string id);
Answer finance_get_expense_summary(Engine&, const Call&, StatePtr state,
                                   std::optional<std::string> location_id);

Answer finance_create_expense_category(Engine&, const Call&, StatePtr state,
                                       records::finance::CreateExpenseCategoryRequest req);
Answer finance_update_expense_category(Engine&, const Call&, StatePtr state,
                                       records::finance::UpdateExpenseCategoryRequest req);
Answer finance_delete_expense_category(Engine&, const Call&, StatePtr state, std::string id,
                                       std::int64_t version);
Answer finance_get_expense_category(Engine&, const Call&, StatePtr state, std::string id);
Answer finance_list_expense_categories(Engine&, const Call&, StatePtr state);

}  // namespace ferrovane::desktop::commands::finance
