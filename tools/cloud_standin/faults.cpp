/*
 * Validates fault rules given as JSON and keeps them in a list that calls use up, beside a tally
 * of calls. A rule passes through fault_rule_from_json, then add, and take hands it out until its
 * count is spent. Rules and tallies are independent of each other, but one mutex guards both, and
 * what callers get back are copies.
 */
#include "faults.hpp"

namespace ferrovane::standin {

using nlohmann::json;

std::optional<FaultRule> fault_rule_from_json(const json& doc, std::string& error) {
  if (!doc.is_object()) {
    error = "a fault must be a JSON object";
    return std::nullopt;
  }
  FaultRule rule;
  // value() falls back only when a member is absent; one of the wrong type throws, and the single
  // catch below answers for them all.
  try {
    rule.method = doc.value("method", "");
    rule.path = doc.value("path", "");
    rule.remaining = doc.value("count", 1);
    rule.delay_ms = doc.value("delayMs", 0);
    rule.drop = doc.value("drop", false);
    rule.drop_after_apply = doc.value("dropAfterApply", false);
    rule.delay_after_apply_ms = doc.value("delayAfterApplyMs", 0);
    rule.status = doc.value("status", 0);
    if (doc.contains("body"))
      rule.body = doc["body"];
    else
      rule.body = json(json::value_t::discarded);
    if (doc.contains("rawBody")) rule.raw_body = doc["rawBody"].get<std::string>();
    rule.content_type = doc.value("contentType", "");
  } catch (const json::exception&) {
    error = "a fault member has the wrong type";
    return std::nullopt;
  }
  // take compares whole paths, so "v1/auth/refresh" must become "/v1/auth/refresh" to match. An
  // empty path stays empty because it matches any call.
  if (!rule.path.empty() && rule.path.front() != '/') rule.path.insert(rule.path.begin(), '/');
  // take decrements before it tests for zero, so a rule starting at 0 would go to -1 and never be
  // removed.
  if (rule.remaining < 1) {
    error = "count must be at least 1";
    return std::nullopt;
  }
  if (rule.delay_ms < 0 || rule.delay_ms > 120000) {
    error = "delayMs must lie between 0 and 120000";
    return std::nullopt;
  }
  if (rule.delay_after_apply_ms < 0 || rule.delay_after_apply_ms > 120000) {
    error = "delayAfterApplyMs must lie between 0 and 120000";
    return std::nullopt;
  }
  if (rule.status != 0 && (rule.status < 100 || rule.status > 599)) {
    error = "status must be an HTTP status code";
    return std::nullopt;
  }
  // A body or content type alone is not enough: without one of these effects the rule is refused.
  if (!rule.drop && !rule.drop_after_apply && rule.status == 0 && rule.delay_ms == 0 &&
      rule.delay_after_apply_ms == 0) {
    error = "a fault needs a status, a delay, drop, dropAfterApply or delayAfterApplyMs";
    return std::nullopt;
  }
  return rule;
}

void FaultInjector::add(FaultRule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

void FaultInjector::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

json FaultInjector::describe() {
  std::lock_guard lock(mutex_);
  json out = json::array();
  for (const auto& r : rules_) {
    out.push_back({{"method", r.method},
                   {"path", r.path},
                   {"remaining", r.remaining},
                   {"delayMs", r.delay_ms},
                   {"drop", r.drop},
                   {"dropAfterApply", r.drop_after_apply},
                   {"delayAfterApplyMs", r.delay_after_apply_ms},
                   {"status", r.status}});
  }
  return out;
}

std::optional<FaultRule> FaultInjector::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  // Rules are tried in the order they were added, so an earlier general rule hides a later
  // specific one until it is used up.
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    if (!it->path.empty() && it->path != path) continue;
    // Copied before the decrement, since erase destroys the original. With a count of 2, the first
    // hit reports 2 remaining and leaves 1; the second reports 1 and removes the rule.
    FaultRule hit = *it;
    if (--it->remaining == 0) rules_.erase(it);
    return hit;
  }
  return std::nullopt;
}

void FaultInjector::count(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  ++counts_[method + " " + path];
}

json FaultInjector::counts() {
  std::lock_guard lock(mutex_);
  // Starts as an object so that an empty tally reads {} and not null.
  json out = json::object();
  for (const auto& [key, n] : counts_) out[key] = n;
  return out;
}

void FaultInjector::clear_counts() {
  std::lock_guard lock(mutex_);
  counts_.clear();
}

}  // namespace ferrovane::standin
