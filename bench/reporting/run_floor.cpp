/*
 * Replays in plain SQL the reads and the one write a report run makes around its statements, so
 * that a bench can time them without the engine. call() passes through the steps in a fixed order
 * and ends in record_run(), which can also be called alone.
 */
#include "run_floor.hpp"

#include "application/rbac/check_permission.hpp"
#include "bench_support.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::bench::reporting {

namespace db = persistence::db;
using domain::shared::Uuid;

RunFloor::RunFloor(db::Pool& pool, std::string report_id, std::string parameters)
    : pool_(pool), report_id_(std::move(report_id)), parameters_(std::move(parameters)) {}

void RunFloor::call(const std::function<void()>& statements) {
  static const Uuid tenant = Uuid::parse(kTenant).value();
  static const Uuid user = Uuid::parse(kUser).value();
  read_session(pool_);
  application::rbac::check(pool_, tenant, user, "report:export");
  pool_.fetch_one(
      "SELECT id, code, parameters_schema, required_permission FROM report_definitions WHERE "
      "tenant_id = $1 AND id = $2",
      texts({kTenant, report_id_}));
  statements();
  application::rbac::check(pool_, tenant, user, "product:cost_read");
  record_run();
}

void RunFloor::record_run() {
  auto tx = db::begin_write(pool_);
  // Each call makes a new v7 id, so repeated rounds add rows instead of colliding; the row count
  // and creation time are constants.
  tx.execute(
      "INSERT INTO report_runs (id, tenant_id, report_id, actor_user_id, parameters, format, "
      "row_count, status, version, created_at) VALUES ($1, $2, $3, $4, $5, 'json', 0, "
      "'completed', 0, '2026-01-15T00:00:00.000Z')",
      texts({Uuid::now_v7().to_string(), kTenant, report_id_, kUser, parameters_}));
  tx.commit();
}

}  // namespace ferrovane::bench::reporting
