// The customer and supplier use cases: get, list, create, update and delete.
//
// Each checks its permission first (a denial is TradingError Unauthorized
// carrying the code, a failed lookup Internal "repository error: ..."), then
// reads, then runs every write and the audit row in one transaction, then
// commits. Create and update read the party back after the commit and return
// it with its balance over all locations. The command records the outbox rows
// of the change in its own write transaction, around this one.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/trading/customer_repository.hpp"
#include "persistence/trading/supplier_repository.hpp"
#include "records/trading/party_records.hpp"

namespace ferrovane::application::trading {

// The caller's permission check (throws AccessError when the code is not held).
using PermissionCheck = std::function<void(std::string_view code)>;

struct TradingServices {
  const persistence::trading::CustomerRepository& customers;
  const persistence::trading::SupplierRepository& suppliers;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  PermissionCheck check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

namespace customers {

inline constexpr std::string_view kRead = "customer:read";
inline constexpr std::string_view kList = "customer:list";
inline constexpr std::string_view kCreate = "customer:create";
inline constexpr std::string_view kUpdate = "customer:update";
inline constexpr std::string_view kDelete = domain::foundation::kCustomerDelete;

records::trading::CustomerRecord get(const TradingServices& s,
                                     const domain::shared::Uuid& tenant_id,
                                     const domain::shared::Uuid& id,
                                     const std::optional<domain::shared::Uuid>& location);
std::vector<records::trading::CustomerRecord> list(
    const TradingServices& s, const domain::shared::Uuid& tenant_id,
    const records::trading::CustomerFilter& filter,
    const std::optional<domain::shared::Uuid>& location);
// The same list written into `w` as the text of its records' array.
void write_list(const TradingServices& s, const domain::shared::Uuid& tenant_id,
                const records::trading::CustomerFilter& filter,
                const std::optional<domain::shared::Uuid>& location, records::TextWriter& w);
// Active, version 0, the code drawn from the tenant's numbering (through the
// code rule: Validation with its text), invoice numbers normalised.
records::trading::CustomerRecord create(const TradingServices& s,
                                        const domain::shared::Uuid& tenant_id,
                                        const domain::shared::Uuid& user_id,
                                        const records::trading::CreateCustomerRequest& request);
// Conflict "Version mismatch" when the request's version is not the stored
// one; the patch keeps what it leaves out; version + 1.
records::trading::CustomerRecord update(const TradingServices& s,
                                        const domain::shared::Uuid& tenant_id,
                                        const domain::shared::Uuid& user_id,
                                        const domain::shared::Uuid& id,
                                        const records::trading::UpdateCustomerRequest& request);
// CustomerInUse while documents name the customer; otherwise soft-deletes it
// with its opening-balance and manual-charge transactions, whose ids it
// returns (their rows changed too).
std::vector<domain::shared::Uuid> remove(const TradingServices& s,
                                         const domain::shared::Uuid& tenant_id,
                                         const domain::shared::Uuid& user_id,
                                         const domain::shared::Uuid& id);

}  // namespace customers

namespace suppliers {

inline constexpr std::string_view kRead = "supplier:read";
inline constexpr std::string_view kList = "supplier:list";
inline constexpr std::string_view kCreate = "supplier:create";
inline constexpr std::string_view kUpdate = "supplier:update";
inline constexpr std::string_view kDelete = domain::foundation::kSupplierDelete;

records::trading::SupplierRecord get(const TradingServices& s,
                                     const domain::shared::Uuid& tenant_id,
                                     const domain::shared::Uuid& id,
                                     const std::optional<domain::shared::Uuid>& location);
std::vector<records::trading::SupplierRecord> list(
    const TradingServices& s, const domain::shared::Uuid& tenant_id,
    const records::trading::SupplierFilter& filter,
    const std::optional<domain::shared::Uuid>& location);
records::trading::SupplierRecord create(const TradingServices& s,
                                        const domain::shared::Uuid& tenant_id,
                                        const domain::shared::Uuid& user_id,
                                        const records::trading::CreateSupplierRequest& request);
records::trading::SupplierRecord update(const TradingServices& s,
                                        const domain::shared::Uuid& tenant_id,
                                        const domain::shared::Uuid& user_id,
                                        const domain::shared::Uuid& id,
                                        const records::trading::UpdateSupplierRequest& request);
// As the customer delete: SupplierInUse, else the supplier and its
// opening-balance and manual-charge transactions, whose ids it returns.
std::vector<domain::shared::Uuid> remove(const TradingServices& s,
                                         const domain::shared::Uuid& tenant_id,
                                         const domain::shared::Uuid& user_id,
                                         const domain::shared::Uuid& id);

}  // namespace suppliers

}  // namespace ferrovane::application::trading
