// A record another PC deleted, pulled here, is named by no new row a command
// writes on this PC: the server refuses such a row (SYNC_PARENT_DELETED)
// from any device, so this PC refuses it before it is written, nothing
// queued to wait in review, and the server and both PCs keep what they held.
#include "desktop/error/command_error.hpp"
#include "domain/shared/decimal.hpp"
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

class DeletedRecordTest : public TwoDeviceTest {
 protected:
  static std::int64_t version_on(Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM \"" + table + "\" WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  }
  // A supplier, Karachi Tea, made on `d`: its id.
  static std::string karachi_tea(Device& d) {
    return answered(d, "trading_create_supplier",
                    {{"req",
                      {{"name", "Karachi Tea"},
                       {"contact", json::object()},
                       {"paymentTermsDays", 30},
                       {"currencyCode", "PKR"}}}})["id"];
  }
  static std::int64_t live_plans_on(Device& d, const std::string& investment) {
    return d.pool()
        .fetch_one(
            "SELECT COUNT(*) AS n FROM investment_earning_plans WHERE investment_id = $1 AND "
            "deleted_at IS NULL",
            {db::Value::text(investment)})
        .i64("n");
  }
  std::int64_t live_plans_on_server(const std::string& investment) {
    std::int64_t n = 0;
    for (const auto& [id, p] : server_rows_of(get("/__standin/sync/rows").body,
                                              "investment_earning_plans", {"investment_id"}))
      if (p["investment_id"] == investment && p["deleted"] == false) ++n;
    return n;
  }
};

// A draft investment synced on both PCs, with an earning plan or without;
// B deleted it and synced, and A pulled that and, from its page opened
// before, made an earning plan for it or paused the plan it had. The server
// refuses a live plan naming an investment it holds deleted, so A refuses
// both, nothing queued, and the server and both PCs keep the plan as it was
// (none, or the one active plan).
TEST_P(DeletedRecordTest, APlanOfAnInvestmentDeletedOnAnotherPCTakesNoChange) {
  const json investor =
      answered(*a_, "investor_create",
               {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}});
  const auto plan_of = [&](const std::string& investment) {
    return a_->command("investment_plan_create", {{"req",
                                                   {{"investmentId", investment},
                                                    {"displayName", "Monthly share"},
                                                    {"method", "profit_share"},
                                                    {"period", "monthly"},
                                                    {"scope", "company"},
                                                    {"profitBasis", "gross"},
                                                    {"profitSharePercent", "10"},
                                                    {"targetAmount", "0"},
                                                    {"startDate", "2026-03-01"}}}});
  };
  struct Case {
    const char* what;
    bool planned_before;  // the plan was made and synced before the delete
  };
  for (const Case& c : {Case{"a plan made for it", false}, Case{"its plan paused", true}}) {
    SCOPED_TRACE(c.what);
    const std::string investment = answered(*a_, "investment_create",
                                            {{"req",
                                              {{"investorId", investor["id"]},
                                               {"principalAmount", "20000"},
                                               {"startDate", "2026-03-01"}}}})["id"]
                                       .get<std::string>();
    std::string plan;
    if (c.planned_before) {
      const auto made = plan_of(investment);
      ASSERT_TRUE(made.ok) << made.json_text;
      plan = json::parse(made.json_text)["id"].get<std::string>();
    }
    for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

    answered(*b_, "investment_delete",
             {{"id", investment}, {"version", version_on(*b_, "investments", investment)}});
    for (Device* d : {b_.get(), a_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

    const auto answer =
        c.planned_before
            ? a_->command("investment_plan_pause",
                          {{"req",
                            {{"id", plan},
                             {"version", version_on(*a_, "investment_earning_plans", plan)}}}})
            : plan_of(investment);
    EXPECT_FALSE(answer.ok) << answer.json_text;
    EXPECT_NE(answer.json_text.find(desktop::error::kRelatedRecordText), std::string::npos)
        << answer.json_text;
    EXPECT_EQ(a_->queue_size(), 0);
    for (Device* d : {a_.get(), b_.get(), a_.get()}) {
      due_now(*d);
      ASSERT_EQ(d->cycle(), std::nullopt);
    }
    const std::int64_t plans = c.planned_before ? 1 : 0;
    EXPECT_EQ(live_plans_on_server(investment), plans);
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A, which wrote the plan" : "B, which deleted the investment");
      EXPECT_EQ(live_plans_on(*d, investment), plans);
      if (c.planned_before) {
        EXPECT_EQ(d->pool()
                      .fetch_one("SELECT status FROM investment_earning_plans WHERE id = $1",
                                 {db::Value::text(plan)})
                      .text("status"),
                  "active");
      }
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// A shop synced on both PCs; A deleted it and synced, and B, apart, made a
// purchase order into it and synced. The server keys a purchase order's
// shop no more than its supplier, but one PC makes no new order into a shop
// it holds deleted, and neither does the server: it refuses the order
// SYNC_PARENT_DELETED, as it refuses a stock take there, and once B's user
// gives it up no holder keeps an order into the shop gone.
TEST_P(DeletedRecordTest, AnOrderIntoAShopDeletedOnAnotherPCApartIsRefused) {
  const std::string pcs = level_id(352);
  const std::string product = level_id(353);
  a_->create_unit(pcs, "pcs");
  a_->create_product(product, "TEA-6", pcs, level_id(354));
  const std::string supplier = karachi_tea(*a_);
  const std::string shop = store_location(*a_, "Third");
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  answered(*a_, "inv_delete_location", {{"id", shop}});
  ASSERT_EQ(a_->cycle(), std::nullopt);
  const std::string order = answered(*b_, "trading_create_purchase_order",
                                     {{"req", purchase_order_of(supplier, shop, product)}})["id"];
  ASSERT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->entry(order),
            std::make_pair(std::string("failed"), std::string("SYNC_PARENT_DELETED")));
  const auto orders_into_shop = [&](const json& dump) {
    std::vector<std::string> out;
    for (const auto& [id, o] : server_rows_of(dump, "purchase_orders", {"location_id"}))
      if (o["location_id"] == shop && o["deleted"] == false) out.push_back(id);
    return out;
  };
  EXPECT_EQ(orders_into_shop(get("/__standin/sync/rows").body), std::vector<std::string>{})
      << "the server took an order into a shop it holds deleted";

  const auto answer = b_->command("discard_sync_queue_item", {{"id", b_->entry_id(order)}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  for (Device* d : {b_.get(), a_.get(), b_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }
  EXPECT_EQ(orders_into_shop(get("/__standin/sync/rows").body), std::vector<std::string>{});
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which deleted the shop" : "B, which made the order");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM purchase_orders WHERE location_id = $1 "
                             "AND deleted_at IS NULL",
                             {db::Value::text(shop)})
                  .i64("n"),
              0);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A product priced at a level, synced on both PCs; A deleted the level (its
// prices go on naming it) and synced, and B, apart, changed the price. The
// level deleted names no new price, but a price naming it already takes its
// other changes, as before: the server takes B's change, and both PCs hold
// the price at the level as the server does.
TEST_P(DeletedRecordTest, APriceAtALevelDeletedSinceTakesItsOtherChanges) {
  const std::string pcs = level_id(361);
  const std::string product = level_id(362);
  const std::string price = level_id(363);
  a_->create_unit(pcs, "pcs");
  a_->create_product(product, "TEA-7", pcs, level_id(364));
  const std::string level = answered(
      *a_, "catalog_create_price_level",
      {{"req",
        {{"name", "Trade"}, {"slug", "trade"}, {"priority", 6}, {"isDefault", false}}}})["id"];
  a_->create_price(price, product, level, pcs, "1", "5");
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  answered(*a_, "catalog_delete_price_level", {{"id", level}});
  ASSERT_EQ(a_->cycle(), std::nullopt);
  b_->write_captured("UPDATE product_prices SET price = '7', version = version + 1 WHERE id = $1",
                     {db::Value::text(price)});
  ASSERT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->queue_size(), 0) << "the change waits refused";
  for (Device* d : {a_.get(), b_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }
  const auto decimal_of = [](const json& v) {
    return domain::shared::Decimal::from_json(v).value();
  };
  const auto held = server_rows_of(get("/__standin/sync/rows").body, "product_prices",
                                   {"price", "price_level_id"})
                        .at(price);
  EXPECT_EQ(held["price_level_id"], level);
  EXPECT_EQ(decimal_of(held["price"]), decimal_of(json("7")));
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which deleted the level" : "B, which changed the price");
    const auto r = d->pool().fetch_one(
        "SELECT CAST(price AS TEXT) AS price, price_level_id FROM product_prices WHERE id = $1",
        {db::Value::text(price)});
    EXPECT_EQ(decimal_of(json(r.text("price"))), decimal_of(json("7")));
    EXPECT_EQ(r.text("price_level_id"), level);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A shop and a box unit synced on both PCs, with a stock take's line there;
// A deleted the shop and the unit (its product's box removed first) and
// synced, and B pulled that. The server keys neither a purchase order's or
// a sales order's shop nor the unit a line is counted in, but it refuses a
// new row naming a record it holds deleted through them (SYNC_PARENT_DELETED),
// so B refuses each at once, as a related record gone, nothing written or
// queued, rather than let it wait in review; and the server and both PCs
// hold no row naming what was deleted.
TEST_P(DeletedRecordTest, APCThatPulledADeleteRefusesRowsNamingItByColumnsTheServerLeavesUnkeyed) {
  const std::string pcs = level_id(371);
  const std::string box = level_id(372);
  const std::string product = level_id(373);
  a_->create_unit(pcs, "pcs");
  a_->create_unit(box, "box");
  a_->create_product(product, "TEA-8", pcs, level_id(374));
  const std::string box_edge = product_unit_edge(*a_, product, box, "12");
  const std::string supplier = karachi_tea(*a_);
  const std::string customer = level_id(375);
  a_->create_customer(customer, "Bilal Traders");
  const std::string main_store = store_location(*a_, "Main");
  const std::string shop = store_location(*a_, "Fourth");
  const json take = stock_take_of(*a_, "Shelf D", main_store, product);
  const std::string take_id = take["id"];
  const std::string line_id = take["lines"][0]["id"];
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  answered(*a_, "inv_delete_location", {{"id", shop}});
  answered(*a_, "catalog_remove_product_uom_edge", {{"id", box_edge}});
  answered(*a_, "catalog_delete_uom_unit", {{"id", box}});
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  const json line = {{"productId", product},
                     {"quantity", "10"},
                     {"unitPrice", "3"},
                     {"taxRate", "0"},
                     {"discountRate", "0"}};
  struct Case {
    const char* what;
    std::string command;
    json args;
  };
  const Case cases[] = {
      {"a purchase order into the shop",
       "trading_create_purchase_order",
       {{"req",
         {{"supplierId", supplier},
          {"locationId", shop},
          {"orderDate", "2026-03-01"},
          {"shippingAmount", "0"},
          {"items", json::array({line})}}}}},
      {"a sales order at the shop",
       "trading_create_sales_order",
       {{"req",
         {{"customerId", customer},
          {"locationId", shop},
          {"orderDate", "2026-03-01"},
          {"shippingAmount", "0"},
          {"items", json::array({line})},
          {"charges", json::array()}}}}},
      {"a line counted in the unit",
       "inv_update_stock_take_line",
       {{"stockTakeId", take_id},
        {"lineId", line_id},
        {"req", {{"countedQuantity", "24"}, {"countedUnitId", box}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = b_->command(c.command, c.args);
    EXPECT_FALSE(answer.ok) << answer.json_text;
    EXPECT_NE(answer.json_text.find(desktop::error::kRelatedRecordText), std::string::npos)
        << answer.json_text;
    EXPECT_EQ(b_->queue_size(), 0) << "written and queued, to be refused at push";
  }
  for (Device* d : {b_.get(), a_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }
  const json dump = get("/__standin/sync/rows").body;
  for (const char* table : {"purchase_orders", "sales_orders"})
    for (const auto& [id, o] : server_rows_of(dump, table, {"location_id"}))
      EXPECT_NE(o["location_id"], shop) << table << " " << id << " at the shop on the server";
  EXPECT_NE(
      server_rows_of(dump, "stock_take_items", {"counted_unit_id"}).at(line_id)["counted_unit_id"],
      box);
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which deleted them" : "B, which pulled the deletes");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT (SELECT COUNT(*) FROM purchase_orders WHERE location_id = $1) "
                             "+ (SELECT COUNT(*) FROM sales_orders WHERE location_id = $1) + "
                             "(SELECT COUNT(*) FROM stock_take_items WHERE counted_unit_id = $2) "
                             "AS n",
                             {db::Value::text(shop), db::Value::text(box)})
                  .i64("n"),
              0);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A shop synced on both PCs; A deleted it and synced, and B, apart, made a
// sales order there and synced. A sales order keeps a life of its own with
// a parent deleted (the commission booked on it), but a shop is kept from
// its delete while in use, and holds back every row naming it: one PC makes
// no order at a shop it holds deleted, and neither does the server, which
// refuses the order and its line SYNC_PARENT_DELETED; once B's user gives
// it up no holder keeps an order at the shop.
TEST_P(DeletedRecordTest, ASalesOrderAtAShopDeletedOnAnotherPCApartIsRefused) {
  const std::string pcs = level_id(381);
  const std::string product = level_id(382);
  a_->create_unit(pcs, "pcs");
  a_->create_product(product, "TEA-9", pcs, level_id(383));
  const std::string customer = level_id(384);
  a_->create_customer(customer, "Bilal Traders");
  const std::string shop = store_location(*a_, "Fifth");
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  answered(*a_, "inv_delete_location", {{"id", shop}});
  ASSERT_EQ(a_->cycle(), std::nullopt);
  const json order = draft_sales_order(*b_, customer, shop, product, "4", "");
  const std::string order_id = order["id"];
  ASSERT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->entry(order_id),
            std::make_pair(std::string("failed"), std::string("SYNC_PARENT_DELETED")));
  const auto at_shop = [&](const json& dump) {
    std::vector<std::string> out;
    for (const auto& [id, o] : server_rows_of(dump, "sales_orders", {"location_id"}))
      if (o["location_id"] == shop && o["deleted"] == false) out.push_back(id);
    for (const auto& [id, i] : server_rows_of(dump, "sales_order_items", {"so_id"}))
      if (i["so_id"] == order_id) out.push_back(id);
    return out;
  };
  EXPECT_EQ(at_shop(get("/__standin/sync/rows").body), std::vector<std::string>{})
      << "the server took an order at a shop it holds deleted";

  const auto answer = b_->command("discard_sync_queue_item", {{"id", b_->entry_id(order_id)}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  for (Device* d : {b_.get(), a_.get(), b_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }
  EXPECT_EQ(at_shop(get("/__standin/sync/rows").body), std::vector<std::string>{});
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which deleted the shop" : "B, which made the order");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM sales_orders WHERE location_id = $1 AND "
                             "deleted_at IS NULL",
                             {db::Value::text(shop)})
                  .i64("n"),
              0);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A purchase order of 10 at 3 received at Main and a shop, synced on both
// PCs; A deleted the shop and synced, and B, apart, adjusted the order's
// price to 4 and then drafted a return of 2 of it from the shop, and
// synced. The server refuses the return at a shop it holds deleted
// (SYNC_PARENT_DELETED), but the return is a record of its own, made
// against the order, not one of its rows: the order's price adjusted in a
// step of its own is taken, and the server and both PCs hold the line at 4.
TEST_P(DeletedRecordTest, AReturnRefusedAtADeletedShopLeavesItsOrdersOwnChange) {
  const std::string pcs = level_id(391);
  const std::string product = level_id(392);
  a_->create_unit(pcs, "pcs");
  a_->create_product(product, "TEA-10", pcs, level_id(393));
  const std::string supplier = karachi_tea(*a_);
  const std::string main_store = store_location(*a_, "Main");
  const std::string shop = store_location(*a_, "Sixth");
  const json order = received_purchase_order(*a_, supplier, main_store, product);
  const std::string order_id = order["id"];
  const std::string line = order["items"][0]["id"];
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  answered(*a_, "inv_delete_location", {{"id", shop}});
  ASSERT_EQ(a_->cycle(), std::nullopt);
  const json on_b = answered(*b_, "trading_get_purchase_order", {{"id", order_id}});
  answered(*b_, "trading_adjust_purchase_order_prices",
           {{"id", order_id},
            {"req",
             {{"version", on_b["version"]},
              {"reason", "late invoice"},
              {"items", {{{"itemId", line}, {"unitPrice", "4"}}}}}}});
  const std::string refused = answered(*b_, "returns_create_purchase_return",
                                       {{"req",
                                         {{"supplierId", supplier},
                                          {"locationId", shop},
                                          {"returnDate", "2026-03-10"},
                                          {"reason", "Wrong size"},
                                          {"items",
                                           {{{"productId", product},
                                             {"purchaseOrderItemId", line},
                                             {"stockQuantity", "2"}}}}}}})["id"];
  ASSERT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->entry(refused),
            std::make_pair(std::string("failed"), std::string("SYNC_PARENT_DELETED")));
  const auto price_on_server = [&] {
    const auto held =
        server_rows_of(get("/__standin/sync/rows").body, "purchase_order_items", {"unit_price"})
            .at(line);
    return domain::shared::Decimal::from_json(held["unit_price"]).value().to_string();
  };
  EXPECT_EQ(price_on_server(), "4.0000") << "the order's own change went with the return";

  const auto answer = b_->command("discard_sync_queue_item", {{"id", b_->entry_id(refused)}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  for (Device* d : {b_.get(), a_.get(), b_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }
  EXPECT_EQ(price_on_server(), "4.0000");
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which deleted the shop" : "B, which adjusted the order");
    const auto r = d->pool().fetch_one(
        "SELECT CAST(unit_price AS TEXT) AS price FROM purchase_order_items WHERE id = $1",
        {db::Value::text(line)});
    EXPECT_EQ(domain::shared::Decimal::from_json(json(r.text("price"))).value().to_string(),
              "4.0000");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM purchase_returns WHERE location_id = $1 "
                             "AND deleted_at IS NULL",
                             {db::Value::text(shop)})
                  .i64("n"),
              0);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, DeletedRecordTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
