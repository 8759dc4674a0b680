// Reporting: the per-tenant report catalogue, export templates and the log
// of report runs. Codes are unique per tenant among live rows.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0013 {
namespace {

// Creates the reporting tables, with a PostgreSQL and a SQLite script for each that must be kept
// in step. Definitions and templates are independent catalogues of the same shape, while a run
// points to the definition it was made from. That reference sets the order: up creates definitions
// before runs, and down drops runs before definitions. Rows are retired through deleted_at, and
// the partial unique indexes ignore retired rows, so a code can be used again once its old row is
// soft-deleted.
constexpr std::string_view kDefinitionsPg = R"sql(
CREATE TABLE report_definitions (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  code VARCHAR(100) NOT NULL,
  name VARCHAR(255) NOT NULL,
  description TEXT NULL,
  parameters_schema JSONB NOT NULL DEFAULT '{}',
  export_formats JSONB NOT NULL DEFAULT '[]' CHECK (jsonb_typeof(export_formats) = 'array'),
  required_permission VARCHAR(100) NULL,
  status VARCHAR(20) NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT report_definitions_tenant_id_id_unique UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_report_defs_tenant_code ON report_definitions (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_report_defs_tenant_id ON report_definitions (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_report_defs_status ON report_definitions (tenant_id, status) WHERE deleted_at IS NULL;
)sql";

// JSON is held as text here, and the defaults are the same empty object and empty array as on
// PostgreSQL. The check that export_formats is an array belongs to the PostgreSQL table: there
// '[]' passes and '{}' is refused, whereas this column takes any text.
constexpr std::string_view kDefinitionsSqlite = R"sql(
CREATE TABLE report_definitions (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT NULL,
  parameters_schema TEXT NOT NULL DEFAULT '{}',
  export_formats TEXT NOT NULL DEFAULT '[]',
  required_permission TEXT NULL,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_report_defs_tenant_code ON report_definitions (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_report_defs_tenant_id ON report_definitions (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_report_defs_status ON report_definitions (tenant_id, status) WHERE deleted_at IS NULL;
)sql";

// An inactive template is still a live row and keeps its code reserved: with an inactive 'a4' in
// place, a second 'a4' for the same tenant fails until the first has deleted_at set. The same code
// under another tenant is accepted. The format column has no list of allowed values in the schema.
constexpr std::string_view kTemplatesPg = R"sql(
CREATE TABLE report_templates (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  code VARCHAR(100) NOT NULL,
  name VARCHAR(255) NOT NULL,
  description TEXT NULL,
  format VARCHAR(50) NOT NULL,
  required_permission VARCHAR(100) NULL,
  status VARCHAR(20) NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT report_templates_tenant_id_id_unique UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_report_tpls_tenant_code ON report_templates (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_report_tpls_tenant_id ON report_templates (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_report_tpls_status ON report_templates (tenant_id, status) WHERE deleted_at IS NULL;
)sql";

// The tenant reference names no actions, so SQLite applies NO ACTION: with foreign keys enforced,
// changing the id of a tenant that has templates is refused, where PostgreSQL would cascade the
// new id. Length limits such as VARCHAR(100) have no counterpart in these TEXT columns.
constexpr std::string_view kTemplatesSqlite = R"sql(
CREATE TABLE report_templates (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT NULL,
  format TEXT NOT NULL,
  required_permission TEXT NULL,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_report_tpls_tenant_code ON report_templates (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_report_tpls_tenant_id ON report_templates (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_report_tpls_status ON report_templates (tenant_id, status) WHERE deleted_at IS NULL;
)sql";

// RESTRICT keeps a definition from being physically deleted while a run refers to it, even a
// soft-deleted run; retiring the definition through deleted_at remains possible. A NULL row_count
// can be told apart from a run that returned 0 rows. Unlike the two catalogues, status has no
// check here and there is no updated_at column.
constexpr std::string_view kRunsPg = R"sql(
CREATE TABLE report_runs (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  report_id UUID NOT NULL REFERENCES report_definitions(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  actor_user_id UUID NOT NULL,
  parameters JSONB NOT NULL DEFAULT '{}',
  format VARCHAR(50) NOT NULL,
  row_count BIGINT NULL,
  status VARCHAR(20) NOT NULL DEFAULT 'completed',
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW()
);
CREATE INDEX idx_report_runs_tenant_id ON report_runs (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_report_runs_report_id ON report_runs (report_id) WHERE deleted_at IS NULL;
)sql";

// Without an explicit action the report reference also blocks deleting a definition that has runs,
// provided foreign keys are enforced on the connection, which SQLite decides per connection.
constexpr std::string_view kRunsSqlite = R"sql(
CREATE TABLE report_runs (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  report_id TEXT NOT NULL REFERENCES report_definitions(id),
  actor_user_id TEXT NOT NULL,
  parameters TEXT NOT NULL DEFAULT '{}',
  format TEXT NOT NULL,
  row_count INTEGER NULL,
  status TEXT NOT NULL DEFAULT 'completed',
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_report_runs_tenant_id ON report_runs (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_report_runs_report_id ON report_runs (report_id) WHERE deleted_at IS NULL;
)sql";

// The PostgreSQL script is the first of each pair and the SQLite script the second; both are
// string views, so the compiler would not notice a swap.
void up(MigrationContext& ctx) {
  steps::per_backend(ctx, kDefinitionsPg, kDefinitionsSqlite);
  steps::per_backend(ctx, kTemplatesPg, kTemplatesSqlite);
  // Must come after the definitions, because PostgreSQL refuses a foreign key to a table that does
  // not exist yet.
  steps::per_backend(ctx, kRunsPg, kRunsSqlite);
}

void down(MigrationContext& ctx) {
  // Runs go first: PostgreSQL will not drop report_definitions while the foreign key of
  // report_runs still depends on it.
  steps::common(ctx, "DROP TABLE IF EXISTS report_runs");
  steps::common(ctx, "DROP TABLE IF EXISTS report_templates");
  steps::common(ctx, "DROP TABLE IF EXISTS report_definitions");
}

}  // namespace
}  // namespace m0013

// Binds the migration's name to its two steps and passes ownership to the caller.
std::unique_ptr<const SchemaMigration> m0013_reporting() {
  return std::make_unique<FunctionMigration>("m0013_reporting", &m0013::up, &m0013::down);
}

}  // namespace ferrovane::migrations::business
