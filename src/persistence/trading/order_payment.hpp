// The payments allocated to a sales or purchase order kept within the order's
// total: the check after payments were allocated, and the refit that lets an
// order whose total grew take up the free remainders of its payments.
//
// Both run on the caller's executor (its open transaction), so allocations
// written earlier in it count. Only allocations of live posted transactions
// count as payments. Amounts are added exactly here, never by the database.
// Failures are TradingError: Validation "payment allocation would exceed
// order total or order was not found", Repository with the database text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::trading {

// The two kinds of order that take payments: their table and the
// applies_to_type of their allocations, fixed here and never taken from input.
enum class PaidOrder : std::uint8_t { Sales, Purchase };

// What the allocation checks read of an order: its party and branch.
struct OrderHead {
  domain::shared::Uuid party_id;  // customer or supplier
  std::optional<domain::shared::Uuid> location_id;
};

// The live order's party and branch, or nothing. Throws db::Error.
std::optional<OrderHead> find_order_head(db::Executor& tx, PaidOrder kind,
                                         const domain::shared::Uuid& tenant_id,
                                         const domain::shared::Uuid& order_id);

// The same for several orders at once (a few statements, whatever their
// number): the live ones found, by id.
std::unordered_map<domain::shared::Uuid, OrderHead> find_order_heads(
    db::Executor& tx, PaidOrder kind, const domain::shared::Uuid& tenant_id,
    const std::vector<domain::shared::Uuid>& order_ids);

namespace order_payment {

// Refuses when the order is missing or soft-deleted, or when its posted
// allocations add up to more than its total (equal passes).
void check_allocation_within_total(db::Executor& tx, PaidOrder kind,
                                   const domain::shared::Uuid& tenant_id,
                                   const domain::shared::Uuid& order_id);

// The same check for several orders, read together; the first of `order_ids`
// (in their order) that fails is refused.
void check_allocations_within_totals(db::Executor& tx, PaidOrder kind,
                                     const domain::shared::Uuid& tenant_id,
                                     const std::vector<domain::shared::Uuid>& order_ids);

// Fills the order's open balance from the unallocated remainders of the
// posted payments already allocated to it, oldest payment first, by raising
// those allocations (version + 1); never lowers one. Returns the amount
// added (zero for a missing order or one without room).
domain::shared::Decimal refit_order_allocations(db::Executor& tx,
                                                const domain::shared::Uuid& tenant_id,
                                                const domain::shared::Uuid& order_id,
                                                PaidOrder kind, const domain::shared::Clock& clock);

}  // namespace order_payment

}  // namespace ferrovane::persistence::trading
