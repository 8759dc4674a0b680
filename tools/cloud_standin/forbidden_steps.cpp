/*
 * Compares the rows a push carries for each named step with the rows that step was earlier refused
 * with. hold_forbidden_steps runs first and adds refusals for steps sent in part;
 * settle_forbidden_steps then reads the finished refusals and updates the kept steps. Both group
 * the push through carried_by_step, so they agree on what counts as whole. The last two functions
 * turn a kept step into JSON and back.
 */
#include "forbidden_steps.hpp"

#include "crypto.hpp"

namespace ferrovane::standin {

namespace {

using StepKey = std::pair<std::string, std::string>;

// Builds the key in the same form as add_write_refusals, lower-casing UUID ids, so that lookups in
// `refusals` match however the device spelled the id. A change without a text table and id has no
// key.
std::optional<StepKey> forbidden_key_of(const nlohmann::json& change) {
  if (!change.is_object()) return std::nullopt;
  const auto table = change.value("table", nlohmann::json());
  const auto id = change.value("id", nlohmann::json());
  if (!table.is_string() || !id.is_string()) return std::nullopt;
  const auto& text = id.get_ref<const std::string&>();
  return StepKey{table.get<std::string>(), is_uuid_text(text) ? lower_uuid(text) : text};
}

std::string forbidden_step_of_change(const nlohmann::json& change) {
  if (!change.is_object()) return {};
  const auto step = change.value("step", nlohmann::json());
  return step.is_string() ? step.get<std::string>() : std::string();
}

// The rows of each named step the push carries, by step.
std::map<std::string, std::set<StepKey>> carried_by_step(const nlohmann::json& changes) {
  std::map<std::string, std::set<StepKey>> out;
  for (const auto& change : changes) {
    const auto step = forbidden_step_of_change(change);
    const auto key = forbidden_key_of(change);
    if (!step.empty() && key) out[step].insert(*key);
  }
  return out;
}

// Rows beyond the refused ones do no harm: a step refused with A and B is whole when A, B and C
// are sent, but not when only A is.
bool carried_whole(const std::set<StepKey>& carried, const ForbiddenStep& step) {
  for (const auto& row : step.rows)
    if (!carried.contains(row)) return false;
  return true;
}

}  // namespace

std::set<std::string> steps_named(const nlohmann::json& changes) {
  std::set<std::string> out;
  if (!changes.is_array()) return out;
  for (const auto& change : changes)
    if (auto step = forbidden_step_of_change(change); !step.empty()) out.insert(std::move(step));
  return out;
}

void hold_forbidden_steps(const nlohmann::json& changes, const ForbiddenSteps& kept,
                          SyncRefusals& refusals, RefusedSteps& steps) {
  if (kept.empty() || !changes.is_array()) return;
  const auto carried = carried_by_step(changes);
  for (const auto& change : changes) {
    const auto step = forbidden_step_of_change(change);
    const auto key = forbidden_key_of(change);
    if (step.empty() || !key) continue;
    const auto held = kept.find(step);
    // at() cannot throw here, because this very change has a step and a key and so put the step
    // into `carried`.
    if (held == kept.end() || carried_whole(carried.at(step), held->second)) continue;
    refusals[*key] = {"FORBIDDEN", held->second.message};
    // A change without a text change_id is still refused; only its step goes unnamed.
    if (const auto change_id = change.value("change_id", nlohmann::json()); change_id.is_string())
      steps[change_id.get<std::string>()] = step;
  }
}

std::map<std::string, std::optional<ForbiddenStep>> settle_forbidden_steps(
    const nlohmann::json& changes, const SyncRefusals& refusals, const RefusedSteps& steps,
    ForbiddenSteps& kept) {
  std::map<std::string, std::optional<ForbiddenStep>> changed;
  if (!changes.is_array()) return changed;
  const auto carried = carried_by_step(changes);
  // The steps refused now, with their rows; a step held above (sent in
  // part) keeps the rows it was first refused with.
  std::map<std::string, ForbiddenStep> refused;
  for (const auto& change : changes) {
    const auto change_id = change.value("change_id", nlohmann::json());
    const auto key = forbidden_key_of(change);
    if (!change_id.is_string() || !key) continue;
    const auto step = steps.find(change_id.get<std::string>());
    if (step == steps.end()) continue;
    const auto refusal = refusals.find(*key);
    // A row refused for another reason, such as a conflict, does not make its step a forbidden
    // one.
    if (refusal == refusals.end() || refusal->second.first != "FORBIDDEN") continue;
    auto& entry = refused[step->second];
    if (entry.message.empty()) entry.message = refusal->second.second;
    // Audit rows are left out, so a later push lacking only those still counts as whole.
    if (key->first != "audit_logs") entry.rows.insert(*key);
  }
  for (auto& [step, entry] : refused) {
    const auto held = kept.find(step);
    // Suppose a step was refused with A and B and now only A is sent. Storing this push's rows
    // would shrink the step to A, and A alone would pass as whole next time.
    if (held != kept.end() && !carried_whole(carried.at(step), held->second)) continue;
    // A step kept with no rows would count as whole in any push that names it.
    if (entry.rows.empty()) continue;
    // An identical refusal is skipped so that `changed` lists only real differences.
    if (held != kept.end() && held->second.rows == entry.rows &&
        held->second.message == entry.message)
      continue;
    kept[step] = entry;
    changed[step] = entry;
  }
  for (auto it = kept.begin(); it != kept.end();) {
    const auto sent = carried.find(it->first);
    // A step is forgotten only if this push named it, refused none of it and carried all its rows;
    // a step the push does not mention stays.
    if (sent != carried.end() && !refused.contains(it->first) &&
        carried_whole(sent->second, it->second)) {
      // Recorded before the erase, which destroys the key that `it` points to.
      changed[it->first] = std::nullopt;
      it = kept.erase(it);
    } else {
      ++it;
    }
  }
  return changed;
}

nlohmann::json forbidden_step_json(const ForbiddenStep& step) {
  nlohmann::json rows = nlohmann::json::array();
  // Each row becomes a two-element array [table, id], the shape forbidden_step_of looks for.
  for (const auto& [table, id] : step.rows) rows.push_back({table, id});
  return {{"code", "FORBIDDEN"}, {"message", step.message}, {"rows", std::move(rows)}};
}

// `kept` must be a JSON object, as value() throws on other types. Rows that are not a pair of
// texts are skipped, and a missing message becomes empty.
ForbiddenStep forbidden_step_of(const nlohmann::json& kept) {
  ForbiddenStep step;
  step.message = kept.value("message", "");
  if (const auto rows = kept.find("rows"); rows != kept.end() && rows->is_array())
    for (const auto& row : *rows)
      if (row.is_array() && row.size() == 2 && row[0].is_string() && row[1].is_string())
        step.rows.emplace(row[0].get<std::string>(), row[1].get<std::string>());
  return step;
}

}  // namespace ferrovane::standin
