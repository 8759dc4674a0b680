// The employee use cases: get, list, create, update and delete.
//
// Each checks its permission first (a denial is HrError Unauthorized carrying
// the code, a failed lookup Internal "repository error: ..."); writes run with
// their audit row in one transaction (the command records their outbox rows
// in its own write transaction, around this one).
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/hr/employee_repository.hpp"
#include "records/hr/employee_records.hpp"

namespace ferrovane::application::hr::employees {

inline constexpr std::string_view kRead = "employee:read";
inline constexpr std::string_view kList = "employee:list";
inline constexpr std::string_view kCreate = "employee:create";
inline constexpr std::string_view kUpdate = "employee:update";
inline constexpr std::string_view kDelete = domain::foundation::kEmployeeDelete;

struct EmployeeServices {
  const persistence::hr::EmployeeRepository& employees;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

records::hr::EmployeeRecord get(const EmployeeServices& s, const domain::shared::Uuid& tenant_id,
                                const domain::shared::Uuid& id);
std::vector<records::hr::EmployeeRecord> list(const EmployeeServices& s,
                                              const domain::shared::Uuid& tenant_id);
// Active, version 0, the code drawn from the tenant's "employee" numbering;
// nothing in the request is checked or normalised.
records::hr::EmployeeRecord create(const EmployeeServices& s, const domain::shared::Uuid& tenant_id,
                                   const domain::shared::Uuid& user_id,
                                   const records::hr::CreateEmployeeRequest& request);
// Conflict "employee version mismatch: expected <v> but found <stored>" when
// the versions differ; fields left out keep their stored values (userId null
// removes the user link). Returns the employee as stored (version + 1).
records::hr::EmployeeRecord update(const EmployeeServices& s, const domain::shared::Uuid& tenant_id,
                                   const domain::shared::Uuid& user_id,
                                   const domain::shared::Uuid& id,
                                   const records::hr::UpdateEmployeeRequest& request);
// EmployeeHasHistory while an advance is open or any attendance row exists;
// EmployeeNotFound when no live employee has the id; then the soft delete,
// its tombstone and the audit row with the employee as before-state.
void remove(const EmployeeServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id);

}  // namespace ferrovane::application::hr::employees
