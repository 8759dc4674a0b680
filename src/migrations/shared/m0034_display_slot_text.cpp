// Display slots are named by text (for example "A1"), not by number. On
// SQLite the status and event tables are rebuilt with the new column type.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0034 {
namespace {

// Changes slot_number between a number and text in the status and event tables, in either
// direction. Both directions pass through run, which picks the SQL by backend: PostgreSQL converts
// the columns in place, while SQLite gets one generated script that copies both tables. Going up
// keeps every value, going down keeps only those made of digits. This index, shared by both
// PostgreSQL scripts, lets a slot of a display position hold one displayed live product; rows
// without a slot are exempt.
constexpr std::string_view kActiveSlotIndexPg =
    "CREATE UNIQUE INDEX uq_product_display_status_active_slot ON product_display_status "
    "(tenant_id, "
    "display_position_id, slot_number) WHERE is_displayed = true AND slot_number IS NOT NULL AND "
    "deleted_at IS NULL;";

// The unique slot index is dropped before the column changes type and built again from the
// converted values, so 3 is indexed as '3'. IF EXISTS lets the script run where the index is
// absent.
std::string pg_up() {
  return "DROP INDEX IF EXISTS uq_product_display_status_active_slot; "
         "ALTER TABLE product_display_status ALTER COLUMN slot_number TYPE TEXT USING "
         "slot_number::text; "
         "ALTER TABLE product_display_events ALTER COLUMN slot_number TYPE TEXT USING "
         "slot_number::text; " +
         std::string(kActiveSlotIndexPg);
}

// Text that is not purely digits has no number to return to: '12' becomes 12, but 'A1' becomes
// NULL. The CASE is needed because casting 'A1' directly would raise an error and stop the whole
// change. Rows that end up NULL fall outside the slot index.
std::string pg_down() {
  return "DROP INDEX IF EXISTS uq_product_display_status_active_slot; "
         "ALTER TABLE product_display_events ALTER COLUMN slot_number TYPE INTEGER USING (CASE "
         "WHEN slot_number ~ "
         "'^[0-9]+$' THEN slot_number::integer ELSE NULL END); "
         "ALTER TABLE product_display_status ALTER COLUMN slot_number TYPE INTEGER USING (CASE "
         "WHEN slot_number ~ "
         "'^[0-9]+$' THEN slot_number::integer ELSE NULL END); " +
         std::string(kActiveSlotIndexPg);
}

// The SQLite rebuild of both tables; `suffix` names the interim tables,
// `slot_type` is the new column type and `slot_value` converts a value.
std::string sqlite_rebuild(std::string_view suffix, std::string_view slot_type,
                           std::string_view slot_value) {
  // Copied into strings because the chain below joins with +, which std::string does not offer for
  // string_view. The three values are pasted in as SQL, unquoted, so callers must pass valid
  // fragments and not data.
  const std::string s(suffix), type(slot_type), value(slot_value);
  // The order follows the key from events to status: status is created and filled first, and
  // events is dropped first. The new events table already refers to product_display_status by its
  // final name, which the rename then gives to the rebuilt table. With "_new" the interim table is
  // product_display_status_new. All indexes go with the old tables, so the four at the end must be
  // kept complete. A column added to either table has to appear in its CREATE, its INSERT list and
  // its SELECT, or its values are lost.
  return "CREATE TABLE product_display_status" + s +
         " (\n"
         "  id TEXT PRIMARY KEY,\n"
         "  tenant_id TEXT NOT NULL REFERENCES tenants(id),\n"
         "  product_id TEXT NOT NULL,\n"
         "  location_id TEXT NOT NULL,\n"
         "  display_position_id TEXT NULL,\n"
         "  slot_number " +
         type +
         " NULL,\n"
         "  is_displayed INTEGER NOT NULL DEFAULT 0,\n"
         "  displayed_since TEXT NULL,\n"
         "  removed_at TEXT NULL,\n"
         "  version INTEGER NOT NULL DEFAULT 0,\n"
         "  deleted_at TEXT NULL,\n"
         "  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
         "  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
         "  UNIQUE (tenant_id, id),\n"
         "  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE "
         "RESTRICT ON UPDATE CASCADE,\n"
         "  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE "
         "RESTRICT ON UPDATE CASCADE,\n"
         "  FOREIGN KEY (tenant_id, display_position_id) REFERENCES display_positions (tenant_id, "
         "id) ON DELETE RESTRICT ON UPDATE CASCADE,\n"
         "  CHECK (NOT is_displayed OR display_position_id IS NOT NULL)\n"
         ");\n"
         "CREATE TABLE product_display_events" +
         s +
         " (\n"
         "  id TEXT PRIMARY KEY,\n"
         "  tenant_id TEXT NOT NULL REFERENCES tenants(id),\n"
         "  display_status_id TEXT NOT NULL,\n"
         "  product_id TEXT NOT NULL,\n"
         "  location_id TEXT NOT NULL,\n"
         "  display_position_id TEXT NULL,\n"
         "  slot_number " +
         type +
         " NULL,\n"
         "  event_type TEXT NOT NULL CHECK (event_type IN ('displayed', 'removed')),\n"
         "  event_at TEXT NOT NULL,\n"
         "  performed_by TEXT NOT NULL,\n"
         "  version INTEGER NOT NULL DEFAULT 0,\n"
         "  deleted_at TEXT NULL,\n"
         "  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
         "  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
         "  UNIQUE (tenant_id, id),\n"
         "  FOREIGN KEY (tenant_id, display_status_id) REFERENCES product_display_status "
         "(tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,\n"
         "  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE "
         "RESTRICT ON UPDATE CASCADE,\n"
         "  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE "
         "RESTRICT ON UPDATE CASCADE,\n"
         "  FOREIGN KEY (tenant_id, display_position_id) REFERENCES display_positions (tenant_id, "
         "id) ON DELETE RESTRICT ON UPDATE CASCADE,\n"
         "  FOREIGN KEY (tenant_id, performed_by) REFERENCES users (tenant_id, id) ON DELETE "
         "RESTRICT ON UPDATE CASCADE\n"
         ");\n"
         "INSERT INTO product_display_status" +
         s +
         " (id, tenant_id, product_id, location_id, display_position_id, "
         "slot_number, is_displayed, displayed_since, removed_at, version, deleted_at, created_at, "
         "updated_at) "
         "SELECT id, tenant_id, product_id, location_id, display_position_id, " +
         value +
         ", is_displayed, "
         "displayed_since, removed_at, version, deleted_at, created_at, updated_at FROM "
         "product_display_status;\n"
         "INSERT INTO product_display_events" +
         s +
         " (id, tenant_id, display_status_id, product_id, location_id, "
         "display_position_id, slot_number, event_type, event_at, performed_by, version, "
         "deleted_at, created_at, "
         "updated_at) SELECT id, tenant_id, display_status_id, product_id, location_id, "
         "display_position_id, " +
         value +
         ", event_type, event_at, performed_by, version, deleted_at, created_at, updated_at FROM "
         "product_display_events;\n"
         "DROP TABLE product_display_events;\n"
         "DROP TABLE product_display_status;\n"
         "ALTER TABLE product_display_status" +
         s +
         " RENAME TO product_display_status;\n"
         "ALTER TABLE product_display_events" +
         s +
         " RENAME TO product_display_events;\n"
         "CREATE UNIQUE INDEX uq_product_display_status_active_product ON product_display_status "
         "(tenant_id, "
         "product_id, location_id) WHERE deleted_at IS NULL;\n"
         "CREATE UNIQUE INDEX uq_product_display_status_active_slot ON product_display_status "
         "(tenant_id, "
         "display_position_id, slot_number) WHERE is_displayed = 1 AND slot_number IS NOT NULL AND "
         "deleted_at IS "
         "NULL;\n"
         "CREATE INDEX idx_product_display_status_location_displayed ON product_display_status "
         "(tenant_id, "
         "location_id, is_displayed);\n"
         "CREATE INDEX idx_product_display_events_history ON product_display_events (tenant_id, "
         "product_id, "
         "location_id, event_at);\n";
}

// One switch serves both directions, so a new backend needs its two scripts added in one place.
void run(MigrationContext& ctx, bool to_text) {
  switch (ctx.backend()) {
    case BackendKind::Postgres:
      ctx.run_script(to_text ? pg_up() : pg_down());
      return;
    case BackendKind::Sqlite:
      // Two GLOB tests stand in for the PostgreSQL pattern, since GLOB has no way to say "one or
      // more digits". The first wants a digit at the start, the second refuses any other
      // character: '12' passes both and becomes 12, '1A' fails the second, 'A1' fails the first,
      // and both become NULL. Empty text would pass the second test, so the first is needed too.
      ctx.run_sqlite_rebuild(
          to_text
              ? sqlite_rebuild("_new", "TEXT", "CAST(slot_number AS TEXT)")
              : sqlite_rebuild(
                    "_old", "INTEGER",
                    "CASE WHEN slot_number GLOB '[0-9]*' AND NOT slot_number GLOB '*[^0-9]*' THEN "
                    "CAST(slot_number AS INTEGER) ELSE NULL END"));
      return;
    case BackendKind::MySql:
      break;
  }
  // Reached for MySQL, whose case only leaves the switch; the two supported backends return before
  // this.
  throw MigrationError(std::string(steps::kUnsupportedBackend));
}

void up(MigrationContext& ctx) {
  run(ctx, true);
}

// Names such as 'A1' are lost here, and running up again does not bring them back.
void down(MigrationContext& ctx) {
  run(ctx, false);
}

}  // namespace
}  // namespace m0034

std::unique_ptr<const SchemaMigration> make_m0034_display_slot_text() {
  return make_migration("m0034_display_slot_text", m0034::up, m0034::down);
}

}  // namespace ferrovane::migrations::shared
