// Scoring an employee evaluation: pure rules, no database.
//
// An evaluation scores one employee for one period against the tenant's
// active categories. A category's marks come, in this order of preference,
// from its day-by-day results (marks = max x met days / days, two places,
// halves to even), from the marks the request names (the last value given
// for a category holds), from the stored evaluation's mark, or are 0. The
// total picks the first grade band (sort order, then label) whose range holds
// it; without one the grade is "Unranked" with no bonus.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "records/hr/evaluation_records.hpp"

namespace ferrovane::application::hr::evaluations {

inline constexpr std::string_view kUnranked = "Unranked";

// A calendar day as "YYYY-MM-DD": a four-digit year and a one- or two-digit
// month and day of a real date ("2024-3-1" reads as "2024-03-01"); nothing
// for anything else.
std::optional<std::string> normalized_day(std::string_view text);

// Each category's day-by-day results after applying `inputs` to the stored
// marks' results: a flag given sets that day (a later one for the same day
// wins), a day without a flag is cleared (the category keeps its entry, even
// when emptied; a category without stored results gets none). Days are in
// ascending date order.
std::map<domain::shared::Uuid, std::vector<records::hr::EvaluationDailyResultRecord>>
merge_daily_results(const std::vector<records::hr::EvaluationMarkRecord>& stored,
                    const std::vector<records::hr::DailyResultEntryRequest>& inputs);

// The first band holding `score` (min_score <= score, and score <= max_score
// when the band has one), or none.
const records::hr::EvaluationGradeBandRecord* resolve_grade_band(
    const domain::shared::Decimal& score,
    const std::vector<records::hr::EvaluationGradeBandRecord>& bands);

struct ScoredMarks {
  std::vector<records::hr::EvaluationMarkRecord> marks;
  domain::shared::Decimal total;
};

// The marks of the active categories in sort order, each with its merged
// day-by-day results. Throws HrError Validation "marks for '<name>' must be
// between 0 and <max>" for the first category whose marks leave its range.
// Inactive and unknown categories get no mark.
ScoredMarks score_marks(const std::vector<records::hr::EvaluationCategoryRecord>& categories,
                        const std::vector<records::hr::MarkEntryRequest>& requested,
                        const std::optional<records::hr::EmployeeEvaluationRecord>& stored,
                        const std::vector<records::hr::DailyResultEntryRequest>& daily_inputs);

}  // namespace ferrovane::application::hr::evaluations
