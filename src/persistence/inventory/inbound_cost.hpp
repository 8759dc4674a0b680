// A product's inbound cost: the quantity-weighted average unit cost of its
// inbound ledger entries (receipts, production output, and corrections of a
// purchase order that carry a unit cost, at every location), else the
// product's cost price; and the restamp of the unit cost of what one purchase
// order received. Both run inside the caller's transaction.
//
// The two sums behind the average are kept per product in the desktop's own
// table local_inbound_costs, so a posting reads one row instead of the
// product's whole inbound history. Triggers on inventory_ledger drop a
// product's row whenever one of its inbound-kind entries is written by any
// path (sync, a restamp, a soft delete); the next read adds the history up
// again and keeps the sums. A ledger row written through insert_ledger_row
// carries its product's sums forward instead (before_insert/after_insert),
// so ordinary postings never lose them. Sums are exact decimals added up
// here, never by the database. PostgreSQL has no such table and always adds
// the history up. Failures: InventoryError Internal with the failure's text.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "domain/inventory/stock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::inventory {

// Quantity and value (quantity x unit cost) of a product's inbound entries.
struct InboundSums {
  domain::shared::Decimal quantity;
  domain::shared::Decimal value;
};

// value / quantity rounded to four places (halves away from zero) when the
// quantity is above zero and the value not below zero; else the live
// product's cost price; none without a live product row.
std::optional<domain::shared::Decimal> inbound_cost(db::Executor& tx,
                                                    const domain::shared::Uuid& tenant_id,
                                                    const domain::shared::Uuid& product_id);

// The sums themselves (kept, or added up and kept).
InboundSums inbound_sums(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                         const domain::shared::Uuid& product_id);

// Sets the unit cost of the receipt and correction entries that the purchase
// order posted for the product (every location), version + 1; the number of
// entries changed (0 is no failure).
std::int64_t update_unit_cost_by_reference(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                           const domain::shared::Uuid& purchase_order_id,
                                           const domain::shared::Uuid& product_id,
                                           const domain::shared::Decimal& unit_cost,
                                           const domain::shared::Timestamp& now);

// Whether an entry counts as inbound (type, reference, a unit cost present).
bool counts_as_inbound(domain::inventory::MovementType type,
                       const std::optional<domain::inventory::LedgerReferenceType>& reference,
                       bool has_unit_cost);

// The kept sums of the product before an entry of an inbound kind is
// inserted (none when nothing is kept or the entry is of another kind), and
// the same sums with the entry added once it is in.
struct InboundEntry {
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid product_id;
  domain::inventory::MovementType type;
  std::optional<domain::inventory::LedgerReferenceType> reference;
  domain::shared::Decimal quantity;
  std::optional<domain::shared::Decimal> unit_cost;
};
std::optional<InboundSums> before_insert(db::Executor& tx, const InboundEntry& entry);
void after_insert(db::Executor& tx, const InboundEntry& entry, const InboundSums& kept);

// The same for entries of one tenant inserted together: the kept sums of
// every product among them of an inbound kind, read before the inserts, and
// once they are in, each such product's sums with its entries added in order.
using KeptInbound = std::unordered_map<domain::shared::Uuid, InboundSums>;
KeptInbound before_inserts(db::Executor& tx, const std::vector<InboundEntry>& entries);
void after_inserts(db::Executor& tx, const std::vector<InboundEntry>& entries, KeptInbound kept);

}  // namespace ferrovane::persistence::inventory
