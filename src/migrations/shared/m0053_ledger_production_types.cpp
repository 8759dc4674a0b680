// The stock ledger learns production movements (production_in,
// production_out) and the reversal of a dispatched transfer, and the
// reference type 'production_order'. Its three checks become named
// constraints; SQLite rebuilds the ledger to change them.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0053 {
namespace {

// Builds the SQL that replaces the CHECK constraints on inventory_ledger, in a wide form with the
// production values or a narrow form without them. up and down both go through rebuild, whose flag
// picks the form, and checks turns the lists below into constraint text for either back end.
// PostgreSQL swaps the constraints in place, while SQLite copies the rows into a new table. Going
// down, production rows must be rewritten to values the narrow form accepts before that form is
// applied.
constexpr std::string_view kMovementTypes =
    "'receipt','sale','adjustment_in','adjustment_out','transfer_in','transfer_out','return_in','"
    "return_out','damage',"
    "'correction'";
// The lists are bare fragments of an SQL IN list. This one starts with a comma because checks
// appends it directly to kMovementTypes.
constexpr std::string_view kProductionMovementTypes =
    ",'production_in','production_out','transfer_out_reversal'";
constexpr std::string_view kReferenceTypes =
    "'purchase_order','sales_order','delivery','sales_return','purchase_return','damage_case','"
    "stock_transfer',"
    "'adjustment','stock_take'";
constexpr std::string_view kProductionReferenceTypes = ",'production_order'";
// A movement type also needs a place in a sign group: these kinds, the any-sign kinds, or the
// negative kinds written inside checks. A type added to the movement list alone would still be
// refused, as no branch of ck_inventory_ledger_quantity_sign would hold for it.
constexpr std::string_view kPositiveKinds = "'receipt','adjustment_in','transfer_in','return_in'";
constexpr std::string_view kProductionPositiveKinds = ",'transfer_out_reversal'";
constexpr std::string_view kAnySignKinds = "'correction'";
// Takes the place of kAnySignKinds instead of extending it, so it repeats 'correction' and has no
// leading comma.
constexpr std::string_view kProductionAnySignKinds =
    "'correction','production_in','production_out'";

// The three named checks, separated by `separator`; each begins with
// `prefix` ("ADD " on PostgreSQL).
std::string checks(bool production, std::string_view quantity, std::string_view prefix,
                   std::string_view separator) {
  std::string movement(kMovementTypes), reference(kReferenceTypes), positive(kPositiveKinds);
  if (production) {
    movement += kProductionMovementTypes;
    reference += kProductionReferenceTypes;
    positive += kProductionPositiveKinds;
  }
  const std::string any_sign(production ? kProductionAnySignKinds : kAnySignKinds);
  // The separator goes between the constraints and not after the last. With "ADD " and ", " the
  // result reads "ADD CONSTRAINT ..., ADD CONSTRAINT ..., ADD CONSTRAINT ..."; with an empty
  // prefix and ",\n" it reads as the closing entries of a CREATE TABLE.
  std::string out;
  out += prefix;
  out += "CONSTRAINT ck_inventory_ledger_movement_type CHECK (movement_type IN (";
  out += movement;
  out += "))";
  out += separator;
  out += prefix;
  out +=
      "CONSTRAINT ck_inventory_ledger_reference_type CHECK (reference_type IS NULL OR "
      "reference_type IN (";
  out += reference;
  out += "))";
  out += separator;
  out += prefix;
  out += "CONSTRAINT ck_inventory_ledger_quantity_sign CHECK (\n(movement_type IN (";
  out += positive;
  out += ") AND ";
  out += quantity;
  // The negative kinds are the same in both forms, so they stand here as a literal. Zero fits
  // neither signed branch: a 'sale' of 0 is refused, a 'correction' of 0 passes.
  out +=
      " > 0) OR\n(movement_type IN ('sale','adjustment_out','transfer_out','return_out','damage') "
      "AND ";
  out += quantity;
  out += " < 0) OR\n(movement_type IN (";
  out += any_sign;
  out += ")))";
  return out;
}

// Finds the checks by their definition, so it works whatever they are called and serves both
// directions. The quantity sign check is caught as well, because its text mentions movement_type.
constexpr std::string_view kDropChecksPg = R"(DO $$
DECLARE
  r RECORD;
BEGIN
  FOR r IN SELECT conname FROM pg_constraint
            WHERE conrelid = 'inventory_ledger'::regclass AND contype = 'c'
              AND (pg_get_constraintdef(oid) LIKE '%movement_type%' OR pg_get_constraintdef(oid) LIKE '%reference_type%')
  LOOP
    EXECUTE 'ALTER TABLE inventory_ledger DROP CONSTRAINT ' || quote_ident(r.conname);
  END LOOP;
END
$$;)";

// 'correction' is the target because it accepts either sign: a production_in of 12 and a
// production_out of -5 keep their quantities and still add up to 7. The fold is one-way, since
// running up again cannot tell these rows from other corrections.
constexpr std::string_view kFoldProduction =
    "UPDATE inventory_ledger SET movement_type = 'correction' WHERE movement_type IN "
    "('production_in', "
    "'production_out', 'transfer_out_reversal'); "
    "UPDATE inventory_ledger SET reference_type = NULL WHERE reference_type = 'production_order';";

// Dropping the old table in SQLite drops its indexes too, so an index on the ledger that is absent
// from this list is lost by the rebuild.
constexpr std::string_view kLedgerIndexes = R"(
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
)";

// Used for both the INSERT and the SELECT, which pairs the columns by name whatever their order in
// the old table. It must match the CREATE TABLE below: a nullable or defaulted column left out
// here would lose its data without an error.
constexpr std::string_view kLedgerColumns =
    "id, tenant_id, product_id, location_id, movement_type, quantity, unit_cost, reference_type, "
    "reference_id, "
    "transfer_id, notes, performed_by, performed_at, version, deleted_at, created_at, updated_at";

std::string sqlite_rebuild(bool production) {
  std::string sql;
  // The fold has to come before the copy, because the new table already carries the narrow checks
  // and a single 'production_in' row would make the INSERT fail.
  if (!production) {
    sql += kFoldProduction;
    sql += "\n";
  }
  // The column list is left open after a trailing comma; the text from checks completes it.
  sql += R"(CREATE TABLE inventory_ledger_new (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  product_id TEXT NOT NULL,
  location_id TEXT NOT NULL,
  movement_type TEXT NOT NULL,
  quantity TEXT NOT NULL,
  unit_cost TEXT,
  reference_type TEXT,
  reference_id TEXT,
  transfer_id TEXT,
  notes TEXT,
  performed_by TEXT NOT NULL,
  performed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, product_id) REFERENCES products(tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations(tenant_id, id),
  FOREIGN KEY (tenant_id, performed_by) REFERENCES users(tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
)";
  // quantity is TEXT here, and SQLite would compare it with 0 as text, so '0.0000' would count as
  // greater than '0'. The cast makes the comparison numeric.
  sql += checks(production, "CAST(quantity AS REAL)", "", ",\n");
  sql += "\n);\nINSERT INTO inventory_ledger_new (";
  sql += kLedgerColumns;
  sql += ") SELECT ";
  sql += kLedgerColumns;
  sql +=
      " FROM inventory_ledger;\nDROP TABLE inventory_ledger;\nALTER TABLE inventory_ledger_new "
      "RENAME TO inventory_ledger;\n";
  // Comes after the drop, which frees the index names, and after the rename, as the statements
  // name inventory_ledger.
  sql += kLedgerIndexes;
  return sql;
}

void rebuild(MigrationContext& ctx, bool production) {
  switch (ctx.backend()) {
    case BackendKind::Postgres:
      // Dropping first frees the constraint names, which are the same in both forms. The ADD that
      // follows checks the rows already in the table, so they must fit the chosen form by then.
      ctx.run_script(kDropChecksPg);
      ctx.run_script("ALTER TABLE inventory_ledger " +
                     checks(production, "quantity", "ADD ", ", "));
      return;
    case BackendKind::Sqlite:
      ctx.run_sqlite_rebuild(sqlite_rebuild(production));
      return;
    case BackendKind::MySql:
      break;
  }
  throw MigrationError(std::string(steps::kUnsupportedBackend));
}

// Needs no change to the data: the wide lists contain the narrow ones, so a row that fits the
// narrow checks fits the wide ones too.
void up(MigrationContext& ctx) {
  rebuild(ctx, true);
}

void down(MigrationContext& ctx) {
  // Production movements stay in the ledger as corrections with their
  // quantities; the SQLite rebuild folds them inside its own transaction.
  if (ctx.backend() == BackendKind::Postgres) ctx.run_script(kFoldProduction);
  rebuild(ctx, false);
}

}  // namespace
}  // namespace m0053

std::unique_ptr<const SchemaMigration> make_m0053_ledger_production_types() {
  return make_migration("m0053_ledger_production_types", m0053::up, m0053::down);
}

}  // namespace ferrovane::migrations::shared
