// The manual adjustment use cases: create, get, list, note update and the
// refused delete. An adjustment posts at once through the stock ledger and is
// never deleted; a wrong one is corrected by another adjustment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/inventory/inventory_services.hpp"
#include "records/inventory/adjustment_records.hpp"

namespace ferrovane::application::inventory::adjustments {

using domain::inventory::AdjustmentType;
using domain::shared::Decimal;
using records::inventory::StockAdjustmentRecord;

inline constexpr std::string_view kAdjust = "inventory:adjust";
inline constexpr std::string_view kRead = "inventory:read";
inline constexpr std::string_view kList = "inventory:list";

inline constexpr std::string_view kQuantityNotPositive = "Quantity must be greater than zero";
inline constexpr std::string_view kDeleteRefused =
    "Manual adjustments post inventory immediately and cannot be deleted. Create a compensating "
    "adjustment instead.";

struct CreateAdjustmentInput {
  std::string audit_note;
  Uuid product_id;
  Uuid location_id;
  Decimal quantity;  // as the user typed it, in `unit_id`
  Uuid unit_id;
  std::optional<Decimal> stock_quantity;  // the quantity in stock units; absent: `quantity`
  AdjustmentType adjustment_type = AdjustmentType::Add;
};

// "inventory:adjust"; a quantity of zero or below is refused (Validation
// "Quantity must be greater than zero"); then in one transaction the
// adjustment with its ledger entry and snapshot, and the audit row
// "inventory:adjust".
StockAdjustmentRecord create(const InventoryServices& services, const Uuid& tenant_id,
                             const Uuid& user_id, const CreateAdjustmentInput& input);

// "inventory:read"; ManualAdjustmentNotFound.
StockAdjustmentRecord get(const InventoryServices& services, const Uuid& tenant_id,
                          const Uuid& adjustment_id);

// "inventory:list"; newest first, optionally of one location.
std::vector<StockAdjustmentRecord> list(const InventoryServices& services, const Uuid& tenant_id,
                                        const std::optional<Uuid>& location_id);

// "inventory:adjust"; the note as received; audit row
// "inventory:adjust:update_note" with both states.
StockAdjustmentRecord update_note(const InventoryServices& services, const Uuid& tenant_id,
                                  const Uuid& user_id, const Uuid& adjustment_id,
                                  const std::string& note);

// "inventory:adjust"; ManualAdjustmentNotFound, else always Validation with
// kDeleteRefused. Writes nothing.
void remove(const InventoryServices& services, const Uuid& tenant_id, const Uuid& adjustment_id);

}  // namespace ferrovane::application::inventory::adjustments
