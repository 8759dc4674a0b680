#include "desktop/commands/whatsapp/whatsapp.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "application/rbac/check_permission.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/commands/printing/printing.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/shell/app_state.hpp"
#include "desktop/whatsapp/link.hpp"
#include "domain/shared/unicode_text.hpp"
#include "platform/logging/logger.hpp"
#include "platform/shell/shell.hpp"

namespace ferrovane::desktop::commands::whatsapp {

namespace wa = desktop::whatsapp;
using error::CommandError;
using json = nlohmann::ordered_json;

namespace {

inline constexpr std::string_view kWaLog = "desktop_app_lib::commands::whatsapp";

void log_whatsapp_failure(std::string_view span, const CommandError& e) {
  logging::Event event;
  event.level = logging::Level::error;
  event.target = std::string(kWaLog);
  event.fields.push_back({"error", e.display()});
  event.span = std::string(span);
  logging::write(std::move(event));
}

std::string dump_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The host of the link for this engine and state.
wa::LinkHost link_host(Engine& engine, const CommandState& state) {
  wa::LinkHost host;
  host.shell = engine.services().shell;
  if (host.shell != nullptr) host.state = host.shell->state().get<shell::WhatsappState>();
  host.spawn = [&engine](std::function<void()> task) { engine.spawn_blocking(std::move(task)); };
  if (!state.database_path.empty()) host.data_folder = state.database_path.parent_path();
  host.database_key = state.database_key;
  host.service_url = wa::service_url();
  return host;
}

// Runs the command on the blocking pool in its span; a CommandError thrown by
// `work` is the answer, any other failure INTERNAL.
template <class Work>
std::optional<Answer> on_whatsapp_pool(Engine& engine, const Call& call, StatePtr state,
                                       std::vector<platform::logging::Field> fields, Work work) {
  const std::string span = call.name;
  if (!state) return Answer::failure_text(not_registered_text(call.name, "state"));
  wa::LinkHost host = link_host(engine, *state);
  if (!host.state) return Answer::failure_text(not_registered_text(call.name, "whatsapp"));
  const DeferredReply reply(engine, call, "WhatsApp task failed: the task was not run",
                            [span](const CommandError& e) { log_whatsapp_failure(span, e); });
  engine.spawn_blocking([reply, span, state = std::move(state), host = std::move(host),
                         fields = std::move(fields), work = std::move(work)]() mutable {
    const platform::logging::SpanScope scope(platform::logging::Level::info, kWaLog, span,
                                             std::move(fields));
    try {
      reply.answer(work(host, *state));
    } catch (const CommandError& e) {
      log_whatsapp_failure(span, e);
      reply.answer(Answer::failure(e));
    } catch (const std::exception& e) {
      const auto failure = error::internal(std::string("WhatsApp task failed: ") + e.what());
      log_whatsapp_failure(span, failure);
      reply.answer(Answer::failure(failure));
    }
  });
  return std::nullopt;
}

struct Owner {
  std::string key;
  CommandContext context;
};

Owner resolve_owner_key(const CommandState& state) {
  auto context = resolve_command_context(state);
  if (!context) throw CommandError{"FORBIDDEN", context.error()};
  return Owner{context.value().tenant_id.to_string(), context.value()};
}

bool may_link(const CommandState& state, const Owner& owner) {
  try {
    application::rbac::check(*state.db, owner.context.tenant_id, owner.context.user_id,
                             wa::kLinkPermission);
    return true;
  } catch (...) {
    return false;
  }
}

Owner require_link_permission(const CommandState& state) {
  Owner owner = resolve_owner_key(state);
  if (!may_link(state, owner))
    throw CommandError{"FORBIDDEN", "You do not have permission to link or unlink WhatsApp."};
  return owner;
}

bool wa_blank(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string utf8_of(const std::u32string& chars, std::size_t b, std::size_t e) {
  std::string out;
  for (std::size_t i = b; i < e; ++i) out += domain::shared::encode_utf8(chars[i]);
  return out;
}

struct ContactName {
  std::string full;
  std::string first;
};

// The name trimmed, cut to 80 characters and trimmed at the end again, with
// its first word; nothing when it is absent or blank.
std::optional<ContactName> contact_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const std::u32string chars = domain::shared::decode_utf8(*name);
  std::size_t b = 0;
  std::size_t e = chars.size();
  while (b < e && wa_blank(chars[b])) ++b;
  while (e > b && wa_blank(chars[e - 1])) --e;
  e = std::min(e, b + 80);
  while (e > b && wa_blank(chars[e - 1])) --e;
  if (e == b) return std::nullopt;
  std::size_t word_end = b;
  while (word_end < e && !wa_blank(chars[word_end])) ++word_end;
  return ContactName{utf8_of(chars, b, e), utf8_of(chars, b, word_end)};
}

// The lower-case form of the name by the C library's UTF-8 tables, with a
// capital sigma at the end of a word made the final small sigma.
std::string sort_key(const std::string& name) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  const std::u32string chars = domain::shared::decode_utf8(name);
  std::u32string lower;
  lower.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == 0x03A3) {
      const bool after_letter = i > 0 && !wa_blank(chars[i - 1]);
      const bool word_ends = i + 1 == chars.size() || wa_blank(chars[i + 1]);
      lower.push_back(after_letter && word_ends ? char32_t{0x03C2} : char32_t{0x03C3});
      continue;
    }
    if (utf8 == static_cast<locale_t>(nullptr) || c > 0x10FFFF) {
      lower.push_back(c < 0x80 && c >= 'A' && c <= 'Z' ? c + 32 : c);
      continue;
    }
    lower.push_back(static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)));
  }
  return utf8_of(lower, 0, lower.size());
}

}  // namespace

std::optional<Answer> whatsapp_status(Engine& engine, const Call& call, StatePtr state) {
  return on_whatsapp_pool(engine, call, std::move(state), {},
                          [](const wa::LinkHost& host, const CommandState& st) {
                            const Owner owner = resolve_owner_key(st);
                            const bool shows_code = may_link(st, owner);
                            std::lock_guard lock(host.state->lock);
                            wa::restore_linked_client(host, host.state->slot, owner.key);
                            wa::WhatsappStatus status = wa::WhatsappStatus::unlinked();
                            if (host.state->slot) {
                              status = wa::status_snapshot(*host.state->slot);
                              if (!shows_code) status.qr.reset();
                            }
                            return Answer::success(dump_json(status.to_json()));
                          });
}

std::optional<Answer> whatsapp_link_start(Engine& engine, const Call& call, StatePtr state) {
  return on_whatsapp_pool(
      engine, call, std::move(state), {}, [](const wa::LinkHost& host, const CommandState& st) {
        const Owner owner = require_link_permission(st);
        std::lock_guard lock(host.state->lock);
        wa::restore_linked_client(host, host.state->slot, owner.key);
        if (!host.state->slot) host.state->slot = wa::build_linked_client(host, owner.key);
        return Answer::success(dump_json(wa::status_snapshot(*host.state->slot).to_json()));
      });
}

std::optional<Answer> whatsapp_unlink(Engine& engine, const Call& call, StatePtr state) {
  return on_whatsapp_pool(engine, call, std::move(state), {},
                          [](const wa::LinkHost& host, const CommandState& st) {
                            const Owner owner = require_link_permission(st);
                            std::lock_guard lock(host.state->lock);
                            wa::restore_linked_client(host, host.state->slot, owner.key);
                            auto linked = std::exchange(host.state->slot, nullptr);
                            if (linked) {
                              if (linked->client->own_phone()) {
                                try {
                                  linked->client->wait_until_ready(wa::ready_limit());
                                } catch (const std::exception&) {
                                  // Logged out all the same.
                                }
                              }
                              linked->client->logout();
                              wa::shut_down(std::move(linked));
                            }
                            wa::remove_session_files(wa::session_dir(host, owner.key));
                            wa::emit_status(host);
                            return Answer::success("null");
                          });
}

std::optional<Answer> whatsapp_contacts(Engine& engine, const Call& call, StatePtr state) {
  return on_whatsapp_pool(
      engine, call, std::move(state), {}, [](const wa::LinkHost& host, const CommandState& st) {
        const Owner owner = resolve_owner_key(st);
        std::lock_guard lock(host.state->lock);
        wa::restore_linked_client(host, host.state->slot, owner.key);
        std::map<std::string, std::string> copy;
        if (host.state->slot) {
          auto& cache = *host.state->slot->cache;
          std::lock_guard contacts(cache.contacts_lock);
          copy = cache.contacts;
        }
        struct Entry {
          std::string key;
          std::string name;
          std::string phone;
        };
        std::vector<Entry> entries;
        entries.reserve(copy.size());
        for (auto& [phone, name] : copy)
          entries.push_back(Entry{copy.size() > 1 ? sort_key(name) : "", name, phone});
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
        json out = json::array();
        for (const auto& e : entries) out.push_back(json{{"name", e.name}, {"phone", e.phone}});
        return Answer::success(dump_json(out));
      });
}

std::optional<Answer> whatsapp_check_numbers(Engine& engine, const Call& call, StatePtr state,
                                             std::vector<std::string> phones) {
  std::vector<platform::logging::Field> fields = {{"count", std::to_string(phones.size())}};
  return on_whatsapp_pool(
      engine, call, std::move(state), std::move(fields),
      [phones = std::move(phones)](const wa::LinkHost& host, const CommandState& st) {
        const auto numbers = wa::check_recipient_count(phones);
        const Owner owner = resolve_owner_key(st);
        const auto ready = wa::ensure_ready(host, owner.key);
        std::vector<std::string> addresses;
        for (const auto& n : numbers)
          if (n) addresses.push_back(wa::phone_address(*n));
        std::vector<wa::NumberEntry> answer;
        if (!addresses.empty()) {
          try {
            answer = ready.client->is_on_whatsapp(addresses);
          } catch (const std::exception& e) {
            throw wa::send_failed(e.what());
          }
        }
        json out = json::array();
        for (std::size_t i = 0; i < phones.size(); ++i) {
          bool registered = false;
          if (numbers[i]) {
            for (const auto& entry : answer) {
              if (!entry.registered) continue;
              const std::string& via = entry.second_address ? *entry.second_address : entry.address;
              if (wa::user_part(via) == *numbers[i] || wa::user_part(entry.address) == *numbers[i])
                registered = true;
            }
          }
          out.push_back(json{{"phone", phones[i]}, {"registered", registered}});
        }
        return Answer::success(dump_json(out));
      });
}

std::optional<Answer> whatsapp_send_prepared(Engine& engine, const Call& call, StatePtr state,
                                             std::string token,
                                             std::vector<records::printing::Recipient> recipients) {
  std::vector<platform::logging::Field> fields = {{"count", std::to_string(recipients.size())}};
  auto* s = engine.services().shell;
  auto store = s != nullptr ? s->state().get<shell::PreparedPdfStore>() : nullptr;
  if (!store) return Answer::failure_text(not_registered_text(call.name, "prepared"));
  return on_whatsapp_pool(
      engine, call, std::move(state), std::move(fields),
      [store, token = std::move(token), recipients = std::move(recipients)](
          const wa::LinkHost& host, const CommandState& st) {
        std::vector<std::string> phones;
        phones.reserve(recipients.size());
        for (const auto& r : recipients) phones.push_back(r.phone);
        const auto numbers = wa::check_recipient_count(phones);
        const auto pdf = printing::take_prepared(*store, token);
        if (!pdf)
          throw CommandError{"PDF_NOT_PREPARED",
                             "The document is no longer ready. Please share it again."};
        const Owner owner = resolve_owner_key(st);
        const auto ready = wa::ensure_ready(host, owner.key);
        wa::UploadResult upload;
        try {
          upload = ready.client->upload_document(*pdf->bytes);
        } catch (const std::exception& e) {
          throw wa::send_failed(e.what());
        }
        json out = json::array();
        for (std::size_t i = 0; i < recipients.size(); ++i) {
          if (!numbers[i]) {
            out.push_back(json{{"phone", recipients[i].phone}, {"sent", false}});
            continue;
          }
          const std::string address = wa::phone_address(*numbers[i]);
          if (const auto name = contact_name(recipients[i].name)) {
            bool known = false;
            {
              std::lock_guard lock(ready.cache->contacts_lock);
              known = ready.cache->contacts.count(*numbers[i]) > 0;
            }
            if (!known) {
              try {
                ready.client->save_contact(address, name->full, name->first);
                std::lock_guard lock(ready.cache->contacts_lock);
                ready.cache->contacts[*numbers[i]] = name->full;
              } catch (const std::exception& e) {
                logging::write(logging::Level::debug, kWaLog, "whatsapp: could not save contact",
                               {{"error", e.what()}});
              }
            }
          }
          bool sent = false;
          try {
            ready.client->send(
                address, ready.client->document_message(upload, "application/pdf", pdf->file_name));
            sent = true;
          } catch (const std::exception& e) {
            (void)wa::send_failed(e.what());
          }
          out.push_back(json{{"phone", recipients[i].phone}, {"sent", sent}});
        }
        return Answer::success(dump_json(out));
      });
}

}  // namespace ferrovane::desktop::commands::whatsapp

namespace ferrovane::desktop::commands {
template struct ArgumentReader<std::vector<records::printing::Recipient>>;
}  // namespace ferrovane::desktop::commands
