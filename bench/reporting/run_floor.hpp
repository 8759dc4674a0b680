// The floor of a report run, shared by the report benches: the fewest
// statements that give a run's answer and do its required work. A run
// (`reporting_run_report`) reads the signed-in session, checks
// "report:export", reads the report's definition, runs the report's
// statements, checks "product:cost_read" (a reader without it gets the cost
// columns stripped) and inserts its run record in a write transaction of its
// own, committed before it answers. The floor makes those same reads and that
// write, with the report's statements in the middle, on the bench's own
// thread and the application's pool.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "persistence/db/pool.hpp"

namespace ferrovane::bench::reporting {

// The day, month and year every report bench runs a report over.
struct ReportRange {
  const char* name;
  const char* from;
  const char* to;
};
inline const std::vector<ReportRange> kReportRanges{{"day", "2025-03-14", "2025-03-14"},
                                                    {"month", "2025-03-01", "2025-03-31"},
                                                    {"year", "2025-01-01", "2025-12-31"}};

// Rounds of a measured pair: at least `at_least`, more for a quick call
// (about 1.5 s of calls, at most 101), so that the median of a call of a
// fraction of a millisecond stands above a shared machine's noise; `first`
// is the seconds of a first call.
inline int quick_rounds(int at_least, double first) {
  return std::max(at_least, std::min(101, static_cast<int>(1.5 / first)));
}

class RunFloor {
 public:
  // `report_id`: the definition's id; `parameters`: the run's parameters as
  // JSON text (the record keeps them).
  RunFloor(persistence::db::Pool& pool, std::string report_id, std::string parameters);

  // The whole floor around `statements` (the report's own statements).
  void call(const std::function<void()>& statements);
  // The run record alone: BEGIN IMMEDIATE, the insert, COMMIT. Its commit
  // makes every other connection start its next read with a fresh page
  // cache, as the previous run's record does for a run.
  void record_run();

 private:
  persistence::db::Pool& pool_;
  std::string report_id_;
  std::string parameters_;
};

}  // namespace ferrovane::bench::reporting
