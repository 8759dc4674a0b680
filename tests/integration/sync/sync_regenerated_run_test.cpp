// A draft payroll run generated again on one PC, with nothing of its row
// changed (the same employee, the same attendance), writes nothing on the
// server: both stores of the stand-in keep the run's version, and the server
// and both PCs end on that version of the run.
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

class RegeneratedRunTest : public TwoDeviceTest {
 protected:
  static std::int64_t run_version(Device& d, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM payroll_runs WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  }
  std::int64_t server_version(const std::string& id) {
    const auto rows = server_rows_of(get("/__standin/sync/rows").body, "payroll_runs", {});
    return rows.at(id)["version"].get<std::int64_t>();
  }
  void sync_all() {
    for (Device* d : {a_.get(), b_.get(), a_.get()}) {
      due_now(*d);
      ASSERT_EQ(d->cycle(), std::nullopt);
    }
  }
};

TEST_P(RegeneratedRunTest, ARunGeneratedAgainWithoutAChangeKeepsItsVersionOnBothStores) {
  sync_all();
  const json uzma =
      answered(*a_, "hr_create_employee",
               {{"req", {{"fullName", "Uzma"}, {"payType", "daily"}, {"baseRate", "1000"}}}});
  answered(
      *a_, "hr_upsert_attendance",
      {{"req",
        {{"employeeId", uzma["id"]}, {"attendanceDate", "2026-12-02"}, {"status", "present"}}}});
  const json run = answered(
      *a_, "finance_generate_payroll_run",
      {{"req",
        {{"periodStart", "2026-12-01"}, {"periodEnd", "2026-12-31"}, {"payDate", "2026-12-31"}}}});
  const std::string id = run["id"].get<std::string>();
  sync_all();
  const std::int64_t before = server_version(id);
  ASSERT_EQ(run_version(*a_, id), before);

  const json again = answered(*a_, "finance_regenerate_payroll_run",
                              {{"id", id}, {"version", run_version(*a_, id)}});
  ASSERT_EQ(again["items"].size(), 1u);
  EXPECT_EQ(again["items"][0]["grossAmount"], run["items"][0]["grossAmount"]);
  sync_all();
  const std::int64_t after = server_version(id);
  EXPECT_EQ(after, before);
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which generated it again" : "B");
    EXPECT_EQ(run_version(*d, id), after);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, RegeneratedRunTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
