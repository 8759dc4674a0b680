// Production: orders that turn input stock into an output product at one
// location, their input and charge lines, per-product recipes, and the seven
// production permissions (granted to the standard roles on the server).
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0054 {
namespace {

// Creates the production tables from one script template and registers the permissions that go
// with them. Words holds the column types and the current-time expression of one SQL dialect, and
// tables splices them into the shared DDL. up picks the dialect, creates the tables, and then adds
// the permission rows; on PostgreSQL it also attaches sync triggers and grants the permissions to
// roles. down removes all of this, taking dependent rows and tables before the ones they refer to.
struct Words {
  std::string_view id, date, amount, ts, now, per_unit;
};

// Values are matched to the fields by position. per_unit has twelve decimals because it gets
// multiplied by an output quantity: a third of a unit kept as 0.3333 gives 999.9 for 3000 pieces,
// while 0.333333333333 gives 1000.0000 after rounding to four places.
constexpr Words kPgWords{"UUID", "DATE", "DECIMAL(19,4)", "TIMESTAMPTZ", "NOW()", "DECIMAL(28,12)"};
constexpr Words kSqliteWords{"TEXT", "TEXT", "TEXT", "TEXT", "CURRENT_TIMESTAMP", "TEXT"};

// The order of the statements matters: production_order_items refers to production_orders, and the
// indexes need their tables. Everything else referred to, such as tenants, locations, products,
// unit_catalog and users, must already exist.
std::string tables(const Words& w) {
  const std::string id(w.id), date(w.date), amount(w.amount), ts(w.ts), now(w.now),
      per_unit(w.per_unit);
  // Ends with a comma, so it must be followed by at least one table constraint; each table puts
  // its UNIQUE (tenant_id, id) there.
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
  // Appended to each foreign key, so a row still referred to cannot be deleted. Apart from the key
  // to tenants, the keys pair tenant_id with the id, which stops a row from pointing into another
  // tenant; the target needs a unique (tenant_id, id) for this. A null product_id or unit_id on a
  // charge line skips its key check.
  const std::string fk = " ON DELETE RESTRICT ON UPDATE CASCADE";
  // production_number is unique even among soft-deleted orders, so a deleted order keeps its
  // number taken. The recipe index covers live rows only, so an input can be removed and added
  // again. The last CHECK on the items keeps the two line kinds apart: a charge with label
  // 'freight' and amount 25 passes, but fails once a product_id is set; an input needs product,
  // unit and stock quantity, while its unit_cost may stay null.
  return "CREATE TABLE production_orders (\n"
         "  id " +
         id +
         " NOT NULL PRIMARY KEY,\n"
         "  tenant_id " +
         id +
         " NOT NULL,\n"
         "  production_number VARCHAR(64) NOT NULL,\n"
         "  location_id " +
         id +
         " NOT NULL,\n"
         "  production_date " +
         date +
         " NOT NULL,\n"
         "  output_product_id " +
         id +
         " NOT NULL,\n"
         "  output_unit_id " +
         id +
         " NOT NULL,\n"
         "  output_quantity " +
         amount +
         " NOT NULL,\n"
         "  status VARCHAR(16) NOT NULL DEFAULT 'draft' CHECK (status IN "
         "('draft','posted','cancelled')),\n"
         "  notes TEXT NULL,\n"
         "  created_by " +
         id +
         " NOT NULL,\n"
         "  material_cost " +
         amount +
         " NULL,\n"
         "  unit_cost " +
         amount +
         " NULL,\n"
         "  posted_at " +
         ts + " NULL,\n" + row_tail +
         "  UNIQUE (tenant_id, id),\n"
         "  UNIQUE (tenant_id, production_number),\n"
         "  FOREIGN KEY (tenant_id) REFERENCES tenants (id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, output_product_id) REFERENCES products (tenant_id, id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, output_unit_id) REFERENCES unit_catalog (tenant_id, id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id)" +
         fk +
         "\n"
         ");\n"
         "CREATE TABLE production_order_items (\n"
         "  id " +
         id +
         " NOT NULL PRIMARY KEY,\n"
         "  tenant_id " +
         id +
         " NOT NULL,\n"
         "  production_order_id " +
         id +
         " NOT NULL,\n"
         "  line_kind VARCHAR(16) NOT NULL CHECK (line_kind IN ('input','charge')),\n"
         "  sort_order INTEGER NOT NULL DEFAULT 0,\n"
         "  product_id " +
         id +
         " NULL,\n"
         "  unit_id " +
         id +
         " NULL,\n"
         "  stock_quantity " +
         amount +
         " NULL,\n"
         "  unit_cost " +
         amount +
         " NULL,\n"
         "  label TEXT NULL,\n"
         "  amount " +
         amount + " NULL,\n" + row_tail +
         "  UNIQUE (tenant_id, id),\n"
         "  FOREIGN KEY (tenant_id) REFERENCES tenants (id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, production_order_id) REFERENCES production_orders (tenant_id, "
         "id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, unit_id) REFERENCES unit_catalog (tenant_id, id)" +
         fk +
         ",\n"
         "  CHECK ((line_kind = 'input' AND product_id IS NOT NULL AND unit_id IS NOT NULL AND "
         "stock_quantity IS NOT "
         "NULL AND label IS NULL AND amount IS NULL) OR (line_kind = 'charge' AND label IS NOT "
         "NULL AND amount IS NOT "
         "NULL AND product_id IS NULL AND unit_id IS NULL AND stock_quantity IS NULL AND unit_cost "
         "IS NULL))\n"
         ");\n"
         "CREATE TABLE product_recipe_items (\n"
         "  id " +
         id +
         " NOT NULL PRIMARY KEY,\n"
         "  tenant_id " +
         id +
         " NOT NULL,\n"
         "  product_id " +
         id +
         " NOT NULL,\n"
         "  input_product_id " +
         id +
         " NOT NULL,\n"
         "  unit_id " +
         id +
         " NOT NULL,\n"
         "  quantity_per_unit " +
         per_unit +
         " NOT NULL,\n"
         "  sort_order INTEGER NOT NULL DEFAULT 0,\n" +
         row_tail +
         "  UNIQUE (tenant_id, id),\n"
         "  FOREIGN KEY (tenant_id) REFERENCES tenants (id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, input_product_id) REFERENCES products (tenant_id, id)" +
         fk +
         ",\n"
         "  FOREIGN KEY (tenant_id, unit_id) REFERENCES unit_catalog (tenant_id, id)" +
         fk +
         ",\n"
         "  CHECK (product_id <> input_product_id)\n"
         ");\n"
         "CREATE INDEX idx_production_orders_location_date ON production_orders (tenant_id, "
         "location_id, "
         "production_date) WHERE deleted_at IS NULL;\n"
         "CREATE INDEX idx_production_orders_output ON production_orders (tenant_id, "
         "output_product_id) WHERE "
         "deleted_at IS NULL;\n"
         "CREATE INDEX idx_production_order_items_order ON production_order_items (tenant_id, "
         "production_order_id);\n"
         "CREATE UNIQUE INDEX idx_product_recipe_items_active_input ON product_recipe_items "
         "(tenant_id, product_id, "
         "input_product_id) WHERE deleted_at IS NULL;\n";
}

// Drives the trigger loop in up only. down spells out the same names in its SQL, so a new table
// has to be added in both places.
constexpr std::string_view kTables[] = {"production_orders", "production_order_items",
                                        "product_recipe_items"};

void up(MigrationContext& ctx) {
  const bool pg = ctx.backend() == BackendKind::Postgres;
  ctx.run_script(tables(pg ? kPgWords : kSqliteWords));
  if (pg) {
    // The triggers are attached to the tables, so this can run only after the script above has
    // created them.
    for (std::string_view table : kTables) ctx.run_script(sync_triggers_script(table, false));
  }
  // Comes before the grants because role_permissions points at permission rows by their id.
  insert_permissions(ctx, kProductionPermissions);
  if (pg) {
    // staff can list, read and create orders, but gets no right here to update, delete, post or
    // cancel them. The codes are written out, so a code changed in kProductionPermissions must be
    // changed here as well.
    const GrantRule rules[] = {
        {{"owner", "admin", "manager"},
         {"production:list", "production:read", "production:create", "production:update",
          "production:delete", "production:post", "production:cancel"}},
        {{"staff"}, {"production:list", "production:read", "production:create"}},
    };
    ctx.run_script(grant_statement(rules));
  }
}

void down(MigrationContext& ctx) {
  // These rows name the tables only as text, so dropping the tables would not remove them.
  steps::postgres_only(ctx,
                       "DELETE FROM sync_row_state WHERE table_name IN "
                       "('production_orders','production_order_items','product_recipe_items');");
  // The items go before the orders they refer to. product_recipe_items has no key to either table,
  // so its place in the sequence is free.
  steps::common(ctx,
                "DROP TABLE production_order_items; DROP TABLE production_orders; DROP TABLE "
                "product_recipe_items;");
  // Must run while the permissions still exist, because the subquery finds their ids there. It
  // removes the grants of every role, including those made after up ran.
  steps::common(ctx,
                "DELETE FROM role_permissions WHERE permission_id IN (SELECT id FROM permissions "
                "WHERE resource = "
                "'production');");
  steps::common(ctx, "DELETE FROM permissions WHERE resource = 'production';");
}

}  // namespace
}  // namespace m0054

std::unique_ptr<const SchemaMigration> make_m0054_production_orders() {
  return make_migration("m0054_production_orders", m0054::up, m0054::down);
}

}  // namespace ferrovane::migrations::shared
