// One PC shared by the owner and a clerk, on both stores of the stand-in:
// what one of them queued and left unsent at sign-out waits for him, and goes
// under his own session when he signs in on the PC again. Before, the next
// user's push sent it under his: the owner's investor was refused
// FORBIDDEN to the clerk and left failed in his queue, and the owner's
// customer went as the clerk's.
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

class SharedPCTest : public StandinStoreHolder,
                     public StandinTest,
                     public ::testing::WithParamInterface<StandinStore> {
 protected:
  SharedPCTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    // The clerk keeps customers and counts the stock; the catalogue is the
    // owner's.
    seed({{"tenant", {{"slug", "acme"}}},
          {"roles",
           {{{"name", "Clerk"},
             {"permissions",
              {"customer:read", "customer:create", "inventory:read", "inventory:adjust",
               "product:read", "location:read", "sales_order:read", "sales_order:create",
               "sales_order:receive_payment", "supplier:read", "purchase_order:read",
               "transaction:read", "transaction:create", "transaction:update"}}}}},
          {"users",
           {{{"email", "owner@acme.test"},
             {"password", "pass-owner"},
             {"fullName", "Sana Mir"},
             {"roles", {"Owner"}}},
            {{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
    pc_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    pc_->let_commands_reach_the_server();
    switch_to("owner");
    store_ = store_location(*pc_, "Saddar");
    pc_->create_unit(level_id(90), "pc");
    pc_->create_product(product_, "TEA-1", level_id(90), level_id(91));
    ASSERT_EQ(pc_->cycle(), std::nullopt);
  }

  // The user at the PC signs out (offline or not, nothing is pushed first)
  // and `who` signs in.
  void switch_to(const std::string& who) {
    if (signed_in_) {
      const auto out = pc_->command("auth_logout");
      ASSERT_TRUE(out.ok) << out.json_text;
    }
    pc_->sign_in(who + "@acme.test", "pass-" + who);
    signed_in_ = true;
  }

  // Whether the server holds the record of `table`.
  bool on_server(const std::string& table, const std::string& id) {
    return server_rows_of(get("/__standin/sync/rows").body, table, {}).contains(id);
  }

  using Entry = std::optional<std::pair<std::string, std::string>>;
  static Entry waiting() { return std::make_pair(std::string("pending"), std::string()); }

  std::unique_ptr<Device> pc_;
  bool signed_in_ = false;
  std::string store_;
  const std::string product_ = level_id(92);
};

TEST_P(SharedPCTest, WhatAUserLeftQueuedWaitsForHimAndGoesUnderHisSession) {
  // The owner takes on an investor, a new customer and a new product, and
  // signs out before a sync.
  const std::string investor =
      answered(*pc_, "investor_create",
               {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}})["id"]
          .get<std::string>();
  const std::string customer = level_id(2);
  const std::string product = level_id(3);
  pc_->create_customer(customer, "Bilal Traders");
  pc_->create_product(product, "TEA-2", level_id(90), level_id(4));

  // The clerk counts the new product in and syncs: his count waits for the
  // product it names, the owner's changes for the owner.
  switch_to("clerk");
  const json count = answered(*pc_, "inv_create_adjustment",
                              {{"req",
                                {{"productId", product},
                                 {"locationId", store_},
                                 {"adjustmentType", "add"},
                                 {"quantity", "5"},
                                 {"unitId", level_id(90)},
                                 {"auditNote", "delivery"}}}});
  const std::string entry = count["ledgerEntryId"].get<std::string>();
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  EXPECT_EQ(pc_->entry(investor), waiting()) << "the owner's investor, not refused to the clerk";
  EXPECT_EQ(pc_->entry(product), waiting());
  EXPECT_EQ(pc_->entry(customer), waiting());
  EXPECT_EQ(pc_->entry(entry), waiting());
  EXPECT_FALSE(on_server("investors", investor));
  EXPECT_FALSE(on_server("customers", customer)) << "the owner's customer, sent as the clerk's";
  EXPECT_FALSE(on_server("inventory_ledger", entry)) << "sent before the product it names";

  // The owner's next sign-in sends his; the clerk's count still waits.
  switch_to("owner");
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  for (const auto& [table, id] : {std::pair<std::string, std::string>{"investors", investor},
                                  {"customers", customer},
                                  {"products", product}}) {
    EXPECT_EQ(pc_->entry(id), std::nullopt) << table;
    EXPECT_TRUE(on_server(table, id)) << table;
  }
  EXPECT_EQ(pc_->entry(entry), waiting());
  EXPECT_FALSE(on_server("inventory_ledger", entry)) << "the clerk's count, sent as the owner's";

  // And the clerk's, his.
  switch_to("clerk");
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  EXPECT_TRUE(on_server("inventory_ledger", entry));
  EXPECT_TRUE(on_server("manual_adjustments", count["id"].get<std::string>()));
  EXPECT_EQ(pc_->queue_size(), 0);
}

// A create the owner left queued waits through the clerk's pulls, and keeps
// the server's copy of its record as any create waiting to be sent does:
// the freight category an order's charge makes takes the identity its code
// gives it on any PC. The owner bills the company a delivery charge on a
// draft order and signs out before a sync; on another PC the owner does the
// same on another order and syncs, so the server holds the category. The
// clerk's sync passes it, the owner's create waiting for him. The owner
// signs in again and gives up the charge's write: the category lands on the
// server's copy rather than going as one the server never held.
TEST_P(SharedPCTest, ACreateAnotherUserLeftQueuedKeepsTheServersCopyThroughAPull) {
  const std::string customer = level_id(2);
  pc_->create_customer(customer, "Bilal Traders");
  const json here = draft_sales_order(*pc_, customer, store_, product_, "2", "B-1");
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  Device other(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a2");
  other.sign_in("owner@acme.test", "pass-owner");
  ASSERT_EQ(other.cycle(), std::nullopt);
  const json there = draft_sales_order(other, customer, store_, product_, "3", "B-2");
  const auto charged = [](Device& d, const json& order) {
    const json held = answered(d, "trading_get_sales_order", {{"id", order["id"]}});
    answered(d, "trading_update_sales_order",
             {{"id", order["id"]},
              {"req", sales_order_update(held, {{"charges",
                                                 {{{"chargeKind", "delivery"},
                                                   {"amount", "30"},
                                                   {"taxable", false},
                                                   {"billedTo", "company"}}}}})}});
  };
  const auto category_on = [](Device& d) {
    return d.pool().fetch_optional(
        "SELECT id, version FROM expense_categories WHERE code = 'DELIVERY_FREIGHT' AND "
        "deleted_at IS NULL");
  };
  charged(*pc_, here);
  const auto made = category_on(*pc_);
  ASSERT_TRUE(made.has_value());
  const std::string category = made->text("id");
  switch_to("clerk");
  charged(other, there);
  ASSERT_EQ(other.cycle(), std::nullopt);
  ASSERT_TRUE(on_server("expense_categories", category)) << "the code's identity, on any PC";

  ASSERT_EQ(pc_->cycle(), std::nullopt);
  EXPECT_EQ(pc_->entry(category), waiting());
  const auto copy = pc_->pool().fetch_one(
      "SELECT COALESCE(json_extract(server_data_json, '$.version'), 0) AS v FROM sync_outbox "
      "WHERE record_id = $1",
      {db::Value::text(category)});
  const auto server_version =
      server_rows_of(get("/__standin/sync/rows").body, "expense_categories", {})
          .at(category)["version"]
          .get<std::int64_t>();
  EXPECT_EQ(copy.i64("v"), server_version) << "the server's copy, kept on the waiting create";

  switch_to("owner");
  answered(*pc_, "discard_sync_queue_item",
           {{"id", pc_->entry_id(category)}, {"takeChildren", true}});
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  const auto held = category_on(*pc_);
  ASSERT_TRUE(held.has_value()) << "the PC holds the server's category";
  EXPECT_EQ(held->i64("version"), server_version);
  EXPECT_TRUE(on_server("expense_categories", category));
  EXPECT_EQ(pc_->queue_size(), 0);
}

// The queue and the sync status say what waits for another user of the PC,
// and for whom, so that a clerk does not take it for his own stuck work:
// before, the owner's entries listed as pending like the clerk's, and the
// status counted them as going out.
TEST_P(SharedPCTest, TheQueueSaysWhomAnEntryWaitsFor) {
  const std::string customer = level_id(2);
  const std::string product = level_id(3);
  pc_->create_customer(customer, "Bilal Traders");
  pc_->create_product(product, "TEA-2", level_id(90), level_id(4));

  switch_to("clerk");
  const json count = answered(*pc_, "inv_create_adjustment",
                              {{"req",
                                {{"productId", product},
                                 {"locationId", store_},
                                 {"adjustmentType", "add"},
                                 {"quantity", "5"},
                                 {"unitId", level_id(90)},
                                 {"auditNote", "delivery"}}}});
  const std::string entry = count["ledgerEntryId"].get<std::string>();
  const std::string own_customer = level_id(5);
  pc_->create_customer(own_customer, "Chand Stores");
  ASSERT_EQ(pc_->cycle(), std::nullopt);

  // Whom each listed entry waits for, by its table and record; none: the
  // entry is the signed-in user's.
  using Key = std::pair<std::string, std::string>;
  const auto waits_for = [&] {
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> out;
    const json items = answered(*pc_, "list_sync_queue");
    for (const auto& item : items) {
      std::optional<std::string> who;
      if (item.contains("waitsFor")) who = item["waitsFor"].get<std::string>();
      out[{item["tableName"].get<std::string>(), item["recordReference"].get<std::string>()}] = who;
    }
    return out;
  };
  // The owner's, and the clerk's count, which waits for the owner's
  // product; the clerk's own customer went.
  auto listed = waits_for();
  EXPECT_EQ(listed[Key("customers", "Bilal Traders")], "Sana Mir");
  EXPECT_EQ(listed[Key("products", "TEA-2")], "Sana Mir");
  EXPECT_EQ(listed[Key("inventory_ledger", "Saddar")], "Sana Mir");
  EXPECT_EQ(listed.count(Key("customers", "Chand Stores")), 0u);
  for (const auto& [record, who] : listed) EXPECT_EQ(who, "Sana Mir") << record.first;
  const json status = answered(*pc_, "get_sync_status");
  EXPECT_EQ(status["waitingCount"], status["outboxCount"]) << status.dump();
  EXPECT_EQ(status["state"], "pending");

  // Signed in, the owner sees the clerk's count wait for the clerk, by his
  // email (he has no other name), and his own entries go.
  switch_to("owner");
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  listed = waits_for();
  EXPECT_EQ(listed.count(Key("customers", "Bilal Traders")), 0u);
  EXPECT_EQ(listed[Key("inventory_ledger", "Saddar")], "clerk@acme.test");
  for (const auto& [record, who] : listed) EXPECT_EQ(who, "clerk@acme.test") << record.first;
  EXPECT_EQ(answered(*pc_, "get_sync_status")["waitingCount"], listed.size());

  switch_to("clerk");
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  EXPECT_EQ(pc_->queue_size(), 0);
  EXPECT_EQ(answered(*pc_, "get_sync_status")["waitingCount"], 0);
}

// A row names the record it waits for through any of the columns the
// server judges a row by, not only the server's own keys: the clerk's sale
// to the owner's new customer, and of his new product, waits for the owner
// with them. Before, it went under the clerk's session ahead of both, and
// the server held an order and its line for a customer and a product it
// did not hold.
TEST_P(SharedPCTest, ASaleWaitsForTheCustomerAndProductAnotherUserLeftQueued) {
  const std::string customer = level_id(2);
  const std::string product = level_id(3);
  pc_->create_customer(customer, "Bilal Traders");
  pc_->create_product(product, "TEA-2", level_id(90), level_id(4));

  switch_to("clerk");
  const json order = draft_sales_order(*pc_, customer, store_, product, "4", "");
  const std::string id = order["id"].get<std::string>();
  const std::string line = order["items"][0]["id"].get<std::string>();
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  EXPECT_EQ(pc_->entry(id), waiting());
  EXPECT_EQ(pc_->entry(line), waiting());
  EXPECT_FALSE(on_server("customers", customer));
  EXPECT_FALSE(on_server("sales_orders", id)) << "sent before the customer it is for";
  EXPECT_FALSE(on_server("sales_order_items", line)) << "sent before the product it sells";

  switch_to("owner");
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  EXPECT_TRUE(on_server("customers", customer));
  EXPECT_TRUE(on_server("products", product));
  EXPECT_FALSE(on_server("sales_orders", id)) << "the clerk's order, sent as the owner's";

  switch_to("clerk");
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  EXPECT_TRUE(on_server("sales_orders", id));
  EXPECT_TRUE(on_server("sales_order_items", line));
  EXPECT_EQ(pc_->queue_size(), 0);
}

// Money the clerk allocates to an order the owner left queued waits for the
// owner with it, though an allocation names its order only by its type and
// id: a receipt settling the owner's sales order, a payment settling his
// purchase order. Sent ahead, the server would hold money settling an order
// it does not hold, or refuse what one user's push sends in order.
TEST_P(SharedPCTest, MoneyAllocatedToAnOrderAnotherUserLeftQueuedWaitsForIt) {
  const std::string customer = level_id(2);
  pc_->create_customer(customer, "Bilal Traders");
  const std::string supplier = answered(*pc_, "trading_create_supplier",
                                        {{"req",
                                          {{"name", "Karachi Mills"},
                                           {"contact", json::object()},
                                           {"paymentTermsDays", 30},
                                           {"currencyCode", "PKR"}}}})["id"]
                                   .get<std::string>();
  ASSERT_EQ(pc_->cycle(), std::nullopt);

  struct Case {
    std::string type, tx_type, party_type, party, order_table;
  };
  for (const auto& c : {Case{"sales_order", "in", "customer", customer, "sales_orders"},
                        Case{"purchase_order", "out", "supplier", supplier, "purchase_orders"}}) {
    SCOPED_TRACE(c.type);
    switch_to("owner");
    const std::string order =
        c.type == "sales_order"
            ? draft_sales_order(*pc_, customer, store_, product_, "4", "")["id"].get<std::string>()
            : answered(*pc_, "trading_create_purchase_order",
                       {{"req",
                         {{"supplierId", supplier},
                          {"locationId", store_},
                          {"orderDate", "2026-03-01"},
                          {"shippingAmount", "0"},
                          {"items",
                           {{{"productId", product_},
                             {"quantity", "4"},
                             {"unitPrice", "5"},
                             {"taxRate", "0"},
                             {"discountRate", "0"}}}}}}})["id"]
                  .get<std::string>();

    switch_to("clerk");
    const std::string money =
        answered(*pc_, "finance_create_transaction",
                 {{"req",
                   {{"txType", c.tx_type},
                    {"partyType", c.party_type},
                    {"partyId", c.party},
                    {"locationId", store_},
                    {"txDate", "2026-03-02"},
                    {"amount", "20"},
                    {"method", "cash"},
                    {"post", true},
                    {"allocations", json::array({{{"appliesToType", c.type},
                                                  {"appliesToId", order},
                                                  {"amount", "20"}}})}}}})["id"]
            .get<std::string>();
    const std::string allocation =
        pc_->pool()
            .fetch_one("SELECT id FROM transaction_allocations WHERE applies_to_id = $1",
                       {db::Value::text(order)})
            .text("id");
    ASSERT_EQ(pc_->cycle(), std::nullopt);
    EXPECT_EQ(pc_->entry(order), waiting());
    EXPECT_EQ(pc_->entry(money), waiting());
    EXPECT_EQ(pc_->entry(allocation), waiting()) << "sent ahead of the order it settles";
    EXPECT_FALSE(on_server("transaction_allocations", allocation))
        << "money settling an order the server does not hold";

    switch_to("owner");
    ASSERT_EQ(pc_->cycle(), std::nullopt);
    EXPECT_TRUE(on_server(c.order_table, order));
    EXPECT_FALSE(on_server("transaction_allocations", allocation))
        << "the clerk's money, sent as the owner's";

    switch_to("clerk");
    ASSERT_EQ(pc_->cycle(), std::nullopt);
    EXPECT_TRUE(on_server("transactions", money));
    EXPECT_TRUE(on_server("transaction_allocations", allocation));
    EXPECT_EQ(pc_->queue_size(), 0);
  }
}

// A sale whose customer's create the server refused, refused with it: a
// retry of the sale alone is refused naming the customer, as one naming a
// product the server never had is, though the server's schema keeps no key
// of an order's customer; nothing is sent. Before, the retry went, and the
// server held an order for a customer it never had. Discarding the customer
// takes the sale along, and nothing is left to send.
TEST_P(SharedPCTest, ARetriedSaleOfACustomerTheServerNeverHadIsRefused) {
  const std::string customer = level_id(5);
  pc_->create_customer(customer, "Bilal Traders");
  const json order = draft_sales_order(*pc_, customer, store_, product_, "4", "");
  const std::string id = order["id"].get<std::string>();
  const std::string line = order["items"][0]["id"].get<std::string>();
  for (const auto& [table, record] :
       {std::pair{"customers", customer}, std::pair{"sales_orders", id},
        std::pair{"sales_order_items", line}})
    ASSERT_EQ(post("/__standin/sync/refusals",
                   {{"table", table}, {"id", record}, {"code", "SYNC_INVALID_ACTION"}})
                  .status,
              200);
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  const auto refused = std::make_pair(std::string("failed"), std::string("SYNC_INVALID_ACTION"));
  ASSERT_EQ(pc_->entry(customer), refused);
  ASSERT_EQ(pc_->entry(id), refused);
  ASSERT_EQ(del("/__standin/sync/refusals").status, 200);

  // The line is retried with its order, which waits for its customer.
  for (const auto& record : {id, line}) {
    SCOPED_TRACE(record);
    const auto retried = pc_->command("retry_sync_queue_item", {{"id", pc_->entry_id(record)}});
    EXPECT_FALSE(retried.ok);
    EXPECT_NE(retried.json_text.find("The server does not hold this record's parent (customers"),
              std::string::npos)
        << retried.json_text;
    EXPECT_EQ(pc_->entry(record), refused);
  }
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  EXPECT_FALSE(on_server("sales_orders", id)) << "an order for a customer the server never had";
  EXPECT_FALSE(on_server("sales_order_items", line));

  ASSERT_TRUE(pc_->command("discard_sync_queue_item", {{"id", pc_->entry_id(customer)}}).ok);
  EXPECT_FALSE(pc_->entry(id).has_value());
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  EXPECT_FALSE(on_server("sales_orders", id));
  EXPECT_EQ(pc_->queue_size(), 0);
}

// A sale of a customer the server holds, its line of a new product whose
// create the server refuses in the same push: the line, which names the
// product by a key only the PC's schema keeps, is refused for it with the
// rest of the sale's step, on either store, and goes once the product has.
TEST_P(SharedPCTest, ASaleLineOfAProductTheSamePushLeftOutWaitsForIt) {
  const std::string customer = level_id(6);
  pc_->create_customer(customer, "Bilal Traders");
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  const std::string product = level_id(7);
  pc_->create_product(product, "TEA-7", level_id(90), level_id(8));
  ASSERT_EQ(post("/__standin/sync/refusals",
                 {{"table", "products"}, {"id", product}, {"code", "SYNC_INVALID_ACTION"}})
                .status,
            200);
  const json order = draft_sales_order(*pc_, customer, store_, product, "4", "");
  const std::string id = order["id"].get<std::string>();
  const std::string line = order["items"][0]["id"].get<std::string>();
  ASSERT_EQ(pc_->cycle(), std::nullopt);
  EXPECT_FALSE(on_server("products", product));
  EXPECT_FALSE(on_server("sales_order_items", line)) << "a line of a product the server never had";
  EXPECT_FALSE(on_server("sales_orders", id));
  ASSERT_TRUE(pc_->entry(line).has_value());
  EXPECT_EQ(pc_->entry(line)->second, "SYNC_APPLY_FAILED");

  ASSERT_EQ(del("/__standin/sync/refusals").status, 200);
  ASSERT_TRUE(pc_->command("retry_sync_queue_item", {{"id", pc_->entry_id(product)}}).ok);
  for (int round = 0; round < 2; ++round) {
    due_now(*pc_);
    ASSERT_EQ(pc_->cycle(), std::nullopt);
  }
  EXPECT_TRUE(on_server("sales_order_items", line));
  EXPECT_EQ(pc_->queue_size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, SharedPCTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
