// The local triggers of the synchronised tables under the pull's own
// writes. Every trigger the desktop's file holds on a synchronised table
// (read from the file's schema, whatever made it) must work when the pull
// applies a row of that table: a row created, the same row arriving again,
// changed, changed again with the same copy, deleted, deleted again. The
// pull writes with an upsert (and an INSERT OR IGNORE for a delete of a row
// it never had), whose conflict policy overrides the one a trigger's own
// statement names, so a trigger that counts on its own OR IGNORE fails the
// pull's write of the row, and the row is parked for good.
//
// The rows are the seeded business's where it has rows of a table (their
// statuses, days and amounts reach the triggers' conditions), a change of a
// row takes the values of another row of its table (an order line moved to
// another order, a delivery dispatched), and a table the seeded business
// leaves empty gets a row of plain values. The schema's own checks are off
// on the receiving file, for the plain values; its triggers are what is
// looked at.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../reporting/seeded_business.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "desktop/sync/tables.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/reporting/pnl.hpp"
#include "persistence/schema/server_columns.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace apply = desktop::sync::apply;
namespace sb = seeded;
using nlohmann::json;
using records::cloud::PullChangeRow;

std::shared_ptr<db::Pool> desktop_file(const TempDir& dir, const std::string& name) {
  db::SqliteOptions o;
  o.path = dir / name;
  o.key_hex = std::string(64, 'c');
  db::PoolOptions p;
  p.max_connections = 1;  // the pragma below stays with the one connection
  return open_migrated_sqlite(o, Schema::Desktop, p);
}

// The synchronised tables that carry a trigger, in the pull's order.
std::vector<std::string> triggered_tables(db::Pool& file) {
  std::vector<std::string> tables;
  for (const auto& r :
       file.fetch_all("SELECT DISTINCT tbl_name FROM sqlite_master WHERE type = 'trigger'"))
    if (desktop::sync::is_sync_table(r.text("tbl_name"))) tables.push_back(r.text("tbl_name"));
  std::sort(tables.begin(), tables.end(), [](const std::string& a, const std::string& b) {
    return desktop::sync::table_rank(a) < desktop::sync::table_rank(b);
  });
  return tables;
}

struct Column {
  std::string name;
  std::string type;
  bool required = false;
};

std::vector<Column> columns_of(db::Pool& file, const std::string& table) {
  std::vector<Column> out;
  for (const auto& c : file.fetch_all("PRAGMA table_info(\"" + table + "\")"))
    out.push_back({c.text("name"), c.optional_text("type").value_or(""),
                   c.i64("notnull") == 1 && c.is_null("dflt_value")});
  return out;
}

// The columns of the table's unique keys besides its own key: a changed row
// keeps its own values of them (another row's would be a clash, which the
// pull settles otherwise).
std::set<std::string> unique_columns(db::Pool& file, const std::string& table) {
  std::set<std::string> out;
  for (const auto& index : file.fetch_all("PRAGMA index_list(\"" + table + "\")")) {
    if (index.cell(2).integer != 1) continue;
    for (const auto& c : file.fetch_all("PRAGMA index_info(\"" + index.cell(1).text + "\")"))
      if (c.cell(2).storage == db::Storage::Text) out.insert(c.cell(2).text);
  }
  return out;
}

// The rows of `table` in `source` as the server sends them: decimals as
// texts.
std::vector<json> rows_of(db::Pool& source, const std::string& table,
                          const std::vector<Column>& columns) {
  std::string pairs;
  for (const auto& c : columns) {
    if (!pairs.empty()) pairs += ", ";
    pairs += "'" + c.name + "', \"" + c.name + "\"";
  }
  std::vector<json> out;
  for (const auto& r : source.fetch_all("SELECT json_object(" + pairs + ") AS j FROM \"" + table +
                                        "\" ORDER BY rowid")) {
    json row = json::parse(r.text("j"));
    for (auto& [name, value] : row.items()) {
      const auto* rule = persistence::schema::find_server_column(table, name);
      if (rule != nullptr && rule->kind == persistence::schema::ColumnKind::Numeric &&
          value.is_number())
        value = value.dump();
    }
    out.push_back(std::move(row));
  }
  return out;
}

// A row of plain values for a table the seeded business leaves empty.
json plain_row(const std::string& table, const std::vector<Column>& columns, int n) {
  namespace schema = persistence::schema;
  json row = json::object();
  for (const auto& c : columns) {
    const auto* rule = schema::find_server_column(table, c.name);
    const auto kind = rule != nullptr ? rule->kind : schema::ColumnKind::Other;
    if (c.name == desktop::sync::sync_key_column(table)) {
      row[c.name] = sb::seeded_id(0x7e, n);
    } else if (c.name == "tenant_id") {
      row[c.name] = sb::kTenant;
    } else if (c.name == "version") {
      row[c.name] = 1;
    } else if (c.name == "deleted_at") {
      row[c.name] = nullptr;
    } else if (kind == schema::ColumnKind::Uuid) {
      row[c.name] = c.required ? json(sb::seeded_id(0x7f, n)) : json(nullptr);
    } else if (kind == schema::ColumnKind::Date) {
      row[c.name] = "2024-06-0" + std::to_string(n);
    } else if (kind == schema::ColumnKind::Timestamp) {
      row[c.name] = "2024-06-0" + std::to_string(n) + "T10:00:00.000Z";
    } else if (kind == schema::ColumnKind::Numeric) {
      row[c.name] = std::to_string(n) + ".5000";
    } else if (kind == schema::ColumnKind::Boolean || c.type.find("INT") != std::string::npos) {
      row[c.name] = n % 2;
    } else if (kind == schema::ColumnKind::Json) {
      row[c.name] = json::object();
    } else if (c.required || c.name == "status") {
      row[c.name] = c.name + " " + std::to_string(n);
    }
  }
  return row;
}

// Row `i` changed: the values of the next row of its table (a table of one
// row changes its time zone, the change that notes a tenant's kept rows
// stale), a version on.
json changed(const std::vector<json>& rows, std::size_t i, const std::set<std::string>& keep,
             const std::string& key) {
  json row = rows[i];
  const json& other = rows[(i + 1) % rows.size()];
  for (const auto& [name, value] : other.items())
    if (name != key && name != "tenant_id" && name != "version" && name != "deleted_at" &&
        !keep.contains(name))
      row[name] = value;
  if (rows.size() == 1 && row.contains("timezone"))
    row["timezone"] = row["timezone"] == "Asia/Dubai" ? "Asia/Karachi" : "Asia/Dubai";
  if (row.contains("updated_at")) row["updated_at"] = "2025-01-02T09:00:00.000Z";
  row["version"] = rows[i].value("version", 0) + 1;
  return row;
}

PullChangeRow change_of(const std::string& table, const std::string& key, const json& row,
                        const char* action) {
  return PullChangeRow{table, row.at(key).get<std::string>(), row.at("version").get<std::int64_t>(),
                       action, row};
}

// What the pull parked: "table/id: reason".
std::vector<std::string> parked(db::Pool& file) {
  std::vector<std::string> out;
  for (const auto& r : file.fetch_all(
           "SELECT table_name || '/' || record_id || ': ' || COALESCE(last_error_message, '') AS "
           "e FROM sync_outbox WHERE last_error_code = 'SYNC_PULL_APPLY_FAILED'"))
    out.push_back(r.text("e"));
  return out;
}

TEST(PulledRowsAndLocalTriggers, EveryTriggeredTableTakesItsRowsCreatedChangedAndDeletedTwice) {
  TempDir dir;
  auto source = desktop_file(dir, "source.db");
  for (const auto& sql : sb::seeded_business_rows(true)) source->execute(sql);
  auto target = desktop_file(dir, "target.db");
  target->execute("PRAGMA ignore_check_constraints = ON");

  const auto tenant = domain::shared::Uuid::parse(sb::kTenant).value();
  const apply::ParkIdentity who{"0190f5a2-6c1e-7a3b-9c4d-5e6f70819299", sb::kOwner};
  // The session signed in before the workspace was renamed.
  target->execute(
      "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
      "full_name, role, roles_json, permissions_json, access_token_expires_at, created_at, "
      "updated_at) VALUES ($1, $2, 'Earlier name', $3, 'owner@seeded.test', 'Owner', 'Owner', "
      "'[]', '[]', '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z')",
      {db::Value::text(who.device_id), db::Value::text(sb::kTenant), db::Value::text(sb::kOwner)});
  const auto tables = triggered_tables(*target);
  // The kept tables' sources are among them: orders, their lines and
  // deliveries, the ledger, the tenant.
  for (const char* table : {"tenants", "sales_orders", "sales_order_items", "deliveries",
                            "delivery_items", "inventory_ledger", "products"})
    EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;

  struct Walked {
    std::string table;
    std::string key;
    std::vector<json> rows;
    std::set<std::string> keep;
  };
  std::vector<Walked> walk;
  for (const auto& table : tables) {
    const auto columns = columns_of(*target, table);
    auto rows = rows_of(*source, table, columns);
    if (rows.empty())
      for (int n = 1; n <= 2; ++n) rows.push_back(plain_row(table, columns, n));
    walk.push_back({table, std::string(desktop::sync::sync_key_column(table)), std::move(rows),
                    unique_columns(*target, table)});
  }

  const auto pull = [&](const std::string& step, const std::vector<PullChangeRow>& page) {
    SCOPED_TRACE(step);
    ASSERT_NO_THROW(apply::apply_pulled_page(*target, tenant, page, who));
    const auto failed = parked(*target);
    EXPECT_TRUE(failed.empty()) << [&] {
      std::string all;
      for (const auto& f : failed) all += f + "\n";
      return all;
    }();
  };
  const auto each = [&](const auto& make) {
    std::vector<PullChangeRow> page;
    for (const auto& w : walk)
      for (std::size_t i = 0; i < w.rows.size(); ++i) page.push_back(make(w, i));
    return page;
  };

  const auto created = each([](const Walked& w, std::size_t i) {
    return change_of(w.table, w.key, w.rows[i], "upsert");
  });
  pull("created", created);
  pull("created, arriving again", created);
  const auto updated = each([](const Walked& w, std::size_t i) {
    return change_of(w.table, w.key, changed(w.rows, i, w.keep, w.key), "upsert");
  });
  pull("changed", updated);
  // The zone change noted the tenant's kept P&L rows as made on other days.
  EXPECT_TRUE(target->fetch_optional(
      "SELECT 1 AS noted FROM " + std::string(persistence::reporting::pnl::kBookedSpansStaleTable) +
          " WHERE tenant_id = $1",
      {db::Value::text(sb::kTenant)}));
  pull("changed, arriving again", updated);
  EXPECT_EQ(target->fetch_one("SELECT tenant_name FROM user_profile_cache").text("tenant_name"),
            target->fetch_one("SELECT name FROM tenants").text("name"));
  const auto deleted = each([](const Walked& w, std::size_t i) {
    json row = changed(w.rows, i, w.keep, w.key);
    row["deleted_at"] = "2025-01-03T09:00:00.000Z";
    row["version"] = row["version"].get<std::int64_t>() + 1;
    return change_of(w.table, w.key, row, "delete");
  });
  pull("deleted", deleted);
  pull("deleted, arriving again", deleted);

  // Each row holds the server's last copy.
  for (const auto& w : walk) {
    SCOPED_TRACE(w.table);
    for (std::size_t i = 0; i < w.rows.size(); ++i) {
      const auto held = target->fetch_optional(
          "SELECT version, deleted_at FROM \"" + w.table + "\" WHERE \"" + w.key + "\" = $1",
          {db::Value::text(w.rows[i].at(w.key).get<std::string>())});
      ASSERT_TRUE(held);
      EXPECT_EQ(held->i64("version"), w.rows[i].value("version", 0) + 2);
      EXPECT_FALSE(held->is_null("deleted_at"));
    }
  }
}

// What one workspace's pulls found missing is that workspace's: another
// opened beside it or after it in the same process (the user switches
// workspaces, or restores one) reports no drift of its own until its own
// rows lack a parent, and the first keeps reporting its drift until it is
// closed.
TEST(PulledRowsAndLocalTriggers, ADriftFoundInOneWorkspaceIsNeverAnothers) {
  TempDir dir;
  const auto tenant = domain::shared::Uuid::new_v4();
  // A product's unit profile pulled before its product and units.
  const auto orphan_profile = [&] {
    const std::string product = domain::shared::Uuid::now_v7().to_string();
    const std::string unit = domain::shared::Uuid::now_v7().to_string();
    return PullChangeRow{"product_uom_profile", product, 1, "upsert",
                         json{{"product_id", product},
                              {"tenant_id", tenant.to_string()},
                              {"stock_unit_id", unit},
                              {"default_purchase_unit_id", unit},
                              {"default_sales_unit_id", unit},
                              {"version", 1},
                              {"created_at", "2026-02-01T00:00:00Z"},
                              {"updated_at", "2026-02-01T00:00:00Z"}}};
  };

  auto first = desktop_file(dir, "first.db");
  apply::apply_pull_changes(*first, tenant, {orphan_profile()});
  ASSERT_TRUE(apply::integrity_drift_snapshot(*first).contains("product_uom_profile"));

  auto beside = desktop_file(dir, "beside.db");
  EXPECT_TRUE(apply::integrity_drift_snapshot(*beside).empty());
  apply::apply_pull_changes(*beside, tenant, {orphan_profile()});
  EXPECT_TRUE(apply::integrity_drift_snapshot(*beside).contains("product_uom_profile"));
  // Its drift mended there, the first still has its own.
  beside->execute("DELETE FROM product_uom_profile");
  apply::apply_pull_changes(
      *beside, tenant,
      {PullChangeRow{"products", domain::shared::Uuid::now_v7().to_string(), 1, "delete",
                     json{{"deleted_at", "2026-02-02T00:00:00Z"}}}});
  EXPECT_TRUE(apply::integrity_drift_snapshot(*beside).empty());
  EXPECT_TRUE(apply::integrity_drift_snapshot(*first).contains("product_uom_profile"));

  // Closed, then gone: a workspace opened after it (at the same address, as
  // may be) does not see its drift.
  first->close();
  EXPECT_TRUE(apply::integrity_drift_snapshot(*first).empty());
  first.reset();
  beside.reset();
  auto later = desktop_file(dir, "later.db");
  EXPECT_TRUE(apply::integrity_drift_snapshot(*later).empty());
}

}  // namespace
}  // namespace ferrovane::testing
