// Deliveries: drivers, deliveries of a sales order, delivery lines and the
// delivery activity log.
//
// The two back ends are built differently and differ in detail: SQLite runs
// one hand-written script (status checks, unique (tenant_id, id) on every
// table, numeric-affinity quantities); PostgreSQL gets the statement
// builder's tables, named unique indexes and named foreign keys.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0006 {
namespace {

// Sent as a single script of several statements. The foreign keys pair tenant_id with an id, so a
// delivery cannot point at another tenant's order. SQLite requires the referenced pair to be
// unique, so UNIQUE (tenant_id, id) is needed although id alone is already the primary key. NULLs
// count as distinct in a UNIQUE constraint: many deliveries may lack a delivery_number, but one
// tenant cannot hold 'D-1' twice, even when one of the rows has deleted_at set. The partial index
// on delivery_items is usable only by queries whose conditions imply deleted_at IS NULL.
constexpr std::string_view kSqlite = R"sql(
CREATE TABLE drivers (
  id TEXT PRIMARY KEY NOT NULL,
  tenant_id TEXT NOT NULL,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  phone TEXT NULL,
  vehicle_number TEXT NULL,
  license_number TEXT NULL,
  license_expiry TEXT NULL,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  notes TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, code)
);
CREATE TABLE deliveries (
  id TEXT PRIMARY KEY NOT NULL,
  tenant_id TEXT NOT NULL,
  delivery_number TEXT NULL,
  reference TEXT NULL,
  vehicle_number TEXT NULL,
  sales_order_id TEXT NOT NULL,
  customer_id TEXT NOT NULL,
  from_location_id TEXT NOT NULL,
  driver_id TEXT NULL,
  status TEXT NOT NULL DEFAULT 'planned' CHECK (status IN ('planned', 'dispatched', 'delivered', 'cancelled')),
  scheduled_date TEXT NULL,
  dispatched_at TEXT NULL,
  delivered_at TEXT NULL,
  delivery_address TEXT NULL,
  pod_reference TEXT NULL,
  pod_url TEXT NULL,
  notes TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, delivery_number),
  FOREIGN KEY (tenant_id, sales_order_id) REFERENCES sales_orders (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, customer_id) REFERENCES customers (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, from_location_id) REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, driver_id) REFERENCES drivers (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE TABLE delivery_items (
  id TEXT PRIMARY KEY NOT NULL,
  tenant_id TEXT NOT NULL,
  delivery_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  unit_id TEXT NOT NULL,
  sales_order_item_id TEXT NOT NULL,
  stock_quantity DECIMAL(19,4) NOT NULL,
  delivered_quantity DECIMAL(19,4) NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, delivery_id) REFERENCES deliveries (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, unit_id) REFERENCES unit_catalog (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, sales_order_item_id) REFERENCES sales_order_items (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_delivery_items_so_line ON delivery_items (tenant_id, sales_order_item_id) WHERE deleted_at IS NULL;
CREATE TABLE delivery_activity (
  id TEXT PRIMARY KEY NOT NULL,
  tenant_id TEXT NOT NULL,
  delivery_id TEXT NOT NULL,
  action TEXT NOT NULL,
  actor_id TEXT NULL,
  actor_name TEXT NOT NULL,
  occurred_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  reason TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, delivery_id) REFERENCES deliveries (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE
);
)sql";

// Code uniqueness is not part of this text; idx_drivers_tenant_code in kPgStatements adds it. The
// status column limits length only: 'retired' is stored here, while the SQLite CHECK rejects it.
// In the closing delimiter the first parenthesis ends the column list and the second ends the raw
// string, so both must stay.
constexpr std::string_view kDriversPg = R"sql(CREATE TABLE IF NOT EXISTS "drivers" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "code" varchar(50) NOT NULL,
  "name" varchar(255) NOT NULL,
  "phone" varchar(50) NULL,
  "vehicle_number" varchar(50) NULL,
  "license_number" varchar(50) NULL,
  "license_expiry" date NULL,
  "status" varchar(20) NOT NULL DEFAULT 'active',
  "notes" text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// Carries no links of its own: the order, customer, location and driver keys are attached later by
// kForeignKeysPg. A delivery can be stored before it has a number, driver or schedule, since those
// columns accept NULL, but order, customer and source location are required from the first insert.
constexpr std::string_view kDeliveriesPg = R"sql(CREATE TABLE IF NOT EXISTS "deliveries" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "delivery_number" varchar(50) NULL,
  "reference" text NULL,
  "vehicle_number" varchar(50) NULL,
  "sales_order_id" uuid NOT NULL,
  "customer_id" uuid NOT NULL,
  "from_location_id" uuid NOT NULL,
  "driver_id" uuid NULL,
  "status" varchar(20) NOT NULL DEFAULT 'planned',
  "scheduled_date" date NULL,
  "dispatched_at" timestamp with time zone NULL,
  "delivered_at" timestamp with time zone NULL,
  "delivery_address" text NULL,
  "pod_reference" varchar(100) NULL,
  "pod_url" text NULL,
  "notes" text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// The inline parent key makes PostgreSQL look for a unique index on deliveries (tenant_id, id)
// while creating this table, so that index has to come first. The quantities keep four decimals:
// 2.34567 is rounded to 2.3457 here, whereas SQLite's numeric affinity does not enforce the scale.
constexpr std::string_view kDeliveryItemsPg = R"sql(CREATE TABLE IF NOT EXISTS "delivery_items" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "delivery_id" uuid NOT NULL,
  "product_id" uuid NOT NULL,
  "unit_id" uuid NOT NULL,
  "sales_order_item_id" uuid NOT NULL,
  "stock_quantity" decimal(19, 4) NOT NULL,
  "delivered_quantity" decimal(19, 4) NOT NULL DEFAULT 0,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_delivery_items_parent" FOREIGN KEY ("tenant_id", "delivery_id") REFERENCES "deliveries" ("tenant_id", "id") ON DELETE CASCADE
))sql";

// Log rows go when their delivery row is physically deleted; setting deleted_at on the delivery
// triggers no cascade. The actor's name is stored in the row itself and is mandatory, while
// actor_id may be NULL and has no foreign key.
constexpr std::string_view kDeliveryActivityPg =
    R"sql(CREATE TABLE IF NOT EXISTS "delivery_activity" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "delivery_id" uuid NOT NULL,
  "action" varchar(100) NOT NULL,
  "actor_id" uuid NULL,
  "actor_name" varchar(255) NOT NULL,
  "occurred_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "reason" text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_delivery_activity_parent" FOREIGN KEY ("tenant_id", "delivery_id") REFERENCES "deliveries" ("tenant_id", "id") ON DELETE CASCADE
))sql";

// Added after the tables because each ALTER checks that the referenced (tenant_id, id) pair is
// backed by a unique index. The orders, order lines, customers, locations, units and products
// tables must therefore exist with such a key before this migration runs. The unit link names no
// actions, so PostgreSQL applies NO ACTION to it: a unit in use can be neither deleted nor given a
// new key, while the other links cascade key changes.
constexpr std::string_view kForeignKeysPg = R"sql(
ALTER TABLE deliveries ADD CONSTRAINT fk_deliveries_sales_order FOREIGN KEY (tenant_id, sales_order_id)
  REFERENCES sales_orders (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE;
ALTER TABLE deliveries ADD CONSTRAINT fk_deliveries_customer FOREIGN KEY (tenant_id, customer_id)
  REFERENCES customers (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE;
ALTER TABLE deliveries ADD CONSTRAINT fk_deliveries_location FOREIGN KEY (tenant_id, from_location_id)
  REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE;
ALTER TABLE deliveries ADD CONSTRAINT fk_deliveries_driver FOREIGN KEY (tenant_id, driver_id)
  REFERENCES drivers (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE;
ALTER TABLE delivery_items ADD CONSTRAINT fk_delivery_items_unit FOREIGN KEY (tenant_id, unit_id)
  REFERENCES unit_catalog (tenant_id, id);
ALTER TABLE delivery_items ADD CONSTRAINT fk_delivery_items_product FOREIGN KEY (tenant_id, product_id)
  REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE;
ALTER TABLE delivery_items ADD CONSTRAINT fk_delivery_items_sales_order_item FOREIGN KEY (tenant_id, sales_order_item_id)
  REFERENCES sales_order_items (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE;
)sql";

// Order matters: the drivers and deliveries pair indexes precede the keys that depend on them. An
// existing table is skipped without comparing its columns, but an index whose name is taken raises
// an error. Unlike in SQLite, the delivery_items index here also covers soft-deleted rows.
constexpr std::string_view kPgStatements[] = {
    kDriversPg,
    R"sql(CREATE UNIQUE INDEX "drivers_tenant_id_id_unique" ON "drivers" ("tenant_id", "id"))sql",
    kDeliveriesPg,
    R"sql(CREATE UNIQUE INDEX "deliveries_tenant_id_id_unique" ON "deliveries" ("tenant_id", "id"))sql",
    kDeliveryItemsPg,
    kDeliveryActivityPg,
    R"sql(CREATE UNIQUE INDEX "idx_drivers_tenant_code" ON "drivers" ("tenant_id", "code"))sql",
    R"sql(CREATE UNIQUE INDEX "idx_deliveries_tenant_number" ON "deliveries" ("tenant_id", "delivery_number"))sql",
    kForeignKeysPg,
    R"sql(CREATE INDEX "idx_delivery_items_so_line" ON "delivery_items" ("tenant_id", "sales_order_item_id"))sql",
};

// Chooses the SQL by back end; a handled case returns, so reaching the end of the switch means
// there was nothing to run.
void up(MigrationContext& ctx) {
  switch (ctx.backend()) {
    case BackendKind::Sqlite:
      ctx.run_script(kSqlite);
      return;
    case BackendKind::Postgres:
      // Runs the entries in array order. The kForeignKeysPg entry holds several ALTER statements,
      // so run_script must accept more than one statement per call here too.
      for (std::string_view statement : kPgStatements) ctx.run_script(statement);
      return;
    case BackendKind::MySql:
      break;  // no driver and no rendering exist for it: refused like any per-back-end step
  }
  // Reached by the MySql case and by a backend value that matches no case, so an unsupported back
  // end fails loudly instead of passing as migrated.
  throw MigrationError(std::string(steps::kUnsupportedBackend));
}

// Undoes up for both back ends with the same text, as double-quoted names are valid in SQLite and
// PostgreSQL. Indexes vanish with their tables. There is no IF EXISTS, so a missing table is an
// error.
void down(MigrationContext& ctx) {
  // Both child tables must go before deliveries, because PostgreSQL refuses to drop a table that a
  // foreign key still references.
  steps::common(ctx, R"sql(DROP TABLE "delivery_activity")sql");
  steps::common(ctx, R"sql(DROP TABLE "delivery_items")sql");
  steps::common(ctx, R"sql(DROP TABLE "deliveries")sql");
  // Last, since deliveries.driver_id refers to this table until deliveries is dropped.
  steps::common(ctx, R"sql(DROP TABLE "drivers")sql");
}

}  // namespace
}  // namespace m0006

// Hands the caller sole ownership of the migration object. No SQL is sent here: only the addresses
// of up and down are passed on, and they need a context to run.
std::unique_ptr<const SchemaMigration> m0006_logistics_tables() {
  return std::make_unique<FunctionMigration>("m0006_logistics_tables", &m0006::up, &m0006::down);
}

}  // namespace ferrovane::migrations::business
