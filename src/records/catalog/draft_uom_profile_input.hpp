// A product's unit-of-measure set-up as it travels inside the product create
// and update requests ("draftUomProfile"): the profile's units, the
// conversion edges and the cascade groups, written together with the product.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/value_types.hpp"
#include "records/record.hpp"

namespace ferrovane::records::catalog {

// Carries the unit set-up of a product draft as plain values: the profile owns a list of edges and
// a list of cascade groups, and all three name units by id. The `describe` specialisations at the
// end tie each member to its JSON key, in member order. The structs hold no checks of their own,
// so nothing here makes the edge flagged as stock agree with the profile's stock unit. Equality is
// memberwise, so two profiles with the same edges in a different order compare unequal.
struct DraftUomEdgeInput {
  domain::shared::EntityId unit_id;
  domain::shared::Decimal to_stock_factor;
  // The five flags are independent of each other: one edge can be the stock and the sales unit at
  // once, or carry no flag at all.
  bool is_stock = false;
  bool is_sales = false;
  bool is_purchase = false;
  bool is_loose = false;
  bool is_reporting = false;
  friend bool operator==(const DraftUomEdgeInput&, const DraftUomEdgeInput&) = default;
};

struct DraftUomCascadeGroupInput {
  std::string label;
  std::vector<domain::shared::Uuid> unit_ids;
  friend bool operator==(const DraftUomCascadeGroupInput&,
                         const DraftUomCascadeGroupInput&) = default;
};

// The draft carries no default loose unit: a save always leaves it empty.
struct DraftUomProfileInput {
  domain::shared::EntityId stock_unit_id;
  domain::shared::EntityId default_purchase_unit_id;
  domain::shared::EntityId default_sales_unit_id;
  // The only unit choice of the profile that may be empty; the three above it are required.
  std::optional<domain::shared::Uuid> default_price_unit_id;
  std::vector<DraftUomEdgeInput> edges;
  std::vector<DraftUomCascadeGroupInput> cascade_groups;
  friend bool operator==(const DraftUomProfileInput&, const DraftUomProfileInput&) = default;
};

}  // namespace ferrovane::records::catalog

namespace ferrovane::records {

// Each flag is listed with `req`, so the `false` initialisers in the struct serve code that builds
// an edge itself, not a request that leaves a flag out.
template <>
inline constexpr auto describe<catalog::DraftUomEdgeInput> = record<catalog::DraftUomEdgeInput>(
    "DraftUomEdgeInput", req<&catalog::DraftUomEdgeInput::unit_id>("unitId"),
    req<&catalog::DraftUomEdgeInput::to_stock_factor>("toStockFactor"),
    req<&catalog::DraftUomEdgeInput::is_stock>("isStock"),
    req<&catalog::DraftUomEdgeInput::is_sales>("isSales"),
    req<&catalog::DraftUomEdgeInput::is_purchase>("isPurchase"),
    req<&catalog::DraftUomEdgeInput::is_loose>("isLoose"),
    req<&catalog::DraftUomEdgeInput::is_reporting>("isReporting"));

template <>
inline constexpr auto describe<catalog::DraftUomCascadeGroupInput> =
    record<catalog::DraftUomCascadeGroupInput>(
        "DraftUomCascadeGroupInput", req<&catalog::DraftUomCascadeGroupInput::label>("label"),
        def<&catalog::DraftUomCascadeGroupInput::unit_ids>("unitIds"));

// The nested edge and group descriptions stand above this one because a specialisation must be
// declared before anything uses it.
template <>
inline constexpr auto describe<catalog::DraftUomProfileInput> =
    record<catalog::DraftUomProfileInput>(
        "DraftUomProfileInput", req<&catalog::DraftUomProfileInput::stock_unit_id>("stockUnitId"),
        req<&catalog::DraftUomProfileInput::default_purchase_unit_id>("defaultPurchaseUnitId"),
        req<&catalog::DraftUomProfileInput::default_sales_unit_id>("defaultSalesUnitId"),
        opt<&catalog::DraftUomProfileInput::default_price_unit_id>("defaultPriceUnitId",
                                                                   {.array_default = true}),
        def<&catalog::DraftUomProfileInput::edges>("edges"),
        def<&catalog::DraftUomProfileInput::cascade_groups>("cascadeGroups"));

}  // namespace ferrovane::records
