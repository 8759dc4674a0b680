// What the location and manual-adjustment use cases hold: the repositories
// over the shared handle (or a command's write transaction), the transaction
// provider over the same, the permission check bound to the command context,
// the clock and id source, and the warning sink of the tenant-setting write.
//
// Every use case checks its permission first (a denial is InventoryError
// Unauthorized with the code asked for, a failed lookup Internal
// "repository error: ..."), then its rules, then reads, then one transaction
// with every write and the audit row, then commits. A command that changes
// synchronised rows runs the use case inside its own write transaction (the
// use case's joins it) and records its changes there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/inventory/location_repository.hpp"
#include "persistence/inventory/manual_adjustment_repository.hpp"

namespace ferrovane::application::inventory {

using domain::shared::Uuid;

// Returns when the code is held; throws AccessError otherwise.
using PermissionCheck = std::function<void(std::string_view code)>;
// A WARN event: target (the use case's module), message, field `error`.
using Warn = std::function<void(std::string_view target, std::string_view message,
                                const std::string& error)>;

struct InventoryServices {
  persistence::db::Executor& shared_db;
  const persistence::inventory::LocationRepository& locations;
  const persistence::inventory::ManualAdjustmentRepository& adjustments;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  PermissionCheck check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
  Warn warn;
};

// Runs the check; its AccessError becomes InventoryError carrying `code`.
void require_permission(const InventoryServices& services, std::string_view code);

}  // namespace ferrovane::application::inventory
