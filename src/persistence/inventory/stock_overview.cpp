#include "persistence/inventory/stock_overview.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/inventory/ledger_queries.hpp"
#include "persistence/inventory/stock_snapshot_row.hpp"
#include "persistence/utils/column_reads.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using domain::shared::Decimal;
using domain::shared::Uuid;

template <class Body>
decltype(auto) stock_overview_guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

using PlaceKey = std::pair<Uuid, Uuid>;  // product, location

// The reserved quantity per product and location (see the header), of one
// location and of one product when given. Lines without a product (custom
// lines) reserve nothing.
std::map<PlaceKey, Decimal> reserved_quantities(db::Executor& conn, const Uuid& tenant_id,
                                                const std::optional<Uuid>& location_id,
                                                const std::optional<Uuid>& product_id = {}) {
  const auto b = conn.backend();
  db::Values values{db::uuid_value(b, tenant_id)};
  // One product's lines are found from the product; otherwise the confirmed
  // orders come first (on the desktop from their own index) and then their
  // lines, so that only the open orders are read, not every line of the
  // branch's history.
  std::string sql =
      product_id
          ? std::string(
                "SELECT soi.product_id, so.location_id, soi.stock_quantity, "
                "soi.shipped_stock_quantity FROM sales_order_items soi JOIN sales_orders so ON "
                "so.tenant_id = soi.tenant_id AND so.id = soi.so_id WHERE soi.tenant_id = $1")
          : std::string(
                "SELECT soi.product_id, so.location_id, soi.stock_quantity, "
                "soi.shipped_stock_quantity FROM sales_orders so ") +
                (b == db::BackendKind::Postgres ? "JOIN" : "CROSS JOIN") +
                " sales_order_items soi ON soi.tenant_id = so.tenant_id AND soi.so_id = so.id "
                "WHERE so.tenant_id = $1";
  sql +=
      " AND so.status = 'confirmed' AND so.deleted_at IS NULL AND soi.deleted_at IS NULL AND "
      "soi.product_id IS NOT NULL";
  if (location_id) {
    values.push_back(db::uuid_value(b, *location_id));
    sql += " AND so.location_id = $" + std::to_string(values.size());
  }
  if (product_id) {
    values.push_back(db::uuid_value(b, *product_id));
    sql += " AND soi.product_id = $" + std::to_string(values.size());
  }
  std::map<PlaceKey, Decimal> sums;
  for (const auto& row : conn.fetch_all(sql, values)) {
    auto open = Decimal::checked_sub(db::decimal_column(row, "stock_quantity"),
                                     db::decimal_column(row, "shipped_stock_quantity"));
    if (!open) throw db::Error::custom("reserved quantity: " + open.error());
    if (!open.value().is_positive()) continue;
    auto location = db::optional_uuid_column(row, "location_id");
    if (!location) continue;
    Decimal& sum = sums[{db::uuid_column(row, "product_id"), *location}];
    auto added = Decimal::checked_add(sum, open.value());
    if (!added) throw db::Error::custom("reserved quantity: " + added.error());
    sum = added.value();
  }
  for (auto& [key, sum] : sums) sum = Decimal::round_half_away_from_zero(sum, 4);
  return sums;
}

Decimal reserved_for(const std::map<PlaceKey, Decimal>& reserved, const Uuid& product,
                     const Uuid& location) {
  const auto it = reserved.find({product, location});
  return it == reserved.end() ? Decimal() : it->second;
}

// Lookups by a stored text without making a string of it.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// The positions of the snapshot walk's columns (found on its first row), and
// their texts read in place where they are stored as text.
struct TextColumns {
  explicit TextColumns(const db::Row& row)
      : location(utils::position_of(row, "location_id")),
        product(utils::position_of(row, "product_id")),
        name(utils::position_of(row, "product_name")),
        id(utils::position_of(row, "id")),
        sku(utils::position_of(row, "sku")),
        on_hand(utils::position_of(row, "quantity_on_hand")),
        threshold(utils::position_of(row, "low_stock_threshold")),
        updated_at(utils::position_of(row, "updated_at")) {}
  // The text of column `at`; one stored otherwise is converted into `scratch`.
  std::string_view text(const db::Row& row, std::size_t at, std::string& scratch) const {
    const db::Cell& cell = row.cell(at);
    if (cell.storage == db::Storage::Text) return cell.text;
    scratch = row.text(row.column_name(at));
    return scratch;
  }
  std::size_t location;
  std::size_t product;
  std::size_t name;
  std::size_t id;
  std::size_t sku;
  std::size_t on_hand;
  std::size_t threshold;
  std::size_t updated_at;
};

// A location as the snapshot list shows it.
struct SnapshotPlace {
  std::optional<Uuid> id;  // parsed from its first snapshot
  std::optional<std::string> name;
  // The place of the name among the tenant's location names (the same for
  // equal names), so that the snapshots of a product are ordered by location
  // name without comparing the names again.
  std::size_t name_rank = 0;
  domain::inventory::location::LocationType type =
      domain::inventory::location::LocationType::Warehouse;
};

// A stored type that is not one of the known ones reads as a warehouse.
domain::inventory::location::LocationType snapshot_location_type(const db::Row& row) {
  const auto text = row.optional_text("location_type");
  if (!text) return domain::inventory::location::LocationType::Warehouse;
  auto parsed = domain::inventory::location::parse_location_type(*text);
  return parsed ? parsed.value() : domain::inventory::location::LocationType::Warehouse;
}

// The stock unit symbol of a product with a live unit profile (none: the
// unit has no symbol).
using SnapshotSymbol = std::optional<std::string>;

// One snapshot row waiting for the rest of the products of its name.
struct PendingSnapshot {
  Uuid id;
  Uuid product_id;
  Uuid location_id;
  std::string_view product_key;   // as stored, held by the walk's list of product keys
  std::string_view location_key;  // as stored, held by the location map
  const SnapshotPlace* place = nullptr;
  const SnapshotSymbol* symbol = nullptr;  // null: the product has no live unit profile
  ProductUomMap* uom = nullptr;            // the product's unit map; null: it has none
  std::string sku;
  Decimal on_hand;
  std::optional<Decimal> low_stock_threshold;
  domain::shared::Timestamp updated_at;
};

}  // namespace

Decimal open_reservation(db::Executor& conn, const Uuid& tenant_id, const Uuid& product_id,
                         const Uuid& location_id) {
  return stock_overview_guarded([&] {
    return reserved_for(reserved_quantities(conn, tenant_id, location_id, product_id), product_id,
                        location_id);
  });
}

std::vector<Decimal> open_reservations(db::Executor& conn, const Uuid& tenant_id,
                                       const std::vector<Uuid>& product_ids,
                                       const Uuid& location_id) {
  if (product_ids.size() == 1)
    return {open_reservation(conn, tenant_id, product_ids[0], location_id)};
  return stock_overview_guarded([&] {
    std::vector<Decimal> out;
    out.reserve(product_ids.size());
    if (product_ids.empty()) return out;
    const auto reserved = reserved_quantities(conn, tenant_id, location_id);
    for (const auto& product : product_ids)
      out.push_back(reserved_for(reserved, product, location_id));
    return out;
  });
}

void for_each_overview_snapshot(
    db::Executor& conn, const Uuid& tenant_id, const std::optional<Uuid>& location_id,
    const std::function<void(const records::inventory::StockSnapshotRecord&)>& each) {
  stock_overview_guarded([&] {
    const auto b = conn.backend();
    UomMaps uoms = load_uom_maps(conn, tenant_id);
    const auto reserved = reserved_quantities(conn, tenant_id, location_id);
    const db::Value tenant = db::uuid_value(b, tenant_id);
    // The tenant's locations and the stock unit symbol of each product with a
    // live unit profile, read once: a tenant has a handful of locations and
    // one profile per product, while every snapshot names one of each. Keyed
    // by the stored texts, which is what the snapshots are matched on.
    std::unordered_map<std::string, SnapshotPlace, TextHash, std::equal_to<>> places;
    db::for_each_row(conn, "SELECT id, name, location_type FROM locations WHERE tenant_id = $1",
                     {tenant}, [&](const db::Row& row) {
                       SnapshotPlace& place = places[row.text("id")];
                       place.name = row.optional_text("name");
                       place.type = snapshot_location_type(row);
                     });
    {
      std::vector<SnapshotPlace*> by_name;
      by_name.reserve(places.size());
      for (auto& [key, place] : places) by_name.push_back(&place);
      std::sort(by_name.begin(), by_name.end(),
                [](const SnapshotPlace* a, const SnapshotPlace* c) { return a->name < c->name; });
      for (std::size_t i = 0; i < by_name.size(); ++i) {
        by_name[i]->name_rank =
            i > 0 && by_name[i]->name == by_name[i - 1]->name ? by_name[i - 1]->name_rank : i;
      }
    }
    std::unordered_map<std::string, SnapshotSymbol, TextHash, std::equal_to<>> symbols;
    db::for_each_row(conn,
                     "SELECT pup.product_id, uc.symbol FROM product_uom_profile pup JOIN "
                     "unit_catalog uc ON uc.tenant_id = pup.tenant_id AND uc.id = "
                     "pup.stock_unit_id WHERE pup.tenant_id = $1 AND pup.deleted_at IS NULL",
                     {tenant}, [&](const db::Row& row) {
                       std::optional<std::string> symbol;
                       try {
                         symbol = row.optional_text("symbol");
                       } catch (const db::Error&) {
                         symbol.reset();
                       }
                       symbols.emplace(row.text("product_id"), std::move(symbol));
                     });
    // The products in name order, each with its live snapshots: no sort of
    // the whole list. Only the columns the record shows are read.
    db::Values values{tenant};
    std::string sql = std::string(
                          "SELECT s.id, s.product_id, s.location_id, s.quantity_on_hand, "
                          "s.updated_at, p.name AS product_name, p.sku, p.low_stock_threshold "
                          "FROM products p ") +
                      (b == db::BackendKind::Postgres ? "JOIN" : "CROSS JOIN") +
                      " stock_snapshots s ON s.tenant_id = p.tenant_id AND s.product_id = p.id "
                      "WHERE p.tenant_id = $1 AND s.deleted_at IS NULL";
    if (location_id) {
      sql += " AND s.location_id = $2";
      values.push_back(db::uuid_value(b, *location_id));
    }
    sql += " ORDER BY p.name ASC";

    // The snapshots of products of one name, held until the name changes and
    // then handed out by location name (then product and location, so that
    // the order is the same whatever plan the statement runs by).
    std::optional<std::string> name;
    std::vector<PendingSnapshot> group;
    // The stored ids of the group's products (a deque keeps each in place).
    std::deque<std::string> keys;
    std::vector<std::size_t> order;
    records::inventory::StockSnapshotRecord r;
    r.tenant_id = tenant_id;
    const auto flush = [&] {
      order.resize(group.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      if (group.size() > 1) {
        std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
          const PendingSnapshot& a = group[x];
          const PendingSnapshot& c = group[y];
          if (a.place->name_rank != c.place->name_rank)
            return a.place->name_rank < c.place->name_rank;
          if (a.product_key != c.product_key) return a.product_key < c.product_key;
          return a.location_key < c.location_key;
        });
      }
      r.product_name = name ? *name : std::string("N/A");
      for (const std::size_t i : order) {
        PendingSnapshot& s = group[i];
        r.id = s.id;
        r.product_id = s.product_id;
        r.sku = std::move(s.sku);
        r.location_id = s.location_id;
        r.location_name = s.place->name.value_or("N/A");
        r.location_type = s.place->type;
        r.on_hand = s.on_hand;
        r.reserved = reserved_for(reserved, s.product_id, s.location_id);
        auto available = Decimal::checked_sub(r.on_hand, r.reserved);
        if (!available) throw db::Error::custom("available quantity: " + available.error());
        r.available = available.value();
        r.low_stock_threshold = s.low_stock_threshold;
        if (s.symbol == nullptr) {
          r.unit_symbol.reset();
        } else {
          r.unit_symbol = *s.symbol;
        }
        r.last_updated_at = s.updated_at;
        r.stock_unit_id.reset();
        r.uom_edges.clear();
        r.uom_cascade_groups.clear();
        if (s.uom == nullptr) {
          each(r);
          continue;
        }
        // The product's unit lists are lent to the record for the call
        // instead of copied into every row.
        r.stock_unit_id = s.uom->stock_unit_id;
        r.uom_edges.swap(s.uom->edges);
        r.uom_cascade_groups.swap(s.uom->cascade_groups);
        struct GiveBack {
          records::inventory::StockSnapshotRecord& r;
          ProductUomMap& map;
          ~GiveBack() {
            r.uom_edges.swap(map.edges);
            r.uom_cascade_groups.swap(map.cascade_groups);
          }
        } give_back{r, *s.uom};
        each(r);
      }
      group.clear();
      keys.clear();
    };
    // The texts of a row read in place (the columns found on the first row);
    // a product's further snapshots reuse what its first one parsed.
    std::optional<TextColumns> columns;
    std::string_view product_key;
    Uuid product_id;
    const SnapshotSymbol* product_symbol = nullptr;
    ProductUomMap* product_uom = nullptr;
    db::for_each_row(conn, sql, values, [&](const db::Row& row) {
      if (!columns) columns = TextColumns(row);
      std::string scratch;
      // A snapshot whose location row is missing is not listed.
      const auto place = places.find(columns->text(row, columns->location, scratch));
      if (place == places.end()) return;
      const std::string_view product_name = row.cell(columns->name).storage == db::Storage::Null
                                                ? std::string_view()
                                                : columns->text(row, columns->name, scratch);
      const bool named = row.cell(columns->name).storage != db::Storage::Null;
      if (named != name.has_value() || (named && product_name != *name)) {
        flush();
        name = named ? std::optional<std::string>(std::string(product_name)) : std::nullopt;
      }
      PendingSnapshot& s = group.emplace_back();
      s.id = utils::uuid_at(row, columns->id);
      const std::string_view key = columns->text(row, columns->product, scratch);
      if (keys.empty() || key != product_key) {
        product_id = utils::uuid_at(row, columns->product);
        product_key = keys.emplace_back(key);
        const auto symbol = symbols.find(product_key);
        product_symbol = symbol == symbols.end() ? nullptr : &symbol->second;
        const auto uom = uoms.find(product_id);
        product_uom = uom == uoms.end() ? nullptr : &uom->second;
      }
      s.product_key = product_key;
      s.product_id = product_id;
      s.symbol = product_symbol;
      s.uom = product_uom;
      s.location_key = place->first;
      if (!place->second.id) place->second.id = utils::uuid_at(row, columns->location);
      s.location_id = *place->second.id;
      s.place = &place->second;
      if (utils::null_at(row, columns->sku)) {
        s.sku = "N/A";
      } else {
        utils::text_into(row, columns->sku, s.sku);
      }
      s.on_hand = utils::decimal_at(row, columns->on_hand);
      try {
        s.low_stock_threshold =
            utils::null_at(row, columns->threshold)
                ? std::nullopt
                : std::optional<Decimal>(utils::decimal_at(row, columns->threshold));
      } catch (const db::Error&) {
        s.low_stock_threshold.reset();
      }
      s.updated_at = domain::shared::Timestamp::from_sys_time(
          utils::timestamp_at(row, columns->updated_at).utc);
    });
    flush();
  });
}

records::inventory::StockSummary stock_summary(db::Executor& conn, const Uuid& tenant_id,
                                               const std::optional<std::vector<Uuid>>& snapshot_ids,
                                               const std::optional<Uuid>& location_id) {
  const auto overflow = [](const char* text) {
    return InventoryError(InventoryError::Variant::Internal, text);
  };
  return stock_overview_guarded([&] {
    const auto b = conn.backend();
    const auto reserved = reserved_quantities(conn, tenant_id, location_id);
    db::Values values{db::uuid_value(b, tenant_id)};
    std::string sql =
        "SELECT s.id, s.product_id, s.location_id, s.quantity_on_hand, s.updated_at, "
        "p.cost_price, p.low_stock_threshold FROM stock_snapshots s JOIN products p ON "
        "p.tenant_id = s.tenant_id AND p.id = s.product_id WHERE s.tenant_id = $1 AND "
        "s.deleted_at IS NULL";
    if (location_id) {
      sql += " AND s.location_id = $2";
      values.push_back(db::uuid_value(b, *location_id));
    }
    std::optional<std::set<Uuid>> kept;
    if (snapshot_ids) kept.emplace(snapshot_ids->begin(), snapshot_ids->end());
    records::inventory::StockSummary s;
    Decimal stock_value;
    Decimal reserved_value;
    for (const auto& row : conn.fetch_all(sql, values)) {
      if (kept && kept->count(db::uuid_column(row, "id")) == 0) continue;
      const Decimal on_hand = db::decimal_column(row, "quantity_on_hand");
      const Decimal held = reserved_for(reserved, db::uuid_column(row, "product_id"),
                                        db::uuid_column(row, "location_id"));
      const Decimal cost = db::optional_decimal_column(row, "cost_price").value_or(Decimal());
      const auto threshold = db::optional_decimal_column(row, "low_stock_threshold");
      ++s.snapshot_count;
      if (on_hand.is_negative()) ++s.negative_stock_count;
      if (on_hand.is_zero()) ++s.out_of_stock_count;
      if (on_hand.is_positive() && threshold && on_hand < *threshold) ++s.low_stock_count;
      auto worth = Decimal::checked_mul(on_hand, cost);
      auto total = worth ? Decimal::checked_add(stock_value, worth.value()) : worth;
      if (!total) throw overflow("Stock valuation overflow");
      stock_value = total.value();
      auto held_worth = Decimal::checked_mul(held, cost);
      auto held_total =
          held_worth ? Decimal::checked_add(reserved_value, held_worth.value()) : held_worth;
      if (!held_total) throw overflow("Reserved valuation overflow");
      reserved_value = held_total.value();
      const auto updated =
          domain::shared::Timestamp::from_sys_time(row.timestamp("updated_at").utc);
      if (!s.last_synced_at || *s.last_synced_at < updated) s.last_synced_at = updated;
    }
    s.total_stock_value = stock_value;
    s.total_reserved_value = reserved_value;
    s.is_stale = false;
    return s;
  });
}

}  // namespace ferrovane::persistence::inventory
