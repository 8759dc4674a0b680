// A line entered in a larger unit reaches the other device with its entry:
// a sales order of 1 box of 12 at 2,300 made on one PC reads 2,300 on the
// other, through either store of the cloud stand-in, and so does an order
// line sent per piece by a device that keeps no entry (3,400.0008), and a
// purchase return of boxes given in pieces.
#include <string>

#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace line_entries {

namespace db = persistence::db;
using nlohmann::json;

// Each test writes its catalogue and documents on device A through the commands a user's screen
// would call, runs sync cycles on both devices, then reads the document back on device B.
// Quantities and unit prices travel per piece at four places, so a box price that does not divide
// evenly by 12 comes back a fraction off unless the typed entry travels with the line. The figures
// are picked so that the typed and the per-piece results differ in the last places, which makes a
// lost entry show up as a wrong total. Within a test the steps depend on order: units before the
// product, the box edge before any line in boxes, and an empty queue on A before B is read.
class SyncLineEntriesTest : public TwoDeviceTest {};

// Two lines of one order are compared: the first carries an entry and the second does not, so a
// total taken the wrong way on either one changes the order's total as well.
TEST_P(SyncLineEntriesTest, ABoxPriceArrivesAsTypedOnTheOtherDevice) {
  Device& a = *a_;
  Device& b = *b_;
  // A cycle answers nullopt when it succeeds and an error otherwise, so these two calls also prove
  // that both devices can sync before any data is made.
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const std::string pcs = level_id(801);
  const std::string box = level_id(802);
  const std::string product = level_id(803);
  const std::string location = level_id(804);
  const std::string customer = level_id(805);
  a.create_unit(pcs, "pcs");
  a.create_unit(box, "box");
  // The last id is that of the product's own edge for its stock unit; the box needs a second edge
  // with an id of its own, written next.
  a.create_product(product, "TEA-1", pcs, level_id(806));
  // The factor 12 with is_stock 0 says that one box is 12 of the stock unit, pcs. write_captured
  // also queues the row for sync, where a plain insert would leave it on A alone.
  a.write_captured(
      "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, "
      "is_stock, is_sales) VALUES ($1, $2, $3, $4, '12', 0, 1)",
      {db::Value::text(level_id(807)), db::Value::text(a.tenant().to_string()),
       db::Value::text(product), db::Value::text(box)});
  a.write_captured(
      "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
      {db::Value::text(location), db::Value::text(a.tenant().to_string())});
  a.create_customer(customer, "Bilal Traders");
  // Builds a line without an entry. The unit is the box, yet quantity and unitPrice are per piece:
  // 1 box is given as 12, and 2,300 / 12 = 191.6667 after rounding.
  const auto line = [&](const std::string& quantity, const std::string& price) {
    return json{{"productId", product},  {"unitId", box},  {"quantity", quantity},
                {"unitPrice", price},    {"taxRate", "0"}, {"discountRate", "0"},
                {"billReference", "B-1"}};
  };
  json boxed = line("12", "191.6667");
  // The entry is in the line's own unit, 1 box at 2,300. Only this copy gets it; the second line,
  // 24 pieces at 141.6667, is sent without one.
  boxed["enteredQuantity"] = "1";
  boxed["enteredPrice"] = "2300";
  const json order = answered(a, "trading_create_sales_order",
                              {{"req",
                                {{"customerId", customer},
                                 {"locationId", location},
                                 {"orderDate", "2026-03-01"},
                                 {"shippingAmount", "0"},
                                 {"items", json::array({boxed, line("24", "141.6667")})},
                                 {"charges", json::array()}}}});
  // A goes first in each round, so what it pushes is there for B to pull in the same round. The
  // second round leaves room for anything the first one left to do.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
  }
  // Refused rows stay in the queue as well as unsent ones, so zero means that the server took
  // everything A wrote.
  EXPECT_EQ(a.queue_size(), 0);

  const json on_b = answered(b, "trading_get_sales_order", {{"id", order["id"]}});
  ASSERT_EQ(on_b["items"].size(), 2U) << on_b.dump();
  // From the pieces this would be 12 x 191.6667 = 2300.0004; the exact 2300.0000 shows that the
  // entry decided the total.
  EXPECT_EQ(on_b["items"][0]["lineTotal"], "2300.0000");
  EXPECT_EQ(on_b["items"][0]["displayUnitPrice"], "2300.0000");
  EXPECT_EQ(on_b["items"][0]["enteredQuantity"], "1.0000");
  EXPECT_EQ(on_b["items"][0]["enteredPrice"], "2300.0000");
  // With no entry the pieces decide: 24 x 141.6667 = 3400.0008. The odd 0.0008 is expected here
  // and must not be rounded away.
  EXPECT_EQ(on_b["items"][1]["lineTotal"], "3400.0008");
  // The key has to be absent, not filled with a price worked out from the pieces.
  EXPECT_FALSE(on_b["items"][1].contains("enteredPrice"));
  // 2300.0000 + 3400.0008. Had the first line lost its entry, this would read 5700.0012.
  EXPECT_EQ(on_b["amounts"]["total_amount"], "5700.0008");
  // Looks at B's stored rows, past the command's answer: exactly one of the two lines has both
  // entry columns null.
  EXPECT_EQ(b.pool()
                .fetch_one("SELECT COUNT(*) AS n FROM sales_order_items WHERE entered_quantity IS "
                           "NULL AND entered_price IS NULL")
                .i64("n"),
            1);
}

// 2 boxes of 12 bought at 1,700 and sent back whole, their 24 pieces given in
// pieces at the order's cost as the returns editor gives them: the return
// keeps the boxes' entry in the boxes' unit (3,400, not 3,400.0008), which
// the server takes as it takes only an entry in its line's own unit, and
// the other device reads it so.
TEST_P(SyncLineEntriesTest, BoxesReturnedInPiecesArriveInBoxes) {
  Device& a = *a_;
  Device& b = *b_;
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const std::string pcs = level_id(811);
  const std::string box = level_id(812);
  const std::string product = level_id(813);
  const std::string location = level_id(814);
  a.create_unit(pcs, "pcs");
  a.create_unit(box, "box");
  a.create_product(product, "TEA-1", pcs, level_id(816));
  a.write_captured(
      "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, "
      "is_stock, is_sales) VALUES ($1, $2, $3, $4, '12', 0, 1)",
      {db::Value::text(level_id(817)), db::Value::text(a.tenant().to_string()),
       db::Value::text(product), db::Value::text(box)});
  a.write_captured(
      "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
      {db::Value::text(location), db::Value::text(a.tenant().to_string())});
  const json supplier = answered(a, "trading_create_supplier",
                                 {{"req",
                                   {{"name", "Karachi Mills"},
                                    {"contact", json::object()},
                                    {"paymentTermsDays", 30},
                                    {"currencyCode", "PKR"}}}});
  // The same price in two forms: 2 boxes at 1,700 is 3,400, while 24 x 141.6667 is 3400.0008. The
  // extra braces around the item make the JSON value an array holding one object; with one pair
  // fewer it would become a plain object.
  const json order = answered(a, "trading_create_purchase_order",
                              {{"req",
                                {{"supplierId", supplier["id"]},
                                 {"locationId", location},
                                 {"orderDate", "2026-03-01"},
                                 {"shippingAmount", "0"},
                                 {"items",
                                  {{{"productId", product},
                                    {"unitId", box},
                                    {"quantity", "24"},
                                    {"unitPrice", "141.6667"},
                                    {"enteredQuantity", "2"},
                                    {"enteredPrice", "1700"},
                                    {"taxRate", "0"},
                                    {"discountRate", "0"}}}}}}});
  answered(a, "trading_confirm_purchase_order", {{"id", order["id"]}});
  // Read again after confirming, because the receipt and the return both name the order line by
  // its id.
  const json line = answered(a, "trading_get_purchase_order", {{"id", order["id"]}})["items"][0];
  // The 24 pieces are received before they are returned. The quantity is in pieces, although the
  // line's unit is the box.
  answered(
      a, "trading_receive_purchase_order",
      {{"id", order["id"]}, {"req", {{"items", {{{"itemId", line["id"]}, {"quantity", "24"}}}}}}});
  // Names pcs as its unit and carries no entry of its own; purchaseOrderItemId is the link to the
  // order line that has one.
  const json returned = answered(a, "returns_create_purchase_return",
                                 {{"req",
                                   {{"supplierId", supplier["id"]},
                                    {"locationId", location},
                                    {"returnDate", "2026-03-10"},
                                    {"reason", "Wrong size"},
                                    {"items",
                                     {{{"productId", product},
                                       {"purchaseOrderItemId", line["id"]},
                                       {"unitId", pcs},
                                       {"stockQuantity", "24"},
                                       {"unitCost", "141.6667"}}}}}}});
  // Checked on A before any sync, so that a wrong total made by the return itself is not mistaken
  // for one that sync changed.
  EXPECT_EQ(returned["totalCost"], "3400.0000");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
  }
  EXPECT_EQ(a.queue_size(), 0) << "the server took every row";

  const json on_b = answered(b, "returns_get_purchase_return", {{"id", returned["id"]}});
  ASSERT_EQ(on_b["items"].size(), 1U) << on_b.dump();
  EXPECT_EQ(on_b["items"][0]["lineTotal"], "3400.0000");
  // The return was sent with pcs, so reading box here shows that the line took the unit of the
  // order line's entry.
  EXPECT_EQ(on_b["items"][0]["unitId"], box);
  EXPECT_EQ(on_b["totalCost"], "3400.0000");
}

// 3 boxes of 12 at 10 a box are 30 (36 pieces at the rounded 0.8333 would
// be 29.9988): a delivery charge added on A makes the order's tax and total
// again from its lines as typed, the server takes the order so, and B reads
// the order adding up to its lines.
TEST_P(SyncLineEntriesTest, ADeliveryChargeOnABoxOrderArrivesAddingUpToItsLines) {
  Device& a = *a_;
  Device& b = *b_;
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const std::string pcs = level_id(821);
  const std::string box = level_id(822);
  const std::string product = level_id(823);
  const std::string location = level_id(824);
  const std::string customer = level_id(825);
  a.create_unit(pcs, "pcs");
  a.create_unit(box, "box");
  a.create_product(product, "TEA-1", pcs, level_id(826));
  a.write_captured(
      "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, "
      "is_stock, is_sales) VALUES ($1, $2, $3, $4, '12', 0, 1)",
      {db::Value::text(level_id(827)), db::Value::text(a.tenant().to_string()),
       db::Value::text(product), db::Value::text(box)});
  a.write_captured(
      "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
      {db::Value::text(location), db::Value::text(a.tenant().to_string())});
  a.create_customer(customer, "Bilal Traders");
  // gross 30, discount 10% = 3, tax 5% of 27 = 1.35: total 28.35
  const json order = answered(a, "trading_create_sales_order",
                              {{"req",
                                {{"customerId", customer},
                                 {"locationId", location},
                                 {"orderDate", "2026-03-01"},
                                 {"shippingAmount", "0"},
                                 {"items",
                                  {{{"productId", product},
                                    {"unitId", box},
                                    {"quantity", "36"},
                                    {"unitPrice", "0.8333"},
                                    {"enteredQuantity", "3"},
                                    {"enteredPrice", "10"},
                                    {"taxRate", "5"},
                                    {"discountRate", "10"},
                                    {"billReference", "B-1"}}}},
                                 {"charges", json::array()}}}});
  // The confirmed order is kept for its item id, which the delivery line below has to name.
  const json confirmed = answered(a, "trading_confirm_sales_order", {{"id", order["id"]}});
  // The delivery counts in pieces: 36 pcs are the 3 boxes of the order line.
  const json delivery = answered(a, "logistics_create_delivery",
                                 {{"req",
                                   {{"salesOrderId", order["id"]},
                                    {"customerId", customer},
                                    {"fromLocationId", location},
                                    {"items",
                                     {{{"productId", product},
                                       {"unitId", pcs},
                                       {"salesOrderItemId", confirmed["items"][0]["id"]},
                                       {"stockQuantity", "36"}}}}}}});
  // The charge is set after the order was confirmed and is billed to the customer, so it has to
  // raise the total of an order that already exists.
  answered(a, "logistics_update_delivery",
           {{"req",
             {{"id", delivery["id"]},
              {"fromLocationId", location},
              {"deliveryChargeAmount", "20"},
              {"deliveryChargeBilledTo", "customer"}}}});
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
  }
  EXPECT_EQ(a.queue_size(), 0) << "the server took every row";

  // Both devices are held to the same figures: A worked the order out again itself, and B has only
  // what came through the server.
  for (Device* d : {&a, &b}) {
    const json read = answered(*d, "trading_get_sales_order", {{"id", order["id"]}});
    // The subtotal is before discount. From the rounded piece price it would be 36 x 0.8333 =
    // 29.9988.
    EXPECT_EQ(read["amounts"]["subtotal"], "30.0000");
    EXPECT_EQ(read["amounts"]["tax_amount"], "1.3500");
    // 30 - 3 discount + 1.35 tax + 20 delivery = 48.35.
    EXPECT_EQ(read["amounts"]["total_amount"], "48.3500");
  }
}

// Runs every test above once per store, so the memory and PostgreSQL stores must give the same
// figures to the last place.
INSTANTIATE_TEST_SUITE_P(Stores, SyncLineEntriesTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace line_entries
}  // namespace ferrovane::testing
