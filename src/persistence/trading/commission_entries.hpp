// The sales_order_bill_salesmen and commission_entries tables: the salesmen
// of an order's bills, replaced one bill (or the order level) at a time,
// the commission entries written under them, and the commission rule of a
// product with the factor of its unit. No business rule lives here.
//
// Writes and the reads that feed them take the caller's transaction; the
// listings run on the handle given. Entry amounts are written with four
// fraction digits, halves to even. Failures are TradingError Repository with
// the database's text (the commission commands turn it into their own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/commission.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::trading {

using domain::trading::CommissionEntry;
using domain::trading::SalesmanAssignment;

// The order's live entries by created_at, id (entries of replaced
// assignments included).
std::vector<CommissionEntry> list_commission_entries(db::Executor& tx,
                                                     const domain::shared::Uuid& tenant_id,
                                                     const domain::shared::Uuid& order_id);
// The order's live assignments by created_at, id.
std::vector<SalesmanAssignment> list_salesman_assignments(db::Executor& on,
                                                          const domain::shared::Uuid& tenant_id,
                                                          const domain::shared::Uuid& order_id);
// An employee's live assignments over every order, oldest first.
std::vector<SalesmanAssignment> list_assignments_of_employee(
    db::Executor& on, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& employee_id);
// The employees' live entries not yet paid through a payroll item, by
// employee, each list in earning order (earned_at, then created_at, id).
std::unordered_map<domain::shared::Uuid, std::vector<CommissionEntry>> unpaid_commission_entries(
    db::Executor& on, const domain::shared::Uuid& tenant_id,
    const std::vector<domain::shared::Uuid>& employee_ids);
// Links live, still unpaid entries to payroll items (version + 1, updated at
// `now`): each (entry id, payroll item id) pair links that entry to that
// item, in multi-row statements; returns how many were linked.
std::uint64_t link_commission_entries_to_items(
    db::Executor& tx, const domain::shared::Uuid& tenant_id,
    const std::vector<std::pair<domain::shared::Uuid, domain::shared::Uuid>>& links,
    const domain::shared::Timestamp& now);
// Inserts the entry at version 0, created and updated at `now`.
void insert_commission_entry(db::Executor& tx, const CommissionEntry& entry,
                             const domain::shared::Timestamp& now);
// Soft-deletes the live assignments of one bill of the order (the order
// level when `bill_reference` is none; other bills untouched), then inserts
// `assignments` at version 0.
void replace_assignments(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                         const domain::shared::Uuid& order_id,
                         const std::optional<std::string>& bill_reference,
                         const std::vector<SalesmanAssignment>& assignments,
                         const domain::shared::Timestamp& now);
// Whether the order holds a live order-level earned entry under an
// assignment that is not a fixed amount.
bool has_order_level_earned(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                            const domain::shared::Uuid& order_id);

// The commission rule of a product: its live tiers (by minimum price) and
// how many stock units one unit of the rule's unit holds (greater than 0).
struct ProductCommissionRule {
  std::vector<domain::trading::CommissionTier> tiers;
  domain::shared::Uuid unit_id;
  domain::shared::Decimal factor;
};
// None for a product without a live rule, or whose rule's unit has no live
// conversion of a positive factor for the product.
std::optional<ProductCommissionRule> resolve_for_product(db::Executor& tx,
                                                         const domain::shared::Uuid& tenant_id,
                                                         const domain::shared::Uuid& product_id);

}  // namespace ferrovane::persistence::trading
