// Locations, the signed stock ledger, per-location stock snapshots and manual
// adjustments.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0003 {
namespace {

// ---- 1. locations (PostgreSQL also ties users.default_location_id to it) ----
constexpr std::string_view kLocationsPg = R"sql(
CREATE TABLE locations (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  name VARCHAR(255) NOT NULL,
  code VARCHAR(50) NOT NULL CHECK (code ~ '^[A-Z0-9_-]+$'),
  location_type VARCHAR(50) NOT NULL DEFAULT 'warehouse'
    CHECK (location_type IN ('warehouse', 'showroom', 'store', 'virtual')),
  address_line1 VARCHAR(255) NULL,
  address_line2 VARCHAR(255) NULL,
  city VARCHAR(100) NULL,
  state VARCHAR(100) NULL,
  postal_code VARCHAR(20) NULL,
  country VARCHAR(100) NULL,
  phone VARCHAR(50) NULL,
  email VARCHAR(255) NULL,
  is_default BOOLEAN NOT NULL DEFAULT false,
  is_active BOOLEAN NOT NULL DEFAULT true,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT locations_tenant_id_id_unique UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX locations_tenant_id_code_unique ON locations (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_locations_tenant_id ON locations (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_locations_location_type ON locations (tenant_id, location_type) WHERE deleted_at IS NULL;
CREATE INDEX idx_locations_is_active ON locations (tenant_id, is_active) WHERE deleted_at IS NULL;
CREATE INDEX idx_locations_is_default ON locations (tenant_id, is_default) WHERE deleted_at IS NULL AND is_default = true;
ALTER TABLE users ADD CONSTRAINT fk_users_default_location FOREIGN KEY (tenant_id, default_location_id)
  REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE;
)sql";

// SQLite form of the locations table. UNIQUE (tenant_id, id) looks redundant beside the primary
// key, but the composite foreign keys of the later tables need a unique parent key on exactly
// these two columns, and through it a row can't point at another tenant's location. The code index
// covers live rows only: once 'WH-1' is soft-deleted, a new 'WH-1' is accepted, and clearing
// deleted_at on the old row then fails. The PostgreSQL pattern on code uses the ~ operator, which
// SQLite lacks, so this table takes any non-null text there.
constexpr std::string_view kLocationsSqlite = R"sql(
CREATE TABLE locations (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  name TEXT NOT NULL,
  code TEXT NOT NULL,
  location_type TEXT NOT NULL DEFAULT 'warehouse'
    CHECK (location_type IN ('warehouse', 'showroom', 'store', 'virtual')),
  address_line1 TEXT NULL,
  address_line2 TEXT NULL,
  city TEXT NULL,
  state TEXT NULL,
  postal_code TEXT NULL,
  country TEXT NULL,
  phone TEXT NULL,
  email TEXT NULL,
  is_default INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_locations_tenant_id_code_unique ON locations (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_locations_tenant_id ON locations (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_locations_location_type ON locations (tenant_id, location_type) WHERE deleted_at IS NULL;
CREATE INDEX idx_locations_is_active ON locations (tenant_id, is_active) WHERE deleted_at IS NULL;
CREATE INDEX idx_locations_is_default ON locations (tenant_id, is_default) WHERE deleted_at IS NULL AND is_default = 1;
)sql";

// ---- 2. inventory_ledger ----------------------------------------------------------
// The three checks are unnamed here, in the order movement type, reference
// type, quantity sign; a later migration replaces them by named ones and
// finds them by their definition text.
constexpr std::string_view kLedgerPg = R"sql(
CREATE TABLE inventory_ledger (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  product_id UUID NOT NULL,
  location_id UUID NOT NULL,
  movement_type VARCHAR(50) NOT NULL,
  quantity DECIMAL(19,4) NOT NULL,
  unit_cost DECIMAL(19,4) NULL,
  reference_type VARCHAR(50) NULL,
  reference_id UUID NULL,
  transfer_id UUID NULL,
  notes TEXT NULL,
  performed_by UUID NOT NULL,
  performed_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT inventory_ledger_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_inventory_ledger_product FOREIGN KEY (tenant_id, product_id)
    REFERENCES products (tenant_id, id),
  CONSTRAINT fk_inventory_ledger_location FOREIGN KEY (tenant_id, location_id)
    REFERENCES locations (tenant_id, id),
  CONSTRAINT fk_inventory_ledger_user FOREIGN KEY (tenant_id, performed_by)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (movement_type IN ('receipt','sale','adjustment_in','adjustment_out','transfer_in','transfer_out','return_in','return_out','damage','correction')),
  CHECK (reference_type IS NULL OR reference_type IN ('purchase_order','sales_order','delivery','sales_return','purchase_return','damage_case','stock_transfer','adjustment','stock_take')),
  CHECK (
    (movement_type IN ('receipt','adjustment_in','transfer_in','return_in') AND quantity > 0) OR
    (movement_type IN ('sale','adjustment_out','transfer_out','return_out','damage') AND quantity < 0) OR
    (movement_type IN ('correction')))
);
CREATE INDEX idx_inventory_ledger_tenant_id ON inventory_ledger (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_product_id ON inventory_ledger (tenant_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_location_id ON inventory_ledger (tenant_id, location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_stock ON inventory_ledger (tenant_id, product_id, location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_reference ON inventory_ledger (tenant_id, reference_type, reference_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_transfer ON inventory_ledger (tenant_id, transfer_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_performed ON inventory_ledger (tenant_id, performed_by, performed_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_movement_type ON inventory_ledger (tenant_id, movement_type, performed_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_version ON inventory_ledger (tenant_id, version) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_bin_performed_desc ON inventory_ledger (tenant_id, product_id, location_id, performed_at DESC) WHERE deleted_at IS NULL;
)sql";

// Quantities are TEXT so that SQLite keeps the decimal digits as written instead of rounding them
// to floating point. The sign check therefore needs its CAST: without it, '0.0000' > 0 would be
// compared as text, '0.0000' against '0', which is true, and a receipt of zero would pass. With
// it, a sale of '-3.0000' is accepted, a sale of '3.0000' is refused, and a correction may have
// either sign or be zero. Text that isn't numeric casts to 0, so the signed movement types refuse
// it.
constexpr std::string_view kLedgerSqlite = R"sql(
CREATE TABLE inventory_ledger (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  product_id TEXT NOT NULL,
  location_id TEXT NOT NULL,
  movement_type TEXT NOT NULL,
  quantity TEXT NOT NULL,
  unit_cost TEXT NULL,
  reference_type TEXT NULL,
  reference_id TEXT NULL,
  transfer_id TEXT NULL,
  notes TEXT NULL,
  performed_by TEXT NOT NULL,
  performed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id),
  FOREIGN KEY (tenant_id, performed_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (movement_type IN ('receipt','sale','adjustment_in','adjustment_out','transfer_in','transfer_out','return_in','return_out','damage','correction')),
  CHECK (reference_type IS NULL OR reference_type IN ('purchase_order','sales_order','delivery','sales_return','purchase_return','damage_case','stock_transfer','adjustment','stock_take')),
  CHECK (
    (movement_type IN ('receipt','adjustment_in','transfer_in','return_in') AND CAST(quantity AS REAL) > 0) OR
    (movement_type IN ('sale','adjustment_out','transfer_out','return_out','damage') AND CAST(quantity AS REAL) < 0) OR
    (movement_type IN ('correction')))
);
CREATE INDEX idx_inventory_ledger_tenant_id ON inventory_ledger (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_product_id ON inventory_ledger (tenant_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_location_id ON inventory_ledger (tenant_id, location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_stock ON inventory_ledger (tenant_id, product_id, location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_reference ON inventory_ledger (tenant_id, reference_type, reference_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_transfer ON inventory_ledger (tenant_id, transfer_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_performed ON inventory_ledger (tenant_id, performed_by, performed_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_movement_type ON inventory_ledger (tenant_id, movement_type, performed_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_version ON inventory_ledger (tenant_id, version) WHERE deleted_at IS NULL;
CREATE INDEX idx_inventory_ledger_bin_performed_desc ON inventory_ledger (tenant_id, product_id, location_id, performed_at DESC) WHERE deleted_at IS NULL;
)sql";

// ---- 3. stock_snapshots: one current figure per product and location ---------
// The (tenant, product, location) key covers soft-deleted rows too.
constexpr std::string_view kSnapshotsPg = R"sql(
CREATE TABLE stock_snapshots (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  product_id UUID NOT NULL,
  location_id UUID NOT NULL,
  quantity_on_hand DECIMAL(19,4) NOT NULL DEFAULT 0.0000,
  quantity_reserved DECIMAL(19,4) NOT NULL DEFAULT 0.0000,
  last_ledger_entry_id UUID,
  last_recalculated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT stock_snapshots_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_stock_snapshots_product FOREIGN KEY (tenant_id, product_id)
    REFERENCES products (tenant_id, id),
  CONSTRAINT fk_stock_snapshots_location FOREIGN KEY (tenant_id, location_id)
    REFERENCES locations (tenant_id, id),
  CONSTRAINT fk_stock_snapshots_ledger FOREIGN KEY (tenant_id, last_ledger_entry_id)
    REFERENCES inventory_ledger (tenant_id, id)
);
CREATE UNIQUE INDEX stock_snapshots_tenant_product_location_unique ON stock_snapshots (tenant_id, product_id, location_id);
CREATE INDEX idx_stock_snapshots_tenant_location ON stock_snapshots (tenant_id, location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_snapshots_tenant_product ON stock_snapshots (tenant_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_snapshots_version ON stock_snapshots (tenant_id, version);
)sql";

// The unique index on tenant, product and location has no deleted_at filter, so a soft-deleted
// snapshot still holds its key: a second insert for the same three values fails, and the old row
// has to be updated instead. last_ledger_entry_id may be null, and a composite foreign key with a
// null part isn't checked, so a snapshot can exist before any ledger entry. No trigger or check
// here ties quantity_on_hand to the ledger, so the writer must keep both in step. This index and
// the one on locations.code are named differently in PostgreSQL, which matters when dropping them
// by name.
constexpr std::string_view kSnapshotsSqlite = R"sql(
CREATE TABLE stock_snapshots (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  product_id TEXT NOT NULL,
  location_id TEXT NOT NULL,
  quantity_on_hand TEXT NOT NULL DEFAULT '0.0000',
  quantity_reserved TEXT NOT NULL DEFAULT '0.0000',
  last_ledger_entry_id TEXT,
  last_recalculated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id),
  FOREIGN KEY (tenant_id, last_ledger_entry_id) REFERENCES inventory_ledger (tenant_id, id)
);
CREATE UNIQUE INDEX idx_stock_snapshots_tenant_product_location ON stock_snapshots (tenant_id, product_id, location_id);
CREATE INDEX idx_stock_snapshots_tenant_location ON stock_snapshots (tenant_id, location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_snapshots_tenant_product ON stock_snapshots (tenant_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_snapshots_version ON stock_snapshots (tenant_id, version);
)sql";

// ---- 4. manual_adjustments ---------------------------------------------------------
constexpr std::string_view kAdjustmentsPg = R"sql(
CREATE TABLE manual_adjustments (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  product_id UUID NOT NULL,
  location_id UUID NOT NULL,
  adjustment_type VARCHAR(10) NOT NULL CHECK (adjustment_type IN ('add', 'remove', 'set')),
  unit_id UUID NOT NULL,
  stock_quantity DECIMAL(19,4) NOT NULL,
  audit_note TEXT NOT NULL,
  balance_after DECIMAL(19,4) NOT NULL,
  ledger_entry_id UUID NOT NULL,
  performed_by UUID NOT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT manual_adjustments_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_manual_adjustments_product FOREIGN KEY (tenant_id, product_id)
    REFERENCES products (tenant_id, id),
  CONSTRAINT fk_manual_adjustments_location FOREIGN KEY (tenant_id, location_id)
    REFERENCES locations (tenant_id, id),
  CONSTRAINT fk_manual_adjustments_unit FOREIGN KEY (tenant_id, unit_id)
    REFERENCES unit_catalog (tenant_id, id),
  CONSTRAINT fk_manual_adjustments_ledger FOREIGN KEY (tenant_id, ledger_entry_id)
    REFERENCES inventory_ledger (tenant_id, id),
  CONSTRAINT fk_manual_adjustments_user FOREIGN KEY (tenant_id, performed_by)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_manual_adjustments_tenant_id ON manual_adjustments (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_manual_adjustments_product_id ON manual_adjustments (tenant_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_manual_adjustments_location_id ON manual_adjustments (tenant_id, location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_manual_adjustments_ledger_entry_id ON manual_adjustments (tenant_id, ledger_entry_id) WHERE deleted_at IS NULL;
)sql";

constexpr std::string_view kAdjustmentsSqlite = R"sql(
CREATE TABLE manual_adjustments (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  product_id TEXT NOT NULL,
  location_id TEXT NOT NULL,
  adjustment_type TEXT NOT NULL CHECK (adjustment_type IN ('add', 'remove', 'set')),
  unit_id TEXT NOT NULL,
  stock_quantity TEXT NOT NULL,
  audit_note TEXT NOT NULL,
  balance_after TEXT NOT NULL,
  ledger_entry_id TEXT NOT NULL,
  performed_by TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id),
  FOREIGN KEY (tenant_id, unit_id) REFERENCES unit_catalog (tenant_id, id),
  FOREIGN KEY (tenant_id, ledger_entry_id) REFERENCES inventory_ledger (tenant_id, id),
  FOREIGN KEY (tenant_id, performed_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_manual_adjustments_tenant_id ON manual_adjustments (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_manual_adjustments_product_id ON manual_adjustments (tenant_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_manual_adjustments_location_id ON manual_adjustments (tenant_id, location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_manual_adjustments_ledger_entry_id ON manual_adjustments (tenant_id, ledger_entry_id) WHERE deleted_at IS NULL;
)sql";

// Creates the tables parents first, since PostgreSQL refuses a foreign key to a table that doesn't
// exist yet. For the same reason tenants, users, products and unit_catalog must already be there,
// the last three with a unique key on (tenant_id, id). SQLite would accept the CREATE statements
// in another order and complain only when rows are written, so a wrong order can go unnoticed
// there. None of the statements uses IF NOT EXISTS, so a second run without down() fails on the
// existing table.
void up(MigrationContext& ctx) {
  // The PostgreSQL script ends by adding the foreign key from users, which checks existing rows at
  // once. As locations is still empty, each users.default_location_id must be null at this point.
  // The SQLite script leaves that key out, because SQLite's ALTER TABLE can't add a foreign key to
  // an existing column.
  steps::per_backend(ctx, kLocationsPg, kLocationsSqlite);
  // Needs locations from the step above, and is itself the parent of both tables that follow.
  steps::per_backend(ctx, kLedgerPg, kLedgerSqlite);
  // Must follow the ledger, which last_ledger_entry_id refers to.
  steps::per_backend(ctx, kSnapshotsPg, kSnapshotsSqlite);
  // Both scripts are plain string views, so the compiler won't notice a swapped pair: the
  // PostgreSQL text goes first in each of these calls.
  steps::per_backend(ctx, kAdjustmentsPg, kAdjustmentsSqlite);
}

// Undoes up() in reverse, children before parents, because PostgreSQL refuses to drop a table that
// a foreign key still points to unless CASCADE is given. Dropping a table also removes its indexes
// and its own constraints, so those need no steps here. The rows are lost: a later up() starts
// with empty tables.
void down(MigrationContext& ctx) {
  // Nothing in this migration refers to manual_adjustments, so it can go first, and with it one of
  // the two references to the ledger.
  steps::common(ctx, "DROP TABLE manual_adjustments");
  // Removes the other reference to the ledger, the one held by last_ledger_entry_id.
  steps::common(ctx, "DROP TABLE stock_snapshots");
  // Possible only after both steps above, and needed before locations, which each ledger row
  // refers to.
  steps::common(ctx, "DROP TABLE inventory_ledger");
  // The users table outlives this migration, so its constraint has to be removed by hand, or
  // PostgreSQL would refuse to drop locations. IF EXISTS lets the step pass when the constraint is
  // already gone. SQLite is skipped because up() adds no such constraint there. The column
  // users.default_location_id and its values stay.
  steps::postgres_only(ctx,
                       "ALTER TABLE users DROP CONSTRAINT IF EXISTS fk_users_default_location");
  // Last, as the three other tables and, on PostgreSQL, users all referred to it until now.
  steps::common(ctx, "DROP TABLE locations");
}

}  // namespace
}  // namespace m0003

// The only function here visible to other source files: the scripts, up() and down() sit in an
// unnamed namespace, so other migrations can reuse those names without a link clash. The caller
// gets sole ownership of a read-only migration object.
std::unique_ptr<const SchemaMigration> m0003_locations_inventory() {
  // Passes up before down. Both have the same signature, so swapping them would still compile and
  // would make applying the migration drop the tables. They are free functions that keep no state
  // of their own; the database is reached only through the context given to them when they run.
  return std::make_unique<FunctionMigration>("m0003_locations_inventory", &m0003::up, &m0003::down);
}

}  // namespace ferrovane::migrations::business
