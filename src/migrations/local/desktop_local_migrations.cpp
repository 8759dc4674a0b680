/*
 * Holds the SQL scripts that build the desktop's own sync tables as string constants and hands
 * them out as one numbered list. The early scripts create the change queue, the pull state, the
 * recovery tables and the profile cache; the later ones mostly add nullable columns to those
 * tables, so each relies on what lower numbers left behind. No SQL is run here: the caller
 * receives a read-only view of the list. A schema change therefore goes in as a new constant with
 * a new entry at the end, and the SQL comments inside the literals are script bytes too, as fixed
 * as the statements.
 */
#include "migrations/local/desktop_local_migrations.hpp"

#include <array>

namespace ferrovane::migrations::local {
namespace {

// Released scripts: never edit a byte of these (checksums are stored).

constexpr std::string_view kLocalSyncOutbox = R"sql(CREATE TABLE IF NOT EXISTS sync_outbox (
    id TEXT PRIMARY KEY NOT NULL,
    tenant_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    user_id TEXT NOT NULL,
    table_name TEXT NOT NULL,
    record_id TEXT NOT NULL,
    action TEXT NOT NULL,
    base_version INTEGER NOT NULL,
    data_json TEXT,
    status TEXT NOT NULL,
    attempt_count INTEGER NOT NULL DEFAULT 0,
    next_attempt_at TEXT,
    last_error_code TEXT,
    last_error_message TEXT,
    server_data_json TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_sync_outbox_tenant_table_record
    ON sync_outbox (tenant_id, table_name, record_id);

CREATE INDEX IF NOT EXISTS idx_sync_outbox_tenant_status_next_attempt
    ON sync_outbox (tenant_id, status, next_attempt_at);
)sql";

// One row per tenant and device, with the pulled version counting from 0. The CHECK on lock_reason
// makes a write of any text but the two listed fail, so a new reason needs a later script that
// widens the list before any code stores it.
constexpr std::string_view kDeviceSyncState = R"sql(CREATE TABLE IF NOT EXISTS device_sync_state (
    tenant_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    last_pulled_version INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL,
    last_successful_sync_at TEXT,
    recovery_active INTEGER NOT NULL DEFAULT 0 CHECK (recovery_active IN (0, 1)),
    last_sync_error_code TEXT,
    lock_reason TEXT CHECK (lock_reason IS NULL OR lock_reason IN ('tenant_suspended', 'password_changed')),
    PRIMARY KEY (tenant_id, device_id)
);
)sql";

// The two tables face opposite ways: the vault keeps changes taken out of the queue, each naming
// its queue row in original_outbox_id, while the inbox keeps versioned records that stay pending
// as long as applied_at is NULL.
constexpr std::string_view kLocalSyncRecovery =
    R"sql(CREATE TABLE IF NOT EXISTS sync_recovery_vault (
    id TEXT PRIMARY KEY NOT NULL,
    tenant_id TEXT NOT NULL,
    table_name TEXT NOT NULL,
    record_id TEXT NOT NULL,
    action TEXT NOT NULL,
    data_json TEXT,
    original_outbox_id TEXT NOT NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS sync_recovery_inbox (
    id TEXT PRIMARY KEY NOT NULL,
    tenant_id TEXT NOT NULL,
    table_name TEXT NOT NULL,
    record_id TEXT NOT NULL,
    version INTEGER NOT NULL,
    action TEXT NOT NULL,
    data_json TEXT,
    applied_at TEXT,
    created_at TEXT NOT NULL
);
)sql";

// The key is the device alone, so a device holds one profile at a time: a plain INSERT for a
// second user fails on the key, and the row has to be replaced or updated instead.
constexpr std::string_view kUserProfileCache = R"sql(CREATE TABLE IF NOT EXISTS user_profile_cache (
    device_id TEXT PRIMARY KEY NOT NULL,
    tenant_id TEXT NOT NULL,
    tenant_name TEXT NOT NULL DEFAULT '',
    user_id TEXT NOT NULL,
    email TEXT NOT NULL,
    full_name TEXT NOT NULL,
    role TEXT NOT NULL,
    roles_json TEXT NOT NULL,
    permissions_json TEXT NOT NULL,
    all_locations INTEGER NOT NULL DEFAULT 0,
    default_location_id TEXT,
    access_token_expires_at TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
)sql";

// SQLite's ADD COLUMN has no IF NOT EXISTS form, so a second run of this script would stop at its
// first statement with a duplicate column; it must be applied exactly once, after the scripts that
// create both tables. The columns allow NULL because rows may already exist. The unique index lets
// a queue row be set aside only once, and creating it fails if the vault already holds two rows
// for the same one.
constexpr std::string_view kDeviceSyncEpoch =
    R"sql(ALTER TABLE device_sync_state ADD COLUMN server_sync_epoch TEXT;

ALTER TABLE sync_recovery_vault ADD COLUMN base_version INTEGER;

ALTER TABLE sync_recovery_vault ADD COLUMN original_created_at TEXT;

CREATE UNIQUE INDEX IF NOT EXISTS idx_sync_recovery_vault_original_outbox
    ON sync_recovery_vault (original_outbox_id);
)sql";

// The two times are read together: both NULL is pending, applied_at alone is reviewed, both set is
// skipped. Items closed before this column existed read as reviewed.
constexpr std::string_view kRecoveryInboxSkipped =
    R"sql(-- Recovery inbox items the user chose to skip rather than review.
-- A skipped item also has applied_at set, so it leaves the pending set exactly like a reviewed one.
ALTER TABLE sync_recovery_inbox ADD COLUMN skipped_at TEXT;
)sql";

constexpr std::string_view kOutboxSentAt =
    R"sql(-- When a queued change was first sent. A change that may have reached the server
-- (its answer lost) is never cancelled locally by a later delete: the delete is sent instead.
ALTER TABLE sync_outbox ADD COLUMN sent_at TEXT;
)sql";

// With record_id ahead of table_name in the key, a search by tenant and record alone can still use
// the key's index.
constexpr std::string_view kOutboxDropped =
    R"sql(-- Records this device made and gave up before the server had them: a create
-- cancelled by the delete of its record, its dependants given up with it, a refused
-- create discarded. The server never gets them, so a new row that names one of them
-- as its parent is refused at the command, as the server would refuse it for good.
CREATE TABLE IF NOT EXISTS sync_given_up_records (
    tenant_id TEXT NOT NULL,
    table_name TEXT NOT NULL,
    record_id TEXT NOT NULL,
    given_up_at TEXT NOT NULL,
    PRIMARY KEY (tenant_id, record_id, table_name)
);
)sql";

// The queue has one row per tenant, table and record (the first script's unique index), so a
// record changed by two writes still carries a single step_id. Rows without a step are not grouped
// by accident, since NULL never equals NULL in a comparison.
constexpr std::string_view kOutboxSteps =
    R"sql(-- The local write (one command's transaction) whose changes a queued row holds. The
-- push keeps the rows of one write in one request, since the server judges some of them
-- only together (a payroll run's payment with its money, a receipt with its stock).
-- A row written before this column has none and goes on its own, as before.
ALTER TABLE sync_outbox ADD COLUMN step_id TEXT;

CREATE INDEX IF NOT EXISTS idx_sync_outbox_step ON sync_outbox (step_id);

CREATE INDEX IF NOT EXISTS idx_sync_outbox_tenant_updated ON sync_outbox (tenant_id, updated_at);
)sql";

constexpr std::string_view kOutboxRefusedStep =
    R"sql(-- The step a change was refused as one row of (the server's name for the rows it
-- refused together, which it takes only together): the queue retries the step's
-- changes together.
ALTER TABLE sync_outbox ADD COLUMN refused_step TEXT;
)sql";

// The mark sits in the row of one tenant and device, so a failed run for one tenant does not make
// another tenant's next pull judge every customer.
constexpr std::string_view kPointsReturnsFailed =
    R"sql(-- When this device's last writing of the points given back for overdrawn expiries
-- after a pull failed (NULL once a run completes): the next pull judges every customer
-- with an expiry, since the entries the failed pull brought are not brought again.
ALTER TABLE device_sync_state ADD COLUMN points_returns_failed_at TEXT;
)sql";

constexpr std::string_view kRecoveryVaultSteps =
    R"sql(-- The step (the queue's step_id) a change set aside by a recovery was queued in: the
-- replay queues it again in that step, so the server still judges the write's rows together.
-- A change set aside before this column has none and goes on its own, as before.
ALTER TABLE sync_recovery_vault ADD COLUMN step_id TEXT;
)sql";

// The queue declares user_id NOT NULL, so a NULL from here cannot be copied back as it stands; the
// replay needs its fallback for such rows.
constexpr std::string_view kRecoveryVaultUsers =
    R"sql(-- The user who made a change set aside by a recovery (the queue's user_id): the replay
-- queues it again as his, so on a PC that users share it still waits for him and goes under
-- his session. A change set aside before this column has none and is written back as the
-- signed-in user's, as before.
ALTER TABLE sync_recovery_vault ADD COLUMN user_id TEXT;
)sql";

// Two kinds of null must be kept apart: a NULL column means that no copy was taken, while a null
// inside the JSON object means that the column held no value before the change.
constexpr std::string_view kOutboxBaseCopy =
    R"sql(-- For a queued change of a record the workspace holds once: the values its editable
-- columns held before the change, as the change was made on them (a JSON object of
-- each column's text, or null). Where another PC's change of the record reached the
-- server first, what this change left as it found it is told from what it changed.
-- A change queued before this column has none and, refused so, waits in review.
ALTER TABLE sync_outbox ADD COLUMN base_copy_json TEXT;
)sql";

// The tenant is the whole key, so only the latest unshared choice can be kept: a second one made
// while offline has to replace the first row.
constexpr std::string_view kUnsharedDefaultLocation =
    R"sql(-- A default location named on this device while the cloud could not take the
-- setting (offline): the location (the empty text for none), and the default this
-- device's copy of the settings named when it was made, with that copy's version.
-- The next sync sends it unless another device named another default meanwhile.
CREATE TABLE IF NOT EXISTS unshared_default_location (
    tenant_id TEXT PRIMARY KEY NOT NULL,
    location_id TEXT NOT NULL,
    over_location_id TEXT,
    over_version INTEGER NOT NULL,
    noted_at TEXT NOT NULL
);
)sql";

// No foreign key ties these rows to the queue, so deleting a step's queue rows leaves its row
// here.
constexpr std::string_view kFollowingSteps =
    R"sql(-- The steps (the queue's step_id) of writes that only made this device's rows follow
-- what the cloud holds (the default location's marks following the settings), every row
-- of them new to the queue: no change of the user's own. Refused at push, their rows give
-- way to the server's copies rather than wait in review. A row of the step that a later
-- change of the user's joins moves to that change's step, which is not listed here.
CREATE TABLE IF NOT EXISTS sync_following_steps (
    tenant_id TEXT NOT NULL,
    step_id TEXT NOT NULL,
    noted_at TEXT NOT NULL,
    PRIMARY KEY (tenant_id, step_id)
);
)sql";

// Order matters: entry 5 alters tables made by entries 2 and 3, and entry 16 stands alone. The
// size is written out, so a new entry needs it raised as well; one entry too many does not
// compile.
constexpr std::array<ScriptMigration, 16> kMigrations{{
    {1, "local sync outbox", kLocalSyncOutbox},
    {2, "device sync state", kDeviceSyncState},
    {3, "local sync recovery", kLocalSyncRecovery},
    {4, "user profile cache", kUserProfileCache},
    {5, "device sync epoch", kDeviceSyncEpoch},
    {6, "recovery inbox skipped", kRecoveryInboxSkipped},
    {7, "outbox sent at", kOutboxSentAt},
    {8, "records given up", kOutboxDropped},
    {9, "outbox steps", kOutboxSteps},
    {10, "outbox refused step", kOutboxRefusedStep},
    {11, "points returns failed", kPointsReturnsFailed},
    {12, "recovery vault steps", kRecoveryVaultSteps},
    {13, "recovery vault users", kRecoveryVaultUsers},
    {14, "outbox base copy", kOutboxBaseCopy},
    {15, "unshared default location", kUnsharedDefaultLocation},
    {16, "following steps", kFollowingSteps},
}};

}  // namespace

// The span points into a constant array that lives as long as the program, so a caller may keep it
// without copying.
std::span<const ScriptMigration> desktop_local_migrations() {
  return kMigrations;
}

}  // namespace ferrovane::migrations::local
