// Contact channels and postal address of customers and suppliers, read inside
// their requests and written inside their result records.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace ferrovane::records::trading {

// Each channel may be missing on its own, so a contact with all three absent is still a valid
// value.
struct CustomerContact {
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> mobile;

  // Compares member by member. Two absent emails are equal, but an absent email and an empty
  // string are not.
  friend bool operator==(const CustomerContact&, const CustomerContact&) = default;
};

// Has a fax, which customers lack; the two contact types are separate and do not convert into each
// other.
struct SupplierContact {
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> mobile;
  std::optional<std::string> fax;

  friend bool operator==(const SupplierContact&, const SupplierContact&) = default;
};

struct Address {
  std::optional<std::string> line1;
  std::optional<std::string> line2;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  // The one part that is not optional: its key is required whenever an address is given, while a
  // customer or supplier may have no address at all.
  std::string country;

  friend bool operator==(const Address&, const Address&) = default;
};

}  // namespace ferrovane::records::trading

namespace ferrovane::records {

template <>
inline constexpr auto describe<trading::CustomerContact> = record<trading::CustomerContact>(
    "CustomerContact", opt<&trading::CustomerContact::email>("email"),
    opt<&trading::CustomerContact::phone>("phone"),
    opt<&trading::CustomerContact::mobile>("mobile"));

template <>
inline constexpr auto describe<trading::SupplierContact> = record<trading::SupplierContact>(
    "SupplierContact", opt<&trading::SupplierContact::email>("email"),
    opt<&trading::SupplierContact::phone>("phone"),
    opt<&trading::SupplierContact::mobile>("mobile"), opt<&trading::SupplierContact::fax>("fax"));

// The same keys serve every parent, so an address nested in a snake_case CustomerRow or
// SupplierRow still writes "postalCode".
template <>
inline constexpr auto describe<trading::Address> = record<trading::Address>(
    "Address", opt<&trading::Address::line1>("line1"), opt<&trading::Address::line2>("line2"),
    opt<&trading::Address::city>("city"), opt<&trading::Address::state>("state"),
    opt<&trading::Address::postal_code>("postalCode"), req<&trading::Address::country>("country"));

}  // namespace ferrovane::records
