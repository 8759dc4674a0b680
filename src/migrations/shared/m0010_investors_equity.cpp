// Governance: investors, share classes, equity holders and the equity
// transactions (issues, transfers, buy-backs) between them.
//
// Foreign keys are unnamed so that PostgreSQL gives them its default names
// (for example equity_holders_tenant_id_user_id_fkey), which a later
// migration looks up.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0010 {
namespace {

// Builds the ownership side of the schema in four steps, each with a PostgreSQL and a SQLite text.
// Investors and share classes stand alone; an equity holder may point at a user or an investor,
// and an equity transaction ties a share class to the holders on either side. Because later tables
// refer to earlier ones, the upgrade runs from parents to children and the rollback runs
// backwards. Rows are marked as removed through deleted_at, and the secondary indexes cover only
// rows where it is NULL. The factory at the end joins both directions into one migration.
constexpr std::string_view kInvestorsPg = R"sql(
CREATE TABLE investors (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  code VARCHAR(50) NOT NULL,
  name VARCHAR(255) NOT NULL,
  type VARCHAR(20) NOT NULL DEFAULT 'individual' CHECK (type IN ('individual', 'company')),
  phone VARCHAR(50),
  email VARCHAR(255),
  address TEXT,
  status VARCHAR(20) NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  notes TEXT,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT investors_tenant_id_id_unique UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_investors_tenant_code ON investors (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_investors_tenant_id ON investors (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_investors_status ON investors (tenant_id, status) WHERE deleted_at IS NULL;
)sql";

// SQLite ignores length limits, so TEXT replaces the VARCHAR columns: a 60-character code is
// stored here but refused by the VARCHAR(50) on PostgreSQL. The status and type lists are enforced
// on both, as they are CHECK constraints. CURRENT_TIMESTAMP fills the time columns with UTC text
// on insert.
constexpr std::string_view kInvestorsSqlite = R"sql(
CREATE TABLE investors (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  type TEXT NOT NULL DEFAULT 'individual' CHECK (type IN ('individual', 'company')),
  phone TEXT,
  email TEXT,
  address TEXT,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  notes TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_investors_tenant_code ON investors (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_investors_tenant_id ON investors (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_investors_status ON investors (tenant_id, status) WHERE deleted_at IS NULL;
)sql";

// A par_value of 0 is allowed and is also the default, so a class can be entered without one; only
// negative values are refused. version and updated_at get their defaults on insert, and no trigger
// here advances them, so an UPDATE has to set them itself.
constexpr std::string_view kShareClassesPg = R"sql(
CREATE TABLE share_classes (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  code VARCHAR(50) NOT NULL,
  name VARCHAR(255) NOT NULL,
  par_value DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (par_value >= 0),
  status VARCHAR(20) NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT share_classes_tenant_id_id_unique UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_share_classes_tenant_code ON share_classes (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_share_classes_tenant_id ON share_classes (tenant_id) WHERE deleted_at IS NULL;
)sql";

// Keeps the same rules as the PostgreSQL text, including the partial unique code. The par_value
// check compares numbers, but the four decimal places are not enforced, so a value with more
// digits is stored unrounded.
constexpr std::string_view kShareClassesSqlite = R"sql(
CREATE TABLE share_classes (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  par_value DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (par_value >= 0),
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_share_classes_tenant_code ON share_classes (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_share_classes_tenant_id ON share_classes (tenant_id) WHERE deleted_at IS NULL;
)sql";

// user_id and investor_id are both optional and independent: a holder may have neither, either or
// both. With a composite key, one NULL column is enough to skip the lookup, so a holder without a
// user passes although tenant_id is filled. The two indexes on these columns leave out the NULL
// rows, which means a query can use them only when its conditions imply a non-NULL value, as
// user_id = x does.
constexpr std::string_view kEquityHoldersPg = R"sql(
CREATE TABLE equity_holders (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  user_id UUID,
  investor_id UUID,
  code VARCHAR(50) NOT NULL,
  name VARCHAR(255) NOT NULL,
  holder_type VARCHAR(20) NOT NULL DEFAULT 'person' CHECK (holder_type IN ('person', 'entity')),
  is_cofounder BOOLEAN NOT NULL DEFAULT false,
  status VARCHAR(20) NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  notes TEXT,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT equity_holders_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, user_id) REFERENCES users (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, investor_id) REFERENCES investors (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_equity_holders_tenant_code ON equity_holders (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_equity_holders_tenant_id ON equity_holders (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_equity_holders_user_id ON equity_holders (tenant_id, user_id) WHERE deleted_at IS NULL AND user_id IS NOT NULL;
CREATE INDEX idx_equity_holders_investor_id ON equity_holders (tenant_id, investor_id) WHERE deleted_at IS NULL AND investor_id IS NOT NULL;
)sql";

// SQLite has no separate boolean type, so is_cofounder is an integer with 0 for false. Code that
// reads or writes this column through both backends has to cope with a number here and a boolean
// on PostgreSQL.
constexpr std::string_view kEquityHoldersSqlite = R"sql(
CREATE TABLE equity_holders (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  user_id TEXT,
  investor_id TEXT,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  holder_type TEXT NOT NULL DEFAULT 'person' CHECK (holder_type IN ('person', 'entity')),
  is_cofounder INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  notes TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, user_id) REFERENCES users (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, investor_id) REFERENCES investors (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_equity_holders_tenant_code ON equity_holders (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_equity_holders_tenant_id ON equity_holders (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_equity_holders_user_id ON equity_holders (tenant_id, user_id) WHERE deleted_at IS NULL AND user_id IS NOT NULL;
CREATE INDEX idx_equity_holders_investor_id ON equity_holders (tenant_id, investor_id) WHERE deleted_at IS NULL AND investor_id IS NOT NULL;
)sql";

// shares must be above zero, so direction is told by the from and to columns and not by a sign. On
// PostgreSQL the value is rounded to four places before the check: 0.00004 becomes 0.0000 and is
// refused. tx_number may stay NULL, and any number of unnumbered rows can coexist; among live
// numbered rows it is unique per tenant. The RESTRICT link on created_by keeps a user from being
// physically deleted while a transaction names them, even one marked as deleted.
constexpr std::string_view kEquityTransactionsPg = R"sql(
CREATE TABLE equity_transactions (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  tx_number VARCHAR(50),
  tx_type VARCHAR(20) NOT NULL CHECK (tx_type IN ('issue', 'transfer', 'buyback')),
  tx_date DATE NOT NULL,
  share_class_id UUID NOT NULL,
  from_holder_id UUID,
  to_holder_id UUID,
  shares DECIMAL(19,4) NOT NULL CHECK (shares > 0),
  notes TEXT,
  status VARCHAR(20) NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'posted', 'cancelled')),
  created_by UUID NOT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT equity_transactions_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, share_class_id) REFERENCES share_classes (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, from_holder_id) REFERENCES equity_holders (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, to_holder_id) REFERENCES equity_holders (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_equity_txs_tenant_number ON equity_transactions (tenant_id, tx_number) WHERE deleted_at IS NULL AND tx_number IS NOT NULL;
CREATE INDEX idx_equity_txs_date ON equity_transactions (tenant_id, tx_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_equity_txs_class ON equity_transactions (tenant_id, share_class_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_equity_txs_from ON equity_transactions (tenant_id, from_holder_id) WHERE deleted_at IS NULL AND from_holder_id IS NOT NULL;
CREATE INDEX idx_equity_txs_to ON equity_transactions (tenant_id, to_holder_id) WHERE deleted_at IS NULL AND to_holder_id IS NOT NULL;
)sql";

// The same small share count, 0.00004, passes the check on SQLite because no rounding takes place
// first. tx_date is text, so the date index orders rows by calendar only if dates are stored year
// first with padded fields.
constexpr std::string_view kEquityTransactionsSqlite = R"sql(
CREATE TABLE equity_transactions (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  tx_number TEXT,
  tx_type TEXT NOT NULL CHECK (tx_type IN ('issue', 'transfer', 'buyback')),
  tx_date TEXT NOT NULL,
  share_class_id TEXT NOT NULL,
  from_holder_id TEXT,
  to_holder_id TEXT,
  shares DECIMAL(19,4) NOT NULL CHECK (shares > 0),
  notes TEXT,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'posted', 'cancelled')),
  created_by TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, share_class_id) REFERENCES share_classes (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, from_holder_id) REFERENCES equity_holders (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, to_holder_id) REFERENCES equity_holders (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_equity_txs_tenant_number ON equity_transactions (tenant_id, tx_number) WHERE deleted_at IS NULL AND tx_number IS NOT NULL;
CREATE INDEX idx_equity_txs_date ON equity_transactions (tenant_id, tx_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_equity_txs_class ON equity_transactions (tenant_id, share_class_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_equity_txs_from ON equity_transactions (tenant_id, from_holder_id) WHERE deleted_at IS NULL AND from_holder_id IS NOT NULL;
CREATE INDEX idx_equity_txs_to ON equity_transactions (tenant_id, to_holder_id) WHERE deleted_at IS NULL AND to_holder_id IS NOT NULL;
)sql";

// The users and tenants tables must exist beforehand, because holders and transactions refer to
// them. Investors and share classes do not refer to each other and could trade places; the other
// two steps cannot move up.
void up(MigrationContext& ctx) {
  steps::per_backend(ctx, kInvestorsPg, kInvestorsSqlite);
  steps::per_backend(ctx, kShareClassesPg, kShareClassesSqlite);
  // Needs investors from the first step as the target of investor_id.
  steps::per_backend(ctx, kEquityHoldersPg, kEquityHoldersSqlite);
  // Comes last, since its foreign keys name both share_classes and equity_holders, the latter
  // twice.
  steps::per_backend(ctx, kEquityTransactionsPg, kEquityTransactionsSqlite);
}

// Reverses up, so that each table is dropped before the tables it refers to. Investments created
// by m0011 point at investors, equity holders and share classes, so that migration has to be
// rolled back first, or PostgreSQL will refuse these drops.
void down(MigrationContext& ctx) {
  steps::common(ctx, "DROP TABLE IF EXISTS equity_transactions");
  // Safe to reach only after the transactions are gone, and needed before investors can go,
  // because holders sit between the two in the chain of references.
  steps::common(ctx, "DROP TABLE IF EXISTS equity_holders");
  steps::common(ctx, "DROP TABLE IF EXISTS share_classes");
  steps::common(ctx, "DROP TABLE IF EXISTS investors");
}

}  // namespace
}  // namespace m0010

// Creates the object without touching a database; the SQL runs only when up or down is called with
// a context.
std::unique_ptr<const SchemaMigration> m0010_investors_equity() {
  return std::make_unique<FunctionMigration>("m0010_investors_equity", &m0010::up, &m0010::down);
}

}  // namespace ferrovane::migrations::business
