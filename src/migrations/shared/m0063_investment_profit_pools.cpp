// Investment profit pools: a share of the profit of the company, of one
// location or of chosen products, divided among member investments period by
// period, with the computed result of each period.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0063 {
namespace {

// Creates the tables for profit pools, their products, their members and their computed periods,
// using one DDL template for both dialects. Words supplies the dialect's types, tables builds the
// script, and up runs it before attaching sync triggers on PostgreSQL. The other three tables
// refer to the pool table, which is therefore created first and dropped last.
struct Words {
  std::string_view id, dec, date, ts, now;
};

// Filled by position, in the order id, dec, date, ts, now. On SQLite four of the five are the same
// word, so a mix-up there would show only in the PostgreSQL schema.
constexpr Words kPgWords{"UUID", "DECIMAL(19,4)", "DATE", "TIMESTAMPTZ", "NOW()"};
constexpr Words kSqliteWords{"TEXT", "TEXT", "TEXT", "TEXT", "CURRENT_TIMESTAMP"};

// Returns a single script with tables first and indexes after them. tenants, locations, products
// and investments must already exist, since the foreign keys name them.
std::string tables(const Words& w) {
  const std::string id(w.id), dec(w.dec), date(w.date), ts(w.ts), now(w.now);
  // The trailing comma means that a table constraint must follow; in each table that is UNIQUE
  // (tenant_id, id), which the composite foreign keys to investment_profit_pools also rely on.
  const std::string row_tail =
      "  version BIGINT NOT NULL DEFAULT 0,\n"
      "  deleted_at " +
      ts +
      " NULL,\n"
      "  created_at " +
      ts + " NOT NULL DEFAULT " + now +
      ",\n"
      "  updated_at " +
      ts + " NOT NULL DEFAULT " + now + ",\n";
  // RESTRICT means a pool cannot be physically deleted while products, members or periods refer to
  // it, even if those rows are soft-deleted.
  const std::string fk = " ON DELETE RESTRICT ON UPDATE CASCADE";
  // Completes a column definition after its name, for percentages as well as amounts: "  revenue"
  // + money gives "  revenue DECIMAL(19,4) NOT NULL DEFAULT '0.0000'," on PostgreSQL. The default
  // is quoted so that the TEXT column in SQLite keeps all four decimals; a bare 0.0000 would be
  // stored as '0.0'.
  const std::string money = " " + dec + " NOT NULL DEFAULT '0.0000',\n";
  // A pool with scope 'location' must name a location; the other scopes may leave it null. The
  // date checks compare text on SQLite, which is right only for dates written as year-month-day
  // with leading zeros. A period row holds its own pool_name and retained_percent, so editing the
  // pool later leaves it unchanged. The unique indexes cover live rows only: a removed member can
  // join again, and a period with the same start can be stored anew once the earlier row is
  // soft-deleted.
  return "CREATE TABLE investment_profit_pools (\n"
         "  id " +
         id +
         " NOT NULL PRIMARY KEY,\n"
         "  tenant_id " +
         id +
         " NOT NULL,\n"
         "  name VARCHAR(255) NOT NULL,\n"
         "  scope VARCHAR(16) NOT NULL CHECK (scope IN ('company','location','product')),\n"
         "  location_id " +
         id +
         " NULL,\n"
         "  retained_percent" +
         money +
         "  period VARCHAR(16) NOT NULL CHECK (period IN ('monthly','quarterly')),\n"
         "  start_date " +
         date +
         " NOT NULL,\n"
         "  end_date " +
         date +
         " NULL,\n"
         "  status VARCHAR(16) NOT NULL DEFAULT 'draft' CHECK (status IN "
         "('draft','active','closed')),\n"
         "  notes TEXT NULL,\n" +
         row_tail +
         "  UNIQUE (tenant_id, id),\n"
         "  CHECK (scope <> 'location' OR location_id IS NOT NULL),\n"
         "  CHECK (end_date IS NULL OR end_date >= start_date),\n"
         "  FOREIGN KEY (tenant_id) REFERENCES tenants (id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id)" +
         fk +
         "\n"
         ");\n"
         "CREATE TABLE investment_profit_pool_products (\n"
         "  id " +
         id +
         " NOT NULL PRIMARY KEY,\n"
         "  tenant_id " +
         id +
         " NOT NULL,\n"
         "  pool_id " +
         id +
         " NOT NULL,\n"
         "  product_id " +
         id + " NOT NULL,\n" + row_tail +
         "  UNIQUE (tenant_id, id),\n"
         "  FOREIGN KEY (tenant_id) REFERENCES tenants (id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, pool_id) REFERENCES investment_profit_pools (tenant_id, id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id)" +
         fk +
         "\n"
         ");\n"
         "CREATE TABLE investment_profit_pool_members (\n"
         "  id " +
         id +
         " NOT NULL PRIMARY KEY,\n"
         "  tenant_id " +
         id +
         " NOT NULL,\n"
         "  pool_id " +
         id +
         " NOT NULL,\n"
         "  investment_id " +
         id +
         " NOT NULL,\n"
         "  share_percent" +
         money + row_tail +
         "  UNIQUE (tenant_id, id),\n"
         "  FOREIGN KEY (tenant_id) REFERENCES tenants (id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, pool_id) REFERENCES investment_profit_pools (tenant_id, id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, investment_id) REFERENCES investments (tenant_id, id)" +
         fk +
         "\n"
         ");\n"
         "CREATE TABLE investment_profit_pool_periods (\n"
         "  id " +
         id +
         " NOT NULL PRIMARY KEY,\n"
         "  tenant_id " +
         id +
         " NOT NULL,\n"
         "  pool_id " +
         id +
         " NOT NULL,\n"
         "  pool_name VARCHAR(255) NOT NULL,\n"
         "  period_start " +
         date +
         " NOT NULL,\n"
         "  period_end " +
         date +
         " NOT NULL,\n"
         "  revenue" +
         money + "  returns" + money + "  cogs" + money + "  returned_cost" + money +
         "  gross_profit" + money + "  retained_percent" + money + "  retained_amount" + money +
         "  distributable_amount" + money + "  computed_at " + ts +
         " NOT NULL,\n"
         "  allocations TEXT NOT NULL DEFAULT '[]',\n" +
         row_tail +
         "  UNIQUE (tenant_id, id),\n"
         "  CHECK (period_end >= period_start),\n"
         "  FOREIGN KEY (tenant_id) REFERENCES tenants (id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, pool_id) REFERENCES investment_profit_pools (tenant_id, id)" +
         fk +
         "\n"
         ");\n"
         "CREATE INDEX idx_profit_pools_status ON investment_profit_pools (tenant_id, status) "
         "WHERE deleted_at IS NULL;\n"
         "CREATE UNIQUE INDEX idx_profit_pool_products_active ON investment_profit_pool_products "
         "(tenant_id, pool_id, "
         "product_id) WHERE deleted_at IS NULL;\n"
         "CREATE INDEX idx_profit_pool_products_product ON investment_profit_pool_products "
         "(tenant_id, product_id) "
         "WHERE deleted_at IS NULL;\n"
         "CREATE UNIQUE INDEX idx_profit_pool_members_active ON investment_profit_pool_members "
         "(tenant_id, pool_id, "
         "investment_id) WHERE deleted_at IS NULL;\n"
         "CREATE INDEX idx_profit_pool_members_investment ON investment_profit_pool_members "
         "(tenant_id, "
         "investment_id) WHERE deleted_at IS NULL;\n"
         "CREATE UNIQUE INDEX idx_profit_pool_periods_active ON investment_profit_pool_periods "
         "(tenant_id, pool_id, "
         "period_start) WHERE deleted_at IS NULL;\n";
}

// Read only by the trigger loop in up; the SQL in down repeats the names and has to be kept in
// step.
constexpr std::string_view kTables[] = {
    "investment_profit_pools", "investment_profit_pool_products", "investment_profit_pool_members",
    "investment_profit_pool_periods"};

void up(MigrationContext& ctx) {
  const bool pg = ctx.backend() == BackendKind::Postgres;
  ctx.run_script(tables(pg ? kPgWords : kSqliteWords));
  if (pg) {
    // One script per table, run after the tables exist. SQLite gets the tables alone.
    for (std::string_view table : kTables) ctx.run_script(sync_triggers_script(table, false));
  }
}

void down(MigrationContext& ctx) {
  // Clears the sync state by table name, as these rows would otherwise outlive the tables they
  // describe.
  steps::postgres_only(ctx,
                       "DELETE FROM sync_row_state WHERE table_name IN ('investment_profit_pools',"
                       "'investment_profit_pool_products','investment_profit_pool_members',"
                       "'investment_profit_pool_periods');");
  // The three dependent tables can go in any order among themselves, but all before
  // investment_profit_pools: PostgreSQL refuses to drop a table that another one still refers to.
  // The stored period results are lost with them.
  steps::common(ctx, "DROP TABLE investment_profit_pool_periods");
  steps::common(ctx, "DROP TABLE investment_profit_pool_members");
  steps::common(ctx, "DROP TABLE investment_profit_pool_products");
  steps::common(ctx, "DROP TABLE investment_profit_pools");
}

}  // namespace
}  // namespace m0063

std::unique_ptr<const SchemaMigration> make_m0063_investment_profit_pools() {
  return make_migration("m0063_investment_profit_pools", m0063::up, m0063::down);
}

}  // namespace ferrovane::migrations::shared
