/*
 * Drives unit-of-measure commands and reads back both their answers and the changes they queue for
 * sending. The first fixture turns an answer into JSON after checking that it succeeded or failed
 * as expected. The second one builds on it: SetUp puts a fixed device id into the running state
 * and its file, and sign_in then puts the same id into the cached profile, so a test has to sign
 * in before it expects its changes in the outbox. Tests then compare the queued rows, oldest
 * first, with the ones they expect.
 */
#pragma once
// The unit-of-measure commands on a signed-in device: the local database
// fixture plus readers of successful and failed answers, and, for the change
// commands, a device whose changes reach the outbox with readers of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../admin/local_database_fixture.hpp"

namespace ferrovane::testing {

class UomCommandFixture : public LocalDatabaseFixture {
 protected:
  // EXPECT_TRUE doesn't stop the test, so the text is parsed even after a wrong outcome; the raw
  // answer is printed with the failure.
  static nlohmann::json ok(const Answered& a) {
    EXPECT_TRUE(a.ok) << a.json_text;
    return nlohmann::json::parse(a.json_text);
  }
  static nlohmann::json failed(const Answered& a) {
    EXPECT_FALSE(a.ok) << a.json_text;
    return nlohmann::json::parse(a.json_text);
  }
};

// One change waiting in the outbox.
struct Queued {
  std::string table;
  std::string record_id;
  std::string action;
  std::int64_t base_version;
  // Equality lets a test compare whole vectors of changes, and the printer below makes a mismatch
  // readable, for example "unit_catalog/<id> create@0".
  friend bool operator==(const Queued&, const Queued&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Queued& q) {
    return os << q.table << "/" << q.record_id << " " << q.action << "@" << q.base_version;
  }
};

class UomOutboxFixture : public UomCommandFixture {
 protected:
  // The outbox records changes only for a device whose id is a UUID.
  static inline const std::string kDevice = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192aa";

  void SetUp() override {
    UomCommandFixture::SetUp();
    state_->device_id = kDevice;
    // Replaces what the file held. The stream is a temporary, so it's flushed and closed at the
    // end of this statement.
    std::ofstream(state_->device_id_file, std::ios::trunc) << kDevice << "\n";
  }
  // Hides the base method of the same name, so that one is called by its full name. It goes first
  // because the update below changes cached profile rows; with none there it would change nothing.
  void sign_in() {
    LocalDatabaseFixture::sign_in();
    pool_->execute("UPDATE user_profile_cache SET device_id = $1",
                   {persistence::db::Value::text(kDevice)});
  }

  // Ordering by rowid gives the changes in the order they were recorded, which matters because
  // vectors are compared position by position.
  std::vector<Queued> queued(const std::string& table) {
    std::vector<Queued> out;
    for (const auto& row : pool_->fetch_all("SELECT table_name, record_id, action, base_version "
                                            "FROM sync_outbox WHERE table_name = $1 ORDER BY rowid",
                                            {persistence::db::Value::text(table)})) {
      out.push_back({row.text("table_name"), row.text("record_id"), row.text("action"),
                     row.i64("base_version")});
    }
    return out;
  }
  // Every change waiting, in the order recorded.
  std::vector<Queued> queued_all() {
    std::vector<Queued> out;
    for (const auto& row : pool_->fetch_all("SELECT table_name, record_id, action, base_version "
                                            "FROM sync_outbox ORDER BY rowid")) {
      out.push_back({row.text("table_name"), row.text("record_id"), row.text("action"),
                     row.i64("base_version")});
    }
    return out;
  }
  std::int64_t queued_audits() {
    return pool_->fetch_one("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'audit_logs'")
        .i64("n");
  }
  // The name is derived from the code, so "PC" gives "PC name". Goes through the real command, so
  // a signed-in session is needed and the create is left in the outbox.
  std::string create_unit(const std::string& code) {
    auto unit = ok(call("catalog_create_uom_unit", {{"req",
                                                     {{"code", code},
                                                      {"name", code + " name"},
                                                      {"symbol", ""},
                                                      {"dimensionKind", "count"},
                                                      {"status", "active"},
                                                      {"precisionScale", 2}}}}));
    return unit["id"];
  }
  // Inserts the product by SQL, not by a command. The new id serves as sku and name too, so two
  // products in one test don't share a sku.
  std::string product() {
    const std::string id = domain::shared::Uuid::now_v7().to_string();
    pool_->execute(
        "INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, $1, $1)",
        {persistence::db::Value::text(id), persistence::db::Value::text(kTenant.to_string())});
    return id;
  }
};

}  // namespace ferrovane::testing
