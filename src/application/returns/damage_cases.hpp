// The damage-case use cases: draft (create, update), complete (stock out,
// and for a supplier case the money and the order's damaged quantities),
// create-and-complete in one transaction, cancel, get and list.
//
// Each checks its permission first (a denial is ReturnsError Unauthorized
// carrying the code, a failed lookup Internal "repository error: ..."), then
// works in one transaction with one audit row per change. What a case may
// hold:
//   - at least one line on create; every line's quantity > 0 and unit cost
//     >= 0, both taken at their stored four places before any check; a real
//     YYYY-MM-DD damage date;
//   - a location; a supplier case names its purchase order and supplier
//     (the order's own supplier), the order confirmed or received, and a
//     cost on every line;
//   - lines naming order lines hold, added up per order line, to what the
//     line still has: received - damaged - on live purchase returns. The
//     same test runs again inside the completion's transaction.
// Completion posts the goods out through the stock posting road (ledger row
// and on-hand snapshot together, so stock and ledger always agree); the
// ledger is not optional.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/returns/damage_case_repository.hpp"
#include "persistence/trading/purchase_order_repository.hpp"
#include "records/returns/damage_case_records.hpp"

namespace ferrovane::application::returns::damage_cases {

inline constexpr std::string_view kList = "damage_case:list";
inline constexpr std::string_view kRead = "damage_case:read";
inline constexpr std::string_view kCreate = "damage_case:create";
inline constexpr std::string_view kUpdate = "damage_case:update";
inline constexpr std::string_view kPost = domain::foundation::kDamageCasePost;
inline constexpr std::string_view kCancel = domain::foundation::kDamageCaseCancel;
inline constexpr std::string_view kTransactionCreate = "transaction:create";

struct DamageCaseServices {
  persistence::db::Executor& db;  // reads outside a write
  const persistence::returns::DamageCaseRepository& cases;
  const persistence::trading::PurchaseOrderRepository& orders;
  const persistence::finance::TransactionRepository& money;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

using domain::shared::Uuid;
namespace rr = records::returns;

rr::DamageCaseRecord create(const DamageCaseServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rr::CreateDamageCaseRequest& request);
rr::DamageCaseRecord update(const DamageCaseServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rr::UpdateDamageCaseRequest& request);
rr::DamageCaseRecord complete(const DamageCaseServices& s, const std::string& actor_name,
                              const Uuid& tenant_id, const Uuid& user_id, const Uuid& case_id);
rr::DamageCaseRecord create_and_complete(const DamageCaseServices& s, const std::string& actor_name,
                                         const Uuid& tenant_id, const Uuid& user_id,
                                         const rr::CreateDamageCaseRequest& request);
rr::DamageCaseRecord cancel(const DamageCaseServices& s, const std::string& actor_name,
                            const Uuid& tenant_id, const Uuid& user_id, const Uuid& case_id,
                            const std::optional<std::string>& reason);
rr::DamageCaseRecord get(const DamageCaseServices& s, const Uuid& tenant_id, const Uuid& case_id);
std::vector<rr::DamageCaseRecord> list(const DamageCaseServices& s, const Uuid& tenant_id,
                                       const std::optional<Uuid>& location_id);

// The record of a case as read: header, lines, history (newest first), the
// references, and the related documents (purchase order, then supplier).
rr::DamageCaseRecord to_record(const persistence::returns::DamageCaseDetail& detail);

}  // namespace ferrovane::application::returns::damage_cases
