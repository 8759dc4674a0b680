// The stock transfer records: a transfer with its source, destination and
// lines (quantities in each product's stock unit), and the requests that
// create and edit one (quantities in any unit of the product).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::inventory {

// Draft is 0 and Cancelled is 3, and these values are the positions in kTransferStatusTexts. An
// enumerator inserted in the middle shifts the texts of those after it unless both text lists get
// a new entry at the same place.
enum class TransferStatus : std::uint8_t { Draft, InTransit, Received, Cancelled };
inline constexpr std::array<std::string_view, 4> kTransferStatusTexts{"draft", "in_transit",
                                                                      "received", "cancelled"};
// A bare table lookup without a range check, so the argument has to be a real enumerator.
// InTransit, value 1, gives "in_transit".
constexpr std::string_view to_text(TransferStatus s) {
  return kTransferStatusTexts[static_cast<std::size_t>(s)];
}

// Both quantities are in the stock unit, so sent and received can be compared without converting.
struct TransferLineRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid product_id;
  std::string product_name;
  std::string sku;
  domain::shared::Uuid unit_id;
  std::string unit_name;
  domain::shared::Decimal stock_quantity;
  // Empty means that no received quantity is recorded, which differs from a recorded zero, where
  // nothing arrived.
  std::optional<domain::shared::Decimal> received_quantity;
};

// The source and the destination are both required, while the receiver and the shipping and
// receiving times are optional. The struct does not tie those to status, so the code that changes
// the status has to set them too.
struct TransferRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string transfer_number;
  TransferStatus status = TransferStatus::Draft;
  domain::shared::Uuid from_location_id;
  std::string from_location_name;
  domain::shared::Uuid to_location_id;
  std::string to_location_name;
  std::optional<std::string> notes;
  domain::shared::Uuid initiated_by;
  domain::shared::Timestamp initiated_at;
  std::optional<domain::shared::Uuid> received_by;
  std::optional<domain::shared::Timestamp> received_at;
  std::optional<domain::shared::Timestamp> shipped_at;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  // A number of its own, not taken from line_items.size(): a record may say 3 while its line list
  // is empty, and the reply then has lineCount 3 and no lineItems key.
  std::int64_t line_count = 0;
  std::vector<TransferLineRecord> line_items;
};

// There is no line id, so a line of an edit cannot point at a stored one.
struct TransferLineRequest {
  domain::shared::Uuid product_id;
  domain::shared::Uuid unit_id;
  // In the unit named by unit_id, whereas the record answers in the stock unit: 3 of a unit with
  // factor 12 come back as a stock quantity of 36.
  domain::shared::Decimal quantity;
  std::optional<domain::shared::Decimal> stock_quantity;  // never taken from the caller
};

// Creation and editing take the same request: an edit gives every line again.
struct TransferRequest {
  domain::shared::Uuid from_location_id;
  domain::shared::Uuid to_location_id;
  std::optional<std::string> notes;
  // An empty list on an edit means a transfer with no lines, not "keep the lines as they are".
  std::vector<TransferLineRequest> line_items;
};

}  // namespace ferrovane::records::inventory

namespace ferrovane::records {

// These entries are matched to the enumerators by position, and their first texts have to repeat
// kTransferStatusTexts word for word.
template <>
inline constexpr auto describe_enum<inventory::TransferStatus> =
    enumeration<inventory::TransferStatus>({{"draft", "Draft"},
                                            {"in_transit", "InTransit"},
                                            {"received", "Received"},
                                            {"cancelled", "Cancelled"}});
// Checked while compiling, so the two lists cannot drift apart in a program that builds; the order
// of the enum itself is outside this check.
static_assert(describe_enum<inventory::TransferStatus>.texts == inventory::kTransferStatusTexts);

// Without a received quantity the key is left out, so a reader must not read a missing
// receivedQuantity as zero.
template <>
inline constexpr auto describe<inventory::TransferLineRecord> =
    record<inventory::TransferLineRecord>(
        "TransferLineRecord", req<&inventory::TransferLineRecord::id>("id"),
        req<&inventory::TransferLineRecord::product_id>("productId"),
        req<&inventory::TransferLineRecord::product_name>("productName"),
        req<&inventory::TransferLineRecord::sku>("sku"),
        req<&inventory::TransferLineRecord::unit_id>("unitId"),
        req<&inventory::TransferLineRecord::unit_name>("unitName"),
        req<&inventory::TransferLineRecord::stock_quantity>("stockQuantity"),
        opt<&inventory::TransferLineRecord::received_quantity>("receivedQuantity",
                                                               {.absence = Absence::omitted}));

// The optional keys are left out when absent, and lineItems when the list is empty. A fresh
// transfer can therefore lack receivedBy, receivedAt and shippedAt altogether, while lineCount is
// written in either case.
template <>
inline constexpr auto describe<inventory::TransferRecord> = record<inventory::TransferRecord>(
    "TransferRecord", req<&inventory::TransferRecord::id>("id"),
    req<&inventory::TransferRecord::tenant_id>("tenantId"),
    req<&inventory::TransferRecord::transfer_number>("transferNumber"),
    req<&inventory::TransferRecord::status>("status"),
    req<&inventory::TransferRecord::from_location_id>("fromLocationId"),
    req<&inventory::TransferRecord::from_location_name>("fromLocationName"),
    req<&inventory::TransferRecord::to_location_id>("toLocationId"),
    req<&inventory::TransferRecord::to_location_name>("toLocationName"),
    opt<&inventory::TransferRecord::notes>("notes", {.absence = Absence::omitted}),
    req<&inventory::TransferRecord::initiated_by>("initiatedBy"),
    req<&inventory::TransferRecord::initiated_at>("initiatedAt"),
    opt<&inventory::TransferRecord::received_by>("receivedBy", {.absence = Absence::omitted}),
    opt<&inventory::TransferRecord::received_at>("receivedAt", {.absence = Absence::omitted}),
    opt<&inventory::TransferRecord::shipped_at>("shippedAt", {.absence = Absence::omitted}),
    req<&inventory::TransferRecord::version>("version"),
    req<&inventory::TransferRecord::created_at>("createdAt"),
    req<&inventory::TransferRecord::updated_at>("updatedAt"),
    req<&inventory::TransferRecord::line_count>("lineCount"),
    req<&inventory::TransferRecord::line_items>("lineItems",
                                                {.absence = Absence::omitted_when_empty}));

// stockQuantity keeps its place in the description although its value is ignored, so a caller that
// sends it is still understood. It comes last and may be left off, which makes three values enough
// in the array form.
template <>
inline constexpr auto describe<inventory::TransferLineRequest> =
    record<inventory::TransferLineRequest>(
        "TransferLineRequest", req<&inventory::TransferLineRequest::product_id>("productId"),
        req<&inventory::TransferLineRequest::unit_id>("unitId"),
        req<&inventory::TransferLineRequest::quantity>("quantity"),
        opt<&inventory::TransferLineRequest::stock_quantity>("stockQuantity",
                                                             {.array_default = true}));

// Used for edits too, despite the described name CreateTransferRequest. Of the two locations, just
// the source is marked with places; toLocationId is a plain required key.
template <>
inline constexpr auto describe<inventory::TransferRequest> = record<inventory::TransferRequest>(
    "CreateTransferRequest",
    req<&inventory::TransferRequest::from_location_id>("fromLocationId",
                                                       {.meaning = places("stock_transfers")}),
    req<&inventory::TransferRequest::to_location_id>("toLocationId"),
    opt<&inventory::TransferRequest::notes>("notes", {.array_default = true}),
    def<&inventory::TransferRequest::line_items>("lineItems"));

}  // namespace ferrovane::records
