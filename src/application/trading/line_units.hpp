// The lines of a trading document as the user sees them: each product line
// in the unit it was entered in, else in the product's default unit (the
// sales unit for quotations and sales orders, the purchase unit for purchase
// orders), with its stock-unit quantity and price converted into that unit.
//
// `load_product_units` reads every product of a document once (two batched
// reads: names and SKUs, then unit set-ups); `display_unit` converts one
// line. Conversion is exact (quantity / factor, price x factor); a unit of
// factor 0, or no unit, shows the stored values. Failures are CatalogError:
// the reads' own, and Internal "product cache miss for <id>" for a line whose
// product was not loaded.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/sales_order.hpp"
#include "domain/trading/unit_entry.hpp"
#include "persistence/db/executor.hpp"
#include "records/catalog/uom_records.hpp"
#include "records/trading/sales_order_record.hpp"

namespace ferrovane::application::trading {

struct ProductUnits {
  std::string product_name;
  std::string product_sku;
  std::string base_uom;  // the stock unit's name; empty without a unit profile
  std::vector<records::catalog::ProductUomEdgeRecord> edges;
  std::optional<std::string> default_unit_name;
  std::optional<domain::shared::Uuid> default_unit_id;
};

using ProductUnitCache = std::unordered_map<domain::shared::Uuid, ProductUnits>;

enum class DefaultUnit : unsigned char { Sales, Purchase };

ProductUnitCache load_product_units(persistence::db::Executor& db,
                                    const domain::shared::Uuid& tenant_id,
                                    std::vector<domain::shared::Uuid> product_ids,
                                    DefaultUnit default_unit);

struct DisplayedLine {
  std::optional<domain::shared::Uuid> unit_id;
  std::optional<std::string> unit_name;
  domain::shared::Decimal quantity;
  domain::shared::Decimal unit_price;
};

// The line's own unit when the product has it, else the product's default.
// A line that keeps its entry in its own unit, shown in that unit, shows the
// entry as it was typed.
DisplayedLine display_unit(const ProductUnits& product,
                           const std::optional<domain::shared::Uuid>& line_unit,
                           const domain::shared::Decimal& stock_quantity,
                           const domain::shared::Decimal& unit_price,
                           const std::optional<domain::trading::UnitEntry>& entered = std::nullopt);

// The stock-unit quantity and price of a requested product line, and its
// entry when the request sent the line in its own unit (`entered_quantity`
// and `entered_price` of `unit_id`): then the stock-unit values are worked
// from the entry and the unit's factor (what the request sent for them is
// not used), and the line's money from the entry. Refused (TradingError
// Validation): one of the two without the other, an entry without a unit
// or in a unit that is not one of the product's (or of factor zero).
struct RequestedLine {
  domain::shared::Decimal quantity;
  domain::shared::Decimal unit_price;
  std::optional<domain::trading::UnitEntry> entered;
};
RequestedLine requested_line(const ProductUnitCache& cache, const domain::shared::Uuid& product_id,
                             const std::optional<domain::shared::Uuid>& unit_id,
                             const domain::shared::Decimal& quantity,
                             const domain::shared::Decimal& unit_price,
                             const std::optional<domain::shared::Decimal>& entered_quantity,
                             const std::optional<domain::shared::Decimal>& entered_price);

// A sales-order line as its record, without product data: a custom line
// shows its own name ("" when none), the SKU "CUSTOM" and its own unit.
records::trading::SalesOrderItemRecord sales_order_item_record(
    const domain::trading::SalesOrderItem& line);

// Every line of one or more orders, in the given order.
std::vector<records::trading::SalesOrderItemRecord> resolve_sales_order_lines(
    persistence::db::Executor& db, const domain::shared::Uuid& tenant_id,
    const std::vector<domain::trading::SalesOrderItem>& lines);

}  // namespace ferrovane::application::trading
