// The quotation commands' arguments (create and update requests with their
// lines and charges, the list filter) and their answer, the quotation with
// its four amounts, lines in their display units and charges. Money travels
// in the money form (decimal strings), quantities and rates as decimals.
// Charges use the sales-order charge records: the same fields on both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/quotation.hpp"
#include "records/record.hpp"
#include "records/shared/list_window.hpp"
#include "records/trading/sales_order_record.hpp"
#include "records/trading/sales_order_requests.hpp"

namespace ferrovane::records::trading {

// One line of a request; `quantity` and `unitPrice` per stock unit.
struct QuotationItemRequest {
  domain::shared::Uuid product_id;
  std::optional<domain::shared::Uuid> unit_id;
  domain::shared::Decimal quantity;
  domain::shared::Decimal unit_price;
  domain::shared::Decimal tax_rate;
  domain::shared::Decimal discount_rate;
  // The line as entered in its unit `unit_id`, when the editor sends it:
  // the quantity of that unit and the price of one of it. The stock-unit
  // quantity and price are then worked from it.
  std::optional<domain::shared::Decimal> entered_quantity;
  std::optional<domain::shared::Decimal> entered_price;
};

struct QuotationRequest {
  domain::shared::Uuid customer_id;
  domain::shared::BusinessDate quote_date;
  domain::shared::BusinessDate valid_until;
  std::optional<std::string> terms;
  std::optional<std::string> notes;
  std::optional<std::string> customer_notes;
  std::vector<QuotationItemRequest> items;
  std::vector<SalesOrderChargeRequest> charges;
};

struct UpdateQuotationRequest {
  QuotationRequest quotation;
  std::int64_t version = 0;
};

// Without a window (`limit`) the list answers every live quotation whatever
// the filter says, as it always did (the page of a caller that asks for no
// window narrows and searches itself). With one, the list is narrowed by
// every field given, over the whole list, and answers the window of it
// (records/shared/list_window.hpp); `page` and `pageSize` narrow nothing.
struct QuotationFilter {
  std::optional<domain::shared::Uuid> customer_id;
  std::optional<domain::trading::QuotationStatus> status;
  std::int32_t page = 1;
  std::int32_t page_size = 50;
  // Quotations whose number, customer's name, notes or terms contain it (any
  // ASCII case).
  std::optional<std::string> search;
  // Only the sent quotations expiring soon on this day (valid until it or one
  // of the domain's kExpiringSoonDays after it).
  std::optional<domain::shared::BusinessDate> expiring_on;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// The quotations list's figures (trading_quotation_status_counts): the
// tenant's live quotations by status, and `expiring` those sent and expiring
// soon on the day asked for (0 without a day).
struct QuotationStatusCounts {
  std::uint64_t all = 0;
  std::uint64_t draft = 0;
  std::uint64_t sent = 0;
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;
  std::uint64_t expired = 0;
  std::uint64_t converted = 0;
  std::uint64_t cancelled = 0;
  std::uint64_t expiring = 0;
};

struct QuotationAmounts {
  domain::shared::Decimal subtotal;
  domain::shared::Decimal tax_amount;
  domain::shared::Decimal discount_amount;
  domain::shared::Decimal total_amount;
};

struct QuotationItemRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid product_id;
  std::string product_name;
  std::string product_sku;
  domain::shared::Decimal quantity;
  domain::shared::Decimal unit_price;
  domain::shared::Decimal tax_rate;
  domain::shared::Decimal discount_rate;
  domain::shared::Decimal line_total;
  std::optional<domain::shared::Uuid> unit_id;
  std::string base_uom;
  std::optional<std::string> sales_uom;
  domain::shared::Decimal display_quantity;
  domain::shared::Decimal display_unit_price;
  // The line as entered in its unit, when it keeps it (left out otherwise).
  std::optional<domain::shared::Decimal> entered_quantity;
  std::optional<domain::shared::Decimal> entered_price;
};

struct QuotationRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::optional<std::string> quote_number;
  domain::shared::Uuid customer_id;
  std::optional<std::string> customer_name;
  domain::trading::QuotationStatus status = domain::trading::QuotationStatus::Draft;
  domain::shared::BusinessDate quote_date;
  domain::shared::BusinessDate valid_until;
  std::optional<std::string> terms;
  std::optional<std::string> notes;
  std::optional<std::string> customer_notes;
  std::optional<domain::shared::Uuid> converted_to_so_id;
  std::string created_by;  // the creator's name, "—" when unknown
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  QuotationAmounts amounts;
  std::vector<QuotationItemRecord> items;
  std::vector<SalesOrderChargeRecord> charges;
};

}  // namespace ferrovane::records::trading

namespace ferrovane::records {

template <>
inline constexpr auto describe_enum<domain::trading::QuotationStatus> =
    enumeration<domain::trading::QuotationStatus>({{"draft", "Draft"},
                                                   {"sent", "Sent"},
                                                   {"accepted", "Accepted"},
                                                   {"rejected", "Rejected"},
                                                   {"expired", "Expired"},
                                                   {"converted", "Converted"},
                                                   {"cancelled", "Cancelled"}});

template <>
inline constexpr auto describe<trading::QuotationItemRequest> =
    record<trading::QuotationItemRequest>(
        "CreateQuotationItemRequest", req<&trading::QuotationItemRequest::product_id>("productId"),
        opt<&trading::QuotationItemRequest::unit_id>("unitId", {.array_default = true}),
        req<&trading::QuotationItemRequest::quantity>("quantity"),
        req<&trading::QuotationItemRequest::unit_price, money>("unitPrice"),
        req<&trading::QuotationItemRequest::tax_rate>("taxRate"),
        req<&trading::QuotationItemRequest::discount_rate>("discountRate"),
        opt<&trading::QuotationItemRequest::entered_quantity>("enteredQuantity",
                                                              {.array_default = true}),
        opt<&trading::QuotationItemRequest::entered_price, std::optional<money>>(
            "enteredPrice", {.array_default = true}));

template <>
inline constexpr auto describe<trading::QuotationRequest> = record<trading::QuotationRequest>(
    "CreateQuotationRequest", req<&trading::QuotationRequest::customer_id>("customerId"),
    req<&trading::QuotationRequest::quote_date, plain_date>("quoteDate"),
    req<&trading::QuotationRequest::valid_until, plain_date>("validUntil"),
    opt<&trading::QuotationRequest::terms>("terms", {.array_default = true}),
    opt<&trading::QuotationRequest::notes>("notes", {.array_default = true}),
    opt<&trading::QuotationRequest::customer_notes>("customerNotes", {.array_default = true}),
    def<&trading::QuotationRequest::items>("items"),
    def<&trading::QuotationRequest::charges>("charges"));

template <>
inline constexpr auto describe<trading::UpdateQuotationRequest> =
    record<trading::UpdateQuotationRequest>(
        "UpdateQuotationRequest", flat<&trading::UpdateQuotationRequest::quotation>("quotation"),
        req<&trading::UpdateQuotationRequest::version>("version"));

template <>
inline constexpr auto describe<trading::QuotationFilter> = record<trading::QuotationFilter>(
    "QuotationFilter",
    opt<&trading::QuotationFilter::customer_id>("customerId", {.array_default = true}),
    opt<&trading::QuotationFilter::status>("status", {.array_default = true}),
    def<&trading::QuotationFilter::page>("page"),
    def<&trading::QuotationFilter::page_size>("pageSize"),
    opt<&trading::QuotationFilter::search>("search", {.array_default = true}),
    opt<&trading::QuotationFilter::expiring_on, std::optional<plain_date>>("expiringOn",
                                                                           {.array_default = true}),
    window_limit<trading::QuotationFilter>(), window_offset<trading::QuotationFilter>());

template <>
inline constexpr auto describe<trading::QuotationStatusCounts> =
    record<trading::QuotationStatusCounts>(
        "QuotationStatusCounts", req<&trading::QuotationStatusCounts::all>("all"),
        req<&trading::QuotationStatusCounts::draft>("draft"),
        req<&trading::QuotationStatusCounts::sent>("sent"),
        req<&trading::QuotationStatusCounts::accepted>("accepted"),
        req<&trading::QuotationStatusCounts::rejected>("rejected"),
        req<&trading::QuotationStatusCounts::expired>("expired"),
        req<&trading::QuotationStatusCounts::converted>("converted"),
        req<&trading::QuotationStatusCounts::cancelled>("cancelled"),
        req<&trading::QuotationStatusCounts::expiring>("expiring"));

template <>
inline constexpr auto describe<trading::QuotationAmounts> = record<trading::QuotationAmounts>(
    "QuotationAmounts", req<&trading::QuotationAmounts::subtotal, money>("subtotal"),
    req<&trading::QuotationAmounts::tax_amount, money>("tax_amount"),
    req<&trading::QuotationAmounts::discount_amount, money>("discount_amount"),
    req<&trading::QuotationAmounts::total_amount, money>("total_amount"));

template <>
inline constexpr auto describe<trading::QuotationItemRecord> = record<trading::QuotationItemRecord>(
    "QuotationItemRecord", req<&trading::QuotationItemRecord::id>("id"),
    req<&trading::QuotationItemRecord::product_id>("productId"),
    req<&trading::QuotationItemRecord::product_name>("productName"),
    req<&trading::QuotationItemRecord::product_sku>("productSku"),
    req<&trading::QuotationItemRecord::quantity>("quantity"),
    req<&trading::QuotationItemRecord::unit_price, money>("unitPrice"),
    req<&trading::QuotationItemRecord::tax_rate>("taxRate"),
    req<&trading::QuotationItemRecord::discount_rate>("discountRate"),
    req<&trading::QuotationItemRecord::line_total, money>("lineTotal"),
    opt<&trading::QuotationItemRecord::unit_id>("unitId"),
    req<&trading::QuotationItemRecord::base_uom>("baseUom"),
    opt<&trading::QuotationItemRecord::sales_uom>("salesUom", kOrderOmitted),
    req<&trading::QuotationItemRecord::display_quantity>("displayQuantity"),
    req<&trading::QuotationItemRecord::display_unit_price, money>("displayUnitPrice"),
    opt<&trading::QuotationItemRecord::entered_quantity>("enteredQuantity", kEnteredOmitted),
    opt<&trading::QuotationItemRecord::entered_price, std::optional<money>>("enteredPrice",
                                                                            kEnteredOmitted));

template <>
inline constexpr auto describe<trading::QuotationRecord> = record<trading::QuotationRecord>(
    "QuotationRecord", req<&trading::QuotationRecord::id>("id"),
    req<&trading::QuotationRecord::tenant_id>("tenantId"),
    opt<&trading::QuotationRecord::quote_number>("quoteNumber", kOrderOmitted),
    req<&trading::QuotationRecord::customer_id>("customerId"),
    opt<&trading::QuotationRecord::customer_name>("customerName", kOrderOmitted),
    req<&trading::QuotationRecord::status>("status"),
    req<&trading::QuotationRecord::quote_date, plain_date>("quoteDate"),
    req<&trading::QuotationRecord::valid_until, plain_date>("validUntil"),
    opt<&trading::QuotationRecord::terms>("terms", kOrderOmitted),
    opt<&trading::QuotationRecord::notes>("notes", kOrderOmitted),
    opt<&trading::QuotationRecord::customer_notes>("customerNotes", kOrderOmitted),
    opt<&trading::QuotationRecord::converted_to_so_id>("convertedToSoId", kOrderOmitted),
    req<&trading::QuotationRecord::created_by>("createdBy"),
    req<&trading::QuotationRecord::version>("version"),
    req<&trading::QuotationRecord::created_at>("createdAt"),
    req<&trading::QuotationRecord::updated_at>("updatedAt"),
    req<&trading::QuotationRecord::amounts>("amounts"),
    def<&trading::QuotationRecord::items>("items", kOrderOmittedWhenEmpty),
    def<&trading::QuotationRecord::charges>("charges", kOrderOmittedWhenEmpty));

}  // namespace ferrovane::records
