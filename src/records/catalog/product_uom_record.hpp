// The units of measure chosen for a product, nested under "uom" of the
// product record.
#pragma once

#include <optional>
#include <string>

#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::catalog {

struct ProductUomRecord {
  std::optional<domain::shared::Uuid> stock_unit_id;
  std::string stock_uom;
  std::optional<std::string> loose_uom;
  std::string purchase_uom;
  std::string sales_uom;
};

}  // namespace ferrovane::records::catalog

namespace ferrovane::records {

template <>
inline constexpr auto describe<catalog::ProductUomRecord> = record<catalog::ProductUomRecord>(
    "ProductUomRecord", opt<&catalog::ProductUomRecord::stock_unit_id>("stockUnitId"),
    req<&catalog::ProductUomRecord::stock_uom>("stockUom"),
    opt<&catalog::ProductUomRecord::loose_uom>("looseUom", {.absence = Absence::omitted}),
    req<&catalog::ProductUomRecord::purchase_uom>("purchaseUom"),
    req<&catalog::ProductUomRecord::sales_uom>("salesUom"));

}  // namespace ferrovane::records
