// The steps every inventory use case shares: opening and committing its
// transaction and writing its audit row, each failure as InventoryError
// Internal with the failure's display text.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "application/inventory/inventory_services.hpp"
#include "domain/errors/application_error.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::application::inventory::detail {

inline domain::errors::InventoryError internal(std::string text) {
  return domain::errors::InventoryError(domain::errors::InventoryError::Variant::Internal,
                                        std::move(text));
}

inline persistence::db::Transaction begin(const InventoryServices& services) {
  try {
    return services.transactions.begin();
  } catch (const domain::errors::ApplicationError& e) {
    throw internal(e.message());
  }
}

inline void commit(persistence::db::Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw internal(e.what());
  }
}

inline void write_audit(const InventoryServices& services, persistence::db::Executor& tx,
                        const Uuid& tenant_id, const Uuid& user_id, std::string action,
                        std::string resource_type, const Uuid& resource_id,
                        std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
  try {
    services.audit.insert(
        tx, domain::foundation::AuditLogEntry::create(
                services.clock, services.ids, tenant_id, user_id, std::move(action),
                std::move(resource_type), resource_id, std::move(before), std::move(after)));
  } catch (const domain::errors::ApplicationError& e) {
    throw internal(e.message());
  } catch (const persistence::db::Error& e) {
    throw internal(e.what());
  }
}

}  // namespace ferrovane::application::inventory::detail
