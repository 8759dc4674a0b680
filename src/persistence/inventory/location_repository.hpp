// The locations table: create, find by id or code, list, versioned update,
// soft delete, and clearing the default flag of the other locations.
//
// Writes take the caller's transaction; reads run on the shared handle (or on
// a given executor where a use case must see its own transaction). The
// repository checks no rule (codes are checked by the use cases) and keeps no
// state. Every database or decoding failure is InventoryError Internal with
// the database's text; a versioned update that changed nothing is
// ConcurrentChange.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/utils/identifiers.hpp"
#include "records/inventory/location_records.hpp"

namespace ferrovane::persistence::inventory {

using domain::shared::Uuid;
using records::inventory::LocationRecord;
using records::inventory::LocationType;

enum class LocationColumn : unsigned char {
  Table,
  Id,
  TenantId,
  Name,
  Code,
  LocationType,
  AddressLine1,
  AddressLine2,
  City,
  State,
  PostalCode,
  Country,
  Phone,
  Email,
  IsDefault,
  IsActive,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt,
};
inline constexpr std::array<std::string_view, 20> kLocationColumnTexts{
    "locations",     "id",
    "tenant_id",     "name",
    "code",          "location_type",
    "address_line1", "address_line2",
    "city",          "state",
    "postal_code",   "country",
    "phone",         "email",
    "is_default",    "is_active",
    "version",       "deleted_at",
    "created_at",    "updated_at"};

// What create and update write (no version, no time stamps).
struct LocationFields {
  Uuid id;
  Uuid tenant_id;
  std::string name;
  std::string code;
  std::optional<std::string> address_line1;
  std::optional<std::string> address_line2;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  bool is_default = false;
  bool is_active = true;
  LocationType location_type = LocationType::Warehouse;
};

// One locations row; a location type that does not parse reads as warehouse.
LocationRecord location_from_row(const db::Row& row);

class LocationRepository {
 public:
  LocationRepository(db::Executor& shared_db, const domain::shared::Clock& clock)
      : db_(shared_db), clock_(clock) {}

  // Inserts at version 0 and reads the row back in `tx`. The code
  // "AUTO_GENERATE" is replaced by the tenant's next "location" document
  // number (LOC-2026-00001 by default); any other code is stored as given.
  LocationRecord create(db::Executor& tx, const LocationFields& fields) const;

  std::optional<LocationRecord> find_by_id(const Uuid& tenant_id, const Uuid& id) const {
    return find_by_id(db_, tenant_id, id);
  }
  std::optional<LocationRecord> find_by_id(db::Executor& conn, const Uuid& tenant_id,
                                           const Uuid& id) const;
  // Exact, case-sensitive, live rows only.
  std::optional<LocationRecord> find_by_code(const Uuid& tenant_id, const std::string& code) const;
  // The live locations by name (the database's text order), active or not.
  std::vector<LocationRecord> list(const Uuid& tenant_id) const;

  // Writes every editable column from `fields` when the live row still has
  // `expected_version` (else ConcurrentChange) and reads it back.
  LocationRecord update(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                        const LocationFields& fields, std::int64_t expected_version) const;

  // Soft delete (deleted_at, updated_at, version + 1) of the live row, if any.
  void remove(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) const;

  // Takes the default flag from every other live location of the tenant that
  // carries it (version + 1 on those rows only).
  void clear_other_defaults(db::Executor& tx, const Uuid& tenant_id, const Uuid& kept_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::inventory

namespace ferrovane::persistence::utils {
template <>
struct IdentTexts<inventory::LocationColumn> {
  static constexpr const auto& texts = inventory::kLocationColumnTexts;
};
}  // namespace ferrovane::persistence::utils
