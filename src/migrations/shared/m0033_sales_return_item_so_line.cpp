// Return lines point at the order lines they return: sales return lines at
// sales order lines (filled for existing rows), purchase return lines at
// purchase order lines.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0033 {
namespace {

// Adds nullable order line columns to both return item tables, fills the sales one, then indexes
// both. Each list holds single statements that run_all executes in array order, and that order
// matters where a key depends on an index. The fill and the indexes are the same SQL for both
// backends; only the column steps differ. Going down removes the indexes first and the columns
// after them.
constexpr std::string_view kUnsupported = "unsupported database backend";

// The unique index on purchase_order_items has to precede the last statement, since PostgreSQL
// accepts a foreign key only to columns covered by a unique constraint or index. RESTRICT means an
// order line cannot be deleted while a return line points at it.
constexpr std::string_view kPgColumns[] = {
    "ALTER TABLE sales_return_items ADD COLUMN sales_order_item_id UUID NULL",
    "ALTER TABLE sales_return_items ADD CONSTRAINT fk_sales_return_items_so_line FOREIGN KEY "
    "(tenant_id, "
    "sales_order_item_id) REFERENCES sales_order_items(tenant_id, id) ON DELETE RESTRICT ON UPDATE "
    "CASCADE",
    "ALTER TABLE purchase_return_items ADD COLUMN purchase_order_item_id UUID NULL",
    "CREATE UNIQUE INDEX purchase_order_items_tenant_id_id_unique ON purchase_order_items "
    "(tenant_id, id)",
    "ALTER TABLE purchase_return_items ADD CONSTRAINT fk_purchase_return_items_po_line FOREIGN KEY "
    "(tenant_id, "
    "purchase_order_item_id) REFERENCES purchase_order_items(tenant_id, id) ON DELETE RESTRICT ON "
    "UPDATE CASCADE",
};

// These keys refer to the id alone, so no unique index over (tenant_id, id) is needed here.
constexpr std::string_view kSqliteColumns[] = {
    "ALTER TABLE sales_return_items ADD COLUMN sales_order_item_id TEXT NULL REFERENCES "
    "sales_order_items(id) ON "
    "DELETE RESTRICT ON UPDATE CASCADE",
    "ALTER TABLE purchase_return_items ADD COLUMN purchase_order_item_id TEXT NULL REFERENCES "
    "purchase_order_items(id) ON DELETE RESTRICT ON UPDATE CASCADE",
};

// A return line takes the order line of the same tenant, order and product;
// of several, the one with the smallest id.
constexpr std::string_view kBackfill = R"(
UPDATE sales_return_items SET sales_order_item_id = (
  SELECT soi.id FROM sales_order_items soi
    JOIN sales_returns sr ON sr.tenant_id = sales_return_items.tenant_id AND sr.id = sales_return_items.sales_return_id
   WHERE soi.tenant_id = sales_return_items.tenant_id AND soi.so_id = sr.sales_order_id
     AND soi.product_id = sales_return_items.product_id
   ORDER BY soi.id LIMIT 1)
WHERE sales_order_item_id IS NULL AND EXISTS (
  SELECT 1 FROM sales_order_items soi
    JOIN sales_returns sr ON sr.tenant_id = sales_return_items.tenant_id AND sr.id = sales_return_items.sales_return_id
   WHERE soi.tenant_id = sales_return_items.tenant_id AND soi.so_id = sr.sales_order_id
     AND soi.product_id = sales_return_items.product_id)
)";

// Created after the fill, so each index is built once from the final values and not updated row by
// row.
constexpr std::string_view kIndexes[] = {
    "CREATE INDEX idx_sales_return_items_so_line ON sales_return_items (tenant_id, "
    "sales_order_item_id)",
    "CREATE INDEX idx_purchase_return_items_po_line ON purchase_return_items (tenant_id, "
    "purchase_order_item_id)",
};

// The purchase order index can be dropped only after the foreign key that relies on it. The two
// UPDATEs strip the removed columns from the stored sync copies of the rows.
constexpr std::string_view kPgDown[] = {
    "ALTER TABLE sales_return_items DROP CONSTRAINT fk_sales_return_items_so_line",
    "ALTER TABLE sales_return_items DROP COLUMN sales_order_item_id",
    "UPDATE sync_row_state SET row_data = (row_data::jsonb - 'sales_order_item_id')::json WHERE "
    "table_name = "
    "'sales_return_items'",
    "ALTER TABLE purchase_return_items DROP CONSTRAINT fk_purchase_return_items_po_line",
    "ALTER TABLE purchase_return_items DROP COLUMN purchase_order_item_id",
    "DROP INDEX purchase_order_items_tenant_id_id_unique",
    "UPDATE sync_row_state SET row_data = (row_data::jsonb - 'purchase_order_item_id')::json WHERE "
    "table_name = "
    "'purchase_return_items'",
};

// SQLite refuses to drop a column that an index still uses, so down must have removed both indexes
// before these run.
constexpr std::string_view kSqliteDown[] = {
    "ALTER TABLE sales_return_items DROP COLUMN sales_order_item_id",
    "ALTER TABLE purchase_return_items DROP COLUMN purchase_order_item_id",
};

// Taking the array by reference keeps its length N, so lists of different sizes can be passed
// without a separate count.
template <std::size_t N>
void run_all(MigrationContext& ctx, const std::string_view (&statements)[N]) {
  for (std::string_view sql : statements) ctx.run_script(sql);
}

void up(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Postgres) {
    run_all(ctx, kPgColumns);
  } else if (ctx.backend() == BackendKind::Sqlite) {
    run_all(ctx, kSqliteColumns);
  } else {
    throw MigrationError(std::string(kUnsupported));
  }
  // Two sales order lines of one product, with ids a and b, both match a return of that product,
  // and the return line takes a. Return lines without a match are not touched and stay NULL.
  // Purchase return lines are not filled at all, so code reading purchase_order_item_id must
  // expect NULL on older rows.
  ctx.run_script(kBackfill);
  run_all(ctx, kIndexes);
}

void down(MigrationContext& ctx) {
  ctx.run_script("DROP INDEX idx_sales_return_items_so_line");
  ctx.run_script("DROP INDEX idx_purchase_return_items_po_line");
  if (ctx.backend() == BackendKind::Postgres) {
    run_all(ctx, kPgDown);
  } else if (ctx.backend() == BackendKind::Sqlite) {
    run_all(ctx, kSqliteDown);
  } else {
    throw MigrationError(std::string(kUnsupported));
  }
}

}  // namespace
}  // namespace m0033

std::unique_ptr<const SchemaMigration> make_m0033_sales_return_item_so_line() {
  return make_migration("m0033_sales_return_item_so_line", m0033::up, m0033::down);
}

}  // namespace ferrovane::migrations::shared
