// The limits of records that devices write apart, each declared once: the
// command that makes such a record asks the declaration on one device, and
// the server's push check asks it of the rows all devices sent, so that what
// one device refuses (a quotation made into a second order) two devices
// apart cannot do either.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace ferrovane::domain::shared::limits {

// One live record of `table` for each value of `column`: a second live row
// naming the same value is refused.
struct OnePer {
  std::string_view table;
  std::string_view column;
  std::string_view record;  // the record's name in texts: "sales order"
  std::string_view per;     // what the column names: "quotation"
};

// A quotation is made into one sales order.
inline constexpr OnePer kOneOrderPerQuotation{"sales_orders", "quotation_id", "sales order",
                                              "quotation"};

inline constexpr std::array<OnePer, 1> kOnePerRules = {kOneOrderPerQuotation};

// Every declared one-per limit.
inline std::span<const OnePer> one_per_rules() {
  return kOnePerRules;
}

}  // namespace ferrovane::domain::shared::limits
