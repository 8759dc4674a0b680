// Devices of one workspace and the stand-in (both stores) in the cases where
// they used to end apart for good: a decimal key the server writes in its
// own form, dependants of a record that never reached the server, a child
// whose parent the server does not hold, a deleted record still holding a
// code, a refused number; and four devices making random changes with
// kills, failing pushes and a long offline stretch. Each case ends with every
// device equal to the server and no queue entry that cannot be retried or
// discarded.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include "desktop/sync/apply/apply.hpp"
#include "integration/reporting/seeded_business.hpp"
#include "integration/sync/sync_device.hpp"
#include "persistence/db/row_readers.hpp"
#include "support/self_child.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace so = persistence::local::sync_outbox;
namespace ds = desktop::sync;
using nlohmann::json;

// key -> {version, deleted, the named columns} of every row of `table` on
// the device (the table's own key column: a unit profile is its product's).
std::map<std::string, json> local_rows(Device& d, const std::string& table,
                                       const std::vector<std::string>& columns) {
  const std::string key = so::key_column_of(table);
  std::map<std::string, json> out;
  std::string select = "SELECT " + key + " AS fv_key, version, deleted_at IS NOT NULL AS deleted";
  for (const auto& c : columns) select += ", " + c;
  for (const auto& r : d.pool().fetch_all(select + " FROM " + table)) {
    json row = {{"version", r.i64("version")}, {"deleted", r.i64("deleted") == 1}};
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const auto& cell = r.cell(3 + i);
      row[columns[i]] = cell.storage == db::Storage::Integer ? json(cell.integer)
                        : cell.storage == db::Storage::Null  ? json()
                                                             : json(cell.text);
    }
    out[r.text("fv_key")] = row;
  }
  return out;
}

// A decimal of the server's dump (text, or a JSON number), or of a device's
// column read as text (four-place text, or a number).
domain::shared::Decimal decimal_of(const json& v) {
  return db::parse_decimal_text(v.is_string() ? v.get<std::string>() : v.dump()).value();
}

const std::vector<std::string> kAccrualColumns = {"investment_id", "reference_type", "reference_id",
                                                  "period_start", "entry_type"};
const std::vector<std::string> kPoolPeriodColumns = {"pool_id", "period_start", "allocations"};

class ManyDevicesTest : public StandinStoreHolder,
                        public StandinTest,
                        public ::testing::WithParamInterface<StandinStore> {
 protected:
  ManyDevicesTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    // The workspace and owner of the seeded business (whose sales the
    // accrual runs read).
    seed({{"tenant", {{"slug", "acme"}, {"id", seeded::kTenant}}},
          {"users",
           {{{"email", "owner@acme.test"},
             {"password", "pass-owner"},
             {"id", seeded::kOwner},
             {"roles", {"Owner"}}}}}});
    add_devices(2);
  }

  void add_devices(std::size_t count) {
    while (devices_.size() < count) {
      const std::string id =
          "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c00" + std::to_string(devices_.size());
      devices_.push_back(std::make_unique<Device>(standin_, id));
      devices_.back()->sign_in("owner@acme.test", "pass-owner");
      EXPECT_EQ(devices_.back()->cycle(), std::nullopt);
    }
  }
  Device& dev(std::size_t i) { return *devices_.at(i); }

  void cycle_until_quiet(int rounds = 4) {
    for (int round = 0; round < rounds; ++round) {
      for (auto& d : devices_) {
        due_now(*d);
        EXPECT_EQ(d->cycle(), std::nullopt);
      }
    }
  }

  void fault(const json& rule) { ASSERT_EQ(post("/__standin/faults", rule).status, 200); }

  std::map<std::string, json> server_rows(const std::string& table,
                                          const std::vector<std::string>& columns) {
    return server_rows_of(get("/__standin/sync/rows").body, table, columns);
  }

  // Every device holds the server's rows of the table: each row the server
  // holds live, with its version and columns; a row the server holds
  // deleted is deleted or absent; a row the server never had is at most a
  // deleted local record (created and archived before it was sent).
  void expect_equal_to_server(const std::string& table, const std::vector<std::string>& columns) {
    const auto server = server_rows(table, columns);
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      SCOPED_TRACE("device " + std::to_string(i) + ", " + table);
      const auto local = local_rows(*devices_[i], table, columns);
      for (const auto& [id, row] : server) {
        const auto it = local.find(id);
        if (row["deleted"] == false) {
          ASSERT_NE(it, local.end()) << id << " missing";
          EXPECT_EQ(it->second, row) << id;
        } else if (it != local.end()) {
          EXPECT_EQ(it->second["deleted"], true) << id << " live here, deleted on the server";
        }
      }
      for (const auto& [id, row] : local) {
        if (!server.contains(id)) {
          EXPECT_EQ(row["deleted"], true) << id << " only here";
        }
      }
    }
  }

  // No device holds a queue entry.
  void expect_queues_empty() {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      EXPECT_EQ(devices_[i]->queue_size(), 0) << "device " << i;
    }
  }

  // Every failed entry of every device is retried (or, when `discard`,
  // discarded) through the queue page's command, which must accept it (an
  // entry given up with another one, a payout's rows together, is passed
  // over, as are the audit rows, which go with their write). A discard
  // refused because changes of the record's dependants still wait is
  // confirmed again taking them along, as the page offers.
  void settle_failed_entries(bool discard) {
    for (auto& d : devices_) {
      for (const auto& r : d->pool().fetch_all(
               "SELECT id, table_name, COALESCE(last_error_code, '') AS code FROM sync_outbox "
               "WHERE status = 'failed' AND table_name <> 'audit_logs'")) {
        if (!d->pool().fetch_optional("SELECT 1 FROM sync_outbox WHERE id = $1",
                                      {db::Value::text(r.text("id"))}))
          continue;
        auto answer = d->command(discard ? "discard_sync_queue_item" : "retry_sync_queue_item",
                                 {{"id", r.text("id")}});
        const json refusal = json::parse(answer.json_text, nullptr, false);
        if (discard && !answer.ok && refusal.is_object() &&
            refusal.value("code", "") == "SYNC_UNSENT_CHILDREN")
          answer =
              d->command("discard_sync_queue_item", {{"id", r.text("id")}, {"takeChildren", true}});
        EXPECT_TRUE(answer.ok) << r.text("table_name") << " " << r.text("code") << ": "
                               << answer.json_text;
      }
    }
  }

  // The money of the investor and loyalty areas, on the server and on
  // every device: one accrual entry per plan, period and investment, and
  // per pool period and investment; one pool period per pool and start,
  // whose allocations name exactly its live member entries; every ledger
  // amount and points entry the server's, by value; and each customer's
  // points balance the sum of its entries, as the balance command gives it.
  void expect_money_adds_up() {
    const auto entries =
        server_rows("investment_ledger_entries", {"investment_id", "reference_type", "reference_id",
                                                  "period_start", "entry_type", "amount"});
    const auto periods = server_rows("investment_profit_pool_periods", kPoolPeriodColumns);
    const auto points = server_rows("customer_points_ledger", {"customer_id", "points"});
    std::set<std::string> accrued;
    std::map<std::string, std::set<std::string>> member_entries;
    for (const auto& [id, e] : entries) {
      if (e["deleted"] == true || e["entry_type"] != "accrual" || !e["reference_id"].is_string())
        continue;
      const std::string ref = e["reference_id"].get<std::string>();
      const std::string start =
          e["period_start"].is_string() ? e["period_start"].get<std::string>() : "";
      EXPECT_TRUE(
          accrued.insert(ref + " " + start + " " + e["investment_id"].get<std::string>()).second)
          << "a second accrual entry for " << ref << " from " << start << ": " << id;
      if (e["reference_type"] == "investment_pool_period") member_entries[ref].insert(id);
    }
    // One principal per investment: an activation books it once.
    std::set<std::string> principals;
    for (const auto& [id, e] : entries) {
      if (e["deleted"] == true || e["entry_type"] != "principal_in") continue;
      EXPECT_TRUE(principals.insert(e["investment_id"].get<std::string>()).second)
          << "a second principal of investment " << e["investment_id"] << ": " << id;
    }
    std::set<std::string> starts;
    for (const auto& [id, p] : periods) {
      if (p["deleted"] == true) continue;
      const std::string key =
          p["pool_id"].get<std::string>() + " " + p["period_start"].get<std::string>();
      EXPECT_TRUE(starts.insert(key).second) << "a second period of pool and start " << key;
      const json allocations = p["allocations"].is_string()
                                   ? json::parse(p["allocations"].get<std::string>())
                                   : p["allocations"];
      std::set<std::string> named;
      for (const auto& a : allocations)
        if (a.contains("ledgerEntryId") && a["ledgerEntryId"].is_string())
          named.insert(a["ledgerEntryId"].get<std::string>());
      EXPECT_EQ(member_entries[id], named) << "pool period " << id;
    }
    std::map<std::string, domain::shared::Decimal> server_points;
    for (const auto& [id, e] : points)
      if (e["deleted"] == false)
        server_points[e["customer_id"].get<std::string>()] += decimal_of(e["points"]);

    for (std::size_t i = 0; i < devices_.size(); ++i) {
      SCOPED_TRACE("device " + std::to_string(i));
      Device& d = *devices_[i];
      for (const auto& r : d.pool().fetch_all(
               "SELECT id, CAST(amount AS TEXT) AS amount FROM investment_ledger_entries WHERE "
               "deleted_at IS NULL")) {
        const auto it = entries.find(r.text("id"));
        if (it == entries.end()) continue;  // told by the rows' own check
        EXPECT_EQ(decimal_of(r.text("amount")), decimal_of(it->second["amount"])) << r.text("id");
      }
      std::map<std::string, domain::shared::Decimal> sums;
      for (const auto& r : d.pool().fetch_all(
               "SELECT customer_id, CAST(points AS TEXT) AS points FROM customer_points_ledger "
               "WHERE deleted_at IS NULL"))
        sums[r.text("customer_id")] += decimal_of(r.text("points"));
      EXPECT_EQ(sums, server_points);
      for (const auto& [customer, sum] : sums) {
        const auto answer =
            d.command("customer_programs_points_get_balance", {{"customerId", customer}});
        ASSERT_TRUE(answer.ok) << answer.json_text;
        EXPECT_EQ(decimal_of(json::parse(answer.json_text)), sum) << customer;
      }
    }
  }

  // The investments' money as one holder (the server, or a device) holds
  // it: id -> {deleted, the columns as texts}.
  struct MoneyRows {
    std::map<std::string, json> investments, entries, transactions, allocations;
  };
  MoneyRows server_money() {
    const json dump = get("/__standin/sync/rows").body;
    return {server_rows_of(dump, "investments", kInvestmentColumns),
            server_rows_of(dump, "investment_ledger_entries", kEntryColumns),
            server_rows_of(dump, "transactions", kMoneyColumns),
            server_rows_of(dump, "transaction_allocations", {"transaction_id"})};
  }
  static MoneyRows device_money(Device& d) {
    const auto rows = [&](const std::string& table, const std::vector<std::string>& columns) {
      std::string select = "SELECT id, deleted_at IS NOT NULL AS deleted";
      for (const auto& c : columns) select += ", CAST(" + c + " AS TEXT) AS " + c;
      std::map<std::string, json> out;
      for (const auto& r : d.pool().fetch_all(select + " FROM " + table)) {
        json row = {{"deleted", r.i64("deleted") == 1}};
        for (const auto& c : columns) row[c] = r.is_null(c) ? json() : json(r.text(c));
        out[r.text("id")] = row;
      }
      return out;
    };
    return {rows("investments", kInvestmentColumns),
            rows("investment_ledger_entries", kEntryColumns), rows("transactions", kMoneyColumns),
            rows("transaction_allocations", {"transaction_id"})};
  }

  // What one device keeps of an investment's money, where all of them meet:
  // a payout's or an activation's rows (the entry, the transaction it names,
  // the allocation) are live together or not at all; an active or closed
  // investment has one principal entry, of its principal; a draft or
  // cancelled one has none; and the balance of an investment no
  // hand-made entry ever touched never goes below zero.
  static void expect_investment_money_holds(const MoneyRows& m) {
    using domain::shared::Decimal;
    const auto live = [](const json& row) { return row["deleted"] == false; };
    std::map<std::string, int> naming;  // transaction -> live entries naming it
    std::map<std::string, int> allocated;
    std::map<std::string, Decimal> balance;
    std::map<std::string, std::vector<Decimal>> principals;
    std::set<std::string> by_hand;
    for (const auto& [id, e] : m.entries) {
      const std::string investment = e["investment_id"].get<std::string>();
      const bool system =
          e["reference_type"].is_string() && (e["reference_type"] == "financial_transaction" ||
                                              e["reference_type"] == "investment_plan" ||
                                              e["reference_type"] == "investment_pool_period");
      if (!system) by_hand.insert(investment);
      if (!live(e)) continue;
      const std::string type = e["entry_type"].get<std::string>();
      const Decimal amount = decimal_of(e["amount"]);
      balance[investment] += type == "payout" || type == "offset" ? -amount : amount;
      if (type == "principal_in") principals[investment].push_back(amount);
      if (e["reference_type"] != "financial_transaction") continue;
      const std::string money = e["reference_id"].get<std::string>();
      ++naming[money];
      const auto t = m.transactions.find(money);
      EXPECT_TRUE(t != m.transactions.end() && live(t->second))
          << type << " entry " << id << " without its transaction " << money;
      if (t != m.transactions.end()) {
        EXPECT_EQ(decimal_of(t->second["amount"]), amount) << "transaction " << money;
      }
    }
    for (const auto& [id, a] : m.allocations)
      if (live(a)) ++allocated[a["transaction_id"].get<std::string>()];
    for (const auto& [id, t] : m.transactions) {
      if (!live(t) || t["reference_type"] != "investment") continue;
      EXPECT_EQ(naming[id], 1) << "transaction " << id << " of investment " << t["reference_id"];
      EXPECT_EQ(allocated[id], 1) << "allocations of transaction " << id;
    }
    for (const auto& [id, i] : m.investments) {
      // A deleted investment keeps the money booked on it, as any record
      // with money below it does.
      if (!live(i)) continue;
      if (i["status"] != "active" && i["status"] != "closed") {
        EXPECT_TRUE(principals[id].empty())
            << "a principal of " << i["status"] << " investment " << id;
        continue;
      }
      ASSERT_EQ(principals[id].size(), 1u) << "principal entries of investment " << id;
      EXPECT_EQ(principals[id][0], decimal_of(i["principal_amount"])) << "investment " << id;
      if (!by_hand.contains(id)) {
        EXPECT_FALSE(balance[id] < Decimal{})
            << "investment " << id << " at " << balance[id].to_string();
      }
    }
  }
  void expect_investment_money_holds_everywhere() {
    {
      SCOPED_TRACE("the server");
      expect_investment_money_holds(server_money());
    }
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      SCOPED_TRACE("device " + std::to_string(i));
      expect_investment_money_holds(device_money(*devices_[i]));
    }
  }

  // The points of one holder (id -> {deleted, customer_id, points,
  // entry_type, reference_id}): one live expiry per earn entry, and no
  // balance below zero where no adjustment (which may take it there) was
  // made.
  static void expect_points_hold(const std::map<std::string, json>& points) {
    using domain::shared::Decimal;
    std::map<std::string, Decimal> balance;
    std::set<std::string> adjusted;
    std::map<std::string, int> expiries;
    for (const auto& [id, p] : points) {
      const std::string customer = p["customer_id"].get<std::string>();
      if (p["entry_type"] == "adjust") adjusted.insert(customer);
      if (p["deleted"] == true) continue;
      balance[customer] += decimal_of(p["points"]);
      if (p["entry_type"] == "expire" && p["reference_id"].is_string()) {
        EXPECT_EQ(++expiries[p["reference_id"].get<std::string>()], 1)
            << "a second expiry of earn entry " << p["reference_id"] << ": " << id;
      }
    }
    for (const auto& [customer, sum] : balance) {
      if (!adjusted.contains(customer)) {
        EXPECT_FALSE(sum < Decimal{}) << "customer " << customer << " at " << sum.to_string();
      }
    }
  }
  void expect_points_hold_everywhere() {
    const std::vector<std::string> columns = {"customer_id", "points", "entry_type",
                                              "reference_id"};
    {
      SCOPED_TRACE("the server");
      expect_points_hold(server_rows("customer_points_ledger", columns));
    }
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      SCOPED_TRACE("device " + std::to_string(i));
      std::map<std::string, json> rows;
      for (const auto& r : devices_[i]->pool().fetch_all(
               "SELECT id, deleted_at IS NOT NULL AS deleted, customer_id, CAST(points AS TEXT) AS "
               "points, entry_type, reference_id FROM customer_points_ledger"))
        rows[r.text("id")] = {
            {"deleted", r.i64("deleted") == 1},
            {"customer_id", r.text("customer_id")},
            {"points", r.text("points")},
            {"entry_type", r.text("entry_type")},
            {"reference_id", r.is_null("reference_id") ? json() : json(r.text("reference_id"))}};
      expect_points_hold(rows);
    }
  }

  static inline const std::vector<std::string> kInvestmentColumns = {"status", "principal_amount"};
  static inline const std::vector<std::string> kEntryColumns = {
      "investment_id", "entry_type", "amount", "reference_type", "reference_id"};
  static inline const std::vector<std::string> kMoneyColumns = {"reference_type", "reference_id",
                                                                "amount", "tx_type"};

  std::vector<std::unique_ptr<Device>> devices_;
};

// A catalogue to price: a unit, a price level and a product made on device 0.
struct PricedCatalogue {
  std::string unit = level_id(901);
  std::string level = level_id(902);
  std::string product = level_id(903);
};

PricedCatalogue make_catalogue(Device& d) {
  PricedCatalogue c;
  d.create_unit(c.unit, "pcs");
  d.upsert_level(c.level, "Retail", 1);
  d.create_product(c.product, "TEA-1", c.unit, level_id(904));
  return c;
}

Answered upsert_price(Device& d, const PricedCatalogue& c, const std::string& min_quantity,
                      const std::string& price) {
  return d.command("catalog_upsert_product_price", {{"req",
                                                     {{"productId", c.product},
                                                      {"priceLevelId", c.level},
                                                      {"unitId", c.unit},
                                                      {"price", price},
                                                      {"minQuantity", min_quantity}}}});
}

std::int64_t live_rules(Device& d, const std::string& product) {
  return d.pool()
      .fetch_one(
          "SELECT COUNT(*) AS n FROM product_prices WHERE product_id = $1 AND deleted_at IS NULL",
          {db::Value::text(product)})
      .i64("n");
}

const std::vector<std::string> kPriceColumns = {"product_id", "price_level_id", "unit_id",
                                                "min_quantity", "price"};

// One price rule edited in turn on two devices, its minimum quantity typed
// as "10", "10.0" or "10.0000" while the server writes it in its own form:
// every edit lands on the one rule, none makes a second rule for the key.
TEST_P(ManyDevicesTest, PriceEditsWithTheKeyInAnyFormLandOnOneRule) {
  const auto c = make_catalogue(dev(0));
  cycle_until_quiet();
  ASSERT_TRUE(upsert_price(dev(0), c, "10", "5").ok);
  cycle_until_quiet();
  std::mt19937 rng(77);
  const std::array<const char*, 3> forms = {"10", "10.0", "10.0000"};
  for (int step = 0; step < 12; ++step) {
    Device& d = dev(rng() % 2);
    const auto answer = upsert_price(d, c, forms[rng() % 3], std::to_string(6 + step));
    ASSERT_TRUE(answer.ok) << answer.json_text;
    EXPECT_EQ(live_rules(d, c.product), 1) << "step " << step;
    cycle_until_quiet(2);
  }
  cycle_until_quiet();
  const auto server = server_rows("product_prices", kPriceColumns);
  EXPECT_EQ(server.size(), 1u);
  expect_equal_to_server("product_prices", kPriceColumns);
  expect_queues_empty();
}

// A rule made on each device for the same key before either synced, in two
// forms of the quantity: the device whose rule lost keeps one live rule for
// the key (the pulled one) and shows the clash. Discarding settles it;
// retrying sends the rule as it was set aside (deleted), which the server
// then holds as a deleted rule.
TEST_P(ManyDevicesTest, APulledRuleMatchesALocalRuleByValue) {
  auto c = make_catalogue(dev(0));
  for (const bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "retry" : "discard");
    c.product = level_id(retry ? 906 : 905);
    dev(0).create_product(c.product, retry ? "TEA-3" : "TEA-2", c.unit,
                          level_id(retry ? 908 : 907));
    cycle_until_quiet();
    ASSERT_TRUE(upsert_price(dev(0), c, "10.0000", "5").ok);
    ASSERT_TRUE(upsert_price(dev(1), c, "10", "7").ok);
    EXPECT_EQ(dev(0).cycle(), std::nullopt);
    EXPECT_EQ(dev(1).cycle(), std::nullopt);
    EXPECT_EQ(dev(1).cycle(), std::nullopt);
    EXPECT_EQ(live_rules(dev(1), c.product), 1);
    settle_failed_entries(!retry);
    cycle_until_quiet();
    EXPECT_EQ(live_rules(dev(0), c.product), 1);
    expect_equal_to_server("product_prices", kPriceColumns);
    expect_queues_empty();
  }
}

// The stock snapshot of (product, location) as the stock commands keep it
// beside their ledger row (the device's own figure, never pushed).
void write_snapshot(Device& d, const std::string& id, const std::string& product,
                    const std::string& location, const std::string& ledger,
                    const std::string& quantity) {
  d.pool().execute(
      "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
      "last_ledger_entry_id) VALUES ($1, $2, $3, $4, $5, $6)",
      {db::Value::text(id), db::Value::text(d.tenant().to_string()), db::Value::text(product),
       db::Value::text(location), db::Value::text(quantity), db::Value::text(ledger)});
}

// The server holds no live row of `table` whose `column` names a record it
// does not hold live.
void expect_no_live_orphans(const json& dump, const std::string& table, const std::string& column,
                            const std::string& parent) {
  std::set<std::string> live_parents;
  for (const auto& row : dump["tenants"][0]["rows"])
    if (row["table"] == parent && row["deleted"] == false) live_parents.insert(row["id"]);
  for (const auto& row : dump["tenants"][0]["rows"]) {
    if (row["table"] != table || row["deleted"] == true) continue;
    EXPECT_TRUE(live_parents.contains(row["data"].value(column, std::string())))
        << table << " " << row["id"] << " names a " << parent << " the server does not hold";
  }
}

const std::vector<std::pair<std::string, std::vector<std::string>>> kProductTables = {
    {"products", {"sku"}},
    {"product_uom_profile", {"stock_unit_id"}},
    {"product_uom_edge", {"product_id", "unit_id"}},
    {"product_prices", {"product_id", "min_quantity", "price"}},
    {"inventory_ledger", {"product_id", "quantity"}},
};

// A product created, priced, stocked and archived before its first sync:
// nothing of it reaches the server, and no device keeps a live row of it
// (its price rule has no key to the product in the schema, its ledger row
// has one) nor stock of it.
TEST_P(ManyDevicesTest, ACreateCancelledBeforeItsFirstSyncTakesEveryDependant) {
  const auto c = make_catalogue(dev(0));
  cycle_until_quiet();
  const std::string product = level_id(910);
  const std::string location = level_id(911);
  dev(0).create_product(product, "GONE-1", c.unit, level_id(912));
  dev(0).create_price(level_id(913), product, c.level, c.unit, "1", "9");
  dev(0).receive_stock(location, product, level_id(914), "5");
  write_snapshot(dev(0), level_id(915), product, location, level_id(914), "5.0000");
  dev(0).archive(so::SyncTable::Products, product);
  cycle_until_quiet();
  const auto dump = get("/__standin/sync/rows").body;
  for (const auto& row : dump["tenants"][0]["rows"]) {
    EXPECT_NE(row["id"], product) << row["table"];
    EXPECT_NE(row["data"].value("product_id", std::string()), product) << row["table"];
  }
  for (const auto& [table, columns] : kProductTables) expect_equal_to_server(table, columns);
  // The device's snapshot follows its live ledger: nothing on hand.
  const auto on_hand = dev(0).on_hand(product, location);
  EXPECT_EQ(on_hand.value_or("0.0000"), "0.0000");
  expect_queues_empty();
}

// A product whose create was refused, discarded from the queue page: its
// price rule (refused as well) goes with it, here and on the server.
TEST_P(ManyDevicesTest, ADiscardedCreateTakesItsPriceRulesAlong) {
  const auto c = make_catalogue(dev(0));
  cycle_until_quiet();
  const std::string product = level_id(920);
  const std::string price = level_id(921);
  dev(0).create_product(product, "REFUSED-1", c.unit, level_id(922));
  dev(0).create_price(price, product, c.level, c.unit, "1", "9");
  for (const auto& [table, id] :
       {std::pair{"products", product}, std::pair{"product_prices", price},
        std::pair{"product_uom_profile", product}, std::pair{"product_uom_edge", level_id(922)}}) {
    ASSERT_EQ(post("/__standin/sync/refusals",
                   {{"table", table}, {"id", id}, {"code", "SYNC_INVALID_ACTION"}})
                  .status,
              200);
  }
  EXPECT_EQ(dev(0).cycle(), std::nullopt);
  ASSERT_EQ(dev(0).entry(product),
            std::make_pair(std::string("failed"), std::string("SYNC_INVALID_ACTION")));
  ASSERT_TRUE(dev(0).command("discard_sync_queue_item", {{"id", dev(0).entry_id(product)}}).ok);
  ASSERT_EQ(del("/__standin/sync/refusals").status, 200);
  cycle_until_quiet();
  EXPECT_TRUE(server_rows("product_prices", {}).empty());
  for (const auto& [table, columns] : kProductTables) expect_equal_to_server(table, columns);
  expect_queues_empty();
}

// A product created while the push fails, archived before the device
// reconnects: its create was sent (it may have arrived), so a delete goes
// instead, and its unit profile and edge go as deletes with it. The server
// and the other device hold no live part of it.
TEST_P(ManyDevicesTest, ASentCreateTurnedIntoADeleteTakesItsDependants) {
  for (const bool arrived : {false, true}) {
    SCOPED_TRACE(arrived ? "the create arrived" : "the create was lost");
    const std::string unit = level_id(arrived ? 930 : 940);
    const std::string product = level_id(arrived ? 931 : 941);
    dev(0).create_unit(unit, arrived ? "box" : "kg");
    cycle_until_quiet();
    dev(0).create_product(product, arrived ? "SENT-1" : "SENT-2", unit,
                          level_id(arrived ? 932 : 942));
    if (arrived) {
      fault({{"path", "/v1/sync/push"}, {"count", 1}, {"dropAfterApply", true}});
    } else {
      fault({{"path", "/v1/sync/push"}, {"count", 1}, {"status", 503}});
    }
    EXPECT_NE(dev(0).cycle(), std::nullopt);
    dev(0).archive(so::SyncTable::Products, product);
    cycle_until_quiet();
    const auto dump = get("/__standin/sync/rows").body;
    expect_no_live_orphans(dump, "product_uom_profile", "product_id", "products");
    expect_no_live_orphans(dump, "product_uom_edge", "product_id", "products");
    for (const auto& [table, columns] : kProductTables) expect_equal_to_server(table, columns);
    for (auto& device : devices_) {
      const auto drift = ds::apply::integrity_drift_snapshot(device->pool());
      for (const char* table : {"product_uom_profile", "product_uom_edge"})
        EXPECT_FALSE(drift.contains(table)) << table;
    }
    expect_queues_empty();
  }
}

// The same SKU made on two devices with its unit profile and edge: the
// second product is refused, and so are its profile and edge, whose parent
// the server does not hold, with the same answer from both stores. Retried
// after the product is renamed, or discarded with it, the devices end
// equal, and no device holds a row without its parent.
TEST_P(ManyDevicesTest, AChildWhoseParentWasRefusedIsRefusedToo) {
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retry" : "discard");
    const std::string unit = level_id(retry ? 950 : 960);
    dev(0).create_unit(unit, retry ? "set" : "pair");
    cycle_until_quiet();
    const std::string sku = retry ? "TWIN-1" : "TWIN-2";
    const std::string first = level_id(retry ? 951 : 961);
    const std::string second = level_id(retry ? 952 : 962);
    dev(0).create_product(first, sku, unit, level_id(retry ? 953 : 963));
    dev(1).create_product(second, sku, unit, level_id(retry ? 954 : 964));
    EXPECT_EQ(dev(0).cycle(), std::nullopt);
    EXPECT_EQ(dev(1).cycle(), std::nullopt);
    ASSERT_EQ(dev(1).entry(second),
              std::make_pair(std::string("failed"), std::string("SYNC_DUPLICATE_KEY")));
    EXPECT_EQ(dev(1).entry(level_id(retry ? 954 : 964)),
              std::make_pair(std::string("pending"), std::string("SYNC_APPLY_FAILED")));
    const auto dump = get("/__standin/sync/rows").body;
    expect_no_live_orphans(dump, "product_uom_profile", "product_id", "products");
    expect_no_live_orphans(dump, "product_uom_edge", "product_id", "products");
    settle_failed_entries(!retry);
    cycle_until_quiet();
    EXPECT_EQ(server_rows("products", {}).contains(second), retry);
    for (const auto& [table, columns] : kProductTables) expect_equal_to_server(table, columns);
    for (auto& device : devices_)
      EXPECT_TRUE(ds::apply::integrity_drift_snapshot(device->pool()).empty());
    expect_queues_empty();
  }
}

// A customer created and deleted on one device before its first sync still
// holds its code there, which the unique index on codes counts; the other
// device's customer drawing the same code arrives all the same (the deleted
// record lets go of the code), and nothing is left in either queue.
TEST_P(ManyDevicesTest, ADeletedLocalRecordLetsGoOfAPulledCode) {
  const std::string gone = level_id(970);
  const std::string kept = level_id(971);
  const std::string code = dev(0).create_customer(gone, "Gone");
  dev(0).archive(so::SyncTable::Customers, gone);
  ASSERT_EQ(dev(1).create_customer(kept, "Kept"), code);
  cycle_until_quiet();
  EXPECT_EQ(dev(0).customer_codes(), (std::map<std::string, std::string>{{kept, code}}));
  expect_equal_to_server("customers", {"code", "name"});
  expect_queues_empty();
}

// A day's attendance marked and taken back on one device before its first
// sync still holds the employee's day there, which the unique index of
// attendance counts; the other device's mark of the same day arrives all the
// same (the deleted mark, named by nothing, lets go of the day), nothing is
// left in either queue, and a run made on the first device pays the day.
TEST_P(ManyDevicesTest, ADeletedLocalRecordLetsGoOfAPulledDay) {
  const json uzma = json::parse(
      dev(0)
          .command("hr_create_employee",
                   {{"req", {{"fullName", "Uzma"}, {"payType", "daily"}, {"baseRate", "1000"}}}})
          .json_text);
  ASSERT_TRUE(uzma.contains("id")) << uzma.dump();
  cycle_until_quiet();
  const auto mark = [&](Device& d) {
    const auto answer = d.command(
        "hr_upsert_attendance",
        {{"req",
          {{"employeeId", uzma["id"]}, {"attendanceDate", "2026-12-02"}, {"status", "present"}}}});
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return json::parse(answer.json_text, nullptr, false);
  };
  const json taken_back = mark(dev(0));
  ASSERT_TRUE(dev(0).command("hr_delete_attendance", {{"id", taken_back["id"]}}).ok);
  const json kept = mark(dev(1));
  cycle_until_quiet();
  expect_equal_to_server("employee_attendance", {"employee_id", "attendance_date", "status"});
  expect_queues_empty();
  const auto held = dev(0).pool().fetch_optional(
      "SELECT id FROM employee_attendance WHERE deleted_at IS NULL AND attendance_date = "
      "'2026-12-02'");
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->text("id"), kept["id"]);
  const json run =
      json::parse(dev(0)
                      .command("finance_generate_payroll_run", {{"req",
                                                                 {{"periodStart", "2026-12-01"},
                                                                  {"periodEnd", "2026-12-31"},
                                                                  {"payDate", "2026-12-31"}}}})
                      .json_text);
  ASSERT_TRUE(run.contains("items")) << run.dump();
  ASSERT_EQ(run["items"].size(), 1u);
  EXPECT_EQ(run["items"][0]["grossAmount"], "1000.0000");
}

// The same day of Uzma's marked on both devices apart: the first to sync
// holds it on the server, and the other's mark is refused for the day and
// set aside, waiting for the user; the server's mark is stored all the same
// (the set-aside mark, a deleted record now, lets go of the day), so that
// whichever entry the user settles first, the device ends with the server's
// mark and nothing waits.
TEST_P(ManyDevicesTest, AMarkSetAsideForTheServersDayLetsThePulledMarkIn) {
  const json uzma = json::parse(
      dev(0)
          .command("hr_create_employee",
                   {{"req", {{"fullName", "Uzma"}, {"payType", "daily"}, {"baseRate", "1000"}}}})
          .json_text);
  ASSERT_TRUE(uzma.contains("id")) << uzma.dump();
  cycle_until_quiet();
  const auto mark = [&](Device& d, const char* status) {
    const auto answer = d.command(
        "hr_upsert_attendance",
        {{"req",
          {{"employeeId", uzma["id"]}, {"attendanceDate", "2026-12-02"}, {"status", status}}}});
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return json::parse(answer.json_text, nullptr, false);
  };
  const json first = mark(dev(0), "present");
  mark(dev(1), "absent");
  EXPECT_EQ(dev(0).cycle(), std::nullopt);
  EXPECT_EQ(dev(1).cycle(), std::nullopt);
  // Only the refused mark waits, never the server's copy; discarded newest
  // first, as a user may.
  std::vector<std::string> waiting;
  for (const auto& r : dev(1).pool().fetch_all(
           "SELECT id, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE table_name = "
           "'employee_attendance' ORDER BY created_at DESC, id DESC")) {
    EXPECT_EQ(r.text("code"), "SYNC_DUPLICATE_KEY");
    waiting.push_back(r.text("id"));
  }
  EXPECT_EQ(waiting.size(), 1u);
  for (const auto& id : waiting)
    EXPECT_TRUE(dev(1).command("discard_sync_queue_item", {{"id", id}}).ok);
  cycle_until_quiet();
  expect_equal_to_server("employee_attendance", {"employee_id", "attendance_date", "status"});
  expect_queues_empty();
  const auto held = dev(1).pool().fetch_optional(
      "SELECT id, status FROM employee_attendance WHERE deleted_at IS NULL AND attendance_date = "
      "'2026-12-02'");
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->text("id"), first["id"]);
  EXPECT_EQ(held->text("status"), "present");
}

// The tests whose server copy only the memory store lets through (the
// PostgreSQL store refuses such a row before a device could see it).
class ManyDevicesOnTheMemoryStoreTest : public ManyDevicesTest {};
INSTANTIATE_TEST_SUITE_P(Stores, ManyDevicesOnTheMemoryStoreTest,
                         ::testing::Values(StandinStore::Memory), standin_store_name);

// A server copy this device cannot store (here a level without its name)
// is parked; discarding the entry gives the copy up instead of failing on it
// again.
TEST_P(ManyDevicesOnTheMemoryStoreTest, DiscardGivesUpACopyThatCannotBeStored) {
  ASSERT_EQ(post("/__standin/sync/rows",
                 {{"tenantId", dev(0).tenant().to_string()},
                  {"table", "price_levels"},
                  {"id", level_id(980)},
                  {"data",
                   {{"name", nullptr}, {"slug", "bad"}, {"priority", 1}, {"deleted_at", nullptr}}}})
                .status,
            200);
  EXPECT_EQ(dev(0).cycle(), std::nullopt);
  ASSERT_EQ(dev(0).entry(level_id(980)),
            std::make_pair(std::string("failed"), std::string("SYNC_PULL_APPLY_FAILED")));
  const auto answer =
      dev(0).command("discard_sync_queue_item", {{"id", dev(0).entry_id(level_id(980))}});
  EXPECT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(dev(0).queue_size(), 0);
}

// A customer's name changed as the customer command changes it.
void rename_customer(Device& d, const std::string& id, const std::string& name) {
  auto tx = d.pool().begin(db::TransactionMode::Immediate);
  const auto version =
      tx.fetch_one("SELECT version FROM customers WHERE id = $1", {db::Value::text(id)})
          .i64("version");
  tx.execute("UPDATE customers SET name = $1, version = version + 1 WHERE id = $2",
             {db::Value::text(name), db::Value::text(id)});
  d.capture(tx).entity(so::SyncTable::Customers, id, version, so::OutboxAction::Update);
  tx.commit();
}

// A device that was offline while another created and deleted a customer
// draws the deleted customer's code again. Both stores refuse it as a taken
// number (their unique index counts deleted customers), the device
// renumbers its customer and sends it again: every device ends equal.
TEST_P(ManyDevicesTest, ACodeHeldByADeletedCustomerIsRenumbered) {
  const std::string deleted = level_id(990);
  const std::string reused = level_id(991);
  const std::string code = dev(0).create_customer(deleted, "Early");
  EXPECT_EQ(dev(0).cycle(), std::nullopt);
  dev(0).archive(so::SyncTable::Customers, deleted);
  EXPECT_EQ(dev(0).cycle(), std::nullopt);
  ASSERT_EQ(dev(1).create_customer(reused, "Late"), code);
  EXPECT_EQ(dev(1).cycle(), std::nullopt);
  cycle_until_quiet();
  const auto server = server_rows("customers", {"code"});
  ASSERT_TRUE(server.contains(reused));
  EXPECT_NE(server.at(reused)["code"], code);
  EXPECT_EQ(server.at(deleted)["code"], code);
  expect_equal_to_server("customers", {"code", "name"});
  expect_queues_empty();
}

// A create the server refused, edited afterwards, is still a create (the
// server holds nothing of it): it is sent as one, or discarded, instead of
// an update nothing can settle.
TEST_P(ManyDevicesTest, ARefusedCreateEditedStaysACreate) {
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "sent again" : "discard");
    const std::string id = level_id(retry ? 995 : 996);
    dev(0).create_customer(id, "First");
    ASSERT_EQ(post("/__standin/sync/refusals",
                   {{"table", "customers"}, {"id", id}, {"code", "SYNC_INVALID_ACTION"}})
                  .status,
              200);
    EXPECT_EQ(dev(0).cycle(), std::nullopt);
    ASSERT_EQ(dev(0).entry(id)->first, "failed");
    rename_customer(dev(0), id, "Second");
    EXPECT_EQ(
        dev(0)
            .pool()
            .fetch_one("SELECT action FROM sync_outbox WHERE record_id = $1", {db::Value::text(id)})
            .text("action"),
        "create");
    ASSERT_EQ(del("/__standin/sync/refusals").status, 200);
    if (!retry) {
      const auto answer = dev(0).command("discard_sync_queue_item", {{"id", dev(0).entry_id(id)}});
      ASSERT_TRUE(answer.ok) << answer.json_text;
    }
    cycle_until_quiet();
    EXPECT_EQ(server_rows("customers", {}).contains(id), retry);
    expect_equal_to_server("customers", {"code", "name"});
    expect_queues_empty();
  }
}

// ---- four devices, random changes --------------------------------------------

// What the killed child of the random run is told (ManyDevicesKillChild).
constexpr const char* kKillDbEnv = "FV_MANY_DEVICES_DB";
constexpr const char* kKillUrlEnv = "FV_MANY_DEVICES_URL";
constexpr const char* kKillDeviceEnv = "FV_MANY_DEVICES_DEVICE";
constexpr const char* kKillLevelEnv = "FV_MANY_DEVICES_LEVEL";
constexpr const char* kKillWhenEnv = "FV_MANY_DEVICES_WHEN";  // "edited" or "push-sent"

// One device of the random run: its database file outlives the device, so
// that the device's process can be killed between an edit and its sync and
// the device started again on the same file.
struct RunDevice {
  std::string id;
  std::filesystem::path file;
  std::unique_ptr<Device> device;
};

// A ledger row of stock received, recorded as the stock commands record it.
void receive(Device& d, const std::string& id, const std::string& product,
             const std::string& location, const std::string& quantity) {
  auto tx = d.pool().begin(db::TransactionMode::Immediate);
  const auto user = d.pool().fetch_one("SELECT id FROM users LIMIT 1").text("id");
  tx.execute(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', $5, $6)",
      {db::Value::text(id), db::Value::text(d.tenant().to_string()), db::Value::text(product),
       db::Value::text(location), db::Value::text(quantity), db::Value::text(user)});
  d.capture(tx).entity(so::SyncTable::InventoryLedger, id, 0, so::OutboxAction::Create);
  tx.commit();
}

std::vector<std::string> live_ids(Device& d, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& r :
       d.pool().fetch_all("SELECT id FROM " + table + " WHERE deleted_at IS NULL ORDER BY id"))
    out.push_back(r.text("id"));
  return out;
}

// A live row of the random run: its id and version.
struct Held {
  std::string id;
  std::int64_t version = 0;
};

// The live rows of `table` that match `where`, in the order of `order` (a
// name or note the run gives with its step, so that the order is the same
// in every run: the commands' own ids are ordered by time and may tie).
std::vector<Held> held(Device& d, const std::string& table, const std::string& order,
                       const std::string& where = "1 = 1") {
  std::vector<Held> out;
  for (const auto& r :
       d.pool().fetch_all("SELECT id, version FROM " + table + " WHERE deleted_at IS NULL AND (" +
                          where + ") ORDER BY " + order + ", id"))
    out.push_back({r.text("id"), r.i64("version")});
  return out;
}

// One step of the investor area, through the commands a person uses:
// investors, investments (create, activate, pay out, close), plans, an
// accrual run, pools (a draft, or activated), manual ledger entries, and
// the deletes each of them allows. Every record the step names is taken from
// what the device holds, so that the command accepts it. `owner` names the
// device in the notes it writes.
void investor_step(Device& d, std::mt19937& rng, const std::string& tag, const std::string& owner) {
  const auto pick = [&](const std::vector<Held>& rows) {
    return rows.empty() ? std::optional<Held>() : rows[rng() % rows.size()];
  };
  const auto investments_in = [&](const std::string& statuses) {
    return held(d, "investments", "notes", "status IN (" + statuses + ")");
  };
  const std::array<const char*, 3> principals = {"1000", "2500", "12000.5"};
  const auto draft_of = [&](const std::string& investor) {
    answered(d, "investment_create",
             {{"req",
               {{"investorId", investor},
                {"principalAmount", principals[rng() % principals.size()]},
                {"startDate", "2025-01-01"},
                {"notes", "investment " + tag + " of " + owner}}}});
  };
  const auto run_accruals = [&] {
    const auto answer = d.command("investment_plan_process_accruals");
    if (answer.ok) return;
    // An active pool whose members have not all reached this device yet
    // (their investment's create still held on the device that made them)
    // fails the run whole, as any pool short of its 100% does; nothing else
    // may fail it.
    std::map<std::string, domain::shared::Decimal> shares;
    for (const auto& r : d.pool().fetch_all(
             "SELECT p.id, CAST(m.share_percent AS TEXT) AS share FROM investment_profit_pools p "
             "LEFT JOIN investment_profit_pool_members m ON m.pool_id = p.id AND m.deleted_at IS "
             "NULL WHERE p.deleted_at IS NULL AND p.status = 'active'"))
      shares[r.text("id")] +=
          r.is_null("share") ? domain::shared::Decimal() : decimal_of(json(r.text("share")));
    const bool short_pool = std::any_of(shares.begin(), shares.end(), [](const auto& p) {
      return p.second != domain::shared::Decimal(100);
    });
    EXPECT_TRUE(short_pool &&
                (answer.json_text.find("members require") != std::string::npos ||
                 answer.json_text.find("must total exactly 100%") != std::string::npos))
        << answer.json_text;
  };
  // Fifteen parts: a new investor with a first draft 2, another investment
  // 1, an activation 2, a payout or close 3, a plan 2, an accrual run 2, a
  // pool 1, a manual entry 1, a delete 1. An activation, a plan or a pool is
  // followed by an accrual run now and then.
  constexpr std::array<int, 15> kinds = {0, 0, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 7, 8};
  switch (kinds[rng() % kinds.size()]) {
    case 0:
      draft_of(
          answered(d, "investor_create",
                   {{"req", {{"name", "investor " + tag}, {"investorType", "individual"}}}})["id"]
              .get<std::string>());
      break;
    case 1:
      if (const auto investor = pick(held(d, "investors", "name"))) draft_of(investor->id);
      break;
    case 2:
      if (const auto draft = pick(investments_in("'draft'"))) {
        answered(d, "investment_activate",
                 {{"req", {{"id", draft->id}, {"version", draft->version}}}});
        if (rng() % 2 == 0) run_accruals();
      }
      break;
    case 3:
      if (const auto active = pick(investments_in("'active'"))) {
        if (rng() % 3 == 0) {
          answered(d, "investment_close",
                   {{"req", {{"id", active->id}, {"version", active->version}}}});
        } else {
          // A small payout, or most of the balance this device sees: two
          // devices paying out most of one balance apart overdraw it, which
          // the server refuses.
          const std::array<const char*, 3> amounts = {"5", "12.5", "40"};
          std::string amount = amounts[rng() % amounts.size()];
          if (rng() % 3 != 0) {
            using domain::shared::Decimal;
            Decimal balance;
            for (const auto& r : d.pool().fetch_all(
                     "SELECT entry_type, CAST(amount AS TEXT) AS amount FROM "
                     "investment_ledger_entries WHERE investment_id = $1 AND deleted_at IS NULL",
                     {db::Value::text(active->id)})) {
              const Decimal value = decimal_of(json(r.text("amount")));
              const bool out = r.text("entry_type") == "payout" || r.text("entry_type") == "offset";
              balance += out ? -value : value;
            }
            const Decimal most =
                Decimal::round_half_away_from_zero(balance * Decimal::parse_text("0.6").value(), 2);
            if (!(most > Decimal{})) break;
            amount = most.to_string();
          }
          answered(d, "investment_payout_create",
                   {{"req",
                     {{"investmentId", active->id}, {"amount", amount}, {"date", "2025-02-15"}}}});
        }
      }
      break;
    case 4: {
      // A plan of an active investment (of a draft while none is active).
      auto investment = pick(investments_in("'active'"));
      if (!investment) investment = pick(investments_in("'draft'"));
      if (investment) {
        const std::array<const char*, 3> rates = {"1", "2.5", "4"};
        answered(d, "investment_plan_create",
                 {{"req",
                   {{"investmentId", investment->id},
                    {"displayName", "plan " + tag},
                    {"method", "percent_principal"},
                    {"ratePercent", rates[rng() % rates.size()]},
                    {"period", "monthly"},
                    {"scope", "company"},
                    {"targetAmount", "0"},
                    {"startDate", "2025-01-01"},
                    {"endDate", "2025-03-31"}}}});
        if (rng() % 2 == 0) run_accruals();
      }
      break;
    }
    case 5:
      run_accruals();
      break;
    case 6: {
      // A pool of one or two investments, left a draft or activated (each
      // active pool claims 5% of the profit; ten at most on one device).
      const auto investments = investments_in("'draft', 'active'");
      if (investments.empty()) break;
      const auto first = investments[rng() % investments.size()];
      const auto second = investments[rng() % investments.size()];
      json members = json::array();
      if (first.id == second.id) {
        members.push_back({{"investmentId", first.id}, {"sharePercent", "100"}});
      } else {
        members.push_back({{"investmentId", first.id}, {"sharePercent", "60"}});
        members.push_back({{"investmentId", second.id}, {"sharePercent", "40"}});
      }
      json pool = answered(d, "investment_pool_create",
                           {{"req",
                             {{"name", "pool " + tag},
                              {"scope", "company"},
                              {"productIds", json::array()},
                              {"retainedPercent", "95"},
                              {"period", "monthly"},
                              {"startDate", "2025-01-01"},
                              {"endDate", "2025-03-31"},
                              {"members", members}}}});
      if (rng() % 3 == 0 ||
          held(d, "investment_profit_pools", "name", "status = 'active'").size() >= 10)
        break;
      for (const char* key : {"tenantId", "createdAt", "updatedAt"}) pool.erase(key);
      pool["members"] = members;
      pool["status"] = "active";
      answered(d, "investment_pool_update", {{"req", pool}});
      if (rng() % 2 == 0) run_accruals();
      break;
    }
    case 7:
      if (const auto investment = pick(held(d, "investments", "notes"))) {
        const bool credit = rng() % 2 == 0;
        const std::array<const char*, 3> amounts = {"3", "7.25", "-2.5"};
        answered(d, "investment_ledger_create",
                 {{"req",
                   {{"investmentId", investment->id},
                    {"entryType", credit ? "credit" : "adjustment"},
                    {"entryDate", "2025-02-01"},
                    {"amount", credit ? "3" : amounts[rng() % amounts.size()]},
                    {"notes", "entry " + tag}}}});
      }
      break;
    default: {
      // A delete the command allows: an investor without open investments,
      // a draft investment, a manual entry, a plan nothing was accrued for,
      // a draft pool.
      std::string command;
      std::optional<Held> row;
      switch (rng() % 5) {
        case 0:
          command = "investor_delete";
          row = pick(held(d, "investors", "name",
                          "NOT EXISTS (SELECT 1 FROM investments i WHERE i.investor_id = "
                          "investors.id AND i.deleted_at IS NULL AND i.status NOT IN ('draft', "
                          "'closed', 'cancelled'))"));
          break;
        case 1:
          // (One no pool names: the command refuses those.)
          command = "investment_delete";
          row = pick(held(d, "investments", "notes",
                          "status = 'draft' AND NOT EXISTS (SELECT 1 FROM "
                          "investment_profit_pool_members m WHERE m.investment_id = "
                          "investments.id AND m.deleted_at IS NULL)"));
          break;
        case 2:
          command = "investment_ledger_delete";
          row = pick(held(d, "investment_ledger_entries", "notes", "notes LIKE 'entry %'"));
          break;
        case 3:
          command = "investment_plan_delete";
          row =
              pick(held(d, "investment_earning_plans", "display_name",
                        "NOT EXISTS (SELECT 1 FROM investment_ledger_entries e WHERE "
                        "e.reference_id = investment_earning_plans.id AND e.deleted_at IS NULL)"));
          break;
        default:
          command = "investment_pool_delete";
          row = pick(held(d, "investment_profit_pools", "name", "status = 'draft'"));
          break;
      }
      if (row) answered(d, command, {{"id", row->id}, {"version", row->version}});
      break;
    }
  }
}

// One step of the loyalty area: the settings changed, or points earned,
// redeemed or adjusted for a customer the device holds (earned only while
// the programme is on, redeemed only from the balance the device sees).
void loyalty_step(Device& d, std::mt19937& rng, int kind, const std::string& tag) {
  if (kind == 0) {
    const json current = answered(d, "customer_programs_loyalty_get_settings");
    const std::array<json, 3> expiries = {json(), json(30), json(365)};
    answered(d, "customer_programs_loyalty_update_settings",
             {{"req",
               {{"enabled", rng() % 4 != 0},
                {"conversionMode", "fixed_value"},
                {"conversionValue", "1"},
                {"earnBasis", "post_discount_pre_tax"},
                {"pointsExpireDays", expiries[rng() % expiries.size()]},
                {"version", current["version"]}}}});
    return;
  }
  if (kind == 3 && rng() % 2 == 0) {
    // An expiry run: devices running it apart expire each earn entry once,
    // and points redeemed apart from it are refused past the balance.
    const auto answer = d.command("customer_programs_points_expire", {{"asOf", "2025-06-01"}});
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return;
  }
  const auto customers = held(d, "customers", "name");
  if (customers.empty()) return;
  const std::string customer = customers[rng() % customers.size()].id;
  std::string type = std::array{"earn", "redeem", "adjust"}[rng() % 3];
  std::string points = std::array{"10", "2.5", "100"}[rng() % 3];
  if (type != "adjust" &&
      answered(d, "customer_programs_loyalty_get_settings").value("enabled", false) != true)
    type = "adjust";
  if (type == "redeem") {
    const auto balance = domain::shared::Decimal::parse_text(
        answered(d, "customer_programs_points_get_balance", {{"customerId", customer}})
            .get<std::string>());
    if (balance.value() < domain::shared::Decimal(5))
      type = "adjust";
    else
      points = "-5";
  }
  if (type == "adjust" && rng() % 2 == 0) points = "-" + points;
  answered(d, "customer_programs_points_create_entry",
           {{"req",
             {{"customerId", customer},
              {"entryDate", "2025-02-01"},
              {"points", points},
              {"entryType", type},
              {"notes", "points " + tag}}}});
}

// A customer the delete command allows (one without documents or points).
void delete_customer(Device& d, std::mt19937& rng) {
  const auto customers =
      held(d, "customers", "name",
           "NOT EXISTS (SELECT 1 FROM customer_points_ledger p WHERE p.customer_id = "
           "customers.id) AND NOT EXISTS (SELECT 1 FROM transactions t WHERE t.party_type = "
           "'customer' AND t.party_id = customers.id)");
  if (customers.empty()) return;
  answered(d, "trading_delete_customer", {{"id", customers[rng() % customers.size()].id}});
}

// The rows of the investor and loyalty areas each device must hold as the
// server does (amounts compared apart, by value).
const std::vector<std::pair<std::string, std::vector<std::string>>> kMoneyTables = {
    {"investors", {"name"}},
    {"investments", {"status", "investor_id"}},
    {"investment_earning_plans", {"investment_id", "status"}},
    {"investment_profit_pools", {"name", "status"}},
    {"investment_profit_pool_members", {"pool_id", "investment_id"}},
    {"investment_profit_pool_periods", kPoolPeriodColumns},
    {"investment_ledger_entries", kAccrualColumns},
    {"transactions", {"tx_type"}},
    {"loyalty_program_settings", {}},
    {"customer_points_ledger", {"customer_id", "entry_type"}},
};

// Four devices make random creates, edits, archives and deletes of levels,
// products, price rules, customers and stock, and steps of the investor
// area (investors, investments, plans, accrual runs, pools, ledger entries)
// and the loyalty area (its settings, points earned, redeemed and adjusted)
// through the commands; pushes fail or lose their answer now and then; a
// device's process is killed (-9) between an edit and its sync and started
// again; one device stays offline for most of the run. Afterwards every
// failed entry is settled through the queue page (retried or discarded) and
// every device ends equal to the server, with the stock snapshots equal to
// the ledger sums, the money of the investor and loyalty areas adding up
// (expect_money_adds_up) and nothing left in any queue. The run is bounded
// in steps and seeded (FV_MANY_DEVICES_SEED gives another seed), and
// asserts nothing about timing.
TEST_P(ManyDevicesTest, FourDevicesWithRandomChangesEndEqual) {
  add_devices(1);  // a device that makes the shared unit and location
  const std::string unit = level_id(2001);
  const std::string location = level_id(2002);
  dev(0).create_unit(unit, "pcs");
  {
    auto tx = dev(0).pool().begin(db::TransactionMode::Immediate);
    tx.execute("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'L-1')",
               {db::Value::text(location), db::Value::text(dev(0).tenant().to_string())});
    dev(0).capture(tx).entity(so::SyncTable::Locations, location, 0, so::OutboxAction::Create);
    tx.commit();
  }
  cycle_until_quiet(1);
  devices_.clear();  // the run's own devices replace the set-up ones

  TempDir files;
  std::vector<RunDevice> run;
  // FV_MANY_DEVICES_COUNT and FV_MANY_DEVICES_STEPS give a run of another size.
  const char* count = std::getenv("FV_MANY_DEVICES_COUNT");
  const char* steps = std::getenv("FV_MANY_DEVICES_STEPS");
  const int kDevices = count != nullptr ? std::clamp(std::stoi(count), 4, 9) : 4;
  const int kSteps = steps != nullptr ? std::max(1, std::stoi(steps)) : 160;
  for (int i = 0; i < kDevices; ++i) {
    RunDevice d;
    d.id = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1d00" + std::to_string(i);
    d.file = files / ("device-" + std::to_string(i) + ".sqlite");
    d.device = std::make_unique<Device>(standin_.base_url(), d.id, d.file);
    d.device->sign_in("owner@acme.test", "pass-owner");
    EXPECT_EQ(d.device->cycle(), std::nullopt);
    run.push_back(std::move(d));
  }
  const auto restart = [&](RunDevice& d) {
    d.device.reset();
    d.device = std::make_unique<Device>(standin_.base_url(), d.id, d.file);
    d.device->sign_in("owner@acme.test", "pass-owner");
  };

  // The run's seed; another can be given to try more runs of the same shape.
  const char* seed = std::getenv("FV_MANY_DEVICES_SEED");
  std::mt19937 rng(seed != nullptr ? static_cast<std::uint32_t>(std::stoul(seed)) : 7704u);
  SCOPED_TRACE("seed " + std::to_string(seed != nullptr ? std::stoul(seed) : 7704ul));
  const auto pick = [&](const std::vector<std::string>& ids) {
    return ids.empty() ? std::string() : ids[rng() % ids.size()];
  };
  const std::array<const char*, 4> quantities = {"1", "1.0000", "5", "10.5"};
  int next = 3000;
  constexpr std::size_t kOffline = 3;  // offline until three quarters of the run
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::size_t who = rng() % run.size();
    const bool offline = who == kOffline && step < kSteps * 3 / 4;
    Device& d = *run[who].device;
    // Nine kinds of the catalogue, customers and stock, nine of the
    // investor area, four of loyalty, and two kills in twenty-four.
    const int kind = static_cast<int>(rng() % 24);
    const std::string id = level_id(next++);
    switch (kind) {
      case 0:
        d.upsert_level(id, "level " + id.substr(30), static_cast<int>(rng() % 9));
        break;
      case 1:
        if (const auto level = pick(live_ids(d, "price_levels")); !level.empty())
          d.upsert_level(level, "renamed " + id.substr(30), static_cast<int>(rng() % 9));
        break;
      case 2:
        if (const auto level = pick(live_ids(d, "price_levels")); !level.empty())
          d.delete_level(level);
        break;
      case 3:
        d.create_product(id, "SKU-" + id.substr(28), unit, level_id(next++));
        break;
      case 4:
        if (const auto product = pick(live_ids(d, "products")); !product.empty())
          d.archive(so::SyncTable::Products, product);
        break;
      case 5: {
        const auto product = pick(live_ids(d, "products"));
        const auto level = pick(live_ids(d, "price_levels"));
        if (product.empty() || level.empty()) break;
        const auto answer = d.command("catalog_upsert_product_price",
                                      {{"req",
                                        {{"productId", product},
                                         {"priceLevelId", level},
                                         {"unitId", unit},
                                         {"price", std::to_string(rng() % 50 + 1)},
                                         {"minQuantity", quantities[rng() % quantities.size()]}}}});
        EXPECT_TRUE(answer.ok) << answer.json_text;
        break;
      }
      case 6:
        d.create_customer(id, "customer " + id.substr(30));
        break;
      case 7:
        delete_customer(d, rng);
        break;
      case 8:
        if (const auto product = pick(live_ids(d, "products")); !product.empty())
          receive(d, id, product, location, std::to_string(rng() % 7 + 1) + ".25");
        break;
      case 9:
      case 10:
      case 11:
      case 12:
      case 13:
      case 14:
      case 15:
      case 16:
      case 17:
        investor_step(d, rng, std::to_string(step), std::to_string(who));
        break;
      case 18:
      case 19:
      case 20:
      case 21:
        loyalty_step(d, rng, kind - 18, std::to_string(step));
        break;
      default: {
        // The device's process makes an edit and is killed (-9) before its
        // sync, or in the middle of it once the push is sent; started again
        // on its file, the device still holds the edit and its queue entry.
        const bool during_sync = !offline && rng() % 2 == 0;
        run[who].device.reset();
        const pid_t child = spawn_self_child(
            "ManyDevicesKillChild.EditsAndIsKilled",
            {std::string(kKillDbEnv) + "=" + run[who].file.string(),
             std::string(kKillUrlEnv) + "=" + standin_.base_url(),
             std::string(kKillDeviceEnv) + "=" + run[who].id, std::string(kKillLevelEnv) + "=" + id,
             std::string(kKillWhenEnv) + "=" + (during_sync ? "push-sent" : "edited")});
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        restart(run[who]);
        EXPECT_EQ(run[who].device->levels().at(id)["name"], "before the kill");
        EXPECT_TRUE(run[who].device->entry(id).has_value());
        break;
      }
    }
    if (offline || rng() % 3 == 0) continue;
    const int weather = static_cast<int>(rng() % 8);
    if (weather == 0) fault({{"path", "/v1/sync/push"}, {"count", 1}, {"status", 503}});
    if (weather == 1) fault({{"path", "/v1/sync/push"}, {"count", 1}, {"dropAfterApply", true}});
    due_now(*run[who].device);
    run[who].device->cycle();  // a failed push is the weather's doing
    ASSERT_EQ(del("/__standin/faults").status, 200);
  }

  // Everyone online: cycle, and settle what the queue page shows as failed
  // (conflicts discarded, refused keys and numbers retried or discarded),
  // until nothing is left.
  for (auto& d : run) devices_.push_back(std::move(d.device));
  for (int round = 0; round < 8; ++round) {
    cycle_until_quiet(2);
    bool any = false;
    for (auto& d : devices_) any = any || d->queue_size() > 0;
    if (!any) break;
    settle_failed_entries(round % 2 == 1);
  }
  cycle_until_quiet(2);

  expect_equal_to_server("price_levels", {"name", "priority"});
  for (const auto& [table, columns] : kProductTables) expect_equal_to_server(table, columns);
  expect_equal_to_server("customers", {"code", "name"});
  for (const auto& [table, columns] : kMoneyTables) expect_equal_to_server(table, columns);
  expect_money_adds_up();
  expect_investment_money_holds_everywhere();
  expect_points_hold_everywhere();
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    SCOPED_TRACE("device " + std::to_string(i));
    std::map<std::string, domain::shared::Decimal> sums;
    for (const auto& r : devices_[i]->pool().fetch_all(
             "SELECT product_id, quantity FROM inventory_ledger WHERE deleted_at IS NULL"))
      sums[r.text("product_id")] += domain::shared::Decimal::parse_text(r.text("quantity")).value();
    for (const auto& [product, sum] : sums) {
      const auto on_hand = devices_[i]->on_hand(product, location);
      ASSERT_TRUE(on_hand.has_value()) << product;
      EXPECT_EQ(domain::shared::Decimal::parse_text(*on_hand).value(), sum) << product;
    }
  }
  for (auto& device : devices_)
    EXPECT_TRUE(ds::apply::integrity_drift_snapshot(device->pool()).empty());
  expect_queues_empty();
  for (auto& d : devices_) {
    for (const auto& r : d->pool().fetch_all(
             "SELECT table_name, record_id, status, COALESCE(last_error_code, '') AS code, "
             "COALESCE(last_error_message, '') AS message FROM sync_outbox"))
      ADD_FAILURE() << "left: " << r.text("table_name") << " " << r.text("record_id") << " "
                    << r.text("status") << " " << r.text("code") << " " << r.text("message");
  }
}

// A device that was offline edits a level another device keeps editing; its
// change is refused as a conflict, and it discards the entry while its next
// pull is under way (started once the pull has its page, which holds the
// other device's newer version, so that the discard and the page's write go
// in either order). Round after round the device ends with the server's
// version, never the older copy its entry held.
TEST_P(ManyDevicesTest, ADiscardDuringAPullNeverLeavesAnOlderCopy) {
  Device& online = dev(0);
  Device& late = dev(1);
  late.command("list_sync_queue");  // the engine, ready for a call from the pull's thread
  const std::string level = level_id(6001);
  online.upsert_level(level, "first", 1);
  cycle_until_quiet(1);
  std::mt19937 rng(1089);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    late.upsert_level(level, "late " + std::to_string(round), 2);
    online.upsert_level(level, "online " + std::to_string(round), 3);
    EXPECT_EQ(online.cycle(), std::nullopt);
    EXPECT_EQ(late.cycle(), std::nullopt);  // refused: the server moved on
    ASSERT_EQ(late.entry(level),
              std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
    const std::string entry = late.entry_id(level);
    // The other device changes it again; the late device discards its entry
    // as its pull brings that change.
    online.upsert_level(level, "again " + std::to_string(round), 4 + static_cast<int>(rng() % 5));
    EXPECT_EQ(online.cycle(), std::nullopt);
    std::optional<std::thread> discard;
    Answered discarded;
    // The pull goes on after a pause that differs from round to round, so
    // that the two meet at every point of the discard.
    const auto pause = std::chrono::microseconds(rng() % 4000);
    late.ctx().checkpoint = [&](std::string_view reached) {
      if (reached != "page-received" || discard) return;
      discard.emplace([&] {
        discarded = late.command("discard_sync_queue_item", {{"id", entry}});
      });
      std::this_thread::sleep_for(pause);
    };
    EXPECT_EQ(late.cycle(), std::nullopt);
    late.ctx().checkpoint = nullptr;
    ASSERT_TRUE(discard.has_value());
    discard->join();
    EXPECT_TRUE(discarded.ok) << discarded.json_text;
    EXPECT_EQ(late.cycle(), std::nullopt);
    const auto server = levels_of_server_rows(get("/__standin/sync/rows").body);
    ASSERT_EQ(late.levels().at(level), server.at(level));
    EXPECT_EQ(late.queue_size(), 0);
  }
}

// ---- accruals run on several devices -----------------------------------------

// The seeded business's trading year, as each device would hold it after its
// download (written here alone: the accrual runs only read it).
void hold_seeded_business(Device& d) {
  auto tx = d.pool().begin(db::TransactionMode::Immediate);
  tx.execute(
      "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
      "'count', 'PC', 'PC')",
      {db::Value::text(seeded::kUnitPc), db::Value::text(seeded::kTenant)});
  for (const auto& sql : seeded::seeded_business_rows(false)) tx.execute(sql);
  tx.commit();
}

json draft_investment(Device& d, const json& investor, const std::string& principal) {
  return answered(d, "investment_create",
                  {{"req",
                    {{"investorId", investor["id"]},
                     {"principalAmount", principal},
                     {"startDate", "2024-01-01"}}}});
}

json activate(Device& d, const json& investment) {
  return answered(d, "investment_activate",
                  {{"req", {{"id", investment["id"]}, {"version", investment["version"]}}}});
}

// The amounts are compared by value on the server alone: SQLite keeps a
// DECIMAL column's text as a number, so the rows' versions say that a
// device holds the server's figures.
// An active company pool of the first quarter of 2024, the two investments
// sharing it 60/40 with 10% retained.
json active_pool(Device& d, const json& first, const json& second) {
  json pool = answered(d, "investment_pool_create",
                       {{"req",
                         {{"name", "Growth"},
                          {"scope", "company"},
                          {"productIds", json::array()},
                          {"retainedPercent", "10"},
                          {"period", "monthly"},
                          {"startDate", "2024-01-01"},
                          {"endDate", "2024-03-31"},
                          {"members",
                           {{{"investmentId", first["id"]}, {"sharePercent", "60"}},
                            {{"investmentId", second["id"]}, {"sharePercent", "40"}}}}}}});
  for (const char* key : {"tenantId", "createdAt", "updatedAt"}) pool.erase(key);
  json members = json::array();
  for (const auto& m : pool["members"])
    members.push_back({{"investmentId", m["investmentId"]}, {"sharePercent", m["sharePercent"]}});
  pool["members"] = members;
  pool["status"] = "active";
  return answered(d, "investment_pool_update", {{"req", pool}});
}

// Four devices that each run the accruals while offline (three of them on
// the same figures, one having activated a pool member the others still
// hold as a draft), then sync in a random order, one of them killed once
// its push is sent: every device and the server hold one entry per plan
// and period and one period per pool and start, the plan amounts those of a
// single run, and a pool's member entries exactly those its period's
// allocations name. Nothing is left in any queue, with nothing settled by
// hand.
TEST_P(ManyDevicesTest, FourDevicesRunningAccrualsOfflineWriteEachPeriodOnce) {
  devices_.clear();
  TempDir files;
  std::vector<RunDevice> run;
  for (int i = 0; i < 4; ++i) {
    RunDevice d;
    d.id = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1e00" + std::to_string(i);
    d.file = files / ("device-" + std::to_string(i) + ".sqlite");
    d.device = std::make_unique<Device>(standin_.base_url(), d.id, d.file);
    d.device->sign_in("owner@acme.test", "pass-owner");
    EXPECT_EQ(d.device->cycle(), std::nullopt);
    hold_seeded_business(*d.device);
    run.push_back(std::move(d));
  }
  Device& first = *run[0].device;
  const json investor = answered(first, "investor_create",
                                 {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
  const json lender = activate(first, draft_investment(first, investor, "10000"));
  const json partner = draft_investment(first, investor, "5000");
  for (const json& fields : {json{{"displayName", "Rate"},
                                  {"method", "percent_principal"},
                                  {"ratePercent", "2"},
                                  {"endDate", "2024-06-30"}},
                             json{{"displayName", "Share"},
                                  {"method", "profit_share"},
                                  {"profitBasis", "gross"},
                                  {"profitSharePercent", "10"},
                                  {"endDate", "2024-03-31"}}}) {
    json req{{"investmentId", lender["id"]},
             {"period", "monthly"},
             {"scope", "company"},
             {"targetAmount", "0"},
             {"startDate", "2024-01-01"}};
    req.update(fields);
    answered(first, "investment_plan_create", {{"req", req}});
  }
  active_pool(first, lender, partner);
  EXPECT_EQ(first.cycle(), std::nullopt);
  for (auto& d : run) EXPECT_EQ(d.device->cycle(), std::nullopt);

  // Offline: device 1 activates the partner's investment, then every device runs.
  activate(*run[1].device, answered(*run[1].device, "investment_get", {{"id", partner["id"]}}));
  std::vector<json> results;
  for (auto& d : run) results.push_back(answered(*d.device, "investment_plan_process_accruals"));
  EXPECT_EQ(results[0]["createdPoolPeriods"].size(), 3u);
  for (std::size_t i = 1; i < results.size(); ++i) {
    SCOPED_TRACE("device " + std::to_string(i));
    EXPECT_EQ(results[i]["createdPoolPeriods"].size(), results[0]["createdPoolPeriods"].size());
    for (std::size_t k = 0; k < results[0]["createdPoolPeriods"].size(); ++k)
      EXPECT_EQ(results[i]["createdPoolPeriods"][k]["id"],
                results[0]["createdPoolPeriods"][k]["id"]);
  }

  // Online in a random order; device 2 is killed once its push is sent and
  // started again on its file.
  std::mt19937 rng(1081);
  std::vector<std::size_t> order = {0, 1, 2, 3};
  for (int round = 0; round < 3; ++round) {
    std::shuffle(order.begin(), order.end(), rng);
    for (const std::size_t who : order) {
      SCOPED_TRACE("round " + std::to_string(round) + ", device " + std::to_string(who));
      if (round == 0 && who == 2) {
        run[who].device.reset();
        const pid_t child =
            spawn_self_child("ManyDevicesKillChild.EditsAndIsKilled",
                             {std::string(kKillDbEnv) + "=" + run[who].file.string(),
                              std::string(kKillUrlEnv) + "=" + standin_.base_url(),
                              std::string(kKillDeviceEnv) + "=" + run[who].id,
                              std::string(kKillLevelEnv) + "=" + level_id(4001),
                              std::string(kKillWhenEnv) + "=push-sent"});
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        run[who].device = std::make_unique<Device>(standin_.base_url(), run[who].id, run[who].file);
        run[who].device->sign_in("owner@acme.test", "pass-owner");
        continue;
      }
      due_now(*run[who].device);
      EXPECT_EQ(run[who].device->cycle(), std::nullopt);
    }
  }
  for (auto& d : run) devices_.push_back(std::move(d.device));
  cycle_until_quiet(2);

  expect_equal_to_server("investment_ledger_entries", kAccrualColumns);
  expect_equal_to_server("investment_profit_pool_periods", kPoolPeriodColumns);
  std::vector<std::string> with_amount = kAccrualColumns;
  with_amount.push_back("amount");
  const auto entries = server_rows("investment_ledger_entries", with_amount);
  const auto periods = server_rows("investment_profit_pool_periods", kPoolPeriodColumns);
  // One entry per plan (or pool period), period and investment; the plan
  // entries those of one run (every device ran them on the same figures).
  using domain::shared::Decimal;
  const auto amount = [](const json& v) {
    return Decimal::parse_text(v.is_string() ? v.get<std::string>() : v.dump()).value();
  };
  std::map<std::string, Decimal> single_run;
  for (const auto& e : results[0]["created"])
    if (e["referenceType"] == "investment_plan")
      single_run[e["referenceId"].get<std::string>() + " " + e["periodStart"].get<std::string>()] =
          amount(e["amount"]);
  EXPECT_EQ(single_run.size(), 9u);  // six months of the rate, three of the share
  std::map<std::string, Decimal> plan_entries;
  std::map<std::string, std::set<std::string>> pool_entries;
  std::set<std::string> keys;
  for (const auto& [id, e] : entries) {
    if (e["deleted"] == true || e["entry_type"] != "accrual") continue;
    const std::string key =
        e["reference_id"].get<std::string>() + " " + e["period_start"].get<std::string>();
    EXPECT_TRUE(keys.insert(key + " " + e["investment_id"].get<std::string>()).second) << key;
    if (e["reference_type"] == "investment_plan") plan_entries[key] = amount(e["amount"]);
    if (e["reference_type"] == "investment_pool_period")
      pool_entries[e["reference_id"].get<std::string>()].insert(id);
  }
  EXPECT_EQ(plan_entries, single_run);
  // One period per pool and start, whose allocations name its member entries.
  std::set<std::string> starts;
  for (const auto& [id, p] : periods) {
    if (p["deleted"] == true) continue;
    EXPECT_TRUE(
        starts.insert(p["pool_id"].get<std::string>() + " " + p["period_start"].get<std::string>())
            .second)
        << id;
    std::set<std::string> named;
    for (const auto& a : json::parse(p["allocations"].get<std::string>()))
      if (a["ledgerEntryId"].is_string()) named.insert(a["ledgerEntryId"].get<std::string>());
    EXPECT_FALSE(named.empty()) << "pool period " << id;
    EXPECT_EQ(pool_entries[id], named) << "pool period " << id;
  }
  EXPECT_EQ(starts.size(), 3u);
  for (auto& device : devices_)
    EXPECT_TRUE(ds::apply::integrity_drift_snapshot(device->pool()).empty());
  for (auto& d : devices_) {
    for (const auto& r : d->pool().fetch_all(
             "SELECT table_name, record_id, status, COALESCE(last_error_code, '') AS code FROM "
             "sync_outbox"))
      ADD_FAILURE() << "left: " << r.text("table_name") << " " << r.text("record_id") << " "
                    << r.text("status") << " " << r.text("code");
  }
}

// The same pool period (pool and start) written under two ids on two
// devices, as devices wrote it before a period's identity came from its pool
// and start: both stores refuse the second copy as a taken key, as the
// server's unique index on live periods does, and discarding it leaves one
// period everywhere.
// Points expired on three devices apart: the expiry of an earn entry takes
// the identity the earn entry gives it, so the server keeps it once and the
// balance ends at zero on every device (each device expiring it once left
// -300 of 150). A redemption made apart from another device's expiry would
// take the balance below zero: the server refuses it, the queue shows it
// failed, and its discard settles it.
TEST_P(ManyDevicesTest, PointsExpiredOrRedeemedApartKeepTheBalanceAtZero) {
  add_devices(3);
  const json settings = answered(dev(0), "customer_programs_loyalty_get_settings");
  answered(dev(0), "customer_programs_loyalty_update_settings",
           {{"req",
             {{"enabled", true},
              {"conversionMode", "fixed_value"},
              {"conversionValue", "1"},
              {"earnBasis", "post_discount_pre_tax"},
              {"pointsExpireDays", 30},
              {"version", settings["version"]}}}});
  const auto earned = [&](const std::string& customer) {
    answered(dev(0), "customer_programs_points_create_entry",
             {{"req",
               {{"customerId", customer},
                {"entryDate", "2025-01-01"},
                {"points", "150"},
                {"entryType", "earn"},
                {"expiresAt", "2025-02-01"}}}});
  };
  const std::string expired = domain::shared::Uuid::now_v7().to_string();
  const std::string redeemed = domain::shared::Uuid::now_v7().to_string();
  dev(0).create_customer(expired, "Zara");
  dev(0).create_customer(redeemed, "Yusuf");
  earned(expired);
  earned(redeemed);
  cycle_until_quiet();

  // Three devices run the expiry before any has the others' entries; the
  // two others redeem 80 of the second customer's points first.
  EXPECT_EQ(answered(dev(0), "customer_programs_points_expire", {{"asOf", "2025-03-01"}}), 2);
  for (std::size_t i = 1; i < 3; ++i) {
    answered(dev(i), "customer_programs_points_create_entry",
             {{"req",
               {{"customerId", redeemed},
                {"entryDate", "2025-01-15"},
                {"points", "-80"},
                {"entryType", "redeem"}}}});
    EXPECT_EQ(answered(dev(i), "customer_programs_points_expire", {{"asOf", "2025-03-01"}}), 2);
  }
  cycle_until_quiet();
  // The redemptions made apart from the expiry are refused, naming the balance.
  std::size_t refused = 0;
  for (std::size_t i = 1; i < 3; ++i) {
    for (const auto& r : dev(i).pool().fetch_all(
             "SELECT o.status, COALESCE(o.last_error_code, '') AS code FROM sync_outbox o JOIN "
             "customer_points_ledger p ON p.id = o.record_id WHERE p.entry_type = 'redeem'")) {
      EXPECT_EQ(r.text("status"), "failed");
      EXPECT_EQ(r.text("code"), "SYNC_BALANCE_CONFLICT");
      ++refused;
    }
  }
  EXPECT_EQ(refused, 2U);
  // The expiries were one change of one row on every device: none is left
  // refused (each device's own expiry of an earn entry would be).
  std::int64_t failed = 0;
  for (std::size_t i = 0; i < 3; ++i)
    failed += dev(i)
                  .pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM sync_outbox WHERE status = 'failed'")
                  .i64("n");
  EXPECT_EQ(failed, 2);
  settle_failed_entries(true);
  cycle_until_quiet();

  std::map<std::string, domain::shared::Decimal> balance;
  std::map<std::string, int> expiries;
  for (const auto& [id, e] :
       server_rows("customer_points_ledger", {"customer_id", "points", "entry_type"})) {
    if (e["deleted"] == true) continue;
    const std::string customer = e["customer_id"].get<std::string>();
    balance[customer] += decimal_of(e["points"]);
    if (e["entry_type"] == "expire") ++expiries[customer];
  }
  for (const auto& customer : {expired, redeemed}) {
    EXPECT_EQ(balance[customer], domain::shared::Decimal{}) << customer;
    EXPECT_EQ(expiries[customer], 1) << customer;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(decimal_of(answered(dev(i), "customer_programs_points_get_balance",
                                    {{"customerId", customer}})),
                domain::shared::Decimal{})
          << "device " << i << ", " << customer;
    }
  }
  expect_equal_to_server("customer_points_ledger", {"customer_id", "entry_type"});
  expect_queues_empty();
}

TEST_P(ManyDevicesTest, BothStoresRefuseASecondCopyOfAPoolPeriod) {
  const json investor = answered(dev(0), "investor_create",
                                 {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
  const json a = activate(dev(0), draft_investment(dev(0), investor, "100"));
  const json b = activate(dev(0), draft_investment(dev(0), investor, "100"));
  const json pool = active_pool(dev(0), a, b);
  cycle_until_quiet();
  const std::vector<std::string> copies = {level_id(5001), level_id(5002)};
  for (std::size_t i = 0; i < copies.size(); ++i) {
    dev(i).write_captured(
        "INSERT INTO investment_profit_pool_periods (id, tenant_id, pool_id, pool_name, "
        "period_start, period_end, computed_at) VALUES ($1, $2, $3, 'Growth', '2024-01-01', "
        "'2024-01-31', '2024-02-01T00:00:00Z')",
        {db::Value::text(copies[i]), db::Value::text(dev(i).tenant().to_string()),
         db::Value::text(pool["id"].get<std::string>())});
  }
  EXPECT_EQ(dev(0).cycle(), std::nullopt);
  EXPECT_EQ(dev(1).cycle(), std::nullopt);
  ASSERT_EQ(dev(1).entry(copies[1]),
            std::make_pair(std::string("failed"), std::string("SYNC_DUPLICATE_KEY")));
  EXPECT_FALSE(server_rows("investment_profit_pool_periods", {}).contains(copies[1]));
  settle_failed_entries(true);
  cycle_until_quiet();
  const auto periods = server_rows("investment_profit_pool_periods", kPoolPeriodColumns);
  EXPECT_EQ(periods.size(), 1u);
  expect_equal_to_server("investment_profit_pool_periods", kPoolPeriodColumns);
  expect_queues_empty();
}

// An investor made on one device with an investment of 1000 (activated,
// 300 paid out, closed) and deleted before its first sync, and a holder of
// another investor with a posted issue of 500 shares, deleted the same way:
// nothing with money or shares in it is given up with them. Each record
// reaches the server with its deletion, the investment, its ledger lines,
// its transactions and the shares reach it live, and the other device holds
// them all.
TEST_P(ManyDevicesTest, ARecordWithMoneyBelowItIsSentWithItsDeletion) {
  Device& d = dev(0);
  const json investor = answered(d, "investor_create",
                                 {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
  const json active = activate(d, draft_investment(d, investor, "1000"));
  answered(d, "investment_payout_create",
           {{"req", {{"investmentId", active["id"]}, {"amount", "300"}, {"date", "2026-03-01"}}}});
  const json paid = answered(d, "investment_get", {{"id", active["id"]}});
  answered(d, "investment_close", {{"req", {{"id", paid["id"]}, {"version", paid["version"]}}}});
  const json gone = answered(d, "investor_get", {{"id", investor["id"]}});
  answered(d, "investor_delete", {{"id", gone["id"]}, {"version", gone["version"]}});
  EXPECT_EQ(answered(d, "investment_get", {{"id", active["id"]}})["status"], "closed");

  const json holder_of = answered(d, "investor_create",
                                  {{"req", {{"name", "Bilal"}, {"investorType", "individual"}}}});
  const json holder = answered(d, "equity_holder_create",
                               {{"req",
                                 {{"name", "Bilal"},
                                  {"holderType", "person"},
                                  {"isCofounder", false},
                                  {"investorId", holder_of["id"]}}}});
  const json shares =
      answered(d, "share_class_create", {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}});
  const json issue = answered(d, "equity_transaction_create",
                              {{"req",
                                {{"txType", "issue"},
                                 {"txDate", "2026-01-01"},
                                 {"shareClassId", shares["id"]},
                                 {"shares", "500"},
                                 {"toHolderId", holder["id"]}}}});
  answered(d, "equity_transaction_approve",
           {{"req", {{"id", issue["id"]}, {"version", issue["version"]}}}});
  const json holder_investor = answered(d, "investor_get", {{"id", holder_of["id"]}});
  answered(d, "investor_delete",
           {{"id", holder_investor["id"]}, {"version", holder_investor["version"]}});
  cycle_until_quiet();

  const auto investors = server_rows("investors", {});
  for (const auto& id : {investor["id"], holder_of["id"]}) {
    ASSERT_TRUE(investors.contains(id)) << id;
    EXPECT_EQ(investors.at(id)["deleted"], true) << id;
  }
  const auto investments = server_rows("investments", {"status", "principal_amount"});
  ASSERT_TRUE(investments.contains(active["id"]));
  EXPECT_EQ(investments.at(active["id"])["deleted"], false);
  int lines = 0;
  for (const auto& [id, e] : server_rows("investment_ledger_entries", {"investment_id"}))
    if (e["investment_id"] == active["id"] && e["deleted"] == false) ++lines;
  EXPECT_EQ(lines, 2);  // the principal and the payout
  EXPECT_EQ(server_rows("equity_holders", {}).at(holder["id"])["deleted"], false);
  EXPECT_EQ(server_rows("equity_transactions", {"status"}).at(issue["id"])["deleted"], false);
  expect_equal_to_server("investors", {"name"});
  expect_equal_to_server("investments", {"status", "investor_id"});
  expect_equal_to_server("investment_ledger_entries", kAccrualColumns);
  expect_equal_to_server("transactions", {"tx_type"});
  expect_equal_to_server("equity_holders", {"investor_id"});
  expect_equal_to_server("equity_transactions", {"status"});
  for (auto& device : devices_)
    EXPECT_TRUE(ds::apply::integrity_drift_snapshot(device->pool()).empty());
  expect_queues_empty();
}

// An investor and a draft investment sent once, whose push failed (the
// server holds nothing of them) or whose answer was lost (the server holds
// them both), and the investor deleted before the next sync: the draft keeps
// the deleted investor, which reaches the server with its deletion either
// way, and every device holds the draft live under it. Sent as a bare delete,
// the investor was never stored where the push had failed, and the draft was
// refused for good by a store whose keys want its investor.
TEST_P(ManyDevicesTest, ARecordDeletedAfterAPushThatFailedKeepsItsDraftAlive) {
  for (const bool arrived : {false, true}) {
    SCOPED_TRACE(arrived ? "answer lost" : "push failed");
    Device& d = dev(0);
    const json investor = answered(d, "investor_create",
                                   {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
    const json draft = draft_investment(d, investor, "1000");
    if (arrived) {
      fault({{"path", "/v1/sync/push"}, {"count", 1}, {"dropAfterApply", true}});
    } else {
      fault({{"path", "/v1/sync/push"}, {"count", 1}, {"status", 503}});
    }
    due_now(d);
    d.cycle();
    ASSERT_EQ(del("/__standin/faults").status, 200);
    EXPECT_EQ(server_rows("investors", {}).contains(investor["id"]), arrived);
    const json held = answered(d, "investor_get", {{"id", investor["id"]}});
    answered(d, "investor_delete", {{"id", held["id"]}, {"version", held["version"]}});
    cycle_until_quiet();

    const auto investors = server_rows("investors", {});
    ASSERT_TRUE(investors.contains(investor["id"]));
    EXPECT_EQ(investors.at(investor["id"])["deleted"], true);
    const auto investments = server_rows("investments", {"status"});
    ASSERT_TRUE(investments.contains(draft["id"]));
    EXPECT_EQ(investments.at(draft["id"])["deleted"], false);
    expect_equal_to_server("investors", {"name"});
    expect_equal_to_server("investments", {"status", "investor_id"});
    expect_queues_empty();
  }
}

// A draft investment an active pool names, made with the pool before their
// first sync: deleting it would give up its membership with it (the pool
// would be left short of its 100% and every accrual run on every device
// refused), so the delete is refused naming the pool. Once the pool lets it
// go, the draft is deleted, and the accrual runs stand on both devices.
TEST_P(ManyDevicesTest, ADraftInvestmentAPoolNamesIsKeptUntilThePoolLetsItGo) {
  Device& d = dev(0);
  const json investor = answered(d, "investor_create",
                                 {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
  const json draft = draft_investment(d, investor, "100");
  const json active = activate(d, draft_investment(d, investor, "100"));
  json pool = active_pool(d, draft, active);
  const auto queued = d.queue_size();
  const auto refused =
      d.command("investment_delete", {{"id", draft["id"]}, {"version", draft["version"]}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(json::parse(refused.json_text),
            json({{"code", "VALIDATION"},
                  {"message",
                   "validation error: this investment is a member of the pool Growth; remove "
                   "it from the pool first"}}));
  EXPECT_EQ(d.queue_size(), queued);
  cycle_until_quiet();
  for (std::size_t i = 0; i < 2; ++i) answered(dev(i), "investment_plan_process_accruals");

  pool = answered(d, "investment_pool_get", {{"id", pool["id"]}});
  for (const char* key : {"tenantId", "createdAt", "updatedAt"}) pool.erase(key);
  pool["members"] = {{{"investmentId", active["id"]}, {"sharePercent", "100"}}};
  answered(d, "investment_pool_update", {{"req", pool}});
  const json held = answered(d, "investment_get", {{"id", draft["id"]}});
  answered(d, "investment_delete", {{"id", held["id"]}, {"version", held["version"]}});
  cycle_until_quiet();
  for (std::size_t i = 0; i < 2; ++i) answered(dev(i), "investment_plan_process_accruals");
  EXPECT_EQ(server_rows("investments", {}).at(draft["id"])["deleted"], true);
  expect_equal_to_server("investment_profit_pool_members", {"pool_id", "investment_id"});
  expect_equal_to_server("investment_profit_pool_periods", kPoolPeriodColumns);
  expect_queues_empty();
}

// Two devices activate the same draft investments before either has the
// other's activation. The principal's rows (the ledger entry, the finance
// transaction and its allocation, the equity issue) are the same rows on
// both devices, so the second device's creates take the server's copies and
// the investment's own update, the same active investment the server now
// holds, takes the server's copy as well: nothing is left queued for a person
// to settle, and the principal is booked once everywhere.
TEST_P(ManyDevicesTest, TwoDevicesActivatingOneDraftBookItsPrincipalOnce) {
  const json investor = answered(dev(0), "investor_create",
                                 {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
  const json holder = answered(dev(0), "equity_holder_create",
                               {{"req",
                                 {{"name", "Amina"},
                                  {"holderType", "person"},
                                  {"isCofounder", false},
                                  {"investorId", investor["id"]}}}});
  const json shares =
      answered(dev(0), "share_class_create", {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}});
  const json discarded = draft_investment(dev(0), investor, "1000");
  const json retried = answered(dev(0), "investment_create",
                                {{"req",
                                  {{"investorId", investor["id"]},
                                   {"principalAmount", "2500"},
                                   {"startDate", "2024-01-01"},
                                   {"equityHolderId", holder["id"]},
                                   {"shareClassId", shares["id"]},
                                   {"shares", "250"}}}});
  cycle_until_quiet();
  for (std::size_t i = 0; i < 2; ++i)
    for (const auto& draft : {discarded, retried})
      activate(dev(i), answered(dev(i), "investment_get", {{"id", draft["id"]}}));
  cycle_until_quiet();

  // Neither device holds a conflict over an activation the server already holds.
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(
        dev(i).pool().fetch_all("SELECT id FROM sync_outbox WHERE status <> 'synced'").empty())
        << "device " << i;

  const auto entries = server_rows("investment_ledger_entries", kAccrualColumns);
  const auto money = server_rows("transactions", {"reference_id", "amount"});
  const auto allocations = server_rows("transaction_allocations", {"applies_to_id"});
  const auto issues = server_rows("equity_transactions", {"to_holder_id", "shares"});
  for (const auto& draft : {discarded, retried}) {
    const auto live = [&](const std::map<std::string, json>& rows, const char* column) {
      return std::count_if(rows.begin(), rows.end(), [&](const auto& r) {
        return r.second[column] == draft["id"] && r.second["deleted"] == false &&
               (!r.second.contains("entry_type") || r.second["entry_type"] == "principal_in");
      });
    };
    EXPECT_EQ(live(entries, "investment_id"), 1) << draft["id"];
    EXPECT_EQ(live(money, "reference_id"), 1) << draft["id"];
    EXPECT_EQ(live(allocations, "applies_to_id"), 1) << draft["id"];
    EXPECT_EQ(server_rows("investments", {"status"}).at(draft["id"])["status"], "active");
  }
  int issued = 0;
  for (const auto& [id, t] : issues)
    if (t["to_holder_id"] == holder["id"] && t["deleted"] == false) ++issued;
  EXPECT_EQ(issued, 1);
  expect_equal_to_server("investments", {"status", "investment_number"});
  expect_equal_to_server("investment_ledger_entries", kAccrualColumns);
  expect_equal_to_server("transactions", {"tx_type", "tx_number", "reference_id"});
  expect_equal_to_server("transaction_allocations", {"transaction_id", "applies_to_id"});
  expect_equal_to_server("equity_transactions", {"status", "to_holder_id"});
  for (auto& device : devices_)
    EXPECT_TRUE(ds::apply::integrity_drift_snapshot(device->pool()).empty());
  expect_queues_empty();
}

// The failed queue entries of a device: record -> (table, code), and their ids.
// The audit rows refused with a write wait beside it and go with its retry or
// discard: they are not listed.
std::map<std::string, std::pair<std::string, std::string>> failed_entries(Device& d) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  for (const auto& r : d.pool().fetch_all(
           "SELECT record_id, table_name, COALESCE(last_error_code, '') AS code FROM sync_outbox "
           "WHERE status = 'failed' AND table_name <> 'audit_logs'"))
    out[r.text("record_id")] = {r.text("table_name"), r.text("code")};
  return out;
}
std::string entry_id_of(Device& d, const std::string& record) {
  return d.pool()
      .fetch_one("SELECT id FROM sync_outbox WHERE record_id = $1", {db::Value::text(record)})
      .text("id");
}

// Payouts made on two devices apart: 800 and 800 of an investment of 1000,
// and 300 of an investment the other device closed. The server takes the
// first payout and refuses the others as a balance conflict, each with its
// transaction and allocation; a retry of one of a payout's rows sends them
// all again (and is refused again), and a discard of any one of them gives
// up all three. The balance stays 200 everywhere, and no device or store
// holds a payout's entry without its money or its money without its entry.
TEST_P(ManyDevicesTest, PayoutsMadeApartStayWithinTheBalanceAndOffAClosedInvestment) {
  const json investor = answered(dev(0), "investor_create",
                                 {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
  const json shared = activate(dev(0), draft_investment(dev(0), investor, "1000"));
  const json closing = activate(dev(0), draft_investment(dev(0), investor, "1000"));
  cycle_until_quiet();
  const auto pay = [&](Device& d, const json& investment, const char* amount) {
    return answered(
        d, "investment_payout_create",
        {{"req",
          {{"investmentId", investment["id"]}, {"amount", amount}, {"date", "2024-02-01"}}}});
  };
  pay(dev(0), shared, "800");
  const json held = answered(dev(0), "investment_get", {{"id", closing["id"]}});
  answered(dev(0), "investment_close",
           {{"req", {{"id", held["id"]}, {"version", held["version"]}}}});
  const json overdrawn = pay(dev(1), shared, "800");
  const json on_closed = pay(dev(1), closing, "300");
  cycle_until_quiet();

  // Each refused payout: its entry, its transaction and the allocation.
  std::vector<std::string> rows;
  for (const auto& payout : {overdrawn, on_closed}) {
    const std::string entry = payout["ledgerEntry"]["id"].get<std::string>();
    const std::string money = payout["financeTransactionId"].get<std::string>();
    const std::string allocation =
        dev(1)
            .pool()
            .fetch_one("SELECT id FROM transaction_allocations WHERE transaction_id = $1",
                       {db::Value::text(money)})
            .text("id");
    for (const auto& id : {entry, money, allocation}) rows.push_back(id);
  }
  const auto failed = failed_entries(dev(1));
  ASSERT_EQ(failed.size(), 6u);
  for (const auto& id : rows) {
    ASSERT_TRUE(failed.contains(id)) << id;
    EXPECT_EQ(failed.at(id).second, "SYNC_BALANCE_CONFLICT") << failed.at(id).first;
  }
  const auto server = server_rows("transactions", {});
  for (const auto& id : rows) EXPECT_FALSE(server.contains(id)) << id;

  // A retry of the allocation alone sends the payout's three rows again.
  ASSERT_TRUE(dev(1).command("retry_sync_queue_item", {{"id", entry_id_of(dev(1), rows[2])}}).ok);
  EXPECT_EQ(failed_entries(dev(1)).size(), 3u);
  for (const auto& id : {rows[0], rows[1], rows[2]})
    EXPECT_EQ(dev(1).entry(id)->first, "pending") << id;
  cycle_until_quiet(1);
  EXPECT_EQ(failed_entries(dev(1)).size(), 6u);

  // Discarding the first payout's entry, and the second one's allocation,
  // gives up each payout whole.
  for (const auto& id : {rows[0], rows[5]}) {
    const auto answer =
        dev(1).command("discard_sync_queue_item", {{"id", entry_id_of(dev(1), id)}});
    EXPECT_TRUE(answer.ok) << answer.json_text;
  }
  EXPECT_TRUE(failed_entries(dev(1)).empty());
  for (const auto& id : rows) EXPECT_EQ(dev(1).entry(id), std::nullopt) << id;
  cycle_until_quiet();

  for (std::size_t i = 0; i < 2; ++i) {
    const auto entries = local_rows(dev(i), "investment_ledger_entries", {"investment_id"});
    for (const auto& id : rows) EXPECT_FALSE(entries.contains(id)) << id;
  }
  expect_investment_money_holds_everywhere();
  expect_equal_to_server("investment_ledger_entries", kAccrualColumns);
  expect_equal_to_server("transactions", {"tx_type", "reference_id"});
  expect_equal_to_server("transaction_allocations", {"transaction_id"});
  expect_queues_empty();
}

// A payout of exactly what another device left of the balance is taken:
// 1000 less 800 paid on one device leaves 200, and the other device's 200
// (made after it pulled the first) takes the balance to 0, not below it, so
// the server holds both payouts with their money and nothing is refused.
TEST_P(ManyDevicesTest, APayoutOfExactlyTheRemainingBalanceIsTaken) {
  const json investor = answered(dev(0), "investor_create",
                                 {{"req", {{"name", "Bilal"}, {"investorType", "individual"}}}});
  const json investment = activate(dev(0), draft_investment(dev(0), investor, "1000"));
  cycle_until_quiet();
  const auto pay = [&](Device& d, const char* amount) {
    return answered(
        d, "investment_payout_create",
        {{"req",
          {{"investmentId", investment["id"]}, {"amount", amount}, {"date", "2024-02-01"}}}});
  };
  pay(dev(0), "800");
  cycle_until_quiet();
  const json last = pay(dev(1), "200");
  cycle_until_quiet();

  EXPECT_TRUE(failed_entries(dev(1)).empty());
  const auto server = server_rows("transactions", {});
  EXPECT_TRUE(server.contains(last["financeTransactionId"].get<std::string>()));
  const auto entries = server_rows("investment_ledger_entries", {"investment_id"});
  EXPECT_TRUE(entries.contains(last["ledgerEntry"]["id"].get<std::string>()));
  expect_investment_money_holds_everywhere();
  expect_equal_to_server("investment_ledger_entries", kAccrualColumns);
  expect_queues_empty();
}

// A draft activated on one device while another device cancels it or
// deletes it: the server holds the investment cancelled or deleted, which no
// activation leads from, so the activation is refused with the principal it
// booked (its entry, its money-in transaction and allocation). Discarding it
// takes the investment back to the server's copy and takes the principal
// (and the equity issue) with it, on the server and on every device.
TEST_P(ManyDevicesTest, DiscardingAnActivationThatLostTakesItsPrincipalWithIt) {
  const json investor = answered(dev(0), "investor_create",
                                 {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
  const json holder = answered(dev(0), "equity_holder_create",
                               {{"req",
                                 {{"name", "Amina"},
                                  {"holderType", "person"},
                                  {"isCofounder", false},
                                  {"investorId", investor["id"]}}}});
  const json shares =
      answered(dev(0), "share_class_create", {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}});
  const json cancelled = answered(dev(0), "investment_create",
                                  {{"req",
                                    {{"investorId", investor["id"]},
                                     {"principalAmount", "1000"},
                                     {"startDate", "2024-01-01"},
                                     {"equityHolderId", holder["id"]},
                                     {"shareClassId", shares["id"]},
                                     {"shares", "100"}}}});
  const json deleted = draft_investment(dev(0), investor, "2500");
  cycle_until_quiet();
  const json to_cancel = answered(dev(0), "investment_get", {{"id", cancelled["id"]}});
  answered(dev(0), "investment_cancel",
           {{"req", {{"id", to_cancel["id"]}, {"version", to_cancel["version"]}}}});
  const json to_delete = answered(dev(0), "investment_get", {{"id", deleted["id"]}});
  answered(dev(0), "investment_delete",
           {{"id", to_delete["id"]}, {"version", to_delete["version"]}});
  for (const auto& draft : {cancelled, deleted})
    activate(dev(1), answered(dev(1), "investment_get", {{"id", draft["id"]}}));
  cycle_until_quiet();

  // The investments' changes are refused, each with its principal's entry,
  // transaction and allocation.
  const auto failed = failed_entries(dev(1));
  EXPECT_EQ(failed.size(), 8u);
  for (const auto& draft : {cancelled, deleted}) {
    const std::string id = draft["id"].get<std::string>();
    ASSERT_TRUE(failed.contains(id)) << id;
    EXPECT_EQ(failed.at(id),
              std::make_pair(std::string("investments"), std::string("SYNC_STATE_CONFLICT")));
  }
  std::multiset<std::string> refused_tables;
  for (const auto& [record, entry] : failed) {
    EXPECT_EQ(entry.second, "SYNC_STATE_CONFLICT") << entry.first << " " << record;
    refused_tables.insert(entry.first);
  }
  EXPECT_EQ(refused_tables, (std::multiset<std::string>{
                                "investment_ledger_entries", "investment_ledger_entries",
                                "investments", "investments", "transaction_allocations",
                                "transaction_allocations", "transactions", "transactions"}));
  // Each investment discarded with the principal waiting beside it.
  for (const auto& draft : {cancelled, deleted}) {
    const auto answer =
        dev(1).command("discard_sync_queue_item",
                       {{"id", entry_id_of(dev(1), draft["id"])}, {"takeChildren", true}});
    EXPECT_TRUE(answer.ok) << answer.json_text;
  }
  settle_failed_entries(true);
  cycle_until_quiet();

  const auto investments = server_rows("investments", {"status"});
  EXPECT_EQ(investments.at(cancelled["id"])["status"], "cancelled");
  EXPECT_EQ(investments.at(deleted["id"])["deleted"], true);
  const auto live_of = [&](const std::string& table, const char* column, const json& value) {
    const auto rows = server_rows(table, {column});
    return std::count_if(rows.begin(), rows.end(), [&](const auto& r) {
      return r.second[column] == value && r.second["deleted"] == false;
    });
  };
  for (const auto& draft : {cancelled, deleted}) {
    EXPECT_EQ(live_of("investment_ledger_entries", "investment_id", draft["id"]), 0) << draft["id"];
    EXPECT_EQ(live_of("transactions", "reference_id", draft["id"]), 0) << draft["id"];
    EXPECT_EQ(live_of("transaction_allocations", "applies_to_id", draft["id"]), 0) << draft["id"];
  }
  EXPECT_EQ(live_of("equity_transactions", "to_holder_id", holder["id"]), 0);
  expect_investment_money_holds_everywhere();
  expect_equal_to_server("investments", {"status"});
  expect_equal_to_server("investment_ledger_entries", kAccrualColumns);
  expect_equal_to_server("transactions", {"tx_type", "reference_id"});
  expect_equal_to_server("transaction_allocations", {"transaction_id", "applies_to_id"});
  expect_equal_to_server("equity_transactions", {"status", "to_holder_id"});
  expect_queues_empty();
}

// A draft of 1000 synced on both devices; the first changes its notes and
// syncs, and the second, not pulled, activates it on the copy it read and
// syncs. The server holds a newer copy of the draft, so the activation goes
// whole with the principal it booked (its entry, its money-in transaction
// and allocation), each refused with one text, rather than the principal
// stand for an investment the server holds a draft. Discarded, the draft is
// the server's copy everywhere with nothing booked; kept over the server's
// copy, the activation is taken whole with its principal once.
TEST_P(ManyDevicesTest, AnActivationOnAnOlderCopyGoesWholeWithItsPrincipal) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "discarded");
    const json investor = answered(dev(0), "investor_create",
                                   {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
    const std::string id = draft_investment(dev(0), investor, "1000")["id"].get<std::string>();
    cycle_until_quiet();
    answered(dev(0), "investment_update",
             {{"req",
               {{"id", id},
                {"investorId", investor["id"]},
                {"principalAmount", "1000"},
                {"startDate", "2024-01-01"},
                {"notes", "Call first"},
                {"version", answered(dev(0), "investment_get", {{"id", id}})["version"]}}}});
    due_now(dev(0));
    EXPECT_EQ(dev(0).cycle(), std::nullopt);
    activate(dev(1), answered(dev(1), "investment_get", {{"id", id}}));
    due_now(dev(1));
    EXPECT_EQ(dev(1).cycle(), std::nullopt);

    const auto live_of = [&](const std::string& table, const char* column) {
      const auto rows = server_rows(table, {column});
      return std::count_if(rows.begin(), rows.end(), [&](const auto& r) {
        return r.second[column] == id && r.second["deleted"] == false;
      });
    };
    // Nothing of the activation on the server while it waits.
    EXPECT_EQ(server_rows("investments", {"status"}).at(id)["status"], "draft");
    EXPECT_EQ(live_of("investment_ledger_entries", "investment_id"), 0);
    EXPECT_EQ(live_of("transactions", "reference_id"), 0);
    EXPECT_EQ(live_of("transaction_allocations", "applies_to_id"), 0);
    std::multiset<std::string> refused;
    for (const auto& [record, entry] : failed_entries(dev(1))) {
      EXPECT_EQ(entry.second, "SYNC_STATE_CONFLICT") << entry.first << " " << record;
      refused.insert(entry.first);
    }
    EXPECT_EQ(refused, (std::multiset<std::string>{"investment_ledger_entries", "investments",
                                                   "transaction_allocations", "transactions"}));
    if (keep) {
      ASSERT_TRUE(dev(1).command("retry_sync_queue_item", {{"id", entry_id_of(dev(1), id)}}).ok);
      cycle_until_quiet();
    }
    settle_failed_entries(true);
    cycle_until_quiet();

    EXPECT_EQ(server_rows("investments", {"status"}).at(id)["status"], keep ? "active" : "draft");
    EXPECT_EQ(live_of("investment_ledger_entries", "investment_id"), keep ? 1 : 0);
    EXPECT_EQ(live_of("transactions", "reference_id"), keep ? 1 : 0);
    EXPECT_EQ(live_of("transaction_allocations", "applies_to_id"), keep ? 1 : 0);
    expect_investment_money_holds_everywhere();
    expect_equal_to_server("investments", {"status", "notes"});
    expect_equal_to_server("investment_ledger_entries", kAccrualColumns);
    expect_equal_to_server("transactions", {"tx_type", "reference_id"});
    expect_equal_to_server("transaction_allocations", {"transaction_id", "applies_to_id"});
    expect_queues_empty();
  }
}

// The same discard stopped part way, while the activation's money is taken
// back (a full disk, a failed write): nothing of it is kept. The investment
// stays active here with its principal and its entry stays queued, instead
// of taking the server's cancelled copy and giving up its entry while its
// principal of 1000 stayed booked and went to the server; discarded again
// once the write goes through, the money goes with it everywhere.
TEST_P(ManyDevicesTest, ADiscardedActivationStoppedPartWayKeepsItAll) {
  const json investor = answered(dev(0), "investor_create",
                                 {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
  const json draft = draft_investment(dev(0), investor, "1000");
  cycle_until_quiet();
  const json to_cancel = answered(dev(0), "investment_get", {{"id", draft["id"]}});
  answered(dev(0), "investment_cancel",
           {{"req", {{"id", to_cancel["id"]}, {"version", to_cancel["version"]}}}});
  activate(dev(1), answered(dev(1), "investment_get", {{"id", draft["id"]}}));
  cycle_until_quiet();
  const std::string id = draft["id"].get<std::string>();
  ASSERT_EQ(failed_entries(dev(1)).count(id), 1u);

  const auto status_here = [&] {
    return dev(1)
        .pool()
        .fetch_one("SELECT status FROM investments WHERE id = $1", {db::Value::text(id)})
        .text("status");
  };
  const auto live_money_here = [&] {
    return dev(1)
        .pool()
        .fetch_one(
            "SELECT COUNT(*) AS n FROM transactions WHERE reference_id = $1 AND "
            "deleted_at IS NULL",
            {db::Value::text(id)})
        .i64("n");
  };
  dev(1).pool().run_script(
      "CREATE TRIGGER stop_money_reversal BEFORE UPDATE OF deleted_at ON transactions BEGIN "
      "SELECT RAISE(ABORT, 'disk I/O error'); END");
  EXPECT_FALSE(dev(1).command("discard_sync_queue_item", {{"id", dev(1).entry_id(id)}}).ok);
  EXPECT_EQ(status_here(), "active");
  EXPECT_EQ(live_money_here(), 1);
  EXPECT_EQ(failed_entries(dev(1)).count(id), 1u);

  dev(1).pool().run_script("DROP TRIGGER stop_money_reversal");
  const auto again = dev(1).command("discard_sync_queue_item", {{"id", dev(1).entry_id(id)}});
  ASSERT_TRUE(again.ok) << again.json_text;
  cycle_until_quiet();
  EXPECT_EQ(status_here(), "cancelled");
  EXPECT_EQ(live_money_here(), 0);
  const auto money = server_rows("transactions", {"reference_id"});
  EXPECT_EQ(std::count_if(money.begin(), money.end(),
                          [&](const auto& r) {
                            return r.second["reference_id"] == id && r.second["deleted"] == false;
                          }),
            0);
  expect_investment_money_holds_everywhere();
  expect_equal_to_server("transactions", {"tx_type", "reference_id"});
  expect_queues_empty();
}

// A draft of 1000 whose principal one device edits to 1500 and activates,
// while the other activates it at 1000: whichever reaches the server first
// books the principal, and the other's change of the investment is a
// conflict. Retried, it keeps what the server's activation booked: the
// investment and its principal entry and money agree, on both stores and
// every device, whichever device edited.
TEST_P(ManyDevicesTest, ARetriedActivationKeepsThePrincipalTheServerBooked) {
  const json investor = answered(dev(0), "investor_create",
                                 {{"req", {{"name", "Amina"}, {"investorType", "individual"}}}});
  const std::array<json, 2> drafts = {draft_investment(dev(0), investor, "1000"),
                                      draft_investment(dev(0), investor, "1000")};
  cycle_until_quiet();
  for (std::size_t editor = 0; editor < 2; ++editor) {
    Device& d = dev(editor);
    json held = answered(d, "investment_get", {{"id", drafts[editor]["id"]}});
    held = answered(d, "investment_update",
                    {{"req",
                      {{"id", held["id"]},
                       {"investorId", held["investorId"]},
                       {"principalAmount", "1500"},
                       {"startDate", held["startDate"]},
                       {"version", held["version"]}}}});
    activate(d, held);
    activate(dev(1 - editor),
             answered(dev(1 - editor), "investment_get", {{"id", drafts[editor]["id"]}}));
  }
  cycle_until_quiet();
  const auto failed = failed_entries(dev(1));
  ASSERT_EQ(failed.size(), 2u);
  for (const auto& draft : drafts)
    EXPECT_EQ(failed.at(draft["id"].get<std::string>()),
              std::make_pair(std::string("investments"), std::string("SYNC_CONFLICT")));
  settle_failed_entries(false);
  cycle_until_quiet();

  const auto investments = server_rows("investments", {"status", "principal_amount"});
  // Device 0 reached the server first each time: its 1500, and the 1000 it
  // activated the other at.
  EXPECT_EQ(decimal_of(investments.at(drafts[0]["id"])["principal_amount"]),
            domain::shared::Decimal(1500));
  EXPECT_EQ(decimal_of(investments.at(drafts[1]["id"])["principal_amount"]),
            domain::shared::Decimal(1000));
  for (const auto& draft : drafts) EXPECT_EQ(investments.at(draft["id"])["status"], "active");
  expect_investment_money_holds_everywhere();
  expect_equal_to_server("investments", {"status", "investment_number"});
  expect_equal_to_server("investment_ledger_entries", kAccrualColumns);
  expect_queues_empty();
}

// A customer and an investor made and deleted on a device before their
// first sync never reach the server. A points entry of that customer, or an
// investment of that investor, made afterwards on the device is refused at
// the command as a missing related record (the server would refuse it for
// good), nothing of it is queued, and the devices end equal and settled.
TEST_P(ManyDevicesTest, AChildOfARecordGivenUpBeforeItsFirstSyncIsRefused) {
  Device& d = dev(0);
  const std::string customer = level_id(7001);
  d.create_customer(customer, "Gone");
  d.archive(so::SyncTable::Customers, customer);
  const json investor =
      answered(d, "investor_create", {{"req", {{"name", "Gone"}, {"investorType", "individual"}}}});
  const json held = answered(d, "investor_get", {{"id", investor["id"]}});
  answered(d, "investor_delete", {{"id", held["id"]}, {"version", held["version"]}});
  // (Their audit rows go.)
  const auto queued = d.queue_size();
  const std::string missing =
      "\"A related record is missing. Refresh the data and select an "
      "available option.\"";
  for (const auto& [name, payload] :
       {std::pair{std::string("customer_programs_points_create_entry"),
                  json{{"req",
                        {{"customerId", customer},
                         {"entryDate", "2026-03-01"},
                         {"points", "10"},
                         {"entryType", "adjust"}}}}},
        std::pair{std::string("investment_create"), json{{"req",
                                                          {{"investorId", investor["id"]},
                                                           {"principalAmount", "100"},
                                                           {"startDate", "2026-01-01"}}}}}}) {
    SCOPED_TRACE(name);
    const auto answer = d.command(name, payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json_text.find("VALIDATION"), std::string::npos) << answer.json_text;
    EXPECT_NE(answer.json_text.find(missing), std::string::npos) << answer.json_text;
    EXPECT_EQ(d.queue_size(), queued);
  }
  cycle_until_quiet();
  EXPECT_FALSE(server_rows("customers", {}).contains(customer));
  expect_equal_to_server("customer_points_ledger", {"customer_id"});
  expect_equal_to_server("investments", {"investor_id"});
  expect_queues_empty();
}

// A failed change without a server copy of a record the server never held
// (an update on base 0, or a change to a record given up here before its
// first sync, which the queue could still take after a restart) can be
// discarded: the record goes, and nothing of it is left anywhere.
TEST_P(ManyDevicesTest, AFailedChangeOfARecordTheServerNeverHadCanBeDiscarded) {
  Device& d = dev(0);
  struct Stuck {
    std::string id;
    bool given_up;
    std::int64_t base;
  };
  for (const auto& c : {Stuck{level_id(8001), true, 3}, Stuck{level_id(8002), false, 0}}) {
    SCOPED_TRACE(c.id);
    d.create_customer(c.id, "Stuck");
    if (c.given_up) d.archive(so::SyncTable::Customers, c.id);
    d.pool().execute("DELETE FROM sync_outbox WHERE record_id = $1", {db::Value::text(c.id)});
    d.pool().execute(
        "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, "
        "action, base_version, data_json, status, attempt_count, last_error_code, "
        "last_error_message, created_at, updated_at) SELECT $1, tenant_id, $2, $2, 'customers', "
        "id, 'update', $3, '{}', 'failed', 1, 'SYNC_APPLY_FAILED', 'violates foreign key "
        "constraint', '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z' FROM customers WHERE id = $4",
        {db::Value::text(domain::shared::Uuid::now_v7().to_string()),
         db::Value::text(level_id(8100)), db::Value::i64(c.base), db::Value::text(c.id)});
    const auto answer = d.command("discard_sync_queue_item", {{"id", d.entry_id(c.id)}});
    EXPECT_TRUE(answer.ok) << answer.json_text;
    EXPECT_FALSE(d.entry(c.id).has_value());
  }
  cycle_until_quiet();
  EXPECT_FALSE(server_rows("customers", {}).contains(level_id(8001)));
  EXPECT_FALSE(server_rows("customers", {}).contains(level_id(8002)));
  expect_equal_to_server("customers", {"code", "name"});
  expect_queues_empty();
}

// A change of a record the server holds, which the server keeps refusing
// without a copy of the record (here every push of it is refused): the
// discard fetches the server's current copy and lands on it, for an update
// and for a delete. Offline, the discard fails and keeps the entry; it is
// never settled while the device holds something else than the server.
TEST_P(ManyDevicesTest, ARefusedChangeOfARecordTheServerHoldsIsDiscardedOntoItsCopy) {
  Device& d = dev(0);
  d.let_commands_reach_the_server();
  const std::string edited = level_id(8301);
  const std::string deleted = level_id(8302);
  d.create_customer(edited, "First");
  d.create_customer(deleted, "Second");
  cycle_until_quiet();
  // The server's copy moves on past what device 0 changes next.
  rename_customer(dev(1), edited, "Renamed there");
  rename_customer(dev(1), deleted, "Kept there");
  cycle_until_quiet();
  for (const auto& id : {edited, deleted}) {
    ASSERT_EQ(post("/__standin/sync/refusals",
                   {{"table", "customers"}, {"id", id}, {"code", "SYNC_INVALID_ACTION"}})
                  .status,
              200);
  }
  rename_customer(d, edited, "Renamed here");
  d.archive(so::SyncTable::Customers, deleted);
  EXPECT_EQ(d.cycle(), std::nullopt);
  for (const auto& id : {edited, deleted}) {
    ASSERT_EQ(d.entry(id),
              std::make_pair(std::string("failed"), std::string("SYNC_INVALID_ACTION")));
    ASSERT_TRUE(d.command("retry_sync_queue_item", {{"id", d.entry_id(id)}}).ok);
  }
  EXPECT_EQ(d.cycle(), std::nullopt);
  for (const auto& id : {edited, deleted}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(d.entry(id),
              std::make_pair(std::string("failed"), std::string("SYNC_INVALID_ACTION")));
    fault({{"path", "/v1/sync/pull"}, {"count", 1}, {"status", 503}});
    const auto offline = d.command("discard_sync_queue_item", {{"id", d.entry_id(id)}});
    EXPECT_FALSE(offline.ok);
    EXPECT_NE(offline.json_text.find("connect to the server"), std::string::npos)
        << offline.json_text;
    ASSERT_TRUE(d.entry(id).has_value());
    const auto answer = d.command("discard_sync_queue_item", {{"id", d.entry_id(id)}});
    EXPECT_TRUE(answer.ok) << answer.json_text;
    EXPECT_FALSE(d.entry(id).has_value());
  }
  EXPECT_EQ(local_rows(d, "customers", {"name"}).at(edited)["name"], "Renamed there");
  EXPECT_EQ(local_rows(d, "customers", {"name"}).at(deleted)["deleted"], false);
  expect_equal_to_server("customers", {"code", "name"});
  cycle_until_quiet();
  expect_equal_to_server("customers", {"code", "name"});
  expect_queues_empty();
}

// A product deleted on the server while this device edited it and its price
// rule, whose push the server refuses: the product's entry, refused as a
// deleted record the edit does not bring back, holds the deleted copy. Its discard alone would
// leave the rule's change to reach the server without its product, so it is refused, changing
// nothing; taken with its unsent children, the rule's change goes too (onto the server's copy of
// the rule), and every device ends equal.
TEST_P(ManyDevicesTest, DiscardingAParentTheServerDeletedTakesItsUnsentChildren) {
  Device& d = dev(0);
  d.let_commands_reach_the_server();
  const auto c = make_catalogue(d);
  const std::string rule = level_id(8401);
  d.create_price(rule, c.product, c.level, c.unit, "1", "9");
  cycle_until_quiet();
  dev(1).archive(so::SyncTable::Products, c.product);
  EXPECT_EQ(dev(1).cycle(), std::nullopt);
  ASSERT_EQ(post("/__standin/sync/refusals",
                 {{"table", "product_prices"}, {"id", rule}, {"code", "SYNC_INVALID_ACTION"}})
                .status,
            200);
  d.write_captured("UPDATE products SET name = 'Edited', version = version + 1 WHERE id = $1",
                   {db::Value::text(c.product)});
  d.write_captured("UPDATE product_prices SET price = '11', version = version + 1 WHERE id = $1",
                   {db::Value::text(rule)});
  EXPECT_EQ(d.cycle(), std::nullopt);
  ASSERT_EQ(d.entry(c.product),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  ASSERT_EQ(d.entry(rule),
            std::make_pair(std::string("failed"), std::string("SYNC_INVALID_ACTION")));

  const auto alone = d.command("discard_sync_queue_item", {{"id", d.entry_id(c.product)}});
  EXPECT_FALSE(alone.ok);
  EXPECT_NE(alone.json_text.find("SYNC_UNSENT_CHILDREN"), std::string::npos) << alone.json_text;
  EXPECT_EQ(d.queue_size(), 2);
  const auto along =
      d.command("discard_sync_queue_item", {{"id", d.entry_id(c.product)}, {"takeChildren", true}});
  EXPECT_TRUE(along.ok) << along.json_text;
  EXPECT_EQ(d.queue_size(), 0);
  ASSERT_EQ(del("/__standin/sync/refusals").status, 200);
  cycle_until_quiet();
  EXPECT_EQ(server_rows("products", {}).at(c.product)["deleted"], true);
  for (const auto& [table, columns] : kProductTables) expect_equal_to_server(table, columns);
  expect_queues_empty();
}

// A price rule of a product whose create the server refused: retrying the
// rule is refused naming the product, and nothing is sent; discarding the
// product takes the rule's create along, and every device ends equal.
TEST_P(ManyDevicesTest, ARetryOfAChildWhoseParentTheServerNeverHadIsRefused) {
  Device& d = dev(0);
  const auto c = make_catalogue(d);
  cycle_until_quiet();
  const std::string product = level_id(8501);
  const std::string rule = level_id(8502);
  d.create_product(product, "REFUSED-8501", c.unit, level_id(8503));
  d.create_price(rule, product, c.level, c.unit, "1", "9");
  for (const auto& [table, id] :
       {std::pair{"products", product}, std::pair{"product_prices", rule},
        std::pair{"product_uom_profile", product}, std::pair{"product_uom_edge", level_id(8503)}}) {
    ASSERT_EQ(post("/__standin/sync/refusals",
                   {{"table", table}, {"id", id}, {"code", "SYNC_INVALID_ACTION"}})
                  .status,
              200);
  }
  EXPECT_EQ(d.cycle(), std::nullopt);
  ASSERT_EQ(d.entry(rule),
            std::make_pair(std::string("failed"), std::string("SYNC_INVALID_ACTION")));
  ASSERT_EQ(del("/__standin/sync/refusals").status, 200);
  const auto retried = d.command("retry_sync_queue_item", {{"id", d.entry_id(rule)}});
  EXPECT_FALSE(retried.ok);
  EXPECT_NE(retried.json_text.find("The server does not hold this record's parent (products"),
            std::string::npos)
      << retried.json_text;
  EXPECT_EQ(d.entry(rule),
            std::make_pair(std::string("failed"), std::string("SYNC_INVALID_ACTION")));
  ASSERT_TRUE(d.command("discard_sync_queue_item", {{"id", d.entry_id(product)}}).ok);
  EXPECT_FALSE(d.entry(rule).has_value());
  cycle_until_quiet();
  EXPECT_FALSE(server_rows("products", {}).contains(product));
  for (const auto& [table, columns] : kProductTables) expect_equal_to_server(table, columns);
  expect_queues_empty();
}

// A product created and archived before its first sync is given up with its
// unit profile and edge. After a restart (a new connection, nothing of the
// old one kept) a later change to the dropped edge is still not queued, and
// restoring the product sends it as a create on base 0: the server takes
// it, and every device ends equal.
TEST_P(ManyDevicesTest, AGivenUpRecordStaysGivenUpAfterARestart) {
  TempDir files;
  const std::string id = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1f000";
  const auto file = files / "device.sqlite";
  devices_.push_back(std::make_unique<Device>(standin_.base_url(), id, file));
  devices_.back()->sign_in("owner@acme.test", "pass-owner");
  const std::string unit = level_id(8201);
  const std::string product = level_id(8202);
  const std::string edge = level_id(8203);
  devices_.back()->create_unit(unit, "tin");
  cycle_until_quiet();
  devices_.back()->create_product(product, "GONE-8202", unit, edge);
  devices_.back()->archive(so::SyncTable::Products, product);
  ASSERT_EQ(devices_.back()->queue_size(), 0);

  devices_.back().reset();
  devices_.back() = std::make_unique<Device>(standin_.base_url(), id, file);
  devices_.back()->sign_in("owner@acme.test", "pass-owner");
  Device& d = *devices_.back();
  d.write_captured(
      "UPDATE product_uom_edge SET sort_order = 2, version = version + 1 WHERE id = $1",
      {db::Value::text(edge)});
  EXPECT_EQ(d.queue_size(), 0) << "a change of a dropped edge was queued";
  d.write_captured("UPDATE products SET deleted_at = NULL, version = version + 1 WHERE id = $1",
                   {db::Value::text(product)});
  const auto entry =
      d.pool().fetch_all("SELECT action, base_version FROM sync_outbox WHERE record_id = $1",
                         {db::Value::text(product)});
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(entry[0].text("action"), "create");
  EXPECT_EQ(entry[0].i64("base_version"), 0);
  EXPECT_EQ(d.queue_size(), 1);
  cycle_until_quiet();
  EXPECT_EQ(server_rows("products", {}).at(product)["deleted"], false);
  for (const auto& [table, columns] : kProductTables) expect_equal_to_server(table, columns);
  expect_queues_empty();
}

INSTANTIATE_TEST_SUITE_P(Stores, ManyDevicesTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

// The child of the random run: a device's process that edits a level and is
// killed, right after the edit or once its sync has sent the push. Runs only
// when started by FourDevicesWithRandomChangesEndEqual.
TEST(ManyDevicesKillChild, EditsAndIsKilled) {
  const char* path = std::getenv(kKillDbEnv);
  const char* url = std::getenv(kKillUrlEnv);
  const char* device = std::getenv(kKillDeviceEnv);
  const char* level = std::getenv(kKillLevelEnv);
  const char* when = std::getenv(kKillWhenEnv);
  if (path == nullptr || url == nullptr || device == nullptr || level == nullptr || when == nullptr)
    GTEST_SKIP() << "started by FourDevicesWithRandomChangesEndEqual";
  Device d(url, device, path);
  d.sign_in("owner@acme.test", "pass-owner");
  d.upsert_level(level, "before the kill", 1);
  // The kill skips every destructor: the device's own folder goes first.
  const auto die = [folder = d.folder()] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    ::kill(::getpid(), SIGKILL);
  };
  if (std::string_view(when) == "edited") die();
  d.ctx().checkpoint = [die](std::string_view reached) {
    if (reached == "push-sent") die();
  };
  d.cycle();
  die();
}

}  // namespace
}  // namespace ferrovane::testing
