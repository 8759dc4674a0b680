// The production order use cases: list, get, create, update and delete of a
// draft, post, cancel, and saving and posting in one transaction.
//
// Each checks its permission first (both codes, save code first, for the
// combined ones), then its rules, then reads and writes in one transaction
// with one audit row per step, then commits. Lines are stored as entered, in
// their own unit; posting moves stock in stock units (quantity x the unit's
// factor, four places) and stamps costs per stock unit: each input at its
// product's inbound cost, the output at the inputs' total over the output's
// stock quantity. Charge lines move no stock and take no part in the cost.
// Cancelling reverses exactly the movements the posting wrote, and is refused
// while the location holds less of the output than the posting put there.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "application/inventory/inventory_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "persistence/inventory/production_repository.hpp"
#include "records/inventory/production_records.hpp"

namespace ferrovane::application::inventory::production {

using records::inventory::ProductionOrderRecord;
using records::inventory::ProductionOrderRequest;
using records::inventory::ProductionPostResult;
using records::inventory::UpdateProductionOrderRequest;

inline constexpr std::string_view kList = "production:list";
inline constexpr std::string_view kRead = "production:read";
inline constexpr std::string_view kCreate = "production:create";
inline constexpr std::string_view kUpdate = domain::foundation::kProductionUpdate;
inline constexpr std::string_view kDelete = domain::foundation::kProductionDelete;
inline constexpr std::string_view kPost = domain::foundation::kProductionPost;
inline constexpr std::string_view kCancel = domain::foundation::kProductionCancel;

using Repository = persistence::inventory::ProductionRepository;

std::vector<ProductionOrderRecord> list(const InventoryServices& services, const Repository& orders,
                                        const Uuid& tenant_id,
                                        const std::optional<Uuid>& location_id);
ProductionOrderRecord get(const InventoryServices& services, const Repository& orders,
                          const Uuid& tenant_id, const Uuid& id);
ProductionOrderRecord create(const InventoryServices& services, const Repository& orders,
                             const Uuid& tenant_id, const Uuid& user_id,
                             const ProductionOrderRequest& req);
ProductionOrderRecord update(const InventoryServices& services, const Repository& orders,
                             const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
                             const UpdateProductionOrderRequest& req);
void remove(const InventoryServices& services, const Repository& orders, const Uuid& tenant_id,
            const Uuid& user_id, const Uuid& id);
ProductionPostResult post(const InventoryServices& services, const Repository& orders,
                          const Uuid& tenant_id, const Uuid& user_id, const Uuid& id);
ProductionOrderRecord cancel(const InventoryServices& services, const Repository& orders,
                             const Uuid& tenant_id, const Uuid& user_id, const Uuid& id);
ProductionPostResult create_and_post(const InventoryServices& services, const Repository& orders,
                                     const Uuid& tenant_id, const Uuid& user_id,
                                     const ProductionOrderRequest& req);
ProductionPostResult update_and_post(const InventoryServices& services, const Repository& orders,
                                     const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
                                     const UpdateProductionOrderRequest& req);

}  // namespace ferrovane::application::inventory::production
