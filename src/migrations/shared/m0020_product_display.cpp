// Product display: shelf positions of a location, which product stands on
// display where, and the history of putting products up and taking them down.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0020 {
namespace {

// Creates the display tables in a PostgreSQL or a SQLite dialect, registers their permissions, and
// on PostgreSQL adds sync triggers and role grants; the way back undoes this from the children up.
// References between the business tables pair tenant_id with the id, so a row cannot point at
// another tenant's row, and the UNIQUE (tenant_id, id) constraints exist as targets for those
// pairs although id is already the primary key. A status row holds the present state of a product
// at a location, while event rows refer to it and record changes. Both dialects must keep the same
// columns and rules.
constexpr std::string_view kPg = R"(
CREATE TABLE display_positions (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  location_id UUID NOT NULL,
  column_label TEXT NOT NULL,
  row_label TEXT NOT NULL,
  code TEXT NOT NULL,
  notes TEXT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT display_positions_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_display_positions_location FOREIGN KEY (tenant_id, location_id)
    REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX uq_display_positions_active_address
  ON display_positions (tenant_id, location_id, column_label, row_label) WHERE deleted_at IS NULL;

CREATE TABLE product_display_status (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  product_id UUID NOT NULL,
  location_id UUID NOT NULL,
  display_position_id UUID NULL,
  slot_number INTEGER NULL,
  is_displayed BOOLEAN NOT NULL DEFAULT false,
  displayed_since TIMESTAMPTZ NULL,
  removed_at TIMESTAMPTZ NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT product_display_status_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_product_display_status_product FOREIGN KEY (tenant_id, product_id)
    REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT fk_product_display_status_location FOREIGN KEY (tenant_id, location_id)
    REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT fk_product_display_status_position FOREIGN KEY (tenant_id, display_position_id)
    REFERENCES display_positions (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (NOT is_displayed OR display_position_id IS NOT NULL)
);
CREATE UNIQUE INDEX uq_product_display_status_active_product
  ON product_display_status (tenant_id, product_id, location_id) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX uq_product_display_status_active_slot
  ON product_display_status (tenant_id, display_position_id, slot_number)
  WHERE is_displayed = true AND slot_number IS NOT NULL AND deleted_at IS NULL;
CREATE INDEX idx_product_display_status_location_displayed
  ON product_display_status (tenant_id, location_id, is_displayed);

CREATE TABLE product_display_events (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  display_status_id UUID NOT NULL,
  product_id UUID NOT NULL,
  location_id UUID NOT NULL,
  display_position_id UUID NULL,
  slot_number INTEGER NULL,
  event_type TEXT NOT NULL CHECK (event_type IN ('displayed', 'removed')),
  event_at TIMESTAMPTZ NOT NULL,
  performed_by UUID NOT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT product_display_events_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_product_display_events_status FOREIGN KEY (tenant_id, display_status_id)
    REFERENCES product_display_status (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT fk_product_display_events_product FOREIGN KEY (tenant_id, product_id)
    REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT fk_product_display_events_location FOREIGN KEY (tenant_id, location_id)
    REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT fk_product_display_events_position FOREIGN KEY (tenant_id, display_position_id)
    REFERENCES display_positions (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT fk_product_display_events_user FOREIGN KEY (tenant_id, performed_by)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_product_display_events_history
  ON product_display_events (tenant_id, product_id, location_id, event_at);
)";

// Ids and times are text here and booleans are 0 or 1, hence is_displayed = 1 in the slot index.
// As in the PostgreSQL text, the unique indexes are partial: a soft-deleted position frees its
// column and row, and a slot is taken only while the product is displayed. With slot 3 of a
// position held by a displayed row, a second displayed row there fails, but it succeeds once the
// first has is_displayed = 0. A null slot_number never collides, so several products can share a
// position without slots. The CHECK demands a position for a displayed row, though not a slot.
constexpr std::string_view kSqlite = R"(
CREATE TABLE display_positions (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  location_id TEXT NOT NULL,
  column_label TEXT NOT NULL,
  row_label TEXT NOT NULL,
  code TEXT NOT NULL,
  notes TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX uq_display_positions_active_address
  ON display_positions (tenant_id, location_id, column_label, row_label) WHERE deleted_at IS NULL;

CREATE TABLE product_display_status (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  product_id TEXT NOT NULL,
  location_id TEXT NOT NULL,
  display_position_id TEXT NULL,
  slot_number INTEGER NULL,
  is_displayed INTEGER NOT NULL DEFAULT 0,
  displayed_since TEXT NULL,
  removed_at TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, display_position_id) REFERENCES display_positions (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (NOT is_displayed OR display_position_id IS NOT NULL)
);
CREATE UNIQUE INDEX uq_product_display_status_active_product
  ON product_display_status (tenant_id, product_id, location_id) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX uq_product_display_status_active_slot
  ON product_display_status (tenant_id, display_position_id, slot_number)
  WHERE is_displayed = 1 AND slot_number IS NOT NULL AND deleted_at IS NULL;
CREATE INDEX idx_product_display_status_location_displayed
  ON product_display_status (tenant_id, location_id, is_displayed);

CREATE TABLE product_display_events (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  display_status_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  location_id TEXT NOT NULL,
  display_position_id TEXT NULL,
  slot_number INTEGER NULL,
  event_type TEXT NOT NULL CHECK (event_type IN ('displayed', 'removed')),
  event_at TEXT NOT NULL,
  performed_by TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, display_status_id) REFERENCES product_display_status (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, display_position_id) REFERENCES display_positions (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, performed_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_product_display_events_history
  ON product_display_events (tenant_id, product_id, location_id, event_at);
)";

// Parents come before children: status rows refer to positions, and events refer to both. up()
// walks the list forwards and down() backwards, so a new table belongs after the tables it refers
// to. The DROP statements in down() are written out separately and need the same addition.
constexpr std::string_view kTables[] = {"display_positions", "product_display_status",
                                        "product_display_events"};

// Builds the schema first because the trigger scripts name its tables. The CREATE statements have
// no IF NOT EXISTS, so a second run without down() in between fails on the first table instead of
// passing silently.
void up(MigrationContext& ctx) {
  steps::per_backend(ctx, kPg, kSqlite);
  // Runs on both back ends, before the early return, and uses the same kDisplayPermissions list
  // that down() deletes by. A permission added to that list is therefore covered in both
  // directions.
  insert_permissions(ctx, kDisplayPermissions);
  // SQLite is finished at this point: it has the tables and the permission rows, but gets neither
  // sync triggers nor role grants from this step.
  if (ctx.backend() != BackendKind::Postgres) return;
  for (std::string_view table : kTables) ctx.run_script(sync_triggers_script(table, true));
  // Each rule pairs role slugs with permission codes. Managers and above get all seven codes;
  // staff get four, so they can put products up and take them down but cannot create, change or
  // delete positions; viewers get the three that list and read. The codes are spelled out here, so
  // renaming one in the permission list means changing it here too.
  const GrantRule rules[] = {
      {{"owner", "admin", "manager"},
       {"display_position:create", "display_position:update", "display_position:delete",
        "display_position:list", "product_display:update", "product_display:list",
        "product_display:read"}},
      {{"staff"},
       {"display_position:list", "product_display:update", "product_display:list",
        "product_display:read"}},
      {{"viewer"}, {"display_position:list", "product_display:list", "product_display:read"}},
  };
  ctx.run_script(grant_statement(rules));
}

// Reverses up() and loses all positions, display states and history, since nothing is copied
// elsewhere first.
void down(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Postgres) {
    // Goes from events through status to positions, while the tables still exist; a trigger script
    // that names a table could not follow its DROP.
    for (auto it = std::rbegin(kTables); it != std::rend(kTables); ++it)
      ctx.run_script(drop_sync_triggers_script(*it));
  }
  // Permission rows and tables go in one script; the leading space before DROP keeps the two
  // joined texts apart. Events are dropped first, then status, then positions, because PostgreSQL
  // refuses to drop a table that a remaining foreign key refers to when CASCADE is not given. IF
  // EXISTS lets the script get past a table that is already gone.
  ctx.run_script(
      delete_permissions_script(kDisplayPermissions) +
      " DROP TABLE IF EXISTS product_display_events; DROP TABLE IF EXISTS product_display_status; "
      "DROP TABLE IF EXISTS display_positions;");
}

}  // namespace
}  // namespace m0020

// The one function here with external linkage. up and down sit in an unnamed namespace inside
// m0020, so the same two names can be used by the other steps without clashing.
std::unique_ptr<const SchemaMigration> make_m0020_product_display() {
  return make_migration("m0020_product_display", m0020::up, m0020::down);
}

}  // namespace ferrovane::migrations::shared
