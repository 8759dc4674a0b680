// The share classes' commands. Every failure is logged once as an ERROR
// event of the module's target with the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/governance/equity_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::investor {

inline constexpr std::string_view kShareClassesTarget =
    "desktop_app_lib::commands::investor::share_classes";

Answer share_class_list(Engine&, const Call&, StatePtr state);
Answer share_class_get(Engine&, const Call&, StatePtr state, std::string id);
Answer share_class_create(Engine&, const Call&, StatePtr state,
                          records::governance::CreateShareClassRequest req);
Answer share_class_update(Engine&, const Call&, StatePtr state,
                          records::governance::UpdateShareClassRequest req);
Answer share_class_delete(Engine&, const Call&, StatePtr state, std::string id,
                          std::int64_t version);

}  // namespace ferrovane::desktop::commands::investor
