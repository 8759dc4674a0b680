// The commission rule commands of the catalogue: list, create, update and
// delete.
//
// Each command: its arguments (read by the engine), for update and delete the
// "id" parsed as a UUID in any standard form before anything else
// ("INVALID_ID", "Invalid identifier: <as sent>", no session needed), the
// command context ("INTERNAL" with the context's text), one use case of
// application/catalog/commission_rules (which checks its own permission), the
// catalogue error mapping on failure and, after a committed write, the outbox
// recording of the rule, its new audit rows and every tier row of the rule.
// Every failure is logged once as an ERROR event of the target below with the
// field error = "[code]: message".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/catalog/commission_rule_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::catalog {

inline constexpr std::string_view kCommissionRulesTarget =
    "desktop_app_lib::commands::catalog::commission_rules";

Answer catalog_list_commission_rules(Engine&, const Call&,
                                     std::shared_ptr<const CommandState> state);
Answer catalog_create_commission_rule(Engine&, const Call&,
                                      std::shared_ptr<const CommandState> state,
                                      records::catalog::CommissionRuleInput req);
Answer catalog_update_commission_rule(Engine&, const Call&,
                                      std::shared_ptr<const CommandState> state, std::string id,
                                      std::int64_t version,
                                      records::catalog::CommissionRuleInput req);
Answer catalog_delete_commission_rule(Engine&, const Call&,
                                      std::shared_ptr<const CommandState> state, std::string id,
                                      std::int64_t version);

}  // namespace ferrovane::desktop::commands::catalog
