/*
 * Converts customer types and party statuses to and from their stored texts, and turns result
 * records into the row images kept for the audit. Both directions of the text conversion are
 * total: whatever matches no listed case becomes retail or active. The row images are plain member
 * copies with an empty deletion time, and nothing here keeps state.
 */
#include "records/trading/party_records.hpp"

namespace ferrovane::records::trading {

std::string_view text_of(CustomerType type) {
  switch (type) {
    case CustomerType::Wholesale:
      return "wholesale";
    case CustomerType::Contractor:
      return "contractor";
    case CustomerType::Distributor:
      return "distributor";
    // Without a default label, compilers that check switches over enums can point out a newly
    // added type that has no case here.
    case CustomerType::Retail:
      break;
  }
  return "retail";
}

std::string_view text_of(PartyStatus status) {
  switch (status) {
    case PartyStatus::Inactive:
      return "inactive";
    case PartyStatus::Blocked:
      return "blocked";
    case PartyStatus::Active:
      break;
  }
  return "active";
}

// The comparison is exact: "wholesale" gives Wholesale, but "Wholesale" and an empty text give
// Retail.
CustomerType customer_type_from_text(std::string_view text) {
  if (text == "wholesale") return CustomerType::Wholesale;
  if (text == "contractor") return CustomerType::Contractor;
  if (text == "distributor") return CustomerType::Distributor;
  return CustomerType::Retail;
}

PartyStatus party_status_from_text(std::string_view text) {
  if (text == "inactive") return PartyStatus::Inactive;
  if (text == "blocked") return PartyStatus::Blocked;
  return PartyStatus::Active;
}

CustomerRow row_image(const CustomerRecord& r) {
  // Initialized by position, so the order must follow CustomerRow. Swapping credit_limit with
  // current_balance, both Decimal, would still compile.
  return CustomerRow{r.id,
                     r.tenant_id,
                     r.code,
                     r.name,
                     r.customer_type,
                     r.price_level_id,
                     r.contact,
                     r.address,
                     r.tax_id,
                     r.invoice_numbers,
                     r.credit_limit,
                     r.current_balance,
                     r.notes,
                     r.status,
                     r.version,
                     std::nullopt,
                     r.created_at,
                     r.updated_at};
}

SupplierRow row_image(const SupplierRecord& r) {
  // std::nullopt stands in the place of deleted_at, between version and created_at; SupplierRecord
  // has no deletion time to copy.
  return SupplierRow{r.id,
                     r.tenant_id,
                     r.code,
                     r.name,
                     r.contact_person,
                     r.contact,
                     r.website,
                     r.tax_id,
                     r.address,
                     r.payment_terms_days,
                     r.currency_code,
                     r.current_balance,
                     r.notes,
                     r.status,
                     r.version,
                     std::nullopt,
                     r.created_at,
                     r.updated_at};
}

}  // namespace ferrovane::records::trading
