// The production order commands: list, get, create, update, delete, post,
// cancel, and create or update with the post in one step.
//
// Identifier arguments are parsed as UUIDs in any standard form
// ("INVALID_ID", "Invalid identifier: <as sent>") before anything else. A
// command on a stored order first reads it ("PRODUCTION_ORDER_NOT_FOUND") and
// refuses a branch-bound caller an order of another branch, and a request
// naming another branch's location ("FORBIDDEN", "You can only create records
// for your own branch."); the list narrows a branch user to the branch. Every
// writing command records, before its commit, the order row, its lines, the
// ledger rows it posted and its new audit rows.
#pragma once

#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/inventory/production_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::inventory {

inline constexpr std::string_view kProductionTarget =
    "desktop_app_lib::commands::inventory::production";

Answer list_production_orders(Engine&, const Call&, StatePtr state,
                              std::optional<std::string> location_id);
Answer get_production_order(Engine&, const Call&, StatePtr state, std::string id);
Answer create_production_order(Engine&, const Call&, StatePtr state,
                               records::inventory::ProductionOrderRequest req);
Answer update_production_order(Engine&, const Call&, StatePtr state, std::string id,
                               records::inventory::UpdateProductionOrderRequest req);
Answer delete_production_order(Engine&, const Call&, StatePtr state, std::string id);
Answer post_production_order(Engine&, const Call&, StatePtr state, std::string id);
Answer cancel_production_order(Engine&, const Call&, StatePtr state, std::string id);
Answer create_and_post_production_order(Engine&, const Call&, StatePtr state,
                                        records::inventory::ProductionOrderRequest req);
Answer update_and_post_production_order(Engine&, const Call&, StatePtr state, std::string id,
                                        records::inventory::UpdateProductionOrderRequest req);

}  // namespace ferrovane::desktop::commands::inventory
