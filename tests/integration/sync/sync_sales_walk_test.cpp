// Two PCs of one workspace, each with its own SQLCipher file, selling apart
// through the real commands and syncing through the real stand-in (both
// stores) only now and then: a seeded random walk of sales orders (made,
// edited, confirmed, cancelled, deleted), customer receipts and their
// allocations, deliveries, sales returns and their credit. Once both are
// synced until quiet and what waits in review is discarded, the server and
// both PCs hold the same money, and every limit one PC keeps holds on each
// of the three: what one PC refuses, two apart have not achieved.
#include <array>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "integration/sync/sync_device.hpp"
#include "integration/sync/walk_holdings.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace {
// Its own names, apart from the other walks' built with it.
namespace sales_walk {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;
using walk::Books;
using walk::books_of;
using walk::books_of_server;
using walk::describe;
using walk::figure_text;
using walk::Rows;
using walk::TableSpec;

// The rows whose money and goods the walk checks.
const std::vector<TableSpec>& walked_tables() {
  static const std::vector<TableSpec> tables = {
      {"sales_orders", {"customer_id", "status", "so_number"}, {"total_amount", "paid_amount"}},
      {"sales_order_items",
       {"so_id", "product_id"},
       {"stock_quantity", "shipped_stock_quantity", "unit_price", "line_total"}},
      {"deliveries", {"sales_order_id", "customer_id", "status"}, {}},
      {"delivery_items", {"delivery_id", "sales_order_item_id", "product_id"}, {"stock_quantity"}},
      {"transactions",
       {"tx_type", "party_type", "party_id", "status", "reference_type", "reference_id"},
       {"amount"}},
      {"transaction_allocations",
       {"transaction_id", "applies_to_type", "applies_to_id"},
       {"amount"}},
      {"sales_returns", {"sales_order_id", "customer_id", "status"}, {}},
      {"sales_return_items", {"sales_return_id", "sales_order_item_id"}, {"stock_quantity"}},
      {"inventory_ledger",
       {"product_id", "location_id", "movement_type", "reference_id"},
       {"quantity"}},
  };
  return tables;
}

Decimal figure(const std::string& text) {
  return text.empty() ? Decimal() : db::parse_decimal_text(text).value();
}

// The limits one PC keeps, asked of what `books` holds: each broken one
// added as a failure naming the holder.
void limits_hold(const Books& books) {
  SCOPED_TRACE(books.name);
  const Rows& orders = books["sales_orders"];
  const Rows& lines = books["sales_order_items"];
  const Rows& deliveries = books["deliveries"];
  const Rows& delivery_items = books["delivery_items"];
  const Rows& money = books["transactions"];
  const Rows& allocations = books["transaction_allocations"];
  const Rows& returns = books["sales_returns"];
  const Rows& return_items = books["sales_return_items"];

  const auto posted = [&](const std::string& tx) {
    const auto m = money.find(tx);
    return m != money.end() && m->second.at("status") == "posted";
  };
  // What posted money settles of each order.
  std::map<std::string, Decimal> paid;
  std::map<std::string, Decimal> allocated_of_money;
  for (const auto& [id, a] : allocations) {
    allocated_of_money[a.at("transaction_id")] += figure(a.at("amount"));
    if (a.at("applies_to_type") == "sales_order" && posted(a.at("transaction_id")))
      paid[a.at("applies_to_id")] += figure(a.at("amount"));
  }
  for (const auto& [order, sum] : paid) {
    const auto o = orders.find(order);
    if (o == orders.end()) {
      ADD_FAILURE() << "posted money settles " << Decimal::to_text(sum.normalized()) << " of order "
                    << order << ", which is deleted";
      continue;
    }
    EXPECT_LE(sum, figure(o->second.at("total_amount")))
        << "order " << order << " paid past its total: " << describe(o->second);
    EXPECT_NE(o->second.at("status"), "cancelled")
        << "a cancelled order keeps money: " << order << " paid "
        << Decimal::to_text(sum.normalized());
  }
  // No money settles more than it is.
  for (const auto& [tx, sum] : allocated_of_money) {
    const auto m = money.find(tx);
    if (m == money.end()) {
      ADD_FAILURE() << "allocations of " << Decimal::to_text(sum.normalized())
                    << " name money that is gone: " << tx;
      continue;
    }
    EXPECT_LE(sum, figure(m->second.at("amount")))
        << "money allocated past its amount: " << tx << " " << describe(m->second);
  }
  // What the deliveries of a line took out of stock stays within it; none
  // took out goods of a removed line, or of a deleted or cancelled order.
  // A planned delivery takes nothing out yet: a line may be cut below what
  // its planned deliveries would ship, and the dispatch past it is refused.
  std::map<std::string, Decimal> shipped;
  for (const auto& [id, item] : delivery_items) {
    const auto d = deliveries.find(item.at("delivery_id"));
    if (d == deliveries.end() || d->second.at("status") == "cancelled" ||
        d->second.at("status") == "planned")
      continue;
    shipped[item.at("sales_order_item_id")] += figure(item.at("stock_quantity"));
  }
  for (const auto& [line, sum] : shipped) {
    const auto l = lines.find(line);
    if (l == lines.end()) {
      ADD_FAILURE() << "goods out for a line that is removed: " << line;
      continue;
    }
    EXPECT_LE(sum, figure(l->second.at("stock_quantity")))
        << "deliveries past line " << line << ": " << describe(l->second);
    const auto o = orders.find(l->second.at("so_id"));
    EXPECT_TRUE(o != orders.end()) << "goods out for a deleted order's line " << line;
    if (o != orders.end()) {
      EXPECT_NE(o->second.at("status"), "cancelled")
          << "goods out for a cancelled order's line " << line;
    }
  }
  for (const auto& [id, l] : lines) {
    EXPECT_LE(figure(l.at("shipped_stock_quantity")), figure(l.at("stock_quantity")))
        << "line shipped past its quantity: " << id << " " << describe(l);
    if (figure(l.at("shipped_stock_quantity")) > Decimal()) {
      const auto o = orders.find(l.at("so_id"));
      EXPECT_TRUE(o != orders.end()) << "a shipped line's order is deleted: " << id;
      if (o != orders.end()) {
        EXPECT_NE(o->second.at("status"), "cancelled") << "a shipped order is cancelled: " << id;
      }
    }
  }
  // Nor did any stock leave for a delivery that took nothing out (planned,
  // cancelled or gone), or for one of a deleted or cancelled order: the
  // movements say what left as the deliveries do. (A draft order's delivery
  // dispatches as a confirmed one's does, on one PC too: its order's confirm
  // lost to another PC's save leaves goods out of a draft.)
  const Rows& movements = books["inventory_ledger"];
  for (const auto& [id, m] : movements) {
    if (m.at("movement_type") != "sale") continue;
    const auto d = deliveries.find(m.at("reference_id"));
    if (d == deliveries.end()) {
      ADD_FAILURE() << "stock out for a delivery that is gone: " << id << " " << describe(m);
      continue;
    }
    const std::string& status = d->second.at("status");
    EXPECT_TRUE(status == "dispatched" || status == "delivered")
        << "stock out for a " << status << " delivery " << d->first << ": " << describe(m);
    const auto o = orders.find(d->second.at("sales_order_id"));
    EXPECT_TRUE(o != orders.end()) << "stock out for a deleted order's delivery " << d->first;
    if (o != orders.end()) {
      EXPECT_NE(o->second.at("status"), "cancelled")
          << "stock out for a cancelled order's delivery " << d->first;
    }
  }
  // An order whose every line of a product is shipped in full, each of its
  // deliveries delivered or cancelled, is completed, as one PC completes it.
  for (const auto& [id, o] : orders) {
    if (o.at("status") != "confirmed") continue;
    bool any = false;
    bool full = true;
    for (const auto& [line, l] : lines) {
      if (l.at("so_id") != id || l.at("product_id").empty()) continue;
      any = true;
      full = full && !(figure(l.at("shipped_stock_quantity")) < figure(l.at("stock_quantity")));
    }
    for (const auto& [delivery, d] : deliveries)
      if (d.at("sales_order_id") == id)
        full = full && (d.at("status") == "delivered" || d.at("status") == "cancelled");
    EXPECT_FALSE(any && full) << "an order shipped and delivered in full stays confirmed: " << id;
  }
  // An order's total is what its lines add up to (the walk writes no tax,
  // discount, charge or shipping).
  std::map<std::string, Decimal> line_sums;
  for (const auto& [id, l] : lines) line_sums[l.at("so_id")] += figure(l.at("line_total"));
  for (const auto& [id, o] : orders)
    EXPECT_EQ(Decimal::to_text(line_sums[id].normalized()), o.at("total_amount"))
        << "an order's total is not what its lines add up to: " << id << " " << describe(o);
  // What the returns of a line take back stays within what left of it.
  std::map<std::string, Decimal> returned;
  for (const auto& [id, item] : return_items) {
    const auto r = returns.find(item.at("sales_return_id"));
    if (r == returns.end() || r->second.at("status") == "cancelled") continue;
    returned[item.at("sales_order_item_id")] += figure(item.at("stock_quantity"));
  }
  for (const auto& [line, sum] : returned) {
    const auto l = lines.find(line);
    const Decimal left =
        l == lines.end() ? Decimal() : figure(l->second.at("shipped_stock_quantity"));
    EXPECT_LE(sum, left) << "returns past what left of line " << line;
  }
  // A return's credit note settles no more than the note.
  for (const auto& [ret, r] : returns) {
    std::optional<std::string> note;
    Decimal credit;
    Decimal settled;
    for (const auto& [tx, m] : money) {
      if (m.at("reference_type") != "sales_return" || m.at("reference_id") != ret ||
          m.at("status") != "posted")
        continue;
      if (m.at("tx_type") == "in") {
        if (!note || tx < *note) {
          note = tx;
          credit = figure(m.at("amount"));
        }
      } else {
        settled += figure(m.at("amount"));
      }
    }
    if (!note) {
      EXPECT_EQ(settled, Decimal()) << "refunds of return " << ret << " without its credit";
      continue;
    }
    settled += allocated_of_money[*note];
    EXPECT_LE(settled, credit) << "return " << ret << "'s credit settled past its note";
  }
}

// A customer's balance from what `books` holds, as the customer's page
// shows it: its orders neither draft nor cancelled, less the money it paid,
// plus what it was paid back.
std::map<std::string, std::string> balances(const Books& books) {
  std::map<std::string, Decimal> sums;
  for (const auto& [id, o] : books["sales_orders"])
    if (o.at("status") != "draft" && o.at("status") != "cancelled")
      sums[o.at("customer_id")] += figure(o.at("total_amount"));
  for (const auto& [id, m] : books["transactions"]) {
    if (m.at("party_type") != "customer" || m.at("status") != "posted") continue;
    if (m.at("tx_type") == "in") sums[m.at("party_id")] -= figure(m.at("amount"));
    const std::string& ref = m.at("reference_type");
    if (m.at("tx_type") == "out" &&
        (ref == "opening_balance" || ref == "manual_charge" || ref == "sales_return"))
      sums[m.at("party_id")] += figure(m.at("amount"));
  }
  std::map<std::string, std::string> out;
  for (const auto& [party, sum] : sums) out[party] = Decimal::to_text(sum.normalized());
  return out;
}

// The numbers one step of the walk draws: a fixed count of them, whatever
// the step does, so that what one step finds to do leaves the draws of the
// steps after it as they were.
struct Draws {
  explicit Draws(std::mt19937& rng) {
    for (auto& n : numbers) n = static_cast<std::uint32_t>(rng());
  }
  std::uint32_t operator()() { return numbers[next++ % numbers.size()]; }
  std::array<std::uint32_t, 16> numbers{};
  std::size_t next = 0;
};

class SyncSalesWalkTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    b_on_second_process_ = walk::second_process();
    TwoDeviceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    a_->let_commands_reach_the_server();
    b_->let_commands_reach_the_server();
    EXPECT_EQ(a_->cycle(), std::nullopt);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    workspace();
  }

  // Two products in pieces with 100 of each at Main, two customers and a
  // driver, made on A and synced to both.
  void workspace() {
    Device& a = *a_;
    const std::string tenant = a.tenant().to_string();
    a.create_unit(unit_, "pcs");
    a.create_product(products_[0], "TEA-1", unit_, level_id(903));
    a.create_product(products_[1], "SUGAR-1", unit_, level_id(904));
    a.write_captured(
        "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
        {db::Value::text(location_), db::Value::text(tenant)});
    for (int k = 0; k < 2; ++k) {
      a.write_captured(
          "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
          "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
          {db::Value::text(level_id(906 + k)), db::Value::text(tenant),
           db::Value::text(products_[k]), db::Value::text(location_),
           db::Value::text(a.user().to_string())});
    }
    a.create_customer(customers_[0], "Bilal Traders");
    a.create_customer(customers_[1], "Naveed Stores");
    driver_ = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}})["id"];
    cycle_both(2);
    for (Device* d : {a_.get(), b_.get()}) {
      for (int k = 0; k < 2; ++k) {
        d->pool().execute(
            "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, "
            "quantity_on_hand, quantity_reserved) VALUES ($1, $2, $3, $4, '100', '0') ON CONFLICT "
            "DO NOTHING",
            {db::Value::text(level_id(910 + k)), db::Value::text(tenant),
             db::Value::text(products_[k]), db::Value::text(location_)});
      }
    }
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b_->queue_size(), 0);
  }

  // The first record of `known` (in the walk's order) that `d` holds live
  // in `table` and `where` allows, picked by `pick`; empty when none.
  std::string pick_on(Device& d, const std::vector<std::string>& known, const std::string& table,
                      const std::string& where, std::uint32_t pick) {
    std::vector<std::string> held;
    for (const auto& id : known) {
      const auto r = d.pool().fetch_optional("SELECT id FROM " + table +
                                                 " WHERE id = $1 AND deleted_at IS NULL" +
                                                 (where.empty() ? "" : " AND " + where),
                                             {db::Value::text(id)});
      if (r) held.push_back(id);
    }
    return held.empty() ? std::string() : held[pick % held.size()];
  }

  static std::string text_of(const json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
  }
  static std::string whole(std::uint32_t n) { return std::to_string(n); }

  // One step of the walk on `d`; what it did, for the trace.
  std::string step(Device& d, Draws& rng) {
    const auto op = rng() % 22;
    const auto pick = static_cast<std::uint32_t>(rng());
    std::ostringstream said;
    const auto tried = [&](const std::string& name, json payload) {
      const auto answer = d.command(name, payload);
      said << name << " " << payload.dump() << " -> "
           << (answer.ok ? "ok" : answer.json_text.substr(0, 160));
      return answer;
    };
    if (op < 3) {
      // A new order of one or two lines, confirmed or kept a draft.
      json items = json::array();
      const int n = 1 + static_cast<int>(rng() % 2);
      for (int k = 0; k < n; ++k)
        items.push_back({{"productId", products_[rng() % 2]},
                         {"quantity", whole(2 + rng() % 9)},
                         {"unitPrice", whole(3 + rng() % 5)},
                         {"taxRate", "0"},
                         {"discountRate", "0"},
                         {"billReference", "W-" + std::to_string(orders_.size())}});
      const bool confirm = rng() % 3 != 0;
      const auto made =
          tried("trading_create_sales_order", {{"req",
                                                {{"customerId", customers_[rng() % 2]},
                                                 {"locationId", location_},
                                                 {"orderDate", "2026-03-01"},
                                                 {"shippingAmount", "0"},
                                                 {"items", items},
                                                 {"charges", json::array()}}}});
      if (made.ok) {
        const std::string id = json::parse(made.json_text)["id"];
        orders_.push_back(id);
        if (confirm) {
          said << "; ";
          tried("trading_confirm_sales_order", {{"id", id}});
        }
      }
    } else if (op < 6) {
      // An order edited: a line cut, removed or priced again, or its
      // customer changed.
      const std::string id = pick_on(d, orders_, "sales_orders", "", pick);
      if (id.empty()) return "no order to edit";
      const json order = answered(d, "trading_get_sales_order", {{"id", id}});
      if (order.value("items", json::array()).empty()) {
        ADD_FAILURE() << "an order without lines: " << order.dump();
        return "an order without lines";
      }
      json req = sales_order_update(order, json::object());
      auto& items = req["items"];
      const auto k = rng() % items.size();
      const auto what = rng() % 4;
      if (what == 0) {
        const auto held = figure(text_of(items[k]["quantity"]));
        const auto cut = 1 + rng() % 6;
        items[k]["quantity"] = Decimal::from_u64(cut) < held ? whole(cut) : "1";
      } else if (what == 1 && items.size() > 1) {
        items.erase(k);
      } else if (what == 2) {
        items[k]["unitPrice"] = whole(2 + rng() % 6);
      } else {
        req["customerId"] = order["customerId"] == customers_[0] ? customers_[1] : customers_[0];
      }
      tried("trading_update_sales_order", {{"id", id}, {"req", req}});
    } else if (op < 7) {
      const std::string id = pick_on(d, orders_, "sales_orders", "status = 'draft'", pick);
      if (id.empty()) return "no draft to confirm";
      tried("trading_confirm_sales_order", {{"id", id}});
    } else if (op < 8) {
      const std::string id = pick_on(d, orders_, "sales_orders", "", pick);
      if (id.empty()) return "no order to cancel or delete";
      tried(rng() % 2 ? "trading_cancel_sales_order" : "trading_delete_sales_order", {{"id", id}});
    } else if (op < 11) {
      // A receipt from an order's customer, settling part or all of it (now
      // and then more than is open), or kept on account.
      const std::string id = pick_on(d, orders_, "sales_orders", "status = 'confirmed'", pick);
      if (id.empty()) return "no order to pay";
      const json order = answered(d, "trading_get_sales_order", {{"id", id}});
      const auto amount = 5 + rng() % 40;
      const auto settles = rng() % 4 == 0 ? 0u : 1 + rng() % amount;
      json req = {{"txType", "in"},
                  {"partyType", "customer"},
                  {"partyId", order["customerId"]},
                  {"locationId", location_},
                  {"txDate", "2026-03-02"},
                  {"amount", whole(amount)},
                  {"method", "cash"},
                  {"post", true}};
      req["allocations"] = json::array();
      if (settles > 0)
        req["allocations"].push_back(
            {{"appliesToType", "sales_order"}, {"appliesToId", id}, {"amount", whole(settles)}});
      const auto made = tried("finance_create_transaction", {{"req", req}});
      if (made.ok) receipts_.push_back(json::parse(made.json_text)["id"]);
    } else if (op < 13) {
      // A receipt's allocations moved to another order (of its customer, or
      // now and then of the other), or split between two.
      const std::string money = pick_on(d, receipts_, "transactions", "status = 'posted'", pick);
      if (money.empty()) return "no receipt to move";
      const json held = answered(d, "finance_get_transaction", {{"id", money}});
      const std::string to = pick_on(d, orders_, "sales_orders", "status = 'confirmed'",
                                     static_cast<std::uint32_t>(rng()));
      if (to.empty()) return "no order to move money to";
      const auto amount = figure(text_of(held["amount"]));
      const auto part = 1 + rng() % 30;
      json allocations = json::array();
      allocations.push_back(
          {{"appliesToType", "sales_order"},
           {"appliesToId", to},
           {"amount", Decimal::from_u64(part) < amount ? whole(part)
                                                       : Decimal::to_text(amount.normalized())}});
      tried("finance_allocate_transaction",
            {{"req", {{"id", money}, {"version", held["version"]}, {"allocations", allocations}}}});
    } else if (op < 15) {
      // A delivery planned of an order line, of what is left of it or less.
      const std::string id = pick_on(d, orders_, "sales_orders", "status = 'confirmed'", pick);
      if (id.empty()) return "no order to deliver";
      const json order = answered(d, "trading_get_sales_order", {{"id", id}});
      if (order.value("items", json::array()).empty()) {
        ADD_FAILURE() << "an order without lines: " << order.dump();
        return "an order without lines";
      }
      const auto& line = order["items"][rng() % order["items"].size()];
      const auto quantity = 1 + rng() % 6;
      tried("logistics_create_delivery", {{"req",
                                           {{"salesOrderId", id},
                                            {"customerId", order["customerId"]},
                                            {"fromLocationId", location_},
                                            {"driverId", driver_},
                                            {"items",
                                             {{{"productId", line["productId"]},
                                               {"unitId", line["unitId"]},
                                               {"salesOrderItemId", line["id"]},
                                               {"stockQuantity", whole(quantity)}}}}}}});
      for (const auto& r : d.pool().fetch_all(
               "SELECT id FROM deliveries WHERE sales_order_id = $1 AND deleted_at IS NULL",
               {db::Value::text(id)}))
        if (std::find(deliveries_.begin(), deliveries_.end(), r.text("id")) == deliveries_.end())
          deliveries_.push_back(r.text("id"));
    } else if (op < 17) {
      // A planned delivery dispatched or cancelled, a dispatched one
      // delivered.
      const std::string id =
          pick_on(d, deliveries_, "deliveries", "status IN ('planned', 'dispatched')", pick);
      if (id.empty()) return "no delivery to move";
      const std::string status =
          d.pool()
              .fetch_one("SELECT status FROM deliveries WHERE id = $1", {db::Value::text(id)})
              .text("status");
      if (status == "dispatched") {
        tried("logistics_mark_delivery_delivered", {{"id", id}});
      } else {
        if (rng() % 4 == 0) {
          tried("logistics_cancel_delivery", {{"id", id}, {"reason", "Customer away"}});
        } else {
          tried("logistics_dispatch_delivery", {{"id", id}});
        }
      }
    } else if (op < 18) {
      // A return of some of what left of a line, approved and completed:
      // its credit kept for the customer.
      const auto line = d.pool().fetch_all(
          "SELECT i.id, i.product_id, CAST(i.shipped_stock_quantity AS TEXT) AS shipped, "
          "CAST(i.unit_price AS TEXT) AS price, o.customer_id FROM sales_order_items i JOIN "
          "sales_orders o ON o.id = i.so_id WHERE i.deleted_at IS NULL AND o.deleted_at IS NULL "
          "AND CAST(i.shipped_stock_quantity AS REAL) > 0 ORDER BY o.id, i.id");
      if (line.empty()) return "nothing shipped to return";
      const auto& l = line[pick % line.size()];
      const json made = json::parse(
          tried("returns_create_sales_return", {{"req",
                                                 {{"customerId", l.text("customer_id")},
                                                  {"locationId", location_},
                                                  {"returnDate", "2026-03-10"},
                                                  {"reason", "Wrong size"},
                                                  {"items",
                                                   {{{"productId", l.text("product_id")},
                                                     {"salesOrderItemId", l.text("id")},
                                                     {"stockQuantity", whole(1 + rng() % 3)},
                                                     {"unitPrice", figure_text(l.text("price"))},
                                                     {"condition", "good"},
                                                     {"restockAction", "restock"}}}}}}})
              .json_text,
          nullptr, false);
      if (made.is_object() && made.contains("id")) {
        returns_.push_back(made["id"]);
        said << "; ";
        if (tried("returns_approve_sales_return", {{"id", made["id"]}}).ok) {
          said << "; ";
          tried("returns_complete_sales_return", {{"id", made["id"]}});
        }
      }
    } else if (op < 19) {
      // A return's open credit applied to an order, or refunded in cash.
      const std::string ret = pick_on(d, returns_, "sales_returns", "status = 'completed'", pick);
      if (ret.empty()) return "no credit to settle";
      const auto part = whole(1 + rng() % 20);
      if (rng() % 3 == 0) {
        tried("returns_settle_sales_return_credit",
              {{"req", {{"id", ret}, {"cashAmount", part}, {"cashMethod", "cash"}}}});
      } else {
        const std::string to = pick_on(d, orders_, "sales_orders", "status = 'confirmed'",
                                       static_cast<std::uint32_t>(rng()));
        if (to.empty()) return "no order to apply credit to";
        tried("returns_settle_sales_return_credit",
              {{"req",
                {{"id", ret},
                 {"applications", json::array({{{"salesOrderId", to}, {"amount", part}}})}}}});
      }
    } else {
      cycle(d);
      return "sync";
    }
    return said.str();
  }

  // Both PCs synced until neither has anything left to send, and what the
  // server refused discarded as a person in the review would, with what
  // depends on it.
  void settle_both() {
    for (int round = 0; round < 8; ++round) {
      cycle_both(3);
      bool any = false;
      for (Device* d : {a_.get(), b_.get()}) {
        for (int left = 200; left > 0; --left) {
          const auto failed = d->pool().fetch_optional(
              "SELECT id, table_name, COALESCE(last_error_code, '') AS code FROM sync_outbox "
              "WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
          if (!failed) break;
          any = true;
          reviewed_.push_back(failed->text("table_name") + " " + failed->text("code"));
          const auto answer = d->command("discard_sync_queue_item",
                                         {{"id", failed->text("id")}, {"takeChildren", true}});
          ASSERT_TRUE(answer.ok) << answer.json_text;
        }
      }
      if (!any && a_->queue_size() == 0 && b_->queue_size() == 0) {
        // Each has pulled what the other sent last.
        cycle_both(1);
        return;
      }
    }
    ADD_FAILURE() << "the PCs never came to rest: A holds " << a_->queue_size() << ", B "
                  << b_->queue_size();
  }

  void walk(unsigned seed, int steps) {
    std::mt19937 rng(seed);
    trace_.clear();
    reviewed_.clear();
    for (int s = 0; s < steps; ++s) {
      Draws draws(rng);
      Device& d = draws() % 2 == 0 ? *a_ : *b_;
      const std::string done = step(d, draws);
      trace_.push_back(std::string(&d == a_.get() ? "A " : "B ") + done);
    }
    settle_both();
  }

  // What the walk leaves, asked of the server and both PCs.
  void books_agree_and_keep_their_limits() {
    const Books server = books_of_server(get("/__standin/sync/rows").body, walked_tables());
    const Books on_a = books_of(*a_, "A", walked_tables());
    const Books on_b = books_of(*b_, "B", walked_tables());
    // The same rows on every holder.
    walk::expect_same_books(server, {&on_a, &on_b}, walked_tables());
    for (const Books* b : {&server, &on_a, &on_b}) limits_hold(*b);
    // Stock: each PC's snapshot is what its ledger adds up to.
    for (Device* d : {a_.get(), b_.get()}) {
      const Books held = books_of(*d, "", walked_tables());
      for (const auto& product : products_) {
        Decimal sum;
        for (const auto& [id, m] : held["inventory_ledger"])
          if (m.at("product_id") == product && m.at("location_id") == location_)
            sum += figure(m.at("quantity"));
        EXPECT_EQ(figure_text(d->on_hand(product, location_).value_or("")),
                  Decimal::to_text(sum.normalized()))
            << (d == a_.get() ? "A " : "B ") << product;
      }
    }
    // A customer's balance: the same on the server's rows and both PCs, and
    // as each PC's customer page shows it.
    const auto owed = balances(server);
    EXPECT_EQ(balances(on_a), owed);
    EXPECT_EQ(balances(on_b), owed);
    for (Device* d : {a_.get(), b_.get()}) {
      for (const auto& customer : customers_) {
        const json c = answered(*d, "trading_get_customer", {{"id", customer}});
        EXPECT_EQ(figure_text(text_of(c["currentBalance"])),
                  owed.contains(customer) ? owed.at(customer) : "0")
            << (d == a_.get() ? "A " : "B ") << customer;
      }
    }
  }

  std::string trace() const {
    std::string out;
    for (std::size_t i = 0; i < trace_.size(); ++i)
      out += std::to_string(i) + ": " + trace_[i] + "\n";
    out += "discarded in review:";
    for (const auto& r : reviewed_) out += " [" + r + "]";
    return out;
  }

  const std::string unit_ = level_id(901);
  const std::vector<std::string> products_ = {level_id(902), level_id(905)};
  const std::string location_ = level_id(909);
  const std::vector<std::string> customers_ = {level_id(907), level_id(908)};
  json driver_;
  std::vector<std::string> orders_;
  std::vector<std::string> receipts_;
  std::vector<std::string> deliveries_;
  std::vector<std::string> returns_;
  std::vector<std::string> trace_;
  std::vector<std::string> reviewed_;
};

// A few walks of fixed seeds, one after the other on the same workspace,
// each of 50 steps and each checked once both PCs are at rest. Each broken
// limit is reported with the walk's steps as each PC took them.
TEST_P(SyncSalesWalkTest, RandomSalesMoneyApartKeepsEveryLimitOfOnePC) {
  const auto [seeds, steps] = walk::walk_seeds({70u, 193u, 281u, 91u}, 50);
  for (const unsigned seed : seeds) {
    SCOPED_TRACE(seed);
    walk(seed, steps);
    SCOPED_TRACE(trace());
    books_agree_and_keep_their_limits();
  }
}

// A walk of its own workspace, 100 steps: seed 2154 plans a delivery on
// each PC under one number, and the one renumbered at push is then refused
// as past its line, where its dispatch's stock had gone out at the first
// push and stayed, naming a delivery nobody holds.
TEST_P(SyncSalesWalkTest, ADeliveryRenumberedAndRefusedTakesItsStockAlong) {
  walk(2154, 100);
  SCOPED_TRACE(trace());
  books_agree_and_keep_their_limits();
}

// Walks of their own workspaces, each cutting an order line on one PC below
// a planned delivery that the other, not pulled, then dispatches: at 50
// steps, seed 1087, where the server refused the line's shipped figure but
// took the dispatch and its stock, 6 out on a line of 5, and each pull
// raised the line again by the dispatch, refused again, so the PCs never
// came to rest; at 100 steps, seed 2117 likewise, and seed 2166, whose
// delivery then went on to delivered while its refused line waited in
// review, and was sent again without the line.
TEST_P(SyncSalesWalkTest, ADispatchPastALineCutApartIsRefusedWithItsStock) {
  walk(1087, 50);
  SCOPED_TRACE(trace());
  books_agree_and_keep_their_limits();
}
TEST_P(SyncSalesWalkTest, ADispatchPastALineCutApartLeavesThePCsAtRest) {
  walk(2117, 100);
  SCOPED_TRACE(trace());
  books_agree_and_keep_their_limits();
}
TEST_P(SyncSalesWalkTest, ADeliveryPastALineCutApartSentWithoutItsLineIsRefused) {
  walk(2166, 100);
  SCOPED_TRACE(trace());
  books_agree_and_keep_their_limits();
}

// A walk of its own workspace, 800 steps: seed 80330 has B reprice a line
// of 9 at 4 to 5 while B's planned delivery of 6 of it is dispatched; the
// server refuses the repricing with the order's row, and both wait in B's
// review. B then saves the order again with another customer: its row, sent
// changed, is judged afresh and was taken with a total of 45, while the
// line, sent as it was refused, was held back with its first refusal, so
// the server and both PCs kept an order of 45 over a line of 36.
TEST_P(SyncSalesWalkTest, ALineHeldBackWithItsRefusedStepTakesItsOrdersRowAlong) {
  walk(80330, 800);
  SCOPED_TRACE(trace());
  books_agree_and_keep_their_limits();
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncSalesWalkTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace sales_walk
}  // namespace
}  // namespace ferrovane::testing
