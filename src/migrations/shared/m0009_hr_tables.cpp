// Staff money: daily attendance, salary advances with their recoveries
// through payroll, and sales-commission entries.
//
// The tenant key is RESTRICT/CASCADE on PostgreSQL and plain on SQLite; the
// advance's link to the expense that paid it exists on PostgreSQL only and is
// checked at commit there.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0009 {
namespace {

// Creates and drops four tenant-scoped tables that hang off employees, payroll items, expenses and
// sales bills defined by earlier migrations. The schema is written twice, once per database
// dialect, and the upgrade hands both texts to a helper that works per backend, while the rollback
// uses SQL common to both. Rows reach each other through (tenant_id, id) pairs, so a link cannot
// cross tenants where foreign keys are enforced. Recoveries point at both an advance and a payroll
// item, which fixes the creation order and the drop order. The factory at the end packages the two
// directions as one migration object.
constexpr std::string_view kPg = R"sql(
CREATE TABLE employee_attendance (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  employee_id UUID NOT NULL,
  attendance_date DATE NOT NULL,
  status VARCHAR(12) NOT NULL DEFAULT 'present' CHECK (status IN ('present', 'absent', 'half_day', 'leave', 'holiday', 'off')),
  check_in VARCHAR(8),
  check_out VARCHAR(8),
  hours_worked DECIMAL(19,4),
  overtime_hours DECIMAL(19,4),
  notes TEXT,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT employee_attendance_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT employee_attendance_day_unique UNIQUE (tenant_id, employee_id, attendance_date),
  FOREIGN KEY (tenant_id, employee_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_employee_attendance_employee ON employee_attendance (tenant_id, employee_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_employee_attendance_date ON employee_attendance (tenant_id, attendance_date) WHERE deleted_at IS NULL;
CREATE TABLE salary_advances (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  employee_id UUID NOT NULL,
  advance_number VARCHAR(50) NOT NULL,
  advance_date DATE NOT NULL,
  amount DECIMAL(19,4) NOT NULL,
  outstanding_amount DECIMAL(19,4) NOT NULL,
  recovery_per_period DECIMAL(19,4),
  status VARCHAR(20) NOT NULL DEFAULT 'outstanding' CHECK (status IN ('outstanding', 'partially_recovered', 'recovered', 'cancelled')),
  payment_method VARCHAR(20) NOT NULL DEFAULT 'cash',
  expense_id UUID,
  reason TEXT,
  notes TEXT,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT salary_advances_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT salary_advances_number_unique UNIQUE (tenant_id, advance_number),
  FOREIGN KEY (tenant_id, employee_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, expense_id) REFERENCES expenses (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_salary_advances_employee ON salary_advances (tenant_id, employee_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_salary_advances_status ON salary_advances (tenant_id, status) WHERE deleted_at IS NULL;
CREATE TABLE advance_recoveries (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  payroll_item_id UUID NOT NULL,
  salary_advance_id UUID NOT NULL,
  amount DECIMAL(19,4) NOT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT advance_recoveries_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, payroll_item_id) REFERENCES payroll_items (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, salary_advance_id) REFERENCES salary_advances (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (amount >= 0)
);
CREATE INDEX idx_advance_recoveries_item ON advance_recoveries (tenant_id, payroll_item_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_advance_recoveries_advance ON advance_recoveries (tenant_id, salary_advance_id) WHERE deleted_at IS NULL;
CREATE TABLE commission_entries (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  sales_order_bill_salesmen_id UUID NOT NULL,
  employee_id UUID NOT NULL,
  sales_order_id UUID NOT NULL,
  amount DECIMAL(19,4) NOT NULL CHECK (amount >= 0),
  entry_type VARCHAR(20) NOT NULL DEFAULT 'earned' CHECK (entry_type IN ('earned', 'clawback')),
  earned_at TIMESTAMPTZ NOT NULL,
  payroll_item_id UUID,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT commission_entries_tenant_id_id_unique UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, sales_order_bill_salesmen_id) REFERENCES sales_order_bill_salesmen (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, employee_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, sales_order_id) REFERENCES sales_orders (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, payroll_item_id) REFERENCES payroll_items (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_commission_entries_unconsumed ON commission_entries (tenant_id, employee_id) WHERE deleted_at IS NULL AND payroll_item_id IS NULL;
CREATE INDEX idx_commission_entries_so ON commission_entries (tenant_id, sales_order_id) WHERE deleted_at IS NULL;
)sql";

// Column names, status lists and indexes mirror kPg, so a change to one text normally needs the
// same change in the other. SQLite would accept NULL in a non-integer primary key, hence the
// explicit NOT NULL on id. DECIMAL(19,4) only gives a column numeric affinity here: 0.12345 is
// kept as given, while PostgreSQL rounds it to 0.1235. Dates are plain text, so comparing or
// sorting them follows calendar order only when they are written year first with padded fields,
// such as 2024-03-09.
constexpr std::string_view kSqlite = R"sql(
CREATE TABLE employee_attendance (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  employee_id TEXT NOT NULL,
  attendance_date TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'present' CHECK (status IN ('present', 'absent', 'half_day', 'leave', 'holiday', 'off')),
  check_in TEXT,
  check_out TEXT,
  hours_worked DECIMAL(19,4),
  overtime_hours DECIMAL(19,4),
  notes TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, employee_id, attendance_date),
  FOREIGN KEY (tenant_id, employee_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_employee_attendance_employee ON employee_attendance (tenant_id, employee_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_employee_attendance_date ON employee_attendance (tenant_id, attendance_date) WHERE deleted_at IS NULL;
CREATE TABLE salary_advances (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  employee_id TEXT NOT NULL,
  advance_number TEXT NOT NULL,
  advance_date TEXT NOT NULL,
  amount DECIMAL(19,4) NOT NULL,
  outstanding_amount DECIMAL(19,4) NOT NULL,
  recovery_per_period DECIMAL(19,4),
  status TEXT NOT NULL DEFAULT 'outstanding' CHECK (status IN ('outstanding', 'partially_recovered', 'recovered', 'cancelled')),
  payment_method TEXT NOT NULL DEFAULT 'cash',
  expense_id TEXT,
  reason TEXT,
  notes TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, advance_number),
  FOREIGN KEY (tenant_id, employee_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_salary_advances_employee ON salary_advances (tenant_id, employee_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_salary_advances_status ON salary_advances (tenant_id, status) WHERE deleted_at IS NULL;
CREATE TABLE advance_recoveries (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  payroll_item_id TEXT NOT NULL,
  salary_advance_id TEXT NOT NULL,
  amount DECIMAL(19,4) NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, payroll_item_id) REFERENCES payroll_items (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, salary_advance_id) REFERENCES salary_advances (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (amount >= 0)
);
CREATE INDEX idx_advance_recoveries_item ON advance_recoveries (tenant_id, payroll_item_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_advance_recoveries_advance ON advance_recoveries (tenant_id, salary_advance_id) WHERE deleted_at IS NULL;
CREATE TABLE commission_entries (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  sales_order_bill_salesmen_id TEXT NOT NULL,
  employee_id TEXT NOT NULL,
  sales_order_id TEXT NOT NULL,
  amount DECIMAL(19,4) NOT NULL CHECK (amount >= 0),
  entry_type TEXT NOT NULL DEFAULT 'earned' CHECK (entry_type IN ('earned', 'clawback')),
  earned_at TEXT NOT NULL,
  payroll_item_id TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, sales_order_bill_salesmen_id) REFERENCES sales_order_bill_salesmen (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, employee_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, sales_order_id) REFERENCES sales_orders (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, payroll_item_id) REFERENCES payroll_items (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_commission_entries_unconsumed ON commission_entries (tenant_id, employee_id) WHERE deleted_at IS NULL AND payroll_item_id IS NULL;
CREATE INDEX idx_commission_entries_so ON commission_entries (tenant_id, sales_order_id) WHERE deleted_at IS NULL;
)sql";

// Runs the whole schema as a single step. Within either text salary_advances comes before
// advance_recoveries, because PostgreSQL refuses a foreign key to a table that does not exist yet.
// The employees, expenses, payroll_items, sales_orders and sales_order_bill_salesmen tables must
// already be there for the same reason.
void up(MigrationContext& ctx) {
  // The PostgreSQL text goes first and the SQLite text second. Both are string views, so swapping
  // them would still compile and only fail when the SQL runs, for instance on DEFAULT NOW(), which
  // SQLite cannot parse.
  steps::per_backend(ctx, kPg, kSqlite);
}

// Discards all rows along with the tables; their indexes disappear with them, so none is dropped
// by name. IF EXISTS lets the rollback pass over a table that is already gone.
void down(MigrationContext& ctx) {
  // Nothing else in this migration refers to commission entries, so this table can go at any
  // point. While it exists, its foreign keys would stop PostgreSQL from dropping payroll_items or
  // sales_orders.
  steps::common(ctx, "DROP TABLE IF EXISTS commission_entries;");
  // Has to precede salary_advances: recoveries hold a foreign key to that table, and PostgreSQL
  // rejects a plain DROP TABLE, without CASCADE, while such a key remains.
  steps::common(ctx, "DROP TABLE IF EXISTS advance_recoveries;");
  // By now the recoveries are gone, so no table created here still points at the advances. The
  // advances' own links to employees and expenses vanish with the table and leave those parents
  // untouched.
  steps::common(ctx, "DROP TABLE IF EXISTS salary_advances;");
  steps::common(ctx, "DROP TABLE IF EXISTS employee_attendance;");
}

}  // namespace
}  // namespace m0009

// Gives the caller sole ownership of the migration object. Building it runs no SQL, since only the
// addresses of up and down are passed on; the texts they use are string literals that live as long
// as the program.
std::unique_ptr<const SchemaMigration> m0009_hr_tables() {
  return std::make_unique<FunctionMigration>("m0009_hr_tables", &m0009::up, &m0009::down);
}

}  // namespace ferrovane::migrations::business
