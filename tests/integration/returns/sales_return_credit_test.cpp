// Completing a sales return and settling its credit, through the engine on
// a real migrated SQLCipher file: stock back in per restock action with the
// ledger and the snapshot moving together, the one credit note, the
// salesmen's clawback held to what they earned, the customer's balance and
// the order's paid amount after each step, settlement's limits to the
// ten-thousandth, and the outbox rows each step leaves.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sales_return_fixture.hpp"

namespace ferrovane::testing {
namespace {

using domain::shared::Decimal;

class SalesReturnCreditTest : public SalesReturnTest {
 protected:
  // A return of the items at branch A, approved.
  json approved(json items) {
    const auto created = create_return(return_request(std::move(items)));
    return act("approve", created["id"]);
  }
  json complete(const std::string& id) { return act("complete", id); }
  json settle(json req) {
    return ok("returns_settle_sales_return_credit", {{"req", std::move(req)}});
  }
  json settle_fails(json req) {
    return failed("returns_settle_sales_return_credit", {{"req", std::move(req)}});
  }

  std::string on_hand(const std::string& product) {
    return column(
        "SELECT quantity_on_hand AS v FROM stock_snapshots WHERE product_id = $1 AND "
        "location_id = $2",
        {product, branch_a});
  }
  // The return's ledger rows as "product quantity movement reference notes".
  std::vector<std::string> ledger_of(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& r : pool_->fetch_all(
             "SELECT product_id, quantity, movement_type, reference_type, notes, location_id FROM "
             "inventory_ledger WHERE reference_id = $1 ORDER BY created_at, rowid",
             {persistence::db::Value::text(id)})) {
      out.push_back(r.text("product_id") + " " + r.text("quantity") + " " +
                    r.text("movement_type") + " " + r.text("reference_type") + " " +
                    r.text("notes") + " " + r.text("location_id"));
    }
    return out;
  }
  std::int64_t money_rows(const std::string& id) {
    return count("SELECT COUNT(*) AS n FROM transactions WHERE reference_id = $1", {id});
  }
  std::string balance() {
    return ok("trading_get_customer", {{"id", customer_id}})["currentBalance"];
  }
  std::string paid(const std::string& order_id) { return get(order_id)["amounts"]["paid_amount"]; }
  json credit_of(const std::string& id) {
    const auto r = ok("returns_get_sales_return", {{"id", id}});
    return {r["creditAmount"], r["settledAmount"], r["openCredit"]};
  }

  // A salesman on the order (bill "" = the order level) with what the
  // deliveries earned under the assignment (nothing when `earned` is empty).
  std::string salesman(const std::string& name, const std::string& type, const std::string& value,
                       const std::string& earned, const std::string& bill = "") {
    const std::string employee = Uuid::new_v4().to_string();
    exec("INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, $3, $3)",
         {employee, tenant.to_string(), name});
    const std::string assignment = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, bill_reference, "
        "employee_id, commission_type, commission_value) VALUES ($1, $2, $3, NULLIF($4, ''), $5, "
        "$6, $7)",
        {assignment, tenant.to_string(), order["id"].get<std::string>(), bill, employee, type,
         value});
    if (!earned.empty()) {
      exec(
          "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, "
          "employee_id, sales_order_id, amount, entry_type, earned_at) VALUES ($1, $2, $3, $4, "
          "$5, $6, 'earned', '2026-03-05T10:00:00Z')",
          {Uuid::new_v4().to_string(), tenant.to_string(), assignment, employee,
           order["id"].get<std::string>(), earned});
    }
    return assignment;
  }
  std::vector<std::string> clawbacks(const std::string& assignment) {
    std::vector<std::string> out;
    for (const auto& r :
         pool_->fetch_all("SELECT printf('%.4f', amount) AS amount FROM commission_entries WHERE "
                          "sales_order_bill_salesmen_id = $1 AND "
                          "entry_type = 'clawback' ORDER BY created_at, rowid",
                          {persistence::db::Value::text(assignment)}))
      out.push_back(r.text("amount"));
    return out;
  }
};

TEST_F(SalesReturnCreditTest, CompletionRestocksCreditsAndIsDoneOnce) {
  // 2 P restocked, 1 P quarantined, 1 Q scrapped: 40 of credit.
  auto items = json::array(
      {item(p, "2", "10", line_p), item(p, "1", "10", line_p), item(q, "1", "10", line_q)});
  items[1]["restockAction"] = "quarantine";
  items[2]["restockAction"] = "scrap";
  items[2]["condition"] = "damaged";
  const auto ready = approved(items);
  const std::string id = ready["id"];
  const std::string number = ready["srNumber"];
  const std::string p_before = on_hand(p);
  const std::string q_before = on_hand(q);
  EXPECT_EQ(balance(), "300.0000");  // the order: 24 P and 6 Q at 10
  clear_outbox();

  const auto done = complete(id);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["version"], ready["version"].get<int>() + 1);
  EXPECT_EQ(done["activity"][0]["action"], "completed");
  EXPECT_EQ(done["activity"][0]["actorName"], "Olive Owner");
  // The answer carries the return without its parties, and with the credit
  // note it wrote: the page refunds what the answer says is open.
  EXPECT_FALSE(done.contains("customer"));
  EXPECT_FALSE(done.contains("location"));
  EXPECT_EQ(json::array({done["creditAmount"], done["settledAmount"], done["openCredit"]}),
            json::array({"40.0000", "0.0000", "40.0000"}));
  EXPECT_FALSE(done["activity"][0].contains("reason"));
  EXPECT_EQ(credit_of(id), json::array({"40.0000", "0.0000", "40.0000"}));
  // Only the restocked line comes back in, and the snapshot moves with it.
  EXPECT_EQ(ledger_of(id), (std::vector<std::string>{p +
                                                     " 2.0000 return_in sales_return "
                                                     "Sales return " +
                                                     number + " " + branch_a}));
  EXPECT_EQ(p_before, "100.0000");
  EXPECT_EQ(on_hand(p), "102.0000");
  EXPECT_EQ(on_hand(q), q_before);
  // The credit note: posted, in, on credit, for the customer at the branch.
  const auto note = pool_->fetch_one(
      "SELECT tx_type, status, method, printf('%.4f', amount) AS amount, party_type, party_id, "
      "location_id, notes, tx_date, "
      "tx_number FROM transactions WHERE reference_type = 'sales_return' AND reference_id = $1",
      {persistence::db::Value::text(id)});
  EXPECT_EQ(note.text("tx_type"), "in");
  EXPECT_EQ(note.text("status"), "posted");
  EXPECT_EQ(note.text("method"), "credit");
  EXPECT_EQ(note.text("amount"), "40.0000");
  EXPECT_EQ(note.text("party_type"), "customer");
  EXPECT_EQ(note.text("party_id"), customer_id);
  EXPECT_EQ(note.text("location_id"), branch_a);
  EXPECT_EQ(note.text("notes"), "Credit note for " + number);
  EXPECT_EQ(note.text("tx_date"), "2026-03-10");
  EXPECT_FALSE(note.optional_text("tx_number").value_or("").empty());
  EXPECT_EQ(balance(), "260.0000");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE resource_id = $1 AND action = "
                  "'sales_return:complete'",
                  {id}),
            1);
  const auto rows = recorded_set();
  for (const char* row :
       {"inventory_ledger create 0", "transactions create 0", "sales_returns update 1",
        "sales_return_activity create 0", "audit_logs create 0"})
    EXPECT_TRUE(rows.count(row) == 1) << row;

  // Done once: a second completion is refused and writes nothing.
  clear_outbox();
  EXPECT_EQ(failed("returns_complete_sales_return", {{"id", id}}),
            error("INVALID_STATUS_TRANSITION", kGeneric));
  EXPECT_EQ(on_hand(p), "102.0000");
  EXPECT_EQ(money_rows(id), 1);
  EXPECT_TRUE(outbox().empty());

  // The credit note is the return's: reversed alone it would leave the
  // return's open credit below zero and the customer owing for goods that
  // came back. It is refused, naming the return.
  grant_returns({"sales_return:read", "transaction:reverse"});
  const auto stored = pool_->fetch_one(
      "SELECT id, version FROM transactions WHERE reference_type = 'sales_return' AND "
      "reference_id = $1",
      {persistence::db::Value::text(id)});
  EXPECT_EQ(failed("finance_reverse_transaction",
                   {{"req", {{"id", stored.text("id")}, {"version", stored.i64("version")}}}}),
            error("VALIDATION",
                  "source-managed transactions must be reversed through their source workflow "
                  "(sales return " +
                      number + ")"));
  EXPECT_EQ(credit_of(id), json::array({"40.0000", "0.0000", "40.0000"}));
  EXPECT_EQ(balance(), "260.0000");
  EXPECT_TRUE(outbox().empty());
}

TEST_F(SalesReturnCreditTest, EachRestockActionMovesStockAndLedgerTogether) {
  struct Case {
    const char* action;
    int ledger_rows;
    const char* on_hand;
  };
  const std::string start = on_hand(p);
  ASSERT_EQ(start, "100.0000");
  // One of P each; the restocked one lands on 100 + 3.
  for (const Case& c : {Case{"quarantine", 0, "100.0000"}, Case{"restock", 1, "103.0000"},
                        Case{"scrap", 0, "103.0000"}}) {
    auto one = json::array({item(p, "3", "10", line_p)});
    one[0]["restockAction"] = c.action;
    const std::string id = approved(one)["id"];
    complete(id);
    EXPECT_EQ(static_cast<int>(ledger_of(id).size()), c.ledger_rows) << c.action;
    EXPECT_EQ(on_hand(p), c.on_hand) << c.action;
    EXPECT_EQ(money_rows(id), 1) << c.action;  // the credit note whatever happens to the goods
  }
  // The snapshot is the seed plus every ledger row of the pair.
  Decimal sum = Decimal::parse_text("100").value();
  for (const auto& r : pool_->fetch_all(
           "SELECT quantity FROM inventory_ledger WHERE product_id = $1 AND location_id = $2",
           {persistence::db::Value::text(p), persistence::db::Value::text(branch_a)}))
    sum += Decimal::parse_text(r.text("quantity")).value();
  EXPECT_EQ(Decimal::parse_text(on_hand(p)).value(), sum);
}

TEST_F(SalesReturnCreditTest, CompletionRefusalsLeaveEverythingAsItWas) {
  // A draft is not completed.
  const std::string draft =
      create_return(return_request(json::array({item(p, "1", "10", line_p)})))["id"];
  EXPECT_EQ(failed("returns_complete_sales_return", {{"id", draft}}),
            error("INVALID_STATUS_TRANSITION", kGeneric));
  EXPECT_EQ(failed("returns_complete_sales_return", {{"id", "x"}}),
            error("INVALID_ID", "Invalid identifier: x"));
  EXPECT_EQ(failed("returns_complete_sales_return", {{"id", Uuid::new_v4().to_string()}}),
            error("SALES_RETURN_NOT_FOUND", kGeneric));

  // Without a location a restocked line has nowhere to go; scrap needs none.
  auto nowhere = return_request(json::array({item(p, "1", "10", line_p)}));
  nowhere.erase("locationId");
  const std::string restock = act("approve", create_return(nowhere)["id"])["id"];
  clear_outbox();
  EXPECT_EQ(failed("returns_complete_sales_return", {{"id", restock}}),
            error("VALIDATION", "Location is required for restock"));
  EXPECT_EQ(ok("returns_get_sales_return", {{"id", restock}})["status"], "approved");
  EXPECT_EQ(on_hand(p), "100.0000");
  EXPECT_EQ(money_rows(restock), 0);
  EXPECT_TRUE(outbox().empty());
  nowhere["items"][0]["restockAction"] = "scrap";
  const std::string scrap = act("approve", create_return(nowhere)["id"])["id"];
  EXPECT_EQ(complete(scrap)["status"], "completed");
  EXPECT_TRUE(ledger_of(scrap).empty());

  // The permission to process.
  const std::string other = approved(json::array({item(p, "1", "10", line_p)}))["id"];
  grant_returns({"sales_return:read"});
  EXPECT_EQ(failed("returns_complete_sales_return", {{"id", other}}),
            error("FORBIDDEN", "Unauthorized: sales_return:process"));
}

// Two devices that each took back 15 of the 20 P shipped while apart both
// hold both returns once they have synchronised: neither is completed while
// the other still holds its 15, so the customer is credited for the goods
// and the stock takes them in once.
TEST_F(SalesReturnCreditTest, AReturnBeyondWhatShippedWithOneFromElsewhereIsNotCompleted) {
  const std::string here = approved(json::array({item(p, "15", "10", line_p)}))["id"];
  const std::string there = approved(json::array({item(p, "5", "10", line_p)}))["id"];
  // The other device's return as a pull writes it: 15 P, 150 of credit.
  exec(
      "UPDATE sales_return_items SET stock_quantity = '15', line_total = '150' WHERE "
      "sales_return_id = $1",
      {there});
  exec("UPDATE sales_returns SET refund_total = '150' WHERE id = $1", {there});
  clear_outbox();
  const auto beyond =
      error("VALIDATION",
            "Total return quantity cannot exceed the quantity delivered on the source order line");
  for (const auto& id : {here, there}) {
    EXPECT_EQ(failed("returns_complete_sales_return", {{"id", id}}), beyond) << id;
    EXPECT_EQ(ok("returns_get_sales_return", {{"id", id}})["status"], "approved") << id;
    EXPECT_EQ(money_rows(id), 0) << id;
  }
  EXPECT_EQ(on_hand(p), "100.0000");
  EXPECT_EQ(balance(), "300.0000");
  EXPECT_TRUE(outbox().empty());

  // Once the other return is cancelled, this one is completed.
  ok("returns_cancel_sales_return", {{"id", there}, {"reason", "Entered twice"}});
  EXPECT_EQ(complete(here)["status"], "completed");
  EXPECT_EQ(on_hand(p), "115.0000");
  EXPECT_EQ(balance(), "150.0000");
}

TEST_F(SalesReturnCreditTest, OnlyAPostedIncomingNoteCountsAsTheCreditNote) {
  const auto money = [&](const std::string& id, const std::string& type,
                         const std::string& status) {
    exec(
        "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, amount, reference_type, "
        "reference_id, status, created_by, created_at, updated_at) VALUES ($1, $2, $3, "
        "'2026-03-11', '10', 'sales_return', $4, $5, $6, '2026-03-11T09:00:00Z', "
        "'2026-03-11T09:00:00Z')",
        {Uuid::new_v4().to_string(), tenant.to_string(), type, id, status, user.to_string()});
  };
  // A posted note already there: none is added. A draft or an outgoing one
  // is no note: completion writes it.
  struct Case {
    const char* type;
    const char* status;
    std::int64_t rows_after;
    const char* credit;
  };
  for (const Case& c : {Case{"in", "posted", 1, "10.0000"}, Case{"in", "draft", 2, "20.0000"},
                        Case{"out", "posted", 2, "20.0000"}}) {
    const std::string id = approved(json::array({item(p, "2", "10", line_p)}))["id"];
    money(id, c.type, c.status);
    const auto done = complete(id);
    EXPECT_EQ(credit_of(id)[0], c.credit) << c.type << " " << c.status;
    // The answer reads the note that counts, the one found or the one written.
    EXPECT_EQ(done["creditAmount"], c.credit) << c.type << " " << c.status;
    EXPECT_EQ(money_rows(id), c.rows_after) << c.type << " " << c.status;
  }
  // A return worth nothing completes without a note; there is nothing to settle.
  const std::string free = approved(json::array({item(p, "1", "0", line_p)}))["id"];
  complete(free);
  EXPECT_EQ(money_rows(free), 0);
  EXPECT_EQ(settle_fails({{"id", free}, {"deductionAmount", "1"}}),
            error("VALIDATION", "sales return has no credit note"));
}

TEST_F(SalesReturnCreditTest, ClawbackGivesBackWhatTheReturnedQuantitiesEarnedAtMost) {
  // 10 % and 50 % of the order level, a fixed amount, and a salesman whose
  // lines never earned: 5 P back at 10 earns 5 and 25.
  const std::string ten = salesman("Ten", "percentage", "10", "26");
  const std::string half = salesman("Half", "percentage", "50", "3");
  const std::string fixed = salesman("Fixed", "fixed_amount", "500", "500");
  const std::string idle = salesman("Idle", "percentage", "20", "");
  const std::string first = approved(json::array({item(p, "5", "10", line_p)}))["id"];
  clear_outbox();
  complete(first);
  EXPECT_EQ(clawbacks(ten), (std::vector<std::string>{"5.0000"}));
  EXPECT_EQ(clawbacks(half), (std::vector<std::string>{"3.0000"}));  // only 3 was earned
  EXPECT_TRUE(clawbacks(fixed).empty());
  EXPECT_TRUE(clawbacks(idle).empty());
  EXPECT_EQ(recorded_set().count("commission_entries create 0"), 1U);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = "
                  "'commission_entries'"),
            2);

  // A second return: what is left net is the limit (26 - 5 - 15 = 6 of 10's).
  const std::string second = approved(json::array({item(p, "15", "10", line_p)}))["id"];
  complete(second);
  EXPECT_EQ(clawbacks(ten), (std::vector<std::string>{"5.0000", "15.0000"}));
  EXPECT_EQ(clawbacks(half), (std::vector<std::string>{"3.0000"}));
  // Salesmen of a bill take back only that bill's lines.
  const std::string bill = salesman("Bill", "percentage", "10", "100", "B-2");
  const std::string third = approved(json::array({item(q, "6", "10", line_q)}))["id"];
  complete(third);
  EXPECT_TRUE(clawbacks(bill).empty());
  EXPECT_EQ(clawbacks(ten), (std::vector<std::string>{"5.0000", "15.0000", "6.0000"}));
}

// The order's salesmen saved again replace their assignment rows, while what
// was earned stays with the rows it was earned under: a salesman gives back
// what he still holds on the order, whichever of his rows earned it.
TEST_F(SalesReturnCreditTest, ClawbackReachesWhatTheSalesmanEarnedBeforeHisRowWasReplaced) {
  const std::string earlier = salesman("Ten", "percentage", "10", "22");
  const std::string employee =
      column("SELECT employee_id AS v FROM sales_order_bill_salesmen WHERE id = $1", {earlier});
  exec("UPDATE sales_order_bill_salesmen SET deleted_at = '2026-03-06T10:00:00Z' WHERE id = $1",
       {earlier});
  const std::string now = Uuid::new_v4().to_string();
  exec(
      "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, employee_id, "
      "commission_type, commission_value) VALUES ($1, $2, $3, $4, 'percentage', '10')",
      {now, tenant.to_string(), order["id"].get<std::string>(), employee});
  // 5 P back at 10 earned 5 of the 22, 15 more P earned 15; 6 Q earned 6, of
  // which 2 is left.
  complete(approved(json::array({item(p, "5", "10", line_p)}))["id"]);
  EXPECT_EQ(clawbacks(now), (std::vector<std::string>{"5.0000"}));
  complete(approved(json::array({item(p, "15", "10", line_p)}))["id"]);
  EXPECT_EQ(clawbacks(now), (std::vector<std::string>{"5.0000", "15.0000"}));
  complete(approved(json::array({item(q, "6", "10", line_q)}))["id"]);
  EXPECT_EQ(clawbacks(now), (std::vector<std::string>{"5.0000", "15.0000", "2.0000"}));
  EXPECT_TRUE(clawbacks(earlier).empty());
}

TEST_F(SalesReturnCreditTest, SettlementRefusesAnythingBeyondTheOpenCredit) {
  const std::string id = approved(json::array({item(p, "15", "10", line_p)}))["id"];
  const std::string before = approved(json::array({item(p, "1", "10", line_p)}))["id"];
  EXPECT_EQ(settle_fails({{"id", before}, {"deductionAmount", "1"}}),
            error("VALIDATION", "only completed sales returns have credit to settle"));
  complete(id);
  const std::string open_order = [&] {
    const auto o = create(request(json::array({line(p, "10", "10")})));
    return ok("trading_confirm_sales_order", {{"id", o["id"]}})["id"].get<std::string>();
  }();
  const std::string draft_order = create(request(json::array({line(p, "1", "10")})))["id"];
  const std::string other_customer = [&] {
    auto r = request(json::array({line(p, "1", "10")}));
    r["customerId"] = customer("Other Traders")["id"];
    const auto o = create(r);
    return ok("trading_confirm_sales_order", {{"id", o["id"]}})["id"].get<std::string>();
  }();
  const auto apply = [](const std::string& order_id, const std::string& amount) {
    return json::array({{{"salesOrderId", order_id}, {"amount", amount}}});
  };
  clear_outbox();
  const std::string method = "cash refund requires a payment method and a non-negative amount";
  const std::string exceeds = "settlement exceeds open customer credit";
  struct Case {
    const char* name;
    json req;
    json answer;
  };
  const std::vector<Case> table = {
      {"cash without a method", {{"id", id}, {"cashAmount", "10"}}, error("VALIDATION", method)},
      {"negative cash",
       {{"id", id}, {"cashAmount", "-1"}, {"cashMethod", "cash"}},
       error("VALIDATION", method)},
      {"negative deduction",
       {{"id", id}, {"deductionAmount", "-1"}},
       error("VALIDATION", "deduction must not be negative")},
      {"an application of zero",
       {{"id", id},
        {"cashAmount", "5"},
        {"cashMethod", "cash"},
        {"applications", apply(open_order, "0")}},
       error("VALIDATION", "settlement amounts must be greater than zero")},
      {"nothing once stored",
       {{"id", id}, {"cashAmount", "0.00004"}, {"cashMethod", "cash"}},
       error("VALIDATION", "enter a cash refund, deduction or sales order application")},
      {"one ten-thousandth beyond",
       {{"id", id}, {"cashAmount", "100"}, {"cashMethod", "bank"}, {"deductionAmount", "50.0001"}},
       error("VALIDATION", exceeds)},
      {"an unknown order",
       {{"id", id}, {"applications", apply(Uuid::new_v4().to_string(), "1")}},
       error("VALIDATION", "Sales order not found")},
      {"a draft order",
       {{"id", id}, {"applications", apply(draft_order, "1")}},
       error("VALIDATION", "sales order must belong to this customer and be open")},
      {"another customer's order",
       {{"id", id}, {"applications", apply(other_customer, "1")}},
       error("VALIDATION", "sales order must belong to this customer and be open")},
      {"more than the order's total",
       {{"id", id}, {"applications", apply(open_order, "100.0001")}},
       error("VALIDATION", "payment allocation would exceed order total or order was not found")},
      {"an unknown return",
       {{"id", Uuid::new_v4().to_string()}, {"deductionAmount", "1"}},
       error("SALES_RETURN_NOT_FOUND", kGeneric)},
  };
  for (const auto& c : table) EXPECT_EQ(settle_fails(c.req), c.answer) << c.name;
  EXPECT_EQ(credit_of(id), json::array({"150.0000", "0.0000", "150.0000"}));
  EXPECT_EQ(paid(open_order), "0.0000");
  EXPECT_TRUE(outbox().empty());
  grant_returns({"sales_return:read"});
  EXPECT_EQ(settle_fails({{"id", id}, {"deductionAmount", "1"}}),
            error("FORBIDDEN", "Unauthorized: sales_return:refund"));
}

TEST_F(SalesReturnCreditTest, SettlementSpendsTheCreditToTheLastTenThousandth) {
  const std::string id = approved(json::array({item(p, "15", "10", line_p)}))["id"];
  complete(id);
  const std::string order_id = order["id"];
  const std::string open_order = [&] {
    const auto o = create(request(json::array({line(p, "10", "10")})));
    return ok("trading_confirm_sales_order", {{"id", o["id"]}})["id"].get<std::string>();
  }();
  // 300 + 100 of orders less 150 of credit.
  EXPECT_EQ(balance(), "250.0000");
  clear_outbox();

  // 30 back in cash, 40 on the new order in two parts, 10 kept for handling.
  EXPECT_EQ(
      settle({{"id", id},
              {"cashAmount", "30"},
              {"cashMethod", "cash"},
              {"applications", json::array({{{"salesOrderId", open_order}, {"amount", "25"}},
                                            {{"salesOrderId", open_order}, {"amount", "15"}}})},
              {"deductionAmount", "10"},
              {"deductionReason", "  handling  "}}),
      nullptr);
  EXPECT_EQ(credit_of(id), json::array({"150.0000", "80.0000", "70.0000"}));
  EXPECT_EQ(paid(open_order), "40.0000");
  EXPECT_EQ(paid(order_id), "0.0000");
  // Cash and the deduction go back on the customer's account; an
  // application only moves credit onto an order.
  EXPECT_EQ(balance(), "290.0000");
  std::vector<std::string> outgoing;
  for (const auto& r : pool_->fetch_all("SELECT method, printf('%.4f', amount) AS amount, notes "
                                        "FROM transactions WHERE reference_id = $1 AND tx_type = "
                                        "'out' AND status = 'posted' ORDER BY amount",
                                        {persistence::db::Value::text(id)}))
    outgoing.push_back(r.text("method") + " " + r.text("amount") + " " + r.text("notes"));
  EXPECT_EQ(outgoing, (std::vector<std::string>{"credit 10.0000 handling",
                                                "cash 30.0000 Sales return credit refund"}));
  EXPECT_EQ(recorded(),
            sorted({"transaction_allocations create 0", "transaction_allocations create 0",
                    "transactions update 0", "transactions create 0", "transactions create 0",
                    "audit_logs create 0"}));

  // The rest, exactly: an application keeps the earlier ones and the
  // deduction without a reason gets its own note.
  clear_outbox();
  settle({{"id", id},
          {"applications", json::array({{{"salesOrderId", open_order}, {"amount", "60"}}})},
          {"deductionAmount", "10"},
          {"deductionReason", "   "}});
  EXPECT_EQ(credit_of(id), json::array({"150.0000", "150.0000", "0.0000"}));
  EXPECT_EQ(paid(open_order), "100.0000");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transaction_allocations WHERE deleted_at IS NULL"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions WHERE notes = 'Sales return "
                  "deduction'"),
            1);
  EXPECT_EQ(balance(), "300.0000");
  // Nothing is left: the smallest amount more is refused.
  EXPECT_EQ(settle_fails({{"id", id}, {"deductionAmount", "0.0001"}}),
            error("VALIDATION", "settlement exceeds open customer credit"));
}

// A refund is dated on the day it is paid, the workspace's business day
// (Karachi, UTC+5 all year), not on the return's own day (2026-03-10) nor
// on the UTC day: the runs with the clock moved across midnight put it on
// either side of the zone's midnight. Its deduction is dated alike; the
// credit note keeps the return's day.
TEST_F(SalesReturnCreditTest, ARefundIsDatedOnTheBusinessDayItIsPaid) {
  const std::string id = approved(json::array({item(p, "15", "10", line_p)}))["id"];
  complete(id);
  const std::string before = business_today();
  settle({{"id", id},
          {"cashAmount", "30"},
          {"cashMethod", "cash"},
          {"deductionAmount", "10"},
          {"deductionReason", "handling"}});
  const std::string after = business_today();
  for (const auto& r : pool_->fetch_all(
           "SELECT tx_type, tx_date FROM transactions WHERE reference_id = $1 ORDER BY tx_type",
           {persistence::db::Value::text(id)})) {
    if (r.text("tx_type") == "in") {
      EXPECT_EQ(r.text("tx_date"), "2026-03-10");
    } else {
      const std::string day = r.text("tx_date");
      EXPECT_TRUE(day == before || day == after) << day << " " << before;
    }
  }
  EXPECT_EQ(money_rows(id), 3);
}

TEST_F(SalesReturnCreditTest, ReallocatingTheCreditNoteKeepsToWhatIsNotPaidBack) {
  const std::string id = approved(json::array({item(p, "15", "10", line_p)}))["id"];
  complete(id);
  // An order of 200: room for the whole note.
  const std::string open_order = [&] {
    const auto o = create(request(json::array({line(p, "20", "10")})));
    return ok("trading_confirm_sales_order", {{"id", o["id"]}})["id"].get<std::string>();
  }();
  // 30 of the 150 paid back in cash, 40 applied to the order: 80 stays open.
  settle({{"id", id},
          {"cashAmount", "30"},
          {"cashMethod", "cash"},
          {"applications", json::array({{{"salesOrderId", open_order}, {"amount", "40"}}})}});
  const auto note = [&] {
    return pool_->fetch_one(
        "SELECT id, version FROM transactions WHERE reference_type = 'sales_return' AND "
        "reference_id = $1 AND tx_type = 'in'",
        {persistence::db::Value::text(id)});
  };
  const auto reallocate = [&](const std::string& amount) {
    const auto n = note();
    return json{{"req",
                 {{"id", n.text("id")},
                  {"version", n.i64("version")},
                  {"allocations", json::array({FinanceCommands::allocation(
                                      "sales_order", open_order, amount)})}}}};
  };
  // The note's allocations may reach what the cash refund left of it (120),
  // not its whole amount: 150 on the order and 30 in cash would credit the
  // customer 180 for goods worth 150.
  EXPECT_EQ(failed("finance_allocate_transaction", reallocate("120.0001")),
            error("VALIDATION", "settlement exceeds open customer credit"));
  EXPECT_EQ(failed("finance_allocate_transaction", reallocate("150")),
            error("VALIDATION", "settlement exceeds open customer credit"));
  EXPECT_EQ(credit_of(id), json::array({"150.0000", "70.0000", "80.0000"}));
  EXPECT_EQ(paid(open_order), "40.0000");
  // Within it the note is reallocated as before.
  ok("finance_allocate_transaction", reallocate("100"));
  EXPECT_EQ(credit_of(id), json::array({"150.0000", "130.0000", "20.0000"}));
  EXPECT_EQ(paid(open_order), "100.0000");
}

}  // namespace
}  // namespace ferrovane::testing
