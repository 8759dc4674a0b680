// The manual adjustment records: the adjustment as every read returns it
// (also its audit state), the create request and the note update.
#pragma once

#include <optional>
#include <string>

#include "domain/inventory/stock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::inventory {

using domain::inventory::AdjustmentType;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// Nothing here is computed: whoever builds the record must fill it in. The strings start empty and
// the type starts as Add, so a member left unset looks like a real value instead of failing.
struct StockAdjustmentRecord {
  Uuid id;
  Uuid tenant_id;
  Uuid product_id;
  std::string product_name;
  std::string sku;
  Uuid location_id;
  std::string location_name;
  AdjustmentType adjustment_type = AdjustmentType::Add;
  Uuid unit_id;
  // The `quantity` of the create request has no counterpart in this record, so the figure as it
  // was entered, counted in the request's unit, cannot be read back from here.
  Decimal stock_quantity;
  std::string audit_note;
  Decimal balance_after;
  // Not optional, so the type cannot express an adjustment without a ledger entry.
  Uuid ledger_entry_id;
  Timestamp created_at;
};

// `quantity` is counted in `unitId`; `stockQuantity` is read and never used
// (the command converts the quantity itself).
struct CreateAdjustmentRequest {
  Uuid product_id;
  Uuid location_id;
  AdjustmentType adjustment_type = AdjustmentType::Add;
  Decimal quantity;
  std::optional<Decimal> stock_quantity;
  Uuid unit_id;
  std::string audit_note;
};

// The note is the sole member, so product, location, type and quantities cannot be changed through
// this request.
struct UpdateAdjustmentNoteRequest {
  std::string audit_note;
};

}  // namespace ferrovane::records::inventory

namespace ferrovane::records {

namespace inv = inventory;

template <>
inline constexpr auto describe_enum<domain::inventory::AdjustmentType> =
    enumeration<domain::inventory::AdjustmentType>({{"add", "Add"},
                                                    {"remove", "Remove"},
                                                    {"set", "Set"}});
// Compares the wire texts, in order, with the domain's own list. Swapping "add" and "remove"
// above, or respelling one, stops the build. The second string of each pair, such as "Add", takes
// no part in this check.
static_assert(describe_enum<domain::inventory::AdjustmentType>.texts ==
              domain::inventory::kAdjustmentTypeTexts);

// Each entry ties a member pointer to a key text. Renaming a member without updating its entry
// fails to compile, but a changed key string still compiles and silently changes the key that
// clients see.
template <>
inline constexpr auto describe<inv::StockAdjustmentRecord> = record<inv::StockAdjustmentRecord>(
    "StockAdjustmentRecord", req<&inv::StockAdjustmentRecord::id>("id"),
    req<&inv::StockAdjustmentRecord::tenant_id>("tenantId"),
    req<&inv::StockAdjustmentRecord::product_id>("productId"),
    req<&inv::StockAdjustmentRecord::product_name>("productName"),
    req<&inv::StockAdjustmentRecord::sku>("sku"),
    req<&inv::StockAdjustmentRecord::location_id>("locationId"),
    req<&inv::StockAdjustmentRecord::location_name>("locationName"),
    req<&inv::StockAdjustmentRecord::adjustment_type>("adjustmentType"),
    req<&inv::StockAdjustmentRecord::unit_id>("unitId"),
    req<&inv::StockAdjustmentRecord::stock_quantity>("stockQuantity"),
    req<&inv::StockAdjustmentRecord::audit_note>("auditNote"),
    req<&inv::StockAdjustmentRecord::balance_after>("balanceAfter"),
    req<&inv::StockAdjustmentRecord::ledger_entry_id>("ledgerEntryId"),
    req<&inv::StockAdjustmentRecord::created_at>("createdAt"));

// `locationId` is the one key here with a `meaning`, tied to "manual_adjustments"; keep that tie
// when reordering or renaming entries. `stockQuantity` stays described although its value goes
// unused, so the request keeps the key in its shape.
template <>
inline constexpr auto describe<inv::CreateAdjustmentRequest> = record<inv::CreateAdjustmentRequest>(
    "CreateAdjustmentRequest", req<&inv::CreateAdjustmentRequest::product_id>("productId"),
    req<&inv::CreateAdjustmentRequest::location_id>("locationId",
                                                    {.meaning = places("manual_adjustments")}),
    req<&inv::CreateAdjustmentRequest::adjustment_type>("adjustmentType"),
    req<&inv::CreateAdjustmentRequest::quantity>("quantity"),
    opt<&inv::CreateAdjustmentRequest::stock_quantity>("stockQuantity", {.array_default = true}),
    req<&inv::CreateAdjustmentRequest::unit_id>("unitId"),
    req<&inv::CreateAdjustmentRequest::audit_note>("auditNote"));

template <>
inline constexpr auto describe<inv::UpdateAdjustmentNoteRequest> =
    record<inv::UpdateAdjustmentNoteRequest>(
        "UpdateAdjustmentNoteRequest",
        req<&inv::UpdateAdjustmentNoteRequest::audit_note>("auditNote"));

}  // namespace ferrovane::records
