/*
 * Answers and changes a tenant's loyalty settings, of which there may be no stored row yet. Reads
 * then build a record from the workspace defaults without storing it; the first update inserts
 * that record and saves the requested values over it. An update does its version test, validation,
 * writes and audit between opening and committing one transaction, so a throw on the way never
 * reaches the commit.
 */
#include "application/customer_programs/loyalty.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "application/customer_programs/programme_steps_internal.hpp"
#include "domain/customer_programs/loyalty.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/schema/workspace_records.hpp"
#include "records/record.hpp"

namespace ferrovane::application::customer_programs::loyalty {

namespace {

namespace dcp = domain::customer_programs;
using detail::CustomerProgramsError;
using domain::foundation::AuditLogEntry;

// Serves both the id derivation and the lookup of the defaults, whose result is dereferenced
// untested, so it must name a declared workspace record.
constexpr std::string_view kLoyaltySettingsTable = "loyalty_program_settings";

// The defaults' id of `tenant_id`: the same every time and on every PC, so
// the last one derived is kept (a SHA-1 of its own on every read of a tenant
// without settings otherwise).
Uuid loyalty_default_id(const Uuid& tenant_id) {
  // One entry shared by all threads, hence the mutex. Calls for tenants A, B and A again derive
  // three times, as B replaces A.
  static std::mutex mutex;
  static std::optional<std::pair<Uuid, Uuid>> last;  // tenant, id
  {
    std::lock_guard lock(mutex);
    if (last && last->first == tenant_id) return last->second;
  }
  // Derived outside the lock so that other callers do not wait for the hash. Two threads may
  // derive the same id at once, which does no harm because the results are equal.
  const Uuid id = persistence::schema::workspace_record_id(kLoyaltySettingsTable, tenant_id);
  std::lock_guard lock(mutex);
  last.emplace(tenant_id, id);
  return id;
}

// The settings every PC shows before the first save, as the records a
// workspace holds once declare them: the sync tells a first save's changes
// from them.
rcp::LoyaltyProgramSettingRecord loyalty_defaults(const LoyaltyServices& s, const Uuid& tenant_id) {
  using domain::shared::Decimal;
  // The version is not set below, so it keeps the record type's initial value; a first update has
  // to send that number.
  rcp::LoyaltyProgramSettingRecord d;
  d.id = loyalty_default_id(tenant_id);
  d.tenant_id = tenant_id;
  // Brings a default to four decimals, so "5" becomes 5.0000 and has the same scale as a requested
  // value.
  const auto figure = [](std::string_view text) {
    return Decimal::rescale(Decimal::parse_text(text).value(), 4);
  };
  // Columns are matched by name and others are skipped. A null percent or expiry leaves its field
  // absent, while a null conversion value is read as "0".
  for (const auto& [column, value] :
       persistence::schema::workspace_record(kLoyaltySettingsTable)->defaults) {
    if (column == "enabled") {
      d.enabled = value == "1";
    } else if (column == "conversion_mode") {
      d.conversion_mode = dcp::conversion_mode_from_stored(value.value_or(""));
    } else if (column == "conversion_value") {
      d.conversion_value = figure(value.value_or("0"));
    } else if (column == "earn_basis") {
      d.earn_basis = dcp::earn_basis_from_stored(value.value_or(""));
    } else if (column == "redeem_max_percent" && value) {
      d.redeem_max_percent = figure(*value);
    } else if (column == "points_expire_days" && value) {
      d.points_expire_days = std::stoll(std::string(*value));
    }
  }
  d.created_at = s.clock.now();
  d.updated_at = d.created_at;
  return d;
}

// A value as the DECIMAL(19,4) columns store it, compared and answered so.
domain::shared::Decimal loyalty_as_stored(const domain::shared::Decimal& v) {
  // Rounds first, then fixes the scale: 1.23455 becomes 1.2346, and 1.5 becomes 1.5000.
  return domain::shared::Decimal::rescale(domain::shared::Decimal::round_half_away_from_zero(v, 4),
                                          4);
}

}  // namespace

// Checks no permission, unlike get, so a caller must have made its own check.
rcp::LoyaltyProgramSettingRecord current_or_default(const LoyaltyServices& s,
                                                    const Uuid& tenant_id) {
  if (auto found = s.settings.find_active(tenant_id)) return std::move(*found);
  return loyalty_defaults(s, tenant_id);
}

rcp::LoyaltyProgramSettingRecord get(const LoyaltyServices& s, const Uuid& tenant_id) {
  detail::require_code(s.check, kLoyaltyRead);
  return current_or_default(s, tenant_id);
}

rcp::LoyaltyProgramSettingRecord update(const LoyaltyServices& s, const Uuid& tenant_id,
                                        const Uuid& user_id,
                                        const rcp::UpdateLoyaltyProgramSettingRequest& r) {
  detail::require_code(s.check, kLoyaltyUpdate);
  auto tx = detail::begin_programme(s.transactions);
  auto stored = s.settings.find_active(tenant_id);
  auto current = stored ? *stored : loyalty_defaults(s, tenant_id);
  // Guards against overwriting a change the caller has not seen: with version 3 current, a request
  // made from version 2 is refused.
  if (current.version != r.version)
    throw CustomerProgramsError(CustomerProgramsError::Variant::Conflict,
                                "loyalty settings version mismatch");
  const auto mode_text = domain::shared::trim_white_space(r.conversion_mode);
  const auto mode = dcp::parse_conversion_mode(mode_text);
  if (!mode) detail::programme_invalid("invalid conversion_mode: " + std::string(mode_text));
  const auto basis_text = domain::shared::trim_white_space(r.earn_basis);
  const auto basis = dcp::parse_earn_basis(basis_text);
  if (!basis) detail::programme_invalid("invalid earn_basis: " + std::string(basis_text));
  // Rounded before validation so that the limits are tested on the figures that will be stored:
  // 100.00004 is judged as 100.0000.
  const auto conversion_value = loyalty_as_stored(r.conversion_value);
  std::optional<domain::shared::Decimal> redeem_max_percent;
  if (r.redeem_max_percent) redeem_max_percent = loyalty_as_stored(*r.redeem_max_percent);
  if (auto failed = dcp::loyalty_setting::validate(
          {conversion_value, redeem_max_percent, r.points_expire_days}))
    detail::programme_invalid(*failed);

  if (!stored) {
    // The first update writes the defaults it started from, then changes them.
    if (s.settings.id_taken(current.id)) current.id = s.ids.new_v7();
    s.settings.insert(tx, current);
  }
  // Taken after the id is settled, so both audit images name the row that was stored.
  const auto before = records::to_value(current);
  auto next = current;
  next.enabled = r.enabled;
  next.conversion_mode = *mode;
  next.conversion_value = conversion_value;
  next.earn_basis = *basis;
  next.redeem_max_percent = redeem_max_percent;
  next.points_expire_days = r.points_expire_days;
  next.updated_at = s.clock.now();
  s.settings.save(tx, next);
  // Raised only after the save, which thus receives the version that was read. The audit image and
  // the answer carry the next one: read 3, saved with 3, answered 4.
  next.version += 1;
  // Written on the same transaction ahead of the commit, so the settings and their audit row are
  // stored together or not at all.
  detail::insert_programme_audit(
      s.audit, tx,
      AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, "loyalty:update",
                            "loyalty_program_setting", next.id, before, records::to_value(next)));
  detail::commit_programme(tx);
  return next;
}

}  // namespace ferrovane::application::customer_programs::loyalty
