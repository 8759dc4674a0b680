// Sales returns, purchase returns and damage cases, each with its lines and
// activity history.
//
// SQLite runs one script with every constraint inline (status checks, the
// links to orders, parties and locations); PostgreSQL builds the same tables
// in the statement builder's rendering without those checks and links, with
// named unique indexes on the three header tables only.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0007 {
namespace {

// Three groups of header, lines and activity, each header created before its children. Order,
// party and location are optional on both kinds of return, and a composite key with a NULL part is
// not checked, so a return without an order is accepted; a damage case must name a location.
// Deleting a header row removes its lines and log, whereas a product, unit or location in use
// blocks its own deletion. A CHECK lets NULL through, so NOT NULL is what makes kind, condition
// and restock_action mandatory, and having no default they must be given on insert.
constexpr std::string_view kSqlite = R"sql(
CREATE TABLE sales_returns (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  sr_number TEXT NULL,
  sales_order_id TEXT NULL,
  customer_id TEXT NULL,
  location_id TEXT NULL,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'approved', 'completed', 'cancelled')),
  return_date TEXT NOT NULL,
  reason TEXT NULL,
  notes TEXT NULL,
  refund_total DECIMAL(19,4) NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, sr_number),
  FOREIGN KEY (tenant_id, sales_order_id) REFERENCES sales_orders (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, customer_id) REFERENCES customers (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE sales_return_items (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  sales_return_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  unit_id TEXT NOT NULL,
  stock_quantity DECIMAL(19,4) NOT NULL,
  unit_price DECIMAL(19,4) NOT NULL DEFAULT 0,
  line_total DECIMAL(19,4) NOT NULL DEFAULT 0,
  discount_rate DECIMAL(19,4) NOT NULL DEFAULT 0,
  condition TEXT NOT NULL CHECK (condition IN ('good', 'damaged', 'opened', 'unknown')),
  restock_action TEXT NOT NULL CHECK (restock_action IN ('restock', 'quarantine', 'scrap')),
  notes TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, sales_return_id) REFERENCES sales_returns (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, unit_id) REFERENCES unit_catalog (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE sales_return_activity (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  sales_return_id TEXT NOT NULL,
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
  FOREIGN KEY (tenant_id, sales_return_id) REFERENCES sales_returns (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE TABLE purchase_returns (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  pr_number TEXT NULL,
  purchase_order_id TEXT NULL,
  supplier_id TEXT NULL,
  location_id TEXT NULL,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'approved', 'completed', 'cancelled')),
  return_date TEXT NOT NULL,
  reason TEXT NULL,
  notes TEXT NULL,
  shipment_reference TEXT NULL,
  carrier TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, pr_number),
  FOREIGN KEY (tenant_id, purchase_order_id) REFERENCES purchase_orders (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, supplier_id) REFERENCES suppliers (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE purchase_return_items (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  purchase_return_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  unit_id TEXT NOT NULL,
  stock_quantity DECIMAL(19,4) NOT NULL,
  unit_cost DECIMAL(19,4) NULL,
  notes TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, purchase_return_id) REFERENCES purchase_returns (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, unit_id) REFERENCES unit_catalog (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE purchase_return_activity (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  purchase_return_id TEXT NOT NULL,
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
  FOREIGN KEY (tenant_id, purchase_return_id) REFERENCES purchase_returns (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE TABLE damage_cases (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  dc_number TEXT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('supplier', 'in_house')),
  location_id TEXT NOT NULL,
  purchase_order_id TEXT NULL,
  supplier_id TEXT NULL,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'completed', 'cancelled')),
  damage_date TEXT NOT NULL,
  reason TEXT NULL,
  notes TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, dc_number),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, purchase_order_id) REFERENCES purchase_orders (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, supplier_id) REFERENCES suppliers (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE damage_case_items (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  damage_case_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  unit_id TEXT NOT NULL,
  po_item_id TEXT NULL,
  stock_quantity DECIMAL(19,4) NOT NULL,
  unit_cost DECIMAL(19,4) NULL,
  notes TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, damage_case_id) REFERENCES damage_cases (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, unit_id) REFERENCES unit_catalog (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, po_item_id) REFERENCES purchase_order_items (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE TABLE damage_case_activity (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  damage_case_id TEXT NOT NULL,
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
  FOREIGN KEY (tenant_id, damage_case_id) REFERENCES damage_cases (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE
);
)sql";

// With no foreign keys on this table, the order, customer and location ids are plain uuids here: a
// value that matches no row is stored, where SQLite, with foreign keys enforced, rejects it.
// Likewise a status of 'closed' fits varchar(20) and is accepted, though the SQLite CHECK refuses
// it. Code that writes these columns cannot rely on the database to catch such values.
// refund_total starts at 0 and is not computed from the lines by anything in the schema.
constexpr std::string_view kSalesReturnsPg = R"sql(CREATE TABLE IF NOT EXISTS "sales_returns" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "sr_number" varchar(50) NULL,
  "sales_order_id" uuid NULL,
  "customer_id" uuid NULL,
  "location_id" uuid NULL,
  "status" varchar(20) NOT NULL DEFAULT 'draft',
  "return_date" date NOT NULL,
  "reason" text NULL,
  "notes" text NULL,
  "refund_total" decimal(19, 4) NOT NULL DEFAULT 0,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// The parent key needs the unique index on sales_returns (tenant_id, id), which kPgStatements
// creates just before this table. The product and unit keys reach outside this migration, so
// products and unit_catalog must already have a unique (tenant_id, id). Amounts hold 15 digits
// before the point and 4 after: 12.34567 becomes 12.3457, and 1000000000000000 is refused as out
// of range. line_total is an ordinary stored column, so changing the quantity, price or discount
// does not update it.
constexpr std::string_view kSalesReturnItemsPg =
    R"sql(CREATE TABLE IF NOT EXISTS "sales_return_items" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "sales_return_id" uuid NOT NULL,
  "product_id" uuid NOT NULL,
  "unit_id" uuid NOT NULL,
  "stock_quantity" decimal(19, 4) NOT NULL,
  "unit_price" decimal(19, 4) NOT NULL DEFAULT 0,
  "line_total" decimal(19, 4) NOT NULL DEFAULT 0,
  "discount_rate" decimal(19, 4) NOT NULL DEFAULT 0,
  "condition" varchar(20) NOT NULL,
  "restock_action" varchar(20) NOT NULL,
  "notes" text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_sales_return_items_parent" FOREIGN KEY ("tenant_id", "sales_return_id") REFERENCES "sales_returns" ("tenant_id", "id") ON DELETE CASCADE,
  CONSTRAINT "fk_sales_return_items_product" FOREIGN KEY ("tenant_id", "product_id") REFERENCES "products" ("tenant_id", "id") ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT "fk_sales_return_items_unit" FOREIGN KEY ("tenant_id", "unit_id") REFERENCES "unit_catalog" ("tenant_id", "id") ON DELETE RESTRICT ON UPDATE CASCADE
))sql";

// CURRENT_TIMESTAMP in PostgreSQL is the start time of the transaction, so two entries written in
// one transaction with the default get the same occurred_at and cannot be ordered by it. SQLite's
// default has whole-second resolution, which can produce ties as well. The log belongs to its
// return: physically deleting the sales_returns row deletes the history with it.
constexpr std::string_view kSalesReturnActivityPg =
    R"sql(CREATE TABLE IF NOT EXISTS "sales_return_activity" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "sales_return_id" uuid NOT NULL,
  "action" varchar(100) NOT NULL,
  "actor_id" uuid NULL,
  "actor_name" varchar(255) NOT NULL,
  "occurred_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "reason" text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_sales_return_activity_parent" FOREIGN KEY ("tenant_id", "sales_return_id") REFERENCES "sales_returns" ("tenant_id", "id") ON DELETE CASCADE
))sql";

// Same pattern as kSalesReturnsPg, with supplier and shipment details in place of customer and
// refund. pr_number may stay NULL on any number of rows, because the unique index on (tenant_id,
// pr_number) treats NULLs as different; once set, a number is taken for that tenant even if the
// row is later soft-deleted. The two shipment columns are optional in every status.
constexpr std::string_view kPurchaseReturnsPg =
    R"sql(CREATE TABLE IF NOT EXISTS "purchase_returns" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "pr_number" varchar(50) NULL,
  "purchase_order_id" uuid NULL,
  "supplier_id" uuid NULL,
  "location_id" uuid NULL,
  "status" varchar(30) NOT NULL DEFAULT 'draft',
  "return_date" date NOT NULL,
  "reason" text NULL,
  "notes" text NULL,
  "shipment_reference" varchar(100) NULL,
  "carrier" varchar(100) NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// Has to follow the purchase_returns pair index, which its parent key relies on. unit_cost is
// nullable and has no default, so an unknown cost stays distinct from a cost of 0; unit_price on
// sales return lines, by contrast, falls back to 0. SQL sums skip NULL costs, so a total over
// these lines can leave some out without an error.
constexpr std::string_view kPurchaseReturnItemsPg =
    R"sql(CREATE TABLE IF NOT EXISTS "purchase_return_items" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "purchase_return_id" uuid NOT NULL,
  "product_id" uuid NOT NULL,
  "unit_id" uuid NOT NULL,
  "stock_quantity" decimal(19, 4) NOT NULL,
  "unit_cost" decimal(19, 4) NULL,
  "notes" text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_purchase_return_items_parent" FOREIGN KEY ("tenant_id", "purchase_return_id") REFERENCES "purchase_returns" ("tenant_id", "id") ON DELETE CASCADE,
  CONSTRAINT "fk_purchase_return_items_product" FOREIGN KEY ("tenant_id", "product_id") REFERENCES "products" ("tenant_id", "id") ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT "fk_purchase_return_items_unit" FOREIGN KEY ("tenant_id", "unit_id") REFERENCES "unit_catalog" ("tenant_id", "id") ON DELETE RESTRICT ON UPDATE CASCADE
))sql";

// Matches the sales return log except for its parent. The parent key names no update action, so
// PostgreSQL refuses to change the id or tenant_id of a return that has log rows, while the SQLite
// script cascades such a change.
constexpr std::string_view kPurchaseReturnActivityPg =
    R"sql(CREATE TABLE IF NOT EXISTS "purchase_return_activity" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "purchase_return_id" uuid NOT NULL,
  "action" varchar(100) NOT NULL,
  "actor_id" uuid NULL,
  "actor_name" varchar(255) NOT NULL,
  "occurred_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "reason" text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_purchase_return_activity_parent" FOREIGN KEY ("tenant_id", "purchase_return_id") REFERENCES "purchase_returns" ("tenant_id", "id") ON DELETE CASCADE
))sql";

// kind and damage_date have no default, so an insert must supply both. kind is limited only by its
// length here: the SQLite script allows just 'supplier' and 'in_house', and its status list for
// damage cases has no 'approved', unlike the two return headers. Nothing in either schema ties
// kind to supplier_id, so a 'supplier' case with a NULL supplier is stored.
constexpr std::string_view kDamageCasesPg = R"sql(CREATE TABLE IF NOT EXISTS "damage_cases" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "dc_number" varchar(50) NULL,
  "kind" varchar(20) NOT NULL,
  "location_id" uuid NOT NULL,
  "purchase_order_id" uuid NULL,
  "supplier_id" uuid NULL,
  "status" varchar(30) NOT NULL DEFAULT 'draft',
  "damage_date" date NOT NULL,
  "reason" text NULL,
  "notes" text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// po_item_id is optional and carries no foreign key in this rendering, so the id of a purchase
// order line that does not exist is stored as given; SQLite links the same column to
// purchase_order_items. Product and unit are checked on both back ends, and a line cannot combine
// one tenant's id with another tenant's product, because the key compares both columns.
constexpr std::string_view kDamageCaseItemsPg =
    R"sql(CREATE TABLE IF NOT EXISTS "damage_case_items" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "damage_case_id" uuid NOT NULL,
  "product_id" uuid NOT NULL,
  "unit_id" uuid NOT NULL,
  "po_item_id" uuid NULL,
  "stock_quantity" decimal(19, 4) NOT NULL,
  "unit_cost" decimal(19, 4) NULL,
  "notes" text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_damage_case_items_parent" FOREIGN KEY ("tenant_id", "damage_case_id") REFERENCES "damage_cases" ("tenant_id", "id") ON DELETE CASCADE,
  CONSTRAINT "fk_damage_case_items_product" FOREIGN KEY ("tenant_id", "product_id") REFERENCES "products" ("tenant_id", "id") ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT "fk_damage_case_items_unit" FOREIGN KEY ("tenant_id", "unit_id") REFERENCES "unit_catalog" ("tenant_id", "id") ON DELETE RESTRICT ON UPDATE CASCADE
))sql";

// Depends on the damage_cases pair index, as the lines table does. Since action is free text of up
// to 100 characters with no list of allowed values, a new kind of event needs no schema change.
constexpr std::string_view kDamageCaseActivityPg =
    R"sql(CREATE TABLE IF NOT EXISTS "damage_case_activity" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "damage_case_id" uuid NOT NULL,
  "action" varchar(100) NOT NULL,
  "actor_id" uuid NULL,
  "actor_name" varchar(255) NOT NULL,
  "occurred_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "reason" text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_damage_case_activity_parent" FOREIGN KEY ("tenant_id", "damage_case_id") REFERENCES "damage_cases" ("tenant_id", "id") ON DELETE CASCADE
))sql";

// Tables are created only when missing; the indexes unconditionally. Each
// header's (tenant_id, id) index exists before the children that reference it.
constexpr std::string_view kPgStatements[] = {
    kSalesReturnsPg,
    R"sql(CREATE UNIQUE INDEX "sales_returns_tenant_id_id_unique" ON "sales_returns" ("tenant_id", "id"))sql",
    kSalesReturnItemsPg,
    kSalesReturnActivityPg,
    kPurchaseReturnsPg,
    R"sql(CREATE UNIQUE INDEX "purchase_returns_tenant_id_id_unique" ON "purchase_returns" ("tenant_id", "id"))sql",
    kPurchaseReturnItemsPg,
    kPurchaseReturnActivityPg,
    kDamageCasesPg,
    R"sql(CREATE UNIQUE INDEX "damage_cases_tenant_id_id_unique" ON "damage_cases" ("tenant_id", "id"))sql",
    kDamageCaseItemsPg,
    kDamageCaseActivityPg,
    R"sql(CREATE UNIQUE INDEX "idx_sales_returns_tenant_number" ON "sales_returns" ("tenant_id", "sr_number"))sql",
    R"sql(CREATE UNIQUE INDEX "idx_purchase_returns_tenant_number" ON "purchase_returns" ("tenant_id", "pr_number"))sql",
    R"sql(CREATE UNIQUE INDEX "idx_damage_cases_tenant_number" ON "damage_cases" ("tenant_id", "dc_number"))sql",
};

// Each supported case returns after its SQL has run, so the code below the switch is reached only
// when no script was chosen. Nothing here catches errors: a failing statement ends the run and the
// exception goes to the caller.
void up(MigrationContext& ctx) {
  switch (ctx.backend()) {
    case BackendKind::Sqlite:
      // The whole SQLite schema goes in one call. Its CREATE TABLE statements have no IF NOT
      // EXISTS, so a table left over from earlier stops the script with an error.
      ctx.run_script(kSqlite);
      return;
    case BackendKind::Postgres:
      // The array order is the dependency order, so a new child table or index has to be placed
      // after the entry that creates what it refers to.
      for (std::string_view statement : kPgStatements) ctx.run_script(statement);
      return;
    case BackendKind::MySql:
      break;  // no driver and no rendering exist for it: refused like any per-back-end step
  }
  // Covers MySql and also a backend value outside the listed cases, so the caller never takes an
  // unsupported back end for a finished migration.
  throw MigrationError(std::string(steps::kUnsupportedBackend));
}

// Sends the same nine statements whichever back end is active, without looking at ctx.backend().
// Rows are lost with the tables, and the named PostgreSQL indexes disappear along with them, so
// they need no statements of their own.
void down(MigrationContext& ctx) {
  // Within each group the activity and line tables come before their header, because their foreign
  // keys would make PostgreSQL refuse to drop the header first. No key crosses from one group to
  // another, so the order of the groups themselves is free. A table added to up needs an entry
  // here, placed ahead of the table it references.
  for (std::string_view table :
       {"damage_case_activity", "damage_case_items", "damage_cases", "purchase_return_activity",
        "purchase_return_items", "purchase_returns", "sales_return_activity", "sales_return_items",
        "sales_returns"}) {
    // The view is copied into a std::string because operator+ joining a string and a string_view
    // is not available before C++26. The first entry yields DROP TABLE damage_case_activity. The
    // names are unquoted, which works as long as they are lower case: PostgreSQL folds unquoted
    // names to lower case, and the tables were created with quoted lower-case names. Without IF
    // EXISTS, a missing table raises an error.
    steps::common(ctx, std::string("DROP TABLE ") + std::string(table));
  }
}

}  // namespace
}  // namespace m0007

// Returns a new object on each call, owned by the caller and readable only through the const base
// type. The m0007 qualifier picks this migration's up and down, since the sibling migration in
// namespace m0006 uses the same function names; the unnamed namespace inside m0007 does not hide
// them from this code.
std::unique_ptr<const SchemaMigration> m0007_returns_tables() {
  return std::make_unique<FunctionMigration>("m0007_returns_tables", &m0007::up, &m0007::down);
}

}  // namespace ferrovane::migrations::business
