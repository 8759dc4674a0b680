// A delivery's road through the real engine on a migrated SQLCipher file:
// dispatch takes the goods out of stock at the source location and ships
// the order's lines, delivered finishes it (and the order with its last
// delivery), a planned delivery may be cancelled with a reason, and its
// driver set or taken off; every step from every status, the refusals that
// write nothing, reservations, commission earned once and the branch rule.

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "delivery_fixture.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "support/statement_trace.hpp"

namespace ferrovane::testing {
namespace {

// The text the tests expect beside INVALID_STATUS_TRANSITION, CONFLICT, DRIVER_REQUIRED and
// DRIVER_NOT_FOUND. VALIDATION, FORBIDDEN and INVALID_ID answers carry wording of their own.
constexpr std::string_view kGenericDeliveryRoad =
    "An unexpected error occurred. Please contact support if this persists.";

class DeliveryRoadTest : public DeliveryCommands {
 protected:
  void SetUp() override {
    // Must come before the driver is made: it grants the permissions, driver:create among them,
    // that the helper's command runs under.
    DeliveryCommands::SetUp();
    driver_id = driver("Karim", {{"vehicleNumber", "LEA-1"}})["id"].get<std::string>();
  }
  // A planned delivery of `quantity` of the order's line `i`, with the driver.
  json planned(const json& order, const std::string& quantity, std::size_t i = 0) {
    // `quantity` goes in as the line's stock quantity, and the source stays branch A, which is
    // also where on_hand() looks. Each call makes a new delivery, so two calls on one order line
    // add up against what was ordered.
    json req = delivery_request(order, json::array({item(order, i, quantity)}));
    req["driverId"] = driver_id;
    return deliver(req);
  }
  // For commands whose payload is the bare id. Cancelling also needs a reason and assigning a
  // driver wraps its fields in `input`, so the tests call those directly.
  json move(const std::string& command, const json& d) { return ok(command, {{"id", d["id"]}}); }
  // The workspace's pool opened again on connections that `trace()` notes
  // (emptied here); answers the file.
  std::filesystem::path reopen_traced() {
    // The pool is closed before its file is opened again, and both pool_ and state_->db are then
    // pointed at the new one, so that neither holder is left with the closed pool.
    pool_->close();
    const auto file = dir_ / "local.db";
    pool_ = traced_pool(options(file), trace());
    state_->db = pool_;
    // Emptied last: the trace is static and shared by the tests of one process, so it may hold
    // statements of an earlier test or of the reopening itself.
    trace().clear();
    return file;
  }
  // Outlives the pool, whose connections the fixture closes after the test.
  static StatementTrace& trace() {
    static StatementTrace t;
    return t;
  }
  std::string on_hand(const std::string& product) {
    return column(
        "SELECT quantity_on_hand AS v FROM stock_snapshots WHERE product_id = $1 AND "
        "location_id = $2",
        {product, branch_a});
  }
  // Counts the whole ledger, not one delivery's rows. That works as a "nothing moved" check
  // because the fixture's opening stock and confirming an order leave no rows here: the count is 0
  // until a dispatch.
  std::int64_t ledger_rows() { return count("SELECT COUNT(*) AS n FROM inventory_ledger"); }
  // Reads the stored line by the id in `order`, so an order answered before a dispatch can still
  // be passed in; its own figures would be stale. order_status() works the same way.
  std::string shipped(const json& order, std::size_t i = 0) {
    return column("SELECT shipped_stock_quantity AS v FROM sales_order_items WHERE id = $1",
                  {order["items"][i]["id"]});
  }
  std::string order_status(const json& order) {
    return column("SELECT status AS v FROM sales_orders WHERE id = $1", {order["id"]});
  }

  std::string driver_id;
};

// Five pieces go out as 3 and then 2, from an opening stock of 100. After the first dispatch 97
// are on hand, 3 are shipped and 5 - 3 = 2 stay reserved; after the second, 95 on hand and none
// reserved. The order completes when the last delivery is marked delivered.
TEST_F(DeliveryRoadTest, DispatchAndDeliveryShipTheOrderUntilItIsComplete) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  EXPECT_EQ(reserved(p), "5.0000");
  const auto first = planned(order, "3");

  const auto dispatched = move("logistics_dispatch_delivery", first);
  EXPECT_EQ(dispatched["status"], "dispatched");
  EXPECT_TRUE(dispatched.contains("dispatchedAt"));
  EXPECT_EQ(dispatched["version"], 1);
  // Activity is listed newest first: index 0 holds the dispatch here and the delivered step
  // further down.
  EXPECT_EQ(dispatched["activity"][0]["action"], "dispatched");
  EXPECT_EQ(dispatched["activity"][0]["actorName"], "Olive Owner");
  EXPECT_EQ(on_hand(p), "97.0000");
  // Goods leaving stock are booked as a negative quantity, and the row is tied to the delivery,
  // not to the order.
  EXPECT_EQ(column("SELECT quantity AS v FROM inventory_ledger WHERE reference_id = $1 AND "
                   "reference_type = 'delivery' AND movement_type = 'sale'",
                   {first["id"]}),
            "-3.0000");
  EXPECT_EQ(
      column("SELECT notes AS v FROM inventory_ledger WHERE reference_id = $1", {first["id"]}),
      "Delivery dispatch " + first["deliveryNumber"].get<std::string>() + " (" +
          order["soNumber"].get<std::string>() + ")");
  EXPECT_EQ(shipped(order), "3.0000");
  EXPECT_EQ(reserved(p), "2.0000") << "what the order still has to ship stays reserved";
  EXPECT_EQ(order_status(order), "confirmed") << "dispatching never completes an order";

  // The business day is read on both sides of the command, so a run that crosses midnight in
  // between still accepts the date stored.
  const std::string today_before = business_today();
  const auto delivered = move("logistics_mark_delivery_delivered", first);
  const std::string today_after = business_today();
  EXPECT_EQ(delivered["status"], "delivered");
  EXPECT_TRUE(delivered.contains("deliveredAt"));
  EXPECT_EQ(delivered["lineItems"][0]["deliveredQuantity"], "3.0000");
  EXPECT_EQ(delivered["activity"][0]["action"], "delivered");
  EXPECT_EQ(order_status(order), "confirmed") << "two pieces are still to come";
  EXPECT_TRUE(on_business_day(get(order["id"])["deliveryDate"], today_before, today_after))
      << get(order["id"])["deliveryDate"];
  EXPECT_EQ(ledger_rows(), 1) << "delivering moves no stock";

  const auto second = planned(order, "2");
  move("logistics_dispatch_delivery", second);
  move("logistics_mark_delivery_delivered", second);
  EXPECT_EQ(order_status(order), "completed");
  EXPECT_EQ(on_hand(p), "95.0000");
  EXPECT_EQ(column("SELECT quantity_on_hand AS v FROM stock_snapshots WHERE product_id = $1", {p}),
            "95.0000");
  EXPECT_EQ(reserved(p), "0.0000");
}

// A dispatch of many products works their reservations out again together:
// each is what the branch's confirmed orders still have to ship of it,
// whatever other orders of other branches or not confirmed hold of it, and
// a product it does not ship keeps its figure.
TEST_F(DeliveryRoadTest, ADispatchOfManyProductsLeavesEachReservationAsTheOpenLinesGiveIt) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  const std::string r = product("P-3");
  // The orders are laid out so that each wrong way of summing gives a different figure. In branch
  // A, P-1 has 5 + 3 = 8 open, P-2 has 4 and P-3 has 2 + 1 = 3; the 7 in branch B and the draft's
  // 9 must stay out of those sums.
  const auto order = confirmed_order({{p, "5"}, {q, "4"}, {r, "2"}});
  confirmed_order({{p, "3"}, {r, "1"}});
  // Gives P-1 a stock row in branch B with nothing reserved, so that confirming the order there
  // has a row to raise to 7.
  exec(
      "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
      "quantity_reserved) VALUES ($1, $2, $3, $4, '100.0000', '0.0000')",
      {Uuid::new_v4().to_string(), tenant.to_string(), p, branch_b});
  confirmed_order({{p, "7"}}, json::array(), branch_b);
  create(request(json::array({line(q, "9", "50")})));  // a draft reserves nothing
  ASSERT_EQ(reserved(p), "8.0000");

  // Ships P-1 in full and one piece of P-2, and leaves P-3 out. Expected in branch A: P-1 0 + 3 =
  // 3, P-2 4 - 1 = 3 and P-3 unchanged at 3. Counting branch B would give 10 for P-1, and counting
  // the draft 12 for P-2.
  json req = delivery_request(order, json::array({item(order, 0, "5"), item(order, 1, "1")}));
  req["driverId"] = driver_id;
  move("logistics_dispatch_delivery", deliver(req));
  EXPECT_EQ(reserved(p), "3.0000") << "shipped in full: the other order's 3 alone";
  EXPECT_EQ(reserved(q), "3.0000");
  EXPECT_EQ(reserved(r), "3.0000");
  EXPECT_EQ(column("SELECT quantity_reserved AS v FROM stock_snapshots WHERE product_id = $1 AND "
                   "location_id = $2",
                   {p, branch_b}),
            "7.0000");
}

// Each command from each status: only planned -> dispatched -> delivered,
// planned -> cancelled, and a driver change before the end.
TEST_F(DeliveryRoadTest, EveryStepFromEveryStatus) {
  const std::string p = product("P-1");
  // Large enough for every case: four commands times four statuses make 16 deliveries of one
  // piece, so neither the ordered quantity runs out nor does the order complete midway and change
  // the later answers.
  const auto order = confirmed_order({{p, "100"}});
  // Walks a new delivery to `status` through the real commands, passing through dispatched on the
  // way to delivered. The JSON returned is the one from creation, so its id is usable but its
  // status still says planned.
  const auto in_status = [&](const std::string& status) {
    auto d = planned(order, "1");
    if (status == "dispatched" || status == "delivered") move("logistics_dispatch_delivery", d);
    if (status == "delivered") move("logistics_mark_delivery_delivered", d);
    if (status == "cancelled") ok("logistics_cancel_delivery", {{"id", d["id"]}, {"reason", "x"}});
    return d;
  };
  struct Step {
    std::string command;
    json extra;
    std::map<std::string, std::string> outcome;  // status -> code ("" passes)
  };
  // The driver command refuses a finished delivery with CONFLICT, while the three status commands
  // answer INVALID_STATUS_TRANSITION.
  const std::vector<Step> steps = {
      {"logistics_dispatch_delivery",
       json::object(),
       {{"planned", ""},
        {"dispatched", "INVALID_STATUS_TRANSITION"},
        {"delivered", "INVALID_STATUS_TRANSITION"},
        {"cancelled", "INVALID_STATUS_TRANSITION"}}},
      {"logistics_mark_delivery_delivered",
       json::object(),
       {{"planned", "INVALID_STATUS_TRANSITION"},
        {"dispatched", ""},
        {"delivered", "INVALID_STATUS_TRANSITION"},
        {"cancelled", "INVALID_STATUS_TRANSITION"}}},
      {"logistics_cancel_delivery",
       {{"reason", "customer closed"}},
       {{"planned", ""},
        {"dispatched", "INVALID_STATUS_TRANSITION"},
        {"delivered", "INVALID_STATUS_TRANSITION"},
        {"cancelled", "INVALID_STATUS_TRANSITION"}}},
      {"logistics_assign_delivery_driver",
       json::object(),
       {{"planned", ""}, {"dispatched", ""}, {"delivered", "CONFLICT"}, {"cancelled", "CONFLICT"}}},
  };
  for (const auto& step : steps) {
    for (const auto& [status, code] : step.outcome) {
      SCOPED_TRACE(step.command + " from " + status);
      const auto d = in_status(status);
      json payload = step.extra;
      if (step.command == "logistics_assign_delivery_driver") {
        payload["input"] = {{"id", d["id"]}, {"driverId", driver_id}};
      } else {
        payload["id"] = d["id"];
      }
      // Taken after in_status(), which itself books stock for the dispatched and delivered cases;
      // an earlier count would blame those rows on the command under test.
      const auto before = ledger_rows();
      const auto answer = call(step.command, payload);
      if (code.empty()) {
        EXPECT_TRUE(answer.ok) << answer.json_text;
      } else {
        // A refusal is compared as a whole error, then the delivery is read again: its status and
        // the ledger must be as they were before the call.
        EXPECT_EQ(json::parse(answer.json_text), error(code, kGenericDeliveryRoad));
        EXPECT_EQ(get_delivery(d["id"])["status"], status);
        EXPECT_EQ(ledger_rows(), before);
      }
    }
  }
}

// Each case makes a delivery that was valid when planned and then changes what it depends on, so
// that the refusal comes from the checks at dispatch. The counts at the end cover all of them
// together.
TEST_F(DeliveryRoadTest, RefusedDispatchesWriteNothing) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  const auto order = confirmed_order({{p, "5"}, {q, "5"}});

  // Without a driver.
  const auto bare = deliver(delivery_request(order, json::array({item(order, 0, "1")})));
  EXPECT_EQ(failed("logistics_dispatch_delivery", {{"id", bare["id"]}}),
            error("DRIVER_REQUIRED", kGenericDeliveryRoad));

  // Shipped on another device meanwhile: 4 of 5 already out, this one ships 2.
  const auto late = planned(order, "2");
  // Written straight to the table after planning. The delivery's 2 still fitted the 5 ordered when
  // it was made; at dispatch 4 + 2 = 6 does not.
  exec(
      "UPDATE sales_order_items SET shipped_quantity = '4', shipped_stock_quantity = '4' WHERE "
      "id = $1",
      {order["items"][0]["id"]});
  EXPECT_EQ(failed("logistics_dispatch_delivery", {{"id", late["id"]}}),
            error("CONFLICT", kGenericDeliveryRoad));

  // A line taken off the order since the delivery was planned.
  const auto gone = planned(order, "1", 1);
  // The line is marked deleted, not removed, so its row is still there and the dispatch has to
  // look at deleted_at. The answer names the product so that the user can find the line.
  exec("UPDATE sales_order_items SET deleted_at = '2026-03-02T00:00:00Z' WHERE id = $1",
       {order["items"][1]["id"]});
  EXPECT_EQ(failed("logistics_dispatch_delivery", {{"id", gone["id"]}}),
            error("VALIDATION",
                  "\"Product P-2 (P-2)\" is no longer on this sales order. Delete it from this "
                  "delivery and save again."));

  // The order cancelled.
  const auto other = confirmed_order({{p, "5"}});
  const auto of_cancelled = planned(other, "1");
  exec("UPDATE sales_orders SET status = 'cancelled' WHERE id = $1", {other["id"]});
  EXPECT_EQ(failed("logistics_dispatch_delivery", {{"id", of_cancelled["id"]}}),
            error("CONFLICT", kGenericDeliveryRoad));

  // Together these show that no refusal got halfway: no ledger row, stock still at the opening 100
  // and every delivery still planned.
  EXPECT_EQ(ledger_rows(), 0);
  EXPECT_EQ(on_hand(p), "100.0000");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM deliveries WHERE status <> 'planned'"), 0);
  EXPECT_EQ(failed("logistics_dispatch_delivery", {{"id", "xyz"}}),
            error("INVALID_ID", "Invalid identifier: xyz"));
}

// Two orders share the product: a draft for 4, which reserves nothing, and a confirmed one for 3.
// Dispatching the draft takes stock from 100 to 96, but taking its 4 off the reservation as well
// would eat into the 3 held for the other order.
TEST_F(DeliveryRoadTest, ADraftOrderShipsWithoutTouchingReservations) {
  const std::string p = product("P-1");
  const auto draft = create(request(json::array({line(p, "4", "10")})));
  const auto confirmed = confirmed_order({{p, "3"}});
  EXPECT_EQ(reserved(p), "3.0000");
  const auto d = planned(draft, "4");
  move("logistics_dispatch_delivery", d);
  EXPECT_EQ(on_hand(p), "96.0000");
  EXPECT_EQ(reserved(p), "3.0000") << "the draft reserved nothing; the confirmed order still does";
  move("logistics_mark_delivery_delivered", d);
  EXPECT_EQ(order_status(draft), "draft") << "a draft order is left as it is";
  (void)confirmed;
}

// The order is worth 5 x 50 = 250, and the delivery charge billed to the customer lifts it to 280.
// Cancelling must bring back exactly the earlier total and leave no live charge row.
TEST_F(DeliveryRoadTest, CancellingNeedsAReasonAndTakesTheChargeOffTheOrder) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  const auto total = order_total(order["id"]);
  json req = delivery_request(order, json::array({item(order, 0, "2")}));
  req["deliveryChargeAmount"] = "30";
  req["deliveryChargeBilledTo"] = "customer";
  const auto d = deliver(req);
  EXPECT_NE(order_total(order["id"]), total);

  // Taking the permission away first makes the order of checks visible: a blank reason still
  // answers VALIDATION, and a proper one then reaches FORBIDDEN.
  grant_all({"delivery:update"});
  // Three forms of no reason: the key left out (the null entry is never put in the payload), an
  // empty string and blanks.
  for (const json& reason : {json(), json(""), json("   ")}) {
    json payload{{"id", d["id"]}};
    if (!reason.is_null()) payload["reason"] = reason;
    EXPECT_EQ(failed("logistics_cancel_delivery", payload),
              error("VALIDATION", "Reason is required when voiding a delivery"))
        << "the reason is checked before the permission";
  }
  EXPECT_EQ(failed("logistics_cancel_delivery", {{"id", d["id"]}, {"reason", "x"}}),
            error("FORBIDDEN", "Unauthorized: delivery:update"));
  // Cancelling needs delivery:update again from here on.
  grant_all();

  const auto cancelled =
      ok("logistics_cancel_delivery", {{"id", d["id"]}, {"reason", "  shop closed "}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["activity"][0]["action"], "cancelled");
  // Blanks count as no reason in the check, yet an accepted reason is stored with its outer
  // spaces.
  EXPECT_EQ(cancelled["activity"][0]["reason"], "  shop closed ") << "kept as sent";
  EXPECT_EQ(order_total(order["id"]), total) << "the charge left the order";
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_order_charges WHERE deleted_at IS NULL"), 0);
  // A planned delivery has taken nothing out of stock, so cancelling it books no return and the
  // order's 5 pieces stay reserved.
  EXPECT_EQ(ledger_rows(), 0);
  EXPECT_EQ(reserved(p), "5.0000");
}

// One piece at 50 plus the charge of 30 makes 80, all of it paid. Taking the charge off would
// leave 80 paid against a total of 50, so the cancel is refused as a whole: the delivery stays
// planned and the charge stays on the order.
TEST_F(DeliveryRoadTest, ACancelThatWouldLeavePaymentsAboveTheTotalIsRefused) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "1"}});  // 50
  json req = delivery_request(order, json::array({item(order, 0, "1")}));
  req["deliveryChargeAmount"] = "30";
  req["deliveryChargeBilledTo"] = "customer";
  const auto d = deliver(req);
  pay(order["id"], "80");
  const auto answer = failed("logistics_cancel_delivery", {{"id", d["id"]}, {"reason", "x"}});
  EXPECT_EQ(answer["code"], "VALIDATION");
  EXPECT_EQ(get_delivery(d["id"])["status"], "planned");
  EXPECT_EQ(order_total(order["id"]), "80.0000");
}

// The vehicle follows the driver: LEA-1 replaces the number typed on the delivery, and the next
// driver, who has none, clears it instead of leaving the previous driver's vehicle behind.
TEST_F(DeliveryRoadTest, TheDriverIsSetOrTakenOffWithItsVehicle) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  json req = delivery_request(order, json::array({item(order, 0, "1")}));
  req["vehicleNumber"] = "OLD-9";
  const auto d = deliver(req);
  const auto assigned = ok("logistics_assign_delivery_driver",
                           {{"input", {{"id", d["id"]}, {"driverId", driver_id}}}});
  EXPECT_EQ(assigned["driverId"], driver_id);
  EXPECT_EQ(assigned["vehicleNumber"], "LEA-1") << "the driver's vehicle";
  EXPECT_EQ(assigned["activity"][0]["action"], "driver_assigned");

  const std::string walker = driver("Walker")["id"];
  exec("UPDATE drivers SET status = 'inactive' WHERE id = $1", {walker});
  const auto other =
      ok("logistics_assign_delivery_driver", {{"input", {{"id", d["id"]}, {"driverId", walker}}}});
  EXPECT_EQ(other["driverId"], walker) << "an inactive driver may be assigned";
  EXPECT_FALSE(other.contains("vehicleNumber"));

  // An explicit null takes the driver off. The field is then absent from the answer, not null, and
  // the activity records an action of its own.
  const auto off =
      ok("logistics_assign_delivery_driver", {{"input", {{"id", d["id"]}, {"driverId", nullptr}}}});
  EXPECT_FALSE(off.contains("driverId"));
  EXPECT_EQ(off["activity"][0]["action"], "driver_unassigned");

  EXPECT_EQ(failed("logistics_assign_delivery_driver",
                   {{"input", {{"id", d["id"]}, {"driverId", Uuid::new_v4().to_string()}}}}),
            error("DRIVER_NOT_FOUND", kGenericDeliveryRoad));
  // With both ids malformed, the delivery's is the one reported. A malformed driver id gives
  // INVALID_ID, while a well-formed one that matches no driver gives DRIVER_NOT_FOUND above.
  EXPECT_EQ(
      failed("logistics_assign_delivery_driver", {{"input", {{"id", "abc"}, {"driverId", "xyz"}}}}),
      error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("logistics_assign_delivery_driver",
                   {{"input", {{"id", d["id"]}, {"driverId", "xyz"}}}}),
            error("INVALID_ID", "Invalid identifier: xyz"));
}

// Saving and dispatching succeed or fail together, both for a new delivery and for an edited one.
// Stock goes from 100 to 98 with the new delivery's 2 and to 95 with the edited one's 3, which
// ships the order's 5 in full.
TEST_F(DeliveryRoadTest, SaveAndDispatchIsOneChange) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  json req = delivery_request(order, json::array({item(order, 0, "2")}));
  EXPECT_EQ(failed("logistics_create_and_dispatch_delivery", {{"req", req}}),
            error("DRIVER_REQUIRED", kGenericDeliveryRoad));
  req["driverId"] = driver_id;

  // A dispatch that fails leaves no delivery and no number drawn.
  exec(
      "UPDATE sales_order_items SET shipped_quantity = '4', shipped_stock_quantity = '4' WHERE "
      "id = $1",
      {order["items"][0]["id"]});
  EXPECT_EQ(failed("logistics_create_and_dispatch_delivery", {{"req", req}}),
            error("CONFLICT", kGenericDeliveryRoad));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM deliveries"), 0);
  // Zero is the right figure because no delivery has been saved yet in this test; a sequence row
  // would mean that the failed command had used up a number.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM document_sequences WHERE doc_type = 'delivery'"), 0);
  // Undoes the change above. It has no WHERE because the order's line is the only one in this
  // test.
  exec("UPDATE sales_order_items SET shipped_quantity = '0', shipped_stock_quantity = '0'");

  const auto created = ok("logistics_create_and_dispatch_delivery", {{"req", req}});
  EXPECT_EQ(created["status"], "dispatched");
  EXPECT_EQ(created["version"], 1);
  EXPECT_EQ(on_hand(p), "98.0000");

  const auto d = planned(order, "1");
  // header() carries over the head fields but not the lines, so these come in with the changes.
  // The quantity goes from 1 to 3, which just fits: 2 shipped + 3 = 5 ordered.
  json edit = header(d, {{"items", json::array({item(order, 0, "3")})}});
  const auto saved = ok("logistics_update_and_dispatch_delivery", {{"req", edit}});
  EXPECT_EQ(saved["status"], "dispatched");
  EXPECT_EQ(saved["lineItems"][0]["stockQuantity"], "3.0000");
  EXPECT_EQ(saved["version"], 2) << "the edit and the dispatch";
  EXPECT_EQ(on_hand(p), "95.0000");
  EXPECT_EQ(shipped(order), "5.0000");

  // A dispatched delivery keeps its lines and its source location.
  EXPECT_EQ(failed("logistics_update_delivery_full", {{"req", edit}}),
            error("CONFLICT", kGenericDeliveryRoad));
  EXPECT_EQ(
      failed("logistics_update_delivery", {{"req", header(saved, {{"fromLocationId", branch_b}})}}),
      error("CONFLICT", kGenericDeliveryRoad));
  // Head fields that do not affect stock, such as the notes, can still be changed after dispatch.
  EXPECT_EQ(
      ok("logistics_update_delivery", {{"req", header(saved, {{"notes", "gate 3"}})}})["notes"],
      "gate 3");
}

// The rule pays 2 for each piece from a price of 0 up, so the first delivery of 2 pieces earns 4.
// Each delivery should leave one entry; earning the first again with the second would make two for
// it and three in all.
TEST_F(DeliveryRoadTest, CommissionIsEarnedOnceAtDelivery) {
  const std::string p = product("P-1");
  const std::string rule = Uuid::new_v4().to_string();
  exec("INSERT INTO commission_rules (id, tenant_id, name, unit_id) VALUES ($1, $2, 'R', $3)",
       {rule, tenant.to_string(), unit_pc.to_string()});
  exec(
      "INSERT INTO commission_rule_tiers (id, tenant_id, rule_id, min_price, amount_per_unit) "
      "VALUES ($1, $2, $3, '0', '2')",
      {Uuid::new_v4().to_string(), tenant.to_string(), rule});
  exec("UPDATE products SET commission_rule_id = $1 WHERE id = $2", {rule, p});
  const std::string sami = Uuid::new_v4().to_string();
  exec("INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'E-1', 'Sami')",
       {sami, tenant.to_string()});
  // This list replaces the grants made in SetUp in order to add commission:assign. The driver
  // codes can be left out because the driver already exists.
  std::vector<std::string> codes = kSalesOrderCodes;
  for (const char* code : {"delivery:read", "delivery:create", "delivery:update", "delivery:list",
                           "commission:assign"}) {
    codes.push_back(code);
  }
  grant(codes);
  const auto order = confirmed_order({{p, "5"}});
  // The salesman is put on the order before the first dispatch, so he is already there when each
  // delivery is marked delivered.
  ok("trading_assign_salesmen",
     {{"req",
       {{"salesOrderId", order["id"]},
        {"billReference", "B-1"},
        {"assignments", json::array({{{"employeeId", sami},
                                      {"commissionType", "product_based"},
                                      {"commissionValue", "100"}}})}}}});
  const auto first = planned(order, "2");
  move("logistics_dispatch_delivery", first);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM commission_entries"), 0) << "nothing before delivery";
  move("logistics_mark_delivery_delivered", first);
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM commission_entries WHERE delivery_id = $1", {first["id"]}),
      1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM commission_entries WHERE delivery_id = $1 AND "
                  "amount = 4",
                  {first["id"]}),
            1)
      << "2 pieces at 2 a piece";
  const auto second = planned(order, "3");
  move("logistics_dispatch_delivery", second);
  move("logistics_mark_delivery_delivered", second);
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM commission_entries WHERE delivery_id = $1", {first["id"]}),
      1)
      << "a delivered sibling earns nothing twice";
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM commission_entries"), 2);
}

TEST_F(DeliveryRoadTest, ABranchUserMovesOnlyTheBranchsDeliveries) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  const auto d = planned(order, "1");
  // Bound after the delivery is planned, because a user of branch B may not create one in branch
  // A, as the create-and-dispatch refusal below shows.
  bind_to(branch_b);
  const auto forbidden = error("FORBIDDEN", "You can only create records for your own branch.");
  EXPECT_EQ(failed("logistics_dispatch_delivery", {{"id", d["id"]}}), forbidden);
  EXPECT_EQ(failed("logistics_cancel_delivery", {{"id", d["id"]}, {"reason", "x"}}), forbidden);
  // No driver is named here, and the answer is still the branch refusal.
  EXPECT_EQ(failed("logistics_assign_delivery_driver", {{"input", {{"id", d["id"]}}}}), forbidden);
  json req = delivery_request(order, json::array({item(order, 0, "1")}));
  req["driverId"] = driver_id;
  EXPECT_EQ(failed("logistics_create_and_dispatch_delivery", {{"req", req}}), forbidden);
  EXPECT_EQ(ledger_rows(), 0);
}

// The over-delivery guard and the delivered step read one order's
// deliveries, then their lines, never every delivery or delivery line of
// the tenant, also on a file whose statistics were gathered before its
// first delivery (a shop that starts delivering later): left to itself the
// planner walked the tenant's lines there.
TEST_F(DeliveryRoadTest, TheGuardReadsTheOrdersDeliveriesNotTheTenantsLines) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  // Run while the deliveries tables are still empty, so the stored statistics describe a shop
  // without deliveries. Moving it below the planned() calls would lose the case being tested.
  pool_->execute("ANALYZE");
  // Reopened after ANALYZE, so the traced connections load those statistics, and after the order
  // is made, so its statements are not in the trace.
  const auto file = reopen_traced();
  const auto first = planned(order, "2");
  const auto second = move("logistics_dispatch_delivery", planned(order, "1"));
  move("logistics_mark_delivery_delivered", second);
  // Runs the guard on an edit as well: 3 here plus the sibling's 1 makes 4 of 5, so it passes and
  // its reads are recorded.
  ok("logistics_update_delivery_full", {{"req",
                                         {{"id", first["id"]},
                                          {"driverId", driver_id},
                                          {"items", json::array({item(order, 0, "3")})}}}});

  // Keeps each distinct text once. The statements are picked by the alias `d` and the order
  // filter, so rewording them in the engine can leave this set short; the count below then fails
  // instead of checking nothing.
  std::set<std::string> guards;
  for (const auto& sql : trace().statements()) {
    if (sql.find("FROM deliveries d ") != std::string::npos &&
        sql.find("d.sales_order_id = ") != std::string::npos)
      guards.insert(sql);
  }
  ASSERT_GE(guards.size(), 2U) << "the guard and the delivered step's order read";
  auto conn = persistence::db::SqliteConnection::open(options(file));
  for (const auto& sql : guards) {
    const auto plan = plan_of(conn->handle(), sql);
    ASSERT_FALSE(plan.empty()) << sql;
    // The first plan line is the outermost loop. It must find deliveries by their order, so that
    // the lines are then read for those few deliveries.
    EXPECT_NE(plan.front().find("SEARCH d USING INDEX idx_local_deliveries_order"),
              std::string::npos)
        << plan.front() << "\n  in: " << sql;
    for (const auto& line : plan) {
      // `di` is the alias of the delivery lines. Plan lines without it are skipped; those with it
      // must search by delivery_id, a term that a full scan would not show.
      if (line.find(" di ") == std::string::npos) continue;
      EXPECT_NE(line.find("delivery_id=?"), std::string::npos) << line << "\n  in: " << sql;
    }
  }
}

// The stock ledger's reads on a delivery's road find their entries as they
// did with the shared indexes by product the desktop drops (its stock sums'
// index begins with the same columns): each plan searches the same tables
// with the same terms, whichever index serves them.
TEST_F(DeliveryRoadTest, TheLedgerReadsOfTheRoadSearchAsWithTheSharedIndexes) {
  // The usual delivery codes plus inventory:list, which the ledger page read below needs.
  std::vector<std::string> codes = kSalesOrderCodes;
  for (const char* code :
       {"delivery:read", "delivery:list", "delivery:create", "delivery:update", "inventory:list"})
    codes.push_back(code);
  grant(codes);
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  const auto order = confirmed_order({{p, "5"}, {q, "5"}});
  const auto file = reopen_traced();
  const auto first = move("logistics_dispatch_delivery", planned(order, "2"));
  move("logistics_mark_delivery_delivered", first);
  // A dispatch of the order's second line, left undelivered, so the trace covers both products.
  move("logistics_dispatch_delivery", planned(order, "1", 1));
  ok("inv_list_ledger_page", {{"productId", p}});

  std::set<std::string> reads;
  for (const auto& sql : trace().statements())
    if ((sql.find("FROM inventory_ledger") != std::string::npos ||
         sql.find("JOIN inventory_ledger") != std::string::npos) &&
        sql.find("product_id") != std::string::npos)
      reads.insert(sql);
  ASSERT_GE(reads.size(), 2U);
  // Closed before the schema is changed below through a separate connection to the same file.
  pool_->close();
  auto conn = persistence::db::SqliteConnection::open(options(file));
  // Every plan line of every read, without the index's name.
  const auto searches = [&] {
    // Drops the index part and keeps the terms: "SEARCH t USING INDEX idx_a (x=? AND y=?)" becomes
    // "SEARCH t (x=? AND y=?)". A covering index is treated like a plain one.
    static const std::regex named("USING (COVERING |PRIMARY KEY )?INDEX [A-Za-z0-9_]+ ?");
    std::vector<std::string> out;
    // The set iterates in sorted order, so two calls list the same statements in the same sequence
    // and can be compared element by element. The start of the SQL is added to tell the lines
    // apart when they differ.
    for (const auto& sql : reads)
      for (const auto& line : plan_of(conn->handle(), sql))
        out.push_back(std::regex_replace(line, named, "") + "  in: " + sql.substr(0, 120));
    return out;
  };
  // Must be taken before the indexes are created; the second call then plans the same statements
  // on the same connection with them in place.
  const auto desktop = searches();
  conn->run_script(
      "CREATE INDEX idx_inventory_ledger_product_id ON inventory_ledger (tenant_id, product_id) "
      "WHERE deleted_at IS NULL;"
      "CREATE INDEX idx_inventory_ledger_stock ON inventory_ledger (tenant_id, product_id, "
      "location_id) WHERE deleted_at IS NULL;"
      "CREATE INDEX idx_inventory_ledger_bin_performed_desc ON inventory_ledger (tenant_id, "
      "product_id, location_id, performed_at DESC) WHERE deleted_at IS NULL;");
  // Fails if an added index lets a read search by a further term, say location_id, or changes the
  // order of its tables, since the plan lines would then differ by more than an index name.
  EXPECT_EQ(desktop, searches());
}

}  // namespace
}  // namespace ferrovane::testing
