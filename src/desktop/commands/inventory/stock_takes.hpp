// The stock take commands: list, get, create, begin, count a line, complete
// and cancel.
//
// Identifier arguments are parsed as UUIDs in any standard form
// ("INVALID_ID", "Invalid identifier: <as sent>"). Creating refuses a
// location outside a branch user's branch ("FORBIDDEN", "You can only create
// records for your own branch."); the list narrows a branch user to the
// branch. Every writing command records, before its commit, the rows it
// changed: the stock take row, its lines at creation, a counted line,
// completion's ledger rows, and the new audit rows.
#pragma once

#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/inventory/stock_take_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::inventory {

inline constexpr std::string_view kStockTakesTarget =
    "desktop_app_lib::commands::inventory::stock_takes";

Answer inv_list_stock_takes(Engine&, const Call&, StatePtr state,
                            std::optional<std::string> location_id);
Answer inv_get_stock_take(Engine&, const Call&, StatePtr state, std::string id);
Answer inv_create_stock_take(Engine&, const Call&, StatePtr state,
                             records::inventory::CreateStockTakeRequest req);
Answer inv_begin_stock_take(Engine&, const Call&, StatePtr state, std::string id);
Answer inv_update_stock_take_line(Engine&, const Call&, StatePtr state, std::string stock_take_id,
                                  std::string line_id,
                                  records::inventory::UpdateStockTakeLineRequest req);
Answer inv_complete_stock_take(Engine&, const Call&, StatePtr state, std::string id);
Answer inv_cancel_stock_take(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::inventory
