// The commission commands' arguments (the salesmen of one bill of a sales
// order) and answers (assignments, and the estimate of what each salesman
// earns on an order and has earned so far). Decimals travel as strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::trading {

// One salesman within an AssignSalesmenRequest. It carries no order or bill of its own: both stand
// once on the enclosing request and hold for its whole list.
struct SalesmanAssignmentInput {
  domain::shared::Uuid employee_id;
  std::string commission_type;  // read as text: the use case names unknown ones
  // Absent and zero are different inputs: an empty optional says no value was given, while a
  // Decimal of 0 is a given value.
  std::optional<domain::shared::Decimal> commission_value;
  std::optional<std::string> notes;
};

// The salesmen of one bill (none: the order level) replace its earlier ones.
struct AssignSalesmenRequest {
  domain::shared::Uuid sales_order_id;
  // One request covers one bill, so assignments for two bills of the same order take two requests.
  std::optional<std::string> bill_reference;
  // The key is required, so a caller states the list even when it has no entries.
  std::vector<SalesmanAssignmentInput> assignments;
};

// An assignment as the commands answer it. Beyond the input's four fields it has its own id, the
// tenant, the order and bill it belongs to, a version and both timestamps.
struct SalesmanAssignmentRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid sales_order_id;
  std::optional<std::string> bill_reference;
  domain::shared::Uuid employee_id;
  // Plain text as in the input, so this record can carry a type that no enum in this header lists.
  std::string commission_type;
  std::optional<domain::shared::Decimal> commission_value;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// Ties its amounts to one assignment through assignment_id; the order, employee and bill are
// repeated so that a reader need not look the assignment up.
struct CommissionEstimate {
  domain::shared::Uuid sales_order_id;
  domain::shared::Uuid assignment_id;
  domain::shared::Uuid employee_id;
  std::optional<std::string> bill_reference;
  // Optional, unlike the two amounts below: a missing share is not the same answer as a share of 0
  // percent.
  std::optional<domain::shared::Decimal> effective_share_percent;
  domain::shared::Decimal estimated_amount;
  // Required beside the estimate, so a salesman who has earned nothing yet is reported with an
  // amount of zero and not with a missing key.
  domain::shared::Decimal earned_amount;
};

}  // namespace ferrovane::records::trading

namespace ferrovane::records {

// Specializations must stand in a namespace that encloses their primary template, which is why the
// trading namespace is closed and ferrovane::records reopened. This one comes before the
// request's, whose list is made of these inputs.
template <>
inline constexpr auto describe<trading::SalesmanAssignmentInput> =
    record<trading::SalesmanAssignmentInput>(
        "SalesmanAssignmentInput",
        req<&trading::SalesmanAssignmentInput::employee_id>("employeeId"),
        req<&trading::SalesmanAssignmentInput::commission_type>("commissionType"),
        opt<&trading::SalesmanAssignmentInput::commission_value>("commissionValue",
                                                                 {.array_default = true}),
        opt<&trading::SalesmanAssignmentInput::notes>("notes", {.array_default = true}));

// The order id is marked as naming a record of sales_orders; the employee ids inside the
// assignments carry no such mark.
template <>
inline constexpr auto describe<trading::AssignSalesmenRequest> =
    record<trading::AssignSalesmenRequest>(
        "AssignSalesmenRequest",
        req<&trading::AssignSalesmenRequest::sales_order_id>(
            "salesOrderId", {.meaning = names_record("sales_orders")}),
        opt<&trading::AssignSalesmenRequest::bill_reference>("billReference",
                                                             {.array_default = true}),
        req<&trading::AssignSalesmenRequest::assignments>("assignments"));

// The three optional fields use Absence::omitted here, whereas the input's descriptor sets
// array_default for its own. Answers and arguments therefore need their options chosen separately.
template <>
inline constexpr auto describe<trading::SalesmanAssignmentRecord> =
    record<trading::SalesmanAssignmentRecord>(
        "SalesmanAssignmentRecord", req<&trading::SalesmanAssignmentRecord::id>("id"),
        req<&trading::SalesmanAssignmentRecord::tenant_id>("tenantId"),
        req<&trading::SalesmanAssignmentRecord::sales_order_id>("salesOrderId"),
        opt<&trading::SalesmanAssignmentRecord::bill_reference>("billReference",
                                                                {.absence = Absence::omitted}),
        req<&trading::SalesmanAssignmentRecord::employee_id>("employeeId"),
        req<&trading::SalesmanAssignmentRecord::commission_type>("commissionType"),
        opt<&trading::SalesmanAssignmentRecord::commission_value>("commissionValue",
                                                                  {.absence = Absence::omitted}),
        opt<&trading::SalesmanAssignmentRecord::notes>("notes", {.absence = Absence::omitted}),
        req<&trading::SalesmanAssignmentRecord::version>("version"),
        req<&trading::SalesmanAssignmentRecord::created_at>("createdAt"),
        req<&trading::SalesmanAssignmentRecord::updated_at>("updatedAt"));

// billReference and effectiveSharePercent keep the default absence handling, without the
// Absence::omitted that SalesmanAssignmentRecord sets. A change to one descriptor does not carry
// over to the other.
template <>
inline constexpr auto describe<trading::CommissionEstimate> = record<trading::CommissionEstimate>(
    "CommissionEstimate", req<&trading::CommissionEstimate::sales_order_id>("salesOrderId"),
    req<&trading::CommissionEstimate::assignment_id>("assignmentId"),
    req<&trading::CommissionEstimate::employee_id>("employeeId"),
    opt<&trading::CommissionEstimate::bill_reference>("billReference"),
    opt<&trading::CommissionEstimate::effective_share_percent>("effectiveSharePercent"),
    req<&trading::CommissionEstimate::estimated_amount>("estimatedAmount"),
    req<&trading::CommissionEstimate::earned_amount>("earnedAmount"));

}  // namespace ferrovane::records
