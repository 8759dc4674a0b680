// The rules every production command applies before it touches the database:
// the number rule for quantities and money, the input check of an order and
// its lines, the ids of the lines of a saved request, the status moves and the
// cost of a posting. All pure; every failure is InventoryError.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/result.hpp"
#include "records/inventory/production_records.hpp"

namespace ferrovane::application::inventory::production {

using domain::shared::Decimal;
using records::inventory::ProductionLineRecord;
using records::inventory::ProductionOrderRecord;
using records::inventory::ProductionStatus;

inline constexpr std::string_view kDecimalRange =
    "Quantity and cost must fit DECIMAL(19,4), with positive quantities and non-negative costs";
inline constexpr std::string_view kBadDate = "Production date must use YYYY-MM-DD";
inline constexpr std::string_view kNoInput = "At least one material input is required";
inline constexpr std::string_view kBadCharge =
    "Charge requires a label and amount without material fields";
inline constexpr std::string_view kNoChargeAmount = "Charge amount is required";
inline constexpr std::string_view kBadInput =
    "Input requires a material product and unit, distinct from the output, without charge fields";
inline constexpr std::string_view kNoInputQuantity = "Input quantity is required";
inline constexpr std::string_view kTooManyLines = "Too many production lines";
inline constexpr std::string_view kNoStampedUnitCost =
    "Posted production requires a stamped unit cost";
inline constexpr std::string_view kNoInputProduct = "Input product is required";
inline constexpr std::string_view kNoStampedInput =
    "Posted input requires a quantity and stamped cost";

// Refuses (kDecimalRange) a value below zero, zero when `positive`, above
// 999999999999999.9999, or with more than four significant fraction digits.
void ensure_decimal_19_4(const Decimal& value, bool positive);

// The order's own checks, then each line's, in list order; the first failure
// is thrown as InventoryError Validation.
void validate_input(const ProductionOrderRecord& order,
                    const std::vector<ProductionLineRecord>& lines);

// The order's lines built from the request: sort order from 0, unit costs
// cleared, ids kept from `stored` by product (charges as one group): a
// named id of the same group first, else the group's first free stored id,
// else a new one.
std::vector<ProductionLineRecord> build_lines(
    const std::vector<records::inventory::ProductionLineRequest>& request,
    const std::vector<ProductionLineRecord>& stored, domain::shared::IdGenerator& ids);

// The moves the production order's life lists (draft to posted, posted to
// cancelled); anything else is InvalidStatusTransition (from, to).
void ensure_status_transition(ProductionStatus from, ProductionStatus to);

Decimal require_stamped_unit_cost(const std::optional<Decimal>& unit_cost);

// (material cost, unit cost) of the stamped inputs, each rounded to four
// places halves away from zero; the unit cost divides the unrounded sum.
// The failure texts: "Output quantity must be positive", "Input quantity must
// be positive and cost non-negative", "Production cost exceeds decimal range".
domain::shared::Result<std::pair<Decimal, Decimal>> compute_costs(
    const std::vector<std::pair<Decimal, Decimal>>& inputs, const Decimal& output_quantity);

// The (stock quantity, stamped cost) of every input line, in line order.
std::vector<std::pair<Decimal, Decimal>> collect_input_costs(
    const std::vector<ProductionLineRecord>& lines);

}  // namespace ferrovane::application::inventory::production
