/*
 * Converts a mark's daily results between the records used in memory and the JSON text kept in
 * storage. Both directions copy element by element, preserving order and duplicates.
 */
#include "records/hr/evaluation_records.hpp"

#include <utility>

namespace ferrovane::records::hr {

std::string daily_results_json(const std::vector<EvaluationDailyResultRecord>& results) {
  std::vector<StoredEvaluationDailyResult> stored;
  stored.reserve(results.size());
  for (const auto& r : results) stored.push_back({r.evaluation_date, r.met});
  return write_text(stored);
}

domain::shared::Result<std::vector<EvaluationDailyResultRecord>> read_daily_results_json(
    std::string_view text) {
  auto read = read_text<std::vector<StoredEvaluationDailyResult>>(text);
  // The parser's error is passed on unchanged and no partial list is returned.
  if (!read) return domain::shared::fail(read.error());
  std::vector<EvaluationDailyResultRecord> out;
  out.reserve(read.value().size());
  for (auto& r : read.value()) out.push_back({std::move(r.evaluation_date), r.met});
  return out;
}

}  // namespace ferrovane::records::hr
