/*
 * Maps employee status and pay type to their stored texts and back, with anything unrecognised
 * falling to active or monthly in both directions.
 */
#include "records/hr/employee_records.hpp"

namespace ferrovane::records::hr {

std::string_view text_of(EmployeeStatus status) {
  return status == EmployeeStatus::Inactive ? "inactive" : "active";
}

std::string_view text_of(PayType pay_type) {
  switch (pay_type) {
    case PayType::Daily:
      return "daily";
    case PayType::Hourly:
      return "hourly";
    case PayType::Monthly:
      // Leaves the switch for the shared return, which also covers a value outside the enum.
      break;
  }
  return "monthly";
}

EmployeeStatus employee_status_from_text(std::string_view text) {
  return text == "inactive" ? EmployeeStatus::Inactive : EmployeeStatus::Active;
}

PayType pay_type_from_text(std::string_view text) {
  if (text == "hourly") return PayType::Hourly;
  if (text == "daily") return PayType::Daily;
  return PayType::Monthly;
}

}  // namespace ferrovane::records::hr
