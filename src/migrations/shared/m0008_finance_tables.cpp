// Money and staff: expense categories, expenses, financial transactions and
// their allocations, employees, payroll runs and payroll lines; then the
// per-tenant document-number counters.
//
// Foreign keys written without a name keep PostgreSQL's default names
// (<table>_<columns>_fkey); a later migration finds several of them by name.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0008 {
namespace {

// Tables are created parents first, because PostgreSQL resolves each foreign key target at
// creation: tenants, users, locations and sales_order_bill_salesmen must already exist. Keys pair
// tenant_id with the id, so a row cannot point into another tenant; each UNIQUE (tenant_id, id) is
// there as the target such a key needs. Unique indexes skip rows with deleted_at set, so an
// employee code can be used again after a soft delete, and rows without a document number never
// collide. The user_id of payroll_items refers to employees, not users. The employees to users key
// is checked at commit, so either row may be inserted first within one transaction.
constexpr std::string_view kFinancePg = R"sql(
CREATE TABLE expense_categories (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  code VARCHAR(50) NOT NULL,
  name VARCHAR(255) NOT NULL,
  status VARCHAR(20) NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT expense_categories_tenant_id_id_unique UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_expense_categories_tenant_code ON expense_categories (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_expense_categories_tenant_id ON expense_categories (tenant_id) WHERE deleted_at IS NULL;
CREATE TABLE expenses (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  expense_number VARCHAR(50),
  expense_date DATE NOT NULL,
  location_id UUID,
  category_id UUID NOT NULL,
  payee_name VARCHAR(255),
  description TEXT,
  subtotal_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (subtotal_amount >= 0),
  tax_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (tax_amount >= 0),
  total_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (total_amount >= 0),
  status VARCHAR(20) NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'approved', 'paid', 'cancelled')),
  payment_method VARCHAR(20) CHECK (payment_method IS NULL OR payment_method IN ('cash', 'bank', 'card', 'credit', 'other')),
  paid_at TIMESTAMPTZ,
  notes TEXT,
  source_document_type VARCHAR(30),
  source_document_id UUID,
  created_by UUID NOT NULL,
  approved_by UUID,
  approved_at TIMESTAMPTZ,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT expenses_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, category_id) REFERENCES expense_categories (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, approved_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_expenses_tenant_number ON expenses (tenant_id, expense_number) WHERE deleted_at IS NULL AND expense_number IS NOT NULL;
CREATE INDEX idx_expenses_tenant_id ON expenses (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_expenses_date ON expenses (tenant_id, expense_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_expenses_location ON expenses (tenant_id, location_id) WHERE deleted_at IS NULL AND location_id IS NOT NULL;
CREATE INDEX idx_expenses_category ON expenses (tenant_id, category_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_expenses_status ON expenses (tenant_id, status) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX idx_expenses_source_document ON expenses (tenant_id, source_document_type, source_document_id) WHERE deleted_at IS NULL AND source_document_id IS NOT NULL;
CREATE TABLE transactions (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  tx_number VARCHAR(50),
  tx_type VARCHAR(20) NOT NULL CHECK (tx_type IN ('in', 'out')),
  tx_date DATE NOT NULL,
  party_type VARCHAR(20) CHECK (party_type IS NULL OR party_type IN ('customer', 'supplier', 'investor', 'other')),
  party_id UUID,
  amount DECIMAL(19,4) NOT NULL,
  method VARCHAR(20) CHECK (method IS NULL OR method IN ('cash', 'bank', 'card', 'credit', 'other')),
  reference_type VARCHAR(50),
  reference_id UUID,
  notes TEXT,
  status VARCHAR(20) NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'posted', 'reversed')),
  created_by UUID NOT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT transactions_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (amount > 0)
);
CREATE UNIQUE INDEX idx_transactions_tenant_number ON transactions (tenant_id, tx_number) WHERE deleted_at IS NULL AND tx_number IS NOT NULL;
CREATE INDEX idx_transactions_tenant_date ON transactions (tenant_id, tx_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_transactions_party ON transactions (tenant_id, party_type, party_id) WHERE deleted_at IS NULL;
CREATE TABLE transaction_allocations (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  transaction_id UUID NOT NULL,
  applies_to_type VARCHAR(50) NOT NULL,
  applies_to_id UUID NOT NULL,
  amount DECIMAL(19,4) NOT NULL CHECK (amount > 0),
  notes TEXT,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT transaction_allocations_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, transaction_id) REFERENCES transactions (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_tx_alloc_tx ON transaction_allocations (tenant_id, transaction_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_tx_alloc_applies_to ON transaction_allocations (tenant_id, applies_to_type, applies_to_id) WHERE deleted_at IS NULL;
CREATE TABLE employees (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  code VARCHAR(50) NOT NULL,
  full_name VARCHAR(255) NOT NULL,
  phone VARCHAR(50),
  email VARCHAR(255),
  department VARCHAR(120),
  user_id UUID,
  location_id UUID,
  pay_type VARCHAR(10) NOT NULL DEFAULT 'monthly' CHECK (pay_type IN ('monthly', 'daily', 'hourly')),
  base_rate DECIMAL(19,4),
  join_date DATE,
  designation VARCHAR(120),
  cnic VARCHAR(20),
  standard_working_days DECIMAL(19,4) DEFAULT 26,
  status VARCHAR(20) NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  notes TEXT,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT employees_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, user_id) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX idx_employees_tenant_code ON employees (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_employees_tenant_id ON employees (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_employees_location ON employees (tenant_id, location_id) WHERE deleted_at IS NULL AND location_id IS NOT NULL;
CREATE INDEX idx_employees_status ON employees (tenant_id, status) WHERE deleted_at IS NULL;
ALTER TABLE sales_order_bill_salesmen ADD CONSTRAINT fk_sales_order_bill_salesmen_employee
  FOREIGN KEY (tenant_id, employee_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE;
CREATE TABLE payroll_runs (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  run_number VARCHAR(50),
  period_start DATE NOT NULL,
  period_end DATE NOT NULL,
  pay_date DATE NOT NULL,
  location_id UUID,
  status VARCHAR(20) NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'approved', 'paid', 'cancelled')),
  notes TEXT,
  created_by UUID NOT NULL,
  approved_by UUID,
  approved_at TIMESTAMPTZ,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT payroll_runs_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, approved_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (period_end >= period_start)
);
CREATE UNIQUE INDEX idx_payroll_runs_tenant_number ON payroll_runs (tenant_id, run_number) WHERE deleted_at IS NULL AND run_number IS NOT NULL;
CREATE INDEX idx_payroll_runs_tenant_id ON payroll_runs (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_payroll_runs_period ON payroll_runs (tenant_id, period_start, period_end) WHERE deleted_at IS NULL;
CREATE INDEX idx_payroll_runs_status ON payroll_runs (tenant_id, status) WHERE deleted_at IS NULL;
CREATE TABLE payroll_items (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  payroll_run_id UUID NOT NULL,
  user_id UUID NOT NULL,
  gross_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (gross_amount >= 0),
  allowances_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (allowances_amount >= 0),
  deductions_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (deductions_amount >= 0),
  commission_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (commission_amount >= 0),
  net_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (net_amount >= 0),
  overtime_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (overtime_amount >= 0),
  advance_deduction_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (advance_deduction_amount >= 0),
  payment_method VARCHAR(20) CHECK (payment_method IS NULL OR payment_method IN ('cash', 'bank', 'other')),
  paid_at TIMESTAMPTZ,
  notes TEXT,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT payroll_items_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, payroll_run_id) REFERENCES payroll_runs (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, user_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_payroll_items_run ON payroll_items (tenant_id, payroll_run_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_payroll_items_user ON payroll_items (tenant_id, user_id) WHERE deleted_at IS NULL;
)sql";

// Keep tables, columns and checks in step with the PostgreSQL script. Ids, dates and times are
// TEXT here, so CHECK (period_end >= period_start) compares characters: '2025-02-01' >=
// '2025-01-31' holds, but this follows the calendar only for zero-padded, year-first dates.
// DECIMAL(19,4) gives a column numeric affinity and does not enforce precision, so 0.12345 is not
// rounded to four places. NOT NULL beside PRIMARY KEY matters because SQLite otherwise accepts
// NULL in a TEXT key. SQLite enforces the foreign keys only on connections that have switched them
// on. The sales_order_bill_salesmen key to employees is added on PostgreSQL alone.
constexpr std::string_view kFinanceSqlite = R"sql(
CREATE TABLE expense_categories (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_expense_categories_tenant_code ON expense_categories (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_expense_categories_tenant_id ON expense_categories (tenant_id) WHERE deleted_at IS NULL;
CREATE TABLE expenses (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  expense_number TEXT,
  expense_date TEXT NOT NULL,
  location_id TEXT,
  category_id TEXT NOT NULL,
  payee_name TEXT,
  description TEXT,
  subtotal_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (subtotal_amount >= 0),
  tax_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (tax_amount >= 0),
  total_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (total_amount >= 0),
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'approved', 'paid', 'cancelled')),
  payment_method TEXT CHECK (payment_method IS NULL OR payment_method IN ('cash', 'bank', 'card', 'credit', 'other')),
  paid_at TEXT,
  notes TEXT,
  source_document_type TEXT,
  source_document_id TEXT,
  created_by TEXT NOT NULL,
  approved_by TEXT,
  approved_at TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, category_id) REFERENCES expense_categories (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, approved_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_expenses_tenant_number ON expenses (tenant_id, expense_number) WHERE deleted_at IS NULL AND expense_number IS NOT NULL;
CREATE INDEX idx_expenses_tenant_id ON expenses (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_expenses_date ON expenses (tenant_id, expense_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_expenses_location ON expenses (tenant_id, location_id) WHERE deleted_at IS NULL AND location_id IS NOT NULL;
CREATE INDEX idx_expenses_category ON expenses (tenant_id, category_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_expenses_status ON expenses (tenant_id, status) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX idx_expenses_source_document ON expenses (tenant_id, source_document_type, source_document_id) WHERE deleted_at IS NULL AND source_document_id IS NOT NULL;
CREATE TABLE transactions (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  tx_number TEXT,
  tx_type TEXT NOT NULL CHECK (tx_type IN ('in', 'out')),
  tx_date TEXT NOT NULL,
  party_type TEXT CHECK (party_type IS NULL OR party_type IN ('customer', 'supplier', 'investor', 'other')),
  party_id TEXT,
  amount DECIMAL(19,4) NOT NULL,
  method TEXT CHECK (method IS NULL OR method IN ('cash', 'bank', 'card', 'credit', 'other')),
  reference_type TEXT,
  reference_id TEXT,
  notes TEXT,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'posted', 'reversed')),
  created_by TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (amount > 0)
);
CREATE UNIQUE INDEX idx_transactions_tenant_number ON transactions (tenant_id, tx_number) WHERE deleted_at IS NULL AND tx_number IS NOT NULL;
CREATE INDEX idx_transactions_tenant_date ON transactions (tenant_id, tx_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_transactions_party ON transactions (tenant_id, party_type, party_id) WHERE deleted_at IS NULL;
CREATE TABLE transaction_allocations (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  transaction_id TEXT NOT NULL,
  applies_to_type TEXT NOT NULL,
  applies_to_id TEXT NOT NULL,
  amount DECIMAL(19,4) NOT NULL CHECK (amount > 0),
  notes TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, transaction_id) REFERENCES transactions (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_tx_alloc_tx ON transaction_allocations (tenant_id, transaction_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_tx_alloc_applies_to ON transaction_allocations (tenant_id, applies_to_type, applies_to_id) WHERE deleted_at IS NULL;
CREATE TABLE employees (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  code TEXT NOT NULL,
  full_name TEXT NOT NULL,
  phone TEXT,
  email TEXT,
  department TEXT,
  user_id TEXT,
  location_id TEXT,
  pay_type TEXT NOT NULL DEFAULT 'monthly' CHECK (pay_type IN ('monthly', 'daily', 'hourly')),
  base_rate DECIMAL(19,4),
  join_date TEXT,
  designation TEXT,
  cnic TEXT,
  standard_working_days DECIMAL(19,4) DEFAULT 26,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  notes TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, user_id) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_employees_tenant_code ON employees (tenant_id, code) WHERE deleted_at IS NULL;
CREATE INDEX idx_employees_tenant_id ON employees (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_employees_location ON employees (tenant_id, location_id) WHERE deleted_at IS NULL AND location_id IS NOT NULL;
CREATE INDEX idx_employees_status ON employees (tenant_id, status) WHERE deleted_at IS NULL;
CREATE TABLE payroll_runs (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  run_number TEXT,
  period_start TEXT NOT NULL,
  period_end TEXT NOT NULL,
  pay_date TEXT NOT NULL,
  location_id TEXT,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'approved', 'paid', 'cancelled')),
  notes TEXT,
  created_by TEXT NOT NULL,
  approved_by TEXT,
  approved_at TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, approved_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (period_end >= period_start)
);
CREATE UNIQUE INDEX idx_payroll_runs_tenant_number ON payroll_runs (tenant_id, run_number) WHERE deleted_at IS NULL AND run_number IS NOT NULL;
CREATE INDEX idx_payroll_runs_tenant_id ON payroll_runs (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_payroll_runs_period ON payroll_runs (tenant_id, period_start, period_end) WHERE deleted_at IS NULL;
CREATE INDEX idx_payroll_runs_status ON payroll_runs (tenant_id, status) WHERE deleted_at IS NULL;
CREATE TABLE payroll_items (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  payroll_run_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  gross_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (gross_amount >= 0),
  allowances_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (allowances_amount >= 0),
  deductions_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (deductions_amount >= 0),
  commission_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (commission_amount >= 0),
  net_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (net_amount >= 0),
  overtime_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (overtime_amount >= 0),
  advance_deduction_amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (advance_deduction_amount >= 0),
  payment_method TEXT CHECK (payment_method IS NULL OR payment_method IN ('cash', 'bank', 'other')),
  paid_at TEXT,
  notes TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, payroll_run_id) REFERENCES payroll_runs (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, user_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_payroll_items_run ON payroll_items (tenant_id, payroll_run_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_payroll_items_user ON payroll_items (tenant_id, user_id) WHERE deleted_at IS NULL;
)sql";

// One counter per tenant, document type and year.
constexpr std::string_view kDocumentSequencesPg = R"sql(
CREATE TABLE document_sequences (
  tenant_id UUID NOT NULL,
  doc_type TEXT NOT NULL,
  year SMALLINT NOT NULL,
  last_seq BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (tenant_id, doc_type, year)
);
)sql";

// SQLite integers hold up to 64 bits, so last_seq has the same range as the BIGINT of the
// PostgreSQL table, while year loses the SMALLINT limit. The three key columns are declared NOT
// NULL because SQLite would otherwise allow NULLs in a composite primary key, and two rows with a
// NULL would not count as duplicates. A row inserted without last_seq starts at 0, so adding one
// for the first document gives 1, then 2. Another year or doc_type is a different key and so
// counts separately. There is no foreign key to tenants, so the database does not check that the
// tenant exists.
constexpr std::string_view kDocumentSequencesSqlite = R"sql(
CREATE TABLE document_sequences (
  tenant_id TEXT NOT NULL,
  doc_type TEXT NOT NULL,
  year INTEGER NOT NULL,
  last_seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (tenant_id, doc_type, year)
);
)sql";

// Builds the finance tables first and the counter table second. Neither script refers to the
// other's tables, so that order is not forced by a key, but down() undoes the steps in reverse.
// The CREATE statements have no IF NOT EXISTS: a second run over the same schema fails at
// expense_categories rather than quietly keeping an older table shape. A table added here also
// needs a place in the drop list of down(), set according to its foreign keys.
void up(MigrationContext& ctx) {
  // The PostgreSQL text comes before the SQLite text. Both are string_view constants, so the
  // compiler would not notice if they were swapped; SQLite would then be given DEFAULT NOW(),
  // which it rejects as a syntax error because a function call used as a default must be in
  // parentheses there. The whole finance schema goes over as one script per back end, so the order
  // of statements inside each constant is the order in which the tables depend on each other.
  steps::per_backend(ctx, kFinancePg, kFinanceSqlite);
  // The sequence step has no unsupported-back-end failure: elsewhere it does nothing.
  switch (ctx.backend()) {
    // The switch has no default label. If BackendKind gains another value, control passes over the
    // whole switch and no counter table is created, though a compiler with switch warnings turned
    // on can report the unhandled value. Add a case here together with a script in that back end's
    // own dialect.
    case BackendKind::Postgres:
      // Here tenant_id is a real UUID column, so malformed ids are refused by the type itself. The
      // composite primary key also supplies the unique index that an INSERT ... ON CONFLICT on
      // tenant_id, doc_type and year needs, which lets a counter be created or advanced in one
      // statement.
      ctx.run_script(kDocumentSequencesPg);
      // Without this break control would run on into the SQLite case and try to create
      // document_sequences a second time, which fails because the table already exists.
      break;
    case BackendKind::Sqlite:
      // The table has the same name, columns and key as on PostgreSQL, so queries that name only
      // those can be shared. Only the types differ: the tenant id is plain text, so its spelling
      // counts. The same id written once in upper case and once in lower case would make two keys,
      // and therefore two counters that each start at 0.
      ctx.run_script(kDocumentSequencesSqlite);
      break;
    // The empty case keeps this back end named in the switch, so the lack of a counter table is an
    // explicit choice and compiler warnings about unhandled values stay useful. The matching drop
    // in down() says IF EXISTS, so it does not depend on the table having been created.
    case BackendKind::MySql:
      break;
  }
}

// Removes what up() created, along with all rows in those tables; running up() again gives empty
// tables. The indexes need no statements of their own because they disappear with their tables.
// The drops use IF EXISTS, so a table that is already gone does not stop the rest. On PostgreSQL
// the ALTER TABLE step does need sales_order_bill_salesmen itself to be present, since its IF
// EXISTS covers only the constraint. The migration that creates that table must therefore be
// rolled back after this one, not before.
void down(MigrationContext& ctx) {
  // This table has no foreign keys to the finance tables, nor they to it, so it could be dropped
  // at any point here; going first mirrors up(), where it was created last. The counters are lost
  // with it. If a sequence stood at 57, a later up() does not bring that back, and a counter
  // created afresh with the default starts again from 0.
  steps::common(ctx, "DROP TABLE IF EXISTS document_sequences;");
  // On PostgreSQL up() tied sales_order_bill_salesmen to employees; that key
  // would block the drop of employees, so it goes first.
  steps::postgres_only(ctx,
                       "ALTER TABLE sales_order_bill_salesmen DROP CONSTRAINT IF EXISTS "
                       "fk_sales_order_bill_salesmen_employee");
  // The list runs from child to parent and its order matters. payroll_items refers to both
  // payroll_runs and employees, transaction_allocations to transactions, and expenses to
  // expense_categories, so each referring table goes before its target. PostgreSQL refuses to drop
  // a table that another table's key still refers to unless CASCADE is given, and none is used
  // here. SQLite with foreign keys switched on deletes the rows of a table before dropping it, so
  // remaining child rows would make the drop of their parent fail. Moving employees ahead of
  // payroll_items, for example, would break the rollback.
  for (std::string_view table :
       {"payroll_items", "payroll_runs", "employees", "transaction_allocations", "transactions",
        "expenses", "expense_categories"}) {
    // A table name cannot be passed as a bound parameter, so it is joined into the text; the names
    // come only from the fixed list above. The string_view is copied into a std::string because
    // joining a string and a view with + is not available before C++26. Each table is dropped by
    // its own call, so an error concerns a single table. For the first entry the text is DROP
    // TABLE IF EXISTS payroll_items.
    steps::common(ctx, std::string("DROP TABLE IF EXISTS ") + std::string(table));
  }
}

}  // namespace
}  // namespace m0008

// This is the way into the file from outside: up() and down() sit in an unnamed namespace and have
// internal linkage, so other source files can reach them only through the object returned here.
// Each call makes a new object that the caller owns, and the const element type means it can be
// used only through const members of SchemaMigration. The factory lies outside namespace m0008,
// hence the m0008:: prefix on both functions.
std::unique_ptr<const SchemaMigration> m0008_finance_tables() {
  // Order matters in the last two arguments: up() and down() have the same signature, so swapping
  // them would still compile, and applying the migration would then drop the tables. Nothing is
  // run at this point, as only the function addresses are handed over. The returned pointer
  // converts from FunctionMigration to its base type, which requires public inheritance from
  // SchemaMigration.
  return std::make_unique<FunctionMigration>("m0008_finance_tables", &m0008::up, &m0008::down);
}

}  // namespace ferrovane::migrations::business
