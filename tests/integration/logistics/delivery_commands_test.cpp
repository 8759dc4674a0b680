// The delivery commands through the real engine on a migrated SQLCipher
// file: creation from an order's remaining quantities under the
// over-delivery guard, the edits and their status rules, the delivery charge
// kept on the order with its totals and freight expense, proof of delivery,
// the branch rule, ids in any standard form, and the outbox rows each change
// leaves.
#include <regex>

#include "delivery_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Runs the delivery commands against orders made and confirmed through the trading commands, then
// checks the answer, the stored rows and the outbox. Tests clear the outbox after their setup, so
// what is found there belongs to the change under test. Where a state is needed without the
// effects of its own command, such as a cancelled or delivered delivery, the status is written
// with SQL. Answers are fed into the next request through header, so that it carries the current
// values. Most refusals are compared as whole errors, code and message together.
constexpr std::string_view kGenericDelivery =
    "An unexpected error occurred. Please contact support if this persists.";

class DeliveryTest : public DeliveryCommands {};

TEST_F(DeliveryTest, CreateFromAConfirmedOrderAnswersTheStoredDelivery) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  // Cleared after the order is confirmed, so the list compared below holds just the rows of the
  // delivery.
  clear_outbox();
  json it = item(order, 0, "2");
  it["unitId"] = unit_box.to_string();  // the request's unit is kept
  it["deliveredQuantity"] = "2";        // ignored on creation
  json req = delivery_request(order, json::array({it}));
  req["scheduledDate"] = "2026-03-05";
  const auto d = deliver(req);

  // The year varies with the day of the run, so it is matched by pattern; the sequence must start
  // at 00001.
  EXPECT_TRUE(
      std::regex_match(d["deliveryNumber"].get<std::string>(), std::regex(R"(DLV-\d{4}-00001)")))
      << d["deliveryNumber"];
  EXPECT_EQ(d["status"], "planned");
  EXPECT_EQ(d["version"], 0);
  EXPECT_EQ(d["scheduledDate"], "2026-03-05");
  EXPECT_EQ(d["salesOrderNumber"], order["soNumber"]);
  EXPECT_EQ(d["customer"]["name"], "Bilal Traders");
  EXPECT_EQ(d["customer"]["phone"], nullptr) << "a customer without phone shows null";
  EXPECT_EQ(d["fromLocation"], json({{"id", branch_a}, {"code", "A"}, {"name", "A"}}));
  // A driver that was not given is left out, unlike the customer's phone above, which is shown as
  // null. Activity is left out of this answer too, though the proof of delivery answer carries it.
  EXPECT_FALSE(d.contains("driver"));
  EXPECT_FALSE(d.contains("activity"));
  ASSERT_EQ(d["lineItems"].size(), 1u);
  EXPECT_EQ(d["lineItems"][0]["productName"], "Product P-1");
  // Naming the box unit does not multiply the quantity: the 2 asked for stays 2.0000 in stock
  // terms.
  EXPECT_EQ(d["lineItems"][0]["unitCode"], "BOX");
  EXPECT_EQ(d["lineItems"][0]["stockQuantity"], "2.0000");
  EXPECT_EQ(d["lineItems"][0]["deliveredQuantity"], "0.0000");
  EXPECT_EQ(d, get_delivery(d["id"])) << "the answer is the stored delivery";
  // Compared in order: the delivery row, its line, then the audit row.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"deliveries create 0", "delivery_items create 0",
                                                "audit_logs create 0"}))
      << "no charge: the order and its charges are untouched";
  // Without a customer, or with another one, nothing is written.
  json bare = req;
  // The rest of the request is the one that succeeded above, so the customer is the sole cause of
  // both refusals.
  bare.erase("customerId");
  EXPECT_EQ(failed("logistics_create_delivery", {{"req", bare}}),
            error("VALIDATION", "customerId is required"));
  bare["customerId"] = customer("Other")["id"];
  EXPECT_EQ(failed("logistics_create_delivery", {{"req", bare}}),
            error("VALIDATION", "customerId must be the customer of the sales order"));
  // Just the first delivery exists; the two refused requests wrote nothing.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM deliveries"), 1);
}

// The over-delivery guard: per order line, this delivery plus every other
// live delivery that is not cancelled, against the ordered stock quantity.
TEST_F(DeliveryTest, OverDeliveryIsRefusedPerOrderLine) {
  const std::string p = product("P-1");
  struct Case {
    const char* what;
    std::vector<std::string> quantities;  // this delivery's lines, all on line 0
    std::string sibling;                  // another planned delivery's quantity ("" none)
    bool sibling_cancelled;
    std::string refusal;  // "" passes
  };
  // All cases order 5. The limit itself passes, 5.0001 fails, two lines of 3 are added to 6, and 3
  // beside a sibling of 2.5 makes 5.5. The messages show quantities without trailing zeros, as in
  // 2.5 and 5.
  const std::vector<Case> cases = {
      {"exactly what was ordered", {"5"}, "", false, ""},
      {"one ten-thousandth more",
       {"5.0001"},
       "",
       false,
       "\"A line\": this delivery (5.0001) plus other deliveries (0) would be 5.0001, but only 5 "
       "is ordered. Reduce the quantity and try again."},
      {"two items of 3 on one line",
       {"3", "3"},
       "",
       false,
       "\"A line\": this delivery (6) plus other deliveries (0) would be 6, but only 5 is ordered. "
       "Reduce the quantity and try again."},
      {"a planned sibling counts",
       {"3"},
       "2.5",
       false,
       "\"Product P-1 (P-1)\": this delivery (3) plus other deliveries (2.5) would be 5.5, but "
       "only 5 is ordered. Reduce the quantity and try again."},
      {"a sibling up to the rest", {"2.5"}, "2.5", false, ""},
      {"a cancelled sibling does not", {"5"}, "4", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh order for each case, since deliveries left by earlier cases would count against a
    // shared one.
    const auto order = confirmed_order({{p, "5"}});
    if (!c.sibling.empty()) {
      // The sibling goes through the command as well, so its own quantity must fit the order: 2.5
      // or 4 out of 5.
      const auto sibling =
          deliver(delivery_request(order, json::array({item(order, 0, c.sibling)})));
      if (c.sibling_cancelled) {
        // The status alone releases the quantity. If the cancelled 4 still counted, the 5 of this
        // case would make 9 and be refused.
        exec("UPDATE deliveries SET status = 'cancelled' WHERE id = $1", {sibling["id"]});
      }
    }
    json items = json::array();
    for (const auto& q : c.quantities) items.push_back(item(order, 0, q));
    // Counted after the sibling is stored, so that an equal count later means the refused delivery
    // itself wrote nothing.
    const auto before = count("SELECT COUNT(*) AS n FROM deliveries");
    // Uses call because a case may pass or fail; the branches below check the one expected.
    auto answer = call("logistics_create_delivery", {{"req", delivery_request(order, items)}});
    if (c.refusal.empty()) {
      EXPECT_TRUE(answer.ok) << answer.json_text;
    } else {
      EXPECT_EQ(json::parse(answer.json_text), error("VALIDATION", c.refusal));
      EXPECT_EQ(count("SELECT COUNT(*) AS n FROM deliveries"), before);
    }
  }
}

TEST_F(DeliveryTest, LinesMustNameALiveLineOfTheSameOrderAndProduct) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  // The other order has the same product and quantity, so the first case differs in nothing but
  // the order its line belongs to.
  const auto order = confirmed_order({{p, "5"}, {q, "5"}});
  const auto other = confirmed_order({{p, "5"}});
  // Names the order line of P-1 but gives the product P-2.
  json wrong_product = item(order, 0, "1");
  wrong_product["productId"] = q;
  json zero = item(order, 0, "0");
  json negative_delivered = item(order, 0, "1");
  negative_delivered["deliveredQuantity"] = "-1";
  const std::vector<std::tuple<const char*, json, std::string>> cases = {
      {"a line of another order", item(other, 0, "1"),
       "\"A line\" is no longer on this sales order. Delete it from this delivery and save again."},
      {"another product", wrong_product,
       "\"A line\" is not the product of the sales order line it names. Pick the line again and "
       "save."},
      {"nothing to deliver", zero,
       "\"A line\": the quantity to deliver must be greater than zero."},
  };
  // The three messages are distinct, so a case refused by the wrong rule would fail here.
  for (const auto& [what, line_req, message] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(failed("logistics_create_delivery",
                     {{"req", delivery_request(order, json::array({line_req}))}}),
              error("VALIDATION", message));
  }
  // Creation ignores the delivered quantity, so a negative one can be tested only by editing the
  // lines of a stored delivery.
  const auto d = deliver(delivery_request(order, json::array({item(order, 0, "1")})));
  EXPECT_EQ(
      failed("logistics_update_delivery_items",
             {{"req", {{"id", d["id"]}, {"items", json::array({negative_delivered})}}}}),
      error("VALIDATION", "\"Product P-1 (P-1)\": the delivered quantity cannot be negative."));
  // The one valid delivery; none of the three refused creations left a row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM deliveries"), 1);
}

// The charge is the order's charge line of kind delivery; the order's tax
// and total follow its lines and charges, and its row goes out only when
// its version moved.
TEST_F(DeliveryTest, TheDeliveryChargeKeepsTheOrderTotalsInStep) {
  const std::string p = product("P-1");
  json l = line(p, "2", "50", "5", "10");  // subtotal 100, discount 10, tax 4.5, total 94.5
  const auto created = create(request(json::array({l})));
  const auto order = ok("trading_confirm_sales_order", {{"id", created["id"]}});
  const std::string so = order["id"];
  // The starting point for the steps: 2 x 50 less 10% is 90, plus 5% tax is 94.5.
  EXPECT_EQ(order_total(so), "94.5000");
  auto d = deliver(delivery_request(order, json::array({item(order, 0, "2")})));
  const std::string number = d["deliveryNumber"];

  // The total, label and outbox expectation after one change to the charge; the steps build on one
  // another.
  struct Step {
    const char* what;
    json changes;
    std::string total;
    std::string label;  // "-": no charge line
    bool order_row;     // the order row is in the outbox
  };
  // Step by step: 94.5 + 20 is 114.5. A note is trimmed and put after the delivery number, and the
  // total stands. When the company pays, the 20 leaves the total again, and a note that already
  // begins with the number does not get it twice. Removing the charge then changes nothing in the
  // total, as a company charge was not part of it, so the order row stays out of the outbox.
  const std::vector<Step> steps = {
      {"a customer charge of 20 raises the total by 20",
       {{"deliveryChargeAmount", "20"}, {"deliveryChargeBilledTo", "customer"}},
       "114.5000",
       number,
       true},
      {"a new note only relabels the line",
       {{"deliveryChargeAmount", "20"},
        {"deliveryChargeBilledTo", "customer"},
        {"deliveryChargeNote", "  pallets "}},
       "114.5000",
       number + ": pallets",
       false},
      {"the company bears it: the total is back, an expense mirrors it",
       {{"deliveryChargeAmount", "20"},
        {"deliveryChargeBilledTo", "company"},
        {"deliveryChargeNote", number + " pallets"}},
       "94.5000",
       number + " pallets",
       true},
      {"no amount: the line goes", {{"deliveryChargeAmount", "0"}}, "94.5000", "-", false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // Cleared for each step, so an order row sent by an earlier step cannot be taken for one of
    // this step.
    clear_outbox();
    json req = header(d, s.changes);
    // A step that names no payer or no note must send none, whatever header put into the request.
    if (!s.changes.contains("deliveryChargeBilledTo")) req.erase("deliveryChargeBilledTo");
    if (!s.changes.contains("deliveryChargeNote")) req.erase("deliveryChargeNote");
    // The answer replaces d so that the next step starts from the current version.
    d = ok("logistics_update_delivery", {{"req", req}});
    EXPECT_EQ(order_total(so), s.total);
    // The query also pins that the charge line is stored as not taxable, which is why a charge of
    // 20 moves the total by exactly 20.
    EXPECT_EQ(column("SELECT COALESCE(label, '') AS v FROM sales_order_charges WHERE "
                     "source_delivery_id = $1 AND deleted_at IS NULL AND charge_kind = 'delivery' "
                     "AND taxable = 0",
                     {d["id"]}),
              s.label == "-" ? "-" : s.label);
    const auto rows = outbox();
    // An outbox row carries the version before the change. If the order moved from version 3 to 4,
    // the row reads "update 3"; if it did not move, no row is found.
    EXPECT_EQ(std::count(rows.begin(), rows.end(),
                         "sales_orders update " + std::to_string(order_version(so) - 1)),
              s.order_row ? 1 : 0);
  }
  // The company charge's DELIVERY_FREIGHT expense (and the category, made on
  // first use) went out with the change; removing the charge removed it.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense_categories WHERE code = 'DELIVERY_FREIGHT'"),
            1);
  // No live expense is left, yet the next count still finds one row: the expense is marked as
  // deleted, not erased.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses WHERE deleted_at IS NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses"), 1);
  // The last step cleared the outbox before it ran, so the row for creating the expense is gone
  // and the one found belongs to its removal.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'expenses'"), 1)
      << "the removal of the expense";
  EXPECT_EQ(
      failed("logistics_update_delivery", {{"req", header(d, {{"deliveryChargeAmount", "-1"}})}}),
      error("VALIDATION", "Delivery charge cannot be negative"));
}

// A line typed in boxes is worth its boxes at the box price: 3 boxes of 12 at
// 10 are 30, where 36 pieces at the rounded 0.8333 would be 29.9988. The
// order's tax and total made again for a charge change are the ones its own
// save stored.
TEST_F(DeliveryTest, TheDeliveryChargeKeepsTheOrderTotalsOfABoxLineAsTyped) {
  const std::string p = product("P-1");
  // The line carries both forms: 36 pieces at the rounded 0.8333, and below it the 3 boxes at 10
  // that were typed.
  json l = line(p, "36", "0.8333", "5", "10");
  l["unitId"] = unit_box.to_string();
  l["enteredQuantity"] = "3";
  l["enteredPrice"] = "10";
  // gross 30, discount 3, tax 5% of 27 = 1.35, total 28.35
  const auto created = create(request(json::array({l})));
  const auto order = ok("trading_confirm_sales_order", {{"id", created["id"]}});
  const std::string so = order["id"];
  // Read from the database each time, because the tax could drift while a rounded total still
  // looked right.
  const auto stored_tax = [&] {
    return column("SELECT tax_amount AS v FROM sales_orders WHERE id = $1", {so});
  };
  // These hold before any charge exists. They stop the test on failure, since the steps below
  // compare against the same figures.
  ASSERT_EQ(order_total(so), "28.3500");
  ASSERT_EQ(stored_tax(), "1.3500");
  // The delivery is counted in pieces, so the 3 boxes are delivered as 36.
  auto d = deliver(delivery_request(order, json::array({item(order, 0, "36")})));

  struct Step {
    const char* what;
    json changes;
    std::string total;
  };
  // The customer charge gives 28.35 + 20 = 48.35; with the company paying, or with no charge, the
  // total must return to 28.35 exactly.
  const std::vector<Step> steps = {
      {"a customer charge of 20",
       {{"deliveryChargeAmount", "20"}, {"deliveryChargeBilledTo", "customer"}},
       "48.3500"},
      {"the company bears it", {{"deliveryChargeBilledTo", "company"}}, "28.3500"},
      {"the charge goes", {{"deliveryChargeAmount", "0"}}, "28.3500"},
  };
  // Making the totals again from the pieces would show here: 29.9988 less 10% is 26.99892, and 5%
  // tax on that brings the total to about 28.3489 instead of 28.3500.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    d = ok("logistics_update_delivery", {{"req", header(d, s.changes)}});
    EXPECT_EQ(order_total(so), s.total);
    EXPECT_EQ(stored_tax(), "1.3500");
  }
  // The order as read back still shows the box figures: 30 before the discount, and 27 for the
  // line after it and before tax.
  const auto read = get(so);
  EXPECT_EQ(read["amounts"]["subtotal"], "30.0000");
  EXPECT_EQ(read["items"][0]["lineTotal"], "27.0000");
}

TEST_F(DeliveryTest, EditsFollowTheDeliveryStatus) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  // The delivery takes all 5 of the order line, so nothing is left over for the edits below to
  // draw on.
  const auto d = deliver(delivery_request(order, json::array({item(order, 0, "5")})));
  const std::string id = d["id"];

  // A full edit replaces the lines even when they take the whole order line:
  // the delivery's own lines are not counted.
  clear_outbox();
  // If the delivery's own 5 counted as another delivery, the replacement 5 would make 10 against
  // an order of 5 and be refused.
  json full = header(d, {{"reference", "R-1"}});
  full["items"] = json::array({item(order, 0, "5")});
  full["items"][0]["deliveredQuantity"] = "1";
  const auto edited = ok("logistics_update_delivery_full", {{"req", full}});
  EXPECT_EQ(edited["version"], 1);
  EXPECT_EQ(edited["reference"], "R-1");
  EXPECT_EQ(edited["lineItems"][0]["deliveredQuantity"], "1.0000");
  EXPECT_NE(edited["lineItems"][0]["id"], d["lineItems"][0]["id"]) << "lines are replaced";
  // Compared as sorted lists, so the order of the rows does not matter. The replaced line goes out
  // as an update of the old row beside a create for the new one.
  EXPECT_EQ(recorded(), sorted({"deliveries update 0", "delivery_items update 0",
                                "delivery_items create 0", "audit_logs create 0"}));

  // Items alone leave the delivery row as it is.
  clear_outbox();
  // The request carries no version, and the delivery stays at version 1 since its own row is not
  // touched.
  const auto items = ok("logistics_update_delivery_items",
                        {{"req", {{"id", id}, {"items", json::array({item(order, 0, "4")})}}}});
  EXPECT_EQ(items["version"], 1);
  EXPECT_EQ(recorded(),
            sorted({"delivery_items update 0", "delivery_items create 0", "audit_logs create 0"}));

  // Header without a location keeps the source location; notes replace notes.
  const auto notes = ok("logistics_update_delivery_notes", {{"id", id}, {"notes", ""}});
  EXPECT_EQ(notes["notes"], "");
  EXPECT_EQ(notes["fromLocationId"], branch_a);

  // Written directly, so that just the status differs and none of the effects of a real dispatch
  // are involved.
  exec("UPDATE deliveries SET status = 'dispatched' WHERE id = $1", {id});
  // The delivery is read again for each request, so a stale version cannot be the cause of a
  // refusal.
  EXPECT_TRUE(call("logistics_update_delivery", {{"req", header(get_delivery(id))}}).ok)
      << "a dispatched delivery's header can change";
  // A full edit would replace the lines, so it is closed once the delivery is dispatched, while
  // the header alone stays open.
  EXPECT_EQ(failed("logistics_update_delivery_full",
                   {{"req", header(get_delivery(id), {{"items", json::array()}})}}),
            error("CONFLICT", kGenericDelivery));
  // The request has no items at all and still gets the status message, so the status is checked
  // first. This is a VALIDATION error, where the full edit gave CONFLICT.
  EXPECT_EQ(failed("logistics_update_delivery_items", {{"req", {{"id", id}}}}),
            error("VALIDATION", "Cannot edit items on a dispatched delivery"));
  exec("UPDATE deliveries SET status = 'delivered' WHERE id = $1", {id});
  // Once delivered, the header and the notes are closed as well. The header is built from a fresh
  // read, which leaves the status as the reason for the conflict.
  for (const auto& [name, payload] :
       {std::pair<std::string, json>{"logistics_update_delivery",
                                     {{"req", header(get_delivery(id))}}},
        {"logistics_update_delivery_notes", {{"id", id}, {"notes", "late"}}}}) {
    EXPECT_EQ(failed(name, payload), error("CONFLICT", kGenericDelivery)) << name;
  }
  // A stored status outside the four is a decoding failure, never "planned".
  exec("PRAGMA ignore_check_constraints = 1");
  // The table's own check would reject this value, so checks are switched off above to store it.
  exec("UPDATE deliveries SET status = 'returned' WHERE id = $1", {id});
  // Only the code is compared; the message is left open.
  EXPECT_EQ(failed("logistics_get_delivery", {{"id", id}}).at("code"), "INTERNAL");
}

TEST_F(DeliveryTest, ProofOfDeliveryNeedsAReferenceAndAWebLink) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  const auto d = deliver(delivery_request(order, json::array({item(order, 0, "1")})));
  const std::string id = d["id"];
  const std::vector<std::tuple<const char*, json, std::string>> refused = {
      {"a blank reference", {{"id", id}, {"podReference", "  "}}, "POD reference is required."},
      {"a link in capitals",
       {{"id", id}, {"podReference", "R"}, {"podUrl", "HTTPS://x"}},
       "POD URL must start with http:// or https://"},
      {"an empty link",
       {{"id", id}, {"podReference", "R"}, {"podUrl", ""}},
       "POD URL must start with http:// or https://"},
  };
  for (const auto& [what, input, message] : refused) {
    SCOPED_TRACE(what);
    EXPECT_EQ(failed("logistics_save_delivery_pod", {{"input", input}}),
              error("VALIDATION", message));
  }
  // A malformed id gives its own error code, apart from the VALIDATION refusals above.
  EXPECT_EQ(
      failed("logistics_save_delivery_pod", {{"input", {{"id", "abc"}, {"podReference", "R"}}}}),
      error("INVALID_ID", "Invalid identifier: abc"));

  clear_outbox();
  // Proof of delivery can be saved even on a cancelled delivery; the save below has to succeed.
  exec("UPDATE deliveries SET status = 'cancelled' WHERE id = $1", {id});
  auto saved = ok("logistics_save_delivery_pod",
                  {{"input", {{"id", id}, {"podReference", "GRN-7"}, {"podUrl", "https://"}}}});
  EXPECT_EQ(saved["podReference"], "GRN-7");
  EXPECT_EQ(saved["podUrl"], "https://");
  ASSERT_EQ(saved["activity"].size(), 1u);
  EXPECT_EQ(saved["activity"][0]["action"], "pod_saved");
  EXPECT_EQ(saved["activity"][0]["actorName"], "Olive Owner");
  // The delivery goes out with base version 0, because the status written by SQL did not raise the
  // version.
  EXPECT_EQ(recorded(),
            sorted({"deliveries update 0", "delivery_activity create 0", "audit_logs create 0"}));
  // The new save replaces the reference and the link, while the activity grows to two entries: the
  // history is added to, not replaced.
  saved = ok("logistics_save_delivery_pod", {{"input", {{"id", id}, {"podReference", "GRN-8"}}}});
  EXPECT_FALSE(saved.contains("podUrl")) << "a save without a link clears it";
  EXPECT_EQ(saved["activity"].size(), 2u);
}

TEST_F(DeliveryTest, ABranchUserWorksOnlyOnTheBranchsDeliveries) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  // Both deliveries belong to the same order of branch A and differ in the branch the goods leave
  // from.
  const auto in_a = deliver(delivery_request(order, json::array({item(order, 0, "1")})));
  const auto in_b = deliver(delivery_request(order, json::array({item(order, 0, "1")}), branch_b));
  // Made before the user is bound to branch B, like everything else that touches another branch.
  const auto order_at_b = confirmed_order({{p, "5"}}, json::array(), branch_b);
  bind_to(branch_b);
  const auto forbidden = error("FORBIDDEN", "You can only create records for your own branch.");
  EXPECT_EQ(failed("logistics_create_delivery",
                   {{"req", delivery_request(order, json::array({item(order, 0, "1")}))}}),
            forbidden);
  EXPECT_EQ(failed("logistics_update_delivery", {{"req", header(in_a)}}), forbidden)
      << "another branch's delivery";
  // The request names no branch, so the refusal has to come from the location stored on the
  // delivery.
  json moving = header(in_a);
  moving.erase("fromLocationId");
  EXPECT_EQ(failed("logistics_update_delivery", {{"req", moving}}), forbidden)
      << "leaving out the location does not move it to the branch";
  EXPECT_EQ(failed("logistics_update_delivery_notes", {{"id", in_a["id"]}, {"notes", "x"}}),
            forbidden);
  // The same request for a delivery of the user's own branch passes and keeps the stored location.
  json own = header(in_b);
  own.erase("fromLocationId");
  EXPECT_EQ(ok("logistics_update_delivery", {{"req", own}})["fromLocationId"], branch_b);

  // The user asks for branch A and gets the delivery of branch B: the bound branch wins over the
  // filter in the request.
  const auto listed = ok("logistics_list_deliveries", {{"locationId", branch_a}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], in_b["id"]);
  EXPECT_FALSE(listed[0].contains("activity"));
  EXPECT_EQ(failed("logistics_get_delivery", {{"id", in_a["id"]}}), forbidden)
      << "another branch's delivery by id, as the list leaves it out";
  // Reading by id follows the same rule as the list: the own branch's delivery can be opened.
  EXPECT_EQ(get_delivery(in_b["id"])["id"], in_b["id"]);

  // The branch named in the request is refused before the permission is
  // looked at; the own branch then meets the permission.
  grant_all({"delivery:create", "delivery:update"});
  // The codes passed to grant_all are the ones withheld, as the last refusal of this test names
  // delivery:create.
  const json elsewhere = delivery_request(order, json::array({item(order, 0, "1")}));
  // The branch error, not the permission error, must answer here although the permission is
  // missing too. That fixes the order of the two checks.
  EXPECT_EQ(failed("logistics_create_delivery", {{"req", elsewhere}}), forbidden);
  EXPECT_EQ(failed("logistics_create_and_dispatch_delivery", {{"req", elsewhere}}), forbidden);
  EXPECT_EQ(failed("logistics_update_delivery", {{"req", header(in_a)}}), forbidden);
  // Here the stock location is the user's own but the order belongs to branch A, so the order's
  // branch is checked as well.
  EXPECT_EQ(
      failed("logistics_create_delivery",
             {{"req", delivery_request(order, json::array({item(order, 0, "1")}), branch_b)}}),
      forbidden)
      << "another branch's order, even from the branch's own stock";
  // Order and stock are both of branch B, so no branch rule applies and the missing permission is
  // reached.
  EXPECT_EQ(failed("logistics_create_delivery",
                   {{"req", delivery_request(order_at_b, json::array({item(order_at_b, 0, "1")}),
                                             branch_b)}}),
            error("FORBIDDEN", "Unauthorized: delivery:create"));
}

TEST_F(DeliveryTest, IdsInAnyStandardFormAreStoredCanonically) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  const auto d = deliver(delivery_request(order, json::array({item(order, 0, "1")})));
  // The stored id is in lower case; the upper-case copy must find the same delivery and be
  // answered with the stored form.
  std::string upper = d["id"];
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(get_delivery(upper)["id"], d["id"]);
  clear_outbox();
  // Upper case and braces together, on a command that writes.
  const auto noted =
      ok("logistics_update_delivery_notes", {{"id", "{" + upper + "}"}, {"notes", "gate 2"}});
  EXPECT_EQ(noted["notes"], "gate 2");
  // The outbox is searched by the stored form of the id, so a row recorded under the braced or
  // upper-case text would not be counted.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE record_id = $1", {d["id"]}), 1);
  EXPECT_EQ(failed("logistics_get_delivery", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("logistics_list_deliveries", {{"salesOrderId", ""}}),
            error("INVALID_ID", "Invalid identifier: "));
  // A well-formed id that no delivery has gives DELIVERY_NOT_FOUND, where text that is no id gave
  // INVALID_ID.
  EXPECT_EQ(failed("logistics_get_delivery", {{"id", Uuid::new_v4().to_string()}}),
            error("DELIVERY_NOT_FOUND", kGenericDelivery));
}

TEST_F(DeliveryTest, TheListPagesNewestFirstWithLinesAndWeights) {
  const std::string p = product("P-1");
  // At 1.5 for each piece, a delivery of 2 has the estimated weight 3.0000 expected below.
  exec("UPDATE products SET weight_value = '1.5' WHERE id = $1", {p});
  const auto order = confirmed_order({{p, "9"}});
  std::vector<std::string> ids;
  // Three deliveries of 2 use 6 of the 9 ordered, which keeps them within the over-delivery guard.
  // The ids are kept in order of creation.
  for (int i = 0; i < 3; ++i) {
    ids.push_back(deliver(delivery_request(order, json::array({item(order, 0, "2")})))["id"]);
  }
  const auto all = ok("logistics_list_deliveries", {{"salesOrderId", order["id"]}});
  ASSERT_EQ(all.size(), 3u);
  // The delivery made last comes first.
  EXPECT_EQ(all[0]["id"], ids[2]);
  EXPECT_EQ(all[0]["estimatedWeightKg"], "3.0000");
  EXPECT_EQ(all[0]["lineItems"].size(), 1u);
  // Offset 1 skips the newest, so the page of two holds the second and then the first delivery
  // made.
  const auto page = ok("logistics_list_deliveries", {{"limit", 2}, {"offset", 1}});
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]["id"], ids[1]);
  EXPECT_EQ(page[1]["id"], ids[0]);
  // Zero is refused with an error instead of being raised to the lowest limit or answered with an
  // empty page.
  EXPECT_EQ(failed("logistics_list_deliveries", {{"limit", 0}}),
            error("VALIDATION", "limit must be between 1 and 500"));
  // Withholds the list permission; without it, even a request with no filters is refused.
  grant_all({"delivery:list"});
  EXPECT_EQ(failed("logistics_list_deliveries"), error("FORBIDDEN", "Unauthorized: delivery:list"));
}

}  // namespace
}  // namespace ferrovane::testing
