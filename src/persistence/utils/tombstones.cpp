/*
 * Records a deletion with a single insert on the caller's executor, so it shares whatever
 * transaction that executor carries.
 */
#include "persistence/utils/tombstones.hpp"

#include <string>

#include "persistence/db/binders.hpp"

namespace ferrovane::persistence::utils {

namespace {
// Five bound values fill seven columns, as $2 and $5 are used twice. MAX over no rows is NULL,
// which COALESCE turns into 0; a highest version of 41 gives 42.
constexpr std::string_view kInsertSql =
    "INSERT INTO sync_tombstones (id, tenant_id, table_name, record_id, deleted_at, version, "
    "created_at) "
    "VALUES ($1, $2, $3, $4, $5, (SELECT COALESCE(MAX(version), 0) + 1 FROM sync_tombstones WHERE "
    "tenant_id = $2), $5)";
}  // namespace

void write_tombstone(db::Executor& tx, const domain::shared::Uuid& tombstone_id,
                     const domain::shared::Uuid& tenant_id, std::string_view table_name,
                     const domain::shared::Uuid& record_id, domain::shared::Timestamp deleted_at) {
  const auto backend = tx.backend();
  tx.execute(kInsertSql,
             {db::uuid_value(backend, tombstone_id), db::uuid_value(backend, tenant_id),
              db::Value::text(std::string(table_name)), db::uuid_value(backend, record_id),
              db::timestamp_value(backend, deleted_at.to_sys_time())});
}

}  // namespace ferrovane::persistence::utils
