// The stock overview and stock ledger commands through the real engine on
// SQLCipher, over ledger, snapshot and sales-order rows seeded directly: the
// ledger filters with balances that no filter changes, exact fractional
// balances equal on the page and in the list, the totals, the stock summary
// with and without cost rights, the live reservations and the placement
// insights.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "domain/shared/timestamp.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/db/pool.hpp"
#include "records/inventory/overview_records.hpp"
#include "records/record.hpp"
#include "stock_fixture.hpp"

namespace {

using ferrovane::testing::StockCommands;
using nlohmann::json;

// The snapshot list is written into the reply as its rows are read; the text
// is the one the records' own writer gives for the same records. The unit
// lists a row leaves out when empty are put back for the reader.
void expect_records_text(const ferrovane::testing::Answered& a) {
  ASSERT_TRUE(a.ok) << a.json_text;
  json rows = json::parse(a.json_text);
  for (auto& row : rows) {
    for (const char* list : {"uomEdges", "uomCascadeGroups"})
      if (!row.contains(list)) row[list] = json::array();
  }
  const auto read =
      ferrovane::records::read<std::vector<ferrovane::records::inventory::StockSnapshotRecord>>(
          rows);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(ferrovane::records::write_text(*read), a.json_text);
}

constexpr const char* kAllOverview[] = {"inventory:list", "inventory:read", "product:cost_read"};

class StockOverview : public StockCommands {
 protected:
  void SetUp() override {
    StockCommands::SetUp();
    grant({kAllOverview[0], kAllOverview[1], kAllOverview[2]});
  }

  std::string place(const std::string& name) {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO locations (id, tenant_id, name, code, location_type, version, created_at, "
        "updated_at) VALUES ($1, $2, $3, $3, 'store', 0, '2026-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z')",
        {id, tenant.to_string(), name});
    return id;
  }

  std::string named(const std::string& sku, const std::string& name, const std::string& cost = "",
                    const std::string& threshold = "") {
    const std::string id = product(sku);
    exec(
        "UPDATE products SET name = $2, cost_price = COALESCE(NULLIF($3, ''), '0.0000'), "
        "low_stock_threshold = NULLIF($4, '') WHERE id = $1",
        {id, name, cost, threshold});
    return id;
  }

  // One ledger entry performed at `at` (RFC 3339), created at the same time.
  std::string entry(const std::string& product_id, const std::string& location_id,
                    const std::string& type, const std::string& quantity, const std::string& at,
                    const std::string& reference_type = "", const std::string& reference_id = "",
                    const std::string& notes = "") {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, reference_type, reference_id, notes, performed_by, performed_at, version, "
        "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, NULLIF($7, ''), NULLIF($8, ''), "
        "NULLIF($9, ''), $10, $11, 0, $11, $11)",
        {id, tenant.to_string(), product_id, location_id, type, quantity, reference_type,
         reference_id, notes, user.to_string(), at});
    return id;
  }

  void snapshot(const std::string& product_id, const std::string& location_id,
                const std::string& on_hand, const std::string& updated = "2026-03-01T00:00:00Z") {
    exec(
        "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
        "version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, 0, $6, $6)",
        {Uuid::new_v4().to_string(), tenant.to_string(), product_id, location_id, on_hand,
         updated});
  }

  std::string customer(const std::string& name, const std::string& phone,
                       const std::string& mobile) {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO customers (id, tenant_id, code, name, phone, mobile, country, credit_limit, "
        "current_balance, status, version, created_at, updated_at) VALUES ($1, $2, $3, $3, "
        "NULLIF($4, ''), NULLIF($5, ''), 'PK', '0', '0', 'active', 0, '2026-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z')",
        {id, tenant.to_string(), name, phone, mobile});
    return id;
  }

  std::string order(const std::string& number, const std::string& customer_id,
                    const std::string& location_id, const std::string& status) {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, created_by) VALUES ($1, $2, $3, $4, $5, $6, '2026-03-01', $7)",
        {id, tenant.to_string(), number, customer_id, location_id, status, user.to_string()});
    return id;
  }

  void line(const std::string& order_id, const std::string& product_id, const std::string& ordered,
            const std::string& shipped) {
    exec(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, shipped_stock_quantity, unit_price, line_total) VALUES ($1, $2, $3, $4, "
        "$5, $6, $7, '1', '1')",
        {Uuid::new_v4().to_string(), tenant.to_string(), order_id, product_id, unit_pc.to_string(),
         ordered, shipped});
  }

  // The rows of `from` (location, product, day, quantity, n), in order.
  std::string counted(const std::string& from) {
    std::string out;
    for (const auto& row :
         pool_->fetch_all(std::string("SELECT location_id, product_id, day, quantity, n FROM ") +
                          from + " ORDER BY location_id, product_id, day, quantity")) {
      out += row.text("location_id") + " " + row.text("product_id") + " " + row.text("day") + " " +
             row.text("quantity") + " " + std::to_string(row.i64("n")) + "\n";
    }
    return out;
  }
  // The live entries counted per location, and under '' for every location
  // together, by `key` of the performed time (a day or a month of it).
  std::string recount(const std::string& key) {
    return counted("(SELECT location_id, product_id, " + key +
                   " AS day, quantity, COUNT(*) AS n FROM inventory_ledger WHERE deleted_at IS "
                   "NULL GROUP BY 1, 2, 3, 4 UNION ALL SELECT '', product_id, " +
                   key +
                   ", quantity, COUNT(*) FROM inventory_ledger WHERE deleted_at IS NULL GROUP BY "
                   "2, 3, 4)");
  }
  // The business day of each entry in `zone`, '' for a time that does not
  // parse, and its month.
  static std::string day_in(const std::string& zone) {
    return "COALESCE(business_day(unixepoch(performed_at), '" + zone + "'), '')";
  }
  static std::string month_in(const std::string& zone) {
    return "substr(" + day_in(zone) + ", 1, 7)";
  }
  // The kept month rows spread over their day columns (month '' as one row).
  std::string kept_days() {
    std::string day_of = "CASE d.n";
    for (int d = 1; d <= 31; ++d)
      day_of += " WHEN " + std::to_string(d) + " THEN d" + (d < 10 ? "0" : "") + std::to_string(d);
    day_of += " END";
    return counted(
        "(SELECT location_id, product_id, month || printf('-%02d', d.n) AS day, quantity, " +
        day_of +
        " AS n FROM local_ledger_month_counts, (WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT "
        "n + 1 FROM k WHERE n < 31) SELECT n FROM k) d WHERE month <> '' AND " +
        day_of +
        " <> 0 UNION ALL SELECT location_id, product_id, '', quantity, n FROM "
        "local_ledger_month_counts WHERE month = '')");
  }
  std::string kept_months() {
    return counted(
        "(SELECT location_id, product_id, month AS day, quantity, n FROM "
        "local_ledger_month_counts)");
  }

  static std::set<std::string> ids(const json& items) {
    std::set<std::string> out;
    for (const auto& item : items) out.insert(item["id"].get<std::string>());
    return out;
  }
};

TEST_F(StockOverview, LedgerFiltersSelectEntriesAndNeverChangeBalances) {
  const auto a = named("W_1", "Widget 50% off");
  const auto b = named("G-2", "Gadget!");
  const auto c = named("PL", "Plain");
  const auto l1 = place("North");
  const auto l2 = place("South");
  std::map<std::string, std::string> balance;  // id -> balanceAfter
  const auto a_rec = entry(a, l1, "receipt", "10", "2026-03-08T09:00:00+00:00");
  const auto a_sale = entry(a, l1, "sale", "-3", "2026-03-09T09:00:00+00:00");
  // The first and last second of 10 March in Karachi, and the next.
  const auto a_tin = entry(a, l1, "transfer_in", "5", "2026-03-09T19:00:00+00:00");
  const auto a_adj = entry(a, l1, "adjustment_out", "-1", "2026-03-10T18:59:59+00:00");
  const auto a_tout = entry(a, l1, "transfer_out", "-2", "2026-03-10T19:00:00+00:00");
  const auto a2_rec = entry(a, l2, "receipt", "4", "2026-03-09T12:00:00+00:00");
  const auto b_rec = entry(b, l1, "receipt", "7", "2026-03-09T10:00:00+00:00");
  const auto b_adj = entry(b, l1, "adjustment_in", "1", "2026-03-12T10:00:00+00:00");
  const auto c_rec = entry(c, l1, "receipt", "2", "2026-03-10T12:00:00+00:00");
  balance = {{a_rec, "10"}, {a_sale, "7"}, {a_tin, "12"}, {a_adj, "11"}, {a_tout, "9"},
             {a2_rec, "4"}, {b_rec, "7"},  {b_adj, "8"},  {c_rec, "2"}};
  const std::set<std::string> all{a_rec, a_sale, a_tin, a_adj, a_tout, a2_rec, b_rec, b_adj, c_rec};
  const std::set<std::string> of_a{a_rec, a_sale, a_tin, a_adj, a_tout, a2_rec};

  struct Case {
    json filter;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases{
      {json::object(), all},
      {{{"movementType", "transfer"}}, {a_tin, a_tout}},
      {{{"movementType", "adjustment"}}, {a_adj, b_adj}},
      {{{"movementType", "transfer_in"}}, {a_tin}},
      {{{"movementType", "Sale"}}, {}},  // a name in any case passes, but compares exactly
      {{{"dateFrom", "2026-03-10"}, {"dateTo", "2026-03-10"}}, {a_tin, a_adj, c_rec}},
      {{{"dateTo", "2026-03-09"}}, {a_rec, a_sale, a2_rec, b_rec}},
      {{{"dateFrom", "2026-03-11"}}, {a_tout, b_adj}},
      {{{"search", "50%"}}, of_a},
      {{{"search", "%"}}, of_a},
      {{{"search", "_"}}, of_a},
      {{{"search", "w_1"}}, of_a},
      {{{"search", "!"}}, {b_rec, b_adj}},
      {{{"search", "x%"}}, {}},
      {{{"search", "   "}}, all},
      {{{"search", " plain "}}, {c_rec}},
      {{{"locationId", l2}}, {a2_rec}},
      {{{"productId", b}}, {b_rec, b_adj}},
      {{{"productId", a}, {"movementType", "sale"}}, {a_sale}},
  };
  for (const auto& [filter, expected] : cases) {
    json args = filter;
    args["pageSize"] = 100;
    const auto page = ok("inv_list_ledger_page", args);
    EXPECT_EQ(page["total"], expected.size()) << filter.dump();
    EXPECT_EQ(ids(page["items"]), expected) << filter.dump();
    for (const auto& item : page["items"]) {
      EXPECT_EQ(item["balanceAfter"], balance.at(item["id"].get<std::string>())) << filter.dump();
    }
    const auto summary = ok("inv_get_ledger_summary", filter);
    EXPECT_EQ(summary["totalEntries"], expected.size()) << filter.dump();
  }

  // Newest first; every key of an entry as written.
  const auto first = ok("inv_list_ledger_page", json{{"productId", a}, {"locationId", l1}});
  ASSERT_EQ(first["items"].size(), 5U);
  EXPECT_EQ(first["page"], 1);
  EXPECT_EQ(first["pageSize"], 25);
  const auto& newest = first["items"][0];
  EXPECT_EQ(newest["id"], a_tout);
  EXPECT_EQ(newest["direction"], "out");
  EXPECT_EQ(newest["quantityOut"], "2");
  EXPECT_FALSE(newest.contains("quantityIn"));
  EXPECT_EQ(newest["balanceBefore"], "11");
  EXPECT_EQ(newest["productSku"], "W_1");
  EXPECT_EQ(newest["locationName"], "North");
  EXPECT_EQ(newest["performerName"], "Olive Owner");
  EXPECT_EQ(newest["performerInitials"], "OO");
  EXPECT_FALSE(newest.contains("unitSymbol"));
  EXPECT_EQ(newest["stockUnitId"], unit_pc.to_string());
  EXPECT_EQ(newest["uomEdges"].size(), 2U);
  EXPECT_TRUE(newest["customerName"].is_null());

  // Paging: clamped values echoed, a page beyond the last is empty with the total.
  for (const auto& [args, page, size, count] :
       {std::tuple{json{{"page", 0}, {"pageSize", 0}}, 1, 1, 1U},
        std::tuple{json{{"page", 2}, {"pageSize", 4}}, 2, 4, 4U},
        std::tuple{json{{"page", 3}, {"pageSize", 4}}, 3, 4, 1U},
        std::tuple{json{{"page", 9}, {"pageSize", 500}}, 9, 100, 0U}}) {
    const auto got = ok("inv_list_ledger_page", args);
    EXPECT_EQ(got["page"], page) << args.dump();
    EXPECT_EQ(got["pageSize"], size) << args.dump();
    EXPECT_EQ(got["items"].size(), count) << args.dump();
    EXPECT_EQ(got["total"], 9) << args.dump();
  }

  // The list: whole histories, one type shown, newest first, limited.
  const auto sales = ok("inv_list_ledger", {{"productId", a}, {"movementType", "sale"}});
  ASSERT_EQ(sales.size(), 1U);
  EXPECT_EQ(sales[0]["balanceAfter"], "7");
  EXPECT_EQ(ok("inv_list_ledger").size(), 9U);
  EXPECT_EQ(ok("inv_list_ledger", {{"limit", 0}}), json::array());
  const auto two = ok("inv_list_ledger", {{"limit", 2}});
  ASSERT_EQ(two.size(), 2U);
  EXPECT_EQ(two[0]["id"], b_adj);
  EXPECT_EQ(two[1]["id"], a_tout);
  EXPECT_EQ(two[1]["balanceAfter"], "9");

  // Totals, and the closing balance of one product at the newest entry's location.
  const auto of_a_summary = ok("inv_get_ledger_summary", {{"productId", a}});
  EXPECT_EQ(of_a_summary["productCount"], 1);
  EXPECT_EQ(of_a_summary["entriesIn"], 3);
  EXPECT_EQ(of_a_summary["entriesOut"], 3);
  EXPECT_EQ(of_a_summary["totalIn"], "19");
  EXPECT_EQ(of_a_summary["totalOut"], "6");
  EXPECT_EQ(of_a_summary["netMovement"], "13");
  EXPECT_EQ(of_a_summary["closingBalance"], "9");
  // One type shown: the closing balance still counts every type.
  EXPECT_EQ(
      ok("inv_get_ledger_summary", {{"productId", a}, {"movementType", "sale"}})["closingBalance"],
      "7");
  EXPECT_TRUE(ok("inv_get_ledger_summary")["closingBalance"].is_null());
  const auto none = ok("inv_get_ledger_summary", {{"search", "nothing"}});
  EXPECT_EQ(none, json::parse(R"({"productCount":0,"totalEntries":0,"entriesIn":0,
      "entriesOut":0,"totalIn":"0","totalOut":"0","netMovement":"0","closingBalance":null})"));

  // A user bound to a branch reads the branch, whatever was asked.
  bind_to_branch(l2);
  EXPECT_EQ(ids(ok("inv_list_ledger_page", {{"locationId", l1}})["items"]),
            std::set<std::string>{a2_rec});
  EXPECT_EQ(ok("inv_get_ledger_summary")["totalEntries"], 1);
  EXPECT_EQ(ids(ok("inv_list_ledger", {{"locationId", l1}})), std::set<std::string>{a2_rec});
}

// The ledger's dates are the workspace's business days: an entry performed
// at 00:30 in Karachi (19:30 UTC the day before) is on that Karachi day. A
// workspace of UTC counts UTC days, from its kept counts; one of Karachi
// walks its entries. Every page of one entry and the summary agree.
TEST_F(StockOverview, LedgerDatesAreTheWorkspacesBusinessDays) {
  const auto a = named("A", "Alpha");
  const auto l = place("North");
  const auto before = entry(a, l, "receipt", "1", "2026-03-09T18:59:59Z");
  const auto first = entry(a, l, "receipt", "2", "2026-03-09T19:00:00Z");
  const auto last = entry(a, l, "sale", "-1", "2026-03-10T18:59:59Z");
  const auto next = entry(a, l, "receipt", "4", "2026-03-10T19:00:00Z");
  const auto utc_midnight = entry(a, l, "receipt", "5", "2026-03-11T00:00:00+00:00");
  struct Case {
    const char* zone;
    json filter;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases{
      {"Asia/Karachi", {{"dateFrom", "2026-03-10"}, {"dateTo", "2026-03-10"}}, {first, last}},
      {"Asia/Karachi", {{"dateTo", "2026-03-09"}}, {before}},
      {"Asia/Karachi", {{"dateFrom", "2026-03-11"}}, {next, utc_midnight}},
      {"Asia/Karachi",
       {{"dateFrom", "2026-03-10"}, {"productId", a}},
       {first, last, next, utc_midnight}},
      {"UTC", {{"dateFrom", "2026-03-10"}, {"dateTo", "2026-03-10"}}, {last, next}},
      {"UTC", {{"dateTo", "2026-03-09"}}, {before, first}},
      {"UTC", {{"dateFrom", "2026-03-11"}}, {utc_midnight}},
      {"UTC", {{"dateFrom", "2026-03-10"}, {"movementType", "receipt"}}, {next, utc_midnight}},
  };
  for (const auto& [zone, filter, expected] : cases) {
    SCOPED_TRACE(std::string(zone) + " " + filter.dump());
    exec("UPDATE tenants SET timezone = $1 WHERE id = $2", {zone, tenant.to_string()});
    std::set<std::string> paged;
    for (int page = 1; page <= static_cast<int>(expected.size()) + 1; ++page) {
      json args = filter;
      args["page"] = page;
      args["pageSize"] = 1;
      const auto got = ok("inv_list_ledger_page", args);
      EXPECT_EQ(got["total"], expected.size());
      for (const auto& item : got["items"]) paged.insert(item["id"].get<std::string>());
    }
    EXPECT_EQ(paged, expected);
    EXPECT_EQ(ok("inv_get_ledger_summary", filter)["totalEntries"], expected.size());
  }
}

// A balance adds up its product's entries at its location in the ledger's
// order: the performed times as instants (an offset counts, and so does a
// fraction of a second, as PostgreSQL orders them), then the creation times,
// then the ids; entries of other places and deleted ones never count.
TEST_F(StockOverview, BalancesFollowTheLedgerOrderWithinEachPlace) {
  const auto p = named("ORD", "Ordered");
  const auto l1 = place("North");
  const auto l2 = place("South");
  const auto early = entry(p, l1, "receipt", "1", "2026-03-01T04:00:00Z");
  const auto offset = entry(p, l1, "receipt", "10", "2026-03-01T10:00:00+05:00");  // 05:00Z
  const auto later = entry(p, l1, "sale", "-3", "2026-03-01T06:00:00Z");
  // The same second: the one performed first counts first, whatever the
  // order of creation (100 in at .1, then 50 out at .9: 8 + 100 = 108, 58).
  const auto made_second = entry(p, l1, "receipt", "100", "2026-03-02T00:00:00.100Z");
  const auto made_first = entry(p, l1, "sale", "-50", "2026-03-02T00:00:00.900Z");
  exec("UPDATE inventory_ledger SET created_at = $2 WHERE id = $1",
       {made_second, "2026-03-02T00:00:01Z"});
  exec("UPDATE inventory_ledger SET created_at = $2 WHERE id = $1",
       {made_first, "2026-03-02T00:00:00Z"});
  // The same second and creation: the smaller id first.
  std::vector<std::string> twins{Uuid::new_v4().to_string(), Uuid::new_v4().to_string()};
  std::sort(twins.begin(), twins.end());
  for (const auto& [id, quantity] : {std::pair{twins[1], "-7"}, std::pair{twins[0], "1000"}}) {
    exec(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by, performed_at, version, created_at, updated_at) VALUES ($1, $2, "
        "$3, $4, CASE WHEN $5 LIKE '-%' THEN 'sale' ELSE 'receipt' END, $5, $6, "
        "'2026-03-03T00:00:00Z', 0, '2026-03-03T00:00:00Z', '2026-03-03T00:00:00Z')",
        {id, tenant.to_string(), p, l1, quantity, user.to_string()});
  }
  const auto elsewhere = entry(p, l2, "receipt", "5", "2026-03-01T00:00:00Z");
  const auto gone = entry(p, l1, "receipt", "9999", "2026-03-01T00:00:00Z");
  exec("UPDATE inventory_ledger SET deleted_at = '2026-03-05T00:00:00Z' WHERE id = $1", {gone});

  const std::map<std::string, std::string> expected{
      {early, "1"},         {offset, "11"},     {later, "8"},       {made_first, "58"},
      {made_second, "108"}, {twins[0], "1058"}, {twins[1], "1051"}, {elsewhere, "5"}};
  for (const int size : {100, 3}) {
    std::map<std::string, std::string> seen;
    for (int page = 1; page <= 3; ++page) {
      const auto listed = ok("inv_list_ledger_page", {{"page", page}, {"pageSize", size}});
      for (const auto& item : listed["items"])
        seen[item["id"].get<std::string>()] = item["balanceAfter"].get<std::string>();
    }
    EXPECT_EQ(seen, expected) << size;
  }
}

// Within one second the ledger lists by the fraction, newest first, whatever
// the ids or the texts' lengths: a transfer dispatched at .5 and received at
// .500001 of the same second lists the receipt above the dispatch on the
// page, in the list and in the oldest-first balances (10 - 4 = 6, 6 + 4 = 10
// at the other place), the ids drawn so that their order says the opposite.
TEST_F(StockOverview, EntriesOfOneSecondListByTheirFraction) {
  const auto p = named("FRAC", "Fractions");
  const auto l1 = place("North");
  const auto l2 = place("South");
  const auto stocked = entry(p, l1, "receipt", "10", "2026-03-04T08:59:59.9+00:00");
  std::vector<std::string> ids{Uuid::new_v4().to_string(), Uuid::new_v4().to_string()};
  std::sort(ids.begin(), ids.end());
  const std::string& dispatched = ids[1];
  const std::string& received = ids[0];
  for (const auto& [id, place_id, type, quantity, at] :
       {std::tuple{dispatched, l1, "transfer_out", "-4", "2026-03-04T09:00:00.5Z"},
        std::tuple{received, l2, "transfer_in", "4", "2026-03-04T14:00:00.500001+05:00"}}) {
    exec(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by, performed_at, version, created_at, updated_at) VALUES ($1, $2, "
        "$3, $4, $5, $6, $7, $8, 0, '2026-03-04T09:00:00Z', '2026-03-04T09:00:00Z')",
        {id, tenant.to_string(), p, place_id, type, quantity, user.to_string(), at});
  }
  const std::vector<std::string> newest_first{received, dispatched, stocked};
  const auto order = [](const json& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item["id"].get<std::string>());
    return out;
  };
  const auto page = ok("inv_list_ledger_page", {{"productId", p}});
  EXPECT_EQ(order(page["items"]), newest_first);
  EXPECT_EQ(order(ok("inv_list_ledger", {{"productId", p}})), newest_first);
  std::map<std::string, std::string> balances;
  for (const auto& item : page["items"])
    balances[item["id"].get<std::string>()] = item["balanceAfter"].get<std::string>();
  EXPECT_EQ(balances, (std::map<std::string, std::string>{
                          {stocked, "10"}, {dispatched, "6"}, {received, "4"}}));
}

TEST_F(StockOverview, LedgerRefusals) {
  const std::string bad_type = "Invalid movement type for operation";
  for (const char* command : {"inv_list_ledger_page", "inv_get_ledger_summary"}) {
    EXPECT_EQ(failed(command, {{"movementType", "TRANSFER"}}), error("VALIDATION", bad_type));
    EXPECT_EQ(failed(command, {{"movementType", ""}}), error("VALIDATION", bad_type));
    EXPECT_EQ(failed(command, {{"dateFrom", "2026-03-10"}, {"dateTo", "2026-03-09"}}),
              error("VALIDATION", "Invalid ledger date range"));
    // The argument reader refuses a non-UUID before anything runs.
    const auto refused = call(command, {{"locationId", "abc"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.json_text.find("invalid args `locationId`"), std::string::npos)
        << refused.json_text;
  }
  EXPECT_EQ(failed("inv_list_ledger", {{"locationId", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("inv_list_ledger", {{"productId", "x1"}}),
            error("INVALID_ID", "Invalid identifier: x1"));
  grant({"inventory:read"});
  for (const char* command : {"inv_list_ledger", "inv_list_ledger_page", "inv_get_ledger_summary",
                              "inv_list_snapshots"}) {
    EXPECT_EQ(failed(command), error("FORBIDDEN", "Unauthorized: inventory:list")) << command;
  }
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed("inv_list_ledger", {{"locationId", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("inv_list_ledger_page"), error("INTERNAL", "No active session found"));
}

TEST_F(StockOverview, FractionalBalancesAreExactAndEqualOnPageAndList) {
  const auto p = named("F1", "Flour");
  const auto l = place("Mill");
  const auto e1 = entry(p, l, "receipt", "0.1", "2026-03-01T08:00:00+00:00");
  const auto e2 = entry(p, l, "receipt", "0.2", "2026-03-01T09:00:00+00:00");
  const auto e3 = entry(p, l, "sale", "-0.3", "2026-03-01T10:00:00+00:00");
  const auto e4 = entry(p, l, "receipt", "0.7", "2026-03-01T11:00:00+00:00");
  // Same second: the creation time and then the id order them.
  const std::map<std::string, std::pair<std::string, std::string>> expected{
      {e1, {"0.0", "0.1"}}, {e2, {"0.1", "0.3"}}, {e3, {"0.3", "0.0"}}, {e4, {"0.0", "0.7"}}};

  std::map<std::string, std::pair<std::string, std::string>> paged;
  for (int page = 1; page <= 2; ++page) {
    const auto got = ok("inv_list_ledger_page", {{"page", page}, {"pageSize", 2}});
    for (const auto& item : got["items"]) {
      paged[item["id"]] = {item["balanceBefore"], item["balanceAfter"]};
    }
  }
  std::map<std::string, std::pair<std::string, std::string>> listed;
  for (const auto& item : ok("inv_list_ledger")) {
    listed[item["id"]] = {item["balanceBefore"], item["balanceAfter"]};
  }
  EXPECT_EQ(paged, expected);
  EXPECT_EQ(listed, expected);
  const auto summary = ok("inv_get_ledger_summary");
  EXPECT_EQ(summary["totalIn"], "1.0");
  EXPECT_EQ(summary["totalOut"], "0.3");
  EXPECT_EQ(summary["netMovement"], "0.7");
  EXPECT_EQ(summary["closingBalance"], "0.7");
}

TEST_F(StockOverview, PageTotalCountsOnlyEntriesThePageCanShow) {
  const auto p = named("U1", "Orphan");
  const auto l = place("Yard");
  entry(p, l, "receipt", "1", "2026-03-02T08:00:00+00:00");
  // An earlier entry whose performing user is not (yet) on this device, as a pull
  // applied out of order can leave it.
  {
    auto conn = pool_->acquire();
    conn.execute("PRAGMA foreign_keys = OFF");
    conn.execute(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by, performed_at, version, created_at, updated_at) VALUES ($1, $2, "
        "$3, $4, 'receipt', '2', $5, '2026-03-01T08:00:00+00:00', 0, '2026-03-01T08:00:00+00:00', "
        "'2026-03-01T08:00:00+00:00')",
        {ferrovane::persistence::db::Value::text(Uuid::new_v4().to_string()),
         ferrovane::persistence::db::Value::text(tenant.to_string()),
         ferrovane::persistence::db::Value::text(p), ferrovane::persistence::db::Value::text(l),
         ferrovane::persistence::db::Value::text(Uuid::new_v4().to_string())});
    conn.execute("PRAGMA foreign_keys = ON");
  }
  const auto page = ok("inv_list_ledger_page");
  EXPECT_EQ(page["total"], 1);
  EXPECT_EQ(page["items"].size(), 1U);
  EXPECT_EQ(ok("inv_get_ledger_summary")["totalEntries"], 1);
  // The balance still counts the hidden entry: it is stock.
  EXPECT_EQ(page["items"][0]["balanceAfter"], "3");
  EXPECT_EQ(ok("inv_get_ledger_summary")["closingBalance"], "3");
}

// The page's total, its deep pages and the summary read the counts per month
// and business day the desktop keeps of the ledger. Every kind of write to the
// ledger (an entry at a zone offset that moves its UTC day, a time that does not parse,
// soft and hard deletes, a moved time, a changed quantity, an undeleted row)
// leaves the counts equal to a recount, and every page equals the same slice
// of the whole newest-first history.
TEST_F(StockOverview, KeptCountsFollowEveryLedgerWriteAndPagesMatchTheHistory) {
  const auto a = named("KA", "Kettle");
  const auto b = named("KB", "Kit");
  const auto l = place("Hall");
  const auto l2 = place("Annex");
  std::vector<std::string> made;
  for (int day = 1; day <= 4; ++day) {
    for (int k = 0; k < day; ++k) {
      const std::string at =
          "2026-04-0" + std::to_string(day) + "T1" + std::to_string(k) + ":00:00+00:00";
      made.push_back(entry(k % 2 == 0 ? a : b, l, "receipt", k == 2 ? "2.5" : "1", at));
    }
  }
  // 23:30 at -02:00 is the next UTC day.
  const auto late = entry(a, l, "receipt", "1", "2026-04-04T23:30:00-02:00");
  const auto odd = entry(b, l, "receipt", "1", "not a time");
  exec("UPDATE inventory_ledger SET deleted_at = '2026-05-01T00:00:00Z' WHERE id = $1", {made[1]});
  exec("UPDATE inventory_ledger SET performed_at = '2026-04-02T09:00:00+00:00' WHERE id = $1",
       {made[9]});
  exec("UPDATE inventory_ledger SET quantity = '3' WHERE id = $1", {made[5]});
  exec("UPDATE inventory_ledger SET location_id = $2 WHERE id = $1", {made[8], l2});
  exec("DELETE FROM inventory_ledger WHERE id = $1", {made[3]});
  exec("UPDATE inventory_ledger SET deleted_at = '2026-05-01T00:00:00Z' WHERE id = $1", {made[4]});
  exec("UPDATE inventory_ledger SET deleted_at = NULL WHERE id = $1", {made[4]});

  // The fixture's workspace keeps Karachi's days.
  const std::string day_key = day_in("Asia/Karachi");
  const std::string month_key = month_in("Asia/Karachi");
  EXPECT_EQ(kept_days(), recount(day_key));
  EXPECT_EQ(kept_months(), recount(month_key));
  // The entry whose time does not parse counts without a date filter only.
  EXPECT_EQ(ok("inv_get_ledger_summary")["totalEntries"], 10);
  EXPECT_EQ(ok("inv_get_ledger_summary", {{"search", "kit"}})["totalEntries"], 5);
  EXPECT_EQ(ok("inv_get_ledger_summary", {{"dateTo", "2026-04-04"}})["totalEntries"], 8);
  exec("DELETE FROM inventory_ledger WHERE id = $1", {odd});
  EXPECT_EQ(kept_days(), recount(day_key));
  EXPECT_EQ(kept_months(), recount(month_key));

  std::vector<std::string> history;
  for (const auto& item : ok("inv_list_ledger")) history.push_back(item["id"]);
  ASSERT_EQ(history.size(), 9U);
  EXPECT_EQ(history.front(), late);
  for (const int size : {1, 2, 3, 4}) {
    std::vector<std::string> paged;
    for (int page = 1; page <= 9 / size + 1; ++page) {
      const auto got = ok("inv_list_ledger_page", {{"page", page}, {"pageSize", size}});
      EXPECT_EQ(got["total"], 9) << size << " " << page;
      for (const auto& item : got["items"]) paged.push_back(item["id"]);
    }
    EXPECT_EQ(paged, history) << "page size " << size;
  }

  struct Case {
    json filter;
    std::size_t total;
  };
  for (const auto& [filter, total] : std::vector<Case>{
           {{{"dateFrom", "2026-04-05"}}, 1U},  // the late entry, on its UTC day
           {{{"dateTo", "2026-04-04"}}, 8U},
           {{{"dateFrom", "2026-04-02"}, {"dateTo", "2026-04-03"}}, 4U},
           {{{"search", "kit"}}, 4U},
           {{{"productId", a}, {"dateFrom", "2026-04-04"}}, 3U},
           {{{"locationId", l2}}, 1U},
           {{{"locationId", l}, {"dateFrom", "2026-04-04"}}, 3U},
       }) {
    EXPECT_EQ(ok("inv_list_ledger_page", filter)["total"], total) << filter.dump();
    EXPECT_EQ(ok("inv_get_ledger_summary", filter)["totalEntries"], total) << filter.dump();
    json last = filter;
    last["page"] = total;
    last["pageSize"] = 1;
    EXPECT_EQ(ok("inv_list_ledger_page", last)["items"].size(), 1U) << filter.dump();
  }
  const auto all = ok("inv_get_ledger_summary");
  EXPECT_EQ(all["totalEntries"], 9);
  EXPECT_EQ(all["totalIn"], "12.5");
  EXPECT_EQ(all["productCount"], 2);

  // A file kept by the earlier form (a table of day counts beside the months,
  // the month counts behind) is built afresh at start-up.
  exec("CREATE TABLE local_ledger_day_counts (tenant_id TEXT)");
  exec("DELETE FROM local_ledger_month_counts");
  ferrovane::migrations::local::create_desktop_indexes(*pool_);
  EXPECT_FALSE(
      pool_->fetch_optional("SELECT name FROM sqlite_master WHERE name = "
                            "'local_ledger_day_counts'"));
  EXPECT_EQ(kept_days(), recount(day_key));
  EXPECT_EQ(kept_months(), recount(month_key));
  EXPECT_EQ(ok("inv_get_ledger_summary")["totalEntries"], 9);
  // An entry moved to another product, and one to another day of its month.
  exec("UPDATE inventory_ledger SET product_id = $2 WHERE id = $1", {made[7], a});
  exec("UPDATE inventory_ledger SET performed_at = '2026-04-28T09:00:00+00:00' WHERE id = $1",
       {made[6]});
  EXPECT_EQ(kept_days(), recount(day_key));
  EXPECT_EQ(kept_months(), recount(month_key));
}

// The kept counts keep the workspace's business days: in Karachi 19:00 UTC
// begins the next day (on the last of March, April's first), so a dated page
// and the summary served from the counts hold what the ledger's entries of
// those days are, every deep page included. A change of the workspace's zone
// notes it: its pages walk the entries (the counts, of the old days, are not
// read) until a start makes the counts afresh on the new days, which serve
// again.
TEST_F(StockOverview, KeptCountsKeepTheWorkspacesBusinessDays) {
  const auto a = named("ZA", "Zinc");
  const auto b = named("ZB", "Zip");
  const auto l = place("North");
  const auto before = entry(a, l, "receipt", "1", "2026-03-09T18:59:59Z");
  const auto first = entry(b, l, "receipt", "2", "2026-03-09T19:00:00Z");
  const auto last = entry(a, l, "sale", "-1", "2026-03-31T18:59:59Z");
  const auto next = entry(a, l, "receipt", "4", "2026-03-31T19:00:00Z");
  const auto offset = entry(b, l, "receipt", "5", "2026-04-01T00:30:00+05:00");  // 19:30 UTC
  const auto midnight = entry(a, l, "receipt", "6", "2026-04-01T00:00:00Z");
  // Moved to the last second of a Karachi day, and one taken out.
  const auto moved = entry(b, l, "receipt", "7", "2026-03-20T10:00:00Z");
  exec("UPDATE inventory_ledger SET performed_at = '2026-03-10T18:59:59Z' WHERE id = $1", {moved});
  const auto gone = entry(a, l, "receipt", "8", "2026-03-09T19:00:01Z");
  exec("DELETE FROM inventory_ledger WHERE id = $1", {gone});
  std::vector<std::string> history;
  for (const auto& item : ok("inv_list_ledger")) history.push_back(item["id"]);
  ASSERT_EQ(history.size(), 7U);

  // Whether the counts are read: a range of whole months then adds their
  // counts, made 1,000 more for the read.
  const auto served = [&] {
    exec("UPDATE local_ledger_month_counts SET n = n + 1000");
    const auto got =
        ok("inv_get_ledger_summary", {{"dateFrom", "2026-03-01"}, {"dateTo", "2026-04-30"}});
    exec("UPDATE local_ledger_month_counts SET n = n - 1000");
    return got["totalEntries"].get<std::int64_t>() >= 1000;
  };
  struct Case {
    json filter;
    std::set<std::string> expected;
  };
  const auto expect_cases = [&](const std::vector<Case>& cases) {
    for (const auto& [filter, expected] : cases) {
      SCOPED_TRACE(filter.dump());
      std::vector<std::string> in_order;
      for (const auto& id : history)
        if (expected.count(id) != 0) in_order.push_back(id);
      for (const int size : {1, 2}) {
        std::vector<std::string> paged;
        for (int page = 1; page <= static_cast<int>(expected.size()) / size + 1; ++page) {
          json args = filter;
          args["page"] = page;
          args["pageSize"] = size;
          const auto got = ok("inv_list_ledger_page", args);
          EXPECT_EQ(got["total"], expected.size());
          for (const auto& item : got["items"]) paged.push_back(item["id"]);
        }
        EXPECT_EQ(paged, in_order) << "page size " << size;
      }
      EXPECT_EQ(ok("inv_get_ledger_summary", filter)["totalEntries"], expected.size());
    }
  };
  const json march_10 = {{"dateFrom", "2026-03-10"}, {"dateTo", "2026-03-10"}};
  const json to_9th = {{"dateTo", "2026-03-09"}};
  const json march = {{"dateFrom", "2026-03-10"}, {"dateTo", "2026-03-31"}};
  const json from_april = {{"dateFrom", "2026-04-01"}};
  const json zip_to_31st = {{"dateTo", "2026-03-31"}, {"productId", b}};
  const json month_edge = {{"dateFrom", "2026-03-31"}, {"dateTo", "2026-04-01"}};

  EXPECT_EQ(kept_days(), recount(day_in("Asia/Karachi")));
  EXPECT_EQ(kept_months(), recount(month_in("Asia/Karachi")));
  EXPECT_TRUE(served());
  expect_cases({
      {march_10, {first, moved}},
      {to_9th, {before}},
      {march, {first, moved, last}},
      {from_april, {next, offset, midnight}},
      {zip_to_31st, {first, moved}},
      {month_edge, {last, next, offset, midnight}},
  });

  const std::vector<Case> utc{
      {march_10, {moved}},
      {to_9th, {before, first}},
      {march, {moved, last, next, offset}},
      {from_april, {midnight}},
      {zip_to_31st, {first, moved, offset}},
      {month_edge, {last, next, offset, midnight}},
  };
  exec("UPDATE tenants SET timezone = 'UTC' WHERE id = $1", {tenant.to_string()});
  EXPECT_TRUE(pool_->fetch_optional(
      "SELECT 1 AS stale FROM local_ledger_month_counts_stale WHERE tenant_id = $1",
      {ferrovane::persistence::db::Value::text(tenant.to_string())}));
  EXPECT_FALSE(served());
  expect_cases(utc);

  // The next start makes them on UTC's days.
  ferrovane::migrations::local::create_desktop_indexes(*pool_);
  EXPECT_FALSE(pool_->fetch_optional("SELECT 1 AS stale FROM local_ledger_month_counts_stale"));
  EXPECT_EQ(kept_days(), recount(day_in("UTC")));
  EXPECT_EQ(kept_months(), recount(month_in("UTC")));
  EXPECT_TRUE(served());
  expect_cases(utc);
}

// Ranges over several months read whole months from their counts and the
// days of a cut month from its day columns: every range, and every deep page
// (one that starts inside a whole month too), agrees with the entries.
TEST_F(StockOverview, RangesAcrossMonthsCountAndPageLikeTheEntries) {
  const auto a = named("MA", "Mop");
  const auto b = named("MB", "Mat");
  const auto l = place("Hall");
  for (const char* day : {"2026-02-28", "2026-03-01", "2026-03-15", "2026-03-31", "2026-04-01",
                          "2026-04-10", "2026-04-30", "2026-05-01", "2026-05-20", "2026-06-30"}) {
    entry(a, l, "receipt", "1", std::string(day) + "T08:00:00Z");
    entry(b, l, "receipt", "2", std::string(day) + "T09:00:00Z");
    entry(a, l, "sale", "-1", std::string(day) + "T10:00:00Z");
  }
  const auto direct = [&](const std::string& from, const std::string& to) {
    return pool_
        ->fetch_one(
            "SELECT COUNT(*) AS n FROM inventory_ledger WHERE deleted_at IS NULL AND "
            "date(performed_at) BETWEEN COALESCE(NULLIF($1, ''), '0000') AND COALESCE(NULLIF($2, "
            "''), '9999')",
            {ferrovane::persistence::db::Value::text(from),
             ferrovane::persistence::db::Value::text(to)})
        .i64("n");
  };
  std::vector<std::string> history;
  for (const auto& item : ok("inv_list_ledger")) history.push_back(item["id"]);
  ASSERT_EQ(history.size(), 30U);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"2026-03-01", "2026-03-31"},  // one whole month
           {"2026-03-01", "2026-04-30"},  // two whole months
           {"2026-03-02", "2026-05-01"},  // cut at both ends, a whole month between
           {"2026-02-28", "2026-06-30"},
           {"2026-03-15", "2026-03-31"},  // the end of a month, its start cut
           {"2026-04-01", "2026-04-29"},  // the start of a month, its end cut
           {"2026-04-01", ""},
           {"", "2026-04-30"},
           {"", "2026-04-29"},
           {"2026-03-31", ""},
           {"2026-05-02", "2026-05-19"},  // no entries
       }) {
    json filter = json::object();
    if (!from.empty()) filter["dateFrom"] = from;
    if (!to.empty()) filter["dateTo"] = to;
    const auto total = static_cast<std::size_t>(direct(from, to));
    EXPECT_EQ(ok("inv_list_ledger_page", filter)["total"], total) << filter.dump();
    EXPECT_EQ(ok("inv_get_ledger_summary", filter)["totalEntries"], total) << filter.dump();
    // Every page of sizes 2 and 5 in the order of the whole history.
    std::vector<std::string> expected;
    for (const auto& id : history) {
      const auto day =
          pool_
              ->fetch_one("SELECT date(performed_at) AS d FROM inventory_ledger WHERE id = $1",
                          {ferrovane::persistence::db::Value::text(id)})
              .text("d");
      if ((from.empty() || day >= from) && (to.empty() || day <= to)) expected.push_back(id);
    }
    for (const int size : {2, 5}) {
      std::vector<std::string> paged;
      for (int page = 1; page <= static_cast<int>(total) / size + 1; ++page) {
        json args = filter;
        args["page"] = page;
        args["pageSize"] = size;
        const auto got = ok("inv_list_ledger_page", args);
        for (const auto& item : got["items"]) paged.push_back(item["id"]);
      }
      EXPECT_EQ(paged, expected) << filter.dump() << " page size " << size;
    }
  }
  // A product search with the month counts: "mop" is Mop's alone.
  const auto mop = ok("inv_get_ledger_summary",
                      {{"search", "mop"}, {"dateFrom", "2026-03-02"}, {"dateTo", "2026-05-01"}});
  EXPECT_EQ(mop["totalEntries"], 12);
  EXPECT_EQ(mop["netMovement"], "0");
}

TEST_F(StockOverview, EntryReferencesLabelsRoutesAndNotes) {
  const auto p = named("R1", "Rice");
  const auto l = place("Depot");
  const auto buyer = customer("Bilal", "", "0123");
  const auto so = order("SO-7", buyer, l, "confirmed");
  const auto adj = Uuid::new_v4().to_string();
  entry(p, l, "receipt", "5", "2026-03-01T08:00:00+00:00", "adjustment", adj, "  ");
  entry(p, l, "sale", "-2", "2026-03-02T08:00:00+00:00", "sales_order", so, "for " + so);
  entry(p, l, "receipt", "1", "2026-03-03T08:00:00+00:00", "purchase_order",
        Uuid::new_v4().to_string(), "kept");
  const auto items = ok("inv_list_ledger_page")["items"];
  ASSERT_EQ(items.size(), 3U);
  EXPECT_FALSE(items[0].contains("referenceLabel"));
  EXPECT_FALSE(items[0].contains("referenceRoute"));
  EXPECT_EQ(items[0]["notes"], "kept");
  EXPECT_EQ(items[1]["referenceLabel"], "SO-7");
  EXPECT_EQ(items[1]["referenceRoute"], "/sales-orders");
  EXPECT_EQ(items[1]["customerName"], "Bilal");
  EXPECT_EQ(items[1]["notes"], "for SO-7");
  EXPECT_EQ(items[2]["referenceLabel"], "Manual Adjustment");
  EXPECT_EQ(items[2]["referenceRoute"], "/inventory");
  EXPECT_EQ(items[2]["notes"], "Manual Adjustment");
}

TEST_F(StockOverview, SnapshotsAndSummaryWithLiveReservations) {
  const auto l1 = place("North");
  const auto l2 = place("South");
  const auto p1 = named("P1", "Apple", "3", "5");
  const auto p2 = named("P2", "Banana", "2", "5");
  const auto p3 = named("P3", "Cherry", "", "5");
  const auto p4 = named("P4", "Date", "3");
  snapshot(p1, l1, "5", "2026-03-02T00:00:00Z");  // at the threshold: not low
  snapshot(p2, l1, "4.9999");                     // low
  snapshot(p3, l1, "0");                          // out of stock, not low
  snapshot(p4, l1, "-2");                         // negative: -6 of value
  snapshot(p1, l2, "1", "2026-03-05T00:00:00Z");
  const auto buyer = customer("Bilal", "", "0123");
  const auto open = order("SO-1", buyer, l1, "confirmed");
  line(open, p1, "0.1", "0");
  line(open, p1, "0.2", "0");
  line(open, p1, "10", "10");  // shipped in full
  const auto draft = order("SO-2", buyer, l1, "draft");
  line(draft, p1, "5", "0");
  const auto elsewhere = order("SO-3", buyer, l2, "confirmed");
  line(elsewhere, p1, "1", "0.5");

  const auto listed = ok("inv_list_snapshots");
  ASSERT_EQ(listed.size(), 5U);
  EXPECT_EQ(listed[0]["productName"], "Apple");
  EXPECT_EQ(listed[0]["locationName"], "North");
  EXPECT_EQ(listed[0]["reserved"], "0.3");  // exact, not a floating-point sum
  EXPECT_EQ(listed[0]["available"], "4.7");
  EXPECT_EQ(listed[1]["locationName"], "South");
  EXPECT_EQ(listed[1]["reserved"], "0.5");
  EXPECT_EQ(listed[4]["reserved"], "0");
  EXPECT_EQ(listed[0]["lowStockThreshold"], "5");
  EXPECT_EQ(listed[0]["stockUnitId"], unit_pc.to_string());
  EXPECT_EQ(listed[0]["uomEdges"].size(), 2U);
  EXPECT_EQ(listed[0]["locationType"], "store");
  for (const auto& row : listed) EXPECT_FALSE(row.contains("lastSyncedAt"));
  EXPECT_EQ(ok("inv_list_snapshots", {{"locationId", l2}}).size(), 1U);

  const auto summary = ok("inv_get_stock_summary", {{"locationId", l1}});
  EXPECT_EQ(summary, json::parse(R"({"snapshotCount":4,"negativeStockCount":1,
      "outOfStockCount":1,"lowStockCount":1,"totalStockValue":"18.9998",
      "totalReservedValue":"0.9","lastSyncedAt":"2026-03-02T00:00:00Z","isStale":false})"))
      << summary.dump();
  EXPECT_EQ(ok("inv_get_stock_summary")["lastSyncedAt"], "2026-03-05T00:00:00Z");
  const auto empty = ok("inv_get_stock_summary", {{"snapshotIds", json::array()}});
  EXPECT_EQ(empty, json::parse(R"({"snapshotCount":0,"negativeStockCount":0,
      "outOfStockCount":0,"lowStockCount":0,"totalStockValue":"0",
      "totalReservedValue":"0","isStale":false})"));
  EXPECT_EQ(ok("inv_get_stock_summary", {{"snapshotIds", {listed[1]["id"]}}})["snapshotCount"], 1);
  EXPECT_EQ(failed("inv_get_stock_summary", {{"snapshotIds", {"x"}}}),
            error("INVALID_ID", "Invalid identifier: x"));

  // Without the cost right the values are left out, and nothing fails.
  grant({"inventory:list", "inventory:read"});
  const auto blind = ok("inv_get_stock_summary", {{"locationId", l1}});
  EXPECT_FALSE(blind.contains("totalStockValue"));
  EXPECT_FALSE(blind.contains("totalReservedValue"));
  EXPECT_EQ(blind["snapshotCount"], 4);

  // A branch user sees the branch unless allowed to read the others.
  bind_to_branch(l2);
  EXPECT_EQ(ok("inv_list_snapshots").size(), 1U);
  EXPECT_EQ(ok("inv_list_snapshots", {{"locationId", l1}}).size(), 1U);
  EXPECT_EQ(ok("inv_get_stock_summary", {{"locationId", l1}})["snapshotCount"], 1);
  grant({"inventory:list", "inventory:read", "inventory:read_other_branches"});
  EXPECT_EQ(ok("inv_list_snapshots").size(), 5U);
  EXPECT_EQ(ok("inv_get_stock_summary", {{"locationId", l1}})["snapshotCount"], 4);
  grant({"inventory:list"});
  EXPECT_EQ(failed("inv_get_stock_summary"), error("FORBIDDEN", "Unauthorized: inventory:read"));
  EXPECT_EQ(failed("inv_list_snapshots", {{"locationId", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
}

// The list is by product name, then location name in byte order; products
// of one name are interleaved by location and keep a fixed order among
// themselves. Each row carries its location, its product's stock unit symbol
// (none without a live unit profile) and its units, and the reply is the
// text the records' own writer gives for the same records.
TEST_F(StockOverview, SnapshotListOrderAndTextMatchTheJoinedRows) {
  const auto north = place("North");
  const auto south = place("south");
  const auto karachi = place("کراچی");
  const auto lahore = place("Lahore");
  const auto twin_a = named("T1", "Same");
  const auto twin_b = named("T2", "Same");
  const auto apple = named("A1", "Apple", "", "2.5");
  const auto bare = named("B1", "Bolt");
  exec("UPDATE product_uom_profile SET deleted_at = '2026-02-01T00:00:00Z' WHERE product_id = $1",
       {bare});
  exec("UPDATE locations SET location_type = 'showroom' WHERE id = $1", {lahore});
  for (const auto& at : {karachi, south, north}) {
    snapshot(twin_b, at, "1");
    snapshot(twin_a, at, "2");
  }
  snapshot(apple, lahore, "3.25");
  snapshot(apple, north, "-1");
  snapshot(bare, south, "0");
  snapshot(bare, north, "9");
  exec(
      "UPDATE stock_snapshots SET deleted_at = '2026-02-01T00:00:00Z' WHERE product_id = $1 AND "
      "location_id = $2",
      {bare, north});

  // The same rows through one joined statement, in the list's order.
  const auto joined = [&](const std::string& only) {
    std::vector<std::string> out;
    for (const auto& row : pool_->fetch_all(
             "SELECT s.id, p.name, loc.name AS location_name, loc.location_type, uc.symbol FROM "
             "stock_snapshots s JOIN products p ON p.tenant_id = s.tenant_id AND p.id = "
             "s.product_id JOIN locations loc ON loc.tenant_id = s.tenant_id AND loc.id = "
             "s.location_id LEFT JOIN product_uom_profile pup ON pup.tenant_id = s.tenant_id AND "
             "pup.product_id = s.product_id AND pup.deleted_at IS NULL LEFT JOIN unit_catalog uc "
             "ON uc.tenant_id = s.tenant_id AND uc.id = pup.stock_unit_id WHERE s.tenant_id = $1 "
             "AND s.deleted_at IS NULL AND (NULLIF($2, '') IS NULL OR s.location_id = $2) ORDER "
             "BY p.name, loc.name, p.id, s.location_id",
             {ferrovane::persistence::db::Value::text(tenant.to_string()),
              ferrovane::persistence::db::Value::text(only)})) {
      out.push_back(row.text("id") + " " + row.text("name") + " " + row.text("location_name") +
                    " " + row.optional_text("symbol").value_or("-"));
    }
    return out;
  };
  const auto listed = [&](const json& args) {
    const auto a = call("inv_list_snapshots", args);
    expect_records_text(a);
    std::vector<std::string> out;
    for (const auto& row : json::parse(a.json_text)) {
      out.push_back(row["id"].get<std::string>() + " " + row["productName"].get<std::string>() +
                    " " + row["locationName"].get<std::string>() + " " +
                    row.value("unitSymbol", std::string("-")));
    }
    return std::pair{out, json::parse(a.json_text)};
  };

  const auto [all, rows] = listed(json::object());
  EXPECT_EQ(all, joined(""));
  ASSERT_EQ(all.size(), 9U);
  // Apple, Bolt, then the twins: North, South... in byte order, Urdu last.
  std::vector<std::string> names;
  for (const auto& row : rows)
    names.push_back(row["productName"].get<std::string>() + "@" +
                    row["locationName"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"Apple@Lahore", "Apple@North", "Bolt@south",
                                             "Same@North", "Same@North", "Same@south", "Same@south",
                                             "Same@کراچی", "Same@کراچی"}));
  EXPECT_EQ(rows[0]["locationType"], "showroom");
  EXPECT_EQ(rows[1]["locationType"], "store");
  EXPECT_EQ(rows[0]["lowStockThreshold"], "2.5");
  EXPECT_EQ(rows[1]["onHand"], "-1");
  EXPECT_FALSE(rows[2].contains("unitSymbol"));
  EXPECT_FALSE(rows[2].contains("stockUnitId"));
  EXPECT_EQ(rows[2]["uomEdges"].size(), 2U);
  EXPECT_EQ(rows[3]["stockUnitId"], unit_pc.to_string());

  const auto [at_south, south_rows] = listed({{"locationId", south}});
  EXPECT_EQ(at_south, joined(south));
  EXPECT_EQ(at_south.size(), 3U);

  // Taken in pieces the text is the same, cut between snapshots: the opening
  // bracket, then every snapshot but the last, which comes with the answer.
  const auto whole = call("inv_list_snapshots");
  std::vector<std::string> pieces;
  const auto in_pieces = call_in_pieces("inv_list_snapshots", json::object(), 1, pieces);
  ASSERT_TRUE(in_pieces.ok) << in_pieces.json_text;
  EXPECT_EQ(pieces.size(), 9U);
  std::string text;
  for (const auto& piece : pieces) text += piece;
  EXPECT_EQ(text + in_pieces.json_text, whole.json_text);
}

TEST_F(StockOverview, ReservationsOfConfirmedOrdersOfALocation) {
  const auto l1 = place("North");
  const auto l2 = place("South");
  const auto p = named("P1", "Apple");
  const auto mobile_only = customer("Bilal", "", "0123");
  const auto with_phone = customer("Asma", "042", "0300");
  const auto first = order("SO-2", mobile_only, l1, "confirmed");
  line(first, p, "10", "4");
  line(first, p, "3", "0");
  line(first, p, "10", "10");
  const auto second = order("SO-1", with_phone, l1, "confirmed");
  line(second, p, "1.5", "0");
  for (const char* status : {"draft", "completed", "cancelled"}) {
    line(order(std::string("X-") + status, with_phone, l1, status), p, "9", "0");
  }
  line(order("SO-9", with_phone, l2, "confirmed"), p, "2", "0");

  const auto got = ok("inv_list_product_reservations", {{"productId", p}, {"locationId", l1}});
  ASSERT_EQ(got.size(), 3U);
  EXPECT_EQ(got[0], (json{{"soId", second},
                          {"soNumber", "SO-1"},
                          {"customerName", "Asma"},
                          {"customerPhone", "042"},
                          {"reservedQuantity", "1.5"},
                          {"unitId", unit_pc.to_string()}}));
  // The two open lines of SO-2, in no fixed order between them.
  EXPECT_EQ(got[1]["customerPhone"], "0123");
  EXPECT_EQ((std::set<std::string>{got[1]["reservedQuantity"], got[2]["reservedQuantity"]}),
            (std::set<std::string>{"6", "3"}));
  // The orders are their branch's records: a user of the other branch asking
  // for them is shown his own branch's.
  bind_to_branch(l2);
  const auto at_own = ok("inv_list_product_reservations", {{"productId", p}, {"locationId", l1}});
  ASSERT_EQ(at_own.size(), 1U);
  EXPECT_EQ(at_own[0]["soNumber"], "SO-9");

  EXPECT_EQ(failed("inv_list_product_reservations", {{"productId", "p"}, {"locationId", "l"}}),
            error("INVALID_ID", "Invalid identifier: p"));
  grant({"inventory:list"});
  EXPECT_EQ(failed("inv_list_product_reservations", {{"productId", p}, {"locationId", l1}}),
            error("FORBIDDEN", "Unauthorized: inventory:read"));
}

TEST_F(StockOverview, PlacementInsightsOfALocation) {
  using std::chrono::days;
  using std::chrono::hours;
  const auto at = [](auto ago) {
    return ferrovane::domain::shared::Timestamp::from_sys_time(
               std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                                  ago))
        .to_rfc3339();
  };
  const auto l = place("Shop");
  const auto other = place("Store");
  const auto sold = named("S1", "Sold");
  const auto adjusted = named("S2", "Adjusted");
  entry(sold, l, "receipt", "2", at(days(40)));
  entry(sold, l, "sale", "-4", at(days(31)));
  entry(sold, l, "transfer_in", "10", at(days(20)), "", "", "");
  entry(sold, l, "return_in", "4", at(days(19)));
  entry(sold, l, "sale", "-2", at(days(10)));
  entry(sold, l, "sale", "-3.5", at(days(5)));
  entry(sold, l, "sale", "-0.25", at(hours(1)));
  entry(adjusted, l, "adjustment_in", "3", at(days(2)));
  entry(adjusted, other, "receipt", "3", at(days(2)));

  const auto got = ok("inv_list_placement_insights", {{"locationId", l}});
  ASSERT_EQ(got.size(), 2U);
  const auto& s = got[sold < adjusted ? 0 : 1];
  const auto& a = got[sold < adjusted ? 1 : 0];
  EXPECT_EQ(s["productId"], sold);
  EXPECT_EQ(s["lastInQuantity"], "10");
  EXPECT_EQ(s["lastInMovementType"], "transfer_in");
  EXPECT_EQ(s["lastInBalanceBefore"], "-2");
  EXPECT_EQ(s["soldQuantity30d"], "5.7500");
  EXPECT_FALSE(s["lastSaleAt"].is_null());
  EXPECT_EQ(a["soldQuantity30d"], "0.0000");
  for (const char* key : {"lastInAt", "lastInQuantity", "lastInMovementType",
                          "lastInReferenceLabel", "lastInBalanceBefore", "lastSaleAt"}) {
    EXPECT_TRUE(a[key].is_null()) << key;
  }
  EXPECT_EQ(ok("inv_list_placement_insights", {{"locationId", place("Empty")}}), json::array());
  bind_to_branch(other);
  EXPECT_EQ(ok("inv_list_placement_insights", {{"locationId", l}})[0]["lastInMovementType"],
            "receipt");
}

}  // namespace
