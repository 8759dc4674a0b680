// One stock ledger entry as the ledger reads return it: the entry's own
// columns decoded, with the balance after it, and the display fields that the
// ledger views fill in later ("N/A" until then).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/inventory/stock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::inventory {

using domain::inventory::MovementType;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// One unit of a product in its unit map.
struct StockUomEdge {
  // Also the value that a StockUomCascadeGroup lists in `unit_ids`, so it is the key for matching
  // a group's units to their codes, names and factors.
  Uuid unit_id;
  std::string unit_code;
  std::string unit_name;
  std::optional<std::string> unit_symbol;
  Decimal to_stock_factor;
  bool is_stock = false;
  // A 16-bit value, so it holds -32768 to 32767. The position in the vector and this number are
  // separate, and nothing here keeps them in step.
  std::int16_t sort_order = 0;
};

// One ordered group of a product's units.
struct StockUomCascadeGroup {
  Uuid id;
  std::string label;
  // Ids only, in the order of the group. To show a unit's code or symbol, look the id up among the
  // edges of the same record; the type does not guarantee that a match exists.
  std::vector<Uuid> unit_ids;
  std::int16_t sort_order = 0;
};

// Units and groups are embedded in the entry, so it can be shown in different units without
// another read. The entry's own columns and the display fields share one flat struct, so an entry
// that has been decoded but not yet filled in has the same type as a finished one. Code that needs
// real names must run after the fill.
struct StockLedgerEntryRecord {
  Uuid id;
  Uuid tenant_id;
  Timestamp occurred_at;
  // The id, label and route are three separate optionals, so a label may be present without a
  // route. Check the one you are about to use.
  std::optional<Uuid> reference_id;
  std::optional<std::string> reference_label;
  std::optional<std::string> reference_route;
  MovementType movement_type = MovementType::Receipt;
  // A plain string beside an enum: the compiler checks `movement_type`, but nothing here checks
  // this text or its agreement with the movement type. It starts empty and must be set by whoever
  // builds the entry.
  std::string direction;
  // Absent and zero differ. An entry with only this one set is written with `quantityIn` and no
  // `quantityOut` key, so a client must not expect both.
  std::optional<Decimal> quantity_in;
  std::optional<Decimal> quantity_out;
  // Both balances are plain members and always have a value, unlike the two quantities. They are
  // carried as given; the record does not derive one from the other.
  Decimal balance_before;
  Decimal balance_after;
  std::optional<Decimal> unit_cost;
  std::optional<std::string> unit_symbol;
  std::optional<Uuid> stock_unit_id;
  std::vector<StockUomEdge> uom_edges;
  std::vector<StockUomCascadeGroup> uom_cascade_groups;
  Uuid product_id;
  std::string product_name;
  std::string product_sku;
  Uuid location_id;
  std::string location_name;
  std::string performer_name;
  std::string performer_initials;
  std::optional<std::string> customer_name;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
};

}  // namespace ferrovane::records::inventory

namespace ferrovane::records {

namespace inv = inventory;

// An explicit specialization has to be declared before the first use that would instantiate the
// general template, so it stands ahead of the record descriptions. Other headers that describe a
// MovementType field, such as the placement insight, get it by including this one.
template <>
inline constexpr auto describe_enum<domain::inventory::MovementType> =
    enumeration<domain::inventory::MovementType>({{"receipt", "Receipt"},
                                                  {"sale", "Sale"},
                                                  {"adjustment_in", "AdjustmentIn"},
                                                  {"adjustment_out", "AdjustmentOut"},
                                                  {"transfer_in", "TransferIn"},
                                                  {"transfer_out", "TransferOut"},
                                                  {"transfer_out_reversal", "TransferOutReversal"},
                                                  {"return_in", "ReturnIn"},
                                                  {"return_out", "ReturnOut"},
                                                  {"damage", "Damage"},
                                                  {"correction", "Correction"},
                                                  {"production_in", "ProductionIn"},
                                                  {"production_out", "ProductionOut"}});
// Thirteen texts are compared in order with the domain's list. This catches near twins in the
// wrong place, such as "transfer_out" and "transfer_out_reversal", which would otherwise give a
// movement the wrong name.
static_assert(describe_enum<domain::inventory::MovementType>.texts ==
              domain::inventory::kMovementTypeTexts);

template <>
inline constexpr auto describe<inv::StockUomEdge> = record<inv::StockUomEdge>(
    "StockUomEdge", req<&inv::StockUomEdge::unit_id>("unitId"),
    req<&inv::StockUomEdge::unit_code>("unitCode"), req<&inv::StockUomEdge::unit_name>("unitName"),
    opt<&inv::StockUomEdge::unit_symbol>("unitSymbol", {.absence = Absence::omitted}),
    req<&inv::StockUomEdge::to_stock_factor>("toStockFactor"),
    req<&inv::StockUomEdge::is_stock>("isStock"), req<&inv::StockUomEdge::sort_order>("sortOrder"));

// An empty group is written without the `unitIds` key, so a client must read a missing key as an
// empty list.
template <>
inline constexpr auto describe<inv::StockUomCascadeGroup> = record<inv::StockUomCascadeGroup>(
    "StockUomCascadeGroup", req<&inv::StockUomCascadeGroup::id>("id"),
    req<&inv::StockUomCascadeGroup::label>("label"),
    req<&inv::StockUomCascadeGroup::unit_ids>("unitIds", {.absence = Absence::omitted_when_empty}),
    req<&inv::StockUomCascadeGroup::sort_order>("sortOrder"));

// One set of options shared by the optional ledger fields, so a change here affects all the
// entries that name it. The name is specific to the ledger because the namespace is shared: a
// header that includes both this file and the location records would otherwise see two definitions
// of one name.
inline constexpr FieldOpts kLedgerOmitted{.absence = Absence::omitted};

// `customerName` is the one opt entry without kLedgerOmitted, so its absence follows the default
// of opt and not the omission used for its neighbours. Keep that difference when editing the list,
// as clients can see it.
template <>
inline constexpr auto describe<inv::StockLedgerEntryRecord> = record<inv::StockLedgerEntryRecord>(
    "StockLedgerEntryRecord", req<&inv::StockLedgerEntryRecord::id>("id"),
    req<&inv::StockLedgerEntryRecord::tenant_id>("tenantId"),
    req<&inv::StockLedgerEntryRecord::occurred_at>("occurredAt"),
    opt<&inv::StockLedgerEntryRecord::reference_id>("referenceId", kLedgerOmitted),
    opt<&inv::StockLedgerEntryRecord::reference_label>("referenceLabel", kLedgerOmitted),
    opt<&inv::StockLedgerEntryRecord::reference_route>("referenceRoute", kLedgerOmitted),
    req<&inv::StockLedgerEntryRecord::movement_type>("movementType"),
    req<&inv::StockLedgerEntryRecord::direction>("direction"),
    opt<&inv::StockLedgerEntryRecord::quantity_in>("quantityIn", kLedgerOmitted),
    opt<&inv::StockLedgerEntryRecord::quantity_out>("quantityOut", kLedgerOmitted),
    req<&inv::StockLedgerEntryRecord::balance_before>("balanceBefore"),
    req<&inv::StockLedgerEntryRecord::balance_after>("balanceAfter"),
    opt<&inv::StockLedgerEntryRecord::unit_cost>("unitCost", kLedgerOmitted),
    opt<&inv::StockLedgerEntryRecord::unit_symbol>("unitSymbol", kLedgerOmitted),
    opt<&inv::StockLedgerEntryRecord::stock_unit_id>("stockUnitId", kLedgerOmitted),
    req<&inv::StockLedgerEntryRecord::uom_edges>("uomEdges",
                                                 {.absence = Absence::omitted_when_empty}),
    req<&inv::StockLedgerEntryRecord::uom_cascade_groups>("uomCascadeGroups",
                                                          {.absence = Absence::omitted_when_empty}),
    req<&inv::StockLedgerEntryRecord::product_id>("productId"),
    req<&inv::StockLedgerEntryRecord::product_name>("productName"),
    req<&inv::StockLedgerEntryRecord::product_sku>("productSku"),
    req<&inv::StockLedgerEntryRecord::location_id>("locationId"),
    req<&inv::StockLedgerEntryRecord::location_name>("locationName"),
    req<&inv::StockLedgerEntryRecord::performer_name>("performerName"),
    req<&inv::StockLedgerEntryRecord::performer_initials>("performerInitials"),
    opt<&inv::StockLedgerEntryRecord::customer_name>("customerName"),
    opt<&inv::StockLedgerEntryRecord::reason>("reason", kLedgerOmitted),
    opt<&inv::StockLedgerEntryRecord::notes>("notes", kLedgerOmitted));

}  // namespace ferrovane::records
