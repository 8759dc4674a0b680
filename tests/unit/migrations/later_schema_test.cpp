// The later shared migrations (m0014 .. m0069) on the real engines: the whole
// list on our SQLCipher build and on a throw-away PostgreSQL database, the
// permission and report catalogues, the SQLite table rebuilds and the
// server's sync objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/permission_seeds.hpp"
#include "migrations/shared/report_seeds.hpp"
#include "support/pg.hpp"
#include "support/raw_migration_context.hpp"
#include "support/schema_inspection.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"

namespace ferrovane::testing {
namespace {

using migrations::MigrationList;
namespace shared = migrations::shared;

// The first `n` migrations of the list, or those from position `from` on.
MigrationList first(std::size_t n) {
  // n must not exceed the list's length: resize would then append empty entries instead of
  // cutting.
  MigrationList all = migrations::migrations();
  all.resize(n);
  return all;
}

// Positions count from 1 and match the number in a migration's name, so from(17) starts at index
// 16 with m0017. Position 0 would wrap round to the largest size_t and give an empty list.
MigrationList from(std::size_t position) {
  MigrationList all = migrations::migrations();
  MigrationList out;
  // The entries are moved out of the local list, which is dropped afterwards. Callers therefore
  // get a list of their own on each call and can shorten it freely.
  for (std::size_t i = position - 1; i < all.size(); ++i) out.push_back(std::move(all[i]));
  return out;
}

// The migrations at positions first .. last.
MigrationList between(std::size_t first, std::size_t last) {
  // Both ends are included: between(68, 69) takes from(68) and keeps 69 - 68 + 1 = 2 entries, and
  // between(69, 69) keeps one. Inside this function the parameter first hides the function of the
  // same name.
  MigrationList out = from(first);
  out.resize(last - first + 1);
  return out;
}

// Returns the first column of the first row as text, whatever the query selects, so expected
// values are written as strings ("260", "3|5.0000"). A query without rows makes at() throw, which
// fails the test.
std::string count(RawSqliteContext& ctx, const std::string& sql) {
  return ctx.query(sql).at(0).at(0);
}

constexpr const char* kTenantA = "0190a000-0000-7000-8000-00000000000a";
constexpr const char* kTenantB = "0190a000-0000-7000-8000-00000000000b";

// The id is used twice because a tenant row carries its own id as tenant_id. The text has no
// closing semicolon, so a caller that adds another statement puts one in between. Values are
// pasted in unescaped and must not hold a quote.
std::string insert_tenant(const std::string& id, const std::string& slug) {
  return "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
         "settings, status, "
         "status_changed_at) VALUES ('" +
         id + "', '" + id + "', 'Shop " + slug + "', '" + slug +
         "', 'PKR', 'Asia/Karachi', 'en', '{}', 'active', CURRENT_TIMESTAMP)";
}

// The list is what runs: every shared migration of the source folder, each
// once, in the order of its number, and its number its position (a file
// left out of the list, or two taking one number, would never run or run out
// of turn on a new device).
TEST(LaterMigrationList, EveryMigrationOfTheSourceFolderOnceInTheOrderOfItsNumber) {
  // The path leads from the test data folder to the source tree, so the sources must be present
  // where the test runs.
  const std::filesystem::path folder =
      test_data_dir() / ".." / ".." / "src" / "migrations" / "shared";
  const std::regex form("(m([0-9]{4})_[a-z0-9_]+)\\.cpp");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // The match keeps iterators into the matched string, so name has to be a variable that
    // outlives the use of m. Group 1 is the file name without its ending, in the form the
    // migrations give as their name. regex_match needs the whole name to fit, which leaves headers
    // and other sources out.
    std::smatch m;
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, m, form)) files.push_back(m[1]);
  }
  // A directory is read in no defined order. The numbers have four digits with leading zeros, so
  // sorting as text also sorts by number.
  std::sort(files.begin(), files.end());
  // Without this stop, a wrong folder would show up as a long list difference instead of naming
  // the path.
  ASSERT_FALSE(files.empty()) << folder;
  const MigrationList list = migrations::migrations();
  std::vector<std::string> listed;
  for (const auto& migration : list) listed.emplace_back(migration->name());
  EXPECT_EQ(listed, files);
  // For "m0019_charge_kind_round_off" substr(1, 4) is "0019", read as decimal 19, which must sit
  // at index 18. The comparison with the folder alone would miss a gap in the numbers, since both
  // lists would have it.
  for (std::size_t i = 0; i < listed.size(); ++i)
    EXPECT_EQ(std::stoi(listed[i].substr(1, 4)), static_cast<int>(i + 1)) << listed[i];
}

// On a back end without a driver each up either refuses with its own text
// before running anything, does nothing (server-only migrations), or takes
// the form its Part gives every back end other than PostgreSQL.
TEST(LaterMigrationList, UnsupportedBackend) {
  // The texts are compared exactly, and the migrations differ in the capital letter, so the two
  // spellings must stay apart here.
  const std::map<int, std::string> refused = {
      {14, "Unsupported database backend"}, {18, "Unsupported database backend"},
      {19, "Unsupported database backend"}, {20, "Unsupported database backend"},
      {24, "Unsupported database backend"}, {34, "Unsupported database backend"},
      {44, "Unsupported database backend"}, {53, "Unsupported database backend"},
      {29, "unsupported database backend"}, {33, "unsupported database backend"},
      {40, "unsupported database backend"}, {45, "unsupported database backend"},
      {72, "Unsupported database backend"}, {73, "Unsupported database backend"},
      {74, "Unsupported database backend"}};
  // (68, 69 and 70 change SQLite's tables alone.)
  const std::set<int> server_only = {15, 17, 23, 30, 31, 35, 36, 37, 38, 46, 47, 48, 49,
                                     50, 51, 52, 55, 62, 65, 66, 68, 69, 70, 71, 75};
  const MigrationList list = migrations::migrations();
  // Index 13 is m0014, the first of the later migrations; the thirteen before it are not tried
  // here.
  for (std::size_t i = 13; i < list.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    // Each migration gets a context of its own, so ctx.ran holds the statements of that one alone.
    UnsupportedBackendContext ctx;
    std::string error;
    // Only MigrationError counts as a refusal. Another kind of exception leaves the loop and fails
    // the test.
    try {
      list[i]->up(ctx);
    } catch (const migrations::MigrationError& e) {
      error = e.what();
    }
    // A number in neither table must run at least one statement without an error. A new migration
    // falls into that last group until it is entered in refused or server_only.
    if (auto it = refused.find(number); it != refused.end()) {
      EXPECT_EQ(error, it->second) << list[i]->name();
      EXPECT_TRUE(ctx.ran.empty()) << list[i]->name();
    } else if (server_only.count(number)) {
      EXPECT_EQ(error, "") << list[i]->name();
      EXPECT_TRUE(ctx.ran.empty()) << list[i]->name();
    } else {
      EXPECT_EQ(error, "") << list[i]->name();
      EXPECT_FALSE(ctx.ran.empty()) << list[i]->name();
    }
  }
}

// Permission ids are version-5 UUIDs of the code in the OID name space.
TEST(PermissionCatalogue, IdVectorsAndCounts) {
  struct Case {
    const char* code;
    const char* id;
  };
  // A version-5 UUID is computed from the name space and the name, with nothing random in it, so
  // separate devices reach the same id for a code without exchanging it. These fixed pairs fail if
  // the derivation changes, which would part new ids from those already stored.
  const Case cases[] = {
      {"tenant:read", "9f723feb-f2eb-5993-a611-17fdf9359649"},
      {"sync:outbox:delete", "e3133881-a563-52b1-8f78-bd371769ed0c"},
      {"", "0a68eb57-c88a-5f34-9e9d-27f85e68af4f"},
  };
  for (const Case& c : cases) EXPECT_EQ(shared::permission_id_for_code(c.code), c.id) << c.code;

  const auto all = shared::full_permission_catalogue();
  // The seed array holds 230 entries and the full catalogue 260, so 30 come in addition to the
  // seed. The database tests expect the larger figure after the whole list has run.
  EXPECT_EQ(shared::kSeedPermissions.size(), 230u);
  EXPECT_EQ(all.size(), 260u);
  std::set<std::string_view> codes;
  for (const auto& p : all) {
    codes.insert(p.code);
    // resource and action are the code split at its first colon
    const auto colon = p.code.find(':');
    // "sync:outbox:delete" has its first colon at 4, giving the resource "sync" and the action
    // "outbox:delete". For a code without a colon, find gives npos and npos + 1 wraps to 0, so
    // both parts would have to equal the whole code.
    EXPECT_EQ(p.resource, p.code.substr(0, colon)) << p.code;
    EXPECT_EQ(p.action, p.code.substr(colon + 1)) << p.code;
  }
  EXPECT_EQ(codes.size(), 260u) << "codes must be unique";
  EXPECT_EQ(shared::kSeedReports.size(), 37u);
}

TEST(LaterSchemaSqlite, FullListOnEncryptedDatabase) {
  TempDir dir;
  RawSqliteContext ctx((dir / "fresh.sqlite").string());
  // The tenants go in between the 16th and 17th migrations, because the report rows checked below
  // are written by the later ones for the tenants they find. Applied in one go, the list would
  // meet an empty tenants table.
  apply_up(ctx, first(16));
  ctx.run_script(insert_tenant(kTenantA, "a"));
  // The second tenant is marked deleted before the seeds run, so it is the counter-example: it
  // exists but must receive no reports.
  ctx.run_script(insert_tenant(kTenantB, "b") +
                 "; UPDATE tenants SET deleted_at = CURRENT_TIMESTAMP WHERE id = '" + kTenantB +
                 "'");
  apply_up(ctx, from(17));

  // Every permission row carries the id derived from its code.
  const TextRows rows =
      ctx.query("SELECT code, id, resource, action, category FROM permissions ORDER BY code");
  // The ids are recomputed from the stored codes, so a row whose id was written by hand or by
  // another rule is named in the failure.
  ASSERT_EQ(rows.size(), 260u);
  for (const auto& row : rows) EXPECT_EQ(row[1], shared::permission_id_for_code(row[0])) << row[0];
  EXPECT_EQ(count(ctx, "SELECT id FROM permissions WHERE code = 'tenant:read'"),
            "9f723feb-f2eb-5993-a611-17fdf9359649");
  EXPECT_EQ(
      count(ctx,
            "SELECT resource || '|' || action FROM permissions WHERE code = 'sync:outbox:delete'"),
      "sync|outbox:delete");
  EXPECT_EQ(count(ctx, "SELECT category FROM permissions WHERE code = 'audit:read'"), "Foundation");
  EXPECT_EQ(count(ctx, "SELECT description FROM permissions WHERE code = 'session:revoke'"),
            "Revoke own or others' sessions");
  // The seed stamps its 230 rows with one time, read once.
  EXPECT_GE(
      std::stoi(count(
          ctx,
          "SELECT COUNT(*) FROM permissions WHERE version = 0 AND created_at = updated_at AND "
          "created_at = (SELECT created_at FROM permissions WHERE code = 'tenant:read')")),
      230);
  // Grants reach desktops through synchronisation only.
  EXPECT_EQ(count(ctx, "SELECT COUNT(*) FROM role_permissions"), "0");

  // The live tenant got the catalogue and the templates, the deleted one none.
  EXPECT_EQ(count(ctx, "SELECT COUNT(*) FROM report_definitions WHERE tenant_id = '" +
                           std::string(kTenantA) + "'"),
            "37");
  EXPECT_EQ(count(ctx, "SELECT COUNT(*) FROM report_templates WHERE tenant_id = '" +
                           std::string(kTenantA) + "'"),
            "3");
  EXPECT_EQ(count(ctx, "SELECT COUNT(*) FROM report_definitions WHERE tenant_id = '" +
                           std::string(kTenantB) + "'"),
            "0");
  // These ids are generated anew on each run, so their form can be checked but not their value.
  // The 7 that opens the third group is the version digit.
  const std::regex v7_shape("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}");
  for (const auto& row :
       ctx.query("SELECT id FROM report_definitions UNION ALL SELECT id FROM report_templates")) {
    EXPECT_TRUE(std::regex_match(row[0], v7_shape)) << row[0];
  }
  // The expected text is taken by position: entry 2 of kSeedReports must be top_customers.
  // Reordering the array breaks this check even when the stored schema is right.
  EXPECT_EQ(
      count(ctx, "SELECT parameters_schema FROM report_definitions WHERE code = 'top_customers'"),
      std::string(shared::kSeedReports[2].parameters_schema));
  EXPECT_EQ(
      count(ctx, "SELECT description FROM report_definitions WHERE code = 'receivables_aging'"),
      "Outstanding customer balances bucketed by age (0\u201330, 31\u201360, 61\u201390, 90+ "
      "days). Critical "
      "for cash-flow visibility.");

  // PostgreSQL-only objects leave no trace; the desktop keeps sync_changes.
  const auto tables = sqlite_tables(ctx);
  // Presence is what is tested: further tables do not fail this loop, while a missing one is
  // reported by name.
  const std::set<std::string> have(tables.begin(), tables.end());
  for (const char* t :
       {"tenant_sync_state", "sync_row_state", "sync_changes", "provision_idempotency",
        "sync_push_idempotency", "display_positions", "evaluation_categories", "commission_rules",
        "production_orders", "investment_profit_pool_periods"}) {
    EXPECT_TRUE(have.count(t)) << t;
  }
  EXPECT_EQ(
      count(ctx,
            "SELECT COUNT(*) FROM sqlite_master WHERE name = 'uq_sync_row_state_tenant_version'"),
      "0");
  EXPECT_EQ(
      count(ctx,
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'trg_sync_%'"),
      "0");
  EXPECT_TRUE(ctx.query("PRAGMA foreign_key_check").empty());
  EXPECT_EQ(count(ctx, "PRAGMA foreign_keys"), "1");
}

// The table rebuilds keep every row, and the widened checks take effect.
TEST(LaterSchemaSqlite, RebuildsKeepRowsAndWidenChecks) {
  TempDir dir;
  RawSqliteContext ctx((dir / "rebuild.sqlite").string());
  // The rows must be written under the schema of m0018, before the rebuilds, or there would be
  // nothing for them to carry over.
  apply_up(ctx, first(18));
  const std::string t = kTenantA;
  ctx.run_script(insert_tenant(t, "a"));
  ctx.run_script(
      "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ('u1', '" +
      t + "', 'a@example.com', 'x', 'A', 'active');");
  // Fill what the rebuilt tables need; columns not named keep their defaults.
  const char* fixture[] = {
      "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ('unit1', '%T', "
      "'count', 'pc', 'Piece')",
      "INSERT INTO products (id, tenant_id, sku, name) VALUES ('p1', '%T', 'SKU-1', 'Tea')",
      "INSERT INTO locations (id, tenant_id, name, code) VALUES ('l1', '%T', 'Main', 'MAIN')",
      "INSERT INTO customers (id, tenant_id, code, name) VALUES ('c1', '%T', 'C1', 'Ali')",
      "INSERT INTO sales_orders (id, tenant_id, customer_id, location_id, order_date, created_by, "
      "total_amount) "
      "VALUES ('so1', '%T', 'c1', 'l1', '2026-01-01', 'u1', '100.0000')",
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, "
      "unit_price, line_total, "
      "version) VALUES ('soi1', '%T', 'so1', 'p1', '1.0000', '100.0000', '100.0000', 7)",
      "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount, "
      "version) VALUES "
      "('ch1', '%T', 'so1', 'shipping', '5.0000', 3)",
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, "
      "performed_by, version) VALUES ('led1', '%T', 'p1', 'l1', 'receipt', '10.0000', 'u1', 4)",
  };
  // sql is a copy because the tenant id is written into it. The search restarts at the beginning
  // each time and ends because the id holds no "%T" itself. The statements are ordered so that a
  // row's parents exist before it.
  for (std::string sql : fixture) {
    for (auto pos = sql.find("%T"); pos != std::string::npos; pos = sql.find("%T"))
      sql.replace(pos, 2, t);
    ctx.run_script(sql);
  }
  const std::string production_row =
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, performed_by) "
      "VALUES ('led2', '" +
      t + "', 'p1', 'l1', 'production_in', '-5.0000', 'u1')";
  const std::string round_off_row =
      "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount) VALUES "
      "('ch2', '" +
      t + "', 'so1', 'round_off', '0.5000')";
  // Both rows must fail now and pass after the upgrade, with the same text. That ties the change
  // to the migrations and not to some other fault in the rows.
  EXPECT_ANY_THROW(ctx.run_script(production_row));
  EXPECT_ANY_THROW(ctx.run_script(round_off_row));

  // The versions 3, 7 and 4 set by the fixture must come back, so a rebuild has to copy that
  // column and not let it fall to its default.
  apply_up(ctx, from(19));
  EXPECT_EQ(count(ctx, "SELECT version || '|' || amount FROM sales_order_charges WHERE id = 'ch1'"),
            "3|5.0000");
  EXPECT_EQ(
      count(ctx, "SELECT version || '|' || line_total FROM sales_order_items WHERE id = 'soi1'"),
      "7|100.0000");
  EXPECT_EQ(count(ctx, "SELECT version || '|' || quantity FROM inventory_ledger WHERE id = 'led1'"),
            "4|10.0000");
  ctx.run_script(production_row);
  ctx.run_script(round_off_row);
  // A second live round-off charge gives the down migration two amounts to add, 0.50 and 0.25.
  ctx.run_script(
      "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount) VALUES "
      "('ch3', '" +
      t + "', 'so1', 'round_off', '0.2500')");
  // This line has a custom_name and no product_id. It is accepted here and is the line that the
  // way back to m0018 leaves out.
  ctx.run_script(
      "INSERT INTO sales_order_items (id, tenant_id, so_id, custom_name, stock_quantity, "
      "unit_price, "
      "line_total) VALUES ('soi2', '" +
      t + "', 'so1', 'Delivery box', '1', '1', '1')");
  // Dropping a table in SQLite drops its indexes too, so a rebuild must create them again. The
  // name pattern leaves out the sqlite_autoindex entries that SQLite makes for keys.
  EXPECT_EQ(count(ctx,
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                  "'inventory_ledger' "
                  "AND name LIKE 'idx_%'"),
            "10");
  EXPECT_EQ(count(ctx, "PRAGMA foreign_keys"), "1");

  // All the way back to m0018 and up again: the downs fold what the older
  // schema cannot hold.
  MigrationList later = from(19);
  apply_down(ctx, later);
  // The older check does not know production_in, so the entry comes back as a correction; its
  // quantity stays, which keeps the stock sum the same.
  EXPECT_EQ(
      count(ctx, "SELECT movement_type || '|' || quantity FROM inventory_ledger WHERE id = 'led2'"),
      "correction|-5.0000");
  // The order's 100.0000 takes in both round-off charges: 100 + 0.5 + 0.25 = 100.7500.
  EXPECT_EQ(count(ctx, "SELECT total_amount FROM sales_orders WHERE id = 'so1'"), "100.7500");
  // The charge had no label and receives "Round off". It ends soft-deleted, as its amount is now
  // in the order's total and would otherwise count twice. SQLite prints the true comparison as 1.
  EXPECT_EQ(count(ctx,
                  "SELECT charge_kind || '|' || label || '|' || (deleted_at IS NOT NULL) FROM "
                  "sales_order_charges WHERE id = 'ch2'"),
            "other|Round off|1");
  // Only soi1 is left: soi2 has no product.
  EXPECT_EQ(count(ctx, "SELECT COUNT(*) FROM sales_order_items"), "1");
  EXPECT_EQ(count(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'transactions'"), "1");
  EXPECT_TRUE(ctx.query("PRAGMA foreign_key_check").empty());
  // The second way up starts from folded rows instead of a new file. The 260 permissions show that
  // the seeds neither double nor go missing on a repeated run.
  apply_up(ctx, from(19));
  EXPECT_EQ(count(ctx, "SELECT COUNT(*) FROM permissions"), "260");
}

// The device's ledger keeps one index on an entry's id: the rebuild drops the
// (tenant_id, id) pair the key already implies, keeps the rows, the other
// indexes and the checks, and its down brings the pair back.
TEST(LaterSchemaSqlite, TheLedgerKeepsOneIndexOnAnEntrysId) {
  TempDir dir;
  RawSqliteContext ctx((dir / "ledger.sqlite").string());
  // Position 67 is the last state with both unique indexes, which the first two expectations
  // confirm before anything changes.
  apply_up(ctx, first(67));
  const std::string t = kTenantA;
  ctx.run_script(insert_tenant(t, "a"));
  // The elements are spelled as std::string so that the loop can take each one by value and
  // replace the placeholder in its copy. User, investor and investment come first because the
  // ledger entry names them.
  for (std::string sql : {
           std::string("INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) "
                       "VALUES ('u1', '%T', 'a@example.com', 'x', 'A', 'active')"),
           std::string("INSERT INTO investors (id, tenant_id, code, name) VALUES ('i1', '%T', "
                       "'INV-1', 'Capital')"),
           std::string("INSERT INTO investments (id, tenant_id, investor_id, principal_amount, "
                       "start_date, created_by) VALUES ('inv1', '%T', 'i1', '1000.0000', "
                       "'2026-01-01', 'u1')"),
           std::string("INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, "
                       "entry_type, entry_date, period_start, period_end, amount, reference_type, "
                       "reference_id, created_by, version) VALUES ('e1', '%T', 'inv1', 'accrual', "
                       "'2026-01-31', '2026-01-01', '2026-01-31', '12.3400', 'investment_plan', "
                       "'plan1', 'u1', 3)"),
       }) {
    for (auto pos = sql.find("%T"); pos != std::string::npos; pos = sql.find("%T"))
      sql.replace(pos, 2, t);
    ctx.run_script(sql);
  }
  const auto unique_indexes = [&] {
    return count(ctx,
                 "SELECT COUNT(*) FROM pragma_index_list('investment_ledger_entries') WHERE "
                 "\"unique\" = 1");
  };
  const std::string row =
      "SELECT id || '|' || version || '|' || amount || '|' || reference_id FROM "
      "investment_ledger_entries";
  // The inner query sorts the names before group_concat joins them, so the result can be compared
  // with one fixed string.
  const std::string named =
      "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
      "AND tbl_name = 'investment_ledger_entries' AND name LIKE 'idx_%' ORDER BY name)";
  const std::string indexes =
      "idx_investment_ledger_accrual_reference,idx_investment_ledger_investment,"
      "idx_investment_ledger_type";
  EXPECT_EQ(unique_indexes(), "2");
  EXPECT_EQ(count(ctx, named), indexes);

  apply_up(ctx, between(68, 69));
  EXPECT_EQ(unique_indexes(), "1");
  // The amount was inserted as '12.3400' and reads 12.34, as the column turns numeric text into a
  // number. The trailing zeros are therefore gone and are not a sign of a changed row.
  EXPECT_EQ(count(ctx, row), "e1|3|12.34|plan1");
  EXPECT_EQ(count(ctx, named), indexes);
  // An entry's id stays unique, whatever its tenant, and the checks hold.
  EXPECT_ANY_THROW(ctx.run_script(
      "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
      "entry_date, amount, created_by) VALUES ('e1', '" +
      t + "', 'inv1', 'payout', '2026-02-01', '5', 'u1')"));
  // The id is new and the other values match the statement before it, apart from the amount of 0.
  // A refusal here thus comes from the check on the amount, while the one before came from the
  // repeated id.
  EXPECT_ANY_THROW(ctx.run_script(
      "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
      "entry_date, amount, created_by) VALUES ('e2', '" +
      t + "', 'inv1', 'payout', '2026-02-01', '0', 'u1')"));
  EXPECT_TRUE(ctx.query("PRAGMA foreign_key_check").empty());
  EXPECT_EQ(count(ctx, "PRAGMA foreign_keys"), "1");

  MigrationList last = between(68, 69);
  // The down must bring the second unique index back with the row untouched, and the up that
  // follows shows that the pair of migrations can be run again on the same file.
  apply_down(ctx, last);
  EXPECT_EQ(unique_indexes(), "2");
  EXPECT_EQ(count(ctx, row), "e1|3|12.34|plan1");
  apply_up(ctx, between(68, 69));
  EXPECT_EQ(unique_indexes(), "1");
}

// The device's ledger checks an entry's type and settlement method by
// comparisons: an insert builds no temporary index for them any more, the
// same values pass and fail as under the IN lists, and the rows stay.
TEST(LaterSchemaSqlite, TheLedgersChecksTakeTheSameValuesWithoutATemporaryIndex) {
  TempDir dir;
  RawSqliteContext ctx((dir / "checks.sqlite").string());
  // Position 68 leaves m0069 as the next migration, so the change seen below belongs to that one
  // alone.
  apply_up(ctx, first(68));
  const std::string t = kTenantA;
  ctx.run_script(insert_tenant(t, "a"));
  ctx.run_script(
      "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) "
      "VALUES ('u1', '" +
      t +
      "', 'a@example.com', 'x', 'A', 'active');"
      "INSERT INTO investors (id, tenant_id, code, name) VALUES ('i1', '" +
      t +
      "', 'INV-1', 'Capital');"
      "INSERT INTO investments (id, tenant_id, investor_id, principal_amount, "
      "start_date, created_by) VALUES ('inv1', '" +
      t + "', 'i1', '1000.0000', '2026-01-01', 'u1')");
  // type and method are pasted in as SQL, with their own quotes, so that NULL and the bare number
  // 1 can be tried as well. The id is quoted here.
  const auto insert = [&](const std::string& id, const std::string& type,
                          const std::string& method) {
    return "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
           "entry_date, amount, settlement_method, created_by) VALUES ('" +
           id + "', '" + t + "', 'inv1', " + type + ", '2026-02-01', '5', " + method + ", 'u1')";
  };
  // The first six are valid and cover the six entry types. The rest differ by a capital letter, a
  // trailing space, an unknown or empty word, a missing type or a number, where a comparison could
  // behave differently from an IN list. The order matters: a case's place is its place in the
  // string that taken builds.
  const std::vector<std::pair<std::string, std::string>> cases = {{"'principal_in'", "NULL"},
                                                                  {"'accrual'", "NULL"},
                                                                  {"'payout'", "'cash'"},
                                                                  {"'offset'", "'purchase_offset'"},
                                                                  {"'credit'", "'credit_balance'"},
                                                                  {"'adjustment'", "NULL"},
                                                                  {"'Accrual'", "NULL"},
                                                                  {"'bogus'", "NULL"},
                                                                  {"''", "NULL"},
                                                                  {"NULL", "NULL"},
                                                                  {"'payout'", "'Cash'"},
                                                                  {"'payout'", "'cheque'"},
                                                                  {"'payout'", "''"},
                                                                  {"'accrual '", "NULL"},
                                                                  {"1", "NULL"}};
  // Which cases are taken, each tried alone and left out again.
  const auto taken = [&] {
    std::string out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // A savepoint around each case undoes an accepted insert, so no case affects the next and
      // the table still holds one row at the end. ROLLBACK TO leaves the savepoint open, hence the
      // RELEASE after it.
      ctx.run_script("SAVEPOINT one_case");
      bool ok = true;
      try {
        // A refusal for whatever reason counts as 'n', so the result means something only while
        // the investment and the user named by the insert exist.
        ctx.run_script(insert("c" + std::to_string(i), cases[i].first, cases[i].second));
      } catch (const std::exception&) {
        ok = false;
      }
      ctx.run_script("ROLLBACK TO one_case; RELEASE one_case");
      out += ok ? 'y' : 'n';
    }
    return out;
  };
  // EXPLAIN lists the instructions SQLite would run and does not run them, so the row "x" is not
  // stored. Column 1 is the instruction's name, and OpenEphemeral is the one that opens a
  // temporary table or index.
  const auto temporary_indexes = [&] {
    std::size_t n = 0;
    for (const auto& op : ctx.query("EXPLAIN " + insert("x", "'accrual'", "NULL")))
      n += op.at(1) == "OpenEphemeral" ? 1 : 0;
    return n;
  };
  // Six 'y' and nine 'n' stand for the fifteen cases. In SQL a CHECK that comes out NULL counts as
  // met, so a NULL method passes; a NULL type is refused all the same, and must stay so after the
  // rebuild.
  const std::string kept = "yyyyyynnnnnnnnn";
  ctx.run_script(insert("e1", "'accrual'", "NULL"));
  EXPECT_EQ(taken(), kept);
  // The count has to be above zero beforehand. Otherwise the zero expected after m0069 could mean
  // that the probe finds nothing at all.
  EXPECT_GT(temporary_indexes(), 0u);

  // The same insert, cases and string are used before, after and on the way back, so a value
  // treated differently by the new checks shows as a changed letter at its place.
  apply_up(ctx, between(69, 69));
  EXPECT_EQ(temporary_indexes(), 0u);
  EXPECT_EQ(taken(), kept);
  EXPECT_EQ(count(ctx, "SELECT id || '|' || entry_type FROM investment_ledger_entries"),
            "e1|accrual");
  EXPECT_EQ(count(ctx,
                  "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE "
                  "type = 'index' AND tbl_name = 'investment_ledger_entries' AND name LIKE "
                  "'idx_%' ORDER BY name)"),
            "idx_investment_ledger_accrual_reference,idx_investment_ledger_investment,"
            "idx_investment_ledger_type");
  EXPECT_TRUE(ctx.query("PRAGMA foreign_key_check").empty());

  MigrationList last = between(69, 69);
  // The down restores the older checks, which the temporary index makes visible, and the rebuilt
  // table must again hold the one row.
  apply_down(ctx, last);
  EXPECT_GT(temporary_indexes(), 0u);
  EXPECT_EQ(taken(), kept);
  EXPECT_EQ(count(ctx, "SELECT COUNT(*) FROM investment_ledger_entries"), "1");
}

// The device's ledger drops its index on the entry type and date: the
// device's reads of the ledger take the other indexes (the entries of an
// investment by type through the investment's), and the down puts it back.
TEST(LaterSchemaSqlite, TheDevicesLedgerDropsItsTypeIndex) {
  TempDir dir;
  RawSqliteContext ctx((dir / "type.sqlite").string());
  // No rows are inserted in this test: index names and query plans can be read from an empty
  // table.
  apply_up(ctx, first(69));
  const std::string named =
      "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
      "AND tbl_name = 'investment_ledger_entries' AND name LIKE 'idx_%' ORDER BY name)";
  // The query is fixed text with constants, since only its plan is wanted. It filters on the entry
  // type, so it is a read that the dropped index might have served.
  const std::string principal =
      "EXPLAIN QUERY PLAN SELECT id, reference_id FROM investment_ledger_entries WHERE tenant_id "
      "= 't' AND investment_id = 'i' AND entry_type = 'principal_in' AND reference_type = "
      "'financial_transaction' AND deleted_at IS NULL";
  // The last column of a plan row is its readable detail; the lines are joined so that one search
  // covers the whole plan.
  const auto plan = [&](const std::string& sql) {
    std::string out;
    for (const auto& row : ctx.query(sql)) out += row.back() + "\n";
    return out;
  };
  EXPECT_EQ(count(ctx, named),
            "idx_investment_ledger_accrual_reference,idx_investment_ledger_investment,"
            "idx_investment_ledger_type");

  // This runs to the end of the list and not just m0070, so the index names expected here also
  // hold for the finished device schema.
  apply_up(ctx, from(70));
  EXPECT_EQ(count(ctx, named),
            "idx_investment_ledger_accrual_reference,idx_investment_ledger_investment");
  // The text in brackets names the columns used for the search: tenant and investment narrow it
  // down, and the entry type is tested on the rows found. The match relies on the wording of
  // SQLite's plan output.
  EXPECT_NE(plan(principal).find("USING INDEX idx_investment_ledger_investment (tenant_id=? AND "
                                 "investment_id=?)"),
            std::string::npos)
      << plan(principal);

  MigrationList last = from(70);
  apply_down(ctx, last);
  EXPECT_EQ(count(ctx, named),
            "idx_investment_ledger_accrual_reference,idx_investment_ledger_investment,"
            "idx_investment_ledger_type");
}

// The data fills of m0029 (a transaction's branch) and m0033 (a return
// line's order line).
TEST(LaterSchemaSqlite, BranchAndOrderLineBackfills) {
  TempDir dir;
  RawSqliteContext ctx((dir / "backfill.sqlite").string());
  // Stopping at 28 lets the rows exist before m0029 and m0033, whose fills work on what is stored
  // when they run.
  apply_up(ctx, first(28));
  ctx.run_script(insert_tenant(kTenantA, "a"));
  std::string fixture = R"(
INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ('u1', '%T', 'a@x', 'x', 'A', 'active');
INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ('unit1', '%T', 'count', 'pc', 'Piece');
INSERT INTO products (id, tenant_id, sku, name) VALUES ('p1', '%T', 'S1', 'Tea'), ('p2', '%T', 'S2', 'Sugar');
INSERT INTO locations (id, tenant_id, name, code) VALUES ('l1', '%T', 'One', 'ONE'), ('l2', '%T', 'Two', 'TWO');
INSERT INTO customers (id, tenant_id, code, name) VALUES ('c1', '%T', 'C1', 'Ali');
INSERT INTO sales_orders (id, tenant_id, customer_id, location_id, order_date, created_by) VALUES
  ('so1', '%T', 'c1', 'l1', '2026-01-01', 'u1'), ('so2', '%T', 'c1', 'l1', '2026-01-01', 'u1'),
  ('so3', '%T', 'c1', 'l2', '2026-01-01', 'u1');
INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, unit_price, line_total) VALUES
  ('soi_b', '%T', 'so1', 'p1', '1', '1', '1'), ('soi_a', '%T', 'so1', 'p1', '1', '1', '1'),
  ('soi_c', '%T', 'so1', 'p2', '1', '1', '1');
INSERT INTO transactions (id, tenant_id, tx_type, tx_date, amount, created_by, reference_type, reference_id, deleted_at) VALUES
  ('tx1', '%T', 'in', '2026-01-02', 10, 'u1', 'sales_order', 'so3', NULL),
  ('tx2', '%T', 'in', '2026-01-02', 10, 'u1', NULL, NULL, NULL),
  ('tx3', '%T', 'in', '2026-01-02', 10, 'u1', NULL, NULL, NULL),
  ('tx4', '%T', 'in', '2026-01-02', 10, 'u1', 'payment', NULL, NULL),
  ('tx5', '%T', 'in', '2026-01-02', 10, 'u1', 'sales_order', 'so1', '2026-01-03'),
  ('tx6', '%T', 'in', '2026-01-02', 10, 'u1', NULL, NULL, NULL);
INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, applies_to_id, amount) VALUES
  ('a1', '%T', 'tx2', 'sales_order', 'so1', 5), ('a2', '%T', 'tx2', 'sales_order', 'so2', 5),
  ('a3', '%T', 'tx3', 'sales_order', 'so1', 5), ('a4', '%T', 'tx3', 'sales_order', 'so3', 5),
  ('a5', '%T', 'tx4', 'sales_order', 'so1', 5), ('a6', '%T', 'tx4', 'expense', 'e1', 5);
INSERT INTO sales_returns (id, tenant_id, sales_order_id, return_date) VALUES
  ('sr1', '%T', 'so1', '2026-01-04'), ('sr2', '%T', NULL, '2026-01-04');
INSERT INTO sales_return_items (id, tenant_id, sales_return_id, product_id, unit_id, stock_quantity, condition, restock_action) VALUES
  ('sri1', '%T', 'sr1', 'p1', 'unit1', 1, 'good', 'restock'), ('sri2', '%T', 'sr1', 'p2', 'unit1', 1, 'good', 'restock'),
  ('sri3', '%T', 'sr2', 'p1', 'unit1', 1, 'good', 'restock');
)";
  // The whole script is one string, so the placeholder is replaced throughout before a single run.
  // Orders so1 and so2 belong to location l1 and so3 to l2, which decides the branches below.
  for (auto pos = fixture.find("%T"); pos != std::string::npos; pos = fixture.find("%T")) {
    fixture.replace(pos, 2, kTenantA);
  }
  ctx.run_script(fixture);
  apply_up(ctx, from(29));

  const TextRows branches =
      ctx.query("SELECT id, COALESCE(location_id, '-') FROM transactions ORDER BY id");
  // tx1 names so3 and gets l2. tx2 is split over so1 and so2, both at l1, and gets l1. tx3 is
  // split over l1 and l2, so no single branch fits. tx4 is partly allocated to an expense, tx5 is
  // deleted and tx6 has neither reference nor allocation; these stay empty.
  const TextRows expected_branches = {{"tx1", "l2"}, {"tx2", "l1"}, {"tx3", "-"},
                                      {"tx4", "-"},  {"tx5", "-"},  {"tx6", "-"}};
  EXPECT_EQ(branches, expected_branches);
  const TextRows lines = ctx.query(
      "SELECT id, COALESCE(sales_order_item_id, '-') FROM sales_return_items ORDER BY id");
  // Product p1 is on two lines of so1. soi_b was inserted before soi_a, yet soi_a is expected, so
  // the smaller id decides and not the order of insertion. sri2 has one matching line, and sri3
  // belongs to a return without an order, so it stays empty.
  const TextRows expected_lines = {{"sri1", "soi_a"}, {"sri2", "soi_c"}, {"sri3", "-"}};
  EXPECT_EQ(lines, expected_lines);
}

// Each test gets a database of its own and one connection to it, so versions start afresh and
// tests can expect exact numbers. ctx_ is declared after db_ and is therefore destroyed before the
// database it was opened on.
class LaterSchemaPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    FV_REQUIRE_PG();
    db_ = std::make_unique<PgTestDatabase>();
    ctx_ = std::make_unique<RawPgContext>(db_->conninfo());
  }
  RawPgContext& ctx() { return *ctx_; }
  // The counterpart of count for PostgreSQL: first column of the first row, as text, throwing when
  // there is no row. A boolean selected alone comes back as "t" or "f", but joined to text with ||
  // it reads "true" or "false", which is why both spellings occur in the tests.
  std::string one(const std::string& sql) { return ctx_->query(sql).at(0).at(0); }

  std::unique_ptr<PgTestDatabase> db_;
  std::unique_ptr<RawPgContext> ctx_;
};

TEST_F(LaterSchemaPostgres, UpDownUpGivesTheSameSchema) {
  apply_up(ctx(), migrations::migrations());
  // The snapshot is taken before the downs, so the second way up is compared with a schema that
  // was built on an empty database.
  const PgSchemaSnapshot first_up = pg_schema_snapshot(ctx());
  EXPECT_EQ(one("SELECT COUNT(*) FROM permissions"), "260");
  // The sum comes to 2 * 84 + 1 = 169 triggers. tgisinternal leaves out the ones PostgreSQL
  // creates itself for foreign keys. A migration that attaches or removes a sync trigger has to
  // change this figure.
  EXPECT_EQ(
      one("SELECT COUNT(*) FROM pg_trigger WHERE tgname LIKE 'trg_sync_%' AND NOT tgisinternal"),
      std::to_string(2 * (68 + 3 + 4 + 2 + 3 + 4) + 1));
  // to_regclass gives NULL for a name that does not exist, where a plain cast to regclass would
  // raise an error.
  EXPECT_EQ(one("SELECT to_regclass('sync_changes') IS NULL"), "t");
  // The trigger function reads tenant_id and the record key and stamps
  // version and updated_at: every table it is attached to has them.
  EXPECT_EQ(
      one(R"(SELECT COALESCE(string_agg(c.relname || ':' || need.col, ','), '') FROM pg_trigger tg
                   JOIN pg_class c ON c.oid = tg.tgrelid
                   CROSS JOIN (VALUES ('tenant_id'), ('version'), ('updated_at')) AS need(col)
                  WHERE tg.tgname = 'trg_sync_' || c.relname
                    AND NOT EXISTS (SELECT 1 FROM information_schema.columns ic
                                     WHERE ic.table_name = c.relname AND ic.column_name = need.col))"),
      "");

  // m0035: the thirteen nullable keys clear only their own column.
  EXPECT_EQ(one("SELECT COUNT(*) FROM pg_constraint WHERE contype = 'f' AND "
                "pg_get_constraintdef(oid) LIKE "
                "'%ON DELETE SET NULL (%'"),
            "13");
  // The key has two columns, tenant_id and driver_id. Without the column list, SET NULL would
  // clear both when a driver is deleted, and the delivery would lose its tenant; naming driver_id
  // limits it to that column.
  EXPECT_EQ(one("SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conname = "
                "'fk_deliveries_driver'"),
            "FOREIGN KEY (tenant_id, driver_id) REFERENCES drivers(tenant_id, id) ON UPDATE "
            "CASCADE ON DELETE SET "
            "NULL (driver_id)");

  // m0053: the ledger's three checks, named.
  EXPECT_EQ(
      one("SELECT string_agg(conname, ',' ORDER BY conname) FROM pg_constraint WHERE conrelid = "
          "'inventory_ledger'::regclass AND contype = 'c'"),
      "ck_inventory_ledger_movement_type,ck_inventory_ledger_quantity_sign,ck_inventory_ledger_"
      "reference_type");

  apply_down(ctx(), migrations::migrations());
  // The downs together must remove each table the list created. A leftover would otherwise meet
  // the second run of the ups.
  EXPECT_TRUE(pg_tables(ctx()).empty());

  apply_up(ctx(), migrations::migrations());
  const PgSchemaSnapshot second_up = pg_schema_snapshot(ctx());
  // Two empty snapshots would also be equal, so the first is checked for content before the
  // comparison counts for anything.
  EXPECT_FALSE(first_up.empty());
  EXPECT_TRUE(first_up == second_up) << describe_difference(first_up, second_up);
}

// Tables present on both back ends have the same columns in the same order.
TEST_F(LaterSchemaPostgres, ColumnParityWithSqlite) {
  // Both databases get the complete list, so the comparison is between the finished schemas and
  // not between single migrations.
  apply_up(ctx(), migrations::migrations());
  TempDir dir;
  RawSqliteContext lite((dir / "parity.sqlite").string());
  apply_up(lite, migrations::migrations());
  // Columns whose place differs by design: on PostgreSQL the columns that
  // m0028 adds to sales_order_items are appended, on SQLite the rebuilt
  // table has them after product_id.
  const std::set<std::string> placed_differently = {"sales_order_items"};
  // Only the server has the sync epoch; only the desktop keeps sync_changes.
  for (const std::string& table : pg_tables(ctx())) {
    // The loop goes over the server's tables, so a table found only on the desktop, such as
    // sync_changes, is not compared.
    auto pg = pg_columns(ctx(), table);
    auto sq = sqlite_columns(lite, table);
    // The column is taken out of the server's list before comparing, so the remaining columns must
    // still agree in name and order.
    if (table == "tenant_sync_state")
      pg.erase(std::remove(pg.begin(), pg.end(), "sync_epoch"), pg.end());
    if (placed_differently.count(table)) {
      // Sorting both sides gives up the order for this table but still requires the same set of
      // columns.
      std::sort(pg.begin(), pg.end());
      std::sort(sq.begin(), sq.end());
    }
    EXPECT_EQ(pg, sq) << table;
  }
}

// With the full trigger function (before m0050): every change of a
// synchronised table advances the tenant's version, leaves one snapshot row
// per record and one change-log row per change.
TEST_F(LaterSchemaPostgres, FullChangeCaptureAndPushFunctions) {
  // Position 49 is the last state with full snapshots and a change log. From here on the tenant's
  // version counter goes up with each change, and the numbers 1 to 7 below follow the order of the
  // statements, so a new statement in between shifts them.
  apply_up(ctx(), first(49));
  const std::string a = kTenantA;
  ctx().run_script(insert_tenant(a, "a"));
  // Inserting the tenant is itself a recorded change, so the counter and the row both stand at 1.
  EXPECT_EQ(one("SELECT head_version FROM tenant_sync_state WHERE tenant_id = '" + a + "'"), "1");
  EXPECT_EQ(one("SELECT version FROM tenants WHERE id = '" + a + "'"), "1");

  // The insert asks for version 42, but the stored row has 2: the trigger takes the next number of
  // the tenant and overwrites what the writer sent.
  ctx().run_script(
      "INSERT INTO locations (id, tenant_id, name, code, version) VALUES "
      "('0190a000-0000-7000-8000-0000000000c1', '" +
      a + "', 'Main', 'MAIN', 42)");
  const std::string loc = "'0190a000-0000-7000-8000-0000000000c1'";
  EXPECT_EQ(one("SELECT version FROM locations WHERE id = " + loc), "2");
  EXPECT_EQ(one("SELECT version || '|' || (row_data::jsonb ->> 'name') || '|' || (deleted_at IS "
                "NULL) FROM "
                "sync_row_state WHERE table_name = 'locations' AND record_id = " +
                loc),
            "2|Main|true");

  // Soft delete: a 'delete' with the tombstone keys.
  ctx().run_script("UPDATE locations SET deleted_at = NOW() WHERE id = " + loc);
  // The log entry is found by its version, 3, which follows the tenant's 1 and the location's 2.
  // Its payload has exactly three keys, so a deletion carries no other data of the row.
  EXPECT_EQ(one("SELECT action || '|' || (SELECT string_agg(k, ',' ORDER BY k) FROM "
                "json_object_keys(payload) k) "
                "FROM sync_changes WHERE version = 3"),
            "delete|deleted_at,id,version");
  EXPECT_EQ(one("SELECT (deleted_at IS NOT NULL) FROM sync_row_state WHERE record_id = " + loc),
            "t");
  // A further update of the deleted row is an upsert and clears the state.
  ctx().run_script("UPDATE locations SET name = 'Old main' WHERE id = " + loc);
  // The row's own deleted_at is still set at this point; the state follows the kind of the last
  // change, and this update did not set deleted_at anew.
  EXPECT_EQ(one("SELECT action FROM sync_changes WHERE version = 4"), "upsert");
  EXPECT_EQ(one("SELECT (deleted_at IS NULL) FROM sync_row_state WHERE record_id = " + loc), "t");

  // The push upsert applies a row and returns the version it received.
  const std::string pushed =
      R"({"id":"0190a000-0000-7000-8000-0000000000c2","tenant_id":")" + a +
      R"(","name":"Store","code":"STORE","location_type":"store","is_default":false,"is_active":true,"version":0,"created_at":null})";
  // The pushed text says version 0 and a null created_at. The function returns 5, the next number,
  // and the stored row has that version and a real creation time.
  EXPECT_EQ(one("SELECT sync_upsert_row('locations', '" + pushed + "'::jsonb)"), "5");
  EXPECT_EQ(one("SELECT name || '|' || version || '|' || (created_at IS NOT NULL) FROM locations "
                "WHERE code = 'STORE'"),
            "Store|5|true");
  // Unchanged push: no new version (m0047).
  EXPECT_EQ(one("SELECT sync_upsert_row('locations', '" + pushed + "'::jsonb)"), "5");
  // The counter still stands at 5, so the repeated push of equal data did not use up a number
  // either.
  EXPECT_EQ(one("SELECT head_version FROM tenant_sync_state"), "5");

  // Delete by id: another tenant's id matches nothing.
  EXPECT_EQ(one("SELECT sync_delete_row('locations', '0190a000-0000-7000-8000-0000000000c2', '" +
                std::string(kTenantB) + "') IS NULL"),
            "t");
  // With the right tenant the same call deletes the row and returns 6, so the NULL before it was
  // due to the tenant and not to the id.
  EXPECT_EQ(one("SELECT sync_delete_row('locations', '0190a000-0000-7000-8000-0000000000c2', '" +
                a + "')"),
            "6");

  // Only synchronised tables are accepted; the name never reaches SQL text.
  for (const char* bad : {"permissions", "locations; DROP TABLE tenants", "no_such_table"}) {
    // The three names stand for different cases: a real table that is not synchronised, a name
    // carrying a second statement, and a table that does not exist. Both functions must raise an
    // error for each.
    EXPECT_ANY_THROW(ctx().query("SELECT sync_upsert_row('" + std::string(bad) + "', '{}'::jsonb)"))
        << bad;
    EXPECT_ANY_THROW(
        ctx().query("SELECT sync_delete_row('" + std::string(bad) + "', '" + a + "', '" + a + "')"))
        << bad;
  }
  // The tenants table is still there with its one row, so the DROP inside the second name did not
  // run.
  EXPECT_EQ(one("SELECT COUNT(*) FROM tenants"), "1");

  // Hard delete: a tombstone under the next version.
  ctx().run_script("DELETE FROM locations WHERE id = " + loc);
  // The delete of the first location comes after version 6, so its entry has 7 and is the newest
  // in the log.
  EXPECT_EQ(one("SELECT action || '|' || version FROM sync_changes ORDER BY version DESC LIMIT 1"),
            "delete|7");

  // A unit profile is recorded, upserted and deleted under its product id.
  const std::string unit = "0190a000-0000-7000-8000-0000000000a1",
                    product = "0190a000-0000-7000-8000-0000000000a2";
  // The unit and the product go in first because the profile refers to them. The profile has
  // product_id as its key and no id column, so it tests the path where the record key has another
  // name.
  ctx().run_script(
      "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ('" + unit +
      "', '" + a +
      "', 'count', 'pc', 'Piece');"
      "INSERT INTO products (id, tenant_id, sku, name) VALUES ('" +
      product + "', '" + a +
      "', 'SKU-1', 'Tea');"
      "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
      "default_purchase_unit_id, "
      "default_sales_unit_id) VALUES ('" +
      product + "', '" + a + "', '" + unit + "', '" + unit + "', '" + unit + "');");
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_row_state WHERE table_name = 'product_uom_profile' AND "
                "record_id = '" +
                product + "'"),
            "1");
  const std::string profile =
      R"({"product_id":")" + product + R"(","tenant_id":")" + a + R"(","stock_unit_id":")" + unit +
      R"(","default_purchase_unit_id":")" + unit + R"(","default_sales_unit_id":")" + unit +
      R"(","default_loose_unit_id":")" + unit + R"(","version":0})";
  // An upsert of an existing row fires the insert and then the update
  // trigger; the row and its snapshot carry the last version minted.
  const std::string version =
      one("SELECT sync_upsert_row('product_uom_profile', '" + profile + "'::jsonb)");
  // The number is compared with the counter instead of a constant, since one upsert here uses more
  // than one version. The row, the snapshot and the returned value must agree on the last of them.
  EXPECT_EQ(version, one("SELECT head_version FROM tenant_sync_state"));
  EXPECT_EQ(one("SELECT version || '|' || default_loose_unit_id FROM product_uom_profile"),
            version + "|" + unit);
  EXPECT_EQ(one("SELECT version FROM sync_row_state WHERE table_name = 'product_uom_profile'"),
            version);
  // A delete uses a single version, hence exactly one more than the upsert returned.
  EXPECT_EQ(one("SELECT sync_delete_row('product_uom_profile', '" + product + "', '" + a + "')"),
            std::to_string(std::stol(version) + 1));
  EXPECT_EQ(one("SELECT (deleted_at IS NOT NULL) FROM sync_row_state WHERE table_name = "
                "'product_uom_profile' AND "
                "record_id = '" +
                product + "'"),
            "t");
}

// After m0050 the snapshot is thin: live rows hold JSON null and nothing is
// logged; audit rows are numbered into the tenant's sequence (m0052).
TEST_F(LaterSchemaPostgres, ThinStateAndAuditNumbering) {
  // Position 51 has the thin snapshot but not yet the numbering of m0052, so the audit rows below
  // are stored before they can receive a number.
  apply_up(ctx(), first(51));
  const std::string a = kTenantA;
  ctx().run_script(insert_tenant(a, "a"));
  // Three audit rows: t1 < t2 = t3, ids ordered for the tie.
  for (const char* row : {"'0190a000-0000-7000-8000-0000000000d3', '2026-01-01T10:00:00Z'",
                          "'0190a000-0000-7000-8000-0000000000d1', '2026-01-02T10:00:00Z'",
                          "'0190a000-0000-7000-8000-0000000000d2', '2026-01-02T10:00:00Z'"}) {
    // The row text is an id and a time. Its first comma is replaced by the tenant, action and
    // resource type between commas, so "'id', 'time'" becomes the five values in the order of the
    // columns.
    ctx().run_script(
        "INSERT INTO audit_logs (id, tenant_id, action, resource_type, performed_at) VALUES (" +
        std::string(row).replace(std::string(row).find(','), 1, ", '" + a + "', 'x', 'y',") + ")");
  }
  // The counter is set to 10 so that the audit rows must continue the tenant's sequence, from 11
  // to 13; numbers starting at 1 would be noticed.
  ctx().run_script("UPDATE tenant_sync_state SET head_version = 10");
  // from(52) runs to the end of the list, so it is cut to one entry to look at m0052 alone.
  MigrationList audit = from(52);
  audit.resize(1);
  apply_up(ctx(), audit);

  EXPECT_EQ(one("SELECT head_version FROM tenant_sync_state"), "13");
  // The oldest row has the highest id, ending in d3, and must still get 11. The two rows with
  // equal times then follow by id, d1 before d2.
  EXPECT_EQ(one("SELECT string_agg(version::text, ',' ORDER BY performed_at, id) FROM audit_logs"),
            "11,12,13");
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_row_state WHERE table_name = 'audit_logs' AND "
                "json_typeof(row_data) = "
                "'null'"),
            "3");

  // The later migrations write report rows of the tenant (new versions).
  apply_up(ctx(), from(53));
  // The counter is read after the remaining migrations, because how many versions they use is not
  // fixed here. The expectations below are offsets: insert + 1, soft delete + 2, hard delete + 3,
  // audit row + 4.
  const long head = std::stol(one("SELECT head_version FROM tenant_sync_state"));
  ctx().run_script(
      "INSERT INTO locations (id, tenant_id, name, code) VALUES "
      "('0190a000-0000-7000-8000-0000000000c1', '" +
      a + "', 'Main', 'MAIN')");
  EXPECT_EQ(one("SELECT version FROM locations"), std::to_string(head + 1));
  EXPECT_EQ(one("SELECT json_typeof(row_data) || '|' || (deleted_at IS NULL) FROM sync_row_state "
                "WHERE table_name "
                "= 'locations'"),
            "null|true");
  // A soft delete leaves the row in its table, so the snapshot still holds JSON null and just its
  // deleted_at is set.
  ctx().run_script("UPDATE locations SET deleted_at = NOW()");
  EXPECT_EQ(one("SELECT json_typeof(row_data) || '|' || (deleted_at IS NULL) FROM sync_row_state "
                "WHERE table_name "
                "= 'locations'"),
            "null|false");
  // After a hard delete the table has no row to read from any more, so the snapshot must hold an
  // object itself.
  ctx().run_script("DELETE FROM locations");
  EXPECT_EQ(one("SELECT json_typeof(row_data) FROM sync_row_state WHERE table_name = 'locations'"),
            "object");

  ctx().run_script(
      "INSERT INTO audit_logs (id, tenant_id, action, resource_type) VALUES "
      "('0190a000-0000-7000-8000-0000000000d4', '" +
      a + "', 'x', 'y')");
  // This also shows that a new audit row draws its number from the same counter as other tables,
  // right after the three changes to the location.
  EXPECT_EQ(one("SELECT version FROM audit_logs WHERE id = '0190a000-0000-7000-8000-0000000000d4'"),
            std::to_string(head + 4));

  // Back to the full state: live rows get their images again, the change log
  // is rebuilt with one row per snapshot row.
  ctx().run_script(
      "INSERT INTO locations (id, tenant_id, name, code) VALUES "
      "('0190a000-0000-7000-8000-0000000000c2', '" +
      a + "', 'Store', 'STORE')");
  // The downs run from the end of the list back through m0050. The second location was stored as
  // JSON null, so its name can be in the snapshot only if the down reads it back from the
  // locations table.
  apply_down(ctx(), from(50));
  EXPECT_EQ(one("SELECT row_data::jsonb ->> 'name' FROM sync_row_state WHERE record_id = "
                "'0190a000-0000-7000-8000-0000000000c2'"),
            "Store");
  // c1 is gone from its table, so no image can be read back for it. Its tombstone must survive
  // with the deleted_at key and the deleted mark.
  EXPECT_EQ(one("SELECT (row_data::jsonb ? 'deleted_at') || '|' || (deleted_at IS NOT NULL) FROM "
                "sync_row_state "
                "WHERE record_id = '0190a000-0000-7000-8000-0000000000c1'"),
            "true|true");
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_row_state WHERE json_typeof(row_data) = 'null'"), "0");
  // The log was dropped on the way up, so its old entries cannot return; equal counts are the
  // measure for the rebuilt one.
  EXPECT_EQ(
      one("SELECT (SELECT COUNT(*) FROM sync_changes) = (SELECT COUNT(*) FROM sync_row_state)"),
      "t");
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_row_state WHERE table_name = 'audit_logs'"), "0");
}

// A push names a record by its id: the upsert writes over a stored row only
// within the pushing tenant (as sync_delete_row deletes). A push of tenant B
// naming tenant A's location, or A's audit row, is refused and A's row stays
// as it was; A's own push still updates it.
TEST_F(LaterSchemaPostgres, APushNamingAnotherTenantsRecordIsRefused) {
  apply_up(ctx(), migrations::migrations());
  const std::string a = kTenantA, b = kTenantB;
  // The two inserts are joined with a semicolon because insert_tenant ends without one.
  ctx().run_script(insert_tenant(a, "a") + ";" + insert_tenant(b, "b"));
  const std::string location = "0190a000-0000-7000-8000-0000000000c1";
  const std::string audit = "0190a000-0000-7000-8000-0000000000d1";
  ctx().run_script("INSERT INTO locations (id, tenant_id, name, code) VALUES ('" + location +
                   "', '" + a +
                   "', 'Main', 'MAIN');"
                   "INSERT INTO audit_logs (id, tenant_id, action, resource_type) VALUES ('" +
                   audit + "', '" + a + "', 'x', 'y')");
  // The pushes are alike apart from tenant and name, so whether one is accepted depends on the
  // tenant it states.
  const auto location_push = [&](const std::string& tenant, const std::string& name) {
    return R"({"id":")" + location + R"(","tenant_id":")" + tenant + R"(","name":")" + name +
           R"(","code":"MAIN","location_type":"store","is_default":false,"is_active":true,"version":0})";
  };
  // The version is part of the text, so a refused push that still renumbered the row would be
  // noticed as well.
  const std::string stored =
      "SELECT tenant_id || '|' || name || '|' || version FROM locations WHERE id = '" + location +
      "'";
  // The state is read and kept instead of written out, which frees the test from knowing which
  // version the location received.
  const std::string before = one(stored);

  EXPECT_ANY_THROW(ctx().query("SELECT sync_upsert_row('locations', '" + location_push(b, "Taken") +
                               "'::jsonb)"));
  EXPECT_EQ(one(stored), before);
  const std::string audit_push =
      R"({"id":")" + audit + R"(","tenant_id":")" + b + R"(","action":"x","resource_type":"y"})";
  EXPECT_ANY_THROW(
      ctx().query("SELECT sync_upsert_row('audit_logs', '" + audit_push + "'::jsonb)"));
  EXPECT_EQ(one("SELECT tenant_id FROM audit_logs WHERE id = '" + audit + "'"), a);
  // The push must not have landed as a second row under the other tenant either.
  EXPECT_EQ(one("SELECT COUNT(*) FROM locations WHERE tenant_id = '" + b + "'"), "0");

  // The same id pushed by its owner succeeds and returns the new version. Without this, a function
  // that refused each push would pass the checks above.
  const std::string version =
      one("SELECT sync_upsert_row('locations', '" + location_push(a, "Main hall") + "'::jsonb)");
  EXPECT_EQ(one(stored), a + "|Main hall|" + version);
}

// The thin-state migration refuses an older database until the read-path
// marker has been recorded for ten minutes.
TEST_F(LaterSchemaPostgres, ThinStateGuard) {
  apply_up(ctx(), first(49));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string table(migrations::kSharedRecordTable);
  // apply_up does not write the runner's record table, so the test creates it, under the name
  // constant the migrations share, and fills in just the rows it needs.
  ctx().run_script("CREATE TABLE " + table +
                   " (version varchar PRIMARY KEY, applied_at bigint NOT NULL)");
  // The first migration is recorded a day (86400 s) back, which makes this an older database. The
  // marker is 60 s old, well short of the 600 s required.
  ctx().run_script("INSERT INTO " + table + " VALUES ('m0001_foundation_auth', " +
                   std::to_string(now - 86400) + "), ('m0049_sync_read_path_marker', " +
                   std::to_string(now - 60) + ")");
  const MigrationList thin = from(50);
  // up is called directly here, so the test opens the transaction itself. A failed statement
  // leaves a PostgreSQL transaction unusable until it is rolled back, hence the ROLLBACK before
  // the table is updated.
  ctx().run_script("BEGIN");
  try {
    thin.front()->up(ctx());
    // Reached only if up returns normally. ADD_FAILURE records the failure so that a missing
    // refusal cannot pass unseen.
    ADD_FAILURE() << "the guard let the run through";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "The read-path release (m0049) must have been serving for 10 minutes "
                  "first; on a dev/test DB with no live desktops, set the marker's applied_at "
                  "600 s into the past."),
              std::string::npos)
        << e.what();
  }
  ctx().run_script("ROLLBACK");

  // 601 s is just beyond the limit of 600. now was taken at the start of the test, so time spent
  // since then only makes the marker older.
  ctx().run_script("UPDATE " + table + " SET applied_at = " + std::to_string(now - 601) +
                   " WHERE version = 'm0049_sync_read_path_marker'");
  ctx().run_script("BEGIN");
  EXPECT_NO_THROW(thin.front()->up(ctx()));
  ctx().run_script("COMMIT");
}

// Server-only catalogue changes: the later report definitions, the
// parameter edits of m0055 and m0062 and their downs, and the default
// evaluation sheet of m0024.
TEST_F(LaterSchemaPostgres, ServerReportAndEvaluationSeeds) {
  // The tenant is added after m0016, so that the seeding migrations that follow find it.
  apply_up(ctx(), first(16));
  const std::string a = kTenantA;
  ctx().run_script(insert_tenant(a, "a"));
  apply_up(ctx(), from(17));

  // The server has 44 live definitions against the 37 of the desktop test; the other 7 come from
  // migrations that do nothing there.
  EXPECT_EQ(one("SELECT COUNT(*) FROM report_definitions WHERE deleted_at IS NULL"), "44");
  // The query unfolds the parameter array and counts the entries called method, so 1 means that
  // the parameter was added once and 2 that an edit was applied twice.
  const std::string method_count =
      "SELECT COUNT(*) FROM report_definitions d, jsonb_array_elements(d.parameters_schema -> "
      "'parameters') e WHERE "
      "d.code = 'transaction_register' AND d.deleted_at IS NULL AND e ->> 'name' = 'method'";
  EXPECT_EQ(one(method_count), "1");
  // PostgreSQL rewrites spacing and key order when it stores jsonb. The expected text therefore
  // goes through the same cast before the two are compared.
  EXPECT_EQ(
      one("SELECT parameters_schema::text FROM report_definitions WHERE code = 'sales_by_product'"),
      one("SELECT '" + std::string(shared::kSalesByProductSchemaWithProduct) + "'::jsonb::text"));
  EXPECT_EQ(one("SELECT COUNT(*) || '|' || SUM(max_marks) FROM evaluation_categories"),
            "7|100.0000");
  EXPECT_EQ(one("SELECT meaning FROM evaluation_grade_bands WHERE label = 'Poor'"),
            "Poor \u2014 warning + improvement plan");
  EXPECT_EQ(one("SELECT COUNT(*) FROM evaluation_grade_bands WHERE max_score IS NULL"), "1");

  // This takes back the parameter edits of m0055 and m0062 together with the migrations after
  // them, so the reports must show their plain parameters again.
  apply_down(ctx(), from(55));
  EXPECT_EQ(one(method_count), "0");
  // WITH ORDINALITY numbers the array's elements, so the names are joined in their stored order
  // and a parameter left in the wrong place would show.
  EXPECT_EQ(one("SELECT string_agg(e ->> 'name', ',' ORDER BY o) FROM report_definitions d, "
                "jsonb_array_elements(d.parameters_schema -> 'parameters') WITH ORDINALITY x(e, o) "
                "WHERE d.code = "
                "'transaction_register'"),
            "date_from,date_to,type");
  // The downs mark these reports deleted and keep the rows, which is why the counts of live
  // reports filter on deleted_at.
  EXPECT_EQ(one("SELECT COUNT(*) FROM report_definitions WHERE code IN ('cash_book', "
                "'product_insight') AND "
                "deleted_at IS NOT NULL"),
            "2");
  EXPECT_EQ(
      one("SELECT parameters_schema::text FROM report_definitions WHERE code = 'sales_by_product'"),
      one("SELECT '" + std::string(shared::kSalesByProductSchemaPlain) + "'::jsonb::text"));

  apply_up(ctx(), from(55));
  EXPECT_EQ(one(method_count), "1");
  // After the second way up there is one live cash_book and not an additional copy.
  EXPECT_EQ(one("SELECT COUNT(*) FROM report_definitions WHERE code = 'cash_book' AND deleted_at "
                "IS NULL"),
            "1");
}

// m0019's down folds every live round-off charge of a document into its
// total (several add up), and leaves them soft-deleted as "other" charges.
TEST_F(LaterSchemaPostgres, RoundOffFoldAddsEveryCharge) {
  apply_up(ctx(), first(19));
  const std::string a = kTenantA;
  ctx().run_script(insert_tenant(a, "a"));
  const std::string u = "0190a000-0000-7000-8000-0000000000e1",
                    c = "0190a000-0000-7000-8000-0000000000e2",
                    l = "0190a000-0000-7000-8000-0000000000e3",
                    so = "0190a000-0000-7000-8000-0000000000e4";
  // The order starts at 100 with three round-off charges: 0.5 without a label, 0.25 with its own
  // label, and 9 already deleted. Each one tests a different part of the fold.
  ctx().run_script(
      "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ('" + u +
      "', '" + a +
      "', 'a@x', 'x', 'A', 'active');"
      "INSERT INTO customers (id, tenant_id, code, name) VALUES ('" +
      c + "', '" + a +
      "', 'C1', 'Ali');"
      "INSERT INTO locations (id, tenant_id, name, code) VALUES ('" +
      l + "', '" + a +
      "', 'One', 'ONE');"
      "INSERT INTO sales_orders (id, tenant_id, customer_id, location_id, order_date, created_by, "
      "total_amount) "
      "VALUES ('" +
      so + "', '" + a + "', '" + c + "', '" + l + "', '2026-01-01', '" + u +
      "', 100);"
      "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount, label, "
      "deleted_at) VALUES "
      "(gen_random_uuid(), '" +
      a + "', '" + so +
      "', 'round_off', 0.5, NULL, NULL),"
      "(gen_random_uuid(), '" +
      a + "', '" + so +
      "', 'round_off', 0.25, 'Cash rounding', NULL),"
      "(gen_random_uuid(), '" +
      a + "', '" + so + "', 'round_off', 9, NULL, NOW());");
  // The list is cut to m0019, the last migration applied here, so the down runs against the schema
  // it was written for.
  MigrationList m0019 = from(19);
  m0019.resize(1);
  apply_down(ctx(), m0019);
  // 100 + 0.5 + 0.25 = 100.75. The deleted charge of 9 is left out; counting it would give 109.75.
  EXPECT_EQ(one("SELECT total_amount FROM sales_orders"), "100.7500");
  // Sorted by amount the rows are 0.25, 0.5 and 9. An existing label is kept, a missing one
  // becomes "Round off", and the already deleted charge changes its kind too, since the older
  // check would not admit round_off on it.
  EXPECT_EQ(one("SELECT string_agg(charge_kind || ':' || label || ':' || (deleted_at IS NOT NULL), "
                "',' ORDER BY "
                "amount) FROM sales_order_charges"),
            "other:Cash rounding:true,other:Round off:true,other:Round off:true");
  // The older check is in force again, so a new charge of this kind is refused.
  EXPECT_ANY_THROW(ctx().run_script(
      "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind) "
      "VALUES (gen_random_uuid(), '" +
      a + "', '" + so + "', 'round_off')"));
}

// m0032 on the server: one credit note per completed return with a refund,
// a customer and a completing actor; a second run adds none.
TEST_F(LaterSchemaPostgres, SalesReturnCreditBackfill) {
  apply_up(ctx(), first(31));
  const std::string a = kTenantA;
  ctx().run_script(insert_tenant(a, "a"));
  const std::string u = "0190a000-0000-7000-8000-0000000000e1",
                    c = "0190a000-0000-7000-8000-0000000000e2",
                    l = "0190a000-0000-7000-8000-0000000000e3";
  // All three returns are completed and have a customer. The first meets every condition, the
  // second lacks the actor and the third has a refund of 0, so each of the latter two fails on one
  // condition only.
  const std::string credited = "0190a000-0000-7000-8000-0000000000f1",
                    no_actor = "0190a000-0000-7000-8000-0000000000f2",
                    no_refund = "0190a000-0000-7000-8000-0000000000f3";
  ctx().run_script(
      "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ('" + u +
      "', '" + a +
      "', 'a@x', 'x', 'A', 'active');"
      "INSERT INTO customers (id, tenant_id, code, name) VALUES ('" +
      c + "', '" + a +
      "', 'C1', 'Ali');"
      "INSERT INTO locations (id, tenant_id, name, code) VALUES ('" +
      l + "', '" + a +
      "', 'One', 'ONE');"
      "INSERT INTO sales_returns (id, tenant_id, customer_id, location_id, status, return_date, "
      "refund_total) VALUES "
      "('" +
      credited + "', '" + a + "', '" + c + "', '" + l +
      "', 'completed', '2026-02-01', 50),"
      "('" +
      no_actor + "', '" + a + "', '" + c + "', '" + l +
      "', 'completed', '2026-02-01', 20),"
      "('" +
      no_refund + "', '" + a + "', '" + c + "', '" + l +
      "', 'completed', '2026-02-01', 0);"
      "INSERT INTO sales_return_activity (id, tenant_id, sales_return_id, action, actor_id, "
      "actor_name, occurred_at) "
      "VALUES (gen_random_uuid(), '" +
      a + "', '" + credited + "', 'completed', '" + u +
      "', 'A', NOW()),"
      "(gen_random_uuid(), '" +
      a + "', '" + no_actor +
      "', 'completed', NULL, 'System', NOW()),"
      "(gen_random_uuid(), '" +
      a + "', '" + no_refund + "', 'completed', '" + u + "', 'A', NOW());");
  MigrationList m0032 = from(32);
  m0032.resize(1);
  // The same migration is applied twice on purpose: the second run finds the credit note of the
  // first and must neither fail nor add another.
  apply_up(ctx(), m0032);
  apply_up(ctx(), m0032);
  EXPECT_EQ(one("SELECT COUNT(*) FROM transactions"), "1");
  // The note takes its amount from refund_total, its author from the actor of the completing
  // activity and its branch from the return. 50 reads "50.0000" because the column has four
  // decimals.
  EXPECT_EQ(one("SELECT reference_id || '|' || amount || '|' || method || '|' || created_by || '|' "
                "|| location_id "
                "|| '|' || notes FROM transactions"),
            credited + "|50.0000|credit|" + u + "|" + l + "|Sales return credit note (backfill)");
  // The permission comes with the same migration and must also be there just once after two runs.
  EXPECT_EQ(one("SELECT COUNT(*) FROM permissions WHERE code = 'sales_return:refund'"), "1");
}

// Server grants: live roles of the named slugs of every tenant, once.
TEST_F(LaterSchemaPostgres, GrantsReachLiveRolesOnce) {
  // The roles are created between m0021 and m0022: too late for the grants of m0020 and in time
  // for those of m0022 and later, so the checks cover both sides.
  apply_up(ctx(), first(21));
  const std::string a = kTenantA, b = kTenantB;
  ctx().run_script(insert_tenant(a, "a"));
  ctx().run_script(insert_tenant(b, "b"));
  int n = 0;
  for (const std::string& t : {a, b}) {
    // admin appears twice per tenant. The second is the fourth role of its tenant, and n % 4 == 0
    // marks it deleted, which happens for n = 4 and n = 8.
    for (const char* slug : {"owner", "admin", "manager", "admin"}) {
      ++n;
      // The counter is padded with zeros to the twelve digits of a UUID's last group: n = 3 gives
      // eleven zeros and a 3.
      ctx().run_script(
          "INSERT INTO roles (id, tenant_id, name, slug, deleted_at) VALUES "
          "('0190a000-0000-7000-8000-" +
          std::string(12 - std::to_string(n).size(), '0') + std::to_string(n) + "', '" + t +
          "', '" + slug + "', '" + slug + "', " + (n % 4 == 0 ? "NOW()" : "NULL") + ")");
    }
  }
  // Three live roles per tenant remain: owner, admin and manager. A grant to owner and admin
  // therefore makes 2 * 2 = 4 rows, and the seven production permissions for three roles make 7 *
  // 3 * 2 = 42.
  apply_up(ctx(), from(22));
  // m0022: owner and admin of both tenants (the deleted admins get nothing).
  EXPECT_EQ(one("SELECT COUNT(*) FROM role_permissions rp JOIN permissions p ON p.id = "
                "rp.permission_id WHERE "
                "p.code = 'product:cost_read'"),
            "4");
  // m0020 ran before the roles existed: no display grants.
  EXPECT_EQ(one("SELECT COUNT(*) FROM role_permissions rp JOIN permissions p ON p.id = "
                "rp.permission_id WHERE "
                "p.code LIKE 'display_position:%'"),
            "0");
  // m0040 names the permission by its computed id.
  EXPECT_EQ(one("SELECT COUNT(*) FROM role_permissions WHERE permission_id = '" +
                shared::permission_id_for_code("sales_order:write_off_bad_debt") + "'"),
            "4");
  // m0054: seven for owner, admin and manager roles.
  EXPECT_EQ(one("SELECT COUNT(*) FROM role_permissions rp JOIN permissions p ON p.id = "
                "rp.permission_id WHERE "
                "p.resource = 'production'"),
            "42");
  // Running a grant migration again adds nothing.
  MigrationList again = from(22);
  // Cut to m0022 alone, whose grants are already stored from the run above. Its up is called
  // directly, so the transaction around it is opened and committed by hand.
  again.resize(1);
  ctx().run_script("BEGIN");
  again.front()->up(ctx());
  ctx().run_script("COMMIT");
  // Still 4: a grant that exists is neither doubled nor reported as an error.
  EXPECT_EQ(one("SELECT COUNT(*) FROM role_permissions rp JOIN permissions p ON p.id = "
                "rp.permission_id WHERE "
                "p.code = 'product:cost_read'"),
            "4");
}

}  // namespace
}  // namespace ferrovane::testing
