// The recovery inbox (sync_recovery_inbox): the changes a recovery could not
// replay, one item per vault row, waiting for the user's decision. Reviewing
// an item accepts the server's data: the local change is given up (its vault
// row removed). Skipping sets it aside: the vault row stays and is tried
// again by a later recovery. Dismissing removes the undecided items.
//
// Every operation answers with the tenant's whole recovery state, built from
// the 200 oldest items. Failures are thrown as std::exception with the
// database's text.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "persistence/db/pool.hpp"

namespace ferrovane::desktop::sync::pull {

// The field-by-field comparison of two JSON texts: for two objects one entry
// {"changed", "label", "localValue", "serverValue", "type"} per member name
// of either, in name order; otherwise one "payload" entry. A text that is not
// JSON counts as the JSON string of itself.
nlohmann::ordered_json compare_payload_fields(const std::string& local_text,
                                              const std::string& server_text);

// RecoveryState {isActive, currentStep, description, items}.
nlohmann::ordered_json recovery_state(persistence::db::Executor& db, const std::string& tenant_id);

nlohmann::ordered_json review_recovery_item(persistence::db::Pool& pool, const std::string& id,
                                            const std::string& tenant_id);
nlohmann::ordered_json skip_recovery_item(persistence::db::Executor& db, const std::string& id,
                                          const std::string& tenant_id);
nlohmann::ordered_json dismiss_recovery(persistence::db::Executor& db,
                                        const std::string& tenant_id);

}  // namespace ferrovane::desktop::sync::pull
