// The production order commands through the real engine on SQLCipher: the
// costs a posting stamps, quantities entered in any unit posted in stock
// units, post then cancel restoring every stock, the cancel refused when the
// output was used, save-and-post rolling back as one, the status rules, the
// branch rule and the outbox rows; and the inbound cost kept per product
// agreeing with the ledger it summarises.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "persistence/db/transaction.hpp"
#include "persistence/inventory/inbound_cost.hpp"
#include "stock_fixture.hpp"

namespace {

using ferrovane::testing::StockCommands;
using nlohmann::json;
namespace inv = ferrovane::persistence::inventory;

// Besides the production rights, SetUp creates a location and stock() books adjustments, so those
// two rights are in the list as well.
constexpr const char* kAllProduction[] = {
    "production:list",   "production:read",   "production:create",
    "production:update", "production:delete", "production:post",
    "production:cancel", "location:create",   "inventory:adjust"};

// Fixture for a small plant: one output product, two materials and one location. Tests send JSON
// requests to the commands by name and then check the answer, the stock, the ledger and the
// outbox.
class ProductionCommands : public StockCommands {
 protected:
  void SetUp() override {
    StockCommands::SetUp();
    grant(std::vector<std::string>(std::begin(kAllProduction), std::end(kAllProduction)));
    output = product("OUT");
    a = product("MA");
    b = product("MB");
    site = location("PLANT");
  }

  // Despite its name, stockQuantity is counted in the unit of the line and not converted: "2" with
  // the box unit means two boxes.
  static json input(const std::string& product_id, const std::string& quantity, const Uuid& unit) {
    return json{{"lineKind", "input"},
                {"productId", product_id},
                {"unitId", unit.to_string()},
                {"stockQuantity", quantity}};
  }
  // A charge carries no product or unit; the commands refuse one that does.
  static json charge(const std::string& label, const std::string& amount) {
    return json{{"lineKind", "charge"}, {"label", label}, {"amount", amount}};
  }
  // Without a unit the output is counted in pieces. No version is set, so tests that update an
  // order add it to the result themselves.
  json request(json lines, const std::string& quantity = "4", const Uuid* unit = nullptr) {
    return json{
        {"locationId", site},           {"productionDate", "2026-03-05"},
        {"outputProductId", output},    {"outputUnitId", (unit ? *unit : unit_pc).to_string()},
        {"outputQuantity", quantity},   {"notes", "batch"},
        {"lineItems", std::move(lines)}};
  }
  // Sets the price a posting falls back on while the product has no inbound entries with a cost.
  void cost_price(const std::string& product_id, const std::string& price) {
    exec("UPDATE products SET cost_price = $1 WHERE id = $2", {price, product_id});
  }
  // Puts pieces on hand at the plant. This does not change what the product costs: a test that
  // stocks 30 and then sets a cost price of 2 still sees its input posted at 2.0000.
  void stock(const std::string& product_id, const std::string& quantity) {
    ok("inv_create_adjustment", {{"req", adjustment(product_id, site, "add", quantity, unit_pc)}});
  }
  // The (movement type, quantity, unit cost) of the ledger rows of an order,
  // in the order written (a posting's rows take derived ids, which say
  // nothing of that order).
  std::vector<std::string> ledger(const std::string& order_id) {
    std::vector<std::string> out;
    // Filtering on the reference leaves out the adjustments that put stock there, so a test sees
    // only what the order itself wrote. A row reads like "MA production_out -24 @1.0000".
    for (const auto& row : pool_->fetch_all(
             "SELECT p.sku, l.movement_type, l.quantity, l.unit_cost FROM inventory_ledger l JOIN "
             "products p ON p.id = l.product_id WHERE l.reference_id = $1 ORDER BY l.rowid",
             {ferrovane::persistence::db::Value::text(order_id)})) {
      out.push_back(row.text("sku") + " " + row.text("movement_type") + " " + row.text("quantity") +
                    " @" + row.text("unit_cost"));
    }
    return out;
  }

  // Ids are kept as text because requests and SQL parameters take them that way; calls into the
  // persistence layer parse them first.
  std::string output, a, b, site;
};

// The material cost is the sum of quantity times cost price over the inputs, and the unit cost is
// that sum divided by the output quantity, rounded to four decimals. Nothing is put in stock
// first, since a posting may take stock below zero.
TEST_F(ProductionCommands, PostingStampsTheCostOfItsInputs) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> inputs;  // (quantity, cost price)
    const char* output_quantity;
    const char* material_cost;
    const char* unit_cost;
  };
  // The first row gives 3 x 1.1 + 2 x 2.205 = 7.71, and 7.71 / 4 = 1.9275. The second gives 3.9999
  // / 4 = 0.999975, which rounds up to 1.0000. In the two half rows, 0.00005 and 0.50005 lie
  // exactly between two steps; rounding to the even digit would give 0.0000 and 0.5000 instead.
  const Row rows[] = {
      {"two inputs", {{"3", "1.1"}, {"2", "2.205"}}, "4", "7.7100", "1.9275"},
      {"rounded unit cost", {{"2", "1.5"}, {"3", "0.3333"}}, "4", "3.9999", "1.0000"},
      {"half rounds away from zero", {{"1", "0.0001"}}, "2", "0.0001", "0.0001"},
      {"half of 1.0001", {{"1", "1.0001"}}, "2", "1.0001", "0.5001"},
      {"free input", {{"5", "0"}}, "1", "0.0000", "0.0000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    json lines = json::array();
    // The inputs of a row go to these products by position, so a row can have at most two. The
    // same products serve all rows: consuming them adds no inbound cost, so the cost price set for
    // each row applies.
    const std::string inputs[] = {a, b};
    for (std::size_t i = 0; i < row.inputs.size(); ++i) {
      cost_price(inputs[i], row.inputs[i].second);
      lines.push_back(input(inputs[i], row.inputs[i].first, unit_pc));
    }
    lines.push_back(charge("Labour", "500"));  // never part of the cost
    const auto posted =
        ok("create_and_post_production_order", {{"req", request(lines, row.output_quantity)}});
    EXPECT_EQ(posted["order"]["status"], "posted");
    EXPECT_EQ(posted["order"]["materialCost"], row.material_cost);
    EXPECT_EQ(posted["order"]["unitCost"], row.unit_cost);
    // The posting stamps both fields with the same moment.
    EXPECT_EQ(posted["order"]["postedAt"], posted["order"]["updatedAt"]);
  }
}

TEST_F(ProductionCommands, InboundCostAveragesTheReceiptsAndIsKeptInStep) {
  // Receipts of 10 at 2.00 and 30 at 3.00 in two locations; a sale and a
  // receipt without cost do not count.
  const std::string other = location("SHOP");
  // Writes the ledger row by plain SQL, past the posting code, and the kept sums must still notice
  // it. An empty cost is stored as NULL through NULLIF.
  const auto receipt = [&](const std::string& at, const std::string& type, const std::string& qty,
                           const std::string& cost) {
    exec(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, performed_by, performed_at) VALUES ($1, $2, $3, $4, $5, $6, "
        "NULLIF($7, ''), $8, '2026-01-01T00:00:00+00:00')",
        {Uuid::new_v4().to_string(), tenant.to_string(), a, at, type, qty, cost, user.to_string()});
  };
  // The lookup may store the sums it counted, so it runs in a transaction that is committed.
  // Normalizing drops trailing zeros, which lets the tests compare with "9" or "2.75".
  const auto cost = [&] {
    auto tx = pool_->begin();
    auto c = inv::inbound_cost(tx, tenant, Uuid::parse(a).value());
    tx.commit();
    return c ? c->normalized().to_string() : std::string("none");
  };
  cost_price(a, "9");
  EXPECT_EQ(cost(), "9");  // no history: the cost price
  receipt(site, "receipt", "10", "2.00");
  receipt(other, "receipt", "30", "3.00");
  receipt(site, "sale", "-5", "7");
  receipt(site, "receipt", "4", "");
  // (10 x 2 + 30 x 3) / 40 = 2.75. With the sale counted it would be 75 / 35, about 2.14; with the
  // four uncosted pieces in the quantity, 110 / 44 = 2.5.
  EXPECT_EQ(cost(), "2.75");
  // One row per product, although its receipts lie in two locations.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM local_inbound_costs"), 1);

  // A posting's own production_in carries the kept sums forward: the output
  // of 2 at 2.75 x 2 / 2 keeps the average, read from the kept row.
  stock(a, "40");
  // Written out by hand because the output here is B, which request() does not offer.
  const auto posted = ok("create_and_post_production_order",
                         {{"req", json{{"locationId", site},
                                       {"productionDate", "2026-03-05"},
                                       {"outputProductId", b},
                                       {"outputUnitId", unit_pc.to_string()},
                                       {"outputQuantity", "2"},
                                       {"lineItems", json::array({input(a, "2", unit_pc)})}}}});
  EXPECT_EQ(posted["order"]["unitCost"], "2.7500");
  auto tx = pool_->begin();
  // The first read may use the kept row. Deleting the rows forces the second read to count the
  // ledger again, so equal sums show that the posting carried them forward correctly. All of this
  // shares one transaction.
  const auto kept = inv::inbound_sums(tx, tenant, Uuid::parse(b).value());
  tx.execute("DELETE FROM local_inbound_costs");
  const auto counted = inv::inbound_sums(tx, tenant, Uuid::parse(b).value());
  EXPECT_EQ(kept.quantity, counted.quantity);
  EXPECT_EQ(kept.value, counted.value);
  tx.commit();

  // A correction of a purchase order's receipt that takes it all back: the
  // quantity sum is 0, so the cost price again; a restamp changes the
  // order's receipts at every location and no other entry.
  const std::string po = Uuid::new_v4().to_string();
  // Marks every entry of A as deleted, so the sums start from nothing again. An update of existing
  // rows has to reach the kept sums just as an insert does.
  exec("UPDATE inventory_ledger SET deleted_at = '2026-02-01T00:00:00+00:00' WHERE product_id = $1",
       {a});
  for (const auto& [at, type, qty] :
       {std::tuple{site, "receipt", "10"}, std::tuple{other, "receipt", "5"},
        std::tuple{site, "correction", "-15"}}) {
    exec(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, reference_id, performed_by, performed_at) VALUES "
        "($1, $2, $3, $4, $5, $6, '4', 'purchase_order', $7, $8, '2026-01-01T00:00:00+00:00')",
        {Uuid::new_v4().to_string(), tenant.to_string(), a, at, type, qty, po, user.to_string()});
  }
  // If the correction did not count as inbound, the 15 received pieces would give a cost of 4
  // here.
  EXPECT_EQ(cost(), "9");
  auto restamp = pool_->begin();
  EXPECT_EQ(inv::update_unit_cost_by_reference(
                restamp, tenant, Uuid::parse(a).value(), Uuid::parse(po).value(),
                ferrovane::domain::shared::Decimal(5), ferrovane::domain::shared::Timestamp{}),
            0);  // the purchase order and the product swapped: nothing matches
  // The order comes before the product, and both have the same type, so the compiler does not
  // catch a swap. The three rows are the two receipts and the correction, which refers to the
  // order too.
  EXPECT_EQ(inv::update_unit_cost_by_reference(
                restamp, tenant, Uuid::parse(po).value(), Uuid::parse(a).value(),
                ferrovane::domain::shared::Decimal(5), ferrovane::domain::shared::Timestamp{}),
            3);
  restamp.commit();
}

// A box holds 12 pieces. Entered quantities are kept as they are on the order, while ledger, stock
// and unit cost are in pieces.
TEST_F(ProductionCommands, QuantitiesInAnyUnitArePostedInStockUnits) {
  cost_price(a, "1");
  cost_price(b, "2");
  // 2 boxes of A (24 pieces) and 6 pieces of B make 1 box of the output (12 pieces).
  auto posted = ok("create_and_post_production_order",
                   {{"req", request(json::array({input(a, "2", unit_box), input(b, "6", unit_pc)}),
                                    "1", &unit_box)}});
  const std::string id = posted["order"]["id"];
  EXPECT_EQ(posted["order"]["lineItems"][0]["stockQuantity"], "2");  // stored as entered
  EXPECT_EQ(posted["order"]["materialCost"], "36.0000");             // 24 x 1 + 6 x 2
  EXPECT_EQ(posted["order"]["unitCost"], "3.0000");                  // per piece of output
  // Inputs are written in line order and the output last. The value is carried over whole: 24 x 1
  // + 6 x 2 goes out and 12 x 3 comes in.
  EXPECT_EQ(ledger(id), (std::vector<std::string>{"MA production_out -24 @1.0000",
                                                  "MB production_out -6 @2.0000",
                                                  "OUT production_in 12 @3.0000"}));
  EXPECT_EQ(on_hand(output, site), "12");

  // The other way round: pieces of input, boxes... and pieces of output.
  posted = ok("create_and_post_production_order",
              {{"req", request(json::array({input(a, "12", unit_pc)}), "2", &unit_pc)}});
  // 12 pieces at 1 are spread over 2 pieces of output, so 12 / 2 = 6; the stock grows from 12 to
  // 14.
  EXPECT_EQ(posted["order"]["unitCost"], "6.0000");
  EXPECT_EQ(on_hand(output, site), "14");

  // A unit the product does not have is refused before anything is written.
  exec("DELETE FROM product_uom_edge WHERE product_id = $1 AND unit_id = $2",
       {b, unit_box.to_string()});
  // The box unit still exists, but B has lost its own conversion to it, and a draft already needs
  // that conversion.
  EXPECT_EQ(
      failed("create_production_order", {{"req", request(json::array({input(b, "1", unit_box)}))}}),
      error("VALIDATION", "Not found: uom_edge not found for unit_id=" + unit_box.to_string()));
}

TEST_F(ProductionCommands, PostThenCancelLeavesEveryStockAsBefore) {
  stock(a, "30");
  stock(output, "1");
  cost_price(a, "2");
  const auto before = std::vector{on_hand(a, site), on_hand(b, site), on_hand(output, site)};
  // Saves and posts in two separate commands, unlike the tests that use the combined one. The
  // charge in the middle checks that a line without stock is passed over both when posting and
  // when cancelling.
  const auto draft = ok(
      "create_production_order",
      {{"req",
        request(json::array({input(a, "1", unit_box), charge("Gas", "9"), input(b, "5", unit_pc)}),
                "3")}});
  const std::string id = draft["id"];
  const auto posted = ok("post_production_order", {{"id", id}});
  // B had nothing: posting is never refused and names it.
  EXPECT_EQ(posted["negativeStockProductIds"], json::array({b}));
  // 30 less one box of 12 leaves 18, and the output goes from 1 to 4.
  EXPECT_EQ(on_hand(a, site), "18");
  EXPECT_EQ(on_hand(output, site), "4");

  const auto cancelled = ok("cancel_production_order", {{"id", id}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["postedAt"], posted["order"]["postedAt"]);
  // The draft is version 0, posting makes it 1 and cancelling 2. The time of posting survives the
  // cancel.
  EXPECT_EQ(cancelled["version"], 2);
  // Every product back where it was; the reversals at the posted costs.
  EXPECT_EQ(json::parse(on_hand(a, site)), json::parse(before[0]));
  // B goes from 0 to -5 and back. Values are parsed as JSON numbers before comparing, so "30" and
  // "30.0000" would be equal.
  EXPECT_EQ(json::parse(on_hand(b, site)), json::parse("0"));
  EXPECT_EQ(json::parse(on_hand(output, site)), json::parse(before[2]));
  const auto rows = ledger(id);
  // Three rows from the posting and three from the cancel; the original rows stay. The size is
  // asserted because single rows are indexed next.
  ASSERT_EQ(rows.size(), 6U);
  // A reversal keeps the movement type and flips the sign, so production_in can be negative and
  // production_out positive. The output is taken back first, then the inputs return in line order.
  EXPECT_EQ(rows[3], "OUT production_in -3 @" + posted["order"]["unitCost"].get<std::string>());
  EXPECT_EQ(rows[4], "MA production_out 12 @2.0000");

  // Cancelled is final; a draft cannot be cancelled, a posted order not deleted.
  EXPECT_EQ(
      failed("cancel_production_order", {{"id", id}}),
      error("INVALID_STATUS_TRANSITION", "Invalid status transition: from cancelled to cancelled"));
  EXPECT_EQ(
      failed("post_production_order", {{"id", id}}),
      error("INVALID_STATUS_TRANSITION", "Invalid status transition: from cancelled to posted"));
  const auto other =
      ok("create_production_order", {{"req", request(json::array({input(a, "1", unit_pc)}))}});
  EXPECT_EQ(
      failed("cancel_production_order", {{"id", other["id"]}}),
      error("INVALID_STATUS_TRANSITION", "Invalid status transition: from draft to cancelled"));
  // Moves the second order on to posted, so the checks after it cover deleting and updating an
  // order that already has ledger rows.
  ok("post_production_order", {{"id", other["id"]}});
  EXPECT_EQ(
      failed("delete_production_order", {{"id", other["id"]}}),
      error("INVALID_STATUS_TRANSITION", "Invalid status transition: from posted to deleted"));
  EXPECT_EQ(
      failed("update_production_order", {{"id", other["id"]},
                                         {"req",
                                          [&] {
                                            auto r = request(json::array({input(a, "1", unit_pc)}));
                                            r["version"] =
                                                0;  // stale too: the status is named first
                                            return r;
                                          }()}}),
      error("INVALID_STATUS_TRANSITION", "Invalid status transition: from posted to updated"));
}

// Cancelling has to take back the whole output. Five were made and one was removed, so four are
// there for the five required. Posting, by contrast, may take an input below zero.
TEST_F(ProductionCommands, CancelIsRefusedOnceTheOutputWasUsed) {
  stock(a, "10");
  const auto posted = ok("create_and_post_production_order",
                         {{"req", request(json::array({input(a, "2", unit_pc)}), "5")}});
  const std::string id = posted["order"]["id"];
  ok("inv_create_adjustment", {{"req", adjustment(output, site, "remove", "1", unit_pc)}});
  // Counted after the removal, so that an unchanged number shows the refused cancel wrote nothing.
  const auto ledger_rows = count("SELECT COUNT(*) AS n FROM inventory_ledger");
  EXPECT_EQ(failed("cancel_production_order", {{"id", id}}),
            error("INSUFFICIENT_STOCK", "Insufficient stock: required 5, available 4"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory_ledger"), ledger_rows);
  EXPECT_EQ(ok("get_production_order", {{"id", id}})["status"], "posted");
  // With exactly the output on hand it goes through and leaves nothing.
  ok("inv_create_adjustment", {{"req", adjustment(output, site, "add", "1", unit_pc)}});
  // The piece added back did not come from this order, yet the cancel goes through: only the
  // quantity on hand matters, and exactly five is enough.
  ok("cancel_production_order", {{"id", id}});
  EXPECT_EQ(json::parse(on_hand(output, site)), json::parse("0"));
}

TEST_F(ProductionCommands, SaveAndPostRollsBackAsOne) {
  // A cost beyond DECIMAL(19,4) fails the posting after the save.
  cost_price(a, "999999999999999");
  // The set-up may already have recorded changes, so the size is compared with this number and not
  // with zero.
  const auto outbox_rows = outbox().size();
  // The price alone fits with its 15 digits before the point, but 2 x 999999999999999 =
  // 1999999999999998 has 16. The save therefore succeeds and only the posting fails, which is the
  // moment a half-done command would show.
  EXPECT_EQ(failed("create_and_post_production_order",
                   {{"req", request(json::array({input(a, "2", unit_pc)}))}}),
            error("VALIDATION",
                  "Quantity and cost must fit DECIMAL(19,4), with positive quantities and "
                  "non-negative costs"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM production_orders"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory_ledger"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE resource_type = "
                  "'production_order'"),
            0);
  EXPECT_EQ(outbox().size(), outbox_rows);

  // Update-and-post leaves the draft exactly as it was.
  cost_price(a, "1");
  const auto draft =
      ok("create_production_order", {{"req", request(json::array({input(a, "2", unit_pc)}))}});
  EXPECT_EQ(draft["productionNumber"].get<std::string>().substr(0, 4), "PRD-");
  // The order that was rolled back had taken a number as well; this draft still gets the first
  // one, so the counter went back with it.
  EXPECT_EQ(draft["productionNumber"].get<std::string>().substr(8), "-00001");  // none used up
  cost_price(b, "999999999999999");
  auto req = request(json::array({input(b, "3", unit_pc)}));
  req["version"] = 0;
  // The version is current and the lines are valid, so this too fails only on the cost: 3 x
  // 999999999999999 is out of range.
  failed("update_and_post_production_order", {{"id", draft["id"]}, {"req", req}});
  // Comparing the whole JSON covers the lines, the version and the times, and shows that the input
  // was not switched to B.
  EXPECT_EQ(ok("get_production_order", {{"id", draft["id"]}}), draft);

  // Both permissions are needed, the save's first; nothing is written without them.
  grant({"production:create", "location:create"});
  EXPECT_EQ(failed("create_and_post_production_order",
                   {{"req", request(json::array({input(a, "2", unit_pc)}))}}),
            error("FORBIDDEN", "Unauthorized: production:post"));
  // grant() replaces the rights held before, so production:create is gone now and the refusal
  // names it.
  grant({"production:post"});
  EXPECT_EQ(failed("create_and_post_production_order",
                   {{"req", request(json::array({input(a, "2", unit_pc)}))}}),
            error("FORBIDDEN", "Unauthorized: production:create"));
  // The one order is the draft from before; the refused calls added none.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM production_orders"), 1);

  // A successful one: two audit rows and the order created at base version 0.
  grant(std::vector<std::string>(std::begin(kAllProduction), std::end(kAllProduction)));
  const auto before = outbox().size();
  const auto posted =
      ok("update_and_post_production_order",
         {{"id", draft["id"]}, {"req", [&] {
                                  auto r = request(json::array({input(a, "2", unit_pc)}), "4");
                                  r["version"] = 0;
                                  return r;
                                }()}});
  // Updating takes the draft from 0 to 1 and posting takes it to 2, within one command.
  EXPECT_EQ(posted["order"]["version"], 2);
  const auto rows = outbox();
  // New outbox rows are expected at the end, so everything past the earlier size belongs to this
  // command.
  const std::vector<std::string> added(rows.begin() + static_cast<std::ptrdiff_t>(before),
                                       rows.end());
  const auto recorded = [&](const std::string& row) {
    return std::count(added.begin(), added.end(), row);
  };
  // The draft's pending create absorbs the update; the row is recorded once.
  EXPECT_EQ(
      std::count_if(rows.begin(), rows.end(),
                    [](const std::string& r) { return r.rfind("production_orders ", 0) == 0; }),
      1);
  // One ledger row for the input and one for the output.
  EXPECT_EQ(recorded("inventory_ledger create 0"), 2);
  EXPECT_EQ(recorded("audit_logs create 0"), 2);
}

TEST_F(ProductionCommands, InputRulesAndLineIds) {
  struct Row {
    const char* name;
    json lines;
    const char* quantity;
    const char* date;
    const char* message;
  };
  // The rows below keep a pointer into this string, so it has to be declared before them and
  // outlive them.
  const std::string range =
      "Quantity and cost must fit DECIMAL(19,4), with positive quantities and non-negative costs";
  // Each row breaks one rule, except the last, which has a zero quantity and a bad date and shows
  // that the quantity is checked first. 0.00001 needs a fifth decimal, 1000000000000000 has 16
  // digits before the point, and 2026-02-30 has the right form but is no day.
  const Row rows[] = {
      {"only charges", json::array({charge("Gas", "1")}), "1", "2026-03-05",
       "At least one material input is required"},
      {"input is the output", json::array({input("", "1", unit_pc)}), "1", "2026-03-05",
       "Input requires a material product and unit, distinct from the output, without charge "
       "fields"},
      {"blank label", json::array({input("A", "1", unit_pc), charge("   ", "1")}), "1",
       "2026-03-05", "Charge requires a label and amount without material fields"},
      {"zero input", json::array({input("A", "0", unit_pc)}), "1", "2026-03-05", range.c_str()},
      {"five places", json::array({input("A", "1", unit_pc)}), "0.00001", "2026-03-05",
       range.c_str()},
      {"too large", json::array({input("A", "1", unit_pc)}), "1000000000000000", "2026-03-05",
       range.c_str()},
      {"no such day", json::array({input("A", "1", unit_pc)}), "1", "2026-02-30",
       "Production date must use YYYY-MM-DD"},
      {"short date", json::array({input("A", "1", unit_pc)}), "1", "2026-3-5",
       "Production date must use YYYY-MM-DD"},
      {"quantity first", json::array({input("A", "1", unit_pc)}), "0", "bad", range.c_str()},
  };
  // Taken by copy, since the placeholders in the lines are replaced below and the table is const.
  for (auto row : rows) {
    SCOPED_TRACE(row.name);
    for (auto& line : row.lines) {
      // "A" stands for the first material and the empty text for the output product, which makes
      // the input equal to the output. Charges have no product and are left alone.
      if (line.contains("productId")) line["productId"] = line["productId"] == "A" ? a : output;
    }
    auto req = request(row.lines, row.quantity);
    req["productionDate"] = row.date;
    EXPECT_EQ(failed("create_production_order", {{"req", req}}), error("VALIDATION", row.message));
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM production_orders"), 0);

  // Trailing zeros, zero charges and the largest quantity pass; an edit keeps
  // a line's id by product and a stale version is a conflict.
  const auto made = ok("create_production_order",
                       {{"req", request(json::array({input(a, "1.00000", unit_pc),
                                                     input(b, "2", unit_pc), charge("Gas", "0")}),
                                        "999999999999999.9999")}});
  const std::string line_a = made["lineItems"][0]["id"], line_b = made["lineItems"][1]["id"];
  // B comes without an id, while A claims the id of B's line. Matching by product wins: B gets its
  // own line back, so A cannot have it and ends up on its former line.
  auto edit = request(json::array({input(b, "3", unit_pc), json{{"id", line_b},
                                                                {"lineKind", "input"},
                                                                {"productId", a},
                                                                {"unitId", unit_pc.to_string()},
                                                                {"stockQuantity", "1"}}}));
  edit["version"] = 0;
  // An update replaces the whole order: notes left out of the request become null and do not keep
  // the old text.
  edit.erase("notes");
  const auto edited = ok("update_production_order", {{"id", made["id"]}, {"req", edit}});
  EXPECT_EQ(edited["lineItems"][0]["id"], line_b);  // B keeps its line
  EXPECT_EQ(edited["lineItems"][1]["id"], line_a);  // A's freed line taken over
  EXPECT_EQ(edited["lineItems"].size(), 2U);
  EXPECT_TRUE(edited["notes"].is_null());
  EXPECT_EQ(edited["version"], 1);
  // The same request again still says version 0, but the order is at 1 since the first edit.
  EXPECT_EQ(
      failed("update_production_order", {{"id", made["id"]}, {"req", edit}}),
      error("CONFLICT", "An unexpected error occurred. Please contact support if this persists."));
  // A line dropped by an edit is marked as deleted and stays in the table.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM production_order_items WHERE deleted_at IS NOT NULL"),
            1);  // the charge
}

TEST_F(ProductionCommands, BranchScopeListAndDelete) {
  const std::string shop = location("SHOP");
  const auto here =
      ok("create_production_order", {{"req", request(json::array({input(a, "1", unit_pc)}))}});
  auto there_req = request(json::array({input(a, "1", unit_pc)}));
  there_req["locationId"] = shop;
  const auto there = ok("create_production_order", {{"req", there_req}});
  EXPECT_EQ(ok("list_production_orders").size(), 2U);
  EXPECT_EQ(ok("list_production_orders", {{"locationId", shop}})[0]["id"], there["id"]);
  // A malformed location id is refused and not treated as a location without orders.
  EXPECT_EQ(failed("list_production_orders", {{"locationId", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));

  bind_to_branch(site);
  // The user is now bound to the plant, so asking for the shop is not refused: the branch takes
  // the place of the requested location and the plant's order comes back. Reading, deleting or
  // creating at the other location is refused.
  const auto listed = ok("list_production_orders", {{"locationId", shop}});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["id"], here["id"]);
  const auto refused = error("FORBIDDEN", "You can only create records for your own branch.");
  EXPECT_EQ(failed("get_production_order", {{"id", there["id"]}}), refused);
  EXPECT_EQ(failed("delete_production_order", {{"id", there["id"]}}), refused);
  EXPECT_EQ(failed("create_production_order", {{"req", there_req}}), refused);

  ok("delete_production_order", {{"id", here["id"]}});
  // A deleted order counts as not found, so deleting twice is an error.
  EXPECT_EQ(failed("delete_production_order", {{"id", here["id"]}}),
            error("PRODUCTION_ORDER_NOT_FOUND", "Production order not found"));
  // One tombstone in all: neither the refused delete at the shop nor the repeated one left any.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_tombstones WHERE table_name = "
                  "'production_orders'"),
            1);
}

}  // namespace
