// The stock overview and stock ledger commands. They write nothing.
//
// Identifier texts are parsed by the commands ("INVALID_ID", "Invalid
// identifier: <as sent>") before the session is looked at, except the
// summary's snapshot ids (after the branch scope); the page and the totals
// take their identifiers as UUIDs from the argument reader. A user bound to
// a branch reads the branch: the listings and the summary unless the user
// holds "inventory:read_other_branches", the insights and the ledger always;
// the reservations are read for any location. Every failure is logged once
// as an ERROR event of the target below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "domain/inventory/stock.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::inventory {

inline constexpr std::string_view kOverviewTarget =
    "desktop_app_lib::commands::inventory::overview";

Answer inv_list_snapshots(Engine&, const Call&, StatePtr state,
                          std::optional<std::string> location_id);
Answer inv_get_stock_summary(Engine&, const Call&, StatePtr state,
                             std::optional<std::string> location_id,
                             std::optional<std::vector<std::string>> snapshot_ids);
Answer inv_list_product_reservations(Engine&, const Call&, StatePtr state, std::string product_id,
                                     std::string location_id);
Answer inv_list_placement_insights(Engine&, const Call&, StatePtr state, std::string location_id);
Answer inv_list_ledger(Engine&, const Call&, StatePtr state, std::optional<std::string> location_id,
                       std::optional<std::string> product_id,
                       std::optional<domain::inventory::MovementType> movement_type,
                       std::optional<std::uint32_t> limit);
Answer inv_list_ledger_page(
    Engine&, const Call&, StatePtr state, std::optional<domain::shared::Uuid> location_id,
    std::optional<domain::shared::Uuid> product_id, std::optional<std::string> search,
    std::optional<std::string> movement_type, std::optional<domain::shared::BusinessDate> date_from,
    std::optional<domain::shared::BusinessDate> date_to, std::optional<std::uint32_t> page,
    std::optional<std::uint32_t> page_size);
Answer inv_get_ledger_summary(Engine&, const Call&, StatePtr state,
                              std::optional<domain::shared::Uuid> location_id,
                              std::optional<domain::shared::Uuid> product_id,
                              std::optional<std::string> search,
                              std::optional<std::string> movement_type,
                              std::optional<domain::shared::BusinessDate> date_from,
                              std::optional<domain::shared::BusinessDate> date_to);

}  // namespace ferrovane::desktop::commands::inventory
