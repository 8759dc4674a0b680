/*
 * Turns trading lines between stock units and the unit a user sees or types. load_product_units
 * gathers names and unit set-ups into a cache, which the other functions read without touching the
 * database again. On the way in, requested_line uses that cache to turn a typed entry into
 * stock-unit figures. On the way out, resolve_sales_order_lines builds a plain record per line,
 * then overlays product lines with cached names and the figures display_unit works out. The cache
 * must therefore be loaded with every product of the document before any line is converted.
 */
#include "application/trading/line_units.hpp"

#include <algorithm>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/clock.hpp"
#include "domain/trading/trading_rules.hpp"
#include "persistence/catalog/product_names.hpp"
#include "persistence/catalog/product_uom_repository.hpp"

namespace ferrovane::application::trading {

namespace {

using domain::errors::CatalogError;
using domain::shared::Decimal;
using domain::shared::Uuid;
using records::catalog::ProductUomEdgeRecord;

// Returns a pointer into the caller's vector, so it is good only while that vector is neither
// changed nor moved away. Null means the product does not have the unit, and callers branch on
// that.
const ProductUomEdgeRecord* edge_of(const std::vector<ProductUomEdgeRecord>& edges,
                                    const Uuid& unit_id) {
  for (const auto& e : edges) {
    if (e.unit_id == unit_id) return &e;
  }
  return nullptr;
}

}  // namespace

ProductUnitCache load_product_units(persistence::db::Executor& db, const Uuid& tenant_id,
                                    std::vector<Uuid> product_ids, DefaultUnit default_unit) {
  // Sorting brings equal ids together, which std::unique needs, so a product on several lines is
  // asked for once in both reads.
  std::sort(product_ids.begin(), product_ids.end());
  product_ids.erase(std::unique(product_ids.begin(), product_ids.end()), product_ids.end());
  ProductUnitCache cache;
  if (product_ids.empty()) return cache;
  const auto names = persistence::catalog::find_names_by_ids(db, tenant_id, product_ids);
  static const domain::shared::SystemClock clock;
  const persistence::catalog::ProductUomRepository uom(
      clock, domain::shared::SystemIdGenerator::instance());
  const auto details = uom.load_details(db, tenant_id, product_ids);
  // Every requested id gets an entry, even one that neither read returned; its fields then stay
  // empty. A later cache miss thus means the id was never passed in, not that the product is
  // unknown.
  for (const auto& id : product_ids) {
    ProductUnits p;
    if (auto n = names.find(id); n != names.end()) {
      p.product_name = n->second.name;
      p.product_sku = n->second.sku;
    }
    if (auto d = details.find(id); d != details.end()) {
      const auto& profile = d->second.profile;
      p.edges = d->second.edges;
      const auto* stock = edge_of(p.edges, profile.stock_unit_id);
      // The stock unit's name comes from its edge; if the product has no edge for it, the
      // profile's code stands in.
      p.base_uom = stock != nullptr ? stock->unit_name : profile.stock_unit_code;
      p.default_unit_id = default_unit == DefaultUnit::Purchase ? profile.default_purchase_unit_id
                                                                : profile.default_sales_unit_id;
      // The default id stays set even when no edge matches it. display_unit then finds no factor
      // and shows the stored figures under an id without a name.
      if (const auto* def = edge_of(p.edges, *p.default_unit_id)) {
        p.default_unit_name = def->unit_name;
      }
    }
    cache.emplace(id, std::move(p));
  }
  return cache;
}

RequestedLine requested_line(const ProductUnitCache& cache, const Uuid& product_id,
                             const std::optional<Uuid>& unit_id, const Decimal& quantity,
                             const Decimal& unit_price,
                             const std::optional<Decimal>& entered_quantity,
                             const std::optional<Decimal>& entered_price) {
  using domain::errors::TradingError;
  // With neither value sent, the request's figures are already in stock units and pass through
  // unchanged; the unit is not checked on this path.
  if (!entered_quantity && !entered_price) return {quantity, unit_price, std::nullopt};
  const ProductUomEdgeRecord* edge = nullptr;
  // An unloaded product, a missing unit id and a unit the product lacks all leave edge null, so
  // the refusal below handles them together.
  if (const auto found = cache.find(product_id); found != cache.end() && unit_id) {
    edge = edge_of(found->second.edges, *unit_id);
  }
  // This check must stay ahead of the lines below, which dereference both entered values and the
  // edge without testing them again.
  if (const auto refusal = domain::trading::entry_refusal(
          entered_quantity.has_value(), entered_price.has_value(), true, unit_id.has_value(),
          edge != nullptr ? std::optional<Decimal>(edge->to_stock_factor) : std::nullopt)) {
    throw TradingError(TradingError::Variant::Validation, *refusal);
  }
  // The entry is brought to its stored form before conversion, so the stock figures derive from
  // exactly the amounts that are returned as the entry.
  const domain::trading::UnitEntry entry{domain::trading::stored_amount(*entered_quantity),
                                         domain::trading::stored_amount(*entered_price)};
  const auto stock = domain::trading::stock_unit_line(entry, edge->to_stock_factor);
  return {stock.quantity, stock.unit_price, entry};
}

DisplayedLine display_unit(const ProductUnits& product, const std::optional<Uuid>& line_unit,
                           const Decimal& stock_quantity, const Decimal& unit_price,
                           const std::optional<domain::trading::UnitEntry>& entered) {
  // Starts from the stored figures, which remain the answer when no usable factor is found.
  DisplayedLine shown{std::nullopt, std::nullopt, stock_quantity, unit_price};
  const ProductUomEdgeRecord* edge = nullptr;
  if (line_unit) edge = edge_of(product.edges, *line_unit);
  if (edge != nullptr) {
    shown.unit_id = line_unit;
    shown.unit_name = edge->unit_name;
    // Returning the entry avoids a rounding loss: 10 pieces in boxes of 12 would come back from
    // the division as 0.8333. The entry counts only in the line's own unit; once the product lacks
    // that unit, the default unit below is used and the entry is ignored.
    if (entered) {
      shown.quantity = entered->quantity;
      shown.unit_price = entered->price;
      return shown;
    }
  } else {
    shown.unit_id = product.default_unit_id;
    shown.unit_name = product.default_unit_name;
    if (product.default_unit_id) edge = edge_of(product.edges, *product.default_unit_id);
  }
  // Shown as stored: four places, whatever the places of the factor (the server keeps a unit's
  // factor at twelve places, so a factor pulled back from it makes 1,200 a piece 14400.0000 a box
  // of 12, not 14400.0000000000000000).
  if (edge != nullptr && !edge->to_stock_factor.is_zero()) {
    // Quantity is divided and price multiplied by the same factor: 30 pieces at 5 with a factor of
    // 12 show as 2.5 at 60.
    shown.quantity = domain::trading::stored_amount(stock_quantity / edge->to_stock_factor);
    shown.unit_price = domain::trading::stored_amount(unit_price * edge->to_stock_factor);
  }
  return shown;
}

// Product lines pass through here too. Their custom values for name, SKU and units are provisional
// until resolve_sales_order_lines overwrites them.
records::trading::SalesOrderItemRecord sales_order_item_record(
    const domain::trading::SalesOrderItem& line) {
  records::trading::SalesOrderItemRecord r;
  r.id = line.id;
  r.product_id = line.product_id;
  r.custom_name = line.custom_name;
  r.custom_unit = line.custom_unit;
  r.product_name = line.custom_name.value_or("");
  r.product_sku = "CUSTOM";
  r.quantity = line.stock_quantity;
  r.bill_reference = line.bill_reference;
  r.bill_date = line.bill_date;
  r.shipped_quantity = line.shipped_quantity;
  r.unit_price = line.unit_price;
  r.tax_rate = line.tax_rate;
  r.discount_rate = line.discount_rate;
  r.line_total = line.line_total;
  r.unit_id = line.unit_id;
  r.base_uom = line.custom_unit.value_or("");
  r.sales_uom = line.custom_unit;
  r.display_quantity = line.stock_quantity;
  r.display_unit_price = line.unit_price;
  if (line.entered) {
    r.entered_quantity = line.entered->quantity;
    r.entered_price = line.entered->price;
  }
  return r;
}

std::vector<records::trading::SalesOrderItemRecord> resolve_sales_order_lines(
    persistence::db::Executor& db, const Uuid& tenant_id,
    const std::vector<domain::trading::SalesOrderItem>& lines) {
  std::vector<Uuid> products;
  for (const auto& l : lines) {
    if (l.product_id) products.push_back(*l.product_id);
  }
  const auto cache = load_product_units(db, tenant_id, std::move(products), DefaultUnit::Sales);
  std::vector<records::trading::SalesOrderItemRecord> out;
  out.reserve(lines.size());
  for (const auto& l : lines) {
    auto r = sales_order_item_record(l);
    if (l.product_id) {
      const auto found = cache.find(*l.product_id);
      // Cannot happen while the ids collected above cover every product line; it guards that link
      // between the two loops.
      if (found == cache.end()) {
        throw CatalogError(CatalogError::Variant::Internal,
                           "product cache miss for " + l.product_id->to_string());
      }
      const auto shown =
          display_unit(found->second, l.unit_id, l.stock_quantity, l.unit_price, l.entered);
      // Only the descriptive and display fields are replaced. The record's quantity and unit_price
      // stay in stock units, while its unit_id may change from the line's unit to the product's
      // default.
      r.product_name = found->second.product_name;
      r.product_sku = found->second.product_sku;
      r.unit_id = shown.unit_id;
      r.base_uom = found->second.base_uom;
      r.sales_uom = shown.unit_name;
      r.display_quantity = shown.quantity;
      r.display_unit_price = shown.unit_price;
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace ferrovane::application::trading
