// Two PCs of one workspace, each with its own SQLCipher file, quoting and
// selling apart through the real commands and syncing through the real
// stand-in (both stores) only now and then: a seeded random walk of
// quotations (made, edited, sent, accepted, rejected, cancelled and made
// into orders), the salesmen of an order and the commission their
// deliveries earn and its returns take back, payroll runs paying that
// commission, sales returns with their credit applied or refunded, and
// customers' points earned on orders and redeemed. Once both are synced
// until quiet and what waits in review is discarded, the server and both
// PCs hold the same rows, and what one PC keeps holds on each of the three:
// a quotation makes one order, commission is taken back and paid no more
// than it was earned, credit settles no more than its note, and no
// customer's points go below zero.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "integration/sync/sync_device.hpp"
#include "integration/sync/walk_holdings.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace {
// Named apart from the other walks' helpers, which a unity batch may hold
// beside these.
namespace quotes_walk {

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

const std::vector<TableSpec>& walked_tables() {
  static const std::vector<TableSpec> tables = {
      {"quotations", {"customer_id", "status", "converted_to_so_id"}, {"total_amount"}},
      {"quotation_items",
       {"quotation_id", "product_id"},
       {"stock_quantity", "unit_price", "line_total"}},
      {"sales_orders", {"customer_id", "status", "quotation_id"}, {"total_amount"}},
      {"sales_order_items",
       {"so_id", "product_id", "bill_reference"},
       {"stock_quantity", "shipped_stock_quantity", "unit_price", "line_total"}},
      {"sales_order_bill_salesmen",
       {"sales_order_id", "bill_reference", "employee_id", "commission_type", "commission_value"},
       {}},
      {"commission_entries",
       {"sales_order_bill_salesmen_id", "employee_id", "sales_order_id", "entry_type",
        "payroll_item_id", "delivery_id"},
       {"amount"}},
      {"payroll_runs", {"status", "period_start"}, {}},
      {"payroll_items", {"payroll_run_id", "user_id"}, {"commission_amount", "net_amount"}},
      {"deliveries", {"sales_order_id", "status"}, {}},
      {"delivery_items", {"delivery_id", "sales_order_item_id"}, {"stock_quantity"}},
      {"sales_returns", {"sales_order_id", "customer_id", "status"}, {}},
      {"sales_return_items", {"sales_return_id", "sales_order_item_id"}, {"stock_quantity"}},
      {"transactions",
       {"tx_type", "party_type", "party_id", "status", "reference_type", "reference_id"},
       {"amount"}},
      {"transaction_allocations",
       {"transaction_id", "applies_to_type", "applies_to_id"},
       {"amount"}},
      {"customer_points_ledger",
       {"customer_id", "entry_type", "reference_type", "reference_id"},
       {"points"}},
  };
  return tables;
}

Decimal figure(const std::string& text) {
  return text.empty() ? Decimal() : db::parse_decimal_text(text).value();
}

std::string money_text(const Decimal& d) {
  return Decimal::to_text(d.normalized());
}

// What one PC keeps, asked of what `books` holds: each broken rule added as
// a failure naming the holder.
void limits_hold(const Books& books) {
  SCOPED_TRACE(books.name);
  const Rows& quotations = books["quotations"];
  const Rows& orders = books["sales_orders"];
  const Rows& lines = books["sales_order_items"];
  const Rows& salesmen = books["sales_order_bill_salesmen"];
  const Rows& entries = books["commission_entries"];
  const Rows& runs = books["payroll_runs"];
  const Rows& items = books["payroll_items"];
  const Rows& deliveries = books["deliveries"];
  const Rows& delivery_items = books["delivery_items"];
  const Rows& returns = books["sales_returns"];
  const Rows& return_items = books["sales_return_items"];
  const Rows& money = books["transactions"];
  const Rows& allocations = books["transaction_allocations"];
  const Rows& points = books["customer_points_ledger"];

  // A quotation is made into one order, which it names, converted; an
  // order is made of a quotation that is still there.
  std::map<std::string, std::vector<std::string>> orders_of;
  for (const auto& [id, o] : orders)
    if (!o.at("quotation_id").empty()) orders_of[o.at("quotation_id")].push_back(id);
  for (const auto& [quotation, made] : orders_of) {
    EXPECT_EQ(made.size(), 1u) << "quotation " << quotation << " made into " << made.size()
                               << " orders";
    const auto q = quotations.find(quotation);
    if (q == quotations.end()) {
      ADD_FAILURE() << "order " << made[0] << " of a quotation that is gone: " << quotation;
      continue;
    }
    EXPECT_EQ(q->second.at("status"), "converted")
        << "quotation " << quotation << " has an order: " << describe(q->second);
    EXPECT_TRUE(std::find(made.begin(), made.end(), q->second.at("converted_to_so_id")) !=
                made.end())
        << "quotation " << quotation
        << " names another order than its own: " << describe(q->second);
  }
  for (const auto& [id, q] : quotations) {
    if (q.at("status") == "converted") {
      EXPECT_FALSE(q.at("converted_to_so_id").empty()) << "converted to nothing: " << id;
    } else {
      EXPECT_TRUE(q.at("converted_to_so_id").empty())
          << "quotation " << id << " names an order but is " << q.at("status");
    }
  }

  // A quotation's and an order's total is what its lines add up to (the
  // walk writes no tax, discount or charge). A deleted order keeps its lines
  // as they were.
  for (const auto& [doc, parts, parent] :
       {std::tuple{&quotations, &books["quotation_items"], "quotation_id"},
        std::tuple{&orders, &lines, "so_id"}}) {
    std::map<std::string, Decimal> sums;
    for (const auto& [id, l] : *parts) sums[l.at(parent)] += figure(l.at("line_total"));
    for (const auto& [id, row] : *doc)
      EXPECT_EQ(money_text(sums[id]), row.at("total_amount"))
          << "total is not what the lines add up to: " << id << " " << describe(row);
  }

  // A salesman once on a bill, and a bill's product-based shares within
  // the whole of it.
  std::map<std::string, std::set<std::string>> on_bill;
  std::map<std::string, Decimal> shares;
  for (const auto& [id, a] : salesmen) {
    const std::string bill = a.at("sales_order_id") + "/" + a.at("bill_reference");
    EXPECT_TRUE(on_bill[bill].insert(a.at("employee_id")).second)
        << "salesman " << a.at("employee_id") << " twice on bill " << bill;
    if (a.at("commission_type") == "product_based")
      shares[bill] += figure(a.at("commission_value"));
  }
  for (const auto& [bill, share] : shares)
    EXPECT_LE(share, Decimal::from_u64(100)) << "bill " << bill << " shared past its whole";

  // Commission: earned once per delivery and salesman's row, by a delivery
  // that delivered; what is taken back of an order stays within what its
  // salesman earned on it; an entry is paid only by an item of a paid run,
  // and an item of a paid run pays what its entries add up to.
  std::set<std::pair<std::string, std::string>> earned_by;
  std::map<std::pair<std::string, std::string>, Decimal> net;  // order, employee
  std::map<std::string, Decimal> linked;                       // payroll item
  for (const auto& [id, e] : entries) {
    const bool earned = e.at("entry_type") == "earned";
    const Decimal amount = figure(e.at("amount"));
    net[{e.at("sales_order_id"), e.at("employee_id")}] += earned ? amount : -amount;
    if (!orders.contains(e.at("sales_order_id")))
      ADD_FAILURE() << "commission of an order that is gone: " << describe(e);
    if (earned && !e.at("delivery_id").empty()) {
      EXPECT_TRUE(
          earned_by.insert({e.at("sales_order_bill_salesmen_id"), e.at("delivery_id")}).second)
          << "commission earned twice by one delivery: " << describe(e);
      const auto d = deliveries.find(e.at("delivery_id"));
      EXPECT_TRUE(d != deliveries.end() && d->second.at("status") == "delivered")
          << "commission earned by a delivery not delivered: " << describe(e);
    }
    if (!e.at("payroll_item_id").empty()) {
      linked[e.at("payroll_item_id")] += earned ? amount : -amount;
      const auto item = items.find(e.at("payroll_item_id"));
      if (item == items.end()) {
        ADD_FAILURE() << "commission paid by an item that is gone: " << describe(e);
        continue;
      }
      const auto run = runs.find(item->second.at("payroll_run_id"));
      EXPECT_TRUE(run != runs.end() && run->second.at("status") == "paid")
          << "commission paid by a run not paid: " << describe(e);
      EXPECT_EQ(item->second.at("user_id"), e.at("employee_id"))
          << "commission paid to another salesman: " << describe(e);
    }
  }
  for (const auto& [key, sum] : net)
    EXPECT_GE(sum, Decimal()) << "commission of order " << key.first << " taken back from "
                              << key.second << " past what was earned: " << money_text(sum);
  for (const auto& [id, item] : items) {
    const auto run = runs.find(item.at("payroll_run_id"));
    if (run == runs.end() || run->second.at("status") != "paid") continue;
    EXPECT_EQ(money_text(linked[id]), item.at("commission_amount"))
        << "a paid item's commission is not what its entries add up to: " << id << " "
        << describe(item);
  }

  // Goods out of a line within it; returns within what left of it.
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
    EXPECT_LE(sum, figure(l->second.at("stock_quantity"))) << "deliveries past line " << line;
  }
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

  // Money allocated within its amount; a return's credit settled within
  // its note, and refunded only once there is one.
  std::map<std::string, Decimal> allocated_of_money;
  for (const auto& [id, a] : allocations)
    allocated_of_money[a.at("transaction_id")] += figure(a.at("amount"));
  for (const auto& [tx, sum] : allocated_of_money) {
    const auto m = money.find(tx);
    if (m == money.end()) {
      ADD_FAILURE() << "allocations of " << money_text(sum) << " name money that is gone: " << tx;
      continue;
    }
    EXPECT_LE(sum, figure(m->second.at("amount"))) << "money allocated past its amount: " << tx;
  }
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
    EXPECT_EQ(r.at("status"), "completed") << "a credit note of a return not completed: " << ret;
    settled += allocated_of_money[*note];
    EXPECT_LE(settled, credit) << "return " << ret << "'s credit settled past its note";
  }

  // No customer's points below zero.
  std::map<std::string, Decimal> balance;
  for (const auto& [id, e] : points) balance[e.at("customer_id")] += figure(e.at("points"));
  for (const auto& [customer, sum] : balance)
    EXPECT_GE(sum, Decimal()) << "customer " << customer << " holds " << money_text(sum)
                              << " points";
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

class SyncQuotesCommissionWalkTest : public TwoDeviceTest {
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

  // Two products in pieces with 100 of each at Main, the first paying its
  // salesmen 0.50 a piece and the second 0.25, two customers, two salesmen
  // on the payroll and a driver, made on A and synced to both; the points
  // programme on.
  void workspace() {
    Device& a = *a_;
    const std::string tenant = a.tenant().to_string();
    a.create_unit(unit_, "pcs");
    a.create_product(products_[0], "TEA-1", unit_, level_id(903));
    a.create_product(products_[1], "SUGAR-1", unit_, level_id(904));
    for (int k = 0; k < 2; ++k) {
      const std::string rule = level_id(920 + k);
      a.write_captured(
          "INSERT INTO commission_rules (id, tenant_id, name, unit_id) VALUES ($1, $2, $3, $4)",
          {db::Value::text(rule), db::Value::text(tenant),
           db::Value::text(k == 0 ? "Tea" : "Sugar"), db::Value::text(unit_)});
      a.write_captured(
          "INSERT INTO commission_rule_tiers (id, tenant_id, rule_id, min_price, amount_per_unit) "
          "VALUES ($1, $2, $3, '0', $4)",
          {db::Value::text(level_id(922 + k)), db::Value::text(tenant), db::Value::text(rule),
           db::Value::text(k == 0 ? "0.50" : "0.25")});
      a.write_captured(
          "UPDATE products SET commission_rule_id = $1, version = version + 1 WHERE id = $2",
          {db::Value::text(rule), db::Value::text(products_[k])});
    }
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
    for (const auto& [id, name, rate] :
         {std::tuple{salesmen_[0], "Sami", "30000"}, std::tuple{salesmen_[1], "Uzma", "20000"}})
      a.write_captured(
          "INSERT INTO employees (id, tenant_id, code, full_name, pay_type, base_rate) VALUES ($1, "
          "$2, $3, $3, 'monthly', $4)",
          {db::Value::text(id), db::Value::text(tenant), db::Value::text(name),
           db::Value::text(rate)});
    a.create_customer(customers_[0], "Bilal Traders");
    a.create_customer(customers_[1], "Naveed Stores");
    driver_ = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}})["id"];
    loyalty_on(a);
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

  // The record of `table` that `d` holds live where `where` allows, picked
  // by `pick` in key order; empty when none.
  static std::string pick_on(Device& d, const std::string& table, const std::string& where,
                             std::uint32_t pick) {
    const auto rows =
        d.pool().fetch_all("SELECT id FROM " + table + " WHERE deleted_at IS NULL" +
                           (where.empty() ? std::string() : " AND " + where) + " ORDER BY id");
    return rows.empty() ? std::string() : rows[pick % rows.size()].text("id");
  }

  static std::string text_of(const json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
  }
  static std::string whole(std::uint32_t n) { return std::to_string(n); }

  json lines_drawn(Draws& rng, bool with_bills) {
    json items = json::array();
    const int n = 1 + static_cast<int>(rng() % 2);
    for (int k = 0; k < n; ++k) {
      json item = {{"productId", products_[rng() % 2]},
                   {"quantity", whole(2 + rng() % 9)},
                   {"unitPrice", whole(3 + rng() % 5)},
                   {"taxRate", "0"},
                   {"discountRate", "0"}};
      if (with_bills) item["billReference"] = "B-" + whole(k + 1);
      items.push_back(item);
    }
    return items;
  }

  // One step of the walk on `d`; what it did, for the trace.
  std::string step(Device& d, Draws& rng) {
    const auto op = rng() % 30;
    const auto pick = static_cast<std::uint32_t>(rng());
    std::ostringstream said;
    const auto tried = [&](const std::string& name, json payload) {
      const auto answer = d.command(name, payload);
      said << name << " " << payload.dump() << " -> "
           << (answer.ok ? "ok" : answer.json_text.substr(0, 160));
      return answer;
    };
    const auto version_of = [&](const std::string& table, const std::string& id) {
      return d.pool()
          .fetch_one("SELECT version FROM " + table + " WHERE id = $1", {db::Value::text(id)})
          .i64("version");
    };
    if (op < 3) {
      // A quotation of one or two lines, sent now and then.
      const auto made = tried("trading_create_quotation", {{"req",
                                                            {{"customerId", customers_[rng() % 2]},
                                                             {"quoteDate", "2026-03-01"},
                                                             {"validUntil", "2026-03-31"},
                                                             {"items", lines_drawn(rng, false)},
                                                             {"charges", json::array()}}}});
      if (made.ok && rng() % 2 == 0) {
        said << "; ";
        tried("trading_send_quotation", {{"id", json::parse(made.json_text)["id"]}});
      }
    } else if (op < 5) {
      // A quotation edited: its lines drawn again, or its customer changed.
      const std::string id = pick_on(d, "quotations", "", pick);
      if (id.empty()) return "no quotation to edit";
      const json q = answered(d, "trading_get_quotation", {{"id", id}});
      json req = {{"customerId", q["customerId"]},
                  {"quoteDate", q["quoteDate"]},
                  {"validUntil", q["validUntil"]},
                  {"charges", json::array()},
                  {"version", q["version"]}};
      if (rng() % 3 == 0) {
        req["customerId"] = q["customerId"] == customers_[0] ? customers_[1] : customers_[0];
        json items = json::array();
        if (q.contains("items"))
          for (const auto& i : q["items"])
            items.push_back({{"productId", i["productId"]},
                             {"quantity", i["quantity"]},
                             {"unitPrice", i["unitPrice"]},
                             {"taxRate", "0"},
                             {"discountRate", "0"}});
        req["items"] = items;
      } else {
        req["items"] = lines_drawn(rng, false);
      }
      tried("trading_update_quotation", {{"id", id}, {"req", req}});
    } else if (op < 7) {
      // A quotation moved on: sent, accepted, rejected or cancelled.
      const std::string id = pick_on(d, "quotations", "", pick);
      if (id.empty()) return "no quotation to move";
      static const char* const kMoves[] = {"trading_send_quotation", "trading_accept_quotation",
                                           "trading_reject_quotation", "trading_cancel_quotation"};
      tried(kMoves[rng() % 4], {{"id", id}});
    } else if (op < 9) {
      // A quotation made into an order, confirmed now and then.
      const std::string id =
          pick_on(d, "quotations", "status IN ('draft', 'sent', 'accepted')", pick);
      if (id.empty()) return "no quotation to convert";
      const auto made = tried("trading_convert_quotation_to_so", {{"id", id}});
      if (made.ok)
        said << " (order " << json::parse(made.json_text)["convertedToSoId"].get<std::string>()
             << ")";
      if (made.ok && rng() % 3 != 0) {
        // Its lines given their bills, as an order is confirmed only so.
        const std::string order = json::parse(made.json_text)["convertedToSoId"];
        // Its quotation kept, as the order's page keeps it.
        json req = sales_order_update(answered(d, "trading_get_sales_order", {{"id", order}}),
                                      {{"quotationId", id}});
        for (std::size_t k = 0; k < req["items"].size(); ++k)
          req["items"][k]["billReference"] = "B-" + whole(static_cast<std::uint32_t>(k + 1));
        said << "; ";
        if (tried("trading_update_sales_order", {{"id", order}, {"req", req}}).ok) {
          said << "; ";
          tried("trading_confirm_sales_order", {{"id", order}});
        }
      }
    } else if (op < 11) {
      // An order made at the counter, of a bill or two, confirmed.
      const auto made =
          tried("trading_create_sales_order", {{"req",
                                                {{"customerId", customers_[rng() % 2]},
                                                 {"locationId", location_},
                                                 {"orderDate", "2026-03-01"},
                                                 {"shippingAmount", "0"},
                                                 {"items", lines_drawn(rng, true)},
                                                 {"charges", json::array()}}}});
      if (made.ok) {
        said << "; ";
        tried("trading_confirm_sales_order", {{"id", json::parse(made.json_text)["id"]}});
      }
    } else if (op < 12) {
      // An order confirmed, cancelled or deleted.
      const std::string id = pick_on(d, "sales_orders", "", pick);
      if (id.empty()) return "no order to move";
      static const char* const kMoves[] = {"trading_confirm_sales_order",
                                           "trading_cancel_sales_order",
                                           "trading_delete_sales_order"};
      tried(kMoves[rng() % 3], {{"id", id}});
    } else if (op < 14) {
      // The salesmen of an order (or of one of its bills) saved: a share of
      // its products' commission, a fixed amount, or both.
      const std::string id =
          pick_on(d, "sales_orders", "status IN ('draft', 'confirmed', 'completed')", pick);
      if (id.empty()) return "no order for salesmen";
      json req = {{"salesOrderId", id}};
      if (rng() % 3 == 0) req["billReference"] = "B-1";
      json assignments = json::array();
      const auto who = rng() % 4;
      if (who != 1)
        assignments.push_back({{"employeeId", salesmen_[0]},
                               {"commissionType", "product_based"},
                               {"commissionValue", whole(25 * (1 + rng() % 4))}});
      if (who != 0)
        assignments.push_back({{"employeeId", salesmen_[1]},
                               {"commissionType", rng() % 2 ? "fixed_amount" : "product_based"},
                               {"commissionValue", whole(10 * (1 + rng() % 5))}});
      req["assignments"] = assignments;
      tried("trading_assign_salesmen", {{"req", req}});
    } else if (op < 17) {
      // A delivery of some of an order line, dispatched and delivered now
      // and then at once.
      const std::string id = pick_on(d, "sales_orders", "status = 'confirmed'", pick);
      if (id.empty()) return "no order to deliver";
      const json order = answered(d, "trading_get_sales_order", {{"id", id}});
      const auto& line = order["items"][rng() % order["items"].size()];
      const auto made =
          tried("logistics_create_delivery", {{"req",
                                               {{"salesOrderId", id},
                                                {"customerId", order["customerId"]},
                                                {"fromLocationId", location_},
                                                {"driverId", driver_},
                                                {"items",
                                                 {{{"productId", line["productId"]},
                                                   {"unitId", line["unitId"]},
                                                   {"salesOrderItemId", line["id"]},
                                                   {"stockQuantity", whole(1 + rng() % 6)}}}}}}});
      if (made.ok && rng() % 2 == 0) {
        const json delivery = json::parse(made.json_text);
        said << "; ";
        if (tried("logistics_dispatch_delivery", {{"id", delivery["id"]}}).ok) {
          said << "; ";
          tried("logistics_mark_delivery_delivered", {{"id", delivery["id"]}});
        }
      }
    } else if (op < 19) {
      // A planned delivery dispatched or cancelled, a dispatched one
      // delivered.
      const std::string id = pick_on(d, "deliveries", "status IN ('planned', 'dispatched')", pick);
      if (id.empty()) return "no delivery to move";
      const std::string status =
          d.pool()
              .fetch_one("SELECT status FROM deliveries WHERE id = $1", {db::Value::text(id)})
              .text("status");
      if (status == "dispatched") {
        tried("logistics_mark_delivery_delivered", {{"id", id}});
      } else if (rng() % 4 == 0) {
        tried("logistics_cancel_delivery", {{"id", id}, {"reason", "Customer away"}});
      } else {
        tried("logistics_dispatch_delivery", {{"id", id}});
      }
    } else if (op < 21) {
      // A return of some of what left of a line, approved and completed:
      // its salesmen's commission taken back and its credit kept for the
      // customer.
      const auto line = d.pool().fetch_all(
          "SELECT i.id, i.product_id, CAST(i.unit_price AS TEXT) AS price, o.customer_id FROM "
          "sales_order_items i JOIN sales_orders o ON o.id = i.so_id WHERE i.deleted_at IS NULL "
          "AND o.deleted_at IS NULL AND CAST(i.shipped_stock_quantity AS REAL) > 0 ORDER BY i.id");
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
        said << "; ";
        if (tried("returns_approve_sales_return", {{"id", made["id"]}}).ok && rng() % 4 != 0) {
          said << "; ";
          tried("returns_complete_sales_return", {{"id", made["id"]}});
        }
      }
    } else if (op < 22) {
      // A return completed or cancelled.
      const std::string id = pick_on(d, "sales_returns", "status IN ('draft', 'approved')", pick);
      if (id.empty()) return "no return to move";
      tried(rng() % 3 == 0 ? "returns_cancel_sales_return" : "returns_complete_sales_return",
            {{"id", id}});
    } else if (op < 23) {
      // A return's open credit applied to an order, or refunded in cash.
      const std::string ret = pick_on(d, "sales_returns", "status = 'completed'", pick);
      if (ret.empty()) return "no credit to settle";
      const auto part = whole(1 + rng() % 20);
      if (rng() % 3 == 0) {
        tried("returns_settle_sales_return_credit",
              {{"req", {{"id", ret}, {"cashAmount", part}, {"cashMethod", "cash"}}}});
      } else {
        const std::string to =
            pick_on(d, "sales_orders", "status = 'confirmed'", static_cast<std::uint32_t>(rng()));
        if (to.empty()) return "no order to apply credit to";
        tried("returns_settle_sales_return_credit",
              {{"req",
                {{"id", ret},
                 {"applications", json::array({{{"salesOrderId", to}, {"amount", part}}})}}}});
      }
    } else if (op < 24) {
      // A payroll run of one of three months, paying the commission earned
      // so far, approved now and then.
      static const char* const kMonths[][2] = {
          {"2026-10-01", "2026-10-31"}, {"2026-11-01", "2026-11-30"}, {"2026-12-01", "2026-12-31"}};
      const auto& m = kMonths[rng() % 3];
      const auto made =
          tried("finance_generate_payroll_run",
                {{"req", {{"periodStart", m[0]}, {"periodEnd", m[1]}, {"payDate", m[1]}}}});
      if (made.ok && rng() % 2 == 0) {
        const json run = json::parse(made.json_text);
        said << "; ";
        tried("finance_approve_payroll_run", {{"id", run["id"]}, {"version", run["version"]}});
      }
    } else if (op < 25) {
      // A run approved, paid, generated again or cancelled.
      const std::string id = pick_on(d, "payroll_runs", "", pick);
      if (id.empty()) return "no run to move";
      static const char* const kMoves[] = {
          "finance_approve_payroll_run", "finance_pay_payroll_run", "finance_pay_payroll_run",
          "finance_regenerate_payroll_run", "finance_cancel_payroll_run"};
      tried(kMoves[rng() % 5], {{"id", id}, {"version", version_of("payroll_runs", id)}});
    } else if (op < 27) {
      // Points earned on an order, or redeemed against one.
      const std::string id =
          pick_on(d, "sales_orders", "status IN ('confirmed', 'completed')", pick);
      if (id.empty()) return "no order for points";
      const std::string customer =
          d.pool()
              .fetch_one("SELECT customer_id FROM sales_orders WHERE id = $1",
                         {db::Value::text(id)})
              .text("customer_id");
      const bool earn = rng() % 3 != 0;
      tried("customer_programs_points_create_entry",
            {{"req",
              {{"customerId", customer},
               {"entryDate", "2026-03-02"},
               {"points", earn ? whole(10 * (1 + rng() % 5)) : "-" + whole(10 * (1 + rng() % 5))},
               {"entryType", earn ? "earn" : "redeem"},
               {"referenceType", "sales_order"},
               {"referenceId", id}}}});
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
              "SELECT id, table_name, record_id, COALESCE(last_error_message, '') AS m, "
              "COALESCE(last_error_code, '') AS code FROM sync_outbox "
              "WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
          if (!failed) break;
          any = true;
          reviewed_.push_back(std::string(d == a_.get() ? "A " : "B ") +
                              failed->text("table_name") + " " + failed->text("code"));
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
    std::string discarded;
    for (const auto& r : reviewed_) discarded += " [" + r + "]";
    ADD_FAILURE() << "the PCs never came to rest: A holds " << a_->queue_size() << ", B "
                  << b_->queue_size() << "; discarded in review:" << discarded;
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
    // A customer's points as each PC's page shows them: what its ledger
    // adds up to there.
    for (Device* d : {a_.get(), b_.get()}) {
      const Books held = books_of(*d, "", walked_tables());
      for (const auto& customer : customers_) {
        Decimal sum;
        for (const auto& [id, e] : held["customer_points_ledger"])
          if (e.at("customer_id") == customer) sum += figure(e.at("points"));
        const json balance =
            answered(*d, "customer_programs_points_get_balance", {{"customerId", customer}});
        EXPECT_EQ(figure_text(text_of(balance)), money_text(sum))
            << (d == a_.get() ? "A " : "B ") << customer;
      }
    }
  }

  // `steps` random steps of seed `seed`, then both PCs at rest and judged;
  // each broken rule is reported with the walk's steps as each PC took them.
  void walked(unsigned seed, int steps) {
    walk(seed, steps);
    // Every seed's walk, for a local search that reads back to an earlier one.
    if (std::getenv("FV_WALK_TRACE") != nullptr)
      std::printf("seed %u\n%s\n", seed, trace().c_str());
    SCOPED_TRACE(trace());
    books_agree_and_keep_their_limits();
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
  const std::vector<std::string> salesmen_ = {level_id(930), level_id(931)};
  json driver_;
  std::vector<std::string> trace_;
  std::vector<std::string> reviewed_;
};

// A few walks of fixed seeds, one after the other on the same workspace,
// each of 50 steps and each judged once both PCs are at rest; a local search
// of other seeds names them in FV_WALK_SEEDS.
TEST_P(SyncQuotesCommissionWalkTest, RandomQuotesCommissionApartKeepEveryRuleOfOnePC) {
  const auto [seeds, steps] = walk::walk_seeds({1u, 2u, 3u}, 50);
  for (const unsigned seed : seeds) {
    SCOPED_TRACE(seed);
    walked(seed, steps);
  }
}

// Each seed a workspace of its own, 80 steps: seed 11 makes into an order
// on B a quotation A sent first, 138 edits on A the lines of a quotation B
// cancelled first, 156 delivers on B a delivery A dispatched first, its
// salesmen's commission with it, 27 makes into an order on A a quotation B
// converts too, A's order drawn under the number of another of B's.
TEST_P(SyncQuotesCommissionWalkTest, RandomQuotesCommissionApartKeepsEveryRuleOfOnePCSeed11) {
  walked(11, 80);
}
TEST_P(SyncQuotesCommissionWalkTest, RandomQuotesCommissionApartKeepsEveryRuleOfOnePCSeed138) {
  walked(138, 80);
}
TEST_P(SyncQuotesCommissionWalkTest, RandomQuotesCommissionApartKeepsEveryRuleOfOnePCSeed156) {
  walked(156, 80);
}

TEST_P(SyncQuotesCommissionWalkTest, RandomQuotesCommissionApartKeepsEveryRuleOfOnePCSeed27) {
  walked(27, 80);
}

// Seed 1022 delivers on B under a delivery number A drew first, and B's
// return of the line, completed while the delivery waits to go again
// renumbered, takes back its salesman's commission that the waiting
// delivery earned; the delivery is then refused past its line.
TEST_P(SyncQuotesCommissionWalkTest, RandomQuotesCommissionApartKeepsEveryRuleOfOnePCSeed1022) {
  walked(1022, 80);
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncQuotesCommissionWalkTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace quotes_walk
}  // namespace
}  // namespace ferrovane::testing
