/*
 * Applies driver reads and changes for one tenant and reports permission, transaction and audit
 * failures as LogisticsError. Every public function runs the permission check before it touches a
 * repository. Writes then validate and read what they need, open the transaction, change the
 * driver row, add the audit row and commit last. Errors thrown by the driver and delivery
 * repositories are not translated here and pass through as they are.
 */
#include "application/logistics/drivers.hpp"

#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/error.hpp"
#include "records/record.hpp"

namespace ferrovane::application::logistics::drivers {

namespace {

using domain::errors::AccessError;
using domain::errors::ApplicationError;
using domain::errors::FoundationError;
using domain::errors::LogisticsError;
using domain::foundation::AuditLogEntry;
using persistence::db::Transaction;

constexpr std::string_view kResource = "driver";

// Runs the injected check and rethrows its AccessError as a LogisticsError, so callers handle one
// error type; any other exception passes through.
void require(const DriverServices& s, std::string_view code) {
  try {
    s.check(code);
  } catch (const AccessError& e) {
    throw LogisticsError::from(e);
  }
}

// A FoundationError is converted by from, while another ApplicationError becomes Internal and
// keeps only its message.
Transaction begin(const DriverServices& s) {
  try {
    return s.transactions.begin();
  } catch (const FoundationError& e) {
    throw LogisticsError::from(e);
  } catch (const ApplicationError& e) {
    throw LogisticsError(LogisticsError::Variant::Internal, e.message());
  }
}

void commit(Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw LogisticsError(LogisticsError::Variant::Repository, e.what());
  }
}

// Writes through the caller's transaction, so it must run before commit. A FoundationError leaves
// as LogisticsError, and the caller then never reaches its commit.
void audit(const DriverServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string_view action, const Uuid& id, std::optional<nlohmann::json> after) {
  try {
    s.audit.insert(
        tx, AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, std::string(action),
                                  std::string(kResource), id, std::nullopt, std::move(after)));
  } catch (const FoundationError& e) {
    throw LogisticsError::from(e);
  }
}

// Turns an empty lookup into DriverNotFound, so callers can use the record without testing it.
rl::DriverRecord found(const DriverServices& s, const Uuid& tenant_id, const Uuid& id) {
  auto driver = s.drivers.find(tenant_id, id);
  if (!driver) throw LogisticsError(LogisticsError::Variant::DriverNotFound);
  return std::move(*driver);
}

// Trimming serves the test only: "   " is refused, while " Ann " passes and is stored with its
// spaces.
void require_name(const std::string& name) {
  if (domain::shared::trim_white_space(name).empty()) {
    throw LogisticsError(LogisticsError::Variant::Validation, "Driver name is required");
  }
}

}  // namespace

std::vector<rl::DriverRecord> list(const DriverServices& s, const Uuid& tenant_id) {
  require(s, kList);
  return s.drivers.list(tenant_id);
}

rl::DriverRecord get(const DriverServices& s, const Uuid& tenant_id, const Uuid& id) {
  require(s, kRead);
  return found(s, tenant_id, id);
}

rl::DriverRecord create(const DriverServices& s, const Uuid& tenant_id, const Uuid& user_id,
                        const rl::CreateDriverRequest& r) {
  require(s, kCreate);
  require_name(r.name);
  const auto now = s.clock.now();
  rl::DriverRecord d;
  d.id = s.ids.new_v7();
  d.tenant_id = tenant_id;
  d.name = r.name;
  d.phone = r.phone;
  d.vehicle_number = r.vehicle_number;
  d.license_number = r.license_number;
  d.license_expiry = r.license_expiry;
  d.notes = r.notes;
  d.status = domain::logistics::DriverStatus::Active;
  d.created_at = now;
  d.updated_at = now;
  Transaction tx = begin(s);
  // The code exists only once the insert returns it, so it is set on the record before the audit
  // snapshot and the return value are taken from it.
  d.code = s.drivers.create(tx, d);
  audit(s, tx, tenant_id, user_id, "driver:create", d.id, records::to_value(d));
  commit(tx);
  return d;
}

rl::DriverRecord update(const DriverServices& s, const Uuid& tenant_id, const Uuid& user_id,
                        const Uuid& id, const rl::UpdateDriverRequest& r) {
  require(s, kUpdate);
  auto d = found(s, tenant_id, id);
  // Like the name, a given code is tested trimmed but stored as sent.
  if (r.code) {
    if (domain::shared::trim_white_space(*r.code).empty()) {
      throw LogisticsError(LogisticsError::Variant::Validation, "Driver code cannot be empty");
    }
    d.code = *r.code;
  }
  if (r.name) {
    require_name(*r.name);
    d.name = *r.name;
  }
  if (r.phone) d.phone = r.phone;
  if (r.vehicle_number) d.vehicle_number = r.vehicle_number;
  if (r.license_number) d.license_number = r.license_number;
  if (r.license_expiry) d.license_expiry = r.license_expiry;
  if (r.status) d.status = *r.status;
  if (r.notes) d.notes = r.notes;
  d.updated_at = s.clock.now();
  Transaction tx = begin(s);
  // The record still carries the version read by found, which the update needs for its guard. The
  // increment comes afterwards, so a driver read at version 3 is audited and returned as version
  // 4.
  s.drivers.update(tx, d);
  d.version += 1;
  audit(s, tx, tenant_id, user_id, "driver:update", d.id, records::to_value(d));
  commit(tx);
  return d;
}

void remove(const DriverServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  require(s, kDelete);
  // Called only for its throw; the record is dropped.
  found(s, tenant_id, id);
  if (s.deliveries.count_open_by_driver(tenant_id, id) > 0) {
    throw LogisticsError(LogisticsError::Variant::Conflict,
                         std::string(domain::shared::lifecycle::kDriverHasDeliveries));
  }
  Transaction tx = begin(s);
  s.drivers.soft_delete(tx, tenant_id, id);
  // A delete passes no after value, so the entry identifies the driver by id alone.
  audit(s, tx, tenant_id, user_id, "driver:delete", id, std::nullopt);
  commit(tx);
}

}  // namespace ferrovane::application::logistics::drivers
