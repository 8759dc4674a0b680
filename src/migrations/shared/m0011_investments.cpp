// Investments: the investments themselves, their earning plans with the
// products a plan is limited to, and the investment ledger.
//
// The equity-holder index of investments exists on PostgreSQL only.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0011 {
namespace {

// Sets up what investors have put in and what they are due, in four steps with one text per
// database. An investment belongs to an investor; earning plans and ledger entries hang off the
// investment, and a plan may list products through a linking table. The upgrade follows that chain
// downwards and the rollback climbs it, as PostgreSQL checks foreign keys when tables are created
// and dropped. It builds on the investors, share classes and equity holders of the migration
// before it, and on users, locations and products. Secondary indexes cover only rows whose
// deleted_at is NULL.
constexpr std::string_view kInvestmentsPg = R"sql(
CREATE TABLE investments (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  investor_id UUID NOT NULL,
  investment_number VARCHAR(50),
  investment_kind VARCHAR(20) NOT NULL DEFAULT 'equity' CHECK (investment_kind IN ('equity', 'loan', 'grant')),
  principal_amount DECIMAL(19,4) NOT NULL CHECK (principal_amount > 0),
  start_date DATE NOT NULL,
  end_date DATE,
  status VARCHAR(20) NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'active', 'closed', 'cancelled')),
  notes TEXT,
  created_by UUID NOT NULL,
  equity_holder_id UUID,
  share_class_id UUID,
  shares DECIMAL(19,4) CHECK (shares IS NULL OR shares > 0),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT investments_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, investor_id) REFERENCES investors (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, equity_holder_id) REFERENCES equity_holders (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, share_class_id) REFERENCES share_classes (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_investments_tenant_number ON investments (tenant_id, investment_number) WHERE deleted_at IS NULL AND investment_number IS NOT NULL;
CREATE INDEX idx_investments_investor ON investments (tenant_id, investor_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_investments_status ON investments (tenant_id, status) WHERE deleted_at IS NULL;
CREATE INDEX idx_investments_equity_holder ON investments (tenant_id, equity_holder_id) WHERE deleted_at IS NULL AND equity_holder_id IS NOT NULL;
)sql";

// Apart from the equity-holder index, the constraints and indexes match the PostgreSQL text. A
// lookup by equity holder returns the same rows without that index; it just has to find them
// another way. Amounts keep whatever digits they are given, as SQLite does not apply the scale in
// DECIMAL(19,4).
constexpr std::string_view kInvestmentsSqlite = R"sql(
CREATE TABLE investments (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  investor_id TEXT NOT NULL,
  investment_number TEXT,
  investment_kind TEXT NOT NULL DEFAULT 'equity' CHECK (investment_kind IN ('equity', 'loan', 'grant')),
  principal_amount DECIMAL(19,4) NOT NULL CHECK (principal_amount > 0),
  start_date TEXT NOT NULL,
  end_date TEXT,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'active', 'closed', 'cancelled')),
  notes TEXT,
  created_by TEXT NOT NULL,
  equity_holder_id TEXT,
  share_class_id TEXT,
  shares DECIMAL(19,4) CHECK (shares IS NULL OR shares > 0),
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, investor_id) REFERENCES investors (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, equity_holder_id) REFERENCES equity_holders (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, share_class_id) REFERENCES share_classes (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_investments_tenant_number ON investments (tenant_id, investment_number) WHERE deleted_at IS NULL AND investment_number IS NOT NULL;
CREATE INDEX idx_investments_investor ON investments (tenant_id, investor_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_investments_status ON investments (tenant_id, status) WHERE deleted_at IS NULL;
)sql";

// method names how a plan earns, and the figures sit in separate nullable columns:
// profit_share_percent, rate_percent and fixed_amount. The database does not match them to method,
// nor location_id to scope, so that rule has to be kept by the code that writes plans. method has
// no default and must be given, whereas period, scope and status fall back to monthly, company and
// active. start_date is required, but end_date may stay NULL. Several plans can exist for one
// investment, because its index is not unique.
constexpr std::string_view kEarningPlansPg = R"sql(
CREATE TABLE investment_earning_plans (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  investment_id UUID NOT NULL,
  method VARCHAR(30) NOT NULL CHECK (method IN ('profit_share', 'percent_principal', 'fixed_amount')),
  period VARCHAR(20) NOT NULL DEFAULT 'monthly' CHECK (period IN ('monthly', 'quarterly', 'custom')),
  scope VARCHAR(20) NOT NULL DEFAULT 'company' CHECK (scope IN ('company', 'location', 'product')),
  location_id UUID,
  profit_basis VARCHAR(10) CHECK (profit_basis IS NULL OR profit_basis IN ('gross', 'net')),
  profit_share_percent DECIMAL(19,4),
  rate_percent DECIMAL(19,4),
  fixed_amount DECIMAL(19,4),
  display_name TEXT,
  target_amount DECIMAL(19,4),
  notes TEXT,
  start_date DATE NOT NULL,
  end_date DATE,
  status VARCHAR(20) NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'paused', 'ended')),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT investment_earning_plans_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, investment_id) REFERENCES investments (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE INDEX idx_investment_plans_investment ON investment_earning_plans (tenant_id, investment_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_investment_plans_status ON investment_earning_plans (tenant_id, status) WHERE deleted_at IS NULL;
)sql";

// The CHECK on profit_basis lets NULL through explicitly, although SQL would accept it anyway: a
// CHECK fails only when its result is false, and comparing NULL gives unknown. An empty string,
// however, is neither NULL nor in the list, so it is refused; an unset basis must be written as
// NULL.
constexpr std::string_view kEarningPlansSqlite = R"sql(
CREATE TABLE investment_earning_plans (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  investment_id TEXT NOT NULL,
  method TEXT NOT NULL CHECK (method IN ('profit_share', 'percent_principal', 'fixed_amount')),
  period TEXT NOT NULL DEFAULT 'monthly' CHECK (period IN ('monthly', 'quarterly', 'custom')),
  scope TEXT NOT NULL DEFAULT 'company' CHECK (scope IN ('company', 'location', 'product')),
  location_id TEXT,
  profit_basis TEXT CHECK (profit_basis IS NULL OR profit_basis IN ('gross', 'net')),
  profit_share_percent DECIMAL(19,4),
  rate_percent DECIMAL(19,4),
  fixed_amount DECIMAL(19,4),
  display_name TEXT,
  target_amount DECIMAL(19,4),
  notes TEXT,
  start_date TEXT NOT NULL,
  end_date TEXT,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'paused', 'ended')),
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, investment_id) REFERENCES investments (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE INDEX idx_investment_plans_investment ON investment_earning_plans (tenant_id, investment_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_investment_plans_status ON investment_earning_plans (tenant_id, status) WHERE deleted_at IS NULL;
)sql";

// Physically deleting a plan removes its product rows through ON DELETE CASCADE, while a product
// that is still listed cannot be deleted. Marking a plan as deleted is an ordinary UPDATE and
// fires no cascade, so its product rows stay live until they are marked too. The unique index
// covers live rows only: product 5 can be listed once on plan 3, and after that row is
// soft-deleted it can be added again as a new row.
constexpr std::string_view kPlanProductsPg = R"sql(
CREATE TABLE investment_plan_products (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  investment_plan_id UUID NOT NULL,
  product_id UUID NOT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT investment_plan_products_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, investment_plan_id) REFERENCES investment_earning_plans (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_investment_plan_products_unique ON investment_plan_products (tenant_id, investment_plan_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_investment_plan_products_plan ON investment_plan_products (tenant_id, investment_plan_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_investment_plan_products_product ON investment_plan_products (tenant_id, product_id) WHERE deleted_at IS NULL;
)sql";

// The partial unique index works on SQLite as it does on PostgreSQL, so re-adding a removed
// product behaves alike on both. The plan and product links name the tenant as well, which keeps a
// plan from listing another tenant's product where foreign keys are enforced.
constexpr std::string_view kPlanProductsSqlite = R"sql(
CREATE TABLE investment_plan_products (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  investment_plan_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, investment_plan_id) REFERENCES investment_earning_plans (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_investment_plan_products_unique ON investment_plan_products (tenant_id, investment_plan_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_investment_plan_products_plan ON investment_plan_products (tenant_id, investment_plan_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_investment_plan_products_product ON investment_plan_products (tenant_id, product_id) WHERE deleted_at IS NULL;
)sql";

// amount may have either sign but never be zero, and the sign is not tied to entry_type, so code
// that sums entries must know which convention the writers follow. On PostgreSQL an amount such as
// 0.00003 is first rounded to 0.0000 and then refused. reference_type and reference_id form a
// loose pointer without a foreign key, so the database does not notice if the row they mean
// disappears. The first index suits reading one investment's entries in date order; the second
// does the same per entry type.
constexpr std::string_view kLedgerEntriesPg = R"sql(
CREATE TABLE investment_ledger_entries (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  investment_id UUID NOT NULL,
  entry_type VARCHAR(30) NOT NULL CHECK (entry_type IN ('principal_in', 'accrual', 'payout', 'offset', 'credit', 'adjustment')),
  entry_date DATE NOT NULL,
  period_start DATE,
  period_end DATE,
  amount DECIMAL(19,4) NOT NULL CHECK (amount <> 0),
  settlement_method VARCHAR(20) CHECK (settlement_method IS NULL OR settlement_method IN ('cash', 'purchase_offset', 'credit_balance')),
  reference_type VARCHAR(50),
  reference_id UUID,
  notes TEXT,
  created_by UUID NOT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT investment_ledger_entries_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, investment_id) REFERENCES investments (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_investment_ledger_investment ON investment_ledger_entries (tenant_id, investment_id, entry_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_investment_ledger_type ON investment_ledger_entries (tenant_id, entry_type, entry_date) WHERE deleted_at IS NULL;
)sql";

// SQLite treats != and the <> of the PostgreSQL text as the same operator, so the zero check is
// identical, except that tiny amounts are not rounded first. entry_date is text and the last
// column of both indexes, so date ranges depend on year-first, padded dates: 2024-9-1 would sort
// after 2024-10-01.
constexpr std::string_view kLedgerEntriesSqlite = R"sql(
CREATE TABLE investment_ledger_entries (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  investment_id TEXT NOT NULL,
  entry_type TEXT NOT NULL CHECK (entry_type IN ('principal_in', 'accrual', 'payout', 'offset', 'credit', 'adjustment')),
  entry_date TEXT NOT NULL,
  period_start TEXT,
  period_end TEXT,
  amount DECIMAL(19,4) NOT NULL CHECK (amount != 0),
  settlement_method TEXT CHECK (settlement_method IS NULL OR settlement_method IN ('cash', 'purchase_offset', 'credit_balance')),
  reference_type TEXT,
  reference_id TEXT,
  notes TEXT,
  created_by TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, investment_id) REFERENCES investments (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_investment_ledger_investment ON investment_ledger_entries (tenant_id, investment_id, entry_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_investment_ledger_type ON investment_ledger_entries (tenant_id, entry_type, entry_date) WHERE deleted_at IS NULL;
)sql";

// Each call hands over one table with its indexes, PostgreSQL text first. The order matters
// because a foreign key needs its target: investments must come first, and plans before their
// products.
void up(MigrationContext& ctx) {
  steps::per_backend(ctx, kInvestmentsPg, kInvestmentsSqlite);
  steps::per_backend(ctx, kEarningPlansPg, kEarningPlansSqlite);
  // Depends on the step just before it, as its rows refer to investment_earning_plans.
  steps::per_backend(ctx, kPlanProductsPg, kPlanProductsSqlite);
  // Refers to investments and users but not to plans, so it could run at any point after the first
  // step.
  steps::per_backend(ctx, kLedgerEntriesPg, kLedgerEntriesSqlite);
}

// Drops children before parents. None of the statements uses CASCADE, so on PostgreSQL a table
// that is still referenced makes the rollback fail instead of silently losing its constraints.
void down(MigrationContext& ctx) {
  steps::common(ctx, "DROP TABLE IF EXISTS investment_ledger_entries");
  // The linking rows have to go before the plans they refer to; products, their other parent, is
  // left alone.
  steps::common(ctx, "DROP TABLE IF EXISTS investment_plan_products");
  steps::common(ctx, "DROP TABLE IF EXISTS investment_earning_plans");
  // Last, because both ledger entries and earning plans point here. Once it is gone, the tables of
  // m0010 are no longer referenced from this migration and can be rolled back in turn.
  steps::common(ctx, "DROP TABLE IF EXISTS investments");
}

}  // namespace
}  // namespace m0011

// Hands the caller an owned, const migration object. up and down sit in an unnamed namespace
// inside m0011, so other source files cannot name them and reach them only through this object.
std::unique_ptr<const SchemaMigration> m0011_investments() {
  return std::make_unique<FunctionMigration>("m0011_investments", &m0011::up, &m0011::down);
}

}  // namespace ferrovane::migrations::business
