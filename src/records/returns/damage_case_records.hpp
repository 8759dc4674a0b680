// Damage cases as the front end sends and receives them: the create and
// update requests with their lines, and the case record with its lines,
// history, references and related documents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/returns/damage_case.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"
#include "records/returns/return_records.hpp"

namespace ferrovane::records::returns {

using domain::returns::DamageCaseKind;
using domain::returns::DamageCaseStatus;

// One line of a create or update request. It carries no line id, so a line sent in an update
// cannot say which stored line it stands for. `unit_id` may be empty here but is a plain Uuid in
// DamageCaseItemRecord, so a unit has to be settled before a record line can be filled.
struct DamageCaseItemInput {
  domain::shared::Uuid product_id;
  std::optional<domain::shared::Uuid> unit_id;
  // Goes by `poItemId` on the wire, while a purchase return line spells the same kind of link
  // `purchaseOrderItemId`; the two keys are not interchangeable.
  std::optional<domain::shared::Uuid> po_item_id;
  domain::shared::Decimal stock_quantity;
  // An empty optional means no cost was given, which is not the same as a cost of zero; test for
  // presence before using the value.
  std::optional<domain::shared::Decimal> unit_cost;
  std::optional<std::string> notes;
};

// Has no id, number, status or version, so a client cannot propose any of them through this type.
// The other fields match UpdateDamageCaseRequest one for one, and a field added to one usually
// belongs in the other and in both descriptions below.
struct CreateDamageCaseRequest {
  // Initialized so that a request built in C++ never holds an indeterminate enum value.
  DamageCaseKind kind = DamageCaseKind::InHouse;
  // Nothing in the type ties these three links to `kind`: a Supplier case with no `supplier_id`
  // can be represented, so code that takes the request cannot assume a link is present because of
  // the kind.
  std::optional<domain::shared::Uuid> location_id;
  std::optional<domain::shared::Uuid> purchase_order_id;
  std::optional<domain::shared::Uuid> supplier_id;
  // Held as plain text, unlike the Timestamp fields of the record, so the type itself enforces no
  // date format and an empty string is a possible value.
  std::string damage_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::vector<DamageCaseItemInput> items;
};

// Holds the whole editable case rather than a set of changes. An empty optional has only one
// state, so "leave this alone" and "clear this" look the same to the code that applies the update.
struct UpdateDamageCaseRequest {
  domain::shared::Uuid id;
  DamageCaseKind kind = DamageCaseKind::InHouse;
  std::optional<domain::shared::Uuid> location_id;
  std::optional<domain::shared::Uuid> purchase_order_id;
  std::optional<domain::shared::Uuid> supplier_id;
  std::string damage_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::vector<DamageCaseItemInput> items;
  // Counterpart of DamageCaseRecord's `version`: a client can send back the number it was given
  // when it read the case.
  std::int64_t version = 0;
};

// A stored line as answered. It adds its own id and the product's name and SKU to what the input
// line holds, so a screen can show the line without looking the product up.
struct DamageCaseItemRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid product_id;
  std::string product_name;
  std::string product_sku;
  domain::shared::Uuid unit_id;
  std::optional<domain::shared::Uuid> po_item_id;
  domain::shared::Decimal stock_quantity;
  std::optional<domain::shared::Decimal> unit_cost;
  std::optional<std::string> notes;
};

// The answer shape is not the request shape. Location and supplier come out as nested references
// but go in as bare ids, so a client that edits a case sends `location.id` back as `locationId`.
// The purchase order stays flat, as an id and a number.
struct DamageCaseRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::optional<std::string> dc_number;
  DamageCaseKind kind = DamageCaseKind::InHouse;
  std::optional<LocationRef> location;
  std::optional<domain::shared::Uuid> purchase_order_id;
  std::optional<std::string> purchase_order_number;
  std::optional<PartyRef> supplier;
  // Neither request has a status, so a change of status does not travel through the create or
  // update types.
  DamageCaseStatus status = DamageCaseStatus::Draft;
  std::string damage_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::vector<DamageCaseItemRecord> items;
  // Of the three returns documents, the damage case is the one whose record carries these links.
  std::vector<RelatedDocumentRecord> related_documents;
  std::vector<ReturnActivityRecord> activity;
  std::int64_t version = 0;
};

}  // namespace ferrovane::records::returns

namespace ferrovane::records {

namespace rr_ = returns;

// Each row pairs the wire text with the enumerator's name, so InHouse is `in_house` in JSON. The
// rows name enumerators as strings only, so keep them in step with the domain's table.
template <>
inline constexpr auto describe_enum<domain::returns::DamageCaseKind> =
    enumeration<domain::returns::DamageCaseKind>({{"supplier", "Supplier"},
                                                  {"in_house", "InHouse"}});
// Ties the texts above to the domain's own table at compile time: changing `in_house` in one place
// and not the other stops the build instead of letting the two drift apart.
static_assert(describe_enum<domain::returns::DamageCaseKind>.texts ==
              domain::returns::kDamageCaseKindTexts);

// A damage case has no approved state, unlike ReturnStatus, so the two vocabularies cannot be
// swapped.
template <>
inline constexpr auto describe_enum<domain::returns::DamageCaseStatus> =
    enumeration<domain::returns::DamageCaseStatus>({{"draft", "Draft"},
                                                    {"completed", "Completed"},
                                                    {"cancelled", "Cancelled"}});
static_assert(describe_enum<domain::returns::DamageCaseStatus>.texts ==
              domain::returns::kDamageCaseStatusTexts);

// For optional members: with no `dc_number` the `dcNumber` key is missing, not null. The Damage
// prefix keeps the name apart from the matching purchase return constant, which lives in the same
// namespace and may be included in the same source file.
inline constexpr FieldOpts kDamageOmitted{.absence = Absence::omitted};
// For the lists, which are vectors and not optionals: an empty one drops its key, so a reader has
// to take a missing key as an empty list.
inline constexpr FieldOpts kDamageOmittedWhenEmpty{.absence = Absence::omitted_when_empty};

template <>
inline constexpr auto describe<rr_::DamageCaseItemInput> = record<rr_::DamageCaseItemInput>(
    "DamageCaseItemInput", req<&rr_::DamageCaseItemInput::product_id>("productId"),
    opt<&rr_::DamageCaseItemInput::unit_id>("unitId"),
    opt<&rr_::DamageCaseItemInput::po_item_id>("poItemId"),
    req<&rr_::DamageCaseItemInput::stock_quantity>("stockQuantity"),
    opt<&rr_::DamageCaseItemInput::unit_cost>("unitCost"),
    opt<&rr_::DamageCaseItemInput::notes>("notes"));

// `locationId` is marked with places("damage_cases") here and in the update description; keep the
// two alike, since each request type is described on its own.
template <>
inline constexpr auto describe<rr_::CreateDamageCaseRequest> = record<rr_::CreateDamageCaseRequest>(
    "CreateDamageCaseRequest", req<&rr_::CreateDamageCaseRequest::kind>("kind"),
    opt<&rr_::CreateDamageCaseRequest::location_id>("locationId",
                                                    {.meaning = places("damage_cases")}),
    opt<&rr_::CreateDamageCaseRequest::purchase_order_id>("purchaseOrderId"),
    opt<&rr_::CreateDamageCaseRequest::supplier_id>("supplierId"),
    req<&rr_::CreateDamageCaseRequest::damage_date>("damageDate"),
    opt<&rr_::CreateDamageCaseRequest::reason>("reason"),
    opt<&rr_::CreateDamageCaseRequest::notes>("notes"),
    def<&rr_::CreateDamageCaseRequest::items>("items"));

// Beyond the create fields this adds `id`, marked as naming a record of damage_cases, and
// `version`.
template <>
inline constexpr auto describe<rr_::UpdateDamageCaseRequest> = record<rr_::UpdateDamageCaseRequest>(
    "UpdateDamageCaseRequest",
    req<&rr_::UpdateDamageCaseRequest::id>("id", {.meaning = names_record("damage_cases")}),
    req<&rr_::UpdateDamageCaseRequest::kind>("kind"),
    opt<&rr_::UpdateDamageCaseRequest::location_id>("locationId",
                                                    {.meaning = places("damage_cases")}),
    opt<&rr_::UpdateDamageCaseRequest::purchase_order_id>("purchaseOrderId"),
    opt<&rr_::UpdateDamageCaseRequest::supplier_id>("supplierId"),
    req<&rr_::UpdateDamageCaseRequest::damage_date>("damageDate"),
    opt<&rr_::UpdateDamageCaseRequest::reason>("reason"),
    opt<&rr_::UpdateDamageCaseRequest::notes>("notes"),
    def<&rr_::UpdateDamageCaseRequest::items>("items"),
    req<&rr_::UpdateDamageCaseRequest::version>("version"));

// The optional members take no absence option here, so a line without notes writes null, while the
// case's own notes are left out when missing.
template <>
inline constexpr auto describe<rr_::DamageCaseItemRecord> = record<rr_::DamageCaseItemRecord>(
    "DamageCaseItemRecord", req<&rr_::DamageCaseItemRecord::id>("id"),
    req<&rr_::DamageCaseItemRecord::product_id>("productId"),
    req<&rr_::DamageCaseItemRecord::product_name>("productName"),
    req<&rr_::DamageCaseItemRecord::product_sku>("productSku"),
    req<&rr_::DamageCaseItemRecord::unit_id>("unitId"),
    opt<&rr_::DamageCaseItemRecord::po_item_id>("poItemId"),
    req<&rr_::DamageCaseItemRecord::stock_quantity>("stockQuantity"),
    opt<&rr_::DamageCaseItemRecord::unit_cost>("unitCost"),
    opt<&rr_::DamageCaseItemRecord::notes>("notes"));

// All seven optional members leave their key out when empty. The three lists are listed with req
// because they are not optionals, yet their keys may still be missing, owing to the option they
// carry.
template <>
inline constexpr auto describe<rr_::DamageCaseRecord> = record<rr_::DamageCaseRecord>(
    "DamageCaseRecord", req<&rr_::DamageCaseRecord::id>("id"),
    req<&rr_::DamageCaseRecord::tenant_id>("tenantId"),
    opt<&rr_::DamageCaseRecord::dc_number>("dcNumber", kDamageOmitted),
    req<&rr_::DamageCaseRecord::kind>("kind"),
    opt<&rr_::DamageCaseRecord::location>("location", kDamageOmitted),
    opt<&rr_::DamageCaseRecord::purchase_order_id>("purchaseOrderId", kDamageOmitted),
    opt<&rr_::DamageCaseRecord::purchase_order_number>("purchaseOrderNumber", kDamageOmitted),
    opt<&rr_::DamageCaseRecord::supplier>("supplier", kDamageOmitted),
    req<&rr_::DamageCaseRecord::status>("status"),
    req<&rr_::DamageCaseRecord::damage_date>("damageDate"),
    opt<&rr_::DamageCaseRecord::reason>("reason", kDamageOmitted),
    opt<&rr_::DamageCaseRecord::notes>("notes", kDamageOmitted),
    req<&rr_::DamageCaseRecord::created_at>("createdAt"),
    req<&rr_::DamageCaseRecord::updated_at>("updatedAt"),
    req<&rr_::DamageCaseRecord::items>("items", kDamageOmittedWhenEmpty),
    req<&rr_::DamageCaseRecord::related_documents>("relatedDocuments", kDamageOmittedWhenEmpty),
    req<&rr_::DamageCaseRecord::activity>("activity", kDamageOmittedWhenEmpty),
    req<&rr_::DamageCaseRecord::version>("version"));

}  // namespace ferrovane::records
