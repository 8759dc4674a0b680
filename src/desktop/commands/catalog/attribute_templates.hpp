// The attribute template commands of the catalogue.
//
// Each command: its arguments (read by the engine), the command context
// ("INTERNAL" with the context's text), one use case of
// application/catalog/attribute_templates (which checks its own permission),
// the catalog error mapping on failure, and after success the outbox
// recording of the changed row and its audit row. An id argument is parsed as
// a UUID in any standard form ("INVALID_ID", "Invalid identifier: <as
// sent>"): get and update before the context, delete after the context and
// the base-version lookup. Every failure is logged once as an ERROR event of
// the target below with the field error = "[code]: message".
#pragma once

#include <memory>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/catalog/attribute_template_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::catalog {

inline constexpr std::string_view kAttributeTemplatesTarget =
    "desktop_app_lib::commands::catalog::attribute_templates";

Answer catalog_list_attribute_templates(Engine&, const Call&,
                                        std::shared_ptr<const CommandState> state);
Answer catalog_get_attribute_template(Engine&, const Call&,
                                      std::shared_ptr<const CommandState> state, std::string id);
Answer catalog_create_attribute_template(Engine&, const Call&,
                                         std::shared_ptr<const CommandState> state,
                                         records::catalog::CreateAttributeTemplateRequest req);
Answer catalog_update_attribute_template(Engine&, const Call&,
                                         std::shared_ptr<const CommandState> state, std::string id,
                                         records::catalog::UpdateAttributeTemplateRequest req);
Answer catalog_delete_attribute_template(Engine&, const Call&,
                                         std::shared_ptr<const CommandState> state, std::string id);

}  // namespace ferrovane::desktop::commands::catalog
