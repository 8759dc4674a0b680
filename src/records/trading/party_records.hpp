// The customer and supplier records of the commands: the create and update
// requests, the list filters, the result records, the snake_case row images
// of the audit before-states, and the purge summary the cloud answers with.
//
// Reading only checks JSON kinds and presence; the use cases apply the rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"
#include "records/trading/party_contact.hpp"

namespace ferrovane::records::trading {

using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// Retail comes first and so has the value 0, which agrees with the default member values below and
// with the fallback for stored texts. A new type also needs its case in text_of, its line in
// customer_type_from_text and its entry in describe_enum.
enum class CustomerType : std::uint8_t { Retail, Wholesale, Contractor, Distributor };
// The status of customers and of suppliers.
enum class PartyStatus : std::uint8_t { Active, Inactive, Blocked };

// The returned view refers to a string literal, so it stays valid for the life of the program and
// may be kept without a copy.
std::string_view text_of(CustomerType type);
std::string_view text_of(PartyStatus status);
// Stored texts: exactly "wholesale", "contractor", "distributor" (else retail);
// exactly "inactive", "blocked" (else active).
CustomerType customer_type_from_text(std::string_view text);
// Reads back what text_of writes: Blocked becomes "blocked" and returns as Blocked. No text is
// reported as an error, so a caller that must tell an unknown text from "active" has to check
// before calling.
PartyStatus party_status_from_text(std::string_view text);

// Holds only what the caller decides. The id, tenant, code, balance, status, version and
// timestamps appear first in CustomerRecord.
struct CreateCustomerRequest {
  std::string name;
  // The default serves code that builds the request in C++; in JSON the key is required by the
  // descriptor below.
  CustomerType customer_type = CustomerType::Retail;
  std::optional<Uuid> price_level_id;
  CustomerContact contact;
  std::optional<Address> address;
  std::optional<std::string> tax_id;
  // A plain vector has no absent state, so a list that was left out and an empty list look the
  // same to the use case. UpdateCustomerRequest does make that difference.
  std::vector<std::string> invoice_numbers;
  Decimal credit_limit;
  std::optional<std::string> notes;
};

// A patch: an absent field keeps the stored value.
struct UpdateCustomerRequest {
  std::optional<std::string> name;
  std::optional<CustomerType> customer_type;
  // The single empty state of this optional already means "keep", so it cannot also mean "remove
  // the price level".
  std::optional<Uuid> price_level_id;
  // Two levels of absence: no contact at all, or a contact in which, say, only the email is
  // missing. The outer optional alone says whether the patch touches the contact.
  std::optional<CustomerContact> contact;
  std::optional<Address> address;
  std::optional<std::string> tax_id;
  // An empty list is a value here: a patch with [] has the field, a patch without the key does
  // not.
  std::optional<std::vector<std::string>> invoice_numbers;
  std::optional<Decimal> credit_limit;
  std::optional<std::string> notes;
  std::optional<PartyStatus> status;
  // The one field a patch must carry. CustomerRecord has a version of the same type, so a caller
  // has one to send from the record it read.
  std::int64_t version = 0;
};

// Pages by required page and page_size, not by the optional limit and offset of ListWindow; the
// two paging shapes are not interchangeable.
struct CustomerFilter {
  std::optional<PartyStatus> status;
  std::optional<CustomerType> customer_type;
  std::optional<std::string> search;
  std::uint32_t page = 0;
  // Both numbers are 32-bit unsigned, and their product can be larger: page 50000 of 100000 rows
  // gives 5000000000, beyond the 4294967295 that 32 bits hold. An offset worked out from them
  // needs 64 bits.
  std::uint32_t page_size = 0;
};

// The customer as commands answer it. A field added here reaches the audit image only when
// CustomerRow, row_image and the descriptors of both types are extended too.
struct CustomerRecord {
  Uuid id;
  Uuid tenant_id;
  std::string code;
  std::string name;
  CustomerType customer_type = CustomerType::Retail;
  std::optional<Uuid> price_level_id;
  CustomerContact contact;
  std::optional<Address> address;
  std::optional<std::string> tax_id;
  std::vector<std::string> invoice_numbers;
  Decimal credit_limit;
  // Neither the create nor the update request has this field, so a caller cannot set the balance
  // through them.
  Decimal current_balance;
  std::optional<std::string> notes;
  PartyStatus status = PartyStatus::Active;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

// The stored customer as the audit before-state of an update.
struct CustomerRow {
  // The member order from here on is relied upon: row_image fills this aggregate by position. A
  // member inserted in the middle shifts the values after it, and between members of equal type
  // the compiler does not notice.
  Uuid id;
  Uuid tenant_id;
  std::string code;
  std::string name;
  CustomerType customer_type = CustomerType::Retail;
  std::optional<Uuid> price_level_id;
  CustomerContact contact;
  std::optional<Address> address;
  std::optional<std::string> tax_id;
  std::vector<std::string> invoice_numbers;
  Decimal credit_limit;
  Decimal current_balance;
  std::optional<std::string> notes;
  PartyStatus status = PartyStatus::Active;
  std::int64_t version = 0;
  // Has no counterpart in CustomerRecord, so images made by row_image leave it empty. It still
  // belongs to the row's shape and has a key in the descriptor.
  std::optional<Timestamp> deleted_at;
  Timestamp created_at;
  Timestamp updated_at;
};

// Differs from the customer request in more than names: suppliers have a contact person, website,
// payment terms and currency, but no type, price level, invoice numbers or credit limit.
struct CreateSupplierRequest {
  std::string name;
  std::optional<std::string> contact_person;
  SupplierContact contact;
  std::optional<std::string> website;
  std::optional<std::string> tax_id;
  std::optional<Address> address;
  // Signed, and reading checks only the JSON kind, so a negative number of days gets as far as the
  // use case.
  std::int32_t payment_terms_days = 0;
  std::string currency_code;
  std::optional<std::string> notes;
};

// Shaped like the customer patch: optional fields around a required version.
struct UpdateSupplierRequest {
  std::optional<std::string> name;
  std::optional<std::string> contact_person;
  std::optional<SupplierContact> contact;
  std::optional<std::string> website;
  std::optional<std::string> tax_id;
  std::optional<Address> address;
  // Zero days is a given value and differs from an absent field, so test has_value() and not the
  // number itself.
  std::optional<std::int32_t> payment_terms_days;
  std::optional<std::string> currency_code;
  std::optional<std::string> notes;
  std::optional<PartyStatus> status;
  std::int64_t version = 0;
};

// Has no type to filter by, since suppliers carry none; status, search and paging work on the same
// member types as in CustomerFilter.
struct SupplierFilter {
  std::optional<PartyStatus> status;
  std::optional<std::string> search;
  std::uint32_t page = 0;
  std::uint32_t page_size = 0;
};

// Holds one balance and no credit limit, so code written for both parties cannot count on a limit
// being there.
struct SupplierRecord {
  Uuid id;
  Uuid tenant_id;
  std::string code;
  std::string name;
  std::optional<std::string> contact_person;
  SupplierContact contact;
  std::optional<std::string> website;
  std::optional<std::string> tax_id;
  std::optional<Address> address;
  std::int32_t payment_terms_days = 0;
  std::string currency_code;
  Decimal current_balance;
  std::optional<std::string> notes;
  PartyStatus status = PartyStatus::Active;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

// Member for member SupplierRecord plus deleted_at, in the order that the supplier's row_image
// fills. Keep the three in step when a field is added.
struct SupplierRow {
  Uuid id;
  Uuid tenant_id;
  std::string code;
  std::string name;
  std::optional<std::string> contact_person;
  SupplierContact contact;
  std::optional<std::string> website;
  std::optional<std::string> tax_id;
  std::optional<Address> address;
  std::int32_t payment_terms_days = 0;
  std::string currency_code;
  Decimal current_balance;
  std::optional<std::string> notes;
  PartyStatus status = PartyStatus::Active;
  std::int64_t version = 0;
  std::optional<Timestamp> deleted_at;
  Timestamp created_at;
  Timestamp updated_at;
};

// Returns a full copy that shares nothing with the record. To serve as a before-state it has to be
// taken before the record is changed; later changes do not reach it.
CustomerRow row_image(const CustomerRecord& record);
SupplierRow row_image(const SupplierRecord& record);

// The counts of a customer purge (or of its preview), as the cloud reports them.
struct CustomerPurgeSummary {
  // Zero only until the summary is read: the descriptor requires each count, so a count the answer
  // leaves out is not meant to pass for 0.
  std::int64_t customers = 0;
  std::int64_t quotations = 0;
  std::int64_t quotation_items = 0;
  std::int64_t quotation_charges = 0;
  std::int64_t sales_orders = 0;
  std::int64_t sales_order_items = 0;
  std::int64_t sales_order_charges = 0;
  std::int64_t sales_order_bill_salesmen = 0;
  std::int64_t deliveries = 0;
  std::int64_t delivery_items = 0;
  std::int64_t delivery_activity = 0;
  std::int64_t sales_returns = 0;
  std::int64_t sales_return_items = 0;
  std::int64_t sales_return_activity = 0;
  std::int64_t transactions = 0;
  std::int64_t transaction_allocations = 0;
  std::int64_t commission_entries = 0;
  std::int64_t customer_points_ledger = 0;
  std::int64_t inventory_ledger = 0;
  std::int64_t stock_snapshots_recomputed = 0;
};

}  // namespace ferrovane::records::trading

namespace ferrovane::records {

namespace tr = trading;

// These texts repeat the literals in text_of and customer_type_from_text. No static_assert ties
// them together here, so a renamed text must be changed in all three places.
template <>
inline constexpr auto describe_enum<tr::CustomerType> =
    enumeration<tr::CustomerType>({{"retail", "Retail"},
                                   {"wholesale", "Wholesale"},
                                   {"contractor", "Contractor"},
                                   {"distributor", "Distributor"}});

// One vocabulary serves customers and suppliers, so a status added for one of them becomes
// readable for the other as well.
template <>
inline constexpr auto describe_enum<tr::PartyStatus> = enumeration<tr::PartyStatus>(
    {{"active", "Active"}, {"inactive", "Inactive"}, {"blocked", "Blocked"}});

// The second template argument reads creditLimit as money, although the member is a Decimal.
// invoiceNumbers is the one field declared with def, matching its plain vector.
template <>
inline constexpr auto describe<tr::CreateCustomerRequest> = record<tr::CreateCustomerRequest>(
    "CreateCustomerRequest", req<&tr::CreateCustomerRequest::name>("name"),
    req<&tr::CreateCustomerRequest::customer_type>("customerType"),
    opt<&tr::CreateCustomerRequest::price_level_id>("priceLevelId"),
    req<&tr::CreateCustomerRequest::contact>("contact"),
    opt<&tr::CreateCustomerRequest::address>("address"),
    opt<&tr::CreateCustomerRequest::tax_id>("taxId"),
    def<&tr::CreateCustomerRequest::invoice_numbers>("invoiceNumbers"),
    req<&tr::CreateCustomerRequest::credit_limit, money>("creditLimit"),
    opt<&tr::CreateCustomerRequest::notes>("notes"));

// The limit is optional here, so the money form is wrapped in std::optional to match the member;
// the create request uses bare money.
template <>
inline constexpr auto describe<tr::UpdateCustomerRequest> = record<tr::UpdateCustomerRequest>(
    "UpdateCustomerRequest", opt<&tr::UpdateCustomerRequest::name>("name"),
    opt<&tr::UpdateCustomerRequest::customer_type>("customerType"),
    opt<&tr::UpdateCustomerRequest::price_level_id>("priceLevelId"),
    opt<&tr::UpdateCustomerRequest::contact>("contact"),
    opt<&tr::UpdateCustomerRequest::address>("address"),
    opt<&tr::UpdateCustomerRequest::tax_id>("taxId"),
    opt<&tr::UpdateCustomerRequest::invoice_numbers>("invoiceNumbers"),
    opt<&tr::UpdateCustomerRequest::credit_limit, std::optional<money>>("creditLimit"),
    opt<&tr::UpdateCustomerRequest::notes>("notes"),
    opt<&tr::UpdateCustomerRequest::status>("status"),
    req<&tr::UpdateCustomerRequest::version>("version"));

// The three narrowing keys may be left out, but both paging keys must be sent even by a caller
// that wants the first page.
template <>
inline constexpr auto describe<tr::CustomerFilter> = record<tr::CustomerFilter>(
    "CustomerFilter", opt<&tr::CustomerFilter::status>("status"),
    opt<&tr::CustomerFilter::customer_type>("customerType"),
    opt<&tr::CustomerFilter::search>("search"), req<&tr::CustomerFilter::page>("page"),
    req<&tr::CustomerFilter::page_size>("pageSize"));

// Shared by the two result records so that their absent fields are treated alike. The row images
// and requests do not use it.
inline constexpr FieldOpts kPartyOmitted{.absence = Absence::omitted};

// creditLimit and currentBalance are written as plain Decimal members, without the money form that
// the requests name.
template <>
inline constexpr auto describe<tr::CustomerRecord> = record<tr::CustomerRecord>(
    "CustomerRecord", req<&tr::CustomerRecord::id>("id"),
    req<&tr::CustomerRecord::tenant_id>("tenantId"), req<&tr::CustomerRecord::code>("code"),
    req<&tr::CustomerRecord::name>("name"), req<&tr::CustomerRecord::customer_type>("customerType"),
    opt<&tr::CustomerRecord::price_level_id>("priceLevelId", kPartyOmitted),
    req<&tr::CustomerRecord::contact>("contact"),
    opt<&tr::CustomerRecord::address>("address", kPartyOmitted),
    opt<&tr::CustomerRecord::tax_id>("taxId", kPartyOmitted),
    req<&tr::CustomerRecord::invoice_numbers>("invoiceNumbers"),
    req<&tr::CustomerRecord::credit_limit>("creditLimit"),
    req<&tr::CustomerRecord::current_balance>("currentBalance"),
    opt<&tr::CustomerRecord::notes>("notes", kPartyOmitted),
    req<&tr::CustomerRecord::status>("status"), req<&tr::CustomerRecord::version>("version"),
    req<&tr::CustomerRecord::created_at>("createdAt"),
    req<&tr::CustomerRecord::updated_at>("updatedAt"));

// Keys are snake_case to match the row, so tenantId of the result record is "tenant_id" here. The
// optional fields do not take kPartyOmitted, which means an absent tax id is not handled as it is
// in CustomerRecord.
template <>
inline constexpr auto describe<tr::CustomerRow> = record<tr::CustomerRow>(
    "CustomerRow", req<&tr::CustomerRow::id>("id"), req<&tr::CustomerRow::tenant_id>("tenant_id"),
    req<&tr::CustomerRow::code>("code"), req<&tr::CustomerRow::name>("name"),
    req<&tr::CustomerRow::customer_type>("customer_type"),
    opt<&tr::CustomerRow::price_level_id>("price_level_id"),
    req<&tr::CustomerRow::contact>("contact"), opt<&tr::CustomerRow::address>("address"),
    opt<&tr::CustomerRow::tax_id>("tax_id"),
    req<&tr::CustomerRow::invoice_numbers>("invoice_numbers"),
    req<&tr::CustomerRow::credit_limit>("credit_limit"),
    req<&tr::CustomerRow::current_balance>("current_balance"),
    opt<&tr::CustomerRow::notes>("notes"), req<&tr::CustomerRow::status>("status"),
    req<&tr::CustomerRow::version>("version"), opt<&tr::CustomerRow::deleted_at>("deleted_at"),
    req<&tr::CustomerRow::created_at>("created_at"),
    req<&tr::CustomerRow::updated_at>("updated_at"));

// paymentTermsDays and currencyCode are required although the members have usable C++ defaults, 0
// and an empty string: the caller has to state them.
template <>
inline constexpr auto describe<tr::CreateSupplierRequest> = record<tr::CreateSupplierRequest>(
    "CreateSupplierRequest", req<&tr::CreateSupplierRequest::name>("name"),
    opt<&tr::CreateSupplierRequest::contact_person>("contactPerson"),
    req<&tr::CreateSupplierRequest::contact>("contact"),
    opt<&tr::CreateSupplierRequest::website>("website"),
    opt<&tr::CreateSupplierRequest::tax_id>("taxId"),
    opt<&tr::CreateSupplierRequest::address>("address"),
    req<&tr::CreateSupplierRequest::payment_terms_days>("paymentTermsDays"),
    req<&tr::CreateSupplierRequest::currency_code>("currencyCode"),
    opt<&tr::CreateSupplierRequest::notes>("notes"));

// A patch that holds only a version passes the presence check, as nothing else is required.
template <>
inline constexpr auto describe<tr::UpdateSupplierRequest> = record<tr::UpdateSupplierRequest>(
    "UpdateSupplierRequest", opt<&tr::UpdateSupplierRequest::name>("name"),
    opt<&tr::UpdateSupplierRequest::contact_person>("contactPerson"),
    opt<&tr::UpdateSupplierRequest::contact>("contact"),
    opt<&tr::UpdateSupplierRequest::website>("website"),
    opt<&tr::UpdateSupplierRequest::tax_id>("taxId"),
    opt<&tr::UpdateSupplierRequest::address>("address"),
    opt<&tr::UpdateSupplierRequest::payment_terms_days>("paymentTermsDays"),
    opt<&tr::UpdateSupplierRequest::currency_code>("currencyCode"),
    opt<&tr::UpdateSupplierRequest::notes>("notes"),
    opt<&tr::UpdateSupplierRequest::status>("status"),
    req<&tr::UpdateSupplierRequest::version>("version"));

template <>
inline constexpr auto describe<tr::SupplierFilter> = record<tr::SupplierFilter>(
    "SupplierFilter", opt<&tr::SupplierFilter::status>("status"),
    opt<&tr::SupplierFilter::search>("search"), req<&tr::SupplierFilter::page>("page"),
    req<&tr::SupplierFilter::page_size>("pageSize"));

// Uses kPartyOmitted on the same grounds as the customer record; contact is required as an object
// even when all its channels are absent.
template <>
inline constexpr auto describe<tr::SupplierRecord> = record<tr::SupplierRecord>(
    "SupplierRecord", req<&tr::SupplierRecord::id>("id"),
    req<&tr::SupplierRecord::tenant_id>("tenantId"), req<&tr::SupplierRecord::code>("code"),
    req<&tr::SupplierRecord::name>("name"),
    opt<&tr::SupplierRecord::contact_person>("contactPerson", kPartyOmitted),
    req<&tr::SupplierRecord::contact>("contact"),
    opt<&tr::SupplierRecord::website>("website", kPartyOmitted),
    opt<&tr::SupplierRecord::tax_id>("taxId", kPartyOmitted),
    opt<&tr::SupplierRecord::address>("address", kPartyOmitted),
    req<&tr::SupplierRecord::payment_terms_days>("paymentTermsDays"),
    req<&tr::SupplierRecord::currency_code>("currencyCode"),
    req<&tr::SupplierRecord::current_balance>("currentBalance"),
    opt<&tr::SupplierRecord::notes>("notes", kPartyOmitted),
    req<&tr::SupplierRecord::status>("status"), req<&tr::SupplierRecord::version>("version"),
    req<&tr::SupplierRecord::created_at>("createdAt"),
    req<&tr::SupplierRecord::updated_at>("updatedAt"));

// contact and address are written by their own descriptors, so the snake_case keys apply to the
// row's own level and not to "postalCode" inside the address.
template <>
inline constexpr auto describe<tr::SupplierRow> = record<tr::SupplierRow>(
    "SupplierRow", req<&tr::SupplierRow::id>("id"), req<&tr::SupplierRow::tenant_id>("tenant_id"),
    req<&tr::SupplierRow::code>("code"), req<&tr::SupplierRow::name>("name"),
    opt<&tr::SupplierRow::contact_person>("contact_person"),
    req<&tr::SupplierRow::contact>("contact"), opt<&tr::SupplierRow::website>("website"),
    opt<&tr::SupplierRow::tax_id>("tax_id"), opt<&tr::SupplierRow::address>("address"),
    req<&tr::SupplierRow::payment_terms_days>("payment_terms_days"),
    req<&tr::SupplierRow::currency_code>("currency_code"),
    req<&tr::SupplierRow::current_balance>("current_balance"),
    opt<&tr::SupplierRow::notes>("notes"), req<&tr::SupplierRow::status>("status"),
    req<&tr::SupplierRow::version>("version"), opt<&tr::SupplierRow::deleted_at>("deleted_at"),
    req<&tr::SupplierRow::created_at>("created_at"),
    req<&tr::SupplierRow::updated_at>("updated_at"));

// Each key is the camelCase form of its member, for example stock_snapshots_recomputed as
// "stockSnapshotsRecomputed". As the answer comes from the cloud, a renamed key has to change on
// both sides at once.
template <>
inline constexpr auto describe<tr::CustomerPurgeSummary> = record<tr::CustomerPurgeSummary>(
    "CustomerPurgeSummary", req<&tr::CustomerPurgeSummary::customers>("customers"),
    req<&tr::CustomerPurgeSummary::quotations>("quotations"),
    req<&tr::CustomerPurgeSummary::quotation_items>("quotationItems"),
    req<&tr::CustomerPurgeSummary::quotation_charges>("quotationCharges"),
    req<&tr::CustomerPurgeSummary::sales_orders>("salesOrders"),
    req<&tr::CustomerPurgeSummary::sales_order_items>("salesOrderItems"),
    req<&tr::CustomerPurgeSummary::sales_order_charges>("salesOrderCharges"),
    req<&tr::CustomerPurgeSummary::sales_order_bill_salesmen>("salesOrderBillSalesmen"),
    req<&tr::CustomerPurgeSummary::deliveries>("deliveries"),
    req<&tr::CustomerPurgeSummary::delivery_items>("deliveryItems"),
    req<&tr::CustomerPurgeSummary::delivery_activity>("deliveryActivity"),
    req<&tr::CustomerPurgeSummary::sales_returns>("salesReturns"),
    req<&tr::CustomerPurgeSummary::sales_return_items>("salesReturnItems"),
    req<&tr::CustomerPurgeSummary::sales_return_activity>("salesReturnActivity"),
    req<&tr::CustomerPurgeSummary::transactions>("transactions"),
    req<&tr::CustomerPurgeSummary::transaction_allocations>("transactionAllocations"),
    req<&tr::CustomerPurgeSummary::commission_entries>("commissionEntries"),
    req<&tr::CustomerPurgeSummary::customer_points_ledger>("customerPointsLedger"),
    req<&tr::CustomerPurgeSummary::inventory_ledger>("inventoryLedger"),
    req<&tr::CustomerPurgeSummary::stock_snapshots_recomputed>("stockSnapshotsRecomputed"));

}  // namespace ferrovane::records
