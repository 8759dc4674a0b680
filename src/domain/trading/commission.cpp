/*
 * Works out commission from the values passed in, touching no storage and keeping no state but a
 * constant. Line values, price bands and bill shares are separate steps for the caller to combine;
 * none of them rounds to the stored scale, which is left to stored_commission.
 */
#include "domain/trading/commission.hpp"

namespace ferrovane::domain::trading {

namespace {

using shared::Decimal;

const Decimal& hundred() {
  static const Decimal value = Decimal(100);
  return value;
}

}  // namespace

std::string_view commission_type_text(CommissionType type) {
  switch (type) {
    case CommissionType::Percentage:
      return "percentage";
    case CommissionType::FixedAmount:
      return "fixed_amount";
    case CommissionType::ProductBased:
      return "product_based";
  }
  return "percentage";
}

CommissionType commission_type_from_text(std::string_view text) {
  if (text == "fixed_amount") return CommissionType::FixedAmount;
  if (text == "product_based") return CommissionType::ProductBased;
  return CommissionType::Percentage;
}

Decimal line_net_value(const Decimal& unit_price, const Decimal& discount_rate,
                       const Decimal& quantity) {
  // A price of 200 at 10 % discount and quantity 3 gives factor 0.9 and a value of 540.
  const Decimal factor = Decimal(1) - discount_rate / hundred();
  return unit_price * factor * quantity;
}

Decimal tier_for_price(const std::vector<CommissionTier>& tiers, const Decimal& price) {
  for (const auto& t : tiers) {
    // The first match in vector order wins if bands overlap. With bands 0 to 100 and 100 to 200, a
    // price of 100 takes the second.
    if (t.min_price <= price && (!t.max_price || price < *t.max_price)) return t.amount_per_unit;
  }
  const CommissionTier* top = nullptr;
  for (const auto& t : tiers) {
    if (top == nullptr || t.min_price >= top->min_price) top = &t;
  }
  // The maximum is tested again because a price in a gap also gets here: with bands 0 to 100 and
  // 200 to 300, 150 earns zero and 350 earns the second band's amount.
  if (top != nullptr && top->max_price && price >= *top->max_price) return top->amount_per_unit;
  return Decimal();
}

Decimal effective_share_percent(const SalesmanAssignment& assignment,
                                const std::vector<SalesmanAssignment>& all) {
  if (assignment.commission_value) return *assignment.commission_value;
  Decimal given;
  std::int64_t open = 0;
  for (const auto& a : all) {
    if (a.commission_type != CommissionType::ProductBased || a.deleted_at) continue;
    // Two absent references compare equal, so order-level assignments share among themselves.
    if (a.bill_reference != assignment.bill_reference) continue;
    if (a.commission_value) {
      given += *a.commission_value;
    } else {
      // The assignment itself is counted here through the list, so the list has to contain it for
      // its part to come out right.
      ++open;
    }
  }
  if (open == 0) return Decimal();
  Decimal rest = hundred() - given;
  if (rest.is_negative()) rest = Decimal();
  // With 40 given and two open, each gets (100 - 40) / 2 = 30.
  return rest / Decimal(open);
}

bool assignment_covers_line(const SalesmanAssignment& assignment,
                            const std::optional<std::string>& line_bill_reference,
                            const std::vector<SalesmanAssignment>& all) {
  if (assignment.bill_reference) return line_bill_reference == assignment.bill_reference;
  if (!line_bill_reference) return true;
  for (const auto& a : all) {
    // The commission type plays no part: a live assignment of any type on the bill displaces the
    // order level.
    if (!a.deleted_at && a.bill_reference == line_bill_reference) return false;
  }
  return true;
}

std::optional<std::string> validate_commission_type(const SalesmanAssignment& a) {
  const auto& v = a.commission_value;
  switch (a.commission_type) {
    case CommissionType::ProductBased:
      // An absent value passes, since effective_share_percent can derive the share; hence the
      // direct return, which skips the required-value check below.
      if (v && (*v < Decimal::from_parts(1, 4, false) || *v > hundred())) {
        return "Product-based share must be at least 0.0001 and at most 100";
      }
      return std::nullopt;
    case CommissionType::FixedAmount:
      if (v && v->is_negative()) return "commission_value must be non-negative";
      break;
    case CommissionType::Percentage:
      if (v && (v->is_negative() || *v > hundred())) {
        return "commission_value must be between 0 and 100 for percentage commission";
      }
      break;
  }
  if (!v) {
    return "commission_value is required for commission type '" +
           std::string(commission_type_text(a.commission_type)) + "'";
  }
  return std::nullopt;
}

Decimal net_commission(const std::vector<CommissionEntry>& entries, const shared::Uuid& id) {
  Decimal net;
  for (const auto& e : entries) {
    if (e.assignment_id != id) continue;
    if (e.entry_type == CommissionEntryType::Earned) {
      net += e.amount;
    } else {
      net -= e.amount;
    }
  }
  // Amounts carry no sign of their own, so clawbacks beyond the earnings make this negative.
  return net;
}

Decimal stored_commission(const Decimal& amount) {
  return Decimal::rescale(amount, 4);
}

}  // namespace ferrovane::domain::trading
