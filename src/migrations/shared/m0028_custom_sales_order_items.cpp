// A sales order line may be a free item without a product, with its own name
// and unit. On SQLite the line table is rebuilt with product_id nullable.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0028 {
namespace {

// Lets sales order lines exist without a product and gives them a name and a unit of their own.
// PostgreSQL alters the table in place, whereas SQLite, which cannot drop NOT NULL that way,
// builds a new table, copies the rows, drops the old table and renames the new one. A single
// helper picks the text for the back end in both directions. Going back deletes the lines that
// have no product.
constexpr std::string_view kPgUp =
    "ALTER TABLE sales_order_items ALTER COLUMN product_id DROP NOT NULL; "
    "ALTER TABLE sales_order_items ADD COLUMN custom_name VARCHAR(255) NULL; "
    "ALTER TABLE sales_order_items ADD COLUMN custom_unit VARCHAR(50) NULL;";

// The DELETE must come first: SET NOT NULL fails while a null product_id remains. It takes
// soft-deleted lines as well, since they are rows like the others.
constexpr std::string_view kPgDown =
    "DELETE FROM sales_order_items WHERE product_id IS NULL; "
    "ALTER TABLE sales_order_items DROP COLUMN IF EXISTS custom_name; "
    "ALTER TABLE sales_order_items DROP COLUMN IF EXISTS custom_unit; "
    "ALTER TABLE sales_order_items ALTER COLUMN product_id SET NOT NULL;";

// INSERT and SELECT match by position, so the two NULLs must stay in the places of custom_name and
// custom_unit. A column left out of the lists would lose its data when the old table is dropped.
// The copy comes before the drop, and the rename comes last because the name is free only then.
constexpr std::string_view kSqliteUp = R"(
CREATE TABLE sales_order_items_new (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  so_id TEXT NOT NULL,
  product_id TEXT NULL,
  custom_name TEXT NULL,
  custom_unit TEXT NULL,
  unit_id TEXT NULL,
  bill_reference TEXT NULL,
  stock_quantity TEXT NOT NULL,
  shipped_quantity TEXT NOT NULL DEFAULT '0.0000',
  shipped_stock_quantity TEXT NOT NULL DEFAULT '0.0000',
  unit_price TEXT NOT NULL,
  tax_rate TEXT NOT NULL DEFAULT '0.0000',
  discount_rate TEXT NOT NULL DEFAULT '0.0000',
  line_total TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, so_id) REFERENCES sales_orders (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
INSERT INTO sales_order_items_new (id, tenant_id, so_id, product_id, custom_name, custom_unit, unit_id,
  bill_reference, stock_quantity, shipped_quantity, shipped_stock_quantity, unit_price, tax_rate, discount_rate,
  line_total, version, deleted_at, created_at, updated_at)
SELECT id, tenant_id, so_id, product_id, NULL, NULL, unit_id, bill_reference, stock_quantity, shipped_quantity,
  shipped_stock_quantity, unit_price, tax_rate, discount_rate, line_total, version, deleted_at, created_at, updated_at
FROM sales_order_items;
DROP TABLE sales_order_items;
ALTER TABLE sales_order_items_new RENAME TO sales_order_items;
)";

// Lines without a product cannot be kept by the older schema.
constexpr std::string_view kSqliteDown = R"(
CREATE TABLE sales_order_items_old (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  so_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  unit_id TEXT NULL,
  bill_reference TEXT NULL,
  stock_quantity TEXT NOT NULL,
  shipped_quantity TEXT NOT NULL DEFAULT '0.0000',
  shipped_stock_quantity TEXT NOT NULL DEFAULT '0.0000',
  unit_price TEXT NOT NULL,
  tax_rate TEXT NOT NULL DEFAULT '0.0000',
  discount_rate TEXT NOT NULL DEFAULT '0.0000',
  line_total TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, so_id) REFERENCES sales_orders (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
INSERT INTO sales_order_items_old (id, tenant_id, so_id, product_id, unit_id, bill_reference, stock_quantity,
  shipped_quantity, shipped_stock_quantity, unit_price, tax_rate, discount_rate, line_total, version, deleted_at,
  created_at, updated_at)
SELECT id, tenant_id, so_id, product_id, unit_id, bill_reference, stock_quantity, shipped_quantity,
  shipped_stock_quantity, unit_price, tax_rate, discount_rate, line_total, version, deleted_at, created_at, updated_at
FROM sales_order_items WHERE product_id IS NOT NULL;
DROP TABLE sales_order_items;
ALTER TABLE sales_order_items_old RENAME TO sales_order_items;
)";

// Both texts are string views, so swapped arguments would still compile; PostgreSQL comes first,
// then SQLite.
void apply(MigrationContext& ctx, std::string_view pg, std::string_view sqlite) {
  // Every back end other than PostgreSQL takes the SQLite form.
  if (ctx.backend() == BackendKind::Postgres) {
    ctx.run_script(pg);
  } else {
    // This text replaces a whole table, so it takes the rebuild call and not run_script. With
    // foreign keys enforced, SQLite's DROP TABLE first deletes the rows, which can affect or be
    // blocked by tables that refer to them.
    ctx.run_sqlite_rebuild(sqlite);
  }
}

// Existing lines keep their product and start with a null custom name and unit on both back ends.
void up(MigrationContext& ctx) {
  apply(ctx, kPgUp, kSqliteUp);
}

// Of five lines, two of them without a product, three remain. Custom names and units are lost for
// good: a later up() brings the columns back empty.
void down(MigrationContext& ctx) {
  apply(ctx, kPgDown, kSqliteDown);
}

}  // namespace
}  // namespace m0028

// Pairs the two directions under the step's name for callers outside this translation unit.
std::unique_ptr<const SchemaMigration> make_m0028_custom_sales_order_items() {
  return make_migration("m0028_custom_sales_order_items", m0028::up, m0028::down);
}

}  // namespace ferrovane::migrations::shared
