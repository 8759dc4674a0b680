// A unit of measure deleted on one PC is archived there (its status
// "archived", its deletion time set), and the server and the other PC hold
// it so too once both sync, on both stores of the stand-in: the PC's delete
// goes to the server without its row, so the server leaves it as the
// declaration of a unit's delete says, as the PC does.
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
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

INSTANTIATE_TEST_SUITE_P(Stores, DeletedUnitTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
