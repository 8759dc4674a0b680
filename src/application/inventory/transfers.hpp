// The stock transfer use cases: list, get, create, update and delete of a
// draft, dispatch, receive and cancel.
//
// Each checks its permission first, then its rules, then writes in one
// transaction with one audit row. Lines arrive with their quantities already
// in stock units (the command converts them); a line of zero or less is
// refused here. A write that finds the transfer no longer in the status it
// was read in is refused like a wrong status, so a transfer dispatched
// meanwhile is never edited, deleted or dispatched twice.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "application/inventory/inventory_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "persistence/inventory/transfer_repository.hpp"
#include "records/inventory/transfer_records.hpp"

namespace ferrovane::application::inventory::transfers {

using records::inventory::TransferRecord;

inline constexpr std::string_view kList = "stock_transfer:list";
inline constexpr std::string_view kRead = "stock_transfer:read";
inline constexpr std::string_view kCreate = "stock_transfer:create";
inline constexpr std::string_view kUpdate = domain::foundation::kStockTransferUpdate;
inline constexpr std::string_view kDelete = domain::foundation::kStockTransferDelete;
inline constexpr std::string_view kDispatch = domain::foundation::kStockTransferDispatch;
inline constexpr std::string_view kReceive = domain::foundation::kStockTransferReceive;
inline constexpr std::string_view kCancel = domain::foundation::kStockTransferCancel;

inline constexpr std::string_view kSameLocations = "Source and destination must be different";
inline constexpr std::string_view kDraftOnly = "Can only update draft transfers";

// One request line: product, unit and the quantity in stock units.
struct TransferLineInput {
  Uuid product_id;
  Uuid unit_id;
  domain::shared::Decimal stock_quantity;
};

struct TransferInput {
  persistence::inventory::TransferHeader header;
  std::vector<TransferLineInput> lines;
};

std::vector<TransferRecord> list(const InventoryServices& services,
                                 const persistence::inventory::TransferRepository& transfers,
                                 const Uuid& tenant_id, const std::optional<Uuid>& location_id);
TransferRecord get(const InventoryServices& services,
                   const persistence::inventory::TransferRepository& transfers,
                   const Uuid& tenant_id, const Uuid& id);
TransferRecord create(const InventoryServices& services,
                      const persistence::inventory::TransferRepository& transfers,
                      const Uuid& tenant_id, const Uuid& user_id, const TransferInput& input);
TransferRecord update(const InventoryServices& services,
                      const persistence::inventory::TransferRepository& transfers,
                      const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
                      const TransferInput& input);
void remove(const InventoryServices& services,
            const persistence::inventory::TransferRepository& transfers, const Uuid& tenant_id,
            const Uuid& user_id, const Uuid& id);
TransferRecord dispatch(const InventoryServices& services,
                        const persistence::inventory::TransferRepository& transfers,
                        const Uuid& tenant_id, const Uuid& user_id, const Uuid& id);
TransferRecord receive(const InventoryServices& services,
                       const persistence::inventory::TransferRepository& transfers,
                       const Uuid& tenant_id, const Uuid& user_id, const Uuid& id);
TransferRecord cancel(const InventoryServices& services,
                      const persistence::inventory::TransferRepository& transfers,
                      const Uuid& tenant_id, const Uuid& user_id, const Uuid& id);

}  // namespace ferrovane::application::inventory::transfers
