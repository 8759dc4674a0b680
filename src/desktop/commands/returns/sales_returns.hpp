// The sales-return commands: draft (create, update), approve, cancel,
// complete, settle the credit, get, list and the customer's returnable
// order lines.
//
// Branch rule: a user bound to a branch drafts returns at the branch (a
// request naming another location is "FORBIDDEN", "You can only create
// records for your own branch.") and may change, approve or cancel only the
// branch's returns; the list shows the branch's returns whatever location is
// asked for. Lines without a unit take the product's default sales unit;
// quantities are entered in stock units and prices per unit of the line's
// unit (the use case turns them into prices per stock unit).
//
// The rows each change writes reach the outbox through the command's change
// set (desktop/sync/change_capture/change_set.hpp). Every failure is logged
// once as an ERROR event of the module's target with the field error =
// "[code]: message".
#pragma once

#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/returns/sales_return_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::returns {

inline constexpr std::string_view kSalesReturnsTarget =
    "desktop_app_lib::commands::returns::sales_returns";

Answer returns_create_sales_return(Engine&, const Call&, StatePtr state,
                                   records::returns::CreateSalesReturnRequest req);
Answer returns_update_sales_return(Engine&, const Call&, StatePtr state,
                                   records::returns::UpdateSalesReturnRequest req);
Answer returns_get_sales_return(Engine&, const Call&, StatePtr state, std::string id);
// "customerId" narrows the list to one customer's returns (the customer's
// returns pane).
Answer returns_list_sales_returns(Engine&, const Call&, StatePtr state,
                                  std::optional<std::string> location_id,
                                  std::optional<std::string> customer_id);
Answer returns_list_returnable_sales_lines(Engine&, const Call&, StatePtr state,
                                           std::string customer_id,
                                           std::optional<std::string> exclude_return_id);
Answer returns_approve_sales_return(Engine&, const Call&, StatePtr state, std::string id);
Answer returns_cancel_sales_return(Engine&, const Call&, StatePtr state, std::string id,
                                   std::optional<std::string> reason);
Answer returns_complete_sales_return(Engine&, const Call&, StatePtr state, std::string id);
// Answers null.
Answer returns_settle_sales_return_credit(Engine&, const Call&, StatePtr state,
                                          records::returns::SettleSalesReturnCreditRequest req);

}  // namespace ferrovane::desktop::commands::returns
