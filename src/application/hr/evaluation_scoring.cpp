/*
 * Turns evaluation categories, requested marks and daily met-or-missed results into scored marks
 * and a total, without any database access. score_marks drives the work: it merges stored and new
 * daily results, then picks one source of marks for each active category. Daily results outrank
 * requested marks, which outrank the marks stored earlier. Dates are map keys compared as text, so
 * they must already be in the form normalized_day produces.
 */
#include "application/hr/evaluation_scoring.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "domain/errors/area_errors.hpp"

namespace ferrovane::application::hr::evaluations {

namespace {

using domain::errors::HrError;
using domain::shared::Decimal;
using domain::shared::Uuid;
namespace rh = records::hr;

// The digit test refuses signs and blanks, and the length bounds keep the value small. When the
// text is refused early, out is left as it was.
bool read_number(std::string_view text, std::size_t min_digits, std::size_t max_digits,
                 unsigned& out) {
  if (text.size() < min_digits || text.size() > max_digits) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Holds for 0 to 99 only: 7 gives "07" and 31 gives "31", while 100 would produce a character that
// is not a digit.
std::string two_digits(unsigned n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

std::optional<std::string> normalized_day(std::string_view text) {
  const auto first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  unsigned year = 0, month = 0, day = 0;
  // The year needs exactly four digits and may not be 0000; month and day take one or two. A third
  // hyphen falls into the day part and fails its digit test.
  if (!read_number(text.substr(0, first), 4, 4, year) ||
      !read_number(text.substr(first + 1, second - first - 1), 1, 2, month) ||
      !read_number(text.substr(second + 1), 1, 2, day) || year == 0) {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(year)),
                                        std::chrono::month(month), std::chrono::day(day)};
  // Checks the real calendar, so "2024-2-29" becomes "2024-02-29" while "2023-2-29" is refused.
  if (!ymd.ok()) return std::nullopt;
  return std::string(text.substr(0, first)) + "-" + two_digits(month) + "-" + two_digits(day);
}

std::map<Uuid, std::vector<rh::EvaluationDailyResultRecord>> merge_daily_results(
    const std::vector<rh::EvaluationMarkRecord>& stored,
    const std::vector<rh::DailyResultEntryRequest>& inputs) {
  // Dates compare as texts; the "YYYY-MM-DD" form orders them by calendar.
  std::map<Uuid, std::map<std::string, bool>> days;
  for (const auto& mark : stored) {
    // Categories without daily results stay out of the map, because score_marks treats presence in
    // it as a sign that the marks come from days.
    if (mark.daily_results.empty()) continue;
    auto& entry = days[mark.category_id];
    for (const auto& r : mark.daily_results) entry[r.evaluation_date] = r.met;
  }
  // Inputs apply in order over the stored days, so the last one for a category and date wins. An
  // input without a met value removes that date.
  for (const auto& input : inputs) {
    if (input.met) {
      days[input.category_id][input.evaluation_date] = *input.met;
    } else if (auto it = days.find(input.category_id); it != days.end()) {
      // Removing the last date leaves the category in the map with an empty list. score_marks then
      // does not fall back to requested or stored marks for it. A removal for an unknown category
      // adds nothing.
      it->second.erase(input.evaluation_date);
    }
  }
  std::map<Uuid, std::vector<rh::EvaluationDailyResultRecord>> out;
  for (const auto& [category, dates] : days) {
    auto& list = out[category];
    list.reserve(dates.size());
    for (const auto& [date, met] : dates) list.push_back({date, met});
  }
  return out;
}

const rh::EvaluationGradeBandRecord* resolve_grade_band(
    const Decimal& score, const std::vector<rh::EvaluationGradeBandRecord>& bands) {
  // Both ends are inclusive and the first match wins, so order matters where bands touch. A band
  // without a maximum is open above. With bands 80 to 89 and 90 upward, 89.5 matches neither and
  // gives null. The result points into the caller's vector and is valid only while that vector is
  // unchanged.
  for (const auto& band : bands) {
    if (band.min_score <= score && (!band.max_score || score <= *band.max_score)) return &band;
  }
  return nullptr;
}

ScoredMarks score_marks(const std::vector<rh::EvaluationCategoryRecord>& categories,
                        const std::vector<rh::MarkEntryRequest>& requested,
                        const std::optional<rh::EmployeeEvaluationRecord>& stored,
                        const std::vector<rh::DailyResultEntryRequest>& daily_inputs) {
  static const std::vector<rh::EvaluationMarkRecord> kNone;
  auto daily = merge_daily_results(stored ? stored->marks : kNone, daily_inputs);
  std::map<Uuid, Decimal> asked;
  for (const auto& m : requested) asked[m.category_id] = m.marks_awarded;  // the last one holds
  std::map<Uuid, Decimal> kept;
  if (stored) {
    for (const auto& m : stored->marks) kept[m.category_id] = m.marks_awarded;
  }

  std::vector<const rh::EvaluationCategoryRecord*> active;
  for (const auto& c : categories)
    if (c.is_active) active.push_back(&c);
  // The stable sort keeps categories with equal sort order in the order they were passed in.
  // Inactive ones are already gone, so marks asked or stored for them have no effect.
  std::stable_sort(active.begin(), active.end(),
                   [](const auto* a, const auto* b) { return a->sort_order < b->sort_order; });

  ScoredMarks out;
  for (const auto* c : active) {
    Decimal marks;
    std::vector<rh::EvaluationDailyResultRecord> results;
    if (auto it = daily.find(c->id); it != daily.end()) {
      results = std::move(it->second);
      const auto met =
          std::count_if(results.begin(), results.end(), [](const auto& r) { return r.met; });
      // Guards the division: a category whose days were all removed has a count of zero.
      if (!results.empty()) {
        // Marks are the share of days met: with a maximum of 10 and 2 of 3 days met, 20 / 3 gives
        // 6.67. Ties go to the even digit, so 0.125 becomes 0.12.
        marks = Decimal::round_half_even((c->max_marks * Decimal(static_cast<std::int64_t>(met))) /
                                             Decimal(static_cast<std::int64_t>(results.size())),
                                         2);
      }
    } else if (auto a = asked.find(c->id); a != asked.end()) {
      marks = a->second;
    } else if (auto k = kept.find(c->id); k != kept.end()) {
      marks = k->second;
    }
    // Applies whatever the source, so stored marks of 8 are refused once the category's maximum
    // has dropped to 5.
    if (marks.is_negative() || marks > c->max_marks) {
      throw HrError(
          HrError::Variant::Validation,
          "marks for '" + c->name + "' must be between 0 and " + Decimal::to_text(c->max_marks));
    }
    out.total = out.total + marks;
    // The category's current name and maximum are copied in beside the marks, so the result can be
    // read without the category list.
    out.marks.push_back({c->id, c->name, c->max_marks, marks, std::move(results)});
  }
  return out;
}

}  // namespace ferrovane::application::hr::evaluations
