/*
 * Keeps a tenant's drivers in the drivers table and turns rows back into DriverRecord values.
 * Writes run on the executor the caller passes in, while reads run on the repository's own handle.
 * Rows are never physically removed here: a delete stamps deleted_at, and later reads, updates and
 * deletes pass over rows that have it. The version starts at 0 and rises by one with every update
 * or delete, which is how an update based on an old read is detected.
 */
#include "persistence/logistics/driver_repository.hpp"

#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/tombstones.hpp"

namespace ferrovane::persistence::logistics {

namespace {

using domain::errors::LogisticsError;
using domain::shared::BusinessDate;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::logistics::DriverRecord;

db::Value driver_stamp(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}
// An absent value is bound as a null that still carries its kind, so the parameter keeps its type;
// an empty string is present and is stored as empty text.
db::Value driver_text_or_null(const std::optional<std::string>& v) {
  return v ? db::Value::text(*v) : db::Value::null(db::ValueKind::text);
}
db::Value driver_date_or_null(const std::optional<BusinessDate>& d) {
  return d ? db::Value::date(*d) : db::Value::null(db::ValueKind::date);
}
db::Value status_text(const DriverRecord& d) {
  return db::Value::text(std::string(domain::logistics::to_text(d.status)));
}

// Columns are looked up by name, so the SELECT * queries below don't depend on column order, but
// renaming a column breaks this. Deleted_at is not carried into the record; both callers have
// already filtered on it.
DriverRecord driver_of(const db::Row& row) {
  DriverRecord d;
  d.id = db::uuid_column(row, "id");
  d.tenant_id = db::uuid_column(row, "tenant_id");
  d.code = row.text("code");
  d.name = row.text("name");
  d.phone = row.optional_text("phone");
  d.vehicle_number = row.optional_text("vehicle_number");
  d.license_number = row.optional_text("license_number");
  if (auto day = row.optional_date("license_expiry")) d.license_expiry = BusinessDate(*day);
  d.status = domain::logistics::driver_status_from_text(row.text("status"));
  d.notes = row.optional_text("notes");
  d.version = row.i64("version");
  d.created_at = Timestamp::from_sys_time(row.timestamp("created_at").utc);
  d.updated_at = Timestamp::from_sys_time(row.timestamp("updated_at").utc);
  return d;
}

}  // namespace

// Ignores d.code and d.version: the code is the next "driver" number and the version is a literal
// 0 in the SQL. The caller must take the code from the return value, since the record it passed in
// is left unchanged.
std::string DriverRepository::create(db::Executor& tx, const DriverRecord& d) const {
  static const std::string sql =
      "INSERT INTO drivers (id, tenant_id, code, name, phone, vehicle_number, license_number, "
      "license_expiry, status, notes, version, created_at, updated_at) VALUES ($1, $2, $3, $4, "
      "$5, $6, $7, $8, $9, $10, 0, $11, $12)";
  return repo_call<LogisticsError>([&] {
    const auto b = tx.backend();
    // The number is drawn on the same executor as the insert, so both belong to the caller's
    // transaction.
    std::string code = utils::next_document_number(tx, d.tenant_id, "driver", clock_);
    tx.execute(sql,
               {db::uuid_value(b, d.id), db::uuid_value(b, d.tenant_id), db::Value::text(code),
                db::Value::text(d.name), driver_text_or_null(d.phone),
                driver_text_or_null(d.vehicle_number), driver_text_or_null(d.license_number),
                driver_date_or_null(d.license_expiry), status_text(d), driver_text_or_null(d.notes),
                driver_stamp(b, d.created_at), driver_stamp(b, d.updated_at)});
    return code;
  });
}

// Writes every editable column, so an empty optional clears what was stored. The caller passes the
// version it read: with 3 stored and 3 passed, the row becomes 4, and a second writer still
// holding 3 matches no row.
void DriverRepository::update(db::Executor& tx, const DriverRecord& d) const {
  static const std::string sql =
      "UPDATE drivers SET code = $3, name = $4, phone = $5, vehicle_number = $6, license_number = "
      "$7, license_expiry = $8, status = $9, notes = $10, updated_at = $11, version = version + 1 "
      "WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL AND version = $12";
  // Run on the spot to yield the changed row count. The try covers the statement alone, so the
  // version check below stays outside this catch.
  const auto changed = [&] {
    try {
      const auto b = tx.backend();
      return tx.execute(
          sql, {db::uuid_value(b, d.tenant_id), db::uuid_value(b, d.id), db::Value::text(d.code),
                db::Value::text(d.name), driver_text_or_null(d.phone),
                driver_text_or_null(d.vehicle_number), driver_text_or_null(d.license_number),
                driver_date_or_null(d.license_expiry), status_text(d), driver_text_or_null(d.notes),
                driver_stamp(b, d.updated_at), db::Value::i64(d.version)});
    } catch (const db::Error& e) {
      // The only key an update can break is the tenant's driver code; the
      // database's own text lets the command answer it as the conflict a
      // clerk understands.
      throw repository_error<LogisticsError>(e);
    }
  }();
  expect_changed<LogisticsError>(changed, "version mismatch");
}

void DriverRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) const {
  static const std::string sql =
      "UPDATE drivers SET deleted_at = $3, updated_at = $3, version = version + 1 WHERE "
      "tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  repo_call<LogisticsError>([&] {
    const auto b = tx.backend();
    // One clock reading serves deleted_at, updated_at and the tombstone, so all three agree.
    const Timestamp now = clock_.now();
    tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id), driver_stamp(b, now)});
    utils::write_tombstone(tx, ids_.new_v7(), tenant_id, "drivers", id, now);
  });
}

// Gives nullopt alike for an unknown id, a deleted driver and a driver of another tenant.
std::optional<DriverRecord> DriverRepository::find(const Uuid& tenant_id, const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM drivers WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return repo_call<LogisticsError>([&]() -> std::optional<DriverRecord> {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) return std::nullopt;
    return driver_of(*row);
  });
}

// Sorting by id after name keeps drivers with the same name in a fixed order between calls.
std::vector<DriverRecord> DriverRepository::list(const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM drivers WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY name, id";
  return repo_call<LogisticsError>([&] {
    std::vector<DriverRecord> out;
    for (const auto& row : db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id)}))
      out.push_back(driver_of(row));
    return out;
  });
}

}  // namespace ferrovane::persistence::logistics
