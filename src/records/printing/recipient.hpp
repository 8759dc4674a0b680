// One addressee of a WhatsApp document message; read as an element of the
// `recipients` argument and written in the contact list.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace ferrovane::records::printing {

struct Recipient {
  std::optional<std::string> name;
  std::string phone;

  friend bool operator==(const Recipient&, const Recipient&) = default;
};

}  // namespace ferrovane::records::printing

namespace ferrovane::records {

template <>
inline constexpr auto describe<printing::Recipient> =
    record<printing::Recipient>("Recipient", opt<&printing::Recipient::name>("name"),
                                req<&printing::Recipient::phone>("phone"));

}  // namespace ferrovane::records
