// Ledger entries pulled from the server upsert on their id: the device's
// ledger has no (tenant_id, id) index of its own. A newer version replaces
// the row, an older one leaves it, and a row of another tenant that holds
// the same id is never touched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "desktop/sync/apply/apply.hpp"
#include "persistence/db/transaction.hpp"
#include "support/template_db.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::desktop::sync::apply {
namespace {

namespace db = persistence::db;
using db::Value;
using domain::shared::Uuid;
using nlohmann::json;

const Uuid kTenant = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819411").value();
const Uuid kOtherTenant = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819412").value();

json entry(const std::string& id, const Uuid& tenant, std::int64_t version,
           const std::string& amount) {
  return {{"id", id},
          {"tenant_id", tenant.to_string()},
          {"investment_id", "0190f5a2-6c1e-7a3b-9c4d-5e6f70819413"},
          {"entry_type", "accrual"},
          {"entry_date", "2026-01-31"},
          {"period_start", "2026-01-01"},
          {"period_end", "2026-01-31"},
          {"amount", amount},
          {"reference_type", "investment_plan"},
          {"reference_id", "0190f5a2-6c1e-7a3b-9c4d-5e6f70819414"},
          {"created_by", "0190f5a2-6c1e-7a3b-9c4d-5e6f70819415"},
          {"version", version},
          {"deleted_at", nullptr},
          {"created_at", "2026-02-01T00:00:00.000Z"},
          {"updated_at", "2026-02-01T00:00:00.000Z"}};
}

TEST(PulledLedgerEntries, UpsertOnTheirIdWithinTheirTenant) {
  testing::TempDir dir;
  auto pool =
      testing::open_migrated_sqlite(testing::sqlite_options(dir), testing::Schema::SharedLocal);
  auto conn = pool->acquire();
  // Parents are not the point here.
  conn.execute("PRAGMA foreign_keys = OFF");
  db::Transaction tx(static_cast<db::Connection&>(conn), db::TransactionMode::Immediate);
  const auto held = [&](const std::string& id) {
    const auto row = tx.fetch_one(
        "SELECT tenant_id || '|' || version || '|' || CAST(amount AS TEXT) AS v FROM "
        "investment_ledger_entries WHERE id = $1",
        {Value::text(id)});
    return row.text("v");
  };
  const auto pull = [&](const json& row) {
    apply_pull_change(tx,
                      PullChangeRow{"investment_ledger_entries", row["id"].get<std::string>(),
                                    row["version"].get<std::int64_t>(), "upsert", row},
                      kTenant);
  };
  const std::string id = Uuid::now_v7().to_string();
  const std::string t = kTenant.to_string();
  pull(entry(id, kTenant, 1, "10.5"));
  EXPECT_EQ(held(id), t + "|1|10.5");
  pull(entry(id, kTenant, 3, "12.25"));
  EXPECT_EQ(held(id), t + "|3|12.25");
  pull(entry(id, kTenant, 2, "99"));
  EXPECT_EQ(held(id), t + "|3|12.25");

  // Another tenant's row under the same id stays as it is.
  const std::string other = Uuid::now_v7().to_string();
  tx.execute(
      "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
      "entry_date, amount, created_by, version) VALUES ($1, $2, 'x', 'payout', '2026-01-01', "
      "'7', 'u', 1)",
      {Value::text(other), Value::text(kOtherTenant.to_string())});
  try {
    pull(entry(other, kTenant, 5, "1"));
  } catch (...) {
    // Refusing it is as good as leaving it.
  }
  EXPECT_EQ(held(other), kOtherTenant.to_string() + "|1|7");
  tx.rollback();
}

}  // namespace
}  // namespace ferrovane::desktop::sync::apply
