// The home dashboard on a seeded SQLCipher database: every figure of a
// tenant with a bit of everything, the tenant's own calendar (Karachi, UTC+5:
// weeks, months, January, a device clock past midnight UTC),
// the exact decimal sums with their failures, and the command's answers
// through the engine.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include "desktop/commands/foundation/dashboard.hpp"
#include "persistence/db/business_day.hpp"

#include "local_database_fixture.hpp"

namespace db = ferrovane::persistence::db;
namespace dash = ferrovane::desktop::commands::foundation::dashboard;
using ferrovane::domain::shared::ManualClock;
using ferrovane::domain::shared::Timestamp;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

class Dashboard : public ferrovane::testing::LocalDatabaseFixture {
 protected:
  void SetUp() override {
    LocalDatabaseFixture::SetUp();
    store_ =
        insert("locations", {{"code", "L1"}, {"name", "Main Store"}, {"location_type", "store"}});
    yard_ = insert("locations", {{"code", "L2"}, {"name", "Yard"}, {"location_type", "warehouse"}});
    unit_ =
        insert("unit_catalog", {{"dimension_kind", "count"}, {"code", "pc"}, {"name", "Piece"}});
    customer_ = insert("customers",
                       {{"code", "C1"}, {"name", "Asad"}, {"created_at", "2024-12-01T00:00:00Z"}});
  }

  // One row of the tenant; "id" is made unless given. Returns the id.
  std::string insert(const std::string& table, json columns) {
    if (!columns.contains("id")) columns["id"] = Uuid::new_v4().to_string();
    columns["tenant_id"] = kTenant.to_string();
    std::string names, marks;
    db::Values values;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
      if (!names.empty()) {
        names += ", ";
        marks += ", ";
      }
      names += it.key();
      values.push_back(
          it->is_null() ? db::Value::null()
                        : db::Value::text(it->is_string() ? it->get<std::string>() : it->dump()));
      marks += "$" + std::to_string(values.size());
    }
    pool_->execute("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", values);
    return columns["id"];
  }

  std::string product(json attributes, const std::string& created_at, json extra = json::object()) {
    extra["sku"] = "SKU-" + std::to_string(++skus_);
    extra["name"] = "Item " + std::to_string(skus_);
    extra["attributes"] = attributes.dump();
    extra["created_at"] = created_at;
    return insert("products", extra);
  }

  std::string order(const std::string& status, const std::string& total,
                    json extra = json::object()) {
    extra["so_number"] = "SO-" + std::to_string(++orders_);
    extra["customer_id"] = customer_;
    extra["location_id"] = store_;
    extra["order_date"] = "2025-01-01";
    extra["created_by"] = kUser.to_string();
    extra["status"] = status;
    extra["total_amount"] = total;
    return insert("sales_orders", extra);
  }

  // A sales order of one line whose delivery left (or is planned) on `day`.
  void delivered_sale(const std::string& product_id, const std::string& quantity,
                      const std::string& price, const std::string& day,
                      const std::string& delivery_status = "delivered") {
    const std::string so = order("confirmed", "0.0000");
    const std::string item = insert("sales_order_items", {{"so_id", so},
                                                          {"product_id", product_id},
                                                          {"stock_quantity", quantity},
                                                          {"unit_price", price},
                                                          {"line_total", "0"}});
    json delivery{{"delivery_number", "D-" + std::to_string(orders_)},
                  {"sales_order_id", so},
                  {"customer_id", customer_},
                  {"from_location_id", store_},
                  {"status", delivery_status},
                  {"updated_at", day + "T10:00:00Z"}};
    if (delivery_status != "planned") delivery["dispatched_at"] = day + "T09:30:00Z";
    const std::string d = insert("deliveries", delivery);
    insert("delivery_items", {{"delivery_id", d},
                              {"product_id", product_id},
                              {"unit_id", unit_},
                              {"sales_order_item_id", item},
                              {"stock_quantity", quantity}});
  }

  void audit(int minute, const std::string& action, const std::string& type, bool success = true) {
    insert("audit_logs", {{"action", action},
                          {"resource_type", type},
                          {"success", success ? "1" : "0"},
                          {"performed_at", "2025-03-12T08:" + std::string(minute < 10 ? "0" : "") +
                                               std::to_string(minute) + ":00Z"}});
  }

  json payload_at(const Timestamp& now) {
    ManualClock clock(now);
    return ferrovane::records::to_value(dash::dashboard_payload(*pool_, kTenant, clock));
  }

  std::string store_, yard_, unit_, customer_;
  int skus_ = 0;
  int orders_ = 0;
};

// Wednesday 12 March 2025, noon UTC.
const Timestamp kWednesday = Timestamp::from_utc(2025, 3, 12, 12);

TEST_F(Dashboard, EveryFigureOfASeededTenant) {
  // Products: two before the month, four during it, one deleted; labels by
  // category, then type, then template name, then "General Stock".
  const std::string tiles = insert("attribute_templates", {{"name", "Tiles"}, {"slug", "tiles"}});
  const std::string cement =
      product({{"category", "Cement"}}, "2025-02-01T00:00:00Z", {{"low_stock_threshold", "10"}});
  const std::string cement2 =
      product({{"category", "Cement"}}, "2025-02-15T00:00:00Z", {{"low_stock_threshold", "5"}});
  product({{"category", ""}, {"type", "Steel"}}, "2025-03-05T00:00:00Z",
          {{"low_stock_threshold", "3"}});
  product(json::object(), "2025-03-06T00:00:00Z", {{"attribute_template_id", tiles}});
  product(json::object(), "2025-03-07T00:00:00Z");
  product({{"category", 7}}, "2025-03-08T00:00:00Z");  // a number: labelled by its text form
  product(json::object(), "2025-01-01T00:00:00Z", {{"deleted_at", "2025-02-01T00:00:00Z"}});
  // Low stock: 4 + 5 < 10 over two locations; 6 is not below 5; no snapshot, no count.
  insert("stock_snapshots",
         {{"product_id", cement}, {"location_id", store_}, {"quantity_on_hand", "4.0000"}});
  insert("stock_snapshots",
         {{"product_id", cement}, {"location_id", yard_}, {"quantity_on_hand", "5.0000"}});
  insert("stock_snapshots",
         {{"product_id", cement2}, {"location_id", store_}, {"quantity_on_hand", "6.0000"}});

  // Customers: one before the month (fixture), one during it, one inactive.
  insert("customers", {{"code", "C2"}, {"name", "Bilal"}, {"created_at", "2025-03-02T00:00:00Z"}});
  insert("customers", {{"code", "C3"}, {"name", "Chand"}, {"status", "inactive"}});

  // Orders: one draft, two confirmed with stored totals, one deleted.
  order("draft", "5.0000");
  order("confirmed", "12.5");
  order("confirmed", "7.123456");
  order("confirmed", "100.0000", {{"deleted_at", "2025-03-01T00:00:00Z"}});

  // Revenue: Monday 10.00, Wednesday 3.25, and 26.50 in February.
  delivered_sale(cement, "2.0000", "5.0000", "2025-03-10", "dispatched");
  delivered_sale(cement2, "1.0000", "3.2500", "2025-03-12");
  delivered_sale(cement2, "1.0000", "26.5000", "2025-02-20");
  delivered_sale(cement2, "1.0000", "1.0000", "2025-03-20", "planned");

  // Expenses of the month: rent counts, payroll-category documents do not.
  const std::string rent = insert("expense_categories", {{"code", "RENT"}, {"name", "Rent"}});
  const std::string payroll =
      insert("expense_categories", {{"code", "PAYROLL"}, {"name", "Payroll"}});
  insert("expenses", {{"expense_date", "2025-03-05"},
                      {"category_id", rent},
                      {"created_by", kUser.to_string()},
                      {"total_amount", "40.0000"},
                      {"status", "approved"}});
  insert("expenses", {{"expense_date", "2025-03-06"},
                      {"category_id", payroll},
                      {"created_by", kUser.to_string()},
                      {"total_amount", "90.0000"},
                      {"status", "approved"}});

  insert("stock_transfers", {{"from_location_id", store_},
                             {"to_location_id", yard_},
                             {"initiated_by", kUser.to_string()},
                             {"status", "in_transit"}});
  insert("drivers", {{"code", "DR1"}, {"name", "Dawood"}});
  insert("drivers", {{"code", "DR2"}, {"name", "Ehsan"}, {"status", "inactive"}});
  for (const char* status : {"draft", "draft", "approved", "completed"}) {
    insert("sales_returns", {{"return_date", "2025-03-01"}, {"status", status}});
  }
  insert("purchase_returns", {{"return_date", "2025-03-01"}, {"status", "approved"}});
  insert("damage_cases",
         {{"kind", "in_house"}, {"location_id", store_}, {"damage_date", "2025-03-01"}});

  const std::string investor = insert("investors", {{"code", "I1"}, {"name", "Farah"}});
  for (auto [amount, status] : {std::pair{"1000.5", "active"}, std::pair{"50.0000", "draft"}}) {
    insert("investments", {{"investor_id", investor},
                           {"principal_amount", amount},
                           {"status", status},
                           {"start_date", "2025-01-01"},
                           {"created_by", kUser.to_string()}});
  }
  insert("sync_outbox", {{"device_id", "device-1"},
                         {"user_id", kUser.to_string()},
                         {"table_name", "products"},
                         {"record_id", cement},
                         {"action", "update"},
                         {"base_version", "1"},
                         {"status", "failed"},
                         {"last_error_code", "SYNC_CONFLICT"},
                         {"created_at", "2025-03-01T00:00:00Z"},
                         {"updated_at", "2025-03-01T00:00:00Z"}});
  for (int m = 0; m < 6; ++m)
    audit(m, m == 5 ? "sales_order:confirm" : "product:adjust_price", "product", m != 5);
  audit(6, "sales_order:confirm", "sales_order", false);

  const json p = payload_at(kWednesday);
  EXPECT_EQ(p["kpis"], (json{{"totalProducts", 6},
                             {"activeCustomers", 2},
                             {"pendingOrders", 7},
                             {"readyToConfirmCount", 1},
                             {"monthlyRevenue", "13.2500"},
                             {"stockInTransit", 1},
                             {"pendingDeliveries", 2},
                             {"activeDrivers", 1},
                             {"returnsPending", 4},
                             {"todayRevenue", "3.2500"},
                             {"expensesThisMonth", "40.0000"},
                             {"pendingInvoices", "19.6234"},
                             {"investorCapital", "1000.5000"},
                             {"productsChangePct", 200.0},
                             {"customersChangePct", 100.0},
                             {"revenueChangePct", -50.0}}));
  EXPECT_EQ(p["weeklyRevenue"],
            json::parse(R"([{"amount":"10.0000","day":"Mon"},{"amount":"0.0000","day":"Tue"},
      {"amount":"3.2500","day":"Wed"},{"amount":"0.0000","day":"Thu"},{"amount":"0.0000","day":"Fri"},
      {"amount":"0.0000","day":"Sat"},{"amount":"0.0000","day":"Sun"}])"));

  ASSERT_EQ(p["inventoryBreakdown"].size(), 5u);
  EXPECT_EQ(p["inventoryBreakdown"][0],
            (json{{"label", "Cement"}, {"count", 2}, {"percentage", 33}}));
  std::set<std::string> singles;
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(p["inventoryBreakdown"][i]["percentage"], 17);
    singles.insert(p["inventoryBreakdown"][i]["label"]);
  }
  EXPECT_EQ(singles, (std::set<std::string>{"7", "General Stock", "Steel", "Tiles"}));

  ASSERT_EQ(p["alerts"].size(), 4u);
  EXPECT_EQ(p["alerts"][0], (json{{"id", "orders-ready-to-confirm"},
                                  {"type", "info"},
                                  {"title", "Orders awaiting confirmation"},
                                  {"description", "1 draft sales order(s) require confirmation."},
                                  {"action", "Review orders"},
                                  {"route", "/sales-orders"}}));
  EXPECT_EQ(p["alerts"][1]["description"], "2 deliveries scheduled or awaiting dispatch.");
  EXPECT_EQ(p["alerts"][2]["description"], "1 inventory items are below reorder point.");
  EXPECT_EQ(p["alerts"][3]["id"], "sync-conflicts");

  ASSERT_EQ(p["recentActivity"].size(), 5u);
  EXPECT_EQ(p["recentActivity"][0]["module"], "Sales Order");
  EXPECT_EQ(p["recentActivity"][0]["action"], "Confirm");
  EXPECT_EQ(p["recentActivity"][0]["description"], "Confirm Sales Order");
  EXPECT_EQ(p["recentActivity"][0]["status"], "failed");
  EXPECT_EQ(p["recentActivity"][0]["time"], "2025-03-12T08:06:00Z");
  EXPECT_EQ(p["recentActivity"][4]["time"], "2025-03-12T08:02:00Z");
  EXPECT_EQ(p["recentActivity"][4]["status"], "success");
}

TEST_F(Dashboard, TheTenantsCalendar) {
  const std::string item = product(json::object(), "2024-01-01T00:00:00Z");
  delivered_sale(item, "1.0000", "8.0000", "2025-03-10");  // a Monday
  delivered_sale(item, "1.0000", "2.0000", "2025-03-16");  // the Sunday after
  delivered_sale(item, "1.0000", "4.0000", "2024-12-31");  // the last day of a year
  delivered_sale(item, "1.0000", "1.0000", "2025-01-02");

  struct Case {
    Timestamp now;
    std::string today_revenue;
    std::string monthly_revenue;
    double revenue_change;
  };
  for (const auto& c : std::vector<Case>{
           // 00:05 on Monday in Karachi, still Sunday in UTC.
           {Timestamp::from_utc(2025, 3, 9, 19, 5), "8.0000", "8.0000", 100.0},
           {Timestamp::from_utc(2025, 3, 16, 18, 59), "2.0000", "10.0000", 100.0},
           // 04:59 on Monday the 17th in Karachi: Sunday's sale is yesterday's.
           {Timestamp::from_utc(2025, 3, 16, 23, 59), "0.0000", "10.0000", 100.0},
           // January: the previous month is December of the year before.
           {Timestamp::from_utc(2025, 1, 2, 6), "1.0000", "1.0000", -75.0},
           // 02:00 on January 1st in Karachi, December 31st in UTC.
           {Timestamp::from_utc(2024, 12, 31, 21), "0.0000", "0.0000", -100.0},
       }) {
    const json p = payload_at(c.now);
    EXPECT_EQ(p["kpis"]["todayRevenue"], c.today_revenue) << c.now.to_rfc3339();
    EXPECT_EQ(p["kpis"]["monthlyRevenue"], c.monthly_revenue) << c.now.to_rfc3339();
    EXPECT_EQ(p["kpis"]["revenueChangePct"], c.revenue_change) << c.now.to_rfc3339();
  }
  // On the Monday the point of today is the first, on the Sunday the seventh.
  EXPECT_EQ(payload_at(Timestamp::from_utc(2025, 3, 16, 12))["weeklyRevenue"][0]["amount"],
            "8.0000");
  EXPECT_EQ(payload_at(Timestamp::from_utc(2025, 3, 16, 12))["weeklyRevenue"][6]["amount"],
            "2.0000");
}

// What was there before the month is what was made before the month began
// in the tenant's zone, as its figures count its days: in Karachi (UTC+5) a
// month begins at 19:00 UTC on the last day of the month before, so a
// product and a customer made at 18:59:59 UTC that day were there before it
// and those made at 19:00 are new in it, whatever the offset or the
// fraction their time was written with.
TEST_F(Dashboard, WhatIsNewThisMonthCountsFromItsStartInTheTenantsZone) {
  using ferrovane::domain::shared::BusinessDate;
  sign_in();
  // The first day of the tenant's month now.
  const auto this_month = [&] {
    const BusinessDate today =
        db::tenant_business_day(*pool_, kTenant, ferrovane::domain::shared::SystemClock().now());
    return BusinessDate::from_ymd(today.year(), today.month(), 1).value();
  };
  struct Case {
    const char* name;
    std::function<std::string(const BusinessDate& first)> made;
    double change_pct;  // of the products and of the active customers
  };
  const auto eve = [](const char* time) {
    return [time](const BusinessDate& first) { return first.add_days(-1).to_text() + time; };
  };
  const std::vector<Case> cases = {
      {"a second before the month", eve("T18:59:59Z"), 0.0},
      {"a fraction of a second before it", eve("T18:59:59.999999Z"), 0.0},
      {"as it begins", eve("T19:00:00Z"), 100.0},
      {"as it begins, written with an offset", eve("T19:00:00+00:00"), 100.0},
      {"at its first midnight in the zone",
       [](const BusinessDate& first) { return first.to_text() + "T00:00:00+05:00"; }, 100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A month that turns during the call is tried once more, in the new one.
    for (int tries = 0; tries < 2; ++tries) {
      const BusinessDate first = this_month();
      const std::string made = c.made(first);
      const std::string item = product(json::object(), made);
      const std::string customer =
          insert("customers", {{"code", "C-NEW"}, {"name", "Nadia"}, {"created_at", made}});
      const auto answer = call("foundation_get_dashboard_stats");
      pool_->execute("DELETE FROM products WHERE id = $1", {db::Value::text(item)});
      pool_->execute("DELETE FROM customers WHERE id = $1", {db::Value::text(customer)});
      if (this_month().to_text() != first.to_text()) continue;
      ASSERT_TRUE(answer.ok) << answer.json_text;
      const json kpis = json::parse(answer.json_text)["kpis"];
      EXPECT_EQ(kpis["totalProducts"], 1) << made;
      EXPECT_EQ(kpis["productsChangePct"], c.change_pct) << made;
      // The customer made long before, and the new one.
      EXPECT_EQ(kpis["activeCustomers"], 2) << made;
      EXPECT_EQ(kpis["customersChangePct"], c.change_pct) << made;
      break;
    }
  }
}

TEST_F(Dashboard, ThroughTheEngine) {
  EXPECT_EQ(json::parse(call("foundation_get_dashboard_stats").json_text),
            error("INTERNAL", "No active session found"));
  sign_in();

  // An empty tenant: zeros, seven points, nothing else.
  const auto empty = call("foundation_get_dashboard_stats");
  ASSERT_TRUE(empty.ok) << empty.json_text;
  EXPECT_EQ(
      empty.json_text.substr(0, empty.json_text.find("\"weeklyRevenue\"")),
      R"({"kpis":{"totalProducts":0,"activeCustomers":1,"pendingOrders":0,"readyToConfirmCount":0,)"
      R"("monthlyRevenue":"0.0000","stockInTransit":0,"pendingDeliveries":0,"activeDrivers":0,)"
      R"("returnsPending":0,"todayRevenue":"0.0000","expensesThisMonth":"0.0000","pendingInvoices":"0.0000",)"
      R"("investorCapital":"0.0000","productsChangePct":0.0,"customersChangePct":0.0,"revenueChangePct":0.0},)"
      R"("inventoryBreakdown":[],)");
  const json body = json::parse(empty.json_text);
  EXPECT_EQ(body["weeklyRevenue"].size(), 7u);
  EXPECT_EQ(body["alerts"], json::array());
  EXPECT_EQ(body["recentActivity"], json::array());

  // A stored amount that does not read ends the command, with no payload.
  const std::string investor = insert("investors", {{"code", "I1"}, {"name", "Farah"}});
  const auto invest = [&](const char* amount) {
    return insert("investments", {{"investor_id", investor},
                                  {"principal_amount", amount},
                                  {"status", "active"},
                                  {"start_date", "2025-01-01"},
                                  {"created_by", kUser.to_string()}});
  };
  const std::string bad = invest("12,50");
  EXPECT_EQ(json::parse(call("foundation_get_dashboard_stats").json_text),
            error("INTERNAL", "Invalid stored amount"));
  pool_->execute("DELETE FROM investments WHERE id = $1", {db::Value::text(bad)});

  // What customers still owe, as their balances give it: two open orders,
  // one of them part paid, and another customer's credit lowers nothing.
  order("confirmed", "100");
  order("completed", "50");
  insert("transactions", {{"tx_type", "in"},
                          {"tx_date", "2025-01-02"},
                          {"party_type", "customer"},
                          {"party_id", customer_},
                          {"amount", "40.0000"},
                          {"method", "cash"},
                          {"status", "posted"},
                          {"created_by", kUser.to_string()}});
  const std::string other = insert("customers", {{"code", "C9"}, {"name", "Zafar"}});
  insert("transactions", {{"tx_type", "in"},
                          {"tx_date", "2025-01-02"},
                          {"party_type", "customer"},
                          {"party_id", other},
                          {"amount", "30.0000"},
                          {"method", "cash"},
                          {"status", "posted"},
                          {"created_by", kUser.to_string()}});
  const json owed = json::parse(call("foundation_get_dashboard_stats").json_text);
  EXPECT_EQ(owed["kpis"]["pendingInvoices"], "110.0000");
}

TEST(DashboardTexts, AmountsAreCutToFourPlaces) {
  using ferrovane::domain::shared::Decimal;
  for (auto [in, out] :
       std::initializer_list<std::pair<const char*, const char*>>{{"0", "0.0000"},
                                                                  {"12.5", "12.5000"},
                                                                  {"1.23456789", "1.2345"},
                                                                  {"-1.99999", "-1.9999"},
                                                                  {"-0.00001", "0.0000"},
                                                                  {"100", "100.0000"}}) {
    EXPECT_EQ(dash::amount_text(Decimal::parse_text(in).value()), out) << in;
  }
  const auto january = ferrovane::domain::shared::BusinessDate::parse("2025-01-31").value();
  EXPECT_EQ(dash::current_month_start(january), "2025-01-01 00:00:00");
  EXPECT_EQ(dash::previous_month_start(january), "2024-12-01 00:00:00");
  EXPECT_EQ(dash::date_prefix("2025-01-01 00:00:00"), "2025-01-01");
}

}  // namespace
