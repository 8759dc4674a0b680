// Employee evaluations: the scheme a tenant scores against (categories with
// their maximum marks, grade bands with their bonus percentage), the scored
// evaluations with their marks and day-by-day results, and the requests that
// write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::hr {

// One line of the scoring scheme. Evaluations refer to it by id but also keep their own copy of
// its name and maximum, see EvaluationMarkRecord.
struct EvaluationCategoryRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string name;
  domain::shared::Decimal max_marks;
  std::int32_t sort_order = 0;
  // Lets a category be switched off while its row, and the id that marks refer to, remains.
  bool is_active = true;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::int64_t version = 0;
};

// A score range with the label and bonus percentage that go with it. The struct does not check
// that bands are ordered, free of gaps or free of overlaps; code choosing a band must not assume
// it from the type.
struct EvaluationGradeBandRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string label;
  // Always present, unlike max_score: a top band can be open upwards, but each band needs a lower
  // bound.
  domain::shared::Decimal min_score;
  std::optional<domain::shared::Decimal> max_score;  // none: no upper bound
  std::optional<std::string> meaning;
  domain::shared::Decimal bonus_percentage;
  std::int32_t sort_order = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::int64_t version = 0;
};

// One category's met / not-met flag on one day.
struct EvaluationDailyResultRecord {
  // Kept as text, not as a date type, so nothing at this level rejects a malformed day.
  std::string evaluation_date;  // "YYYY-MM-DD"
  bool met = false;
};

// The marks of one category within an evaluation, together with the days behind them.
struct EvaluationMarkRecord {
  domain::shared::Uuid category_id;
  // Label and maximum are held by value beside the id, so a mark stays readable on its own: 8
  // awarded out of a snapshot of 10 still reads as 8 of 10 if the category's maximum later becomes
  // 20.
  std::string category_label_snapshot;
  domain::shared::Decimal max_marks_snapshot;
  domain::shared::Decimal marks_awarded;
  // Belongs to this mark's category, which is why its elements carry no category id. It may be
  // empty.
  std::vector<EvaluationDailyResultRecord> daily_results;
};

// A scored evaluation of one employee for one period. It holds the outcome (score, grade, bonus)
// as stored values next to the marks, so changing marks means the outcome fields have to be
// brought up to date as well.
struct EmployeeEvaluationRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid employee_id;
  std::string period_start;
  std::string period_end;
  domain::shared::Decimal working_days;
  // Optional: an evaluation may have no recorded evaluator.
  std::optional<domain::shared::Uuid> evaluator_user_id;
  domain::shared::Decimal total_score;
  // May be empty while grade_label_snapshot is always a string, so display code should rely on the
  // label and not on looking up the band.
  std::optional<domain::shared::Uuid> grade_band_id;
  std::string grade_label_snapshot;
  // The percentage is kept along with the resulting amount, so later edits to the grade band do
  // not alter what this record says.
  domain::shared::Decimal bonus_percentage;
  domain::shared::Decimal bonus_amount;
  std::optional<std::string> notes;
  std::vector<EvaluationMarkRecord> marks;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::int64_t version = 0;
};

// Serves both creation and change: without an id it describes a new category, with one it
// addresses an existing category.
struct UpsertEvaluationCategoryRequest {
  std::optional<domain::shared::Uuid> id;  // none: a new category
  std::string name;
  domain::shared::Decimal max_marks;
  std::int32_t sort_order = 0;
  bool is_active = true;
  // Defaults to 0 so that a request for a new category, which has no version yet, can leave it
  // out.
  std::int64_t version = 0;
};

// Same pattern as the category request, with an optional id and a defaulted version. An absent
// max_score again means a band without an upper bound, so a client editing a bounded band should
// send the bound again.
struct UpsertEvaluationGradeBandRequest {
  std::optional<domain::shared::Uuid> id;
  std::string label;
  domain::shared::Decimal min_score;
  std::optional<domain::shared::Decimal> max_score;
  std::optional<std::string> meaning;
  domain::shared::Decimal bonus_percentage;
  std::int32_t sort_order = 0;
  std::int64_t version = 0;
};

// Both ends of the period are required; leaving out the employee leaves the query unrestricted by
// employee.
struct EvaluationPeriodQuery {
  std::string period_start;
  std::string period_end;
  std::optional<domain::shared::Uuid> employee_id;
};

// Only the category and the marks are sent. The label and maximum snapshots of the stored mark are
// not the client's to supply.
struct MarkEntryRequest {
  domain::shared::Uuid category_id;
  domain::shared::Decimal marks_awarded;
};

// Names its category itself because the request's list is flat, unlike the stored results, which
// sit inside their mark.
struct DailyResultEntryRequest {
  domain::shared::Uuid category_id;
  std::string evaluation_date;
  // Optional so that three wishes stay apart: true records the day as met, false as not met, and
  // absent removes the entry. Replacing it with a plain bool would lose the removal.
  std::optional<bool> met;  // none: clear that day
};

// Everything a client may state about an evaluation. Total score, grade and bonus are missing on
// purpose of the format: they appear only in EmployeeEvaluationRecord.
struct UpsertEmployeeEvaluationRequest {
  domain::shared::Uuid employee_id;
  std::string period_start;
  std::string period_end;
  std::vector<MarkEntryRequest> marks;
  // One flat list across all categories. Three entries, two for category A and one for category B,
  // correspond to two results under A's mark and one under B's in the record.
  std::vector<DailyResultEntryRequest> daily_results;
  // Optional here but required in the record, so a figure has to be determined when the client
  // gives none.
  std::optional<domain::shared::Decimal> working_days;
  std::optional<std::string> notes;
};

// Groups evaluations of several employees. Each entry has its own required period besides the one
// given here, and the type does not force them to agree.
struct BulkUpsertEvaluationDayRequest {
  std::string period_start;
  std::string period_end;
  std::vector<UpsertEmployeeEvaluationRequest> entries;
};

// One element of the stored form of a mark's day-by-day results (the column
// daily_results_json), keyed as the server keeps it.
struct StoredEvaluationDailyResult {
  std::string evaluation_date;
  bool met = false;
};

// The stored form: a compact array of {"evaluation_date": ..., "met": ...} in
// list order, "[]" when empty.
std::string daily_results_json(const std::vector<EvaluationDailyResultRecord>& results);
// Reads the stored form: elements as objects with both keys in any order
// (other keys ignored) or as [date, met] pairs. A missing or repeated key, a
// value of another kind or trailing text fails with the reason.
domain::shared::Result<std::vector<EvaluationDailyResultRecord>> read_daily_results_json(
    std::string_view text);

}  // namespace ferrovane::records::hr

namespace ferrovane::records {

namespace hre_ = hr;

// Applied to the optional fields of the stored records; optional fields in requests are described
// without it.
inline constexpr FieldOpts kEvaluationOmitted{.absence = Absence::omitted};

// Every field is required, including isActive and version, although the upsert request allows both
// to be left out.
template <>
inline constexpr auto describe<hre_::EvaluationCategoryRecord> =
    record<hre_::EvaluationCategoryRecord>(
        "EvaluationCategoryRecord", req<&hre_::EvaluationCategoryRecord::id>("id"),
        req<&hre_::EvaluationCategoryRecord::tenant_id>("tenantId"),
        req<&hre_::EvaluationCategoryRecord::name>("name"),
        req<&hre_::EvaluationCategoryRecord::max_marks>("maxMarks"),
        req<&hre_::EvaluationCategoryRecord::sort_order>("sortOrder"),
        req<&hre_::EvaluationCategoryRecord::is_active>("isActive"),
        req<&hre_::EvaluationCategoryRecord::created_at>("createdAt"),
        req<&hre_::EvaluationCategoryRecord::updated_at>("updatedAt"),
        req<&hre_::EvaluationCategoryRecord::version>("version"));

// maxScore and meaning are the only optional keys. With the omitted option, an open-ended band is
// shown by the missing maxScore key, so readers must handle its absence.
template <>
inline constexpr auto describe<hre_::EvaluationGradeBandRecord> =
    record<hre_::EvaluationGradeBandRecord>(
        "EvaluationGradeBandRecord", req<&hre_::EvaluationGradeBandRecord::id>("id"),
        req<&hre_::EvaluationGradeBandRecord::tenant_id>("tenantId"),
        req<&hre_::EvaluationGradeBandRecord::label>("label"),
        req<&hre_::EvaluationGradeBandRecord::min_score>("minScore"),
        opt<&hre_::EvaluationGradeBandRecord::max_score>("maxScore", kEvaluationOmitted),
        opt<&hre_::EvaluationGradeBandRecord::meaning>("meaning", kEvaluationOmitted),
        req<&hre_::EvaluationGradeBandRecord::bonus_percentage>("bonusPercentage"),
        req<&hre_::EvaluationGradeBandRecord::sort_order>("sortOrder"),
        req<&hre_::EvaluationGradeBandRecord::created_at>("createdAt"),
        req<&hre_::EvaluationGradeBandRecord::updated_at>("updatedAt"),
        req<&hre_::EvaluationGradeBandRecord::version>("version"));

// The outward form, keyed "evaluationDate". The stored form of the same two values is described
// separately below.
template <>
inline constexpr auto describe<hre_::EvaluationDailyResultRecord> =
    record<hre_::EvaluationDailyResultRecord>(
        "EvaluationDailyResultRecord",
        req<&hre_::EvaluationDailyResultRecord::evaluation_date>("evaluationDate"),
        req<&hre_::EvaluationDailyResultRecord::met>("met"));

// The keys are snake_case on purpose of storage, unlike the others here: this describes text
// already kept in a column. Switching to "evaluationDate" would make existing rows fail to read,
// because both keys are required.
template <>
inline constexpr auto describe<hre_::StoredEvaluationDailyResult> =
    record<hre_::StoredEvaluationDailyResult>(
        "EvaluationDailyResult",
        req<&hre_::StoredEvaluationDailyResult::evaluation_date>("evaluation_date"),
        req<&hre_::StoredEvaluationDailyResult::met>("met"));

// dailyResults is required, so a mark without any days is expressed by an empty list and not by a
// missing key.
template <>
inline constexpr auto describe<hre_::EvaluationMarkRecord> = record<hre_::EvaluationMarkRecord>(
    "EvaluationMarkRecord", req<&hre_::EvaluationMarkRecord::category_id>("categoryId"),
    req<&hre_::EvaluationMarkRecord::category_label_snapshot>("categoryLabelSnapshot"),
    req<&hre_::EvaluationMarkRecord::max_marks_snapshot>("maxMarksSnapshot"),
    req<&hre_::EvaluationMarkRecord::marks_awarded>("marksAwarded"),
    req<&hre_::EvaluationMarkRecord::daily_results>("dailyResults"));

// Nests the marks, and through them the daily results, so one evaluation travels as a single tree
// built from the descriptions above.
template <>
inline constexpr auto describe<hre_::EmployeeEvaluationRecord> =
    record<hre_::EmployeeEvaluationRecord>(
        "EmployeeEvaluationRecord", req<&hre_::EmployeeEvaluationRecord::id>("id"),
        req<&hre_::EmployeeEvaluationRecord::tenant_id>("tenantId"),
        req<&hre_::EmployeeEvaluationRecord::employee_id>("employeeId"),
        req<&hre_::EmployeeEvaluationRecord::period_start>("periodStart"),
        req<&hre_::EmployeeEvaluationRecord::period_end>("periodEnd"),
        req<&hre_::EmployeeEvaluationRecord::working_days>("workingDays"),
        opt<&hre_::EmployeeEvaluationRecord::evaluator_user_id>("evaluatorUserId",
                                                                kEvaluationOmitted),
        req<&hre_::EmployeeEvaluationRecord::total_score>("totalScore"),
        opt<&hre_::EmployeeEvaluationRecord::grade_band_id>("gradeBandId", kEvaluationOmitted),
        req<&hre_::EmployeeEvaluationRecord::grade_label_snapshot>("gradeLabelSnapshot"),
        req<&hre_::EmployeeEvaluationRecord::bonus_percentage>("bonusPercentage"),
        req<&hre_::EmployeeEvaluationRecord::bonus_amount>("bonusAmount"),
        opt<&hre_::EmployeeEvaluationRecord::notes>("notes", kEvaluationOmitted),
        req<&hre_::EmployeeEvaluationRecord::marks>("marks"),
        req<&hre_::EmployeeEvaluationRecord::created_at>("createdAt"),
        req<&hre_::EmployeeEvaluationRecord::updated_at>("updatedAt"),
        req<&hre_::EmployeeEvaluationRecord::version>("version"));

// Uses def for the fields with a usable default: when left out, sortOrder is 0, isActive is true
// and version is 0. Leaving out isActive therefore asks for an active category, even when the id
// names one that is switched off.
template <>
inline constexpr auto describe<hre_::UpsertEvaluationCategoryRequest> =
    record<hre_::UpsertEvaluationCategoryRequest>(
        "UpsertEvaluationCategoryRequest", opt<&hre_::UpsertEvaluationCategoryRequest::id>("id"),
        req<&hre_::UpsertEvaluationCategoryRequest::name>("name"),
        req<&hre_::UpsertEvaluationCategoryRequest::max_marks>("maxMarks"),
        def<&hre_::UpsertEvaluationCategoryRequest::sort_order>("sortOrder"),
        def<&hre_::UpsertEvaluationCategoryRequest::is_active>("isActive"),
        def<&hre_::UpsertEvaluationCategoryRequest::version>("version"));

// Label, minimum score and bonus percentage have no sensible default and are required; order and
// version fall back to 0.
template <>
inline constexpr auto describe<hre_::UpsertEvaluationGradeBandRequest> =
    record<hre_::UpsertEvaluationGradeBandRequest>(
        "UpsertEvaluationGradeBandRequest", opt<&hre_::UpsertEvaluationGradeBandRequest::id>("id"),
        req<&hre_::UpsertEvaluationGradeBandRequest::label>("label"),
        req<&hre_::UpsertEvaluationGradeBandRequest::min_score>("minScore"),
        opt<&hre_::UpsertEvaluationGradeBandRequest::max_score>("maxScore"),
        opt<&hre_::UpsertEvaluationGradeBandRequest::meaning>("meaning"),
        req<&hre_::UpsertEvaluationGradeBandRequest::bonus_percentage>("bonusPercentage"),
        def<&hre_::UpsertEvaluationGradeBandRequest::sort_order>("sortOrder"),
        def<&hre_::UpsertEvaluationGradeBandRequest::version>("version"));

// The employee filter is marked as naming an employees record, just like employeeId in the
// evaluation request.
template <>
inline constexpr auto describe<hre_::EvaluationPeriodQuery> = record<hre_::EvaluationPeriodQuery>(
    "EvaluationPeriodQuery", req<&hre_::EvaluationPeriodQuery::period_start>("periodStart"),
    req<&hre_::EvaluationPeriodQuery::period_end>("periodEnd"),
    opt<&hre_::EvaluationPeriodQuery::employee_id>("employeeId",
                                                   {.meaning = names_record("employees")}));

// Both fields are required: to leave a category unscored, omit its entry from the list.
template <>
inline constexpr auto describe<hre_::MarkEntryRequest> = record<hre_::MarkEntryRequest>(
    "MarkEntryRequest", req<&hre_::MarkEntryRequest::category_id>("categoryId"),
    req<&hre_::MarkEntryRequest::marks_awarded>("marksAwarded"));

// met is opt and not req because its absence carries a meaning of its own; making it required
// would reject requests that clear a day.
template <>
inline constexpr auto describe<hre_::DailyResultEntryRequest> =
    record<hre_::DailyResultEntryRequest>(
        "DailyResultEntryRequest", req<&hre_::DailyResultEntryRequest::category_id>("categoryId"),
        req<&hre_::DailyResultEntryRequest::evaluation_date>("evaluationDate"),
        opt<&hre_::DailyResultEntryRequest::met>("met"));

// marks and dailyResults may each be left out and then arrive as empty lists, so a request with
// only daily results is well formed. The handler sees no difference between a missing list and an
// empty one.
template <>
inline constexpr auto describe<hre_::UpsertEmployeeEvaluationRequest> =
    record<hre_::UpsertEmployeeEvaluationRequest>(
        "UpsertEmployeeEvaluationRequest",
        req<&hre_::UpsertEmployeeEvaluationRequest::employee_id>(
            "employeeId", {.meaning = names_record("employees")}),
        req<&hre_::UpsertEmployeeEvaluationRequest::period_start>("periodStart"),
        req<&hre_::UpsertEmployeeEvaluationRequest::period_end>("periodEnd"),
        def<&hre_::UpsertEmployeeEvaluationRequest::marks>("marks"),
        def<&hre_::UpsertEmployeeEvaluationRequest::daily_results>("dailyResults"),
        opt<&hre_::UpsertEmployeeEvaluationRequest::working_days>("workingDays"),
        opt<&hre_::UpsertEmployeeEvaluationRequest::notes>("notes"));

// Leaving out entries gives an empty list, so a request with nothing to store is still well
// formed.
template <>
inline constexpr auto describe<hre_::BulkUpsertEvaluationDayRequest> =
    record<hre_::BulkUpsertEvaluationDayRequest>(
        "BulkUpsertEvaluationDayRequest",
        req<&hre_::BulkUpsertEvaluationDayRequest::period_start>("periodStart"),
        req<&hre_::BulkUpsertEvaluationDayRequest::period_end>("periodEnd"),
        def<&hre_::BulkUpsertEvaluationDayRequest::entries>("entries"));

}  // namespace ferrovane::records
