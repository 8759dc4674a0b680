/*
 * Turns the lines of a production request into records, checks them, and works out what a posting
 * costs. The lines pass through build_lines to become the records validate_input reads;
 * build_lines itself refuses only an excessive number of them. For a posting, collect_input_costs
 * gathers the pairs that compute_costs adds up, so the input lines need their unit costs stamped
 * first. A broken rule throws at once, while compute_costs hands its failure back as a Result that
 * the caller has to check.
 */
#include "application/inventory/production_rules.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/white_space.hpp"

namespace ferrovane::application::inventory::production {

namespace {

using domain::errors::InventoryError;
using domain::shared::Uuid;
using records::inventory::ProductionLineKind;
using records::inventory::ProductionLineRequest;

// Being noreturn, it lets the checks below read an optional straight after refusing an empty one.
[[noreturn]] void refuse(std::string_view message) {
  throw InventoryError(InventoryError::Variant::Validation, std::string(message));
}

// Parsed once, on the first call, and shared from then on: 15 digits before the point and 4 after.
const Decimal& max_19_4() {
  static const Decimal max = Decimal::parse_text("999999999999999.9999").value();
  return max;
}

// The key a line's id is kept under: its product, or (charges) the order.
std::optional<Uuid> group_of(const std::optional<Uuid>& product_id) {
  return product_id;
}

}  // namespace

void ensure_decimal_19_4(const Decimal& value, bool positive) {
  if (value.is_negative() || (positive && value.is_zero()) || value > max_19_4()) {
    refuse(kDecimalRange);
  }
  // The scale is taken after normalizing, so trailing zeros do not count: 1.500000 passes, 1.00001
  // is refused.
  if (!value.is_zero() && value.normalized().scale() > 4) refuse(kDecimalRange);
}

void validate_input(const ProductionOrderRecord& order,
                    const std::vector<ProductionLineRecord>& lines) {
  ensure_decimal_19_4(order.output_quantity, true);
  const auto date = domain::shared::BusinessDate::parse(order.production_date);
  // Writing the parsed date back and comparing refuses a text that parses but is not spelled in
  // the standard form, so the stored text has one spelling per day.
  if (!date || date->to_text() != order.production_date) refuse(kBadDate);
  bool has_input = false;
  for (const auto& line : lines)
    has_input = has_input || line.line_kind == ProductionLineKind::Input;
  // This comes before the checks of single lines, so an order of charges alone gets this message
  // even when a charge is malformed too.
  if (!has_input) refuse(kNoInput);
  for (const auto& line : lines) {
    if (line.line_kind == ProductionLineKind::Charge) {
      // A label of white space alone counts as missing. Any material field on a charge is refused,
      // a unit cost included.
      if (!line.label || domain::shared::trim_white_space(*line.label).empty() || line.product_id ||
          line.unit_id || line.stock_quantity || line.unit_cost) {
        refuse(kBadCharge);
      }
      if (!line.amount) refuse(kNoChargeAmount);
      // A charge may be zero, unlike the quantity of an input.
      ensure_decimal_19_4(*line.amount, false);
    } else {
      // The output product may not be its own input. A unit cost already on the line is not looked
      // at here.
      if (!line.product_id || !line.unit_id || *line.product_id == order.output_product_id ||
          line.label || line.amount) {
        refuse(kBadInput);
      }
      if (!line.stock_quantity) refuse(kNoInputQuantity);
      ensure_decimal_19_4(*line.stock_quantity, true);
    }
  }
}

std::vector<ProductionLineRecord> build_lines(const std::vector<ProductionLineRequest>& request,
                                              const std::vector<ProductionLineRecord>& stored,
                                              domain::shared::IdGenerator& ids) {
  // Stored ids per group, in stored order; then the ids the request names
  // and finds in its own group are claimed.
  std::map<std::optional<Uuid>, std::deque<Uuid>> free;
  for (const auto& line : stored) free[group_of(line.product_id)].push_back(line.id);
  std::map<std::optional<Uuid>, std::deque<Uuid>> claimed;
  // Named ids are set aside before any line is built, so that an earlier line without an id cannot
  // take one that a later line names. With A1 and A2 stored for one product, and a request of one
  // line without an id and then one naming A1, the first gets A2 and the second A1.
  for (const auto& line : request) {
    if (!line.id) continue;
    auto& queue = free[group_of(line.product_id)];
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (*it == *line.id) {
        queue.erase(it);
        claimed[group_of(line.product_id)].push_back(*line.id);
        break;
      }
    }
  }
  std::vector<ProductionLineRecord> out;
  out.reserve(request.size());
  std::int64_t n = 0;
  for (const auto& line : request) {
    if (n > INT32_MAX) refuse(kTooManyLines);
    ProductionLineRecord l;
    const auto group = group_of(line.product_id);
    auto& mine = claimed[group];
    bool chosen = false;
    // An id named twice was claimed once, so the second line finds nothing here and falls through
    // to a free or new id. The same happens to an id stored under another product.
    if (line.id) {
      for (auto it = mine.begin(); it != mine.end(); ++it) {
        if (*it == *line.id) {
          l.id = *it;
          mine.erase(it);
          chosen = true;
          break;
        }
      }
    }
    if (!chosen) {
      // Stored ids still queued after the last line appear in no returned record.
      auto& queue = free[group];
      if (!queue.empty()) {
        l.id = queue.front();
        queue.pop_front();
      } else {
        l.id = ids.new_v7();
      }
    }
    l.line_kind = line.line_kind;
    // The check at the top of the loop keeps n within 32 bits, so this cast cannot change the
    // value.
    l.sort_order = static_cast<std::int32_t>(n);
    l.product_id = line.product_id;
    l.unit_id = line.unit_id;
    l.stock_quantity = line.stock_quantity;
    l.label = line.label;
    l.amount = line.amount;
    out.push_back(std::move(l));
    ++n;
  }
  return out;
}

void ensure_status_transition(ProductionStatus from, ProductionStatus to) {
  // The order's life, the one the server checks pushed orders by.
  namespace lifecycle = domain::shared::lifecycle;
  if (!lifecycle::allows(lifecycle::kProductionOrder, records::inventory::to_text(from),
                         records::inventory::to_text(to))) {
    throw InventoryError(InventoryError::Variant::InvalidStatusTransition,
                         std::string(records::inventory::to_text(from)),
                         std::string(records::inventory::to_text(to)));
  }
}

// Only a missing cost is refused; a stamped cost of zero is returned like any other.
Decimal require_stamped_unit_cost(const std::optional<Decimal>& unit_cost) {
  if (!unit_cost) refuse(kNoStampedUnitCost);
  return *unit_cost;
}

domain::shared::Result<std::pair<Decimal, Decimal>> compute_costs(
    const std::vector<std::pair<Decimal, Decimal>>& inputs, const Decimal& output_quantity) {
  using domain::shared::fail;
  // This also keeps the division below from meeting a zero divisor.
  if (!output_quantity.is_positive()) return fail("Output quantity must be positive");
  // Starts at zero, so an empty list of inputs gives two zero costs and no failure; requiring an
  // input is validate_input's task.
  Decimal material;
  for (const auto& [quantity, cost] : inputs) {
    if (!quantity.is_positive() || cost.is_negative()) {
      return fail("Input quantity must be positive and cost non-negative");
    }
    auto value = Decimal::checked_mul(quantity, cost);
    if (!value) return fail("Production cost exceeds decimal range");
    auto sum = Decimal::checked_add(material, *value);
    if (!sum) return fail("Production cost exceeds decimal range");
    material = *sum;
  }
  auto unit = Decimal::checked_div(material, output_quantity);
  if (!unit) return fail("Production cost exceeds decimal range");
  // Take one input of 0.5 at 0.0001 and an output of 0.5. The sum 0.00005 is returned as 0.0001,
  // and the unit cost is 0.00005 / 0.5 = 0.0001; dividing the rounded sum would have given 0.0002.
  return std::pair{Decimal::round_half_away_from_zero(material, 4),
                   Decimal::round_half_away_from_zero(*unit, 4)};
}

std::vector<std::pair<Decimal, Decimal>> collect_input_costs(
    const std::vector<ProductionLineRecord>& lines) {
  std::vector<std::pair<Decimal, Decimal>> out;
  for (const auto& line : lines) {
    if (line.line_kind != ProductionLineKind::Input) continue;
    // An input without a quantity or cost stops the posting; skipping it would make the material
    // total too low.
    if (!line.stock_quantity || !line.unit_cost) refuse(kNoStampedInput);
    out.emplace_back(*line.stock_quantity, *line.unit_cost);
  }
  return out;
}

}  // namespace ferrovane::application::inventory::production
