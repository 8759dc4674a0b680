// The product display records: display positions (a column and a row of a
// location's showroom or warehouse), the display status of a product at a
// position with its optional slot, its history of display events, and the
// requests that change them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::inventory {

// The enumerator values are used as array indexes: Showroom is 0 and Warehouse is 1. Reordering
// them, or inserting one in the middle, requires the same change in the text array below.
enum class DisplayZone : std::uint8_t { Showroom, Warehouse };
// The length is fixed at 2, so a third zone needs both a larger size and a text at its own index.
// The enumeration further down must list the same texts in the same order.
inline constexpr std::array<std::string_view, 2> kDisplayZoneTexts{"showroom", "warehouse"};
// Looks the text up by position, without a bounds check: Warehouse casts to 1 and gives
// "warehouse". The argument must therefore be a declared enumerator. The returned view points at a
// string literal, so it stays valid for the whole run of the program.
constexpr std::string_view to_text(DisplayZone z) {
  return kDisplayZoneTexts[static_cast<std::size_t>(z)];
}

// Follows the same index rule as DisplayZone: Displayed is 0, Removed is 1, and the texts below
// must keep that order.
enum class DisplayEventType : std::uint8_t { Displayed, Removed };
inline constexpr std::array<std::string_view, 2> kDisplayEventTypeTexts{"displayed", "removed"};
// An overload chosen by the enum type, so callers write to_text for either enum. Removed casts to
// 1 and yields "removed"; a number cast to the enum from outside 0 and 1 would read past the
// array.
constexpr std::string_view to_text(DisplayEventType t) {
  return kDisplayEventTypeTexts[static_cast<std::size_t>(t)];
}

// The position as it is read. Its `id`, `tenant_id`, `code`, `version` and both timestamps appear
// in neither the create nor the update request, so a client cannot supply them through those
// requests.
struct DisplayPositionRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid location_id;
  std::string column_label;
  std::string row_label;
  // Kept beside the two labels as its own string. Nothing in this struct ties it to them, so code
  // that changes a label has to see to the code as well if the two are meant to agree.
  std::string code;
  std::optional<std::string> notes;
  // The initializer gives a default-constructed record a defined zone. It says nothing about what
  // a create request without a zone ends up with, because that request holds an optional instead.
  DisplayZone zone = DisplayZone::Showroom;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// The current state of a product, as opposed to the event record below, which describes a single
// change. The flag, the two times and the position are independent members, and the type does not
// enforce any combination of them, so the code that fills the record must keep them consistent.
struct ProductDisplayRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid product_id;
  domain::shared::Uuid location_id;
  // Optional apart from `is_displayed`, so a product can be marked as displayed without a position
  // being named.
  std::optional<domain::shared::Uuid> display_position_id;
  // Text and not a number, so a slot such as "07" keeps its leading zero and "B2" is possible.
  // Code that sorts slots gets text order, in which "10" comes before "2".
  std::optional<std::string> slot_number;
  bool is_displayed = false;
  // This and `removed_at` are separate optionals, so the type permits both, one or neither to be
  // set. Test each before reading it; do not infer one from the other or from the flag.
  std::optional<domain::shared::Timestamp> displayed_since;
  std::optional<domain::shared::Timestamp> removed_at;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// Carries its own product, location, position and slot beside the link to the status, so an event
// can be read without loading that status. It has a creation time but, unlike the status record,
// no update time.
struct ProductDisplayEventRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid display_status_id;
  domain::shared::Uuid product_id;
  domain::shared::Uuid location_id;
  std::optional<domain::shared::Uuid> display_position_id;
  std::optional<std::string> slot_number;
  DisplayEventType event_type = DisplayEventType::Displayed;
  // Held apart from `created_at`, so the time of the event and the time of the row can differ.
  // Choose deliberately between them when ordering a history.
  domain::shared::Timestamp event_at;
  domain::shared::Uuid performed_by;
  // The id of the performer is required while the name is optional, so a display of the history
  // must cope with a missing name.
  std::optional<std::string> performed_by_name;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
};

// Only the location and the two labels are plain members. The zone is optional here but not in
// DisplayPositionRecord, so the code that turns the request into a position has to settle on a
// zone when none was sent.
struct CreateDisplayPositionRequest {
  domain::shared::Uuid location_id;
  std::string column_label;
  std::string row_label;
  std::optional<std::string> notes;
  std::optional<DisplayZone> zone;
};

// Every key absent or null keeps the stored value.
struct UpdateDisplayPositionRequest {
  std::optional<std::string> column_label;
  std::optional<std::string> row_label;
  // Since null keeps the stored value, null cannot be used to clear the notes. An empty string is
  // a present value and is distinct from null in this member.
  std::optional<std::string> notes;
  std::optional<DisplayZone> zone;
};

// One request covers both directions: `displayed` true or false selects which. It names the
// product and location instead of a status id, so the caller need not know whether a status
// exists.
struct SetProductDisplayRequest {
  domain::shared::Uuid product_id;
  domain::shared::Uuid location_id;
  // The key for this member is "displayed", whereas the record that is read back uses
  // "isDisplayed". A client cannot send a record's flag back under the same key.
  bool displayed = false;
  std::optional<domain::shared::Uuid> display_position_id;
  std::optional<std::string> slot_number;
};

}  // namespace ferrovane::records::inventory

namespace ferrovane::records {

template <>
inline constexpr auto describe_enum<inventory::DisplayZone> =
    enumeration<inventory::DisplayZone>({{"showroom", "Showroom"}, {"warehouse", "Warehouse"}});
// Ties the described texts to the array that to_text reads, so the text used for the wire and the
// text used elsewhere cannot drift apart without breaking the build.
static_assert(describe_enum<inventory::DisplayZone>.texts == inventory::kDisplayZoneTexts);

template <>
inline constexpr auto describe_enum<inventory::DisplayEventType> =
    enumeration<inventory::DisplayEventType>({{"displayed", "Displayed"}, {"removed", "Removed"}});
// The same guard for the event types: adding a text to one list and not to the other fails here at
// compile time.
static_assert(describe_enum<inventory::DisplayEventType>.texts ==
              inventory::kDisplayEventTypeTexts);

// `notes` is the one opt entry, matching the one std::optional member. It sets no absence option,
// unlike the optional fields of LocationRecord, which are marked as omitted.
template <>
inline constexpr auto describe<inventory::DisplayPositionRecord> =
    record<inventory::DisplayPositionRecord>(
        "DisplayPositionRecord", req<&inventory::DisplayPositionRecord::id>("id"),
        req<&inventory::DisplayPositionRecord::tenant_id>("tenantId"),
        req<&inventory::DisplayPositionRecord::location_id>("locationId"),
        req<&inventory::DisplayPositionRecord::column_label>("columnLabel"),
        req<&inventory::DisplayPositionRecord::row_label>("rowLabel"),
        req<&inventory::DisplayPositionRecord::code>("code"),
        opt<&inventory::DisplayPositionRecord::notes>("notes"),
        req<&inventory::DisplayPositionRecord::zone>("zone"),
        req<&inventory::DisplayPositionRecord::version>("version"),
        req<&inventory::DisplayPositionRecord::created_at>("createdAt"),
        req<&inventory::DisplayPositionRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<inventory::ProductDisplayRecord> =
    record<inventory::ProductDisplayRecord>(
        "ProductDisplayRecord", req<&inventory::ProductDisplayRecord::id>("id"),
        req<&inventory::ProductDisplayRecord::tenant_id>("tenantId"),
        req<&inventory::ProductDisplayRecord::product_id>("productId"),
        req<&inventory::ProductDisplayRecord::location_id>("locationId"),
        opt<&inventory::ProductDisplayRecord::display_position_id>("displayPositionId"),
        opt<&inventory::ProductDisplayRecord::slot_number>("slotNumber"),
        req<&inventory::ProductDisplayRecord::is_displayed>("isDisplayed"),
        opt<&inventory::ProductDisplayRecord::displayed_since>("displayedSince"),
        opt<&inventory::ProductDisplayRecord::removed_at>("removedAt"),
        req<&inventory::ProductDisplayRecord::version>("version"),
        req<&inventory::ProductDisplayRecord::created_at>("createdAt"),
        req<&inventory::ProductDisplayRecord::updated_at>("updatedAt"));

// The three optional members use opt without options, and the rest use req. Changing a member
// between plain and std::optional means changing its helper here too, as the two go together
// throughout these records.
template <>
inline constexpr auto describe<inventory::ProductDisplayEventRecord> =
    record<inventory::ProductDisplayEventRecord>(
        "ProductDisplayEventRecord", req<&inventory::ProductDisplayEventRecord::id>("id"),
        req<&inventory::ProductDisplayEventRecord::tenant_id>("tenantId"),
        req<&inventory::ProductDisplayEventRecord::display_status_id>("displayStatusId"),
        req<&inventory::ProductDisplayEventRecord::product_id>("productId"),
        req<&inventory::ProductDisplayEventRecord::location_id>("locationId"),
        opt<&inventory::ProductDisplayEventRecord::display_position_id>("displayPositionId"),
        opt<&inventory::ProductDisplayEventRecord::slot_number>("slotNumber"),
        req<&inventory::ProductDisplayEventRecord::event_type>("eventType"),
        req<&inventory::ProductDisplayEventRecord::event_at>("eventAt"),
        req<&inventory::ProductDisplayEventRecord::performed_by>("performedBy"),
        opt<&inventory::ProductDisplayEventRecord::performed_by_name>("performedByName"),
        req<&inventory::ProductDisplayEventRecord::version>("version"),
        req<&inventory::ProductDisplayEventRecord::created_at>("createdAt"));

// The `meaning` on the location names "display_positions", while the set request below uses
// "product_display_status" for its own location. The table named follows the request, so do not
// copy one entry over the other.
template <>
inline constexpr auto describe<inventory::CreateDisplayPositionRequest> =
    record<inventory::CreateDisplayPositionRequest>(
        "CreateDisplayPositionRequest",
        req<&inventory::CreateDisplayPositionRequest::location_id>(
            "locationId", {.meaning = places("display_positions")}),
        req<&inventory::CreateDisplayPositionRequest::column_label>("columnLabel"),
        req<&inventory::CreateDisplayPositionRequest::row_label>("rowLabel"),
        opt<&inventory::CreateDisplayPositionRequest::notes>("notes", {.array_default = true}),
        opt<&inventory::CreateDisplayPositionRequest::zone>("zone", {.array_default = true}));

// Each of the four entries is an opt with `array_default`, in line with the patch rule of the
// struct. The location has no entry, so a position cannot be moved to another location through
// this request.
template <>
inline constexpr auto describe<inventory::UpdateDisplayPositionRequest> =
    record<inventory::UpdateDisplayPositionRequest>(
        "UpdateDisplayPositionRequest",
        opt<&inventory::UpdateDisplayPositionRequest::column_label>("columnLabel",
                                                                    {.array_default = true}),
        opt<&inventory::UpdateDisplayPositionRequest::row_label>("rowLabel",
                                                                 {.array_default = true}),
        opt<&inventory::UpdateDisplayPositionRequest::notes>("notes", {.array_default = true}),
        opt<&inventory::UpdateDisplayPositionRequest::zone>("zone", {.array_default = true}));

// Two keys carry a `meaning`, of different kinds: the location uses places, and the position uses
// names_record because it refers to an existing record in "display_positions".
template <>
inline constexpr auto describe<inventory::SetProductDisplayRequest> =
    record<inventory::SetProductDisplayRequest>(
        "SetProductDisplayRequest",
        req<&inventory::SetProductDisplayRequest::product_id>("productId"),
        req<&inventory::SetProductDisplayRequest::location_id>(
            "locationId", {.meaning = places("product_display_status")}),
        req<&inventory::SetProductDisplayRequest::displayed>("displayed"),
        opt<&inventory::SetProductDisplayRequest::display_position_id>(
            "displayPositionId",
            {.array_default = true, .meaning = names_record("display_positions")}),
        opt<&inventory::SetProductDisplayRequest::slot_number>("slotNumber",
                                                               {.array_default = true}));

}  // namespace ferrovane::records
