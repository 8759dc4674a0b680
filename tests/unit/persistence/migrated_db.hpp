#pragma once
// A database with the shared schema applied by the migration runner: a keyed
// SQLCipher file in a temporary folder, or a fresh PostgreSQL database of the
// test cluster, each opened as a pool of the SQL access layer.
#include <gtest/gtest.h>

#include <memory>

#include "domain/shared/timestamp.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::testing {

struct MigratedSqlite {
  TempDir dir;
  std::shared_ptr<persistence::db::Pool> pool;

  explicit MigratedSqlite(persistence::db::PoolOptions options = {}) {
    pool = open_migrated_sqlite(sqlite_options(dir), Schema::Shared, options);
  }
  ~MigratedSqlite() { pool->close(); }
};

struct MigratedPg {
  PgTestDatabase database{PgSchema::Migrated};
  std::shared_ptr<persistence::db::Pool> pool;

  MigratedPg() { pool = persistence::db::open_postgres_pool(database.conninfo(), {}); }
  ~MigratedPg() { pool->close(); }
};

}  // namespace ferrovane::testing

namespace ferrovane::testing {

// A migrated database of either back end, for tests that run the same
// statements on both.
enum class Backend { Sqlite, Postgres };

inline const char* backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

struct MigratedDb {
  std::shared_ptr<void> owner;
  persistence::db::Pool* pool = nullptr;

  static MigratedDb open(Backend backend, persistence::db::PoolOptions options = {}) {
    MigratedDb out;
    if (backend == Backend::Sqlite) {
      auto db = std::make_shared<MigratedSqlite>(options);
      out.pool = db->pool.get();
      out.owner = db;
    } else {
      auto db = std::make_shared<MigratedPg>();
      out.pool = db->pool.get();
      out.owner = db;
    }
    return out;
  }
};

}  // namespace ferrovane::testing

namespace ferrovane::testing {

// A tenants row (the parent every business row refers to).
inline void insert_tenant(persistence::db::Executor& ex, const domain::shared::Uuid& id,
                          const std::string& settings = "{}") {
  namespace db = persistence::db;
  const auto b = ex.backend();
  ex.execute(
      "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
      "status, "
      "status_changed_at) VALUES ($1, $1, 'Acme', 'acme', 'PKR', 'Asia/Karachi', 'en', $2, "
      "'active', $3)",
      {db::uuid_value(b, id), db::Value::json(settings),
       db::timestamp_value(b, domain::shared::Timestamp::from_utc(2025, 1, 1).to_sys_time())});
}

}  // namespace ferrovane::testing
