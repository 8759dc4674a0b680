// The purchase-return use cases: draft (create, update), approve, cancel,
// close (the goods leave stock), get, list and the supplier's returnable
// order lines.
//
// Each checks its permission first (a denial is ReturnsError Unauthorized
// carrying the code, a failed lookup Internal "repository error: ..."), then
// works in one transaction with one audit row per change. What a return may
// hold:
//   - a supplier as soon as it has lines; every line quantity > 0 and cost
//     >= 0, at their stored four places before any check; a real
//     YYYY-MM-DD return date;
//   - lines held to the supplier's order lines by the returns line rule,
//     where what a line can still send back is received - damaged - on the
//     supplier's other live returns. Closing checks the quantities again in
//     its own transaction, so goods can never leave stock twice.
// Closing posts the goods out through the stock posting road (ledger row and
// on-hand snapshot together) and moves no money: the supplier's credit is
// recorded as a transaction of its own.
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
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/returns/purchase_return_repository.hpp"
#include "records/returns/purchase_return_records.hpp"

namespace ferrovane::application::returns::purchase_returns {

inline constexpr std::string_view kList = "purchase_return:list";
inline constexpr std::string_view kRead = "purchase_return:read";
inline constexpr std::string_view kCreate = "purchase_return:create";
inline constexpr std::string_view kUpdate = "purchase_return:update";
inline constexpr std::string_view kApprove = domain::foundation::kPurchaseReturnApprove;
inline constexpr std::string_view kClose = domain::foundation::kPurchaseReturnClose;
inline constexpr std::string_view kCancel = domain::foundation::kPurchaseReturnCancel;

struct PurchaseReturnServices {
  persistence::db::Executor& db;  // reads outside a write
  const persistence::returns::PurchaseReturnRepository& returns;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  // Throws domain::errors::AccessError when the code is not granted.
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

using domain::shared::Uuid;
namespace rr = records::returns;

// Who acts: the tenant, the user and the user's full name (history rows).
struct Actor {
  Uuid tenant_id;
  Uuid user_id;
  std::string name;
};

rr::PurchaseReturnRecord create(const PurchaseReturnServices& s, const Actor& actor,
                                rr::CreatePurchaseReturnRequest request);
rr::PurchaseReturnRecord update(const PurchaseReturnServices& s, const Actor& actor,
                                rr::UpdatePurchaseReturnRequest request);
rr::PurchaseReturnRecord approve(const PurchaseReturnServices& s, const Actor& actor,
                                 const Uuid& id);
rr::PurchaseReturnRecord cancel(const PurchaseReturnServices& s, const Actor& actor, const Uuid& id,
                                const std::optional<std::string>& reason);
rr::PurchaseReturnRecord close(const PurchaseReturnServices& s, const Actor& actor, const Uuid& id);
rr::PurchaseReturnRecord get(const PurchaseReturnServices& s, const Uuid& tenant_id,
                             const Uuid& id);
std::vector<rr::PurchaseReturnRecord> list(const PurchaseReturnServices& s, const Uuid& tenant_id,
                                           const std::optional<Uuid>& location_id);
// The supplier's order lines with something left to send back, handed to
// `sink` in turn, all read in one read transaction; either
// "purchase_return:create" or "purchase_return:update" lets a user see them.
void returnable_lines(const PurchaseReturnServices& s, const Uuid& tenant_id,
                      const Uuid& supplier_id, const std::optional<Uuid>& exclude,
                      const std::function<void(const rr::ReturnableLineRecord&)>& sink);

rr::PurchaseReturnRecord to_record(const persistence::returns::PurchaseReturnDetail& detail);

}  // namespace ferrovane::application::returns::purchase_returns
