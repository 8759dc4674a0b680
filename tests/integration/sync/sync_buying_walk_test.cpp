// Buying, stock and cash money on two devices apart, through the real
// commands, each device syncing only now and then through the stand-in
// (both stores): a seeded random walk of purchase orders made, edited,
// confirmed, received, corrected, priced again and cancelled, supplier
// payments and their allocations (drafts posted later), purchase returns,
// manual adjustments, transfers between the branches, stock takes, and
// expenses paid by their step or by a payment allocated to them. Once both devices have synced
// until quiet, their refusals discarded, what one device alone always keeps holds on the server and
// on both devices: the same rows everywhere, no line received beyond what is ordered, no money
// allocated beyond its amount nor a document's total, no cancelled order holding goods or payments,
// each order's total what its lines make, a completed return's goods taken out once, no cancelled
// expense still paid by its own payment, each branch's stock its ledger, no transfer received
// twice.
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
namespace {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;

// A figure as the devices and the server both write it: a decimal without
// trailing zeros, anything else as it is.
json figure_of(const json& value) {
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

// The synchronised tables the walk writes and the columns compared of each.
struct Compared {
  const char* table;
  std::vector<std::string> columns;
};
const std::vector<Compared> kCompared = {
    {"purchase_orders", {"status", "total_amount", "paid_amount", "supplier_id"}},
    {"purchase_order_items",
     {"po_id", "product_id", "stock_quantity", "received_quantity", "unit_price"}},
    {"inventory_ledger",
     {"product_id", "location_id", "movement_type", "quantity", "reference_type", "reference_id",
      "transfer_id"}},
    {"stock_transfers", {"status", "from_location_id", "to_location_id"}},
    {"stock_transfer_items", {"transfer_id", "stock_quantity", "received_quantity"}},
    {"transactions", {"tx_type", "status", "amount", "party_id", "reference_id"}},
    {"transaction_allocations", {"transaction_id", "applies_to_id", "amount"}},
    {"purchase_returns", {"status"}},
    {"purchase_return_items", {"purchase_return_id", "purchase_order_item_id", "stock_quantity"}},
    {"manual_adjustments", {"adjustment_type", "balance_after", "ledger_entry_id"}},
    {"stock_takes", {"status", "location_id"}},
    {"stock_take_items", {"stock_take_id", "system_quantity", "counted_quantity"}},
    {"expenses", {"status", "total_amount"}},
};

class SyncBuyingWalkTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    b_on_second_process_ = walk::second_process();
    synced_at_set_up_ = true;
    TwoDeviceTest::SetUp();
  }

  // On device A, synced to both: a product in pieces, the Main and Second
  // branches, 100 pieces added at Main, a supplier and an expense category.
  void workspace() {
    Device& a = *a_;
    const std::string tenant = a.tenant().to_string();
    a.create_unit(unit_, "pcs");
    a.create_product(product_, "TEA-1", unit_, level_id(903));
    for (const auto& [id, name, code] :
         {std::tuple{main_, "Main", "MAIN"}, std::tuple{second_, "Second", "SEC"}}) {
      a.write_captured("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, $3, $4)",
                       {db::Value::text(id), db::Value::text(tenant), db::Value::text(name),
                        db::Value::text(code)});
    }
    a.write_captured(
        "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'S-1', 'Karachi Mills')",
        {db::Value::text(supplier_), db::Value::text(tenant)});
    answered(a, "inv_create_adjustment", {{"req", adjustment(main_, "add", "100")}});
    category_ = answered(a, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}})["id"]
                    .get<std::string>();
    cycle_both(2);
    for (const auto& r :
         a.pool().fetch_all("SELECT table_name, status, COALESCE(last_error_code, '') AS c, "
                            "COALESCE(last_error_message, '') AS m FROM sync_outbox"))
      ADD_FAILURE() << r.text("table_name") << " " << r.text("status") << " " << r.text("c") << " "
                    << r.text("m");
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b_->queue_size(), 0);
  }

  json adjustment(const std::string& location, const std::string& type,
                  const std::string& quantity) const {
    return {{"productId", product_}, {"locationId", location}, {"adjustmentType", type},
            {"quantity", quantity},  {"unitId", unit_},        {"auditNote", "walk"}};
  }

  json order_request(const std::string& quantity, const std::string& price) const {
    return {{"supplierId", supplier_},
            {"locationId", main_},
            {"orderDate", "2026-03-01"},
            {"shippingAmount", "0"},
            {"items",
             {{{"productId", product_},
               {"quantity", quantity},
               {"unitPrice", price},
               {"taxRate", "0"},
               {"discountRate", "0"}}}}};
  }

  // The version `d` holds of row `id` of `table`, or none.
  static std::optional<std::int64_t> version_on(Device& d, const std::string& table,
                                                const std::string& id) {
    const auto row = d.pool().fetch_optional(
        "SELECT version FROM " + table + " WHERE id = $1 AND deleted_at IS NULL",
        {db::Value::text(id)});
    if (!row) return std::nullopt;
    return row->i64("version");
  }
  // The first live line of order `po` on `d`, or "".
  static std::string line_on(Device& d, const std::string& po) {
    const auto row = d.pool().fetch_optional(
        "SELECT id FROM purchase_order_items WHERE po_id = $1 AND deleted_at IS NULL ORDER BY "
        "created_at, id LIMIT 1",
        {db::Value::text(po)});
    return row ? row->text("id") : std::string();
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
    std::string trail;  // each command run, its record and whether it was taken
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
               short_id(id.is_null() && body.is_object() && body.contains("id") ? body["id"] : id) +
               (answer.ok ? "" : " refused: " + answer.json_text.substr(0, 120)) + "]";
      return std::make_pair(answer.ok, body);
    };
    const auto op = rng() % 23;
    std::string name;
    bool ok = false;
    const auto did = [&](const std::string& what, bool taken) {
      name = what;
      ok = taken;
    };
    switch (op) {
      case 0: {  // a purchase order, confirmed at once or left a draft
        auto [taken, po] =
            run("trading_create_purchase_order", {{"req", order_request(n(4, 12), "3")}});
        if (taken) {
          orders_.push_back(po["id"].get<std::string>());
          if (rng() % 3 != 0) run("trading_confirm_purchase_order", {{"id", po["id"]}});
        }
        did("create order", taken);
        break;
      }
      case 1: {
        const std::string po = pick(orders_);
        did("confirm order",
            !po.empty() && run("trading_confirm_purchase_order", {{"id", po}}).first);
        break;
      }
      case 2: {  // a draft's line saved at another quantity
        const std::string po = pick(orders_);
        const auto version = po.empty() ? std::nullopt : version_on(d, "purchase_orders", po);
        bool taken = false;
        if (version) {
          json req = order_request(n(2, 12), "3");
          req["version"] = *version;
          taken = run("trading_update_purchase_order", {{"id", po}, {"req", req}}).first;
        }
        did("edit order", taken);
        break;
      }
      case 3:
      case 4: {
        const std::string po = pick(orders_);
        const std::string line = po.empty() ? "" : line_on(d, po);
        did("receive order",
            !line.empty() &&
                run("trading_receive_purchase_order",
                    {{"id", po}, {"req", {{"items", {{{"itemId", line}, {"quantity", n(1, 6)}}}}}}})
                    .first);
        break;
      }
      case 5: {  // a confirmed or received line corrected to another quantity
        const std::string po = pick(orders_);
        const auto version = po.empty() ? std::nullopt : version_on(d, "purchase_orders", po);
        const std::string line = po.empty() ? "" : line_on(d, po);
        did("correct order line",
            version && !line.empty() &&
                run("trading_correct_purchase_order_line", {{"id", po},
                                                            {"req",
                                                             {{"itemId", line},
                                                              {"version", *version},
                                                              {"reason", "miscounted"},
                                                              {"action",
                                                               {{"type", "edit"},
                                                                {"quantity", n(2, 12)},
                                                                {"unitPrice", "3"},
                                                                {"taxRate", "0"},
                                                                {"discountRate", "0"}}}}}})
                    .first);
        break;
      }
      case 6: {
        const std::string po = pick(orders_);
        did("cancel order",
            !po.empty() && run("trading_cancel_purchase_order", {{"id", po}}).first);
        break;
      }
      case 7:
      case 8: {  // a payment to the supplier, allocated to an order or kept on account
        const std::string po = pick(orders_);
        json allocations = json::array();
        if (!po.empty() && rng() % 4 != 0)
          allocations.push_back(
              {{"appliesToType", "purchase_order"}, {"appliesToId", po}, {"amount", n(5, 30)}});
        auto [taken, tx] =
            run("finance_create_transaction", {{"req",
                                                {{"txType", "out"},
                                                 {"partyType", "supplier"},
                                                 {"partyId", supplier_},
                                                 {"locationId", main_},
                                                 {"txDate", "2026-03-02"},
                                                 {"amount", n(10, 40)},
                                                 {"method", rng() % 2 ? "cash" : "bank"},
                                                 {"post", rng() % 4 != 0},
                                                 {"allocations", allocations}}}});
        if (taken) payments_.push_back(tx["id"].get<std::string>());
        did("pay supplier", taken);
        break;
      }
      case 9: {  // a payment's allocations made again
        const std::string tx = pick(payments_);
        const std::string po = pick(orders_);
        const auto version = tx.empty() ? std::nullopt : version_on(d, "transactions", tx);
        did("reallocate payment",
            version && !po.empty() &&
                run("finance_allocate_transaction", {{"req",
                                                      {{"id", tx},
                                                       {"version", *version},
                                                       {"allocations",
                                                        {{{"appliesToType", "purchase_order"},
                                                          {"appliesToId", po},
                                                          {"amount", n(5, 30)}}}}}}})
                    .first);
        break;
      }
      case 10: {  // a payment reversed, or deleted
        const std::string tx = pick(payments_);
        const auto version = tx.empty() ? std::nullopt : version_on(d, "transactions", tx);
        bool taken = false;
        if (version) {
          taken =
              rng() % 2
                  ? run("finance_reverse_transaction",
                        {{"req", {{"id", tx}, {"version", *version}, {"reason", "x"}}}})
                        .first
                  : run("finance_delete_transaction", {{"id", tx}, {"version", *version}}).first;
        }
        did("reverse or delete payment", taken);
        break;
      }
      case 11: {  // a purchase return of a line, approved and often closed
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
                                                        {{{"productId", product_},
                                                          {"purchaseOrderItemId", line},
                                                          {"stockQuantity", n(1, 4)}}}}}}});
          taken = made;
          if (made) {
            returns_.push_back(pr["id"].get<std::string>());
            run("returns_approve_purchase_return", {{"id", pr["id"]}});
            if (rng() % 2) run("returns_close_purchase_return", {{"id", pr["id"]}});
          }
        }
        did("return to supplier", taken);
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
      case 13: {  // stock added, removed or set by hand at either branch
        static const char* kTypes[] = {"add", "remove", "set"};
        auto [taken, adj] =
            run("inv_create_adjustment",
                {{"req", adjustment(rng() % 3 ? main_ : second_, kTypes[rng() % 3], n(1, 15))}});
        if (taken && rng() % 4 == 0) run("inv_delete_adjustment", {{"id", adj["id"]}});
        did("adjust stock", taken);
        break;
      }
      case 14: {  // a transfer from one branch to the other, dispatched mostly
        const bool from_main = rng() % 3 != 0;
        auto [taken, t] = run(
            "inv_create_transfer",
            {{"req",
              {{"fromLocationId", from_main ? main_ : second_},
               {"toLocationId", from_main ? second_ : main_},
               {"lineItems",
                json::array(
                    {json{{"productId", product_}, {"unitId", unit_}, {"quantity", n(1, 8)}}})}}}});
        if (taken) {
          transfers_.push_back(t["id"].get<std::string>());
          if (rng() % 4 != 0) run("inv_dispatch_transfer", {{"id", t["id"]}});
        }
        did("make transfer", taken);
        break;
      }
      case 15: {
        const std::string t = pick(transfers_);
        static const char* kMoves[] = {"inv_receive_transfer", "inv_receive_transfer",
                                       "inv_dispatch_transfer", "inv_cancel_transfer",
                                       "inv_delete_transfer"};
        const char* move = kMoves[rng() % 5];
        did(move, !t.empty() && run(move, {{"id", t}}).first);
        break;
      }
      case 16: {  // a stock take of a branch, counted, begun and often completed
        auto [taken, take] =
            run("inv_create_stock_take",
                {{"req",
                  {{"name", "Shelf"},
                   {"locationId", rng() % 2 ? main_ : second_},
                   {"lines",
                    json::array({{{"productId", product_}, {"countedQuantity", n(0, 60)}}})}}}});
        if (taken) {
          takes_.push_back(take["id"].get<std::string>());
          run("inv_begin_stock_take", {{"id", take["id"]}});
          if (rng() % 2) run("inv_complete_stock_take", {{"id", take["id"]}});
        }
        did("count stock", taken);
        break;
      }
      case 17: {
        const std::string take = pick(takes_);
        did("complete or cancel count",
            !take.empty() &&
                run(rng() % 3 ? "inv_complete_stock_take" : "inv_cancel_stock_take", {{"id", take}})
                    .first);
        break;
      }
      case 18: {  // an expense approved, paid by its step or left open
        const std::string total = n(10, 50);
        auto [taken, e] = run("finance_create_expense", {{"req",
                                                          {{"expenseDate", "2026-03-03"},
                                                           {"categoryId", category_},
                                                           {"payeeName", "Landlord"},
                                                           {"subtotalAmount", total},
                                                           {"taxAmount", "0"},
                                                           {"totalAmount", total}}}});
        if (taken) {
          expenses_.push_back(e["id"].get<std::string>());
          run("finance_approve_expense", {{"id", e["id"]}, {"version", e["version"]}});
        }
        did("make expense", taken);
        break;
      }
      case 19: {  // an expense paid, cancelled or deleted
        const std::string e = pick(expenses_);
        const auto version = e.empty() ? std::nullopt : version_on(d, "expenses", e);
        bool taken = false;
        if (version) {
          switch (rng() % 4) {
            case 0:
            case 1:
              taken = run("finance_pay_expense",
                          {{"req", {{"id", e}, {"paymentMethod", "cash"}, {"version", *version}}}})
                          .first;
              break;
            case 2:
              taken = run("finance_cancel_expense", {{"id", e}, {"version", *version}}).first;
              break;
            default:
              taken = run("finance_delete_expense", {{"id", e}, {"version", *version}}).first;
          }
        }
        did("pay or end expense", taken);
        break;
      }
      case 20: {  // a draft payment posted, its amount and allocation to an order made again
        std::vector<std::string> drafts;
        for (const auto& r : d.pool().fetch_all(
                 "SELECT id FROM transactions WHERE status = 'draft' AND deleted_at IS NULL AND "
                 "party_type = 'supplier' ORDER BY id"))
          drafts.push_back(r.text("id"));
        const std::string tx = pick(drafts);
        const std::string po = pick(orders_);
        const auto version = tx.empty() ? std::nullopt : version_on(d, "transactions", tx);
        json allocations = json::array();
        if (!po.empty())
          allocations.push_back(
              {{"appliesToType", "purchase_order"}, {"appliesToId", po}, {"amount", n(5, 30)}});
        did("post payment",
            version && run("finance_update_transaction", {{"req",
                                                           {{"id", tx},
                                                            {"txDate", "2026-03-02"},
                                                            {"partyType", "supplier"},
                                                            {"partyId", supplier_},
                                                            {"locationId", main_},
                                                            {"amount", n(10, 40)},
                                                            {"method", "cash"},
                                                            {"status", "posted"},
                                                            {"version", *version},
                                                            {"allocations", allocations}}}})
                           .first);
        break;
      }
      case 21: {  // a received line priced again
        const std::string po = pick(orders_);
        const auto version = po.empty() ? std::nullopt : version_on(d, "purchase_orders", po);
        const std::string line = po.empty() ? "" : line_on(d, po);
        did("reprice order", version && !line.empty() &&
                                 run("trading_adjust_purchase_order_prices",
                                     {{"id", po},
                                      {"req",
                                       {{"version", *version},
                                        {"reason", "late invoice"},
                                        {"items", {{{"itemId", line}, {"unitPrice", n(1, 5)}}}}}}})
                                     .first);
        break;
      }
      case 22: {  // a payment of an expense, allocated to it
        const std::string e = pick(expenses_);
        bool taken = false;
        if (!e.empty()) {
          auto [made, tx] = run(
              "finance_create_transaction",
              {{"req",
                {{"txType", "out"},
                 {"partyType", "other"},
                 {"locationId", main_},
                 {"txDate", "2026-03-04"},
                 {"amount", n(5, 30)},
                 {"method", "cash"},
                 {"post", true},
                 {"allocations",
                  {{{"appliesToType", "expense"}, {"appliesToId", e}, {"amount", n(5, 30)}}}}}}});
          taken = made;
          if (made) payments_.push_back(tx["id"].get<std::string>());
        }
        did("pay expense by payment", taken);
        break;
      }
    }
    return name + (ok ? "" : " (refused)") + trail;
  }

  // id -> the compared columns of every row of `table`, as `rows` gives
  // them, each figure written without trailing zeros.
  static std::map<std::string, json> normalized(std::map<std::string, json> rows) {
    for (auto& [id, row] : rows)
      for (auto& [column, value] : row.items()) value = figure_of(value);
    return rows;
  }

  // The live rows of `table` in the form `rows` gives them: on a device, or
  // on the server (from its dump).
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
    const auto of = [&](const char* table) {
      for (const auto& c : kCompared)
        if (std::string(c.table) == table) {
          std::map<std::string, json> live;
          for (auto& [id, row] : rows_of(c))
            if (row["deleted"] != true) live[id] = row;
          return live;
        }
      ADD_FAILURE() << "not compared: " << table;
      return std::map<std::string, json>();
    };
    const auto orders = of("purchase_orders");
    const auto lines = of("purchase_order_items");
    const auto ledger = of("inventory_ledger");
    const auto transactions = of("transactions");
    const auto allocations = of("transaction_allocations");
    const auto transfers = of("stock_transfers");
    const auto transfer_items = of("stock_transfer_items");

    // No line received beyond what is ordered; a cancelled order holds no
    // goods.
    for (const auto& [id, line] : lines) {
      const Decimal received = decimal_of(line["received_quantity"]);
      EXPECT_LE(received, decimal_of(line["stock_quantity"])) << "line " << id;
      EXPECT_FALSE(received.is_negative()) << "line " << id;
      const auto order = orders.find(line["po_id"].get<std::string>());
      if (order != orders.end() && order->second["status"] == "cancelled") {
        EXPECT_TRUE(received.is_zero()) << "cancelled order " << order->first << " line " << id;
      }
    }
    // An order's total is what its lines make (the walk's orders carry no
    // tax, discount nor shipping).
    for (const auto& [id, order] : orders) {
      Decimal made;
      for (const auto& [line_id, line] : lines)
        if (line["po_id"] == id)
          made += decimal_of(line["stock_quantity"]) * decimal_of(line["unit_price"]);
      EXPECT_EQ(Decimal::to_text(made.normalized()),
                Decimal::to_text(decimal_of(order["total_amount"]).normalized()))
          << "total of order " << id << " " << order["status"];
    }
    // An order is received once every line is, and only then; a draft
    // received nothing.
    for (const auto& [id, order] : orders) {
      bool all = true;
      bool any = false;
      for (const auto& [line_id, line] : lines) {
        if (line["po_id"] != id) continue;
        const Decimal received = decimal_of(line["received_quantity"]);
        all = all && received == decimal_of(line["stock_quantity"]);
        any = any || received.is_positive();
      }
      const std::string status = order["status"].get<std::string>();
      if (status == "confirmed" || status == "received") {
        EXPECT_EQ(all, status == "received") << "order " << id << " " << status;
      }
      if (status == "draft") {
        EXPECT_FALSE(any) << "draft order " << id;
      }
    }
    // The goods an order's movements brought in of each product are what its
    // lines say is received of it.
    std::map<std::pair<std::string, std::string>, Decimal> received_of, brought_in;
    for (const auto& [id, line] : lines)
      received_of[{line["po_id"].get<std::string>(), line["product_id"].get<std::string>()}] +=
          decimal_of(line["received_quantity"]);
    for (const auto& [id, m] : ledger)
      if (m["reference_type"] == "purchase_order")
        brought_in[{m["reference_id"].get<std::string>(), m["product_id"].get<std::string>()}] +=
            decimal_of(m["quantity"]);
    for (const auto& [key, sum] : brought_in) {
      const Decimal said = received_of.contains(key) ? received_of.at(key) : Decimal();
      EXPECT_EQ(Decimal::to_text(sum.normalized()), Decimal::to_text(said.normalized()))
          << "goods brought in by order " << key.first;
    }
    for (const auto& [key, said] : received_of) {
      if (!said.is_zero() && !brought_in.contains(key)) {
        ADD_FAILURE() << "order " << key.first << " says " << Decimal::to_text(said)
                      << " received, and no goods came in";
      }
    }
    // What live returns not cancelled send back of a line stays within what
    // it received, and a return takes its goods out once, when completed.
    const auto returns = of("purchase_returns");
    std::map<std::string, Decimal> returned;
    for (const auto& [id, item] : of("purchase_return_items")) {
      const auto r = returns.find(item["purchase_return_id"].get<std::string>());
      if (r == returns.end() || r->second["status"] == "cancelled") continue;
      returned[item["purchase_order_item_id"].get<std::string>()] +=
          decimal_of(item["stock_quantity"]);
    }
    for (const auto& [line, sum] : returned) {
      const auto l = lines.find(line);
      EXPECT_LE(sum, l == lines.end() ? Decimal() : decimal_of(l->second["received_quantity"]))
          << "returned of line " << line;
    }
    // A completed return takes out what its lines send back, once.
    {
      std::map<std::string, Decimal> listed, taken_out;
      for (const auto& [id, item] : of("purchase_return_items"))
        listed[item["purchase_return_id"].get<std::string>()] += decimal_of(item["stock_quantity"]);
      for (const auto& [id, m] : ledger)
        if (m["reference_type"] == "purchase_return")
          taken_out[m["reference_id"].get<std::string>()] += decimal_of(m["quantity"]);
      for (const auto& [id, r] : returns) {
        if (r["status"] != "completed") continue;
        const Decimal sum = listed[id] + taken_out[id];
        EXPECT_TRUE(sum.is_zero())
            << "completed return " << id << " listed " << Decimal::to_text(listed[id]) << " moved "
            << Decimal::to_text(taken_out[id]);
      }
    }
    const auto takes = of("stock_takes");
    for (const auto& [id, m] : ledger) {
      if (m["reference_type"] == "purchase_return") {
        const auto r = returns.find(m["reference_id"].get<std::string>());
        EXPECT_TRUE(r != returns.end() && r->second["status"] == "completed")
            << "return movement " << id;
      }
      if (m["reference_type"] == "stock_take") {
        const auto t = takes.find(m["reference_id"].get<std::string>());
        EXPECT_TRUE(t != takes.end() && t->second["status"] == "completed")
            << "stock take movement " << id;
      }
    }
    // What each live transaction allocates stays within its amount; what
    // posted payments settle of an order stays within its total, and a
    // cancelled order is settled by none.
    std::map<std::string, Decimal> allocated;
    std::map<std::string, Decimal> settled;
    for (const auto& [id, a] : allocations) {
      const auto tx = transactions.find(a["transaction_id"].get<std::string>());
      if (tx == transactions.end()) continue;
      allocated[tx->first] += decimal_of(a["amount"]);
      if (tx->second["status"] == "posted")
        settled[a["applies_to_id"].get<std::string>()] += decimal_of(a["amount"]);
    }
    for (const auto& [tx, sum] : allocated)
      EXPECT_LE(sum, decimal_of(transactions.at(tx)["amount"])) << "transaction " << tx;
    for (const auto& [id, order] : orders) {
      const Decimal paid = settled.contains(id) ? settled.at(id) : Decimal();
      EXPECT_LE(paid, decimal_of(order["total_amount"])) << "order " << id;
      if (order["status"] == "cancelled") {
        EXPECT_TRUE(paid.is_zero()) << "cancelled order " << id;
      }
    }
    // A transfer brings in what it sent, once, and only once received;
    // nothing is sent of a transfer not dispatched.
    std::map<std::string, std::pair<Decimal, Decimal>> moved;  // out, in
    std::map<std::string, int> receipts;
    for (const auto& [id, m] : ledger) {
      if (!m["transfer_id"].is_string()) continue;
      const std::string t = m["transfer_id"].get<std::string>();
      // What leaves the source, less what a cancelled transfer gives back.
      if (m["movement_type"] == "transfer_out" || m["movement_type"] == "transfer_out_reversal")
        moved[t].first -= decimal_of(m["quantity"]);
      if (m["movement_type"] == "transfer_in") {
        moved[t].second += decimal_of(m["quantity"]);
        ++receipts[t];
      }
    }
    for (const auto& [id, t] : transfers) {
      Decimal sent;
      for (const auto& [item_id, item] : transfer_items)
        if (item["transfer_id"] == id) sent += decimal_of(item["stock_quantity"]);
      const auto [out, in] = moved[id];
      const std::string status = t["status"].get<std::string>();
      SCOPED_TRACE("transfer " + id + " " + status);
      EXPECT_EQ(receipts[id], status == "received" ? 1 : 0);
      EXPECT_EQ(Decimal::to_text(in.normalized()),
                status == "received" ? Decimal::to_text(sent.normalized()) : "0");
      EXPECT_EQ(Decimal::to_text(out.normalized()), status == "in_transit" || status == "received"
                                                        ? Decimal::to_text(sent.normalized())
                                                        : "0");
    }
    // A transfer deleted (a draft) moved nothing.
    for (const auto& [id, m] : moved) {
      if (transfers.contains(id)) continue;
      EXPECT_TRUE(m.first.is_zero() && m.second.is_zero()) << "deleted transfer " << id;
    }
    // What an expense's own payments and the allocations to it settle stays
    // within its total.
    for (const auto& [id, e] : of("expenses")) {
      Decimal paid = settled.contains(id) ? settled.at(id) : Decimal();
      for (const auto& [tx_id, tx] : transactions)
        if (tx["reference_id"] == id && tx["status"] == "posted") paid += decimal_of(tx["amount"]);
      EXPECT_LE(paid, decimal_of(e["total_amount"])) << "expense " << id << " " << e["status"];
      // A cancelled expense's own payment is undone.
      if (e["status"] == "cancelled") {
        for (const auto& [tx_id, tx] : transactions) {
          EXPECT_FALSE(tx["reference_id"] == id && tx["status"] == "posted")
              << "cancelled expense " << id << " paid by " << tx_id;
        }
      }
    }
  }

  // Each device's stock of the product at each branch is the sum of its
  // live ledger. It may be below zero: posting never refuses a movement
  // that takes a branch's stock below zero, one device alone neither.
  void check_stock(Device& d) {
    SCOPED_TRACE(&d == a_.get() ? "A" : "B");
    for (const auto& location : {main_, second_}) {
      Decimal sum;
      for (const auto& r : d.pool().fetch_all(
               "SELECT CAST(quantity AS TEXT) AS q FROM inventory_ledger WHERE deleted_at IS NULL "
               "AND product_id = $1 AND location_id = $2",
               {db::Value::text(product_), db::Value::text(location)}))
        sum += db::parse_decimal_text(r.text("q")).value();
      const auto held = d.on_hand(product_, location);
      EXPECT_EQ(held ? Decimal::to_text(db::parse_decimal_text(*held).value().normalized()) : "0",
                Decimal::to_text(sum.normalized()))
          << (location == main_ ? "Main" : "Second");
    }
  }

  const std::string unit_ = level_id(901);
  const std::string product_ = level_id(902);
  const std::string main_ = level_id(909);
  const std::string second_ = level_id(922);
  const std::string supplier_ = level_id(923);
  std::string category_;
  std::vector<std::string> orders_, payments_, returns_, transfers_, takes_, expenses_;
};

TEST_P(SyncBuyingWalkTest, RandomBuyingStockAndCashApartKeepWhatOneDeviceKeeps) {
  workspace();
  if (HasFatalFailure()) return;
  const auto [seeds, steps] = walk::walk_seeds({1u, 2u, 3u}, 50);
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
          // A record the server refused and never held, discarded, stays
          // deleted on its device where rows still name it.
          if (theirs.is_null() && mine["deleted"] == true) continue;
          EXPECT_EQ(mine, theirs) << held[i].name << " and the server, " << c.table << " " << id;
        }
      }
    }
    for (const auto& h : held) check_invariants(h.name, h.rows);
    check_stock(*a_);
    check_stock(*b_);
    EXPECT_EQ(answered(*a_, "finance_get_transaction_summary", json::object()),
              answered(*b_, "finance_get_transaction_summary", json::object()));
    if (HasFailure()) break;  // one seed's walk at a time to read
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncBuyingWalkTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
