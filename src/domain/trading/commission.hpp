// The rules of sales commission: salesmen assigned to a sales order (the
// order level) or to one bill of it (the lines carrying one bill reference),
// each with a commission type and value, and the amounts they earn.
//
//   percentage     value % of the net value of the covered lines
//   fixed_amount   the value, once per order when it is complete
//   product_based  the salesman's share (value %, or an equal part of what
//                  the others of the bill leave) of the product commission
//                  of the covered lines, from the product's rule tiers
//
// Everything here is exact decimal arithmetic, in the order written; an
// entry's amount is rounded (four places, halves to even) only when stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::trading {

enum class CommissionType : std::uint8_t { Percentage, FixedAmount, ProductBased };

// "percentage", "fixed_amount", "product_based".
std::string_view commission_type_text(CommissionType type);
// The stored text read leniently: "fixed_amount" and "product_based" exactly,
// anything else (the table's "manual" too) is a percentage.
CommissionType commission_type_from_text(std::string_view text);

// One live or replaced assignment of a salesman.
struct SalesmanAssignment {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid sales_order_id;
  std::optional<std::string> bill_reference;  // none: the order level
  shared::Uuid employee_id;
  CommissionType commission_type = CommissionType::Percentage;
  std::optional<shared::Decimal> commission_value;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

enum class CommissionEntryType : std::uint8_t { Earned, Clawback };

// One amount earned, or given back, under an assignment.
struct CommissionEntry {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid assignment_id;
  shared::Uuid employee_id;
  shared::Uuid sales_order_id;
  shared::Decimal amount;  // never negative
  CommissionEntryType entry_type = CommissionEntryType::Earned;
  shared::Timestamp earned_at;
  std::optional<shared::Uuid> payroll_item_id;
  std::optional<shared::Uuid> delivery_id;
};

// A price band of a product's commission rule, per rule unit; no maximum is
// an open upper end. Minimums are inclusive, maximums exclusive.
struct CommissionTier {
  shared::Decimal min_price;
  std::optional<shared::Decimal> max_price;
  shared::Decimal amount_per_unit;
};

// unit price x (1 - discount rate / 100) x quantity, tax excluded.
shared::Decimal line_net_value(const shared::Decimal& unit_price,
                               const shared::Decimal& discount_rate,
                               const shared::Decimal& quantity);

// The amount per unit of the band the price falls in; above the top band
// (the one with the greatest minimum, when it is closed) its amount; in a
// gap, below every band or without bands, zero.
shared::Decimal tier_for_price(const std::vector<CommissionTier>& tiers,
                               const shared::Decimal& price);

// The percentage of the product commission an assignment receives: its own
// value, else (100 - the values of the live product-based assignments of the
// same bill) shared equally among those without a value, never below zero.
shared::Decimal effective_share_percent(const SalesmanAssignment& assignment,
                                        const std::vector<SalesmanAssignment>& all);

// Whether the assignment's commission applies to a line with this bill
// reference: a bill's own salesmen cover its lines; the order-level salesmen
// cover lines without a bill and lines of bills with no live salesman.
bool assignment_covers_line(const SalesmanAssignment& assignment,
                            const std::optional<std::string>& line_bill_reference,
                            const std::vector<SalesmanAssignment>& all);

// The reason an assignment's value is refused, if any: "Product-based share
// must be at least 0.0001 and at most 100", "commission_value must be
// non-negative", "commission_value must be between 0 and 100 for percentage
// commission", "commission_value is required for commission type '<type>'".
std::optional<std::string> validate_commission_type(const SalesmanAssignment& assignment);

// Earned minus clawed back under one assignment.
shared::Decimal net_commission(const std::vector<CommissionEntry>& entries,
                               const shared::Uuid& assignment_id);

// An entry's amount as stored: four places, halves to even.
shared::Decimal stored_commission(const shared::Decimal& amount);

}  // namespace ferrovane::domain::trading
