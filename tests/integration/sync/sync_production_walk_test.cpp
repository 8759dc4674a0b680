// Production, damage and stock places on two devices apart, through the real
// commands, each device syncing only now and then through the stand-in (both
// stores): a seeded random walk of production orders drafted, edited, posted,
// cancelled and deleted, damage cases set aside, written off and cancelled
// (in the house, or against a supplier's received line), purchase orders
// received and returned to the supplier, units made and deleted, the input's
// units and their factors added and removed, shops opened, stocked, emptied
// and deleted. Once both devices have synced until quiet, their refusals
// discarded, what one device alone always keeps holds on the server and on
// both devices: the same rows everywhere, each place's stock its ledger, a
// production order's goods moved once when posted and given back when
// cancelled, a damage case's goods written off once and only when completed,
// no line damaged or returned past what it received, no place deleted while
// it holds stock, and no unit deleted while a product still counts in it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "integration/sync/sync_device.hpp"
#include "integration/sync/walk_holdings.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace production_walk {
namespace {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;

// A figure as the devices and the server both write it: a decimal without
// trailing zeros, a flag as 1 or 0, anything else as it is.
json figure_of(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (!value.is_string() && !value.is_number()) return value;
  const auto parsed =
      db::parse_decimal_text(value.is_string() ? value.get<std::string>() : value.dump());
  if (!parsed) return value;
  return Decimal::to_text(parsed->normalized());
}

Decimal decimal_of(const json& value) {
  if (value.is_null()) return Decimal();
  if (value.is_number()) return db::parse_decimal_text(value.dump()).value();
  return db::parse_decimal_text(value.get<std::string>()).value();
}

std::string text_of(const Decimal& d) {
  return Decimal::to_text(d.normalized());
}

// The synchronised tables the walk writes and the columns compared of each.
struct Compared {
  const char* table;
  std::vector<std::string> columns;
};
const std::vector<Compared> kCompared = {
    {"production_orders", {"status", "location_id", "output_product_id", "output_quantity"}},
    {"production_order_items",
     {"production_order_id", "line_kind", "product_id", "unit_id", "stock_quantity"}},
    {"inventory_ledger",
     {"product_id", "location_id", "movement_type", "quantity", "reference_type", "reference_id",
      "transfer_id"}},
    {"damage_cases", {"status", "kind", "location_id", "purchase_order_id"}},
    {"damage_case_items", {"damage_case_id", "product_id", "po_item_id", "stock_quantity"}},
    {"purchase_orders", {"status"}},
    {"purchase_order_items",
     {"po_id", "product_id", "stock_quantity", "received_quantity", "damaged_quantity"}},
    {"purchase_returns", {"status"}},
    {"purchase_return_items", {"purchase_return_id", "purchase_order_item_id", "stock_quantity"}},
    {"locations", {"is_active", "is_default"}},
    // A unit's status is its device's word for deleted ("archived"); the
    // server keeps the deleted row as it held it.
    {"unit_catalog", {"code"}},
    {"product_uom_edge", {"product_id", "unit_id", "to_stock_factor", "is_stock"}},
    {"stock_transfers", {"status", "from_location_id", "to_location_id"}},
    {"stock_transfer_items", {"transfer_id", "stock_quantity", "received_quantity"}},
    {"manual_adjustments", {"adjustment_type", "balance_after"}},
};

class SyncProductionWalkTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    b_on_second_process_ = walk::second_process();
    synced_at_set_up_ = true;
    TwoDeviceTest::SetUp();
  }

  // On device A, synced to both: an output (jam) and an input (fruit) in
  // pieces, the Main and Second branches, 100 of each added at Main, and a
  // supplier.
  void workspace() {
    Device& a = *a_;
    const std::string tenant = a.tenant().to_string();
    a.create_unit(unit_, "pcs");
    a.create_product(output_, "JAM-1", unit_, level_id(903));
    a.create_product(input_, "FRUIT-1", unit_, level_id(904));
    for (const auto& [id, name, code] :
         {std::tuple{main_, "Main", "MAIN"}, std::tuple{second_, "Second", "SEC"}}) {
      a.write_captured("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, $3, $4)",
                       {db::Value::text(id), db::Value::text(tenant), db::Value::text(name),
                        db::Value::text(code)});
    }
    a.write_captured(
        "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'S-1', 'Karachi Mills')",
        {db::Value::text(supplier_), db::Value::text(tenant)});
    for (const auto& product : {output_, input_})
      answered(a, "inv_create_adjustment", {{"req", adjustment(product, main_, "add", "100")}});
    cycle_both(2);
    for (const auto& r :
         a.pool().fetch_all("SELECT table_name, status, COALESCE(last_error_code, '') AS c, "
                            "COALESCE(last_error_message, '') AS m FROM sync_outbox"))
      ADD_FAILURE() << r.text("table_name") << " " << r.text("status") << " " << r.text("c") << " "
                    << r.text("m");
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b_->queue_size(), 0);
  }

  json adjustment(const std::string& product, const std::string& location, const std::string& type,
                  const std::string& quantity) const {
    return {{"productId", product}, {"locationId", location}, {"adjustmentType", type},
            {"quantity", quantity}, {"unitId", unit_},        {"auditNote", "walk"}};
  }

  json production_request(const std::string& location, const std::string& unit,
                          const std::string& inputs, const std::string& output) const {
    return {{"locationId", location},
            {"productionDate", "2026-03-05"},
            {"outputProductId", output_},
            {"outputUnitId", unit_},
            {"outputQuantity", output},
            {"lineItems", json::array({{{"lineKind", "input"},
                                        {"productId", input_},
                                        {"unitId", unit},
                                        {"stockQuantity", inputs}}})}};
  }

  static std::optional<std::int64_t> version_on(Device& d, const std::string& table,
                                                const std::string& id) {
    const auto row = d.pool().fetch_optional(
        "SELECT version FROM " + table + " WHERE id = $1 AND deleted_at IS NULL",
        {db::Value::text(id)});
    if (!row) return std::nullopt;
    return row->i64("version");
  }
  static std::string first_of(Device& d, const std::string& sql, const std::string& id) {
    const auto row = d.pool().fetch_optional(sql, {db::Value::text(id)});
    return row ? row->text("id") : std::string();
  }
  static std::string line_on(Device& d, const std::string& po) {
    return first_of(d,
                    "SELECT id FROM purchase_order_items WHERE po_id = $1 AND deleted_at IS NULL "
                    "ORDER BY created_at, id LIMIT 1",
                    po);
  }

  // One step of the walk on `d`: a command drawn by `rng` over the records
  // made so far (on either device, so that one may name what the other has
  // not heard of, and be refused); its name and whether it was taken.
  std::string step(Device& d, std::mt19937& rng) {
    const auto pick = [&](const std::vector<std::string>& from) -> std::string {
      return from.empty() ? std::string() : from[rng() % from.size()];
    };
    const auto n = [&](int lo, int hi) {
      return std::to_string(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)));
    };
    // Main mostly, else Second or a shop of the walk's.
    const auto place = [&]() -> std::string {
      const auto r = rng() % 6;
      if (r < 3 || (r != 4 && shops_.empty())) return main_;
      if (r == 4) return second_;
      return shops_[rng() % shops_.size()];
    };
    const auto unit = [&]() -> std::string {
      return units_.empty() || rng() % 2 ? unit_ : units_[rng() % units_.size()];
    };
    std::string trail;
    const auto short_id = [](const json& id) {
      return id.is_string() ? id.get<std::string>().substr(24) : std::string("-");
    };
    const auto run = [&](const std::string& name, json payload) {
      const json id = payload.contains("id") ? payload["id"]
                      : payload.contains("req") && payload["req"].contains("id")
                          ? payload["req"]["id"]
                          : json();
      const auto answer = d.command(name, std::move(payload));
      const json body = answer.ok ? json::parse(answer.json_text, nullptr, false) : json();
      trail += " [" + name + " " +
               short_id(!id.is_null() || !body.is_object() ? id
                        : body.contains("id")              ? body["id"]
                        : body.contains("order")           ? body["order"]["id"]
                                                           : id) +
               (answer.ok ? "" : " refused: " + answer.json_text.substr(0, 120)) + "]";
      return std::make_pair(answer.ok, body);
    };
    const auto op = rng() % 20;
    std::string name;
    bool ok = false;
    const auto did = [&](const std::string& what, bool taken) {
      name = what;
      ok = taken;
    };
    switch (op) {
      case 0:
      case 1: {  // a production order, posted at once or left a draft
        const bool at_once = rng() % 2;
        auto [taken, body] =
            run(at_once ? "create_and_post_production_order" : "create_production_order",
                {{"req", production_request(place(), unit(), n(1, 6), n(1, 5))}});
        if (taken)
          productions_.push_back((at_once ? body["order"] : body)["id"].get<std::string>());
        did("make production", taken);
        break;
      }
      case 2: {
        const std::string p = pick(productions_);
        did("post production", !p.empty() && run("post_production_order", {{"id", p}}).first);
        break;
      }
      case 3: {  // a draft saved again, posted with it now and then
        const std::string p = pick(productions_);
        const auto version = p.empty() ? std::nullopt : version_on(d, "production_orders", p);
        bool taken = false;
        if (version) {
          json req = production_request(place(), unit(), n(1, 6), n(1, 5));
          req["version"] = *version;
          taken = run(rng() % 3 ? "update_production_order" : "update_and_post_production_order",
                      {{"id", p}, {"req", req}})
                      .first;
        }
        did("edit production", taken);
        break;
      }
      case 4: {
        const std::string p = pick(productions_);
        did("cancel or delete production",
            !p.empty() &&
                run(rng() % 3 ? "cancel_production_order" : "delete_production_order", {{"id", p}})
                    .first);
        break;
      }
      case 5:
      case 6: {  // goods set aside as damaged in the house, often written off at once
        const bool at_once = rng() % 2;
        auto [taken, dc] =
            run(at_once ? "returns_create_and_complete_damage_case" : "returns_create_damage_case",
                {{"req",
                  {{"kind", "in_house"},
                   {"locationId", place()},
                   {"damageDate", "2026-03-06"},
                   {"reason", "broken"},
                   {"items",
                    {{{"productId", rng() % 2 ? input_ : output_},
                      {"unitId", unit_},
                      {"stockQuantity", n(1, 4)}}}}}}});
        if (taken) cases_.push_back(dc["id"].get<std::string>());
        did("set aside damaged", taken);
        break;
      }
      case 7: {
        const std::string dc = pick(cases_);
        did("write off or cancel damage",
            !dc.empty() && (rng() % 3 ? run("returns_complete_damage_case", {{"id", dc}}).first
                                      : run("returns_cancel_damage_case",
                                            {{"id", dc}, {"reason", "found whole"}})
                                            .first));
        break;
      }
      case 8: {  // fruit bought, confirmed and received in part or in full
        const int quantity = 4 + static_cast<int>(rng() % 7);
        auto [taken, po] =
            run("trading_create_purchase_order", {{"req",
                                                   {{"supplierId", supplier_},
                                                    {"locationId", main_},
                                                    {"orderDate", "2026-03-01"},
                                                    {"shippingAmount", "0"},
                                                    {"items",
                                                     {{{"productId", input_},
                                                       {"quantity", std::to_string(quantity)},
                                                       {"unitPrice", "3"},
                                                       {"taxRate", "0"},
                                                       {"discountRate", "0"}}}}}}});
        if (taken) {
          orders_.push_back(po["id"].get<std::string>());
          run("trading_confirm_purchase_order", {{"id", po["id"]}});
          const std::string line = line_on(d, po["id"].get<std::string>());
          if (!line.empty())
            run("trading_receive_purchase_order",
                {{"id", po["id"]},
                 {"req", {{"items", {{{"itemId", line}, {"quantity", n(1, quantity)}}}}}}});
        }
        did("buy fruit", taken);
        break;
      }
      case 9: {
        const std::string po = pick(orders_);
        const std::string line = po.empty() ? "" : line_on(d, po);
        did("receive fruit",
            !line.empty() &&
                run("trading_receive_purchase_order",
                    {{"id", po}, {"req", {{"items", {{{"itemId", line}, {"quantity", n(1, 4)}}}}}}})
                    .first);
        break;
      }
      case 10: {  // received fruit found damaged, the supplier's to bear
        const std::string po = pick(orders_);
        const std::string line = po.empty() ? "" : line_on(d, po);
        bool taken = false;
        if (!line.empty()) {
          const bool at_once = rng() % 2;
          auto [made, dc] = run(
              at_once ? "returns_create_and_complete_damage_case" : "returns_create_damage_case",
              {{"req",
                {{"kind", "supplier"},
                 {"locationId", main_},
                 {"purchaseOrderId", po},
                 {"supplierId", supplier_},
                 {"damageDate", "2026-03-06"},
                 {"reason", "crushed"},
                 {"items",
                  {{{"productId", input_},
                    {"unitId", unit_},
                    {"poItemId", line},
                    {"stockQuantity", n(1, 4)},
                    {"unitCost", "3"}}}}}}});
          taken = made;
          if (made) cases_.push_back(dc["id"].get<std::string>());
        }
        did("supplier damage", taken);
        break;
      }
      case 11: {  // received fruit returned to the supplier, approved and often closed
        const std::string po = pick(orders_);
        const std::string line = po.empty() ? "" : line_on(d, po);
        bool taken = false;
        if (!line.empty()) {
          auto [made, pr] =
              run("returns_create_purchase_return", {{"req",
                                                      {{"supplierId", supplier_},
                                                       {"locationId", main_},
                                                       {"returnDate", "2026-03-10"},
                                                       {"reason", "Wrong size"},
                                                       {"items",
                                                        {{{"productId", input_},
                                                          {"purchaseOrderItemId", line},
                                                          {"stockQuantity", n(1, 4)}}}}}}});
          taken = made;
          if (made) {
            returns_.push_back(pr["id"].get<std::string>());
            run("returns_approve_purchase_return", {{"id", pr["id"]}});
            if (rng() % 2) run("returns_close_purchase_return", {{"id", pr["id"]}});
          }
        }
        did("return fruit", taken);
        break;
      }
      case 12: {
        const std::string pr = pick(returns_);
        did("cancel or close return",
            !pr.empty() &&
                run(rng() % 2 ? "returns_cancel_purchase_return" : "returns_close_purchase_return",
                    {{"id", pr}})
                    .first);
        break;
      }
      case 13: {  // stock added or taken out by hand somewhere
        static const char* kTypes[] = {"add", "add", "remove", "set"};
        const bool jam = rng() % 2;
        auto [taken, adj] = run(
            "inv_create_adjustment",
            {{"req", adjustment(jam ? output_ : input_, place(), kTypes[rng() % 4], n(1, 10))}});
        did("adjust stock", taken);
        break;
      }
      case 14: {  // a shop opened, or one deleted
        if (shops_.empty() || rng() % 2) {
          auto [taken, shop] = run("inv_create_location", {{"req",
                                                            {{"name", "Shop " + n(1, 99999)},
                                                             {"code", ""},
                                                             {"locationType", "store"},
                                                             {"isActive", true},
                                                             {"isDefault", false}}}});
          if (taken) shops_.push_back(shop["id"].get<std::string>());
          did("open shop", taken);
        } else {
          const std::string shop = pick(shops_);
          did("delete shop", run("inv_delete_location", {{"id", shop}}).first);
        }
        break;
      }
      case 15: {  // a shop emptied by a transfer back to Main, or stocked from Main
        const std::string shop = pick(shops_);
        bool taken = false;
        if (!shop.empty()) {
          const bool to_shop = rng() % 2;
          const auto held = d.on_hand(input_, shop);
          const std::string quantity =
              to_shop ? n(1, 6)
                      : (held && db::parse_decimal_text(*held).value().is_positive() ? *held : "1");
          auto [made, t] =
              run("inv_create_transfer",
                  {{"req",
                    {{"fromLocationId", to_shop ? main_ : shop},
                     {"toLocationId", to_shop ? shop : main_},
                     {"lineItems",
                      json::array({json{
                          {"productId", input_}, {"unitId", unit_}, {"quantity", quantity}}})}}}});
          taken = made;
          if (made) {
            transfers_.push_back(t["id"].get<std::string>());
            run("inv_dispatch_transfer", {{"id", t["id"]}});
            if (rng() % 2) run("inv_receive_transfer", {{"id", t["id"]}});
          }
        }
        did("move to or from shop", taken);
        break;
      }
      case 16: {
        const std::string t = pick(transfers_);
        static const char* kMoves[] = {"inv_receive_transfer", "inv_receive_transfer",
                                       "inv_cancel_transfer"};
        const char* move = kMoves[rng() % 3];
        did(move, !t.empty() && run(move, {{"id", t}}).first);
        break;
      }
      case 17: {  // a unit made, or one deleted
        if (units_.empty() || rng() % 2) {
          const std::string code = "BOX" + n(1, 99999);
          auto [taken, u] = run("catalog_create_uom_unit", {{"req",
                                                             {{"code", code},
                                                              {"name", code},
                                                              {"symbol", ""},
                                                              {"dimensionKind", "count"},
                                                              {"status", "active"},
                                                              {"precisionScale", 2}}}});
          if (taken) units_.push_back(u["id"].get<std::string>());
          did("make unit", taken);
        } else {
          did("delete unit", run("catalog_delete_uom_unit", {{"id", pick(units_)}}).first);
        }
        break;
      }
      case 18:
      case 19: {  // the fruit counted in a unit at a factor, or a unit of it removed
        if (rng() % 3) {
          const std::string u = pick(units_);
          did("count fruit in unit",
              !u.empty() && run("catalog_add_product_uom_edge", {{"productId", input_},
                                                                 {"unitId", u},
                                                                 {"toStockFactor", n(2, 12)},
                                                                 {"isStock", false},
                                                                 {"isSales", true},
                                                                 {"isPurchase", true},
                                                                 {"isLoose", false},
                                                                 {"isReporting", false}})
                                .first);
        } else {
          std::vector<std::string> edges;
          for (const auto& r : d.pool().fetch_all(
                   "SELECT id FROM product_uom_edge WHERE product_id = $1 AND is_stock = 0 AND "
                   "deleted_at IS NULL ORDER BY id",
                   {db::Value::text(input_)}))
            edges.push_back(r.text("id"));
          const std::string e = pick(edges);
          did("remove fruit unit",
              !e.empty() && run("catalog_remove_product_uom_edge", {{"id", e}}).first);
        }
        break;
      }
    }
    return name + (ok ? "" : " (refused)") + trail;
  }

  static std::map<std::string, json> normalized(std::map<std::string, json> rows) {
    for (auto& [id, row] : rows)
      for (auto& [column, value] : row.items())
        if (column != "deleted") value = figure_of(value);
    return rows;
  }

  struct Holder {
    std::string name;
    std::function<std::map<std::string, json>(const Compared&)> rows;
  };
  std::vector<Holder> holders(const json& dump) {
    std::vector<Holder> out;
    out.push_back({"server", [dump](const Compared& c) {
                     return normalized(server_rows_of(dump, c.table, c.columns));
                   }});
    for (Device* d : {a_.get(), b_.get()}) {
      out.push_back({d == a_.get() ? "A" : "B",
                     [d](const Compared& c) { return normalized(d->rows(c.table, c.columns)); }});
    }
    return out;
  }

  // What one device alone always keeps, checked of one holder's rows.
  void check_invariants(
      const std::string& who,
      const std::function<std::map<std::string, json>(const Compared&)>& rows_of) {
    SCOPED_TRACE(who);
    std::map<std::string, std::map<std::string, json>> all, live;
    for (const auto& c : kCompared) {
      all[c.table] = rows_of(c);
      for (auto& [id, row] : all[c.table])
        if (row["deleted"] != true) live[c.table][id] = row;
    }
    const auto& ledger = live["inventory_ledger"];
    // What each record's movements moved of each product: (record, product)
    // -> (sum, rows).
    std::map<std::pair<std::string, std::string>, std::pair<Decimal, int>> moved;
    std::map<std::pair<std::string, std::string>, int> moved_as;  // (record, movement type)
    for (const auto& [id, m] : ledger) {
      if (!m["reference_id"].is_string()) continue;
      auto& sum = moved[{m["reference_id"].get<std::string>(), m["product_id"].get<std::string>()}];
      sum.first += decimal_of(m["quantity"]);
      ++sum.second;
      ++moved_as[{m["reference_id"].get<std::string>(), m["movement_type"].get<std::string>()}];
    }
    const auto net = [&](const std::string& record, const std::string& product) {
      const auto it = moved.find({record, product});
      return it == moved.end() ? Decimal() : it->second.first;
    };

    // A production order moves its goods once it is posted, once: each input
    // line out, the output in; cancelled, all of it back; a draft or a
    // deleted order moved nothing.
    for (const auto& [id, order] : all["production_orders"]) {
      const std::string status =
          order["deleted"] == true ? "deleted" : order["status"].get<std::string>();
      std::string movements;  // its movements, for the message
      for (const auto& [m_id, m] : ledger)
        if (m["reference_id"] == id)
          movements += " " + m_id.substr(24) + " " + m["movement_type"].get<std::string>() + " " +
                       m["quantity"].dump();
      SCOPED_TRACE("production " + id + " " + status + ":" + movements);
      int inputs = 0;
      for (const auto& [line_id, line] : live["production_order_items"])
        if (line["production_order_id"] == id && line["line_kind"] == "input") ++inputs;
      if (status == "posted") {
        EXPECT_EQ(text_of(net(id, output_)), text_of(decimal_of(order["output_quantity"])));
        EXPECT_TRUE(net(id, input_).is_negative());
        EXPECT_EQ((moved_as[{id, "production_in"}]), 1);
        EXPECT_EQ((moved_as[{id, "production_out"}]), inputs);
      } else {
        EXPECT_EQ(text_of(net(id, output_)), "0");
        EXPECT_EQ(text_of(net(id, input_)), "0");
      }
    }
    // A damage case writes its goods off once, when completed.
    std::map<std::string, Decimal> damaged_of_line;  // po line -> completed supplier damage
    for (const auto& [id, dc] : all["damage_cases"]) {
      const std::string status =
          dc["deleted"] == true ? "deleted" : dc["status"].get<std::string>();
      SCOPED_TRACE("damage case " + id + " " + status);
      std::map<std::string, Decimal> items;
      int count = 0;
      for (const auto& [item_id, item] : live["damage_case_items"]) {
        if (item["damage_case_id"] != id) continue;
        items[item["product_id"].get<std::string>()] += decimal_of(item["stock_quantity"]);
        ++count;
        if (status == "completed" && item["po_item_id"].is_string())
          damaged_of_line[item["po_item_id"].get<std::string>()] +=
              decimal_of(item["stock_quantity"]);
      }
      for (const auto& product : {input_, output_}) {
        const Decimal said = items.contains(product) ? items.at(product) : Decimal();
        EXPECT_EQ(text_of(net(id, product)), status == "completed" ? text_of(said.negated()) : "0");
      }
      EXPECT_EQ((moved_as[{id, "damage"}]), status == "completed" ? count : 0);
    }
    // A purchase line's damaged figure is what its completed cases wrote
    // off; with what live returns send back it stays within what it
    // received, and what came in is what it says it received.
    std::map<std::string, Decimal> returned;
    for (const auto& [id, item] : live["purchase_return_items"]) {
      const auto r = live["purchase_returns"].find(item["purchase_return_id"].get<std::string>());
      if (r == live["purchase_returns"].end() || r->second["status"] == "cancelled") continue;
      returned[item["purchase_order_item_id"].get<std::string>()] +=
          decimal_of(item["stock_quantity"]);
    }
    for (const auto& [id, line] : live["purchase_order_items"]) {
      SCOPED_TRACE("purchase line " + id);
      const Decimal received = decimal_of(line["received_quantity"]);
      const Decimal damaged = decimal_of(line["damaged_quantity"]);
      EXPECT_LE(received, decimal_of(line["stock_quantity"]));
      EXPECT_EQ(text_of(damaged),
                text_of(damaged_of_line.contains(id) ? damaged_of_line.at(id) : Decimal()));
      EXPECT_LE(damaged + (returned.contains(id) ? returned.at(id) : Decimal()), received);
      EXPECT_EQ(text_of(net(line["po_id"].get<std::string>(), input_)), text_of(received));
    }
    // No place deleted while it holds stock of a product.
    std::map<std::pair<std::string, std::string>, Decimal> stock;
    for (const auto& [id, m] : ledger)
      stock[{m["location_id"].get<std::string>(), m["product_id"].get<std::string>()}] +=
          decimal_of(m["quantity"]);
    for (const auto& [id, l] : all["locations"]) {
      if (l["deleted"] != true) continue;
      for (const auto& product : {input_, output_}) {
        const auto it = stock.find({id, product});
        EXPECT_FALSE(it != stock.end() && it->second.is_positive())
            << "deleted place " << id << " holds " << text_of(it->second) << " of " << product;
      }
    }
    // No unit deleted while a product counts in it.
    for (const auto& [id, e] : live["product_uom_edge"]) {
      const auto u = all["unit_catalog"].find(e["unit_id"].get<std::string>());
      EXPECT_TRUE(u != all["unit_catalog"].end() && u->second["deleted"] != true)
          << "edge " << id << " counts in a deleted unit " << e["unit_id"];
    }
  }

  // Each device's stock of each product at each place is the sum of its live
  // ledger.
  void check_stock(Device& d) {
    SCOPED_TRACE(&d == a_.get() ? "A" : "B");
    std::vector<std::string> places{main_, second_};
    places.insert(places.end(), shops_.begin(), shops_.end());
    for (const auto& location : places) {
      for (const auto& product : {input_, output_}) {
        Decimal sum;
        for (const auto& r : d.pool().fetch_all(
                 "SELECT CAST(quantity AS TEXT) AS q FROM inventory_ledger WHERE deleted_at IS "
                 "NULL AND product_id = $1 AND location_id = $2",
                 {db::Value::text(product), db::Value::text(location)}))
          sum += db::parse_decimal_text(r.text("q")).value();
        const auto held = d.on_hand(product, location);
        EXPECT_EQ(held ? text_of(db::parse_decimal_text(*held).value()) : "0", text_of(sum))
            << "at " << location << " of " << product;
      }
    }
  }

  const std::string unit_ = level_id(901);
  const std::string output_ = level_id(902);
  const std::string input_ = level_id(905);
  const std::string main_ = level_id(909);
  const std::string second_ = level_id(922);
  const std::string supplier_ = level_id(923);
  std::vector<std::string> productions_, cases_, orders_, returns_, shops_, transfers_, units_;
};

TEST_P(SyncProductionWalkTest, RandomProductionDamageAndPlacesApartKeepWhatOneDeviceKeeps) {
  workspace();
  if (HasFatalFailure()) return;
  const auto [seeds, steps] = walk::walk_seeds({1u, 2u, 3u}, 80);
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::ostringstream walked;
    for (int n = 0; n < steps; ++n) {
      Device& d = rng() % 2 == 0 ? *a_ : *b_;
      walked << n << ": " << (&d == a_.get() ? "A " : "B ");
      if (rng() % 7 == 0) {
        due_now(d);
        EXPECT_EQ(d.cycle(), std::nullopt);
        walked << "sync\n";
        continue;
      }
      walked << step(d, rng) << "\n";
    }
    const std::string discarded = walk::settle(*a_, *b_);
    // Every seed's walk, for a local search that reads back to an earlier one.
    if (std::getenv("FV_WALK_TRACE") != nullptr)
      std::printf("seed %u\n%sdiscarded: %s\n", seed, walked.str().c_str(), discarded.c_str());
    SCOPED_TRACE("walk:\n" + walked.str() + "discarded: " + discarded);
    const json dump = get("/__standin/sync/rows").body;
    const auto held = holders(dump);
    for (const auto& c : kCompared) {
      const auto server = held[0].rows(c);
      for (std::size_t i = 1; i < held.size(); ++i) {
        const auto rows = held[i].rows(c);
        std::set<std::string> ids;
        for (const auto& [id, row] : rows) ids.insert(id);
        for (const auto& [id, row] : server) ids.insert(id);
        for (const auto& id : ids) {
          const json mine = rows.contains(id) ? rows.at(id) : json();
          const json theirs = server.contains(id) ? server.at(id) : json();
          if (theirs.is_null() && mine["deleted"] == true) continue;
          // Nor does a record made and deleted on the other device before
          // it synced, which the server keeps deleted.
          if (mine.is_null() && theirs["deleted"] == true) continue;
          // A row deleted on both is compared by its version alone: a change
          // and the delete after it reach the server as the delete.
          if (!mine.is_null() && !theirs.is_null() && mine["deleted"] == true &&
              theirs["deleted"] == true) {
            EXPECT_EQ(mine["version"], theirs["version"])
                << held[i].name << " and the server, " << c.table << " " << id;
            continue;
          }
          EXPECT_EQ(mine, theirs) << held[i].name << " and the server, " << c.table << " " << id;
        }
      }
    }
    for (const auto& h : held) check_invariants(h.name, h.rows);
    check_stock(*a_);
    check_stock(*b_);
    if (HasFailure()) break;  // one seed's walk at a time to read
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncProductionWalkTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace production_walk
}  // namespace ferrovane::testing
