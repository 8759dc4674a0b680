// The stock take records: a stock take of one location with its lines (one
// per counted product, quantities in the product's stock unit), and the
// requests that create one and record the count of a line.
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

// The values index kStockTakeStatusTexts from Draft as 0, so the order here, in that table and in
// the describe_enum entries must stay the same.
enum class StockTakeStatus : std::uint8_t { Draft, InProgress, Completed, Cancelled };
inline constexpr std::array<std::string_view, 4> kStockTakeStatusTexts{"draft", "in_progress",
                                                                       "completed", "cancelled"};
// Expects one of the four enumerators, as the index is not checked. InProgress has the value 1 and
// gives "in_progress", with the underscore; "InProgress" appears just as the second name in
// describe_enum.
constexpr std::string_view to_text(StockTakeStatus s) {
  return kStockTakeStatusTexts[static_cast<std::size_t>(s)];
}

// The optional members let a line exist before its product has been counted. The system quantity
// is required, so it is there with or without a count.
struct StockTakeLineRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid product_id;
  std::string product_name;
  std::string sku;
  domain::shared::Decimal system_quantity;
  std::optional<domain::shared::Uuid> counted_unit_id;
  // The count in the unit it was counted in: counted_quantity divided by
  // that unit's factor, derived on every read (never stored).
  std::optional<domain::shared::Decimal> entered_counted_quantity;
  // In the stock unit, and the base for entered_counted_quantity: a count of 24 in a unit with
  // factor 12 is read back as 2 entered.
  std::optional<domain::shared::Decimal> counted_quantity;
  // Optional like the count, so a line with no discrepancy figure is not mistaken for one whose
  // discrepancy is zero.
  std::optional<domain::shared::Decimal> discrepancy;
  std::optional<std::string> note;
  // A separate flag that the struct does not derive from counted_quantity; code that sets or
  // clears a count has to keep the two in step.
  bool is_counted = false;
  // Belongs to this line alone; the stock take has a version of its own.
  std::int64_t version = 0;
};

struct StockTakeRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  // A stock take can be without a number, while its name is required.
  std::optional<std::string> stock_take_number;
  std::string name;
  domain::shared::Uuid location_id;
  std::string location_name;
  StockTakeStatus status = StockTakeStatus::Draft;
  std::int64_t version = 0;
  // Not optional, so a stock take in Draft carries a start time as well.
  domain::shared::Timestamp started_at;
  domain::shared::Timestamp updated_at;
  std::vector<StockTakeLineRecord> lines;
};

// The count is optional here, so a stock take can be created with lines that are still to be
// counted. For two boxes of 12 the caller sends 24 as the counted quantity; sending just the
// entered quantity of 2 records no count.
struct CreateStockTakeLineInput {
  domain::shared::Uuid product_id;
  std::optional<domain::shared::Uuid> counted_unit_id;
  std::optional<domain::shared::Decimal> entered_counted_quantity;  // read, never used
  std::optional<domain::shared::Decimal> counted_quantity;          // in the stock unit
  std::optional<std::string> note;
};

struct CreateStockTakeRequest {
  std::string name;
  domain::shared::Uuid location_id;
  std::vector<CreateStockTakeLineInput> lines;
};

// Holds neither a line id nor a version, so the line to change has to be named outside this
// struct. Unlike on creation, the counted quantity is required: the request cannot be used to take
// a count back.
struct UpdateStockTakeLineRequest {
  std::optional<domain::shared::Uuid> counted_unit_id;
  std::optional<domain::shared::Decimal> entered_counted_quantity;  // read, never used
  domain::shared::Decimal counted_quantity;                         // in the stock unit
  std::optional<std::string> note;
};

}  // namespace ferrovane::records::inventory

namespace ferrovane::records {

// The pairs follow the order of the enumerators, as they do not name them. Only the first text of
// a pair takes part in the comparison below.
template <>
inline constexpr auto describe_enum<inventory::StockTakeStatus> =
    enumeration<inventory::StockTakeStatus>({{"draft", "Draft"},
                                             {"in_progress", "InProgress"},
                                             {"completed", "Completed"},
                                             {"cancelled", "Cancelled"}});
// A text changed in one list but not in the other fails the build here, before a status could be
// written one way by to_text and another way through the description.
static_assert(describe_enum<inventory::StockTakeStatus>.texts == inventory::kStockTakeStatusTexts);

// A line not yet counted is written without its count keys and with isCounted false, so a reader
// should go by that flag or by the presence of the key, and not expect null.
template <>
inline constexpr auto describe<inventory::StockTakeLineRecord> =
    record<inventory::StockTakeLineRecord>(
        "StockTakeLineRecord", req<&inventory::StockTakeLineRecord::id>("id"),
        req<&inventory::StockTakeLineRecord::product_id>("productId"),
        req<&inventory::StockTakeLineRecord::product_name>("productName"),
        req<&inventory::StockTakeLineRecord::sku>("sku"),
        req<&inventory::StockTakeLineRecord::system_quantity>("systemQuantity"),
        opt<&inventory::StockTakeLineRecord::counted_unit_id>("countedUnitId",
                                                              {.absence = Absence::omitted}),
        opt<&inventory::StockTakeLineRecord::entered_counted_quantity>(
            "enteredCountedQuantity", {.absence = Absence::omitted}),
        opt<&inventory::StockTakeLineRecord::counted_quantity>("countedQuantity",
                                                               {.absence = Absence::omitted}),
        opt<&inventory::StockTakeLineRecord::discrepancy>("discrepancy",
                                                          {.absence = Absence::omitted}),
        opt<&inventory::StockTakeLineRecord::note>("note", {.absence = Absence::omitted}),
        req<&inventory::StockTakeLineRecord::is_counted>("isCounted"),
        req<&inventory::StockTakeLineRecord::version>("version"));

// A stock take with no lines is written without a lines key, not with an empty list. A reader has
// to take the missing key as no lines.
template <>
inline constexpr auto describe<inventory::StockTakeRecord> = record<inventory::StockTakeRecord>(
    "StockTakeRecord", req<&inventory::StockTakeRecord::id>("id"),
    req<&inventory::StockTakeRecord::tenant_id>("tenantId"),
    opt<&inventory::StockTakeRecord::stock_take_number>("stockTakeNumber",
                                                        {.absence = Absence::omitted}),
    req<&inventory::StockTakeRecord::name>("name"),
    req<&inventory::StockTakeRecord::location_id>("locationId"),
    req<&inventory::StockTakeRecord::location_name>("locationName"),
    req<&inventory::StockTakeRecord::status>("status"),
    req<&inventory::StockTakeRecord::version>("version"),
    req<&inventory::StockTakeRecord::started_at>("startedAt"),
    req<&inventory::StockTakeRecord::updated_at>("updatedAt"),
    req<&inventory::StockTakeRecord::lines>("lines", {.absence = Absence::omitted_when_empty}));

// The optional keys follow productId, the one required key, so an array form with a single value
// is enough for a line that names just its product.
template <>
inline constexpr auto describe<inventory::CreateStockTakeLineInput> =
    record<inventory::CreateStockTakeLineInput>(
        "CreateStockTakeLineInput",
        req<&inventory::CreateStockTakeLineInput::product_id>("productId"),
        opt<&inventory::CreateStockTakeLineInput::counted_unit_id>("countedUnitId",
                                                                   {.array_default = true}),
        opt<&inventory::CreateStockTakeLineInput::entered_counted_quantity>(
            "enteredCountedQuantity", {.array_default = true}),
        opt<&inventory::CreateStockTakeLineInput::counted_quantity>("countedQuantity",
                                                                    {.array_default = true}),
        opt<&inventory::CreateStockTakeLineInput::note>("note", {.array_default = true}));

// With def, a missing lines key leaves the list empty, so a stock take can be asked for with its
// name and location alone.
template <>
inline constexpr auto describe<inventory::CreateStockTakeRequest> =
    record<inventory::CreateStockTakeRequest>(
        "CreateStockTakeRequest", req<&inventory::CreateStockTakeRequest::name>("name"),
        req<&inventory::CreateStockTakeRequest::location_id>("locationId",
                                                             {.meaning = places("stock_takes")}),
        def<&inventory::CreateStockTakeRequest::lines>("lines"));

// Position matters in the array form: countedQuantity is required and comes third, so an array
// must reach it and keep places for the unit and the entered quantity. Only the note can be left
// off the end.
template <>
inline constexpr auto describe<inventory::UpdateStockTakeLineRequest> =
    record<inventory::UpdateStockTakeLineRequest>(
        "UpdateStockTakeLineRequest",
        opt<&inventory::UpdateStockTakeLineRequest::counted_unit_id>("countedUnitId",
                                                                     {.array_default = true}),
        opt<&inventory::UpdateStockTakeLineRequest::entered_counted_quantity>(
            "enteredCountedQuantity", {.array_default = true}),
        req<&inventory::UpdateStockTakeLineRequest::counted_quantity>("countedQuantity"),
        opt<&inventory::UpdateStockTakeLineRequest::note>("note", {.array_default = true}));

}  // namespace ferrovane::records
