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

#include <functional>
#include <string>

#include "persistence/db/pool.hpp"

namespace ferrovane::bench::reporting {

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
