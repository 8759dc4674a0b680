/*
 * Changes the locally cached profile row and computes the time texts its two partial updates
 * store. The upsert takes a complete row from its caller, while the expiry and permission updates
 * touch their own columns and stamp updated_at from the clock. As no transaction joins the
 * statements, a failure in one leaves the effect of those before it in place. A caller that
 * upserts and then prunes must therefore accept that other devices' rows can remain.
 */
#include "desktop/auth/cache/profile_writes.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "domain/errors/error_kind.hpp"

namespace ferrovane::desktop::auth::cache {

namespace pdb = persistence::db;
using domain::errors::ErrorKind;
using domain::shared::Timestamp;

namespace {
// 9999-12-31T23:59:59Z, the last instant an RFC 3339 text can hold.
constexpr std::int64_t kLastSecond = 253402300799;
}  // namespace

std::string millis_text(const Timestamp& t) {
  const std::string full = t.to_json_text();  // fraction of 0, 3, 6 or 9 digits, then "Z"
  // The first 19 characters are the date and time up to the seconds, such as
  // "2026-01-31T08:15:00", whatever fraction follows them.
  const std::string head = full.substr(0, 19);
  // The division cuts off rather than rounds: 999,999,999 ns gives ".999" and never carries into
  // the next second. Padding turns 5,000,000 ns into ".005".
  return fmt::format("{}.{:03}Z", head, t.subsec_nanos() / 1'000'000);
}

Timestamp add_seconds_or_keep(const Timestamp& now, std::int64_t seconds) {
  // The upper limit is tested by subtraction, so a huge count is refused before the addition could
  // overflow. With now at 1,700,000,000 the most that can be added is 251,702,300,799; that exact
  // count still passes.
  if (seconds > kLastSecond - now.unix_seconds() || now.unix_seconds() + seconds < -62135596800)
    return now;
  // Only whole seconds move; the fraction of now is carried over.
  return Timestamp::from_unix(now.unix_seconds() + seconds, now.subsec_nanos());
}

std::optional<CachedProfile> read_profile_or_throw(pdb::Executor& db, std::string_view device_id) {
  try {
    // A missing row is still an empty result here; only an exception turns into the internal
    // error.
    return read_profile(db, device_id);
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("failed to read user profile cache: ") + e.what());
  }
}

void upsert_profile(pdb::Executor& db, const CachedProfile& row) {
  try {
    // Values are bound by position: a new column needs its place in the column list, a
    // placeholder, an entry in the value list and, if a later sign-in should refresh it, an
    // assignment from `excluded`, the row that could not be inserted. ON CONFLICT relies on
    // device_id being unique in the table.
    db.execute(
        "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
        "full_name, role, "
        "roles_json, permissions_json, all_locations, default_location_id, "
        "access_token_expires_at, created_at, "
        "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14) "
        "ON CONFLICT(device_id) DO UPDATE SET tenant_id = excluded.tenant_id, tenant_name = "
        "excluded.tenant_name, "
        "user_id = excluded.user_id, email = excluded.email, full_name = excluded.full_name, role "
        "= excluded.role, "
        "roles_json = excluded.roles_json, permissions_json = excluded.permissions_json, "
        "all_locations = excluded.all_locations, default_location_id = "
        "excluded.default_location_id, "
        "access_token_expires_at = excluded.access_token_expires_at, updated_at = "
        "excluded.updated_at",
        {pdb::Value::text(row.device_id), pdb::Value::text(row.tenant_id),
         pdb::Value::text(row.tenant_name), pdb::Value::text(row.user_id),
         pdb::Value::text(row.email), pdb::Value::text(row.full_name), pdb::Value::text(row.role),
         pdb::Value::text(row.roles_json), pdb::Value::text(row.permissions_json),
         pdb::Value::i64(row.all_locations ? 1 : 0),
         row.default_location_id ? pdb::Value::text(*row.default_location_id) : pdb::Value::null(),
         pdb::Value::text(row.access_token_expires_at), pdb::Value::text(row.created_at),
         pdb::Value::text(row.updated_at)});
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("failed to persist user profile cache: ") + e.what());
  }
}

void prune_other_profiles(pdb::Executor& db, std::string_view device_id) {
  try {
    // Called for a device that has no row yet, this would leave no profile at all, so the device's
    // own row should be written first.
    db.execute("DELETE FROM user_profile_cache WHERE device_id <> $1",
               {pdb::Value::text(std::string(device_id))});
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("failed to prune stale profile cache rows: ") + e.what());
  }
}

void delete_profile(pdb::Executor& db, std::string_view device_id) {
  try {
    // Deleting a row that is not there matches nothing and raises no error, so a repeated call
    // does no harm.
    db.execute("DELETE FROM user_profile_cache WHERE device_id = $1",
               {pdb::Value::text(std::string(device_id))});
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("failed to delete profile cache: ") + e.what());
  }
}

void update_token_expiry(pdb::Executor& db, std::string_view device_id, std::int64_t seconds,
                         const domain::shared::Clock& clock) {
  // The clock is read separately for the two values, so updated_at may be slightly later than the
  // moment the expiry counts from. An out-of-range lifetime stores the present moment as the
  // expiry.
  const Timestamp expiry = add_seconds_or_keep(clock.now(), seconds);
  const Timestamp updated = clock.now();
  try {
    // If the device has no row, nothing is updated and the caller is not told.
    db.execute(
        "UPDATE user_profile_cache SET access_token_expires_at = $1, updated_at = $2 WHERE "
        "device_id = $3",
        {pdb::Value::text(millis_text(expiry)), pdb::Value::text(millis_text(updated)),
         pdb::Value::text(std::string(device_id))});
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("failed to update profile cache expiry: ") + e.what());
  }
}

void update_permissions(pdb::Executor& db, std::string_view device_id, std::string_view tenant_id,
                        std::string_view user_id, const std::vector<std::string>& codes,
                        const domain::shared::Clock& clock) {
  try {
    // The tenant and user conditions keep codes fetched for one user off the row once another has
    // signed in on the device. IS NOT also treats NULL as different, where <> would skip such a
    // row. The comparison is on text, so the same codes in another order count as a change and
    // move updated_at; an empty list is stored as "[]".
    db.execute(
        "UPDATE user_profile_cache SET permissions_json = $1, updated_at = $2 WHERE device_id = "
        "$3 AND tenant_id = $4 AND user_id = $5 AND permissions_json IS NOT $1",
        {pdb::Value::text(nlohmann::json(codes).dump()), pdb::Value::text(millis_text(clock.now())),
         pdb::Value::text(std::string(device_id)), pdb::Value::text(std::string(tenant_id)),
         pdb::Value::text(std::string(user_id))});
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("failed to update cached permissions: ") + e.what());
  }
}

}  // namespace ferrovane::desktop::auth::cache
