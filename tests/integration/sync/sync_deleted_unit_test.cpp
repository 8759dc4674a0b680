// A unit of measure or a product deleted on one PC is archived there (its
// status "archived", its deletion time set), and the server and the other
// PC hold it so too once both sync, on both stores of the stand-in: the
// PC's delete goes to the server without its row, so the server leaves it
// as the declaration of the record's delete says, as the PC does.
#include <algorithm>
#include <set>

#include "desktop/error/command_error.hpp"
#include "domain/shared/decimal.hpp"
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;

class DeletedUnitTest : public TwoDeviceTest {
 protected:
  // (status, deleted, version) of unit `id` on `d`.
  static json unit_on(Device& d, const std::string& id) {
    const auto r = d.pool().fetch_one(
        "SELECT status, deleted_at IS NOT NULL AS deleted, version FROM unit_catalog WHERE id = $1",
        {db::Value::text(id)});
    return {r.text("status"), r.i64("deleted") == 1, r.i64("version")};
  }
  json unit_on_server(const std::string& id) {
    const auto rows = server_rows_of(get("/__standin/sync/rows").body, "unit_catalog", {"status"});
    const auto it = rows.find(id);
    if (it == rows.end()) return nullptr;
    return {it->second["status"], it->second["deleted"], it->second["version"]};
  }
  void damage_case_counted_in_a_unit_deleted_apart(bool retried);
};

TEST_P(DeletedUnitTest, AUnitDeletedOnOnePCIsArchivedOnTheServerAndTheOther) {
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);
  const std::string box = answered(*a_, "catalog_create_uom_unit",
                                   {{"req",
                                     {{"code", "BOX"},
                                      {"name", "Box"},
                                      {"symbol", ""},
                                      {"dimensionKind", "count"},
                                      {"status", "active"},
                                      {"precisionScale", 2}}}})["id"]
                              .get<std::string>();
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);
  ASSERT_EQ(unit_on(*b_, box)[0], "active");

  answered(*a_, "catalog_delete_uom_unit", {{"id", box}});
  ASSERT_EQ(unit_on(*a_, box)[0], "archived");
  for (Device* d : {a_.get(), b_.get(), a_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  const json server = unit_on_server(box);
  ASSERT_TRUE(server.is_array());
  EXPECT_EQ(server[0], "archived");
  EXPECT_EQ(server[1], true);
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which deleted it" : "B");
    EXPECT_EQ(unit_on(*d, box), server);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A product counted in boxes of 12 on both PCs. B took the boxes off the
// product and deleted the unit, and synced; A pulled that, and saved the
// product's units from its page opened before, boxes among them. The save
// brings the box edge A holds removed back to life, naming a unit A holds
// deleted: one PC counts no product in a unit gone, and the server refuses
// such an edge (SYNC_PARENT_DELETED), so A refuses the save, nothing written
// or queued, and the server and both PCs keep the product in pieces alone.
TEST_P(DeletedUnitTest, ASaveBringingBackAUnitDeletedOnAnotherPCIsRefused) {
  const std::string pcs = level_id(311);
  const std::string box = level_id(312);
  const std::string product = level_id(313);
  a_->create_unit(pcs, "pcs");
  a_->create_unit(box, "box");
  a_->create_product(product, "TEA-2", pcs, level_id(314));
  const auto edge = [](const std::string& unit, const char* factor, bool stock) {
    return json{{"unitId", unit},      {"toStockFactor", factor}, {"isStock", stock},
                {"isSales", true},     {"isPurchase", true},      {"isLoose", false},
                {"isReporting", false}};
  };
  const std::string box_edge = product_unit_edge(*a_, product, box, "12");
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  answered(*b_, "catalog_remove_product_uom_edge", {{"id", box_edge}});
  answered(*b_, "catalog_delete_uom_unit", {{"id", box}});
  for (Device* d : {b_.get(), a_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);
  ASSERT_EQ(unit_on(*a_, box)[0], "archived");

  const auto version =
      a_->pool()
          .fetch_one("SELECT version FROM products WHERE id = $1", {db::Value::text(product)})
          .i64("version");
  const auto saved =
      a_->command("catalog_update_product",
                  {{"id", product},
                   {"req",
                    {{"draftUomProfile",
                      {{"stockUnitId", pcs},
                       {"defaultPurchaseUnitId", pcs},
                       {"defaultSalesUnitId", pcs},
                       {"edges", json::array({edge(pcs, "1", true), edge(box, "12", false)})}}},
                     {"version", version}}}});
  EXPECT_FALSE(saved.ok) << saved.json_text;
  EXPECT_NE(saved.json_text.find(desktop::error::kRelatedRecordText), std::string::npos)
      << saved.json_text;
  EXPECT_EQ(a_->queue_size(), 0);
  for (Device* d : {a_.get(), b_.get(), a_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }

  const auto live_units = [&](Device& d) {
    std::vector<std::string> out;
    for (const auto& r : d.pool().fetch_all(
             "SELECT unit_id FROM product_uom_edge WHERE product_id = $1 AND deleted_at IS NULL "
             "ORDER BY unit_id",
             {db::Value::text(product)}))
      out.push_back(r.text("unit_id"));
    return out;
  };
  std::vector<std::string> on_server;
  for (const auto& [id, e] : server_rows_of(get("/__standin/sync/rows").body, "product_uom_edge",
                                            {"product_id", "unit_id"}))
    if (e["product_id"] == product && e["deleted"] == false)
      on_server.push_back(e["unit_id"].get<std::string>());
  EXPECT_EQ(on_server, std::vector<std::string>{pcs});
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which saved the product" : "B, which deleted the unit");
    EXPECT_EQ(live_units(*d), std::vector<std::string>{pcs});
    EXPECT_EQ(unit_on(*d, box), unit_on_server(box));
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A unit whose create the server refused, counted in on B (a product's box
// of 12 and a stock take's line counted as 2 boxes) and refused with it:
// once B gives the unit up, what was counted in it goes with it, as a
// product's box does, so B's queue is left with nothing the server cannot
// take and neither B nor the server holds a line counted in a unit gone.
TEST_P(DeletedUnitTest, AStockTakeLineCountedInAUnitGivenUpGoesWithIt) {
  const std::string pcs = level_id(321);
  const std::string product = level_id(322);
  a_->create_unit(pcs, "pcs");
  a_->create_product(product, "TEA-3", pcs, level_id(323));
  const std::string store = store_location(*a_, "Saddar");
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  const std::string box = level_id(324);
  b_->create_unit(box, "box");
  const std::string box_edge = product_unit_edge(*b_, product, box, "12");
  const json take = stock_take_of(*b_, "Shelf A", store, product);
  const std::string take_id = take["id"];
  const std::string line_id = take["lines"][0]["id"];
  const json line = answered(*b_, "inv_update_stock_take_line",
                             {{"stockTakeId", take_id},
                              {"lineId", line_id},
                              {"req", {{"countedQuantity", "24"}, {"countedUnitId", box}}}});
  ASSERT_EQ(line["countedUnitId"], box);
  for (const auto& [table, id] :
       {std::pair{"unit_catalog", box}, std::pair{"product_uom_edge", box_edge},
        std::pair{"stock_take_items", line_id}}) {
    ASSERT_EQ(post("/__standin/sync/refusals",
                   {{"table", table}, {"id", id}, {"code", "SYNC_INVALID_ACTION"}})
                  .status,
              200);
  }
  ASSERT_EQ(b_->cycle(), std::nullopt);
  ASSERT_EQ(b_->entry(box),
            std::make_pair(std::string("failed"), std::string("SYNC_INVALID_ACTION")));
  ASSERT_EQ(b_->entry(line_id),
            std::make_pair(std::string("failed"), std::string("SYNC_INVALID_ACTION")));

  const auto answer = b_->command("discard_sync_queue_item", {{"id", b_->entry_id(box)}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  ASSERT_EQ(del("/__standin/sync/refusals").status, 200);
  for (Device* d : {b_.get(), a_.get(), b_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }

  const json dump = get("/__standin/sync/rows").body;
  EXPECT_FALSE(server_rows_of(dump, "unit_catalog", {}).contains(box));
  EXPECT_FALSE(server_rows_of(dump, "stock_take_items", {}).contains(line_id))
      << "the server holds a line counted in a unit it never took";
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B, which gave its unit up");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM stock_take_items i LEFT JOIN unit_catalog "
                             "u ON u.id = i.counted_unit_id WHERE i.counted_unit_id IS NOT NULL "
                             "AND i.deleted_at IS NULL AND u.id IS NULL")
                  .i64("n"),
              0)
        << "a line counted in a unit this PC does not hold";
  }
}

// A and B each made a unit coded "box", A synced first; B, apart, gave a
// product a box of 12 and counted a stock take's line as 2 boxes. The
// server refuses B's unit for its code, and what B counted in it goes with
// it: the line waits refused with its unit, rather than reach the server
// and A counted in a unit neither holds. Once B gives its unit up, the line
// goes with it and both queues are settled.
TEST_P(DeletedUnitTest, AStockTakeLineCountedInAUnitRefusedForItsCodeGoesWithIt) {
  const std::string pcs = level_id(331);
  const std::string product = level_id(332);
  a_->create_unit(pcs, "pcs");
  a_->create_product(product, "TEA-4", pcs, level_id(333));
  const std::string store = store_location(*a_, "Saddar");
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  a_->create_unit(level_id(334), "box");
  ASSERT_EQ(a_->cycle(), std::nullopt);
  const std::string box = level_id(335);
  b_->create_unit(box, "box");
  product_unit_edge(*b_, product, box, "12");
  const json take = stock_take_of(*b_, "Shelf B", store, product);
  const std::string take_id = take["id"];
  const std::string line_id = take["lines"][0]["id"];
  answered(*b_, "inv_update_stock_take_line",
           {{"stockTakeId", take_id},
            {"lineId", line_id},
            {"req", {{"countedQuantity", "24"}, {"countedUnitId", box}}}});
  ASSERT_EQ(b_->cycle(), std::nullopt);
  ASSERT_EQ(b_->entry(box),
            std::make_pair(std::string("failed"), std::string("SYNC_DUPLICATE_KEY")));

  const auto counted_in_no_unit = [](const json& dump) {
    const auto units = server_rows_of(dump, "unit_catalog", {});
    std::vector<std::string> out;
    for (const auto& [id, line] : server_rows_of(dump, "stock_take_items", {"counted_unit_id"}))
      if (line["counted_unit_id"].is_string() &&
          !units.contains(line["counted_unit_id"].get<std::string>()))
        out.push_back(id);
    return out;
  };
  EXPECT_EQ(counted_in_no_unit(get("/__standin/sync/rows").body), std::vector<std::string>{})
      << "the server took a line counted in a unit it refused";

  const auto answer = b_->command("discard_sync_queue_item", {{"id", b_->entry_id(box)}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  for (Device* d : {b_.get(), a_.get(), b_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }

  const json dump = get("/__standin/sync/rows").body;
  EXPECT_FALSE(server_rows_of(dump, "unit_catalog", {}).contains(box));
  EXPECT_EQ(counted_in_no_unit(dump), std::vector<std::string>{})
      << "the server holds a line counted in a unit it never took";
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B, which gave its unit up");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM stock_take_items i LEFT JOIN unit_catalog "
                             "u ON u.id = i.counted_unit_id WHERE i.counted_unit_id IS NOT NULL "
                             "AND i.deleted_at IS NULL AND u.id IS NULL")
                  .i64("n"),
              0)
        << "a line counted in a unit this PC does not hold";
  }
}

// A product counted in boxes of 12 on both PCs and a stock take's line on
// both. A took the boxes off the product and deleted the unit, and synced;
// B, apart, counted the line as 2 boxes and synced. One PC counts nothing
// new in a unit it holds deleted, and neither does the server: it refuses
// the line SYNC_PARENT_DELETED, as it refuses a box brought back, so no
// holder's line is counted in the unit gone, and B's count waits for its
// user, who gives it up.
TEST_P(DeletedUnitTest, AStockTakeLineCountedInAUnitDeletedOnAnotherPCIsRefused) {
  const std::string pcs = level_id(341);
  const std::string box = level_id(342);
  const std::string product = level_id(343);
  a_->create_unit(pcs, "pcs");
  a_->create_unit(box, "box");
  a_->create_product(product, "TEA-5", pcs, level_id(344));
  const std::string store = store_location(*a_, "Saddar");
  const std::string box_edge = product_unit_edge(*a_, product, box, "12");
  const json take = stock_take_of(*a_, "Shelf C", store, product);
  const std::string take_id = take["id"];
  const std::string line_id = take["lines"][0]["id"];
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  answered(*a_, "catalog_remove_product_uom_edge", {{"id", box_edge}});
  answered(*a_, "catalog_delete_uom_unit", {{"id", box}});
  ASSERT_EQ(a_->cycle(), std::nullopt);
  answered(*b_, "inv_update_stock_take_line",
           {{"stockTakeId", take_id},
            {"lineId", line_id},
            {"req", {{"countedQuantity", "24"}, {"countedUnitId", box}}}});
  ASSERT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->entry(line_id),
            std::make_pair(std::string("failed"), std::string("SYNC_PARENT_DELETED")));

  const auto counted_in = [&](const json& line) {
    return line["counted_unit_id"].is_string() ? line["counted_unit_id"].get<std::string>()
                                               : std::string();
  };
  const auto on_server = [&] {
    return server_rows_of(get("/__standin/sync/rows").body, "stock_take_items", {"counted_unit_id"})
        .at(line_id);
  };
  EXPECT_NE(counted_in(on_server()), box) << "the server counted a line in a unit it holds deleted";

  const auto answer = b_->command("discard_sync_queue_item", {{"id", b_->entry_id(line_id)}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  for (Device* d : {a_.get(), b_.get(), a_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }
  const json server_line = on_server();
  EXPECT_NE(counted_in(server_line), box);
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which deleted the unit" : "B, which counted in it");
    const auto r = d->pool().fetch_one(
        "SELECT COALESCE(counted_unit_id, '') AS unit FROM stock_take_items WHERE id = $1",
        {db::Value::text(line_id)});
    EXPECT_EQ(r.text("unit"), counted_in(server_line));
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A product counted in boxes of 12 and a purchase line of 10 received, all
// synced to both PCs. A takes the boxes off the product, deletes the unit
// and syncs; B, which has not pulled that, makes a supplier's damage case
// of 4 counted in boxes at 3 and completes it, and syncs it all in one
// push. The server refuses the case's line for its unit (SYNC_PARENT_DELETED)
// and with it what the case's steps wrote: the case, its write-off and the
// supplier's credit of 12 with its allocation to the order, which name the
// case by reference alone. B's user gives the case up, straight away or
// after a retry refused again: no holder keeps the case, its stock or its
// credit, and both queues are settled.
void DeletedUnitTest::damage_case_counted_in_a_unit_deleted_apart(bool retried) {
  const std::string pcs = level_id(351);
  const std::string box = level_id(352);
  const std::string product = level_id(353);
  const std::string supplier = level_id(355);
  a_->create_unit(pcs, "pcs");
  a_->create_unit(box, "box");
  a_->create_product(product, "TEA-6", pcs, level_id(354));
  const std::string box_edge = product_unit_edge(*a_, product, box, "12");
  const std::string store = store_location(*a_, "Saddar");
  a_->write_captured(
      "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'S-1', 'Karachi Mills')",
      {db::Value::text(supplier), db::Value::text(a_->tenant().to_string())});
  const json order = received_purchase_order(*a_, supplier, store, product);
  const std::string line = order["items"][0]["id"];
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);

  answered(*a_, "catalog_remove_product_uom_edge", {{"id", box_edge}});
  answered(*a_, "catalog_delete_uom_unit", {{"id", box}});
  ASSERT_EQ(a_->cycle(), std::nullopt);
  const std::string dc = answered(*b_, "returns_create_damage_case",
                                  {{"req",
                                    {{"kind", "supplier"},
                                     {"locationId", store},
                                     {"purchaseOrderId", order["id"]},
                                     {"supplierId", supplier},
                                     {"damageDate", "2026-03-05"},
                                     {"reason", "Crushed in transit"},
                                     {"items",
                                      {{{"productId", product},
                                        {"unitId", box},
                                        {"stockQuantity", "4"},
                                        {"poItemId", line},
                                        {"unitCost", "3"}}}}}}})["id"]
                             .get<std::string>();
  answered(*b_, "returns_complete_damage_case", {{"id", dc}});
  ASSERT_EQ(b_->cycle(), std::nullopt);
  ASSERT_EQ(b_->entry(dc),
            std::make_pair(std::string("failed"), std::string("SYNC_PARENT_DELETED")));

  // (cases, credit booked for cases, stock written off for them) on the
  // server, and the cases' ids among them that no holder keeps.
  const auto on_server = [&] {
    const json dump = get("/__standin/sync/rows").body;
    const auto cases = server_rows_of(dump, "damage_cases", {});
    std::set<std::string> live;
    for (const auto& [id, row] : cases)
      if (row["deleted"] == false) live.insert(id);
    Decimal credit;
    Decimal written_off;
    std::set<std::string> named;
    for (const auto& [id, t] :
         server_rows_of(dump, "transactions", {"reference_type", "reference_id", "amount"}))
      if (t["deleted"] == false && t["reference_type"] == "damage_case") {
        credit += Decimal::from_json(t["amount"]).value();
        named.insert(t["reference_id"].get<std::string>());
      }
    for (const auto& [id, m] :
         server_rows_of(dump, "inventory_ledger", {"reference_type", "reference_id", "quantity"}))
      if (m["deleted"] == false && m["reference_type"] == "damage_case") {
        written_off += Decimal::from_json(m["quantity"]).value();
        named.insert(m["reference_id"].get<std::string>());
      }
    std::erase_if(named, [&](const std::string& id) { return live.contains(id); });
    return json{live.size(), Decimal::to_text(credit.normalized()),
                Decimal::to_text(written_off.normalized()), named};
  };
  const json nothing{0, "0", "0", json::array()};
  EXPECT_EQ(on_server(), nothing) << "the server took money or stock of the case it refused";

  if (retried) {
    const auto answer = b_->command("retry_sync_queue_item", {{"id", b_->entry_id(dc)}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
    due_now(*b_);
    ASSERT_EQ(b_->cycle(), std::nullopt);
    EXPECT_EQ(b_->entry(dc),
              std::make_pair(std::string("failed"), std::string("SYNC_PARENT_DELETED")));
    EXPECT_EQ(on_server(), nothing) << "retried, the server took money or stock of the case";
  }
  // B's user gives up what was refused, the case first.
  ASSERT_TRUE(
      b_->command("discard_sync_queue_item", {{"id", b_->entry_id(dc)}, {"takeChildren", true}})
          .ok);
  for (int left = 20; left > 0; --left) {
    const auto failed = b_->pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(*b_, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  for (Device* d : {b_.get(), a_.get(), b_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }

  EXPECT_EQ(on_server(), nothing);
  const auto line_on_server =
      server_rows_of(get("/__standin/sync/rows").body, "purchase_order_items", {"damaged_quantity"})
          .at(line);
  EXPECT_EQ(
      Decimal::to_text(Decimal::from_json(line_on_server["damaged_quantity"]).value().normalized()),
      "0");
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which deleted the unit" : "B, which gave its case up");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(d->pool().fetch_one("SELECT COUNT(*) AS n FROM damage_cases").i64("n"), 0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM transactions WHERE deleted_at IS NULL "
                             "AND reference_type = 'damage_case'")
                  .i64("n"),
              0)
        << "a credit for a damage case no holder holds";
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger WHERE deleted_at IS NULL "
                             "AND reference_type = 'damage_case'")
                  .i64("n"),
              0)
        << "a write-off for a damage case no holder holds";
  }
}

TEST_P(DeletedUnitTest, ADamageCaseCountedInAUnitDeletedApartGoesWithItsCreditWhenGivenUp) {
  damage_case_counted_in_a_unit_deleted_apart(false);
}

TEST_P(DeletedUnitTest, ADamageCaseCountedInAUnitDeletedApartRetriedKeepsNoCredit) {
  damage_case_counted_in_a_unit_deleted_apart(true);
}

INSTANTIATE_TEST_SUITE_P(Stores, DeletedUnitTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

// A product archived on A (its delete, which goes without its row) while B,
// which has not pulled that, counts it in boxes of 12 too. An archived
// product is kept as history, its units going on naming it, so B's box is
// taken beside the archive, and the server and both PCs hold the product
// deleted and "archived" at one version.
class ArchivedProductTest : public TwoDeviceTest {
 protected:
  json product_on(Device& d) {
    const auto r = d.pool().fetch_one(
        "SELECT status, deleted_at IS NOT NULL AS deleted, version FROM products WHERE id = $1",
        {db::Value::text(product_)});
    return {r.text("status"), r.i64("deleted") == 1, r.i64("version")};
  }
  json product_on_server() {
    const auto rows = server_rows_of(get("/__standin/sync/rows").body, "products", {"status"});
    const auto it = rows.find(product_);
    if (it == rows.end()) return nullptr;
    return {it->second["status"], it->second["deleted"], it->second["version"]};
  }
  const std::string unit_ = level_id(301);
  const std::string box_ = level_id(302);
  const std::string product_ = level_id(303);
};

TEST_P(ArchivedProductTest, AProductArchivedOnOnePCIsArchivedOnTheServerAndTheOther) {
  a_->create_unit(unit_, "pcs");
  a_->create_unit(box_, "box");
  a_->create_product(product_, "TEA-1", unit_, level_id(304));
  for (Device* d : {a_.get(), b_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);
  ASSERT_EQ(product_on(*b_)[1], false);

  answered(*a_, "catalog_archive_product", {{"id", product_}, {"version", product_on(*a_)[2]}});
  ASSERT_EQ(product_on(*a_)[0], "archived");
  product_unit_edge(*b_, product_, box_, "12");
  for (Device* d : {a_.get(), b_.get(), a_.get()}) {
    due_now(*d);
    ASSERT_EQ(d->cycle(), std::nullopt);
  }

  const json server = product_on_server();
  ASSERT_TRUE(server.is_array());
  EXPECT_EQ(server[0], "archived");
  EXPECT_EQ(server[1], true);
  const auto edges = server_rows_of(get("/__standin/sync/rows").body, "product_uom_edge",
                                    {"product_id", "unit_id"});
  EXPECT_EQ(std::count_if(edges.begin(), edges.end(),
                          [&](const auto& e) {
                            return e.second["unit_id"] == box_ && e.second["deleted"] == false;
                          }),
            1);
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which archived it" : "B");
    EXPECT_EQ(product_on(*d), server);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ArchivedProductTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
