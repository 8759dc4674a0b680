// A payroll run paid on one device whose payment's transaction drew, apart,
// the number another device's money holds on the server, through the real
// commands and the stand-in (both stores; on PostgreSQL with
// FV_WALK_SECOND_PROCESS=1, B reaches the server through a second process):
// the payment is renumbered and sent again, and whatever the other device
// does meanwhile, the server and both devices end holding the run, its
// expense and the money alike.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "integration/sync/sync_device.hpp"
#include "integration/sync/walk_holdings.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace renumbered_money {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;

class SyncRenumberedMoneyTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    b_on_second_process_ = walk::second_process();
    synced_at_set_up_ = true;
    TwoDeviceTest::SetUp();
  }

  // On A, synced to both: the Main branch, a customer and Sami.
  void workspace() {
    Device& a = *a_;
    const std::string tenant = a.tenant().to_string();
    a.write_captured(
        "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
        {db::Value::text(location_), db::Value::text(tenant)});
    a.create_customer(customer_, "Bilal Traders");
    a.write_captured(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'EMP-1', 'Sami')",
        {db::Value::text(sami_), db::Value::text(tenant)});
    cycle_both();
  }

  // An approved run on `d` of the month of 2026 paying Sami 3,000.
  json approved_run(Device& d, int month) {
    char start[11];
    char end[11];
    std::snprintf(start, sizeof start, "2026-%02d-01", month);
    std::snprintf(end, sizeof end, "2026-%02d-28", month);
    const json run = answered(d, "finance_create_payroll_run",
                              {{"req",
                                {{"periodStart", start},
                                 {"periodEnd", end},
                                 {"payDate", end},
                                 {"items",
                                  {{{"userId", sami_},
                                    {"grossAmount", "3000"},
                                    {"allowancesAmount", "0"},
                                    {"deductionsAmount", "0"},
                                    {"advanceDeductionAmount", "0"},
                                    {"netAmount", "3000"}}}}}}});
    return answered(d, "finance_approve_payroll_run",
                    {{"id", run["id"]}, {"version", run["version"]}});
  }

  // A posted receipt of 20 from the customer on `d`: its id.
  std::string receipt(Device& d) {
    return answered(d, "finance_create_transaction",
                    {{"req", customer_receipt(customer_, location_, "20")}})["id"]
        .get<std::string>();
  }

  // A takes a receipt and syncs; B, not pulled, pays March's run, its
  // payment's transaction drawn under the number the receipt holds on the
  // server, and syncs once; then `then` (given the run) and both devices
  // synced. What the server and each device hold of the run at the end
  // (held_on), and that nothing waits in either queue.
  void story(const std::function<void(const std::string& run)>& then, const std::string& ends) {
    workspace();
    Device& a = *a_;
    Device& b = *b_;
    const std::string run = approved_run(a, 3)["id"];
    cycle_both();
    const std::string theirs = receipt(a);
    cycle(a);
    const json held = answered(b, "finance_get_payroll_run", {{"id", run}});
    answered(b, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
    const auto number = [](Device& d, const std::string& sql, const std::string& id) {
      return d.pool().fetch_one(sql, {db::Value::text(id)}).text("tx_number");
    };
    ASSERT_EQ(number(b,
                     "SELECT t.tx_number FROM transactions t JOIN expenses e ON e.id = "
                     "t.reference_id WHERE e.notes = 'auto_from_payroll_run:' || $1",
                     run),
              number(a, "SELECT tx_number FROM transactions WHERE id = $1", theirs))
        << "B's payment draws the number A's receipt holds";
    cycle(b);
    // The run's step waits whole for its money, renumbered: the run is not
    // taken paid, nor its expense paid, with nothing paid out.
    EXPECT_EQ(held_on_server(run), "approved paid 0 expense none payments 0 dangling 0 net 20")
        << "the server between B's pushes";
    then(run);
    cycle_both();
    EXPECT_EQ(held_on_server(run), ends) << "the server";
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(held_on(*d, run), ends);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  // The story, A doing `command` to the run it holds approved while B's
  // payment waits; B's payment, sent again, is refused and discarded.
  void moved_on_a(const std::string& command, const std::string& ends) {
    story(
        [&](const std::string& run) {
          Device& a = *a_;
          Device& b = *b_;
          cycle(a);
          const json held = answered(a, "finance_get_payroll_run", {{"id", run}});
          ASSERT_EQ(held["status"], "approved");
          answered(a, command, {{"id", run}, {"version", held["version"]}});
          cycle(a);
          cycle_both();
          if (command == "finance_cancel_payroll_run") {
            EXPECT_EQ(b.entry(run),
                      std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
          }
          discard_failed(b);
        },
        ends);
  }

  // What `d` holds of the run, its expense and the money, as text: "<run
  // status> paid <its posted allocations> expense <status> payments <posted
  // payments of the expense> dangling <allocations of the run naming no
  // transaction held> net <posted money in less out>".
  std::string held_on(Device& d, const std::string& run) {
    const db::Values id{db::Value::text(run)};
    const auto one = [&](const std::string& sql) { return d.pool().fetch_one(sql, id).text("v"); };
    const auto sum = [&](const std::string& sql) {
      Decimal total;
      for (const auto& r : d.pool().fetch_all(sql, id)) {
        const Decimal moved = amount(r.text("v"));
        total += r.text("kind") == "in" ? moved : -moved;
      }
      return text_of(total);
    };
    return one("SELECT COALESCE(MAX(status), 'none') AS v FROM payroll_runs WHERE id = $1 AND "
               "deleted_at IS NULL") +
           " paid " +
           sum("SELECT 'in' AS kind, CAST(ta.amount AS TEXT) AS v FROM transaction_allocations "
               "ta JOIN transactions t ON t.id = ta.transaction_id WHERE ta.applies_to_id = $1 "
               "AND ta.deleted_at IS NULL AND t.deleted_at IS NULL AND t.status = 'posted'") +
           " expense " +
           one("SELECT COALESCE(MAX(status), 'none') AS v FROM expenses WHERE notes = "
               "'auto_from_payroll_run:' || $1 AND deleted_at IS NULL") +
           " payments " +
           one("SELECT CAST(COUNT(*) AS TEXT) AS v FROM transactions t JOIN expenses e ON e.id = "
               "t.reference_id WHERE e.notes = 'auto_from_payroll_run:' || $1 AND t.status = "
               "'posted' AND t.deleted_at IS NULL") +
           " dangling " +
           one("SELECT CAST(COUNT(*) AS TEXT) AS v FROM transaction_allocations ta WHERE "
               "ta.applies_to_id = $1 AND ta.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM "
               "transactions t WHERE t.id = ta.transaction_id AND t.deleted_at IS NULL)") +
           " net " +
           sum("SELECT tx_type AS kind, CAST(amount AS TEXT) AS v FROM transactions WHERE "
               "status = 'posted' AND deleted_at IS NULL AND $1 <> ''");
  }

  // The same of the server's live rows.
  std::string held_on_server(const std::string& run) {
    std::map<std::string, std::vector<json>> live;
    const json dump = get("/__standin/sync/rows").body;
    for (const auto& row : dump["tenants"][0]["rows"])
      if (row["deleted"] != true) live[row["table"].get<std::string>()].push_back(row["data"]);
    std::map<std::string, json> transactions;
    for (const auto& t : live["transactions"]) transactions[t["id"].get<std::string>()] = t;
    std::string status = "none";
    for (const auto& r : live["payroll_runs"])
      if (r["id"] == run) status = r["status"];
    Decimal paid;
    int dangling = 0;
    for (const auto& a : live["transaction_allocations"]) {
      if (a["applies_to_id"] != run) continue;
      const auto t = transactions.find(a["transaction_id"].get<std::string>());
      if (t == transactions.end()) {
        ++dangling;
      } else if (t->second["status"] == "posted") {
        paid += amount(a["amount"].get<std::string>());
      }
    }
    std::string expense = "none";
    std::string expense_id;
    for (const auto& e : live["expenses"])
      if (e["notes"] == "auto_from_payroll_run:" + run) {
        expense = e["status"];
        expense_id = e["id"];
      }
    int payments = 0;
    Decimal net;
    for (const auto& [key, t] : transactions) {
      if (t["status"] != "posted") continue;
      if (!expense_id.empty() && t["reference_id"] == expense_id) ++payments;
      const Decimal moved = amount(t["amount"].get<std::string>());
      net += t["tx_type"] == "in" ? moved : -moved;
    }
    return status + " paid " + text_of(paid) + " expense " + expense + " payments " +
           std::to_string(payments) + " dangling " + std::to_string(dangling) + " net " +
           text_of(net);
  }

  static Decimal amount(const std::string& text) { return db::parse_decimal_text(text).value(); }
  static std::string text_of(const Decimal& value) { return Decimal::to_text(value.normalized()); }

  // B's user discards the entry of `record` (renumbered and waiting to go
  // again, or refused) with its dependants, his commands reaching the
  // server: the discard is taken.
  void discard_on_b(const std::string& record) {
    Device& b = *b_;
    b.let_commands_reach_the_server();
    const auto answer =
        b.command("discard_sync_queue_item", {{"id", b.entry_id(record)}, {"takeChildren", true}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }

  // Discards every failed entry of `d`, each with its dependants.
  void discard_failed(Device& d) {
    for (int left = 40; left > 0; --left) {
      const auto failed = d.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) return;
      const auto answer = d.command("discard_sync_queue_item",
                                    {{"id", failed->text("id")}, {"takeChildren", true}});
      ASSERT_TRUE(answer.ok) << answer.json_text;
    }
  }

  // On A, synced to both: a unit and a product with 100 pieces at Main, a
  // supplier, and an order of 10 pieces at 3 from it, confirmed and received
  // whole.
  void stock_workspace() {
    workspace();
    Device& a = *a_;
    const std::string tenant = a.tenant().to_string();
    a.create_unit(unit_, "pcs");
    a.create_product(product_, "TEA-1", unit_, level_id(1941));
    a.write_captured(
        "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'S-1', 'Karachi Mills')",
        {db::Value::text(supplier_), db::Value::text(tenant)});
    a.write_captured(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
        {db::Value::text(level_id(1942)), db::Value::text(tenant), db::Value::text(product_),
         db::Value::text(location_), db::Value::text(a.user().to_string())});
    cycle_both();
    for (Device* d : {a_.get(), b_.get()}) {
      d->pool().execute(
          "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
          "quantity_reserved) VALUES ($1, $2, $3, $4, '100', '0') ON CONFLICT DO NOTHING",
          {db::Value::text(level_id(1943)), db::Value::text(tenant), db::Value::text(product_),
           db::Value::text(location_)});
    }
    const json order = answered(a, "trading_create_purchase_order",
                                {{"req",
                                  {{"supplierId", supplier_},
                                   {"locationId", location_},
                                   {"orderDate", "2026-03-01"},
                                   {"shippingAmount", "0"},
                                   {"items",
                                    {{{"productId", product_},
                                      {"quantity", "10"},
                                      {"unitPrice", "3"},
                                      {"taxRate", "0"},
                                      {"discountRate", "0"}}}}}}});
    answered(a, "trading_confirm_purchase_order", {{"id", order["id"]}});
    order_ = order["id"].get<std::string>();
    line_ = answered(a, "trading_get_purchase_order", {{"id", order_}})["items"][0]["id"];
    answered(a, "trading_receive_purchase_order",
             {{"id", order_}, {"req", {{"items", {{{"itemId", line_}, {"quantity", "10"}}}}}}});
    cycle_both();
  }

  // A takes a receipt and syncs; B, not pulled, completes a supplier's
  // damage case of 4 of the order's line (drafted on B and synced to both),
  // its credit drawn under the number the receipt holds on the server, and
  // syncs once; then `then` (given the case) and both devices synced. What
  // the server and each device hold of the case at the end (damage_held_on),
  // and that nothing waits in either queue.
  void damage_story(const std::function<void(const std::string& damage)>& then,
                    const std::string& ends) {
    stock_workspace();
    Device& a = *a_;
    Device& b = *b_;
    const std::string damage = answered(b, "returns_create_damage_case",
                                        {{"req",
                                          {{"kind", "supplier"},
                                           {"locationId", location_},
                                           {"purchaseOrderId", order_},
                                           {"supplierId", supplier_},
                                           {"damageDate", "2026-03-05"},
                                           {"reason", "Crushed in transit"},
                                           {"items",
                                            {{{"productId", product_},
                                              {"stockQuantity", "4"},
                                              {"poItemId", line_},
                                              {"unitCost", "3"}}}}}}})["id"]
                                   .get<std::string>();
    cycle_both();
    const std::string before = "draft moved 0 damaged 0 credit 0 allocated 0 dangling 0 stock 110";
    ASSERT_EQ(damage_held_on_server(damage), before);
    const std::string theirs = receipt(a);
    cycle(a);
    answered(b, "returns_complete_damage_case", {{"id", damage}});
    const auto number = [](Device& d, const std::string& sql, const std::string& id) {
      return d.pool().fetch_one(sql, {db::Value::text(id)}).text("tx_number");
    };
    ASSERT_EQ(number(b, "SELECT tx_number FROM transactions WHERE reference_id = $1", damage),
              number(a, "SELECT tx_number FROM transactions WHERE id = $1", theirs))
        << "B's credit draws the number A's receipt holds";
    cycle(b);
    // The completion's step waits whole for its credit, renumbered: the case
    // is not taken completed, nor its goods written off or the line's
    // damaged figure raised, with nothing credited.
    EXPECT_EQ(damage_held_on_server(damage), before) << "the server between B's pushes";
    then(damage);
    cycle_both();
    EXPECT_EQ(damage_held_on_server(damage), ends) << "the server";
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(damage_held_on(*d, damage), ends);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  // A takes stock of the product at Main (its count drawn a number) and
  // syncs; B, not pulled, takes stock of it too, counts 107 of the 110 held,
  // and completes the count, its number drawn the one A's holds on the
  // server, and syncs once; then `then` (given B's count) and both devices
  // synced. What the server and each device hold of B's count at the end
  // (count_held_on), and that nothing waits in either queue.
  void count_story(const std::function<void(const std::string& count)>& then,
                   const std::string& ends) {
    stock_workspace();
    Device& a = *a_;
    Device& b = *b_;
    const auto count = [&](Device& d, const std::string& counted) {
      return answered(
          d, "inv_create_stock_take",
          {{"req",
            {{"name", "Shelf A"},
             {"locationId", location_},
             {"lines", json::array({{{"productId", product_}, {"countedQuantity", counted}}})}}}});
    };
    const json theirs = count(a, "110");
    cycle(a);
    const std::string mine = count(b, "107")["id"];
    answered(b, "inv_begin_stock_take", {{"id", mine}});
    answered(b, "inv_complete_stock_take", {{"id", mine}});
    const auto number = [](Device& d, const std::string& id) {
      return d.pool()
          .fetch_one("SELECT stock_take_number FROM stock_takes WHERE id = $1",
                     {db::Value::text(id)})
          .text("stock_take_number");
    };
    ASSERT_EQ(number(b, mine), number(a, theirs["id"])) << "B's count draws A's number";
    cycle(b);
    // The completion waits whole for its count, renumbered: the server
    // corrects no stock by a count it does not hold.
    EXPECT_EQ(count_held_on_server(mine), "none moved 0 stock 110")
        << "the server between B's pushes";
    then(mine);
    cycle_both();
    EXPECT_EQ(count_held_on_server(mine), ends) << "the server";
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(count_held_on(*d, mine), ends);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  // What `d` holds of the count, as text: "<its status> moved <its
  // corrections> stock <the product's movements at Main>".
  std::string count_held_on(Device& d, const std::string& count) {
    const auto sum = [&](const std::string& sql, const db::Values& values) {
      Decimal total;
      for (const auto& r : d.pool().fetch_all(sql, values)) total += amount(r.text("v"));
      return text_of(total);
    };
    return d.pool()
               .fetch_one(
                   "SELECT COALESCE(MAX(status), 'none') AS v FROM stock_takes WHERE id "
                   "= $1 AND deleted_at IS NULL",
                   {db::Value::text(count)})
               .text("v") +
           " moved " +
           sum("SELECT CAST(quantity AS TEXT) AS v FROM inventory_ledger WHERE reference_id = $1 "
               "AND deleted_at IS NULL",
               {db::Value::text(count)}) +
           " stock " +
           sum("SELECT CAST(quantity AS TEXT) AS v FROM inventory_ledger WHERE product_id = $1 "
               "AND location_id = $2 AND deleted_at IS NULL",
               {db::Value::text(product_), db::Value::text(location_)});
  }

  // The same of the server's live rows.
  std::string count_held_on_server(const std::string& count) {
    std::string status = "none";
    for (const auto& r :
         server_live("stock_takes", [&](const json& r) { return r["id"] == count; }))
      status = r["status"];
    Decimal moved;
    Decimal stock;
    for (const auto& m : server_live("inventory_ledger", [](const json&) { return true; })) {
      if (m["reference_id"] == count) moved += amount(m["quantity"].get<std::string>());
      if (m["product_id"] == product_ && m["location_id"] == location_)
        stock += amount(m["quantity"].get<std::string>());
    }
    return status + " moved " + text_of(moved) + " stock " + text_of(stock);
  }

  // What `d` holds of Sami's salary advance, its expense and its money, as
  // text: "<advance status> <outstanding> expense <status> payments <posted
  // money of the expense> net <posted money in less out>".
  std::string advance_held_on(Device& d, const std::string& advance) {
    const db::Values id{db::Value::text(advance)};
    const auto row = d.pool().fetch_optional(
        "SELECT status, CAST(outstanding_amount AS TEXT) AS left_of, expense_id FROM "
        "salary_advances WHERE id = $1 AND deleted_at IS NULL",
        id);
    std::string expense = "none";
    std::int64_t payments = 0;
    if (row) {
      const db::Values of{db::Value::text(row->text("expense_id"))};
      expense = d.pool()
                    .fetch_one(
                        "SELECT COALESCE(MAX(status), 'none') AS v FROM expenses WHERE id "
                        "= $1 AND deleted_at IS NULL",
                        of)
                    .text("v");
      payments = d.pool()
                     .fetch_one(
                         "SELECT COUNT(*) AS n FROM transactions WHERE reference_id = $1 "
                         "AND status = 'posted' AND deleted_at IS NULL",
                         of)
                     .i64("n");
    }
    Decimal net;
    for (const auto& r : d.pool().fetch_all(
             "SELECT tx_type AS kind, CAST(amount AS TEXT) AS v FROM transactions WHERE status = "
             "'posted' AND deleted_at IS NULL"))
      net += r.text("kind") == "in" ? amount(r.text("v")) : -amount(r.text("v"));
    return (row ? row->text("status") + " " + text_of(amount(row->text("left_of"))) : "none") +
           " expense " + expense + " payments " + std::to_string(payments) + " net " + text_of(net);
  }

  // The same of the server's live rows.
  std::string advance_held_on_server(const std::string& advance) {
    std::string held = "none";
    std::string expense_id;
    for (const auto& r :
         server_live("salary_advances", [&](const json& r) { return r["id"] == advance; })) {
      held = r["status"].get<std::string>() + " " +
             text_of(amount(r["outstanding_amount"].get<std::string>()));
      expense_id = r["expense_id"];
    }
    std::string expense = "none";
    for (const auto& e :
         server_live("expenses", [&](const json& e) { return e["id"] == expense_id; }))
      expense = e["status"];
    int payments = 0;
    Decimal net;
    for (const auto& t :
         server_live("transactions", [](const json& t) { return t["status"] == "posted"; })) {
      if (!expense_id.empty() && t["reference_id"] == expense_id) ++payments;
      const Decimal moved = amount(t["amount"].get<std::string>());
      net += t["tx_type"] == "in" ? moved : -moved;
    }
    return held + " expense " + expense + " payments " + std::to_string(payments) + " net " +
           text_of(net);
  }

  // A takes a receipt and syncs; B, not pulled, gives Sami an advance of
  // 500, its money drawn under the number the receipt holds on the server,
  // and syncs once; then `then` (given the advance) and both devices synced.
  void advance_story(const std::function<void(const std::string& advance)>& then,
                     const std::string& ends) {
    workspace();
    Device& a = *a_;
    Device& b = *b_;
    const std::string theirs = receipt(a);
    cycle(a);
    const std::string advance = answered(b, "hr_create_advance",
                                         {{"req",
                                           {{"employeeId", sami_},
                                            {"employeeName", "Sami"},
                                            {"advanceDate", "2026-03-05"},
                                            {"amount", "500"},
                                            {"paymentMethod", "cash"}}}})["id"];
    const auto number = [](Device& d, const std::string& sql, const std::string& id) {
      return d.pool().fetch_one(sql, {db::Value::text(id)}).text("tx_number");
    };
    ASSERT_EQ(number(b,
                     "SELECT t.tx_number FROM transactions t JOIN salary_advances s ON "
                     "s.expense_id = t.reference_id WHERE s.id = $1",
                     advance),
              number(a, "SELECT tx_number FROM transactions WHERE id = $1", theirs))
        << "B's advance's money draws the number A's receipt holds";
    cycle(b);
    // The advance's step waits whole for its money, renumbered: it is not
    // taken given, nor its expense paid, with nothing paid out.
    EXPECT_EQ(advance_held_on_server(advance), "none expense none payments 0 net 20")
        << "the server between B's pushes";
    then(advance);
    cycle_both();
    EXPECT_EQ(advance_held_on_server(advance), ends) << "the server";
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(advance_held_on(*d, advance), ends);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  // A makes a draft expense of rent and syncs; B, not pulled, makes one
  // too, its number drawn the one A's holds on the server, approves it and
  // pays it in cash (its payment drawn a number no record holds), and syncs
  // once; then `then` (given B's expense) and both devices synced. What the
  // server and each device hold of B's expense at the end (expense_held_on),
  // and that nothing waits in either queue.
  void expense_story(const std::function<void(const std::string& expense)>& then,
                     const std::string& ends) {
    workspace();
    Device& a = *a_;
    Device& b = *b_;
    const std::string category =
        answered(a, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}})["id"];
    cycle_both();
    const auto rent = [&](Device& d) {
      return answered(d, "finance_create_expense",
                      {{"req",
                        {{"expenseDate", "2026-03-01"},
                         {"categoryId", category},
                         {"payeeName", "Landlord"},
                         {"subtotalAmount", "100"},
                         {"taxAmount", "0"},
                         {"totalAmount", "100"}}}});
    };
    const json theirs = rent(a);
    cycle(a);
    const json made = rent(b);
    const std::string mine = made["id"];
    answered(b, "finance_approve_expense", {{"id", mine}, {"version", made["version"]}});
    const json approved = answered(b, "finance_get_expense", {{"id", mine}});
    answered(
        b, "finance_pay_expense",
        {{"req", {{"id", mine}, {"paymentMethod", "cash"}, {"version", approved["version"]}}}});
    const auto number = [](Device& d, const std::string& id) {
      return d.pool()
          .fetch_one("SELECT expense_number FROM expenses WHERE id = $1", {db::Value::text(id)})
          .text("expense_number");
    };
    ASSERT_EQ(number(b, mine), number(a, theirs["id"])) << "B's expense draws A's number";
    cycle(b);
    // The payment waits whole with its expense, renumbered: the server pays
    // out nothing for an expense it does not hold.
    EXPECT_EQ(expense_held_on_server(mine), "none payments 0 net 0")
        << "the server between B's pushes";
    then(mine);
    cycle_both();
    EXPECT_EQ(expense_held_on_server(mine), ends) << "the server";
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(expense_held_on(*d, mine), ends);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  // What `d` holds of the expense and the money, as text: "<its status>
  // payments <posted money naming it> net <posted money in less out>".
  std::string expense_held_on(Device& d, const std::string& expense) {
    const db::Values id{db::Value::text(expense)};
    Decimal net;
    for (const auto& r : d.pool().fetch_all(
             "SELECT tx_type AS kind, CAST(amount AS TEXT) AS v FROM transactions WHERE status = "
             "'posted' AND deleted_at IS NULL"))
      net += r.text("kind") == "in" ? amount(r.text("v")) : -amount(r.text("v"));
    return d.pool()
               .fetch_one(
                   "SELECT COALESCE(MAX(status), 'none') AS v FROM expenses WHERE id = $1 AND "
                   "deleted_at IS NULL",
                   id)
               .text("v") +
           " payments " +
           std::to_string(
               d.pool()
                   .fetch_one("SELECT COUNT(*) AS n FROM transactions WHERE reference_id = "
                              "$1 AND status = 'posted' AND deleted_at IS NULL",
                              id)
                   .i64("n")) +
           " net " + text_of(net);
  }

  // The same of the server's live rows.
  std::string expense_held_on_server(const std::string& expense) {
    std::string status = "none";
    for (const auto& e : server_live("expenses", [&](const json& e) { return e["id"] == expense; }))
      status = e["status"];
    int payments = 0;
    Decimal net;
    for (const auto& t :
         server_live("transactions", [](const json& t) { return t["status"] == "posted"; })) {
      if (t["reference_id"] == expense) ++payments;
      const Decimal moved = amount(t["amount"].get<std::string>());
      net += t["tx_type"] == "in" ? moved : -moved;
    }
    return status + " payments " + std::to_string(payments) + " net " + text_of(net);
  }

  // A confirms an order of 5 pieces at 5 for the customer and syncs; B, not
  // pulled, confirms one too, its number drawn the one A's holds on the
  // server, takes the customer's 25 for it in a receipt allocated to it
  // (the receipt's number one no record holds), and syncs once; then `then`
  // (given B's order) and both devices synced. What the server and each
  // device hold of B's order at the end (order_held_on), and that nothing
  // waits in either queue.
  void order_story(const std::function<void(const std::string& order)>& then,
                   const std::string& ends) {
    stock_workspace();
    Device& a = *a_;
    Device& b = *b_;
    const json theirs = confirmed_sales_order(a, customer_, location_, product_, "5", "B-1");
    cycle(a);
    const std::string mine =
        confirmed_sales_order(b, customer_, location_, product_, "5", "B-2")["id"];
    answered(b, "finance_create_transaction",
             {{"req", customer_receipt(customer_, location_, "25", mine, "25")}});
    const auto number = [](Device& d, const std::string& id) {
      return d.pool()
          .fetch_one("SELECT so_number FROM sales_orders WHERE id = $1", {db::Value::text(id)})
          .text("so_number");
    };
    ASSERT_EQ(number(b, mine), number(a, theirs["id"])) << "B's order draws A's number";
    cycle(b);
    // The receipt waits whole with the order, renumbered: the server settles
    // no order it does not hold.
    EXPECT_EQ(order_held_on_server(mine), "none allocated 0 net 0")
        << "the server between B's pushes";
    then(mine);
    cycle_both();
    EXPECT_EQ(order_held_on_server(mine), ends) << "the server";
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(order_held_on(*d, mine), ends);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  // The allocation `d` holds settling `order`: its id.
  std::string allocation_settling(Device& d, const std::string& order) {
    return d.pool()
        .fetch_one("SELECT id FROM transaction_allocations WHERE applies_to_id = $1",
                   {db::Value::text(order)})
        .text("id");
  }

  // What `d` holds of the order and the money, as text: "<its status>
  // allocated <the live allocations settling it> net <posted money in less
  // out>".
  std::string order_held_on(Device& d, const std::string& order) {
    const db::Values id{db::Value::text(order)};
    Decimal allocated;
    for (const auto& r : d.pool().fetch_all(
             "SELECT CAST(amount AS TEXT) AS v FROM transaction_allocations WHERE applies_to_id = "
             "$1 AND deleted_at IS NULL",
             id))
      allocated += amount(r.text("v"));
    Decimal net;
    for (const auto& r : d.pool().fetch_all(
             "SELECT tx_type AS kind, CAST(amount AS TEXT) AS v FROM transactions WHERE status = "
             "'posted' AND deleted_at IS NULL"))
      net += r.text("kind") == "in" ? amount(r.text("v")) : -amount(r.text("v"));
    return d.pool()
               .fetch_one(
                   "SELECT COALESCE(MAX(status), 'none') AS v FROM sales_orders WHERE id = $1 "
                   "AND deleted_at IS NULL",
                   id)
               .text("v") +
           " allocated " + text_of(allocated) + " net " + text_of(net);
  }

  // The same of the server's live rows.
  std::string order_held_on_server(const std::string& order) {
    std::string status = "none";
    for (const auto& o :
         server_live("sales_orders", [&](const json& o) { return o["id"] == order; }))
      status = o["status"];
    Decimal allocated;
    for (const auto& a : server_live("transaction_allocations",
                                     [&](const json& a) { return a["applies_to_id"] == order; }))
      allocated += amount(a["amount"].get<std::string>());
    Decimal net;
    for (const auto& t :
         server_live("transactions", [](const json& t) { return t["status"] == "posted"; })) {
      const Decimal moved = amount(t["amount"].get<std::string>());
      net += t["tx_type"] == "in" ? moved : -moved;
    }
    return status + " allocated " + text_of(allocated) + " net " + text_of(net);
  }

  // What `d` holds of the damage case, its goods and the supplier's credit,
  // as text: "<case status> moved <its movements> damaged <the order line's
  // damaged figure> credit <its posted credit> allocated <the order's live
  // allocations> dangling <the order's allocations naming no transaction
  // held> stock <the product's movements at Main>".
  std::string damage_held_on(Device& d, const std::string& damage) {
    const db::Values id{db::Value::text(damage)};
    const auto one = [&](const std::string& sql, const db::Values& values) {
      return d.pool().fetch_one(sql, values).text("v");
    };
    const auto sum = [&](const std::string& sql, const db::Values& values) {
      Decimal total;
      for (const auto& r : d.pool().fetch_all(sql, values)) total += amount(r.text("v"));
      return text_of(total);
    };
    const db::Values order{db::Value::text(order_)};
    return one("SELECT COALESCE(MAX(status), 'none') AS v FROM damage_cases WHERE id = $1 AND "
               "deleted_at IS NULL",
               id) +
           " moved " +
           sum("SELECT CAST(quantity AS TEXT) AS v FROM inventory_ledger WHERE reference_id = $1 "
               "AND deleted_at IS NULL",
               id) +
           " damaged " +
           sum("SELECT CAST(damaged_quantity AS TEXT) AS v FROM purchase_order_items WHERE id = "
               "$1",
               {db::Value::text(line_)}) +
           " credit " +
           sum("SELECT CAST(amount AS TEXT) AS v FROM transactions WHERE reference_id = $1 AND "
               "status = 'posted' AND deleted_at IS NULL",
               id) +
           " allocated " +
           sum("SELECT CAST(amount AS TEXT) AS v FROM transaction_allocations WHERE "
               "applies_to_id = $1 AND deleted_at IS NULL",
               order) +
           " dangling " +
           one("SELECT CAST(COUNT(*) AS TEXT) AS v FROM transaction_allocations ta WHERE "
               "ta.applies_to_id = $1 AND ta.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM "
               "transactions t WHERE t.id = ta.transaction_id AND t.deleted_at IS NULL)",
               order) +
           " stock " +
           sum("SELECT CAST(quantity AS TEXT) AS v FROM inventory_ledger WHERE product_id = $1 "
               "AND location_id = $2 AND deleted_at IS NULL",
               {db::Value::text(product_), db::Value::text(location_)});
  }

  // The same of the server's live rows.
  std::string damage_held_on_server(const std::string& damage) {
    std::map<std::string, std::vector<json>> live;
    const json dump = get("/__standin/sync/rows").body;
    for (const auto& row : dump["tenants"][0]["rows"])
      if (row["deleted"] != true) live[row["table"].get<std::string>()].push_back(row["data"]);
    std::string status = "none";
    for (const auto& r : live["damage_cases"])
      if (r["id"] == damage) status = r["status"];
    Decimal moved;
    Decimal stock;
    for (const auto& m : live["inventory_ledger"]) {
      if (m["reference_id"] == damage) moved += amount(m["quantity"].get<std::string>());
      if (m["product_id"] == product_ && m["location_id"] == location_)
        stock += amount(m["quantity"].get<std::string>());
    }
    Decimal damaged;
    for (const auto& l : live["purchase_order_items"])
      if (l["id"] == line_) damaged = amount(l["damaged_quantity"].get<std::string>());
    std::set<std::string> transactions;
    Decimal credit;
    for (const auto& t : live["transactions"]) {
      transactions.insert(t["id"].get<std::string>());
      if (t["reference_id"] == damage && t["status"] == "posted")
        credit += amount(t["amount"].get<std::string>());
    }
    Decimal allocated;
    int dangling = 0;
    for (const auto& a : live["transaction_allocations"]) {
      if (a["applies_to_id"] != order_) continue;
      allocated += amount(a["amount"].get<std::string>());
      if (!transactions.contains(a["transaction_id"].get<std::string>())) ++dangling;
    }
    return status + " moved " + text_of(moved) + " damaged " + text_of(damaged) + " credit " +
           text_of(credit) + " allocated " + text_of(allocated) + " dangling " +
           std::to_string(dangling) + " stock " + text_of(stock);
  }

  const std::string location_ = level_id(1909);
  const std::string customer_ = level_id(1907);
  const std::string sami_ = level_id(1930);
  const std::string unit_ = level_id(1944);
  const std::string product_ = level_id(1945);
  const std::string supplier_ = level_id(1946);
  std::string order_;
  std::string line_;
};

// B's payment, renumbered, is sent again and taken: the run paid by it.
TEST_P(SyncRenumberedMoneyTest, ARunsPaymentRenumberedIsTakenSentAgain) {
  story([](const std::string&) {}, "paid paid 3000 expense paid payments 1 dangling 0 net -2980");
}

// A, pulled while B's payment waits, holds the run approved and pays it
// (its own payment drawn the number B's was given anew) or cancels it, and
// syncs: B's payment, sent again, is refused and discarded, and the run
// ends as A left it, paid once or cancelled with nothing paid, on the
// server and both devices.
TEST_P(SyncRenumberedMoneyTest, ARunPaidOnAnotherDeviceWhileItsPaymentWaitsIsPaidOnce) {
  moved_on_a("finance_pay_payroll_run",
             "paid paid 3000 expense paid payments 1 dangling 0 net -2980");
}

TEST_P(SyncRenumberedMoneyTest, ARunCancelledOnAnotherDeviceWhileItsPaymentWaitsIsPaidNothing) {
  moved_on_a("finance_cancel_payroll_run",
             "cancelled paid 0 expense none payments 0 dangling 0 net 20");
}

// B's user discards the payment, renumbered, before it is sent again:
// the payment's write is given up whole, and the run stands approved with
// no expense and no money, on the server and both devices.
TEST_P(SyncRenumberedMoneyTest, ARunsPaymentRenumberedDiscardedIsGivenUpWhole) {
  story(
      [&](const std::string& run) {
        Device& b = *b_;
        const auto payment = b.pool().fetch_one(
            "SELECT t.id FROM transactions t JOIN expenses e ON e.id = t.reference_id WHERE "
            "e.notes = 'auto_from_payroll_run:' || $1",
            {db::Value::text(run)});
        // Its run goes back to the copy the server holds, fetched.
        discard_on_b(payment.text("id"));
      },
      "approved paid 0 expense none payments 0 dangling 0 net 20");
}

// B's completion of a supplier's damage case, its credit renumbered, is
// sent again whole and taken: 4 written off, the line's damaged figure and
// the supplier's credit of 12 allocated to the order.
TEST_P(SyncRenumberedMoneyTest, ADamageCaseCompletionWithItsCreditRenumberedIsTakenWhole) {
  damage_story([](const std::string&) {},
               "completed moved -4 damaged 4 credit 12 allocated 12 dangling 0 stock 106");
}

// B's user discards the credit, renumbered, before it is sent again: the
// completion is given up whole, and the case stands a draft with its goods
// in stock and nothing credited, on the server and both devices.
TEST_P(SyncRenumberedMoneyTest,
       ADamageCaseCompletionWithItsCreditRenumberedDiscardedIsGivenUpWhole) {
  damage_story(
      [&](const std::string& damage) {
        Device& b = *b_;
        const auto credit = b.pool().fetch_one(
            "SELECT id FROM transactions WHERE reference_id = $1", {db::Value::text(damage)});
        discard_on_b(credit.text("id"));
      },
      "draft moved 0 damaged 0 credit 0 allocated 0 dangling 0 stock 110");
}

// B's count of the stock, renumbered, is sent again whole and taken: its
// correction of 3 with it.
TEST_P(SyncRenumberedMoneyTest, ACountCompletedWithItsNumberRenumberedIsTakenWhole) {
  count_story([](const std::string&) {}, "completed moved -3 stock 107");
}

// B's user discards the count, renumbered, before it is sent again: the
// completion is given up whole, and no stock is corrected by a count none
// holds, on the server and both devices.
TEST_P(SyncRenumberedMoneyTest, ACountCompletedWithItsNumberRenumberedDiscardedIsGivenUpWhole) {
  count_story([&](const std::string& count) { discard_on_b(count); }, "none moved 0 stock 110");
}

// B's advance, its money renumbered, is sent again whole and taken: given,
// its expense paid by its money.
TEST_P(SyncRenumberedMoneyTest, AnAdvanceGivenWithItsMoneyRenumberedIsTakenWhole) {
  advance_story([](const std::string&) {}, "outstanding 500 expense paid payments 1 net -480");
}

// B's user discards the advance's money, renumbered, before it is sent
// again: the advance is given up whole, on the server and both devices.
TEST_P(SyncRenumberedMoneyTest, AnAdvanceGivenWithItsMoneyRenumberedDiscardedIsGivenUpWhole) {
  advance_story(
      [&](const std::string& advance) {
        Device& b = *b_;
        const auto money = b.pool().fetch_one(
            "SELECT t.id FROM transactions t JOIN salary_advances s ON s.expense_id = "
            "t.reference_id WHERE s.id = $1",
            {db::Value::text(advance)});
        discard_on_b(money.text("id"));
      },
      "none expense none payments 0 net 20");
}

// B's expense, renumbered, is sent again whole and taken: paid by its one
// payment.
TEST_P(SyncRenumberedMoneyTest, AnExpensePaidWithItsNumberRenumberedIsTakenWhole) {
  expense_story([](const std::string&) {}, "paid payments 1 net -100");
}

// B's user discards the expense, renumbered, before it is sent again: its
// payment is given up with it, and nothing is paid out for an expense none
// holds, on the server and both devices.
TEST_P(SyncRenumberedMoneyTest, AnExpensePaidWithItsNumberRenumberedDiscardedIsGivenUpWhole) {
  expense_story([&](const std::string& expense) { discard_on_b(expense); },
                "none payments 0 net 0");
}

// B's order, renumbered, is sent again and its receipt with it: the order
// settled by the 25.
TEST_P(SyncRenumberedMoneyTest, AnOrderPaidForWithItsNumberRenumberedIsSettledSentAgain) {
  order_story([](const std::string&) {}, "confirmed allocated 25 net 25");
}

// B's user discards the order, renumbered, before it is sent again: the
// allocation settling it, which names it by its type, goes with it, never
// to be refused for want of it; the customer's 25 stand received on
// account, and no holder keeps money settling an order none holds.
TEST_P(SyncRenumberedMoneyTest, AnOrderPaidForWithItsNumberRenumberedDiscardedSettlesNothing) {
  order_story(
      [&](const std::string& order) {
        Device& b = *b_;
        const std::string allocation = allocation_settling(b, order);
        discard_on_b(order);
        EXPECT_FALSE(b.entry(allocation).has_value()) << "the allocation given up with the order";
      },
      "none allocated 0 net 25");
}

// A deletes a draft order synced to both and syncs; B, apart, confirms it
// and takes the customer's 25 for it in a receipt allocated to it, and
// syncs: the server refuses the confirm, and the allocation settling an
// order it holds deleted. B's user gives the order up with what belongs to
// it: the allocation, which names the order by its type, goes with it as a
// line of the order would, and nothing naming the order is left in B's
// queue; the 25 stand received on account, on the server and both PCs.
TEST_P(SyncRenumberedMoneyTest, AnOrderDeletedApartGivenUpTakesItsRefusedAllocationAlong) {
  stock_workspace();
  Device& a = *a_;
  Device& b = *b_;
  const std::string order = draft_sales_order(a, customer_, location_, product_, "5", "B-1")["id"];
  cycle_both();
  answered(a, "trading_delete_sales_order", {{"id", order}});
  cycle(a);
  answered(b, "trading_confirm_sales_order", {{"id", order}});
  answered(b, "finance_create_transaction",
           {{"req", customer_receipt(customer_, location_, "25", order, "25")}});
  const std::string allocation = allocation_settling(b, order);
  cycle(b);
  ASSERT_TRUE(b.entry(order).has_value());
  ASSERT_EQ(b.entry(order)->first, "failed");
  ASSERT_TRUE(b.entry(allocation).has_value());
  ASSERT_EQ(b.entry(allocation)->first, "failed");

  ASSERT_NO_FATAL_FAILURE(discard_on_b(order));
  EXPECT_FALSE(b.entry(allocation).has_value()) << "the allocation to the order given up";
  const auto naming = b.pool().fetch_all(
      "SELECT o.table_name, o.status, o.last_error_code FROM sync_outbox o WHERE o.record_id = $1 "
      "OR o.record_id IN (SELECT id FROM transaction_allocations WHERE applies_to_id = $1)",
      {db::Value::text(order)});
  for (const auto& r : naming)
    ADD_FAILURE() << "left naming the order: " << r.text("table_name") << " " << r.text("status");
  cycle_both();
  EXPECT_EQ(order_held_on_server(order), "none allocated 0 net 25") << "the server";
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(order_held_on(*d, order), "none allocated 0 net 25");
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// The freight expense of an order's charge goes with the order given up.
// A deletes a draft order and syncs; B, apart, bills the company a delivery
// charge of 30 on it (the charge's draft freight expense with it) and syncs:
// the server refuses the order's change, which it holds deleted. B gives the
// order up with what belongs to it: its charge goes, and the expense naming
// the charge goes with it, from B and its queue; no expense naming a charge
// nobody holds is left on B or the server.
TEST_P(SyncRenumberedMoneyTest, AnOrderDeletedApartGivenUpTakesItsChargesFreightAlong) {
  stock_workspace();
  Device& a = *a_;
  Device& b = *b_;
  const json order = draft_sales_order(a, customer_, location_, product_, "2", "B-1");
  const std::string id = order["id"];
  cycle_both();
  answered(a, "trading_delete_sales_order", {{"id", id}});
  cycle(a);
  const json held = answered(b, "trading_get_sales_order", {{"id", id}});
  answered(b, "trading_update_sales_order",
           {{"id", id},
            {"req", sales_order_update(held, {{"charges",
                                               {{{"chargeKind", "delivery"},
                                                 {"amount", "30"},
                                                 {"taxable", false},
                                                 {"billedTo", "company"}}}}})}});
  const auto freight_on = [](Device& d) {
    return d.pool()
        .fetch_one(
            "SELECT COUNT(*) AS n FROM expenses WHERE source_document_type = 'sales_order_charge' "
            "AND deleted_at IS NULL")
        .i64("n");
  };
  ASSERT_EQ(freight_on(b), 1);
  cycle(b);
  ASSERT_TRUE(b.entry(id).has_value());
  ASSERT_EQ(b.entry(id)->first, "failed");

  ASSERT_NO_FATAL_FAILURE(discard_on_b(id));
  for (const auto& r : b.pool().fetch_all(
           "SELECT o.table_name, o.status FROM sync_outbox o WHERE o.record_id = $1 OR "
           "o.table_name IN ('sales_order_charges', 'expenses')",
           {db::Value::text(id)}))
    ADD_FAILURE() << "left of the order: " << r.text("table_name") << " " << r.text("status");
  EXPECT_EQ(freight_on(b), 0) << "a draft freight expense of a charge given up";
  cycle_both();
  EXPECT_TRUE(
      server_live("expenses",
                  [](const json& e) { return e["source_document_type"] == "sales_order_charge"; })
          .empty())
      << "the server holds a freight expense of a charge it does not hold";
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(freight_on(*d), 0);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncRenumberedMoneyTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace renumbered_money
}  // namespace ferrovane::testing
