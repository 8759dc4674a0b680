// Deliveries and drivers at the command boundary: the delivery as every
// delivery command answers it (with its customer, location and driver
// references, lines, activity and estimated weight), the driver, and the
// requests that create and change them. Money amounts take the money form (a
// decimal string or a Money object, never a JSON number); quantities the
// plain decimal form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/logistics/delivery_status.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"
#include "records/shared/vocabularies.hpp"
#include "records/trading/sales_order_record.hpp"

namespace ferrovane::records::logistics {

using domain::logistics::DeliveryStatus;
using domain::logistics::DriverStatus;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using trading::BilledTo;

// The code, name and status are required, while the contact, vehicle and licence details may be
// missing. The version is what an edit sends back in UpdateDriverRequest.
struct DriverRecord {
  Uuid id;
  Uuid tenant_id;
  std::string code;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> vehicle_number;
  std::optional<std::string> license_number;
  // A calendar date without a time of day, unlike the two timestamps below; the description gives
  // it the plain date form for that reason.
  std::optional<BusinessDate> license_expiry;
  DriverStatus status = DriverStatus::Active;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

// Has no code and no status: a caller cannot choose them when creating a driver, though
// UpdateDriverRequest can change both later.
struct CreateDriverRequest {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> vehicle_number;
  std::optional<std::string> license_number;
  std::optional<BusinessDate> license_expiry;
  std::optional<std::string> notes;
};

// A partial patch: an absent key keeps the stored value.
struct UpdateDriverRequest {
  // An empty optional stands for "not sent" throughout this struct, so it has no way to say "clear
  // this field". An empty string is a value and counts as a change.
  std::optional<std::string> code;
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> vehicle_number;
  std::optional<std::string> license_number;
  std::optional<BusinessDate> license_expiry;
  std::optional<DriverStatus> status;
  std::optional<std::string> notes;
  // Not optional like the rest: a patch has to name the version it is based on, even when it
  // changes a single field.
  std::int64_t version = 0;
};

// A short copy of the customer placed inside the delivery, so that a reader can show it without a
// second request.
struct DeliveryCustomerRef {
  Uuid id;
  std::string code;
  std::string name;
  std::optional<std::string> phone;  // written as null when absent
};

struct DeliveryLocationRef {
  Uuid id;
  std::string code;
  std::string name;
};

// Smaller than DriverRecord: it leaves out the licence details and the vehicle, and adds the day's
// number of deliveries.
struct DeliveryDriverRef {
  Uuid id;
  std::string name;
  std::optional<std::string> phone;  // left out when absent
  // A figure that the code filling the reference supplies; it is not derived here.
  std::int64_t deliveries_today = 0;
  DriverStatus status = DriverStatus::Active;
};

// Points back to the line of the sales order it fulfils, and holds the quantity of the delivery
// line beside the quantity delivered.
struct DeliveryItemRecord {
  Uuid id;
  Uuid product_id;
  Uuid sales_order_item_id;
  std::string product_name;
  std::string product_sku;
  Uuid unit_id;
  std::string unit_code;
  Decimal stock_quantity;
  // Required here but optional in CreateDeliveryItemRequest, so by the time a line is answered
  // some figure has been settled, even if the caller gave none.
  Decimal delivered_quantity;
};

// The id of the actor is optional but the name is not, so an entry can be shown with a name when
// there is no user id to link to.
struct DeliveryActivityRecord {
  Uuid id;
  std::string action;
  std::optional<Uuid> actor_id;
  std::string actor_name;
  Timestamp occurred_at;
  std::optional<std::string> reason;
};

// Ids and the references built from them are separate members. The ids of the order, the customer
// and the location are required; the struct does not check that a reference belongs to the id
// beside it, so both have to be filled from the same source.
struct DeliveryRecord {
  Uuid id;
  Uuid tenant_id;
  std::optional<std::string> delivery_number;
  std::optional<std::string> reference;
  std::optional<std::string> vehicle_number;
  Uuid sales_order_id;
  std::optional<std::string> sales_order_number;
  Uuid customer_id;
  // May be empty although customer_id is set, so code should go by the id and treat this as extra
  // detail.
  std::optional<DeliveryCustomerRef> customer;
  Uuid from_location_id;
  DeliveryLocationRef from_location;
  // Empty when no driver is assigned. The driver reference below is a separate optional, so test
  // that one before reading the name or phone from it.
  std::optional<Uuid> driver_id;
  std::optional<DeliveryDriverRef> driver;
  DeliveryStatus status = DeliveryStatus::Planned;
  std::optional<BusinessDate> scheduled_date;
  std::optional<Timestamp> dispatched_at;
  std::optional<Timestamp> delivered_at;
  std::optional<std::string> delivery_address;
  std::optional<std::string> pod_reference;
  std::optional<std::string> pod_url;
  std::optional<std::string> notes;
  // Described with the money form, so it is written differently from the quantities and the
  // weight, although all of them are Decimal in C++.
  Decimal delivery_charge_amount;
  std::optional<BilledTo> delivery_charge_billed_to;
  std::optional<std::string> delivery_charge_note;
  // An empty list is left out of the reply, as is an empty activity list.
  std::vector<DeliveryItemRecord> line_items;
  std::vector<DeliveryActivityRecord> activity;
  Decimal estimated_weight_kg;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

// Shared by creation, the full edit and the edit of the lines alone, so a new field here reaches
// all three requests.
struct CreateDeliveryItemRequest {
  Uuid product_id;
  Uuid unit_id;
  Uuid sales_order_item_id;
  Decimal stock_quantity;
  // Empty means the caller gave no figure, which is not the same as zero delivered.
  std::optional<Decimal> delivered_quantity;
};

struct CreateDeliveryRequest {
  Uuid sales_order_id;
  // Optional, while DeliveryRecord requires a customer; a request without one leaves it to the
  // command to find the customer.
  std::optional<Uuid> customer_id;
  Uuid from_location_id;
  std::optional<Uuid> driver_id;
  std::optional<BusinessDate> scheduled_date;
  std::optional<std::string> delivery_address;
  std::optional<std::string> reference;
  std::optional<std::string> vehicle_number;
  std::optional<std::string> notes;
  Decimal delivery_charge_amount;
  std::optional<BilledTo> delivery_charge_billed_to;
  std::optional<std::string> delivery_charge_note;
  // May be empty: the type does not demand a line, so a rule about the least number of lines has
  // to be enforced by the command.
  std::vector<CreateDeliveryItemRequest> items;
};

// The whole header of a delivery: a key left out clears its field, except
// fromLocationId, which then keeps the stored location.
struct UpdateDeliveryRequest {
  Uuid id;
  std::optional<Uuid> from_location_id;
  std::optional<BusinessDate> scheduled_date;
  std::optional<std::string> delivery_address;
  std::optional<std::string> reference;
  std::optional<std::string> vehicle_number;
  std::optional<std::string> notes;
  // As with the other keys, leaving this one out clears it: an edit that changes just the notes
  // must repeat the driver id, or the delivery loses its driver.
  std::optional<Uuid> driver_id;
  // Not an optional, so "not sent" cannot be seen here: without the key the member keeps the
  // default Decimal value, and the stored charge is not preserved.
  Decimal delivery_charge_amount;
  std::optional<BilledTo> delivery_charge_billed_to;
  std::optional<std::string> delivery_charge_note;
};

// The fields of UpdateDeliveryRequest in the same order, followed by the lines. Keep the two
// structs in step, since header() copies from one to the other by position.
struct UpdateDeliveryFullRequest {
  Uuid id;
  std::optional<Uuid> from_location_id;
  std::optional<BusinessDate> scheduled_date;
  std::optional<std::string> delivery_address;
  std::optional<std::string> reference;
  std::optional<std::string> vehicle_number;
  std::optional<std::string> notes;
  std::optional<Uuid> driver_id;
  Decimal delivery_charge_amount;
  std::optional<BilledTo> delivery_charge_billed_to;
  std::optional<std::string> delivery_charge_note;
  std::vector<CreateDeliveryItemRequest> items;

  // Gives the part of a full edit that UpdateDeliveryRequest covers, so that both kinds of edit
  // can share the code that handles a header. The result is a separate copy, and the lines are not
  // in it.
  UpdateDeliveryRequest header() const {
    // The values go to the members of UpdateDeliveryRequest in the order those are declared.
    // Address, reference, vehicle number and notes are four optional strings in a row, so swapping
    // two of them would still compile and put the text in the wrong field. A member added at the
    // end of that struct and forgotten here would be left at its default without an error.
    return {id,
            from_location_id,
            scheduled_date,
            delivery_address,
            reference,
            vehicle_number,
            notes,
            driver_id,
            delivery_charge_amount,
            delivery_charge_billed_to,
            delivery_charge_note};
  }
};

// Carries the lines without any header field, so changing the lines this way cannot clear the
// header by leaving keys out.
struct UpdateDeliveryItemsRequest {
  Uuid id;
  std::vector<CreateDeliveryItemRequest> items;
};

// Both ids stay text here: the command parses them. No driver id (absent or
// null) takes the delivery's driver off.
struct AssignDriverInput {
  // Being text, it can hold something that is not a UUID; that comes to light in the command, not
  // while the request is read.
  std::string id;
  std::optional<std::string> driver_id;
};

// The delivery id stays text here: the command parses it.
struct SaveDeliveryPodInput {
  std::string id;
  // Required, but the type accepts an empty string, so the presence of the key does not prove that
  // there is a reference.
  std::string pod_reference;
  std::optional<std::string> pod_url;
};

}  // namespace ferrovane::records::logistics

namespace ferrovane::records {

namespace rl_ = logistics;

// The enum itself is declared in the domain header, and the pairs follow its order. A status added
// or moved there has to be carried over to this list.
template <>
inline constexpr auto describe_enum<domain::logistics::DriverStatus> =
    enumeration<domain::logistics::DriverStatus>({{"active", "Active"}, {"inactive", "Inactive"}});

// For the optional keys of replies: with no value, the key is not written at all, where the
// default would write null.
inline constexpr FieldOpts kDeliveryOmitted{.absence = Absence::omitted};
// For the lists of a reply. An empty vector is still a value, so the option above would not cover
// it.
inline constexpr FieldOpts kDeliveryOmittedWhenEmpty{.absence = Absence::omitted_when_empty};
// Optional keys of the requests may be left off the end of their array form.
inline constexpr FieldOpts kDeliveryTail{.array_default = true};

using OptionalPlainDate = std::optional<plain_date>;

// The licence expiry names OptionalPlainDate as its written form, because the member is an
// optional BusinessDate; the wrapper must be optional as well to match the member.
template <>
inline constexpr auto describe<rl_::DriverRecord> = record<rl_::DriverRecord>(
    "DriverRecord", req<&rl_::DriverRecord::id>("id"),
    req<&rl_::DriverRecord::tenant_id>("tenantId"), req<&rl_::DriverRecord::code>("code"),
    req<&rl_::DriverRecord::name>("name"),
    opt<&rl_::DriverRecord::phone>("phone", kDeliveryOmitted),
    opt<&rl_::DriverRecord::vehicle_number>("vehicleNumber", kDeliveryOmitted),
    opt<&rl_::DriverRecord::license_number>("licenseNumber", kDeliveryOmitted),
    opt<&rl_::DriverRecord::license_expiry, OptionalPlainDate>("licenseExpiry", kDeliveryOmitted),
    req<&rl_::DriverRecord::status>("status"),
    opt<&rl_::DriverRecord::notes>("notes", kDeliveryOmitted),
    req<&rl_::DriverRecord::version>("version"), req<&rl_::DriverRecord::created_at>("createdAt"),
    req<&rl_::DriverRecord::updated_at>("updatedAt"));

// The name is the one required key and comes first, so an array form may stop right after it. A
// new required key would have to go before the optional ones to keep that possible.
template <>
inline constexpr auto describe<rl_::CreateDriverRequest> = record<rl_::CreateDriverRequest>(
    "CreateDriverRequest", req<&rl_::CreateDriverRequest::name>("name"),
    opt<&rl_::CreateDriverRequest::phone>("phone", kDeliveryTail),
    opt<&rl_::CreateDriverRequest::vehicle_number>("vehicleNumber", kDeliveryTail),
    opt<&rl_::CreateDriverRequest::license_number>("licenseNumber", kDeliveryTail),
    opt<&rl_::CreateDriverRequest::license_expiry, OptionalPlainDate>("licenseExpiry",
                                                                      kDeliveryTail),
    opt<&rl_::CreateDriverRequest::notes>("notes", kDeliveryTail));

// The optional keys are not marked with kDeliveryTail, unlike those of creation. It could not help
// here: version is required and comes ninth, so an array form has to hold a place for all eight
// keys before it.
template <>
inline constexpr auto describe<rl_::UpdateDriverRequest> = record<rl_::UpdateDriverRequest>(
    "UpdateDriverRequest", opt<&rl_::UpdateDriverRequest::code>("code"),
    opt<&rl_::UpdateDriverRequest::name>("name"), opt<&rl_::UpdateDriverRequest::phone>("phone"),
    opt<&rl_::UpdateDriverRequest::vehicle_number>("vehicleNumber"),
    opt<&rl_::UpdateDriverRequest::license_number>("licenseNumber"),
    opt<&rl_::UpdateDriverRequest::license_expiry, OptionalPlainDate>("licenseExpiry"),
    opt<&rl_::UpdateDriverRequest::status>("status"),
    opt<&rl_::UpdateDriverRequest::notes>("notes"),
    req<&rl_::UpdateDriverRequest::version>("version"));

template <>
inline constexpr auto describe<rl_::DeliveryCustomerRef> = record<rl_::DeliveryCustomerRef>(
    "DeliveryCustomerRef", req<&rl_::DeliveryCustomerRef::id>("id"),
    req<&rl_::DeliveryCustomerRef::code>("code"), req<&rl_::DeliveryCustomerRef::name>("name"),
    opt<&rl_::DeliveryCustomerRef::phone>("phone"));

template <>
inline constexpr auto describe<rl_::DeliveryLocationRef> = record<rl_::DeliveryLocationRef>(
    "DeliveryLocationRef", req<&rl_::DeliveryLocationRef::id>("id"),
    req<&rl_::DeliveryLocationRef::code>("code"), req<&rl_::DeliveryLocationRef::name>("name"));

// The count and the status are required keys, so they are written even for a driver with no
// deliveries, where the count is 0.
template <>
inline constexpr auto describe<rl_::DeliveryDriverRef> = record<rl_::DeliveryDriverRef>(
    "DeliveryDriverRef", req<&rl_::DeliveryDriverRef::id>("id"),
    req<&rl_::DeliveryDriverRef::name>("name"),
    opt<&rl_::DeliveryDriverRef::phone>("phone", kDeliveryOmitted),
    req<&rl_::DeliveryDriverRef::deliveries_today>("deliveriesToday"),
    req<&rl_::DeliveryDriverRef::status>("status"));

// All keys are required and none is left out, so a reader can count on nine values for a line.
template <>
inline constexpr auto describe<rl_::DeliveryItemRecord> = record<rl_::DeliveryItemRecord>(
    "DeliveryItemRecord", req<&rl_::DeliveryItemRecord::id>("id"),
    req<&rl_::DeliveryItemRecord::product_id>("productId"),
    req<&rl_::DeliveryItemRecord::sales_order_item_id>("salesOrderItemId"),
    req<&rl_::DeliveryItemRecord::product_name>("productName"),
    req<&rl_::DeliveryItemRecord::product_sku>("productSku"),
    req<&rl_::DeliveryItemRecord::unit_id>("unitId"),
    req<&rl_::DeliveryItemRecord::unit_code>("unitCode"),
    req<&rl_::DeliveryItemRecord::stock_quantity>("stockQuantity"),
    req<&rl_::DeliveryItemRecord::delivered_quantity>("deliveredQuantity"));

// An entry without an actor id or a reason is written without those keys; actorName remains, even
// when it is an empty string.
template <>
inline constexpr auto describe<rl_::DeliveryActivityRecord> = record<rl_::DeliveryActivityRecord>(
    "DeliveryActivityRecord", req<&rl_::DeliveryActivityRecord::id>("id"),
    req<&rl_::DeliveryActivityRecord::action>("action"),
    opt<&rl_::DeliveryActivityRecord::actor_id>("actorId", kDeliveryOmitted),
    req<&rl_::DeliveryActivityRecord::actor_name>("actorName"),
    req<&rl_::DeliveryActivityRecord::occurred_at>("occurredAt"),
    opt<&rl_::DeliveryActivityRecord::reason>("reason", kDeliveryOmitted));

// The optional keys are left out when absent, so a delivery still being planned can be much
// shorter than a finished one. The charge amount is required and written in the money form even
// when nobody is named to be billed.
template <>
inline constexpr auto describe<rl_::DeliveryRecord> = record<rl_::DeliveryRecord>(
    "DeliveryRecord", req<&rl_::DeliveryRecord::id>("id"),
    req<&rl_::DeliveryRecord::tenant_id>("tenantId"),
    opt<&rl_::DeliveryRecord::delivery_number>("deliveryNumber", kDeliveryOmitted),
    opt<&rl_::DeliveryRecord::reference>("reference", kDeliveryOmitted),
    opt<&rl_::DeliveryRecord::vehicle_number>("vehicleNumber", kDeliveryOmitted),
    req<&rl_::DeliveryRecord::sales_order_id>("salesOrderId"),
    opt<&rl_::DeliveryRecord::sales_order_number>("salesOrderNumber", kDeliveryOmitted),
    req<&rl_::DeliveryRecord::customer_id>("customerId"),
    opt<&rl_::DeliveryRecord::customer>("customer", kDeliveryOmitted),
    req<&rl_::DeliveryRecord::from_location_id>("fromLocationId"),
    req<&rl_::DeliveryRecord::from_location>("fromLocation"),
    opt<&rl_::DeliveryRecord::driver_id>("driverId", kDeliveryOmitted),
    opt<&rl_::DeliveryRecord::driver>("driver", kDeliveryOmitted),
    req<&rl_::DeliveryRecord::status>("status"),
    opt<&rl_::DeliveryRecord::scheduled_date, OptionalPlainDate>("scheduledDate", kDeliveryOmitted),
    opt<&rl_::DeliveryRecord::dispatched_at>("dispatchedAt", kDeliveryOmitted),
    opt<&rl_::DeliveryRecord::delivered_at>("deliveredAt", kDeliveryOmitted),
    opt<&rl_::DeliveryRecord::delivery_address>("deliveryAddress", kDeliveryOmitted),
    opt<&rl_::DeliveryRecord::pod_reference>("podReference", kDeliveryOmitted),
    opt<&rl_::DeliveryRecord::pod_url>("podUrl", kDeliveryOmitted),
    opt<&rl_::DeliveryRecord::notes>("notes", kDeliveryOmitted),
    req<&rl_::DeliveryRecord::delivery_charge_amount, money>("deliveryChargeAmount"),
    opt<&rl_::DeliveryRecord::delivery_charge_billed_to>("deliveryChargeBilledTo",
                                                         kDeliveryOmitted),
    opt<&rl_::DeliveryRecord::delivery_charge_note>("deliveryChargeNote", kDeliveryOmitted),
    def<&rl_::DeliveryRecord::line_items>("lineItems", kDeliveryOmittedWhenEmpty),
    def<&rl_::DeliveryRecord::activity>("activity", kDeliveryOmittedWhenEmpty),
    req<&rl_::DeliveryRecord::estimated_weight_kg>("estimatedWeightKg"),
    req<&rl_::DeliveryRecord::version>("version"),
    req<&rl_::DeliveryRecord::created_at>("createdAt"),
    req<&rl_::DeliveryRecord::updated_at>("updatedAt"));

// The delivered quantity is the last of five keys and may be left off, so four values make a full
// line in the array form.
template <>
inline constexpr auto describe<rl_::CreateDeliveryItemRequest> =
    record<rl_::CreateDeliveryItemRequest>(
        "CreateDeliveryItemRequest", req<&rl_::CreateDeliveryItemRequest::product_id>("productId"),
        req<&rl_::CreateDeliveryItemRequest::unit_id>("unitId"),
        req<&rl_::CreateDeliveryItemRequest::sales_order_item_id>("salesOrderItemId"),
        req<&rl_::CreateDeliveryItemRequest::stock_quantity>("stockQuantity"),
        opt<&rl_::CreateDeliveryItemRequest::delivered_quantity>("deliveredQuantity",
                                                                 kDeliveryTail));

// In the array form customerId is second and the required fromLocationId third, so a caller
// without a customer id still has to hold its place. The driver comes fourth here but eighth in
// UpdateDeliveryRequest, so an array built for one request does not fit the other.
template <>
inline constexpr auto describe<rl_::CreateDeliveryRequest> = record<rl_::CreateDeliveryRequest>(
    "CreateDeliveryRequest",
    req<&rl_::CreateDeliveryRequest::sales_order_id>("salesOrderId",
                                                     {.meaning = names_record("sales_orders")}),
    opt<&rl_::CreateDeliveryRequest::customer_id>("customerId"),
    req<&rl_::CreateDeliveryRequest::from_location_id>("fromLocationId",
                                                       {.meaning = places("deliveries")}),
    opt<&rl_::CreateDeliveryRequest::driver_id>("driverId", kDeliveryTail),
    opt<&rl_::CreateDeliveryRequest::scheduled_date, OptionalPlainDate>("scheduledDate",
                                                                        kDeliveryTail),
    opt<&rl_::CreateDeliveryRequest::delivery_address>("deliveryAddress", kDeliveryTail),
    opt<&rl_::CreateDeliveryRequest::reference>("reference", kDeliveryTail),
    opt<&rl_::CreateDeliveryRequest::vehicle_number>("vehicleNumber", kDeliveryTail),
    opt<&rl_::CreateDeliveryRequest::notes>("notes", kDeliveryTail),
    def<&rl_::CreateDeliveryRequest::delivery_charge_amount, money>("deliveryChargeAmount"),
    opt<&rl_::CreateDeliveryRequest::delivery_charge_billed_to>("deliveryChargeBilledTo",
                                                                kDeliveryTail),
    opt<&rl_::CreateDeliveryRequest::delivery_charge_note>("deliveryChargeNote", kDeliveryTail),
    def<&rl_::CreateDeliveryRequest::items>("items"));

// The location needs two options at once, the permission to be left off the end and its meaning,
// so with_meaning adds the second to a copy of the shared kDeliveryTail settings. The charge uses
// def because its member is not an optional.
template <>
inline constexpr auto describe<rl_::UpdateDeliveryRequest> = record<rl_::UpdateDeliveryRequest>(
    "UpdateDeliveryRequest",
    req<&rl_::UpdateDeliveryRequest::id>("id", {.meaning = names_record("deliveries")}),
    opt<&rl_::UpdateDeliveryRequest::from_location_id>("fromLocationId",
                                                       with_meaning(kDeliveryTail,
                                                                    places("deliveries"))),
    opt<&rl_::UpdateDeliveryRequest::scheduled_date, OptionalPlainDate>("scheduledDate",
                                                                        kDeliveryTail),
    opt<&rl_::UpdateDeliveryRequest::delivery_address>("deliveryAddress", kDeliveryTail),
    opt<&rl_::UpdateDeliveryRequest::reference>("reference", kDeliveryTail),
    opt<&rl_::UpdateDeliveryRequest::vehicle_number>("vehicleNumber", kDeliveryTail),
    opt<&rl_::UpdateDeliveryRequest::notes>("notes", kDeliveryTail),
    opt<&rl_::UpdateDeliveryRequest::driver_id>("driverId", kDeliveryTail),
    def<&rl_::UpdateDeliveryRequest::delivery_charge_amount, money>("deliveryChargeAmount"),
    opt<&rl_::UpdateDeliveryRequest::delivery_charge_billed_to>("deliveryChargeBilledTo",
                                                                kDeliveryTail),
    opt<&rl_::UpdateDeliveryRequest::delivery_charge_note>("deliveryChargeNote", kDeliveryTail));

// The first eleven keys and their order match UpdateDeliveryRequest, and items follows as the
// twelfth. A key added to the header belongs in both descriptions, at the same place, or the array
// forms of the two edits stop lining up.
template <>
inline constexpr auto describe<rl_::UpdateDeliveryFullRequest> =
    record<rl_::UpdateDeliveryFullRequest>(
        "UpdateDeliveryFullRequest",
        req<&rl_::UpdateDeliveryFullRequest::id>("id", {.meaning = names_record("deliveries")}),
        opt<&rl_::UpdateDeliveryFullRequest::from_location_id>("fromLocationId",
                                                               with_meaning(kDeliveryTail,
                                                                            places("deliveries"))),
        opt<&rl_::UpdateDeliveryFullRequest::scheduled_date, OptionalPlainDate>("scheduledDate",
                                                                                kDeliveryTail),
        opt<&rl_::UpdateDeliveryFullRequest::delivery_address>("deliveryAddress", kDeliveryTail),
        opt<&rl_::UpdateDeliveryFullRequest::reference>("reference", kDeliveryTail),
        opt<&rl_::UpdateDeliveryFullRequest::vehicle_number>("vehicleNumber", kDeliveryTail),
        opt<&rl_::UpdateDeliveryFullRequest::notes>("notes", kDeliveryTail),
        opt<&rl_::UpdateDeliveryFullRequest::driver_id>("driverId", kDeliveryTail),
        def<&rl_::UpdateDeliveryFullRequest::delivery_charge_amount, money>("deliveryChargeAmount"),
        opt<&rl_::UpdateDeliveryFullRequest::delivery_charge_billed_to>("deliveryChargeBilledTo",
                                                                        kDeliveryTail),
        opt<&rl_::UpdateDeliveryFullRequest::delivery_charge_note>("deliveryChargeNote",
                                                                   kDeliveryTail),
        def<&rl_::UpdateDeliveryFullRequest::items>("items"));

// With def, a request without items is read as one with an empty list, so the command cannot tell
// the two apart.
template <>
inline constexpr auto describe<rl_::UpdateDeliveryItemsRequest> =
    record<rl_::UpdateDeliveryItemsRequest>(
        "UpdateDeliveryItemsRequest",
        req<&rl_::UpdateDeliveryItemsRequest::id>("id", {.meaning = names_record("deliveries")}),
        def<&rl_::UpdateDeliveryItemsRequest::items>("items"));

// A plain opt is enough for the driver, since absent and null mean the same here; both end as an
// empty optional.
template <>
inline constexpr auto describe<rl_::AssignDriverInput> = record<rl_::AssignDriverInput>(
    "AssignDriverInput",
    req<&rl_::AssignDriverInput::id>("id", {.meaning = names_record("deliveries")}),
    opt<&rl_::AssignDriverInput::driver_id>("driverId"));

// The reference is required and the URL optional, so a proof of delivery can be saved without a
// link to a document.
template <>
inline constexpr auto describe<rl_::SaveDeliveryPodInput> = record<rl_::SaveDeliveryPodInput>(
    "SaveDeliveryPodInput",
    req<&rl_::SaveDeliveryPodInput::id>("id", {.meaning = names_record("deliveries")}),
    req<&rl_::SaveDeliveryPodInput::pod_reference>("podReference"),
    opt<&rl_::SaveDeliveryPodInput::pod_url>("podUrl"));

}  // namespace ferrovane::records
