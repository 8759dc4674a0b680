#pragma once
// A step refused for a move or a delete the pusher's roles do not grant
// (add_write_refusals) stays refused from push to push: its rows go to the
// server together or not at all. A device may send part of it later (a row
// given up from its queue and the rest retried, or rows an older build sent
// apart): the push's rows naming such a step, sent without every row the
// step was refused with, are refused again with the step's refusal, named
// with the step, so that nothing of it is taken without the move or delete
// the server refused. Sent whole again, the step is judged afresh, and
// forgotten once nothing of it is refused for its right. Both stores keep
// the steps (the memory store in its state, the PostgreSQL store in its
// database, where every process serving it judges them).
//
// A step its device never sends whole again (its entries discarded, or
// queued again in a later write's step with that write) stays kept: only
// the device knows that it gave a step up, and it says nothing of it, and
// a step forgotten by any other rule (its age, its rows taken since in
// other steps) would let the rest of it in as rows of their own, which a
// PC left offline long, or one of another build, may still send under the
// step's name. What is kept is small and grows only with the writes
// refused for a right: the step's name, its text and the keys of its rows.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "permissions.hpp"

namespace ferrovane::standin {

struct ForbiddenStep {
  std::string message;  // the refusal's text, FORBIDDEN
  // The step's rows (table, id) the server refused it with, its audit rows
  // apart.
  std::set<std::pair<std::string, std::string>> rows;
};
// By the device's step id.
using ForbiddenSteps = std::map<std::string, ForbiddenStep>;

// The device steps the push's changes name.
std::set<std::string> steps_named(const nlohmann::json& changes);

// Refuses FORBIDDEN, over any refusal `refusals` holds, each change naming a
// step of `kept` that the push does not carry whole, and names the step for
// it in `steps` (change id -> step).
void hold_forbidden_steps(const nlohmann::json& changes, const ForbiddenSteps& kept,
                          SyncRefusals& refusals, RefusedSteps& steps);

// Once the push is judged: the steps it refused for a move or a delete
// (`steps`, as add_write_refusals named them, with `refusals`) are kept with
// the rows it refused them with; a kept step the push carried whole and
// refused no row of for its right is forgotten. The steps changed are
// returned, each with its new value (none where forgotten).
std::map<std::string, std::optional<ForbiddenStep>> settle_forbidden_steps(
    const nlohmann::json& changes, const SyncRefusals& refusals, const RefusedSteps& steps,
    ForbiddenSteps& kept);

nlohmann::json forbidden_step_json(const ForbiddenStep& step);
ForbiddenStep forbidden_step_of(const nlohmann::json& kept);

}  // namespace ferrovane::standin
