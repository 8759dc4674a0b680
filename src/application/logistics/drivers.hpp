// The driver register: list, read, create (code drawn from the tenant's
// "driver" numbering, status active, version 0), update (a partial patch
// guarded by the version read at its start: an absent key keeps the stored
// value) and delete (soft, with a tombstone; refused while a planned or
// dispatched delivery names the driver, and NOT_FOUND for an id that names
// no live driver, which writes nothing).
//
// Each checks its permission first (a denial is LogisticsError Unauthorized
// carrying the code); the writes run with their audit row in one
// transaction. A code taken by another driver of the tenant, live or
// deleted, is refused by the table's unique key.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/logistics/delivery_repository.hpp"
#include "persistence/logistics/driver_repository.hpp"
#include "records/logistics/delivery_records.hpp"

namespace ferrovane::application::logistics::drivers {

using domain::shared::Uuid;
namespace rl = records::logistics;

inline constexpr std::string_view kRead = "driver:read";
inline constexpr std::string_view kList = "driver:list";
inline constexpr std::string_view kCreate = "driver:create";
inline constexpr std::string_view kUpdate = "driver:update";
inline constexpr std::string_view kDelete = domain::foundation::kDriverDelete;

struct DriverServices {
  const persistence::logistics::DriverRepository& drivers;
  const persistence::logistics::DeliveryRepository& deliveries;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

std::vector<rl::DriverRecord> list(const DriverServices& s, const Uuid& tenant_id);
rl::DriverRecord get(const DriverServices& s, const Uuid& tenant_id, const Uuid& id);
rl::DriverRecord create(const DriverServices& s, const Uuid& tenant_id, const Uuid& user_id,
                        const rl::CreateDriverRequest& request);
// The updated driver as stored (version one above the one read).
rl::DriverRecord update(const DriverServices& s, const Uuid& tenant_id, const Uuid& user_id,
                        const Uuid& id, const rl::UpdateDriverRequest& request);
void remove(const DriverServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id);

}  // namespace ferrovane::application::logistics::drivers
