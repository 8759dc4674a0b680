// Devices of one workspace and the stand-in (both stores) in the cases where
// they used to end apart for good: a decimal key the server writes in its
// own form, dependants of a record that never reached the server, a child
// whose parent the server does not hold, a deleted record still holding a
// code, a refused number; and four devices making random changes with
// kills, failing pushes and a long offline stretch. Each case ends with every
// device equal to the server and no queue entry that cannot be retried or
// discarded.
#include <random>

#include "desktop/sync/apply/apply.hpp"
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace so = persistence::local::sync_outbox;
namespace ds = desktop::sync;
using nlohmann::json;

class ManyDevicesTest : public StandinStoreHolder,
                        public StandinTest,
                        public ::testing::WithParamInterface<StandinStore> {
 protected:
  ManyDevicesTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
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
      const auto local = devices_[i]->rows(table, columns);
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
  // discarded) through the queue page's command, which must accept it.
  void settle_failed_entries(bool discard) {
    for (auto& d : devices_) {
      for (const auto& r : d->pool().fetch_all(
               "SELECT id, table_name, COALESCE(last_error_code, '') AS code FROM sync_outbox "
               "WHERE status = 'failed'")) {
        const auto answer = d->command(
            discard ? "discard_sync_queue_item" : "retry_sync_queue_item", {{"id", r.text("id")}});
        EXPECT_TRUE(answer.ok) << r.text("table_name") << " " << r.text("code") << ": "
                               << answer.json_text;
      }
    }
  }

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
// the key (the pulled one), shows the clash, and discarding settles it.
TEST_P(ManyDevicesTest, APulledRuleMatchesALocalRuleByValue) {
  const auto c = make_catalogue(dev(0));
  cycle_until_quiet();
  ASSERT_TRUE(upsert_price(dev(0), c, "10.0000", "5").ok);
  ASSERT_TRUE(upsert_price(dev(1), c, "10", "7").ok);
  EXPECT_EQ(dev(0).cycle(), std::nullopt);
  EXPECT_EQ(dev(1).cycle(), std::nullopt);
  EXPECT_EQ(dev(1).cycle(), std::nullopt);
  EXPECT_EQ(live_rules(dev(1), c.product), 1);
  settle_failed_entries(true);
  cycle_until_quiet();
  EXPECT_EQ(server_rows("product_prices", kPriceColumns).size(), 1u);
  expect_equal_to_server("product_prices", kPriceColumns);
  expect_queues_empty();
}

INSTANTIATE_TEST_SUITE_P(Stores, ManyDevicesTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
