// The foundation and business-table migrations (m0001 .. m0013) on the real
// engines: our SQLCipher build and a throw-away PostgreSQL database.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "migrations/migrator.hpp"
#include "support/pg.hpp"
#include "support/raw_migration_context.hpp"
#include "support/schema_inspection.hpp"
#include "support/temp_dir.hpp"

namespace ferrovane::testing {
namespace {

using migrations::MigrationList;

// Starts from an empty list on each call, so a test holds just what append_business_schema adds,
// in the order it adds it. Tests that go up and down, or run on two engines, keep one list in a
// local and pass that same list to each step.
MigrationList business_list_business() {
  MigrationList out;
  migrations::append_business_schema(out);
  return out;
}

// Compared as a whole vector with the names the list reports, so order and count matter as well as
// spelling. A further migration in the list needs its name at the matching position here and its
// tables in kTables, or the list and table-set tests fail.
const std::vector<std::string> kNames = {"m0001_foundation_auth",
                                         "m0002_catalog",
                                         "m0003_locations_inventory",
                                         "m0004_transfers_stock_takes",
                                         "m0005_trading_tables",
                                         "m0006_logistics_tables",
                                         "m0007_returns_tables",
                                         "m0008_finance_tables",
                                         "m0009_hr_tables",
                                         "m0010_investors_equity",
                                         "m0011_investments",
                                         "m0012_loyalty",
                                         "m0013_reporting"};

// Every table the thirteen migrations create.
const std::set<std::string> kTables = {"tenants",
                                       "users",
                                       "roles",
                                       "permissions",
                                       "user_roles",
                                       "role_permissions",
                                       "device_sessions",
                                       "refresh_tokens",
                                       "audit_logs",
                                       "sync_tombstones",
                                       "unit_catalog",
                                       "attribute_templates",
                                       "price_levels",
                                       "products",
                                       "product_uom_profile",
                                       "product_uom_edge",
                                       "product_uom_revision",
                                       "product_uom_cascade_group",
                                       "product_uom_preset_labels",
                                       "product_prices",
                                       "locations",
                                       "inventory_ledger",
                                       "stock_snapshots",
                                       "manual_adjustments",
                                       "stock_transfers",
                                       "stock_transfer_items",
                                       "stock_takes",
                                       "stock_take_items",
                                       "customers",
                                       "suppliers",
                                       "quotations",
                                       "quotation_items",
                                       "quotation_charges",
                                       "purchase_orders",
                                       "purchase_order_items",
                                       "sales_orders",
                                       "sales_order_items",
                                       "sales_order_charges",
                                       "sales_order_bill_salesmen",
                                       "drivers",
                                       "deliveries",
                                       "delivery_items",
                                       "delivery_activity",
                                       "sales_returns",
                                       "sales_return_items",
                                       "sales_return_activity",
                                       "purchase_returns",
                                       "purchase_return_items",
                                       "purchase_return_activity",
                                       "damage_cases",
                                       "damage_case_items",
                                       "damage_case_activity",
                                       "expense_categories",
                                       "expenses",
                                       "transactions",
                                       "transaction_allocations",
                                       "employees",
                                       "payroll_runs",
                                       "payroll_items",
                                       "document_sequences",
                                       "employee_attendance",
                                       "salary_advances",
                                       "advance_recoveries",
                                       "commission_entries",
                                       "investors",
                                       "share_classes",
                                       "equity_holders",
                                       "equity_transactions",
                                       "investments",
                                       "investment_earning_plans",
                                       "investment_plan_products",
                                       "investment_ledger_entries",
                                       "loyalty_program_settings",
                                       "customer_points_ledger",
                                       "report_definitions",
                                       "report_templates",
                                       "report_runs"};

// Drops order and duplicates, so a comparison with kTables asks just which tables exist. Both
// sides are sorted sets, which lets the inspection helpers return tables in whatever order the
// engine gives.
std::set<std::string> as_set(const std::vector<std::string>& v) {
  return {v.begin(), v.end()};
}

TEST(BusinessSchemaList, NamesInOrder) {
  const MigrationList list = business_list_business();
  std::vector<std::string> names;
  for (const auto& m : list) names.emplace_back(m->name());
  EXPECT_EQ(names, kNames);
  // regex_match has to consume the whole name, so an upper-case letter, a missing digit or a
  // trailing character fails.
  const std::regex form("m[0-9]{4}_[a-z0-9_]+");
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(std::regex_match(names[i], form)) << names[i];
    // Ties the number in the name to the position in the list, so a gap, a repeat or a swap shows
    // up. For "m0008_finance_tables" at index 7, substr(1, 4) gives "0008", which stoi reads as
    // decimal 8, equal to 7 + 1.
    EXPECT_EQ(std::stoi(names[i].substr(1, 4)), static_cast<int>(i + 1)) << names[i];
  }
}

// A back end without a driver is refused by the first step, before any
// statement reaches the connection.
TEST(BusinessSchemaList, UnsupportedBackendRunsNothing) {
  // Every migration gets a context of its own, so ctx.ran holds what that one migration tried and
  // nothing left over from the one before.
  for (const auto& m : business_list_business()) {
    UnsupportedBackendContext ctx;
    try {
      m->up(ctx);
      // Reached only when up() returns normally. ADD_FAILURE records the failure without leaving
      // the loop, so one run names every migration that misses the refusal.
      ADD_FAILURE() << m->name() << " accepted an unsupported back end";
    } catch (const migrations::MigrationError& e) {
      // Compares the characters of the message, not the pointers. Only MigrationError is caught:
      // an exception of another type leaves the loop and fails the test, so the kind of error is
      // checked along with its text.
      EXPECT_STREQ(e.what(), "Unsupported database backend") << m->name();
    }
    // Stands after the try block so that it is checked whether up() threw or returned. A migration
    // that ran a statement first and was refused later would pass the message check and fail here.
    EXPECT_TRUE(ctx.ran.empty()) << m->name();
  }
}

TEST(BusinessSchemaSqlite, AllUpOnEncryptedDatabase) {
  TempDir dir;
  const std::string path = (dir / "schema.sqlite").string();
  {
    // The inner block ends the keyed context's life before the same file is opened again without a
    // key further down.
    RawSqliteContext ctx(path);
    apply_up(ctx, business_list_business());
    EXPECT_EQ(as_set(sqlite_tables(ctx)), kTables);
    EXPECT_TRUE(ctx.query("PRAGMA foreign_key_check").empty());
    EXPECT_EQ(ctx.query("PRAGMA integrity_check"), TextRows{{"ok"}});
  }
  // The file is encrypted: without the key it is not a database.
  sqlite3* raw = nullptr;
  // SQLite does not read the file's content when it opens it, so SQLITE_OK is expected even
  // without the key. The first query has to read the header page, and that is where SQLITE_NOTADB
  // appears. Read-only mode without the create flag also means that a wrong path fails here
  // instead of making a new, empty database.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
            SQLITE_NOTADB);
  sqlite3_close_v2(raw);
}

// Tables made through the statement builder carry the builder's SQLite type
// names; raw-script tables carry plain TEXT/INTEGER.
TEST(BusinessSchemaSqlite, BuilderTypeNames) {
  TempDir dir;
  RawSqliteContext ctx((dir / "types.sqlite").string());
  apply_up(ctx, business_list_business());
  // Maps each column of a table to its declared type. The table name is joined into the SQL text,
  // so it is meant for the literal names used below. An unknown table yields no rows and an empty
  // map, and looking up a column then gives an empty string, which fails the comparison.
  const auto types = [&](const std::string& table) {
    std::map<std::string, std::string> out;
    for (const auto& row : ctx.query("SELECT name, type FROM pragma_table_info('" + table + "')"))
      out[row[0]] = row[1];
    return out;
  };
  // Kept as a non-const map because operator[] may insert. A missing column therefore reads as an
  // empty type and fails its own line, without ending the test.
  auto tenants = types("tenants");
  // SQLite stores the declared type as written and derives the column's affinity from parts of it:
  // "uuid_text" and "json_text" contain TEXT and get text affinity, "bigint" contains INT and gets
  // integer affinity. Renaming a builder type could thus change how values are stored, not just
  // how the schema reads.
  EXPECT_EQ(tenants["id"], "uuid_text");
  EXPECT_EQ(tenants["settings"], "json_text");
  EXPECT_EQ(tenants["created_at"], "timestamp_with_timezone_text");
  EXPECT_EQ(tenants["version"], "bigint");
  EXPECT_EQ(types("users")["all_locations"], "boolean");
  EXPECT_EQ(types("audit_logs")["action"], "varchar(100)");
  EXPECT_EQ(types("user_roles")["id"], "TEXT");
  EXPECT_EQ(types("user_roles")["version"], "INTEGER");
  EXPECT_EQ(types("delivery_items")["stock_quantity"], "DECIMAL(19,4)");
}

// On SQLite a failed m0001 leaves its earlier tables behind; the next run
// passes over them (they are created IF NOT EXISTS) and completes.
TEST(BusinessSchemaSqlite, FoundationRerunAfterFailure) {
  TempDir dir;
  RawSqliteContext ctx((dir / "rerun.sqlite").string());
  // Both runs below use only list.front(), the foundation migration, so the table counts in this
  // test are for that one alone.
  const MigrationList list = business_list_business();
  ctx.run_script("CREATE TABLE user_roles (blocker INTEGER)");  // makes step 5 fail
  EXPECT_THROW(list.front()->up(ctx), std::runtime_error);
  // The user_roles in this set is the planted blocker. The other four tables were made by the
  // migration before it failed, and their presence shows that nothing rolled them back.
  EXPECT_EQ(as_set(sqlite_tables(ctx)),
            (std::set<std::string>{"tenants", "users", "roles", "permissions", "user_roles"}));
  // A marker row. If the second run dropped and remade roles instead of passing over it, the row
  // would be gone and the last check would fail.
  ctx.run_script(
      "INSERT INTO roles (id, tenant_id, name, slug) VALUES ('r', 't', 'Admin', 'admin')");

  // The blocker has to go first: its one column is not the shape the migration needs, and leaving
  // it would stop the second run at the same step.
  ctx.run_script("DROP TABLE user_roles");
  list.front()->up(ctx);
  // The ten tables are the first ten of kTables, tenants to sync_tombstones. Four of them date
  // from the failed run and six were added by this one.
  EXPECT_EQ(sqlite_tables(ctx).size(), 10u);
  EXPECT_EQ(ctx.query("SELECT slug FROM roles"), TextRows{{"admin"}});
}

// PostgreSQL: up, down (reverse order), up again; the schema after the two
// ups is identical, and down leaves nothing behind. (The down of m0008 must
// first drop the key from sales_order_bill_salesmen to employees, or the drop
// of employees is refused.)
TEST(BusinessSchemaPostgres, UpDownUpGivesTheSameSchema) {
  FV_REQUIRE_PG();
  // Declared before ctx, so it is destroyed after it: the context goes away first, and the
  // database it is connected to follows.
  PgTestDatabase db;
  RawPgContext ctx(db.conninfo());
  const MigrationList list = business_list_business();

  apply_up(ctx, list);
  EXPECT_EQ(as_set(pg_tables(ctx)), kTables);
  const PgSchemaSnapshot first = pg_schema_snapshot(ctx);
  // Guards the comparison at the end. Two snapshots that read nothing would also be equal, so the
  // first must be shown to hold the full set of tables. The limits for constraints and indexes are
  // lower bounds, so adding a few does not break the test.
  ASSERT_EQ(first.parts.at("tables").size(), kTables.size());
  EXPECT_GT(first.parts.at("constraints").size(), 300u);
  EXPECT_GT(first.parts.at("indexes").size(), 200u);

  apply_down(ctx, list);
  const PgSchemaSnapshot empty = pg_schema_snapshot(ctx);
  // On failure the difference from a default-made snapshot is printed, which amounts to a list of
  // whatever the down steps left behind.
  EXPECT_TRUE(empty.empty()) << describe_difference(empty, {});

  // Runs on the emptied schema. An object that a down step had left would already have failed the
  // check above, so a difference found after this points at the up steps.
  apply_up(ctx, list);
  const PgSchemaSnapshot second = pg_schema_snapshot(ctx);
  EXPECT_TRUE(first == second) << describe_difference(first, second);
}

// Constraints declared without a name keep PostgreSQL's default names, and a
// few named ones exist under their names: later migrations look them up.
TEST(BusinessSchemaPostgres, ConstraintNamesLaterMigrationsRelyOn) {
  FV_REQUIRE_PG();
  PgTestDatabase db;
  RawPgContext ctx(db.conninfo());
  apply_up(ctx, business_list_business());
  std::set<std::string> names;
  // PostgreSQL keeps constraint names unique per table, not per schema, and the set folds repeats
  // together. The checks below therefore prove that a name exists somewhere in public, not which
  // table carries it.
  for (const auto& row :
       ctx.query("SELECT conname FROM pg_constraint WHERE connamespace = 'public'::regnamespace"))
    names.insert(row[0]);
  // The default names are built from table, columns and kind: a check on charge_kind in
  // quotation_charges becomes quotation_charges_charge_kind_check, and a foreign key on
  // (tenant_id, user_id) in equity_holders becomes equity_holders_tenant_id_user_id_fkey. Renaming
  // a table or column, or reordering the key's columns, in the migrations changes such a name.
  for (const char* expected : {"quotation_charges_charge_kind_check",
                               "sales_order_charges_charge_kind_check",
                               "equity_holders_tenant_id_user_id_fkey",
                               "equity_holders_tenant_id_investor_id_fkey",
                               "investment_earning_plans_tenant_id_location_id_fkey",
                               "employees_tenant_id_location_id_fkey",
                               "equity_transactions_tenant_id_from_holder_id_fkey",
                               "equity_transactions_tenant_id_to_holder_id_fkey",
                               "expenses_tenant_id_location_id_fkey",
                               "investments_tenant_id_equity_holder_id_fkey",
                               "investments_tenant_id_share_class_id_fkey",
                               "payroll_runs_tenant_id_location_id_fkey",
                               "fk_deliveries_driver",
                               "fk_user_roles_assigner",
                               "fk_users_default_location",
                               "fk_inventory_ledger_transfer",
                               "fk_sales_order_bill_salesmen_employee",
                               "products_tenant_id_id_unique",
                               "investors_tenant_id_id_unique",
                               "investments_tenant_id_id_unique",
                               "product_uom_profile_tenant_id_product_id_unique"}) {
    EXPECT_TRUE(names.count(expected)) << expected;
  }
  std::set<std::string> indexes;
  // A unique index made with CREATE UNIQUE INDEX has no row in pg_constraint, so names such as
  // customers_tenant_id_id_unique are looked up here. The index behind a unique constraint is
  // listed in pg_indexes too.
  for (const auto& row : ctx.query("SELECT indexname FROM pg_indexes WHERE schemaname = 'public'"))
    indexes.insert(row[0]);
  for (const char* expected :
       {"customers_tenant_id_id_unique", "idx_sales_orders_tenant_number",
        "idx_products_attributes_gin", "idx_investments_equity_holder",
        "stock_snapshots_tenant_product_location_unique", "idx_loyalty_settings_tenant_id"}) {
    EXPECT_TRUE(indexes.count(expected)) << expected;
  }
}

// Both back ends give every table the same column names in the same order.
// The differences the schema states on purpose are listed here; within
// m0001 .. m0013 there are none.
TEST(BusinessSchemaParity, SameColumnsInSameOrder) {
  FV_REQUIRE_PG();
  PgTestDatabase db;
  RawPgContext pg(db.conninfo());
  TempDir dir;
  RawSqliteContext lite((dir / "parity.sqlite").string());
  const MigrationList list = business_list_business();
  apply_up(pg, list);
  apply_up(lite, list);

  // Keyed by table name. An entry takes the whole table out of the comparison, not just the column
  // that differs, so any other drift in that table would go unseen.
  const std::map<std::string, std::string> allowed_differences = {};
  for (const std::string& table : kTables) {
    if (allowed_differences.count(table)) continue;
    // Compares column names and their order, not types, which differ between the engines by
    // design. The loop covers only kTables; the tests that compare each engine's table set with
    // kTables make sure that no table is left out.
    EXPECT_EQ(sqlite_columns(lite, table), pg_columns(pg, table)) << table;
  }
}

}  // namespace
}  // namespace ferrovane::testing
