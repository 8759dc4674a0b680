// Every synchronised table between the two dialects: a row as the desktop
// records it goes through the server's sync_upsert_row on PostgreSQL, is read
// back in the form a pull delivers it (decimals as JSON strings) and is
// written into SQLCipher by the pull apply; the desktop then holds the same
// row it pushed, apart from what the server stamps (version, updated_at).
//
// The rows are built from the two schemas' column types, one row per table,
// with chosen values where a type needs them: decimals at four places with
// trailing zeros, timestamps with a fraction, JSON objects, booleans, NULLs in
// every third nullable column, and the first literal a CHECK allows for a
// text column. Foreign keys are dropped in the throw-away server database:
// the rows have no parents, and this test is about values, not references.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "desktop/sync/apply/apply.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/tables.hpp"
#include "persistence/local/sync_outbox.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace ds = desktop::sync;
using domain::shared::Uuid;
using nlohmann::json;

struct ServerColumn {
  std::string type;  // information_schema data_type
  std::optional<std::int64_t> precision;
  std::optional<std::int64_t> scale;
  std::optional<std::int64_t> max_length;
  bool nullable = true;
  bool has_default = false;
};

std::map<std::string, ServerColumn> server_columns(db::Executor& pg, const std::string& table) {
  std::map<std::string, ServerColumn> out;
  for (const auto& r : pg.fetch_all(
           "SELECT column_name::text AS name, data_type::text AS type, numeric_precision::int8 "
           "AS precision, numeric_scale::int8 AS scale, character_maximum_length::int8 AS "
           "max_length, (is_nullable = 'YES') AS nullable, (column_default IS NOT NULL) AS "
           "has_default FROM information_schema.columns WHERE table_schema = 'public' AND "
           "table_name = $1",
           {db::Value::text(table)})) {
    out[r.text("name")] = ServerColumn{r.text("type"),          r.optional_i64("precision"),
                                       r.optional_i64("scale"), r.optional_i64("max_length"),
                                       r.boolean("nullable"),   r.boolean("has_default")};
  }
  return out;
}

// The first value a "column IN ('a', ...)" check of the local table allows
// (or its form "column = 'a' OR column = ..."), so a status or kind column
// gets a value both schemas accept.
std::map<std::string, std::string> check_literals(db::Executor& local, const std::string& table) {
  std::map<std::string, std::string> out;
  const auto sql = local.fetch_optional(
      "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = $1", {db::Value::text(table)});
  if (!sql) return out;
  const std::string text = sql->text("sql");
  static const std::regex in_list(R"re("?([a-z_]+)"?\s+IN\s*\(\s*'([^']*)')re");
  static const std::regex compared(R"re(\b([a-z_]+) = '([^']*)' OR \1 = ')re");
  for (const auto* form : {&in_list, &compared}) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), *form);
         it != std::sregex_iterator(); ++it) {
      out.try_emplace((*it)[1].str(), (*it)[2].str());
    }
  }
  return out;
}

// Values a row needs beyond what the column types say: checks that tie
// columns together, and texts of a fixed form.
std::optional<json> chosen_value(const std::string& table, const std::string& name) {
  static const std::map<std::pair<std::string, std::string>, json> kChosen = {
      {{"product_display_status", "is_displayed"}, 0},
      {{"production_order_items", "line_kind"}, "input"},
      {{"production_order_items", "label"}, nullptr},
      {{"production_order_items", "amount"}, nullptr},
      {{"production_order_items", "product_id"}, "0190a3c2-0000-7000-8000-00000000c001"},
      {{"production_order_items", "unit_id"}, "0190a3c2-0000-7000-8000-00000000c002"},
      {{"production_order_items", "stock_quantity"}, "3.5000"},
      {{"report_definitions", "export_formats"}, json{"csv", "pdf"}},
  };
  if (const auto it = kChosen.find({table, name}); it != kChosen.end()) return it->second;
  if (name == "code") return "C-2026-00001";
  if (name == "slug") return "v-slug";
  // Lists of units hold at least two.
  if (name == "unit_ids") return json{Uuid::new_v4().to_string(), Uuid::new_v4().to_string()};
  return std::nullopt;
}

// "12.3400" at the column's scale (trailing zeros kept), its integer part
// cut to fit the precision.
std::string decimal_value(const ServerColumn& c) {
  const auto scale = static_cast<std::size_t>(c.scale.value_or(4));
  const std::int64_t whole =
      c.precision ? std::min<std::int64_t>(*c.precision - c.scale.value_or(4), 2) : 2;
  std::string out = whole >= 2 ? "12" : whole == 1 ? "2" : "0";
  if (scale > 0) out += "." + ("34" + std::string(scale, '0')).substr(0, scale);
  return out;
}

// The declared types of the local table's columns.
std::map<std::string, std::string> local_columns(db::Executor& local, const std::string& table) {
  std::map<std::string, std::string> out;
  for (const auto& r : local.fetch_all("PRAGMA table_info(\"" + table + "\")"))
    out[r.text("name")] = r.optional_text("type").value_or("");
  return out;
}

// A value of the server column's type, in the form the desktop stores it.
json column_value(const std::string& table, const std::string& name, const ServerColumn& c,
                  const std::string& local_type, const std::map<std::string, std::string>& literals,
                  const Uuid& tenant, const std::string& id, std::size_t position) {
  if (name == "tenant_id") return tenant.to_string();
  if (name == ds::sync_key_column(table)) return id;
  if (name == "deleted_at") return nullptr;
  if (name == "version") return 0;
  if (auto chosen = chosen_value(table, name)) return *chosen;
  if (const auto it = literals.find(name); it != literals.end()) return it->second;
  if (name == "status") return "active";
  if (c.nullable && !c.has_default && position % 3 == 0) return nullptr;
  if (c.type == "json" || c.type == "jsonb" || ds::change_capture::is_json_column(name, local_type))
    return json{{"b", {1, "x"}}, {"a", true}};
  if (c.type == "uuid") return Uuid::new_v4().to_string();
  if (c.type == "numeric") return decimal_value(c);
  if (c.type == "boolean") return 1;
  if (c.type == "integer" || c.type == "bigint" || c.type == "smallint") return 2;
  if (c.type == "double precision" || c.type == "real") return 2.5;
  if (c.type == "timestamp with time zone" || c.type == "timestamp without time zone")
    return "2026-03-01T10:15:30.125+00:00";
  if (c.type == "date") return "2026-03-01";
  if (c.type == "time without time zone") return "10:15:30";
  if (c.type == "ARRAY") return json::array();
  std::string text = "v-" + name;
  if (c.max_length && text.size() > static_cast<std::size_t>(*c.max_length))
    text.resize(static_cast<std::size_t>(*c.max_length));
  return text;
}

// The local row as change capture reads it.
json local_snapshot(db::Executor& local, const std::string& table, const std::string& id) {
  const auto select = ds::change_capture::snapshot_select(local, table);
  if (!select) return nullptr;
  const auto row = ds::change_capture::read_snapshot(local, *select, id);
  return row ? *row : json();
}

// The server's row in the pull's form: to_jsonb of the row with every
// numeric column replaced by its text.
std::string pull_select(const std::string& table, const std::map<std::string, ServerColumn>& cols) {
  std::string numerics;
  for (const auto& [name, c] : cols) {
    if (c.type != "numeric") continue;
    numerics +=
        (numerics.empty() ? "" : ", ") + std::string("'") + name + "', t.\"" + name + "\"::text";
  }
  std::string out = "SELECT (to_jsonb(t)";
  if (!numerics.empty()) out += " || jsonb_build_object(" + numerics + ")";
  out += ")::text AS row FROM \"" + table + "\" t WHERE t.\"" +
         std::string(ds::sync_key_column(table)) + "\" = $1::uuid";
  return out;
}

TEST(SyncDialectPostgres, EverySynchronisedTableSurvivesServerUpsertAndPullApply) {
  FV_REQUIRE_PG();
  MigratedPg server;
  auto pg = server.pool->acquire();
  pg.execute("SET TIME ZONE 'UTC'");
  // Rows without parents: the server database of this test keeps no foreign keys.
  pg.execute(
      "DO $$ DECLARE r record; BEGIN FOR r IN SELECT c.conrelid::regclass AS t, c.conname FROM "
      "pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace WHERE c.contype = 'f' AND "
      "n.nspname = 'public' LOOP EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I', r.t, "
      "r.conname); END LOOP; END $$");

  TempDir dir;
  auto local = open_migrated_sqlite(sqlite_options(dir), Schema::SharedLocal);
  const Uuid tenant = Uuid::new_v4();

  std::vector<std::string> refused;
  std::optional<std::pair<json, std::int64_t>> audit_row;
  for (const std::string_view table_view : persistence::local::sync_outbox::kSyncedTables) {
    const std::string table(table_view);
    SCOPED_TRACE(table);
    const auto cols = server_columns(pg, table);
    ASSERT_FALSE(cols.empty()) << "no server table";
    const auto literals = check_literals(*local, table);
    const auto local_types = local_columns(*local, table);
    {
      std::set<std::string> server_names;
      std::set<std::string> local_names;
      for (const auto& [name, c] : cols) server_names.insert(name);
      for (const auto& [name, t] : local_types) local_names.insert(name);
      EXPECT_EQ(local_names, server_names);
    }
    const std::string id = table == "tenants" ? tenant.to_string() : Uuid::new_v4().to_string();

    // The desktop row: written locally from the generated values, read back
    // as change capture snapshots it.
    json row = json::object();
    std::size_t position = 0;
    for (const auto& [name, c] : cols)
      row[name] =
          column_value(table, name, c, local_types.contains(name) ? local_types.at(name) : "",
                       literals, tenant, id, ++position);
    {
      auto conn = local->acquire();
      conn.execute("PRAGMA foreign_keys = OFF");
      std::string names;
      std::string marks;
      db::Values values;
      for (const auto& [name, value] : row.items()) {
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
        marks += (marks.empty() ? "$" : ", $") + std::to_string(values.size() + 1);
        if (value.is_null()) {
          values.push_back(db::Value::null());
        } else if (value.is_string()) {
          values.push_back(db::Value::text(value.get<std::string>()));
        } else if (value.is_number_integer()) {
          values.push_back(db::Value::i64(value.get<std::int64_t>()));
        } else if (value.is_number_float()) {
          values.push_back(db::Value::real(value.get<double>()));
        } else {
          values.push_back(db::Value::text(value.dump()));
        }
      }
      try {
        conn.execute("INSERT INTO \"" + table + "\" (" + names + ") VALUES (" + marks + ")",
                     values);
      } catch (const std::exception& e) {
        conn.execute("PRAGMA foreign_keys = ON");
        ADD_FAILURE() << "local insert: " << e.what() << "\n" << row.dump();
        continue;
      }
      conn.execute("PRAGMA foreign_keys = ON");
    }
    const json pushed = local_snapshot(*local, table, id);
    ASSERT_TRUE(pushed.is_object());

    // The server's generic upsert, then the row as the pull sends it.
    try {
      pg.execute("SELECT sync_upsert_row($1, $2::jsonb)",
                 {db::Value::text(table), db::Value::text(pushed.dump())});
    } catch (const std::exception& e) {
      refused.push_back(table + ": " + e.what());
      continue;
    }
    const auto server_row = pg.fetch_one(pull_select(table, cols), {db::Value::text(id)});
    const json pulled = json::parse(server_row.text("row"));
    const std::int64_t version = pulled.at("version").get<std::int64_t>();
    EXPECT_GT(version, 0);
    for (const auto& [name, c] : cols) {
      // A JSON column keeps a JSON document on the server, not a string of one.
      if ((c.type == "json" || c.type == "jsonb") && row.at(name).is_object()) {
        EXPECT_TRUE(pulled.at(name).is_object()) << name << ": " << pulled.at(name).dump();
      }
    }

    if (table == "audit_logs") audit_row.emplace(pushed, version);

    // Applied to a device that does not hold the row yet.
    local->execute("DELETE FROM \"" + table + "\" WHERE \"" +
                       std::string(ds::sync_key_column(table)) + "\" = $1",
                   {db::Value::text(id)});
    try {
      ds::apply::apply_pull_changes(
          *local, tenant, {ds::apply::PullChangeRow{table, id, version, "upsert", pulled}});
    } catch (const std::exception& e) {
      ADD_FAILURE() << "pull apply: " << e.what();
      continue;
    }
    json applied = local_snapshot(*local, table, id);
    ASSERT_TRUE(applied.is_object()) << "row missing after apply";
    EXPECT_EQ(applied.at("version"), version);
    json expected = pushed;
    expected["version"] = version;
    if (expected.contains("updated_at")) {
      EXPECT_EQ(applied.at("updated_at"), pulled.at("updated_at"));
      expected["updated_at"] = applied.at("updated_at");
    }
    for (const auto& [name, value] : expected.items()) {
      EXPECT_EQ(applied.value(name, json("<missing>")), value)
          << name << " (server sent " << pulled.value(name, json("<missing>")).dump() << ")";
    }
  }
  // The audit trail is written once: the same row pushed again with other
  // content answers its stored version and changes nothing.
  ASSERT_TRUE(audit_row);
  json again = audit_row->first;
  again["action"] = "rewritten";
  EXPECT_EQ(pg.fetch_one("SELECT sync_upsert_row('audit_logs', $1::jsonb) AS v",
                         {db::Value::text(again.dump())})
                .i64("v"),
            audit_row->second);
  EXPECT_EQ(pg.fetch_one("SELECT action FROM audit_logs WHERE id = $1::uuid",
                         {db::Value::text(again.at("id").get<std::string>())})
                .text("action"),
            audit_row->first.at("action").get<std::string>());
  // Nor does it give the row a new version in the row state the pull reads.
  EXPECT_EQ(pg.fetch_one("SELECT version FROM sync_row_state WHERE record_id = $1::uuid",
                         {db::Value::text(again.at("id").get<std::string>())})
                .i64("version"),
            audit_row->second);

  EXPECT_TRUE(refused.empty()) << [&] {
    std::string all;
    for (const auto& r : refused) all += r + "\n";
    return all;
  }();
}

}  // namespace
}  // namespace ferrovane::testing
