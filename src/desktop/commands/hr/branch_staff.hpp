// The staff of one location, for the lists of the records kept under an
// employee (attendance, evaluations, salary advances): a list asked for a
// location (a branch-bound user's is his branch, set by the branch wall)
// holds the records of the location's employees only. An employee without
// a location is the company's, in no location's list.
#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/commands/arguments.hpp"
#include "desktop/commands/frame.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::commands::hr {

// The ids of the employees kept at `location`; nothing without a location
// (every employee counts).
std::optional<std::set<std::string>> staff_of(const FrameRun& run,
                                              const std::optional<domain::shared::Uuid>& location);

// Leaves out the records of employees outside `staff`.
template <class Record>
void keep_staff(std::vector<Record>& records, const std::optional<std::set<std::string>>& staff) {
  if (!staff) return;
  std::erase_if(records,
                [&](const Record& r) { return !staff->contains(r.employee_id.to_string()); });
}

// The optional "locationId" argument parsed, or the INVALID_ID answer.
std::optional<Answer> invalid_location(const FrameSpec& spec, std::string_view command,
                                       const std::optional<std::string>& location_id,
                                       std::optional<domain::shared::Uuid>& parsed);

}  // namespace ferrovane::desktop::commands::hr
