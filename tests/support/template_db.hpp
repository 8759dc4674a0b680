#pragma once
// Migrated databases for tests, copied from a template instead of migrated per test.
//
// Applying every migration takes a second or two, and CTest runs each test in a
// process of its own, so a fixture that migrates pays that for every test. Here
// the migrations run once per build of the test program: the first test to ask
// makes a template (under a file lock, so parallel tests wait for one maker
// instead of racing), and every test copies it.
//
//   SQLCipher: `open_migrated_sqlite(options, Schema::Desktop)` in place of
//              open_sqlite_pool + the migration calls. The copy keeps the
//              template's key, so there is one template per (schema, key).
//   PostgreSQL: `PgTestDatabase db(PgSchema::Migrated)` in place of a fresh
//              database + apply_pending_migrations (CREATE DATABASE ... TEMPLATE).
//
// Templates live in test-templates/ beside the test program (or in
// FV_TEST_TEMPLATE_DIR when set). A template is tied to the program file that
// made it (path, size, modification time): a rebuilt program makes new ones
// and removes its old ones.
#include <filesystem>
#include <memory>
#include <string>

#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"

namespace ferrovane::testing {

// What a migrated SQLCipher database holds.
enum class Schema {
  Shared,       // the shared schema migrations
  Local,        // the desktop-only migrations (sync_outbox, device_sync_state, ...)
  SharedLocal,  // both: shared first, then desktop-only
  Desktop,      // both and the desktop's own indexes and triggers, as start-up leaves it
};

// A closed SQLCipher file holding `schema`, keyed with `key_hex` (64 hex
// characters). Never open or change it: copy it.
const std::filesystem::path& sqlite_template(Schema schema, const std::string& key_hex);

// A copy of the template at `path`, which must not exist yet.
void copy_sqlite_template(Schema schema, const std::string& key_hex,
                          const std::filesystem::path& path);

// A pool on options.path with `schema` applied: the file is copied from the
// template when it does not exist yet (an existing file is opened as it is).
// options.key_hex must be set; its journal mode and other pragmas apply to the copy.
std::shared_ptr<persistence::db::Pool> open_migrated_sqlite(
    const persistence::db::SqliteOptions& options, Schema schema,
    persistence::db::PoolOptions pool_options = {});

// The name of the test cluster's template database holding the shared schema
// (made on first use; PgTestDatabase(PgSchema::Migrated) copies it).
const std::string& pg_migrated_template();

}  // namespace ferrovane::testing
