// The stock take use cases: list, get, create, begin, count a line, complete
// and cancel.
//
// Each checks its permission first, then its rules, then writes in one
// transaction with one audit row. Creation freezes every line's system
// quantity at the location's on-hand quantity of that moment; completion
// posts each line's stored discrepancy on top of whatever the stock is by
// then. A count below zero is refused here, and so is a count of a line of a
// completed or cancelled stock take (its lines must keep matching what was
// posted). A status write that finds the stock take moved on meanwhile is
// refused like a wrong status, or as a concurrent change under the same one.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "application/inventory/inventory_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "persistence/inventory/stock_take_repository.hpp"
#include "records/inventory/stock_take_records.hpp"

namespace ferrovane::application::inventory::stock_takes {

using records::inventory::StockTakeLineRecord;
using records::inventory::StockTakeRecord;

inline constexpr std::string_view kList = "stock_take:list";
inline constexpr std::string_view kRead = "stock_take:read";
inline constexpr std::string_view kCreate = "stock_take:create";
inline constexpr std::string_view kUpdate = "stock_take:update";
inline constexpr std::string_view kComplete = domain::foundation::kStockTakeComplete;
inline constexpr std::string_view kCancel = domain::foundation::kStockTakeCancel;

inline constexpr std::string_view kNegativeCount = "Counted quantity cannot be negative";
inline constexpr std::string_view kClosedLines =
    "Lines of a completed or cancelled stock take cannot be changed";

// Each listed stock take handed to `each` as its lines are read (see
// StockTakeRepository::for_each_listed).
void list(const InventoryServices& services,
          const persistence::inventory::StockTakeRepository& takes, const Uuid& tenant_id,
          const std::optional<Uuid>& location_id,
          const std::function<void(const StockTakeRecord&)>& each);
StockTakeRecord get(const InventoryServices& services,
                    const persistence::inventory::StockTakeRepository& takes, const Uuid& tenant_id,
                    const Uuid& id);
StockTakeRecord create(const InventoryServices& services,
                       const persistence::inventory::StockTakeRepository& takes,
                       const Uuid& tenant_id, const Uuid& user_id,
                       const records::inventory::CreateStockTakeRequest& req);
StockTakeRecord begin(const InventoryServices& services,
                      const persistence::inventory::StockTakeRepository& takes,
                      const Uuid& tenant_id, const Uuid& user_id, const Uuid& id);
StockTakeLineRecord update_line(const InventoryServices& services,
                                const persistence::inventory::StockTakeRepository& takes,
                                const Uuid& tenant_id, const Uuid& user_id,
                                const Uuid& stock_take_id, const Uuid& line_id,
                                const records::inventory::UpdateStockTakeLineRequest& req);
StockTakeRecord complete(const InventoryServices& services,
                         const persistence::inventory::StockTakeRepository& takes,
                         const Uuid& tenant_id, const Uuid& user_id, const Uuid& id);
StockTakeRecord cancel(const InventoryServices& services,
                       const persistence::inventory::StockTakeRepository& takes,
                       const Uuid& tenant_id, const Uuid& user_id, const Uuid& id);

}  // namespace ferrovane::application::inventory::stock_takes
