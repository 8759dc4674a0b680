// Small records that exercise one engine feature each, beside the real ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace ferrovane::records::probe {

namespace ds = ferrovane::domain::shared;

// The labels in describe_enum name no enumerators and are matched by position, so a value added or
// moved here needs the same change there.
enum class Status { Draft, Confirmed, Completed, Cancelled };
enum class Billed { Customer, Company };

// One required field "v" of value form F.
template <class F>
struct One {
  // The stored type follows from the form, which need not be a value type itself, as with money.
  // The braces start plain numbers at zero.
  form_value_t<F> v{};
};

struct Plan {
  std::string name;
};

struct Investment {
  ds::EntityId investor_id;
  // This initializer is also the reading default, because the field is described with def: input
  // without investmentKind gives "equity".
  std::string investment_kind = "equity";
  ds::Decimal principal_amount;
  std::string start_date;
  std::optional<std::string> notes;
};

// An optional nested record and, inline at the same level, a flattened one.
struct RecordInvestment {
  std::optional<Plan> plan;
  Investment investment;
};

struct Patch {
  ds::EntityId id;
  // Keeps an absent key apart from an explicit null, which a plain optional would merge into one
  // empty state.
  Clearable<std::string> notes;
};

// Supplies tenantId when the input has none. It also fills the first place of a short array: []
// gets this tenant, then fails at email with invalid length 1. An explicit null is not absence and
// is refused as a UUID.
inline ds::Uuid fixed_tenant() {
  return ds::Uuid::parse("0190a0a0-0000-7000-8000-000000000001").value();
}

// Defaulted fields between required ones, one default made while reading.
struct CreateUserLike {
  ds::Uuid tenant_id;
  std::string email;
  bool all_locations = false;
  std::vector<ds::Uuid> role_ids;
};

struct PoolMember {
  ds::Uuid investment_id;
  ds::Decimal share_percent;
};

// Pool fields read through buffered content (flattened into the update).
struct PoolFields {
  std::vector<PoolMember> members;
};
struct PoolUpdate {
  std::string id;
  PoolFields fields;
};

// Optional fields that become none when the array form ends before them.
struct LoyaltySettings {
  // The initializer only gives the C++ object a defined start. The field is described with req, so
  // {} still fails with a missing enabled.
  bool enabled = false;
  std::string conversion_mode;
  ds::Decimal conversion_value;
  std::string earn_basis;
  std::optional<ds::Decimal> redeem_max_percent;
  std::optional<std::int64_t> points_expire_days;
  std::int64_t version = 0;
};

// Every writer rule in one record.
struct Written {
  std::string text;
  std::optional<std::string> null_when_absent;
  std::optional<std::string> omitted_when_absent;
  std::vector<std::string> omitted_when_empty;
  std::vector<std::int64_t> always_list;
  ds::Decimal amount;
  std::optional<ds::Decimal> maybe_amount;
  ds::Timestamp at;
  ds::BusinessDate day;
  double ratio = 0;
  std::int64_t small = 0;
  std::uint64_t big = 0;
  Status status = Status::Draft;
  nlohmann::json extra;
  ds::Uuid id;
};

}  // namespace ferrovane::records::probe

namespace ferrovane::records {

// In each pair the first text is the JSON spelling and the second the debug spelling. Unknown
// variant messages list the JSON spellings in this order.
template <>
inline constexpr auto describe_enum<probe::Status> =
    enumeration<probe::Status>({{"draft", "Draft"},
                                {"confirmed", "Confirmed"},
                                {"completed", "Completed"},
                                {"cancelled", "Cancelled"}});
// Two values give the message form "expected `customer` or `company`", where longer enumerations
// say "expected one of".
template <>
inline constexpr auto describe_enum<probe::Billed> =
    enumeration<probe::Billed>({{"customer", "Customer"}, {"company", "Company"}});

// The form is passed to req explicitly because the member's type alone cannot tell it: an amount
// read as money follows other rules than a plain decimal.
template <class F>
inline constexpr auto describe<probe::One<F>> =
    record<probe::One<F>>("One", req<&probe::One<F>::v, F>("v"));

template <>
inline constexpr auto describe<probe::Plan> = record<probe::Plan>("Plan",
                                                                  req<&probe::Plan::name>("name"));

// The quoted name is what failure messages show, so it may differ from the C++ name.
template <>
inline constexpr auto describe<probe::Investment> = record<probe::Investment>(
    "CreateInvestmentRequest", req<&probe::Investment::investor_id>("investorId"),
    def<&probe::Investment::investment_kind>("investmentKind"),
    req<&probe::Investment::principal_amount>("principalAmount"),
    req<&probe::Investment::start_date>("startDate"), opt<&probe::Investment::notes>("notes"));

// Description order, not member order, decides the output, so the investment keys come before
// plan. The flattened keys sit at the outer level with no "investment" key around them, and an
// absent plan leaves no key at all. The record has no array form: [] is refused as a sequence.
template <>
inline constexpr auto describe<probe::RecordInvestment> = record<probe::RecordInvestment>(
    "RecordInvestmentRequest", flat<&probe::RecordInvestment::investment>("investment"),
    opt<&probe::RecordInvestment::plan>("plan", {.absence = Absence::omitted}));

template <>
inline constexpr auto describe<probe::Patch> =
    record<probe::Patch>("Patch", req<&probe::Patch::id>("id"), opt<&probe::Patch::notes>("notes"));

// The order sets the array positions: tenantId 0, email 1, allLocations 2, roleIds 3. Two elements
// leave allLocations to its default and fail at roleIds, with invalid length 3.
template <>
inline constexpr auto describe<probe::CreateUserLike> = record<probe::CreateUserLike>(
    "CreateUserRequest",
    def_made<&probe::CreateUserLike::tenant_id, &probe::fixed_tenant>("tenantId"),
    req<&probe::CreateUserLike::email>("email"),
    def<&probe::CreateUserLike::all_locations>("allLocations"),
    req<&probe::CreateUserLike::role_ids>("roleIds"));

template <>
inline constexpr auto describe<probe::PoolMember> = record<probe::PoolMember>(
    "PoolMemberInput", req<&probe::PoolMember::investment_id>("investmentId"),
    req<&probe::PoolMember::share_percent>("sharePercent"));

template <>
inline constexpr auto describe<probe::PoolFields> =
    record<probe::PoolFields>("PoolFields", def<&probe::PoolFields::members>("members"));
// PoolUpdate takes members from the same level as id.
template <>
inline constexpr auto describe<probe::PoolUpdate> =
    record<probe::PoolUpdate>("UpdatePoolRequest", req<&probe::PoolUpdate::id>("id"),
                              flat<&probe::PoolUpdate::fields>("fields"));

// array_default lets a short array skip these two optional fields. Without it an array that ends
// early fails at the optional field itself, as Address does at five of six elements.
template <>
inline constexpr auto describe<probe::LoyaltySettings> = record<probe::LoyaltySettings>(
    "UpdateLoyaltyProgramSettingRequest", req<&probe::LoyaltySettings::enabled>("enabled"),
    req<&probe::LoyaltySettings::conversion_mode>("conversionMode"),
    req<&probe::LoyaltySettings::conversion_value>("conversionValue"),
    req<&probe::LoyaltySettings::earn_basis>("earnBasis"),
    opt<&probe::LoyaltySettings::redeem_max_percent>("redeemMaxPercent", {.array_default = true}),
    opt<&probe::LoyaltySettings::points_expire_days>("pointsExpireDays", {.array_default = true}),
    req<&probe::LoyaltySettings::version>("version"));

// The three absence choices side by side: by default an empty optional is written as null, omitted
// drops its key, and omitted_when_empty drops the key of an empty list. alwaysList sets no option,
// for contrast with the list before it.
template <>
inline constexpr auto describe<probe::Written> = record<probe::Written>(
    "Written", req<&probe::Written::text>("text"),
    opt<&probe::Written::null_when_absent>("nullWhenAbsent"),
    opt<&probe::Written::omitted_when_absent>("omittedWhenAbsent", {.absence = Absence::omitted}),
    def<&probe::Written::omitted_when_empty>("omittedWhenEmpty",
                                             {.absence = Absence::omitted_when_empty}),
    def<&probe::Written::always_list>("alwaysList"), req<&probe::Written::amount>("amount"),
    opt<&probe::Written::maybe_amount>("maybeAmount"), req<&probe::Written::at>("at"),
    req<&probe::Written::day>("day"), req<&probe::Written::ratio>("ratio"),
    req<&probe::Written::small>("small"), req<&probe::Written::big>("big"),
    req<&probe::Written::status>("status"), req<&probe::Written::extra>("extra"),
    req<&probe::Written::id>("id"));

}  // namespace ferrovane::records
