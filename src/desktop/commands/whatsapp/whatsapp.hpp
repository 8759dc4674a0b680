// The WhatsApp commands: the link status, linking and unlinking, the linked
// account's contacts, the number check and sending a prepared document.
//
// Each resolves the signed-in session to find the business that owns the
// link (desktop/whatsapp/link.hpp); linking and unlinking need "whatsapp:link",
// the others no permission. They build their error records themselves, run on
// the blocking pool (they wait on the messaging client) in an INFO span named
// after the command, and log a failure once at ERROR with the field `error`.
// None writes a synchronised row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/printing/recipient.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::whatsapp {

std::optional<Answer> whatsapp_status(Engine& engine, const Call& call, StatePtr state);
std::optional<Answer> whatsapp_link_start(Engine& engine, const Call& call, StatePtr state);
std::optional<Answer> whatsapp_unlink(Engine& engine, const Call& call, StatePtr state);
std::optional<Answer> whatsapp_contacts(Engine& engine, const Call& call, StatePtr state);
std::optional<Answer> whatsapp_check_numbers(Engine& engine, const Call& call, StatePtr state,
                                             std::vector<std::string> phones);
std::optional<Answer> whatsapp_send_prepared(Engine& engine, const Call& call, StatePtr state,
                                             std::string token,
                                             std::vector<records::printing::Recipient> recipients);

}  // namespace ferrovane::desktop::commands::whatsapp
