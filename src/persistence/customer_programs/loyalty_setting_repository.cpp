/*
 * Reads and writes a tenant's loyalty settings as whole records. Rows become records through
 * loyalty_setting_of, and insert and save bind the same fields back with amounts rounded to four
 * places first. find_active supplies a record with the version it was read at, and save succeeds
 * only while the live row still has that version. Statements run inside repo_call, which gives
 * their failures as CustomerProgramsError.
 */
#include "persistence/customer_programs/loyalty_setting_repository.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::customer_programs {

namespace {

namespace dcp = domain::customer_programs;
using domain::errors::CustomerProgramsError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::customer_programs::LoyaltyProgramSettingRecord;

// Amounts as the DECIMAL(19,4) columns hold them.
Decimal loyalty_stored4(const Decimal& v) {
  // Halves move away from zero on both sides: 1.00005 is bound as 1.0001 and -1.00005 as -1.0001.
  // insert and save both go through here, so the same input is stored alike by either.
  return Decimal::round_half_away_from_zero(v, 4);
}

// Cells are found by column name, so the order of the select list is free, but a select that feeds
// this must name all eleven columns.
LoyaltyProgramSettingRecord loyalty_setting_of(const db::Row& row) {
  LoyaltyProgramSettingRecord s;
  s.conversion_mode = dcp::conversion_mode_from_stored(row.text("conversion_mode"));
  s.earn_basis = dcp::earn_basis_from_stored(row.text("earn_basis"));
  s.id = db::uuid_column(row, "id");
  s.tenant_id = db::uuid_column(row, "tenant_id");
  s.enabled = row.boolean("enabled");
  s.conversion_value = Decimal::rescale(db::decimal_column(row, "conversion_value"), 4);
  // A NULL limit leaves the field unset, which keeps "no limit stored" apart from a stored 0.0000.
  if (auto v = db::optional_decimal_column(row, "redeem_max_percent"))
    s.redeem_max_percent = Decimal::rescale(*v, 4);
  s.points_expire_days = row.optional_i64("points_expire_days");
  s.version = row.i64("version");
  s.created_at = Timestamp::from_sys_time(row.timestamp("created_at").utc);
  s.updated_at = Timestamp::from_sys_time(row.timestamp("updated_at").utc);
  return s;
}

// The NULL carries the decimal kind, so the placeholder has the same type whether or not a value
// is present.
db::Value loyalty_optional_decimal(const std::optional<Decimal>& v) {
  return v ? db::Value::decimal(loyalty_stored4(*v)) : db::Value::null(db::ValueKind::decimal);
}
db::Value loyalty_optional_days(const std::optional<std::int64_t>& v) {
  return v ? db::Value::i64(*v) : db::Value::null(db::ValueKind::i64);
}

}  // namespace

std::optional<LoyaltyProgramSettingRecord> LoyaltySettingRepository::find_active(
    const Uuid& tenant_id) const {
  // The LIMIT has no ORDER BY, so the row picked is definite only because a tenant has at most one
  // live row.
  static const std::string sql =
      "SELECT id, tenant_id, enabled, conversion_mode, conversion_value, earn_basis, "
      "redeem_max_percent, points_expire_days, version, created_at, updated_at FROM "
      "loyalty_program_settings WHERE tenant_id = $1 AND deleted_at IS NULL LIMIT 1";
  return repo_call<CustomerProgramsError>([&]() -> std::optional<LoyaltyProgramSettingRecord> {
    auto row = db_.fetch_optional(sql, {db::uuid_value(db_.backend(), tenant_id)});
    if (!row) return std::nullopt;
    return loyalty_setting_of(*row);
  });
}

// The lookup leaves out both tenant and deleted_at, since an id held by another tenant or by a
// deleted row is taken as well.
bool LoyaltySettingRepository::id_taken(const Uuid& id) const {
  static const std::string sql = "SELECT 1 AS n FROM loyalty_program_settings WHERE id = $1";
  return repo_call<CustomerProgramsError>(
      [&] { return db_.fetch_optional(sql, {db::uuid_value(db_.backend(), id)}).has_value(); });
}

void LoyaltySettingRepository::insert(db::Executor& tx,
                                      const LoyaltyProgramSettingRecord& s) const {
  static const std::string sql =
      "INSERT INTO loyalty_program_settings (id, tenant_id, enabled, conversion_mode, "
      "conversion_value, earn_basis, redeem_max_percent, points_expire_days, version, created_at, "
      "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)";
  repo_call<CustomerProgramsError>([&] {
    const auto b = tx.backend();
    // Values are matched to $1 to $11 by position alone, so a column added to the statement needs
    // its value at the same place here.
    tx.execute(sql, {db::uuid_value(b, s.id), db::uuid_value(b, s.tenant_id),
                     db::Value::boolean(s.enabled),
                     db::Value::text(std::string(dcp::text_of(s.conversion_mode))),
                     db::Value::decimal(loyalty_stored4(s.conversion_value)),
                     db::Value::text(std::string(dcp::text_of(s.earn_basis))),
                     loyalty_optional_decimal(s.redeem_max_percent),
                     loyalty_optional_days(s.points_expire_days), db::Value::i64(s.version),
                     db::timestamp_value(b, s.created_at.to_sys_time()),
                     db::timestamp_value(b, s.updated_at.to_sys_time())});
  });
}

void LoyaltySettingRepository::save(db::Executor& tx, const LoyaltyProgramSettingRecord& s) const {
  static const std::string sql =
      "UPDATE loyalty_program_settings SET enabled = $4, conversion_mode = $5, conversion_value = "
      "$6, earn_basis = $7, redeem_max_percent = $8, points_expire_days = $9, version = version + "
      "1, updated_at = $10 WHERE tenant_id = $1 AND id = $2 AND version = $3 AND deleted_at IS "
      "NULL";
  // The version in the WHERE clause guards against lost updates. With the row at version 3, a save
  // carrying 3 changes one row and leaves it at 4; a second save still carrying 3 changes none.
  // The record passed in keeps its old version, so a caller must read again or count up itself
  // before saving once more.
  const auto changed = repo_call<CustomerProgramsError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql, {db::uuid_value(b, s.tenant_id), db::uuid_value(b, s.id),
                            db::Value::i64(s.version), db::Value::boolean(s.enabled),
                            db::Value::text(std::string(dcp::text_of(s.conversion_mode))),
                            db::Value::decimal(loyalty_stored4(s.conversion_value)),
                            db::Value::text(std::string(dcp::text_of(s.earn_basis))),
                            loyalty_optional_decimal(s.redeem_max_percent),
                            loyalty_optional_days(s.points_expire_days),
                            db::timestamp_value(b, s.updated_at.to_sys_time())});
  });
  // A count of zero also covers a row that is deleted, absent or another tenant's; all of these
  // are reported as the same conflict.
  expect_changed<CustomerProgramsError>(changed, "loyalty settings version mismatch");
}

}  // namespace ferrovane::persistence::customer_programs
