#pragma once
// Faults for the next N calls, set by the test controls: an answer with a
// chosen status and body, a delay before the call is handled, or a dropped
// connection. Also counts the API calls per method and path so that tests can
// see how many requests a client really sent.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrovane::standin {

struct FaultRule {
  std::string method;  // empty: any method
  std::string path;    // empty: any API path; else the exact path, e.g. "/v1/auth/refresh"
  int remaining = 1;
  int delay_ms = 0;
  bool drop = false;  // close the connection without an answer
  // Handle the call, then close the connection without its answer (a sync
  // push or pull that took effect but whose reply was lost).
  bool drop_after_apply = false;
  // Handle the call at once, then hold its answer back this long (an
  // administration or sync call the cloud took whose reply comes late).
  int delay_after_apply_ms = 0;
  int status = 0;                       // 0: no answer of its own (only the delay applies)
  nlohmann::json body;                  // discarded: the default {"code":"INJECTED_FAULT",...}
  std::optional<std::string> raw_body;  // sent as is instead of JSON
  std::string content_type;
};

// Reads a rule from its control JSON; nullopt with `error` filled when malformed.
std::optional<FaultRule> fault_rule_from_json(const nlohmann::json& doc, std::string& error);

class FaultInjector {
 public:
  void add(FaultRule rule);
  void clear();
  nlohmann::json describe();
  // The first rule that matches the call, used up by one; nullopt when none.
  std::optional<FaultRule> take(const std::string& method, const std::string& path);

  void count(const std::string& method, const std::string& path);
  nlohmann::json counts();
  void clear_counts();

 private:
  std::mutex mutex_;
  std::vector<FaultRule> rules_;
  std::map<std::string, long> counts_;
};

}  // namespace ferrovane::standin
