/*
 * Turns a location into the set of its employees' ids: invalid_location parses the argument, and
 * staff_of then reads the ids through the running frame's database handle.
 */
#include "desktop/commands/hr/branch_staff.hpp"

#include "persistence/db/binders.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::desktop::commands::hr {

std::optional<std::set<std::string>> staff_of(const FrameRun& run,
                                              const std::optional<domain::shared::Uuid>& location) {
  // No location and a location without employees differ: nullopt makes keep_staff keep everything,
  // while an empty set makes it drop every record.
  if (!location) return std::nullopt;
  persistence::db::Executor* db = run.reads;
  if (db == nullptr) db = run.state.db.get();
  if (db == nullptr) throw error::internal("database not available");
  const auto b = db->backend();
  std::set<std::string> staff;
  for (const auto& row :
       db->fetch_all("SELECT CAST(id AS TEXT) AS id FROM employees WHERE tenant_id = $1 AND "
                     "location_id = $2",
                     {persistence::db::uuid_value(b, run.context.tenant_id),
                      persistence::db::uuid_value(b, *location)})) {
    // Parsed and written again so the text matches the to_string() form that callers look up; an
    // id that does not parse is left out.
    if (auto id = domain::shared::Uuid::parse(row.text("id"))) staff.insert(id.value().to_string());
  }
  return staff;
}

std::optional<Answer> invalid_location(const FrameSpec& spec, std::string_view command,
                                       const std::optional<std::string>& location_id,
                                       std::optional<domain::shared::Uuid>& parsed) {
  // nullopt means no failure, and parsed then stays unset by this call.
  if (!location_id) return std::nullopt;
  domain::shared::Uuid id;
  if (auto failed = invalid_id(spec, command, *location_id, id,
                               {{"location_id", *location_id}, {"tenant_id", ""}}))
    return failed;
  parsed = id;
  return std::nullopt;
}

}  // namespace ferrovane::desktop::commands::hr
