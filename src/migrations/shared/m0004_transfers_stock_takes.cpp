// Stock transfers between locations with their lines, and stock takes with
// their counted lines.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0004 {
namespace {

// ---- transfer step ---------------------------------------------------------------
// On PostgreSQL the ledger's transfer_id gets its foreign key here; SQLite
// leaves it unconstrained.
constexpr std::string_view kTransfersPg = R"sql(
CREATE TABLE stock_transfers (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  transfer_number VARCHAR(50),
  from_location_id UUID NOT NULL,
  to_location_id UUID NOT NULL,
  status VARCHAR(50) NOT NULL DEFAULT 'draft',
  notes TEXT,
  initiated_by UUID NOT NULL,
  initiated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  shipped_at TIMESTAMPTZ,
  received_at TIMESTAMPTZ,
  received_by UUID,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT stock_transfers_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_stock_transfers_from FOREIGN KEY (tenant_id, from_location_id)
    REFERENCES locations (tenant_id, id),
  CONSTRAINT fk_stock_transfers_to FOREIGN KEY (tenant_id, to_location_id)
    REFERENCES locations (tenant_id, id),
  CONSTRAINT fk_stock_transfers_initiator FOREIGN KEY (tenant_id, initiated_by)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT fk_stock_transfers_receiver FOREIGN KEY (tenant_id, received_by)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (status IN ('draft', 'in_transit', 'received', 'cancelled')),
  CHECK (from_location_id != to_location_id)
);
CREATE UNIQUE INDEX stock_transfers_number_unique ON stock_transfers (tenant_id, transfer_number) WHERE deleted_at IS NULL AND transfer_number IS NOT NULL;
CREATE INDEX idx_stock_transfers_tenant_id ON stock_transfers (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_transfers_status ON stock_transfers (tenant_id, status) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_transfers_from ON stock_transfers (tenant_id, from_location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_transfers_to ON stock_transfers (tenant_id, to_location_id) WHERE deleted_at IS NULL;
CREATE TABLE stock_transfer_items (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  transfer_id UUID NOT NULL,
  product_id UUID NOT NULL,
  unit_id UUID NOT NULL,
  stock_quantity DECIMAL(19,4) NOT NULL,
  received_quantity DECIMAL(19,4),
  notes TEXT,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT stock_transfer_items_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_stock_transfer_items_transfer FOREIGN KEY (tenant_id, transfer_id)
    REFERENCES stock_transfers (tenant_id, id) ON DELETE CASCADE,
  CONSTRAINT fk_stock_transfer_items_product FOREIGN KEY (tenant_id, product_id)
    REFERENCES products (tenant_id, id),
  CONSTRAINT fk_stock_transfer_items_unit FOREIGN KEY (tenant_id, unit_id)
    REFERENCES unit_catalog (tenant_id, id),
  CHECK (stock_quantity > 0),
  CHECK (received_quantity IS NULL OR received_quantity >= 0)
);
CREATE UNIQUE INDEX stock_transfer_items_transfer_product_unique ON stock_transfer_items (tenant_id, transfer_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_transfer_items_transfer_id ON stock_transfer_items (tenant_id, transfer_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_transfer_items_product_id ON stock_transfer_items (tenant_id, product_id) WHERE deleted_at IS NULL;
ALTER TABLE inventory_ledger ADD CONSTRAINT fk_inventory_ledger_transfer FOREIGN KEY (tenant_id, transfer_id)
  REFERENCES stock_transfers (tenant_id, id);
)sql";

// Ids, decimals and timestamps are all held as TEXT here, which is why the quantity check casts
// first. SQLite would otherwise compare the column with 0 as text, and '0.0000' > '0' is true as
// text because the longer string sorts later, so a zero line would pass; CAST gives 0.0 > 0, which
// is false, and the row is refused. Composite keys such as (tenant_id, to_location_id) keep both
// ends of a transfer in one tenant, and a NULL received_by skips its check. By default SQLite
// enforces foreign keys only on connections that switch them on.
constexpr std::string_view kTransfersSqlite = R"sql(
CREATE TABLE stock_transfers (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  transfer_number TEXT,
  from_location_id TEXT NOT NULL,
  to_location_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft',
  notes TEXT,
  initiated_by TEXT NOT NULL,
  initiated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  shipped_at TEXT,
  received_at TEXT,
  received_by TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, from_location_id) REFERENCES locations (tenant_id, id),
  FOREIGN KEY (tenant_id, to_location_id) REFERENCES locations (tenant_id, id),
  FOREIGN KEY (tenant_id, initiated_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, received_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (status IN ('draft', 'in_transit', 'received', 'cancelled')),
  CHECK (from_location_id != to_location_id)
);
CREATE UNIQUE INDEX idx_stock_transfers_number ON stock_transfers (tenant_id, transfer_number) WHERE deleted_at IS NULL AND transfer_number IS NOT NULL;
CREATE INDEX idx_stock_transfers_tenant_id ON stock_transfers (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_transfers_status ON stock_transfers (tenant_id, status) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_transfers_from ON stock_transfers (tenant_id, from_location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_transfers_to ON stock_transfers (tenant_id, to_location_id) WHERE deleted_at IS NULL;
CREATE TABLE stock_transfer_items (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  transfer_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  unit_id TEXT NOT NULL,
  stock_quantity TEXT NOT NULL,
  received_quantity TEXT,
  notes TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, transfer_id) REFERENCES stock_transfers (tenant_id, id) ON DELETE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id),
  FOREIGN KEY (tenant_id, unit_id) REFERENCES unit_catalog (tenant_id, id),
  CHECK (CAST(stock_quantity AS REAL) > 0)
);
CREATE UNIQUE INDEX idx_stock_transfer_items_transfer_product ON stock_transfer_items (tenant_id, transfer_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_transfer_items_transfer_id ON stock_transfer_items (tenant_id, transfer_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_transfer_items_product_id ON stock_transfer_items (tenant_id, product_id) WHERE deleted_at IS NULL;
)sql";

// ---- stock-take step ----------------------------------------------------------------
constexpr std::string_view kStockTakesPg = R"sql(
CREATE TABLE stock_takes (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  stock_take_number VARCHAR(50) NULL,
  location_id UUID NOT NULL,
  status VARCHAR(50) NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'in_progress', 'completed', 'cancelled')),
  notes TEXT NULL,
  initiated_by UUID NOT NULL,
  initiated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  completed_at TIMESTAMPTZ NULL,
  completed_by UUID NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  name TEXT NULL,
  CONSTRAINT stock_takes_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_stock_takes_location FOREIGN KEY (tenant_id, location_id)
    REFERENCES locations (tenant_id, id),
  CONSTRAINT fk_stock_takes_initiator FOREIGN KEY (tenant_id, initiated_by)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT fk_stock_takes_completer FOREIGN KEY (tenant_id, completed_by)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX stock_takes_number_unique ON stock_takes (tenant_id, stock_take_number) WHERE deleted_at IS NULL AND stock_take_number IS NOT NULL;
CREATE INDEX idx_stock_takes_tenant ON stock_takes (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_takes_status ON stock_takes (tenant_id, status) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_takes_location ON stock_takes (tenant_id, location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_takes_version ON stock_takes (tenant_id, version) WHERE deleted_at IS NULL;
CREATE TABLE stock_take_items (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  stock_take_id UUID NOT NULL,
  product_id UUID NOT NULL,
  system_quantity DECIMAL(19,4) NOT NULL,
  counted_quantity DECIMAL(19,4) NULL CHECK (counted_quantity IS NULL OR counted_quantity >= 0),
  discrepancy DECIMAL(19,4) NULL,
  counted_unit_id UUID NULL,
  note TEXT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT stock_take_items_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_stock_take_items_take FOREIGN KEY (tenant_id, stock_take_id)
    REFERENCES stock_takes (tenant_id, id) ON DELETE CASCADE,
  CONSTRAINT fk_stock_take_items_product FOREIGN KEY (tenant_id, product_id)
    REFERENCES products (tenant_id, id)
);
CREATE UNIQUE INDEX stock_take_items_take_product_unique ON stock_take_items (tenant_id, stock_take_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_take_items_take ON stock_take_items (tenant_id, stock_take_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_take_items_product ON stock_take_items (tenant_id, product_id) WHERE deleted_at IS NULL;
)sql";

// A line may exist before it is counted: counted_quantity NULL passes the check and stays distinct
// from a counted '0'. The cast makes the comparison numeric; as text, '.5' >= '0' is false because
// '.' sorts before '0', so a valid count would be refused. No constraint ties discrepancy to the
// two quantities, so whoever writes a count must keep it in step. The partial unique index allows
// one live line per product in a take: once deleted_at is set on a line, the same product can be
// added again, and the stock-take number is released in the same way.
constexpr std::string_view kStockTakesSqlite = R"sql(
CREATE TABLE stock_takes (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  stock_take_number TEXT NULL,
  location_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'in_progress', 'completed', 'cancelled')),
  notes TEXT NULL,
  initiated_by TEXT NOT NULL,
  initiated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  completed_at TEXT NULL,
  completed_by TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  name TEXT NULL,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id),
  FOREIGN KEY (tenant_id, initiated_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, completed_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_stock_takes_number ON stock_takes (tenant_id, stock_take_number) WHERE deleted_at IS NULL AND stock_take_number IS NOT NULL;
CREATE INDEX idx_stock_takes_tenant ON stock_takes (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_takes_status ON stock_takes (tenant_id, status) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_takes_location ON stock_takes (tenant_id, location_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_takes_version ON stock_takes (tenant_id, version) WHERE deleted_at IS NULL;
CREATE TABLE stock_take_items (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  stock_take_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  system_quantity TEXT NOT NULL,
  counted_quantity TEXT NULL CHECK (counted_quantity IS NULL OR CAST(counted_quantity AS REAL) >= 0),
  discrepancy TEXT NULL,
  counted_unit_id TEXT NULL,
  note TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, stock_take_id) REFERENCES stock_takes (tenant_id, id) ON DELETE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id)
);
CREATE UNIQUE INDEX idx_stock_take_items_take_product ON stock_take_items (tenant_id, stock_take_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_take_items_take ON stock_take_items (tenant_id, stock_take_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_stock_take_items_product ON stock_take_items (tenant_id, product_id) WHERE deleted_at IS NULL;
)sql";

// The two steps do not depend on each other, but inside each script the parent table comes before
// its lines, because PostgreSQL resolves REFERENCES when the table is created. The referenced
// tables must already exist, and those reached through (tenant_id, id) need a unique key on that
// pair. There is no IF NOT EXISTS, so a second run without down() in between fails at the first
// CREATE TABLE.
void up(MigrationContext& ctx) {
  // The PostgreSQL text goes first and the SQLite text second; both are string views, so swapped
  // arguments would still compile. On PostgreSQL the script ends by altering inventory_ledger, and
  // adding that key validates the rows already there. stock_transfers has just been created and is
  // empty, so a single ledger row with a non-null transfer_id makes the ALTER fail, while rows
  // with NULL there pass.
  steps::per_backend(ctx, kTransfersPg, kTransfersSqlite);
  // Running second lets down() undo the steps in strict reverse. The script needs tenants,
  // locations, users and products, but not unit_catalog: counted_unit_id carries no foreign key on
  // either back end, so the database accepts a unit id that matches no row.
  steps::per_backend(ctx, kStockTakesPg, kStockTakesSqlite);
}

// Undoes up() backwards and discards all rows in the four tables; their indexes go with them. The
// drops have no IF EXISTS, so a table that is already gone raises an error instead of being
// skipped. inventory_ledger itself survives with its transfer_id values, which matters on
// PostgreSQL: if any are non-null, a later up() cannot add its foreign key again, because the new
// stock_transfers starts empty.
void down(MigrationContext& ctx) {
  // stock-take step
  steps::common(ctx, "DROP TABLE stock_take_items");
  // Has to follow its lines: PostgreSQL refuses to drop a table that another table's foreign key
  // still points to unless CASCADE is given. With foreign keys switched on, SQLite deletes the
  // parent's rows as part of the drop, which would set off the cascade into the lines.
  steps::common(ctx, "DROP TABLE stock_takes");
  // transfer step
  steps::postgres_only(
      ctx, "ALTER TABLE inventory_ledger DROP CONSTRAINT IF EXISTS fk_inventory_ledger_transfer");
  // The lines hold the key to stock_transfers, so they go first. Dropping them also removes their
  // references to products and unit_catalog, so these lines no longer stand in the way if those
  // tables are dropped in turn.
  steps::common(ctx, "DROP TABLE stock_transfer_items");
  // Two foreign keys lead here on PostgreSQL, one from the lines and one from inventory_ledger,
  // and both are gone by now. Had the constraint been left in place, the drop would be refused
  // even with an empty ledger, since the dependency is on the constraint and not on rows. On
  // SQLite the ledger has no such key, so only the lines had to go first.
  steps::common(ctx, "DROP TABLE stock_transfers");
}

}  // namespace
}  // namespace m0004

// The one symbol here with external linkage; the scripts and both functions sit in an unnamed
// namespace. Each call builds a new object, and the caller owns it through the returned pointer to
// const.
std::unique_ptr<const SchemaMigration> m0004_transfers_stock_takes() {
  // The functions are passed as plain pointers, so the migration carries no state of its own and
  // whatever they need arrives through the context. Members of the unnamed namespace are visible
  // in m0004, which is what lets m0004::up name them and keeps them apart from the up and down of
  // another migration. Nothing derives the name string from the function name, so the two have to
  // be kept equal by hand.
  return std::make_unique<FunctionMigration>("m0004_transfers_stock_takes", &m0004::up,
                                             &m0004::down);
}

}  // namespace ferrovane::migrations::business
