// The loyalty programme: per-tenant settings (at most one live row) and the
// signed customer points ledger. The schema refuses only zero points; which
// sign an entry type takes is a domain rule.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0012 {
namespace {

// Creates the two loyalty tables, keeping one script per table for PostgreSQL and one for SQLite,
// since column types and default expressions differ. The table, column and index names agree in
// both, so a change to one script needs its twin in the other. up hands each pair to per_backend,
// and down drops the tables by name with SQL common to both back ends. Rows are retired by setting
// deleted_at. The singleton index covers live rows alone, so a tenant may keep several retired
// settings rows beside one live row, but a second live row is refused.
constexpr std::string_view kSettingsPg = R"sql(
CREATE TABLE loyalty_program_settings (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  enabled BOOLEAN NOT NULL DEFAULT false,
  conversion_mode VARCHAR(20) NOT NULL DEFAULT 'fixed_value' CHECK (conversion_mode IN ('fixed_value', 'percent_discount')),
  conversion_value DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (conversion_value >= 0),
  earn_basis VARCHAR(30) NOT NULL DEFAULT 'post_discount_pre_tax' CHECK (earn_basis IN ('pre_discount_pre_tax', 'pre_discount_post_tax', 'post_discount_pre_tax', 'post_discount_post_tax')),
  redeem_max_percent DECIMAL(19,4) NULL CHECK (redeem_max_percent IS NULL OR (redeem_max_percent >= 0 AND redeem_max_percent <= 100)),
  points_expire_days BIGINT NULL CHECK (points_expire_days IS NULL OR points_expire_days >= 1),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT loyalty_program_settings_tenant_id_id_unique UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_loyalty_settings_singleton ON loyalty_program_settings (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_loyalty_settings_tenant_id ON loyalty_program_settings (tenant_id) WHERE deleted_at IS NULL;
)sql";

// SQLite has no boolean type, so enabled is an integer held to 0 or 1 by its check. NOT NULL is
// spelled out on the key because SQLite otherwise accepts NULL in a TEXT primary key. A NULL
// redeem_max_percent or points_expire_days passes its check; when set, the percentage may be 0 to
// 100 inclusive and the days must be at least 1.
constexpr std::string_view kSettingsSqlite = R"sql(
CREATE TABLE loyalty_program_settings (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  enabled INTEGER NOT NULL DEFAULT 0 CHECK (enabled IN (0, 1)),
  conversion_mode TEXT NOT NULL DEFAULT 'fixed_value' CHECK (conversion_mode IN ('fixed_value', 'percent_discount')),
  conversion_value DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (conversion_value >= 0),
  earn_basis TEXT NOT NULL DEFAULT 'post_discount_pre_tax' CHECK (earn_basis IN ('pre_discount_pre_tax', 'pre_discount_post_tax', 'post_discount_pre_tax', 'post_discount_post_tax')),
  redeem_max_percent DECIMAL(19,4) NULL CHECK (redeem_max_percent IS NULL OR (redeem_max_percent >= 0 AND redeem_max_percent <= 100)),
  points_expire_days INTEGER NULL CHECK (points_expire_days IS NULL OR points_expire_days >= 1),
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_loyalty_settings_singleton ON loyalty_program_settings (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_loyalty_settings_tenant_id ON loyalty_program_settings (tenant_id) WHERE deleted_at IS NULL;
)sql";

// The two-column foreign keys tie customer and author to the tenant of the row: an entry of tenant
// A naming a customer of tenant B is refused. They need a unique key on (tenant_id, id) in
// customers and users, so those tables must exist first. RESTRICT counts soft-deleted entries too,
// so a customer with any ledger row cannot be physically deleted. The expiry index leaves out
// entries without expires_at, which keeps it small for lookups by expiry date.
constexpr std::string_view kPointsLedgerPg = R"sql(
CREATE TABLE customer_points_ledger (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  customer_id UUID NOT NULL,
  entry_date DATE NOT NULL,
  points DECIMAL(19,4) NOT NULL CHECK (points != 0),
  entry_type VARCHAR(20) NOT NULL CHECK (entry_type IN ('earn', 'redeem', 'expire', 'adjust')),
  reference_type VARCHAR(50) NULL,
  reference_id UUID NULL,
  expires_at DATE NULL,
  notes TEXT NULL,
  created_by UUID NOT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT customer_points_ledger_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, customer_id) REFERENCES customers (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_points_ledger_customer_date ON customer_points_ledger (tenant_id, customer_id, entry_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_points_ledger_type ON customer_points_ledger (tenant_id, entry_type, entry_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_points_ledger_expires ON customer_points_ledger (tenant_id, entry_type, expires_at) WHERE deleted_at IS NULL AND expires_at IS NOT NULL;
)sql";

// DECIMAL(19,4) gives a column numeric affinity in SQLite but does not round to four places.
// Points of 0.00004 are therefore stored and pass the non-zero check here, while PostgreSQL first
// rounds them to 0.0000 and then refuses the row. Dates are plain text, so they sort and compare
// correctly only in a fixed form such as 2024-01-31.
constexpr std::string_view kPointsLedgerSqlite = R"sql(
CREATE TABLE customer_points_ledger (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  customer_id TEXT NOT NULL,
  entry_date TEXT NOT NULL,
  points DECIMAL(19,4) NOT NULL CHECK (points != 0),
  entry_type TEXT NOT NULL CHECK (entry_type IN ('earn', 'redeem', 'expire', 'adjust')),
  reference_type TEXT NULL,
  reference_id TEXT NULL,
  expires_at TEXT NULL,
  notes TEXT NULL,
  created_by TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, customer_id) REFERENCES customers (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_points_ledger_customer_date ON customer_points_ledger (tenant_id, customer_id, entry_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_points_ledger_type ON customer_points_ledger (tenant_id, entry_type, entry_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_points_ledger_expires ON customer_points_ledger (tenant_id, entry_type, expires_at) WHERE deleted_at IS NULL AND expires_at IS NOT NULL;
)sql";

// Neither table refers to the other, so what matters for order is that tenants, customers and
// users are already there.
void up(MigrationContext& ctx) {
  steps::per_backend(ctx, kSettingsPg, kSettingsSqlite);
  steps::per_backend(ctx, kPointsLedgerPg, kPointsLedgerSqlite);
}

// Dropping a table also removes its indexes, so they need no statements of their own. IF EXISTS
// lets the step pass when a table is already gone.
void down(MigrationContext& ctx) {
  steps::common(ctx, "DROP TABLE IF EXISTS customer_points_ledger");
  steps::common(ctx, "DROP TABLE IF EXISTS loyalty_program_settings");
}

}  // namespace
}  // namespace m0012

// The functions live in an unnamed namespace inside m0012, so other migrations can also call
// theirs up and down without a clash. The caller owns the returned object.
std::unique_ptr<const SchemaMigration> m0012_loyalty() {
  return std::make_unique<FunctionMigration>("m0012_loyalty", &m0012::up, &m0012::down);
}

}  // namespace ferrovane::migrations::business
