// The product display use cases: display positions (list, create, update,
// delete), putting a product on display at a position or taking it off, and
// the status and event lists.
//
// A position's code is its trimmed column label followed by its trimmed row
// label; a slot is 1 to 10 letters or digits, stored upper-case (blank means
// none). A slot is unique among the displayed products of one position. A
// position on which a product stands cannot be deleted. Each write checks its
// permission first and writes in one transaction with its audit row;
// repeating a display already in force writes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/inventory/inventory_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "persistence/inventory/display_repository.hpp"
#include "records/inventory/display_records.hpp"

namespace ferrovane::application::inventory::display {

using persistence::inventory::DisplayRepository;
using records::inventory::DisplayPositionRecord;
using records::inventory::ProductDisplayEventRecord;
using records::inventory::ProductDisplayRecord;

inline constexpr std::string_view kListPositions = "display_position:list";
inline constexpr std::string_view kCreatePosition = "display_position:create";
inline constexpr std::string_view kUpdatePosition = "display_position:update";
inline constexpr std::string_view kDeletePosition = domain::foundation::kDisplayPositionDelete;
inline constexpr std::string_view kSetDisplay = "product_display:update";
inline constexpr std::string_view kListStatus = "product_display:list";
inline constexpr std::string_view kListEvents = "product_display:read";

inline constexpr std::string_view kLabelsRequired = "Display position column and row are required";
inline constexpr std::string_view kBadSlot = "Slot must contain 1 to 10 letters or digits";
inline constexpr std::string_view kPositionRequired = "Display position is required";

// (column, row, code) trimmed; InventoryError Validation kLabelsRequired when
// either is empty.
struct PositionCode {
  std::string column;
  std::string row;
  std::string code;
};
PositionCode position_code(std::string_view column, std::string_view row);

// The slot trimmed and upper-cased, none when blank; InventoryError
// Validation kBadSlot when it is not 1 to 10 ASCII letters or digits.
std::optional<std::string> normalize_slot(const std::optional<std::string>& slot);

std::vector<DisplayPositionRecord> list_positions(const InventoryServices& services,
                                                  const DisplayRepository& display,
                                                  const Uuid& tenant_id,
                                                  const std::optional<Uuid>& location_id);
DisplayPositionRecord create_position(const InventoryServices& services,
                                      const DisplayRepository& display, const Uuid& tenant_id,
                                      const Uuid& user_id,
                                      const records::inventory::CreateDisplayPositionRequest& req);
DisplayPositionRecord update_position(const InventoryServices& services,
                                      const DisplayRepository& display, const Uuid& tenant_id,
                                      const Uuid& user_id, const Uuid& id,
                                      const records::inventory::UpdateDisplayPositionRequest& req);
void delete_position(const InventoryServices& services, const DisplayRepository& display,
                     const Uuid& tenant_id, const Uuid& user_id, const Uuid& id);

// The stored status and the event that stands for it (the newest one of the
// status when nothing changed).
std::pair<ProductDisplayRecord, ProductDisplayEventRecord> set_display(
    const InventoryServices& services, const DisplayRepository& display, const Uuid& tenant_id,
    const Uuid& user_id, const records::inventory::SetProductDisplayRequest& req);

std::vector<ProductDisplayRecord> list_status(const InventoryServices& services,
                                              const DisplayRepository& display,
                                              const Uuid& tenant_id,
                                              const std::optional<Uuid>& location_id,
                                              const std::optional<bool>& displayed);
std::vector<ProductDisplayEventRecord> list_events(const InventoryServices& services,
                                                   const DisplayRepository& display,
                                                   const Uuid& tenant_id,
                                                   const std::optional<Uuid>& product_id,
                                                   const std::optional<Uuid>& location_id);

}  // namespace ferrovane::application::inventory::display
