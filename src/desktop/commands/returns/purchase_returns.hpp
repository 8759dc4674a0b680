// The purchase-return commands: draft (create, update), approve, cancel,
// close, get, list and the supplier's returnable order lines.
//
// Branch rule: a user bound to a branch drafts returns at the branch (a
// request naming another location is "FORBIDDEN", "You can only create
// records for your own branch.") and may change, approve, cancel or close
// only the branch's returns; the list shows the branch's returns whatever
// location is asked for. Lines without a unit take the product's default
// purchase unit; quantities are entered in stock units.
//
// The rows each change writes reach the outbox through the command's change
// set (desktop/sync/change_capture/change_set.hpp). Every failure is logged
// once as an ERROR event of the module's
// target with the field error = "[code]: message".
#pragma once

#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/returns/purchase_return_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::returns {

inline constexpr std::string_view kPurchaseReturnsTarget =
    "desktop_app_lib::commands::returns::purchase_returns";

Answer returns_create_purchase_return(Engine&, const Call&, StatePtr state,
                                      records::returns::CreatePurchaseReturnRequest req);
Answer returns_update_purchase_return(Engine&, const Call&, StatePtr state,
                                      records::returns::UpdatePurchaseReturnRequest req);
Answer returns_get_purchase_return(Engine&, const Call&, StatePtr state, std::string id);
Answer returns_list_purchase_returns(Engine&, const Call&, StatePtr state,
                                     std::optional<std::string> location_id);
Answer returns_list_returnable_purchase_lines(Engine&, const Call&, StatePtr state,
                                              std::string supplier_id,
                                              std::optional<std::string> exclude_return_id);
Answer returns_approve_purchase_return(Engine&, const Call&, StatePtr state, std::string id);
Answer returns_cancel_purchase_return(Engine&, const Call&, StatePtr state, std::string id,
                                      std::optional<std::string> reason);
Answer returns_close_purchase_return(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::returns
