// The location records: the stored location as every location read returns
// it (also the audit state of a location change), and the create and update
// requests of the location commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/inventory/location.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::inventory {

using domain::inventory::location::LocationType;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// Holds the full stored state, including `version` and the default and active flags. As it also
// serves as audit state, a column added here changes both the replies and what is compared or kept
// for a change.
struct LocationRecord {
  Uuid id;
  Uuid tenant_id;
  std::string name;
  std::string code;
  LocationType location_type = LocationType::Warehouse;
  // The address and contact members are optionals, so "not given" and an empty string are
  // different values. An absent one is left out of the written record instead of appearing as
  // null.
  std::optional<std::string> address_line1;
  std::optional<std::string> address_line2;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  // A flag on each single location. Nothing in this type stops two locations of a tenant from both
  // carrying it, so that rule has to be kept where locations are changed.
  bool is_default = false;
  bool is_active = true;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

// Lacks the id, tenant, version and timestamps of the record, so these have to come from the
// server side. The optional members match the record's optional ones, including the second address
// line, which can be set here but not in an update.
struct CreateLocationRequest {
  std::string name;
  std::string code;
  LocationType location_type = LocationType::Warehouse;
  std::optional<std::string> address_line1;
  std::optional<std::string> address_line2;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  // These initializers describe an object built in code: active and not the default. In the
  // description below both keys are req entries, not opt ones with a default.
  bool is_active = true;
  bool is_default = false;
};

// A patch: absent or null keeps the stored value. The second address line is
// not part of it (a sent `addressLine2` is ignored).
struct UpdateLocationRequest {
  std::optional<std::string> name;
  std::optional<std::string> code;
  // Optional instead of defaulting to Warehouse as in the other two structs. With a plain default,
  // a patch that only renames a showroom could not be told apart from one that turns it into a
  // warehouse.
  std::optional<LocationType> location_type;
  std::optional<std::string> address_line1;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  // Three states: no value keeps the flag, false switches it off, true switches it on. Testing the
  // optional itself, as in `if (is_active)`, asks whether a value was sent, so a sent false would
  // pass the test. Read the value only after that check.
  std::optional<bool> is_active;
  std::optional<bool> is_default;
};

}  // namespace ferrovane::records::inventory

namespace ferrovane::records {

namespace inv = inventory;

template <>
inline constexpr auto describe_enum<domain::inventory::location::LocationType> =
    enumeration<domain::inventory::location::LocationType>({{"warehouse", "Warehouse"},
                                                            {"showroom", "Showroom"},
                                                            {"store", "Store"},
                                                            {"virtual", "Virtual"}});
// Keeps the four texts equal to the domain's list, in the same order. Adding a location type means
// extending the enumeration above as well, or the build stops here.
static_assert(describe_enum<domain::inventory::location::LocationType>.texts ==
              domain::inventory::location::kLocationTypeTexts);

// For the record that is returned: an absent optional loses its key altogether. Used only by
// LocationRecord, while the option below belongs to the two requests.
inline constexpr FieldOpts kLocationOmitted{.absence = Absence::omitted};
// For the optional fields of incoming requests. Do not swap it with the constant above: one
// governs how an absent value is written, the other is set on what clients send.
inline constexpr FieldOpts kLocationArrayDefault{.array_default = true};

// `isDefault`, `isActive` and `version` are req entries, so they are present even when false or
// zero. A client can rely on them, but has to allow for missing address and contact keys.
template <>
inline constexpr auto describe<inv::LocationRecord> = record<inv::LocationRecord>(
    "LocationRecord", req<&inv::LocationRecord::id>("id"),
    req<&inv::LocationRecord::tenant_id>("tenantId"), req<&inv::LocationRecord::name>("name"),
    req<&inv::LocationRecord::code>("code"),
    req<&inv::LocationRecord::location_type>("locationType"),
    opt<&inv::LocationRecord::address_line1>("addressLine1", kLocationOmitted),
    opt<&inv::LocationRecord::address_line2>("addressLine2", kLocationOmitted),
    opt<&inv::LocationRecord::city>("city", kLocationOmitted),
    opt<&inv::LocationRecord::state>("state", kLocationOmitted),
    opt<&inv::LocationRecord::postal_code>("postalCode", kLocationOmitted),
    opt<&inv::LocationRecord::country>("country", kLocationOmitted),
    opt<&inv::LocationRecord::phone>("phone", kLocationOmitted),
    opt<&inv::LocationRecord::email>("email", kLocationOmitted),
    req<&inv::LocationRecord::is_default>("isDefault"),
    req<&inv::LocationRecord::is_active>("isActive"), req<&inv::LocationRecord::version>("version"),
    req<&inv::LocationRecord::created_at>("createdAt"),
    req<&inv::LocationRecord::updated_at>("updatedAt"));

// Name, code, type and the two flags are req entries; the eight address and contact keys are opt.
// This mirrors which members are std::optional, and the two must be changed together.
template <>
inline constexpr auto describe<inv::CreateLocationRequest> = record<inv::CreateLocationRequest>(
    "CreateLocationRequest", req<&inv::CreateLocationRequest::name>("name"),
    req<&inv::CreateLocationRequest::code>("code"),
    req<&inv::CreateLocationRequest::location_type>("locationType"),
    opt<&inv::CreateLocationRequest::address_line1>("addressLine1", kLocationArrayDefault),
    opt<&inv::CreateLocationRequest::address_line2>("addressLine2", kLocationArrayDefault),
    opt<&inv::CreateLocationRequest::city>("city", kLocationArrayDefault),
    opt<&inv::CreateLocationRequest::state>("state", kLocationArrayDefault),
    opt<&inv::CreateLocationRequest::postal_code>("postalCode", kLocationArrayDefault),
    opt<&inv::CreateLocationRequest::country>("country", kLocationArrayDefault),
    opt<&inv::CreateLocationRequest::phone>("phone", kLocationArrayDefault),
    opt<&inv::CreateLocationRequest::email>("email", kLocationArrayDefault),
    req<&inv::CreateLocationRequest::is_active>("isActive"),
    req<&inv::CreateLocationRequest::is_default>("isDefault"));

// Here every entry is an opt, even name and code, because a patch may carry any subset.
// `addressLine2` has no entry, so adding it would take a new member in the struct as well as a
// line here.
template <>
inline constexpr auto describe<inv::UpdateLocationRequest> = record<inv::UpdateLocationRequest>(
    "UpdateLocationRequest", opt<&inv::UpdateLocationRequest::name>("name", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::code>("code", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::location_type>("locationType", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::address_line1>("addressLine1", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::city>("city", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::state>("state", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::postal_code>("postalCode", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::country>("country", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::phone>("phone", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::email>("email", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::is_active>("isActive", kLocationArrayDefault),
    opt<&inv::UpdateLocationRequest::is_default>("isDefault", kLocationArrayDefault));

}  // namespace ferrovane::records
