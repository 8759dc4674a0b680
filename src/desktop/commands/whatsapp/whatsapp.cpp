#include "desktop/commands/whatsapp/whatsapp.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <chrono>
#include <variant>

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

// One WhatsApp command on its way through its steps. Each step runs on the
// blocking pool in the command's span; a step that waits (for the state's
// lock, for the client's readiness) hands the rest of the command to the
// wait and returns, so no thread is held while it waits. A step's answer is
// the reply; a CommandError it throws is the answer, any other failure
// INTERNAL. The engine counts the command as running until it has ended.
struct Flow {
  DeferredReply reply;
  std::string span;
  std::vector<platform::logging::Field> fields;
  wa::LinkHost host;
  StatePtr state;
  // The end of the readiness wait: the limit counts from the call.
  std::chrono::steady_clock::time_point deadline;
  std::shared_ptr<void> engine_hold;
};
using FlowPtr = std::shared_ptr<const Flow>;
using Held = platform::threads::AsyncLock::Held;

// The command's flow; a failure answer when a state is not registered.
std::variant<FlowPtr, Answer> begin_flow(Engine& engine, const Call& call, StatePtr state,
                                         std::vector<platform::logging::Field> fields = {}) {
  const auto deadline = std::chrono::steady_clock::now() + wa::ready_limit();
  if (!state) return Answer::failure_text(not_registered_text(call.name, "state"));
  wa::LinkHost host = link_host(engine, *state);
  if (!host.state) return Answer::failure_text(not_registered_text(call.name, "whatsapp"));
  const std::string span = call.name;
  return std::make_shared<const Flow>(
      Flow{DeferredReply(engine, call, "WhatsApp task failed: the task was not run",
                         [span](const CommandError& e) { log_whatsapp_failure(span, e); }),
           span, std::move(fields), std::move(host), std::move(state), deadline, engine.hold()});
}

template <class Step>
void run_step(const Flow& flow, Step&& step) {
  const platform::logging::SpanScope scope(platform::logging::Level::info, kWaLog, flow.span,
                                           flow.fields);
  try {
    if (std::optional<Answer> answer = step()) flow.reply.answer(std::move(*answer));
  } catch (const CommandError& e) {
    log_whatsapp_failure(flow.span, e);
    flow.reply.answer(Answer::failure(e));
  } catch (const std::exception& e) {
    const auto failure = error::internal(std::string("WhatsApp task failed: ") + e.what());
    log_whatsapp_failure(flow.span, failure);
    flow.reply.answer(Answer::failure(failure));
  }
}

// Starts step() on the blocking pool.
void on_pool(FlowPtr flow, std::function<std::optional<Answer>()> step) {
  auto& host = flow->host;
  host.spawn([flow = std::move(flow), step = std::move(step)] { run_step(*flow, step); });
}

// Starts step(held) on the blocking pool once the state's lock is the command's.
void with_lock(FlowPtr flow, std::function<std::optional<Answer>(Held)> step) {
  auto& host = flow->host;
  host.state->lock.acquire(host.spawn,
                           [flow = std::move(flow), step = std::move(step)](Held held) mutable {
                             run_step(*flow, [&] { return step(std::move(held)); });
                           });
}

// Starts step(failure) on the blocking pool once the client is ready (no
// failure) or the readiness wait has failed.
void after_ready(FlowPtr flow, const wa::ReadyClient& ready,
                 std::function<std::optional<Answer>(std::optional<std::string>)> step) {
  const auto& host = flow->host;
  const auto deadline = flow->deadline;
  wa::when_ready(
      host, ready, deadline,
      [flow = std::move(flow), step = std::move(step)](std::optional<std::string> failure) mutable {
        run_step(*flow, [&] { return step(std::move(failure)); });
      });
}

// Answers with what begin_flow gave when it is an answer; else starts `first`.
std::optional<Answer> start(std::variant<FlowPtr, Answer> begun,
                            const std::function<void(FlowPtr)>& first) {
  if (auto* answer = std::get_if<Answer>(&begun)) return std::move(*answer);
  first(std::get<FlowPtr>(std::move(begun)));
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
  return start(begin_flow(engine, call, std::move(state)), [](FlowPtr flow) {
    on_pool(flow, [flow]() -> std::optional<Answer> {
      const Owner owner = resolve_owner_key(*flow->state);
      const bool shows_code = may_link(*flow->state, owner);
      with_lock(flow, [flow, owner, shows_code](Held) -> std::optional<Answer> {
        const auto& host = flow->host;
        wa::restore_linked_client(host, host.state->slot, owner.key);
        wa::WhatsappStatus status = wa::WhatsappStatus::unlinked();
        if (host.state->slot) {
          status = wa::status_snapshot(*host.state->slot);
          if (!shows_code) status.qr.reset();
        }
        return Answer::success(dump_json(status.to_json()));
      });
      return std::nullopt;
    });
  });
}

std::optional<Answer> whatsapp_link_start(Engine& engine, const Call& call, StatePtr state) {
  return start(begin_flow(engine, call, std::move(state)), [](FlowPtr flow) {
    on_pool(flow, [flow]() -> std::optional<Answer> {
      const Owner owner = require_link_permission(*flow->state);
      with_lock(flow, [flow, owner](Held) -> std::optional<Answer> {
        const auto& host = flow->host;
        wa::restore_linked_client(host, host.state->slot, owner.key);
        if (!host.state->slot) host.state->slot = wa::build_linked_client(host, owner.key);
        return Answer::success(dump_json(wa::status_snapshot(*host.state->slot).to_json()));
      });
      return std::nullopt;
    });
  });
}

namespace {

// The end of an unlink, with the state's lock still held: the log-out, the
// shutdown, the file removal and the event.
Answer finish_unlink(const wa::LinkHost& host, const Owner& owner,
                     std::shared_ptr<wa::LinkedWhatsappClient> linked) {
  if (linked) {
    linked->client->logout();
    wa::shut_down(std::move(linked));
  }
  wa::remove_session_files(wa::session_dir(host, owner.key));
  wa::emit_status(host);
  return Answer::success("null");
}

}  // namespace

std::optional<Answer> whatsapp_unlink(Engine& engine, const Call& call, StatePtr state) {
  return start(begin_flow(engine, call, std::move(state)), [](FlowPtr flow) {
    on_pool(flow, [flow]() -> std::optional<Answer> {
      const Owner owner = require_link_permission(*flow->state);
      // The lock is held across the readiness wait, so no other command
      // restores the session from its files while they are being deleted.
      with_lock(flow, [flow, owner](Held held) -> std::optional<Answer> {
        const auto& host = flow->host;
        wa::restore_linked_client(host, host.state->slot, owner.key);
        auto linked = std::exchange(host.state->slot, nullptr);
        if (!linked || !linked->client->own_phone()) return finish_unlink(host, owner, linked);
        // A paired client logs out once it is ready, or at the limit all the same.
        after_ready(
            flow, wa::ReadyClient{linked->client, linked->cache},
            [flow, owner, linked, held](std::optional<std::string>) mutable {
              auto lock = std::move(held);
              return std::optional<Answer>(finish_unlink(flow->host, owner, std::move(linked)));
            });
        return std::nullopt;
      });
      return std::nullopt;
    });
  });
}

std::optional<Answer> whatsapp_contacts(Engine& engine, const Call& call, StatePtr state) {
  return start(begin_flow(engine, call, std::move(state)), [](FlowPtr flow) {
    on_pool(flow, [flow]() -> std::optional<Answer> {
      const Owner owner = resolve_owner_key(*flow->state);
      with_lock(flow, [flow, owner](Held held) -> std::optional<Answer> {
        const auto& host = flow->host;
        wa::restore_linked_client(host, host.state->slot, owner.key);
        std::map<std::string, std::string> copy;
        if (host.state->slot) {
          auto& cache = *host.state->slot->cache;
          std::lock_guard contacts(cache.contacts_lock);
          copy = cache.contacts;
        }
        held.reset();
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
      return std::nullopt;
    });
  });
}

namespace {

// The owner's paired client, restored under the state's lock; then `use` once
// it is ready (WHATSAPP_NOT_READY, with its WARN event, when the wait fails).
void when_client_ready(FlowPtr flow, const Owner& owner,
                       std::function<Answer(const wa::ReadyClient&)> use) {
  with_lock(flow, [flow, owner, use = std::move(use)](Held held) -> std::optional<Answer> {
    const wa::ReadyClient ready = wa::paired_client(flow->host, flow->host.state->slot, owner.key);
    held.reset();
    after_ready(flow, ready,
                [ready, use](std::optional<std::string> failure) -> std::optional<Answer> {
                  if (failure) throw wa::not_ready(*failure);
                  return use(ready);
                });
    return std::nullopt;
  });
}

}  // namespace

std::optional<Answer> whatsapp_check_numbers(Engine& engine, const Call& call, StatePtr state,
                                             std::vector<std::string> phones) {
  std::vector<platform::logging::Field> fields = {{"count", std::to_string(phones.size())}};
  return start(begin_flow(engine, call, std::move(state), std::move(fields)),
               [phones = std::move(phones)](FlowPtr flow) {
                 on_pool(flow, [flow, phones]() -> std::optional<Answer> {
                   auto numbers = wa::check_recipient_count(phones);
                   const Owner owner = resolve_owner_key(*flow->state);
                   when_client_ready(flow, owner, [phones, numbers](const wa::ReadyClient& ready) {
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
                           const std::string& via =
                               entry.second_address ? *entry.second_address : entry.address;
                           if (wa::user_part(via) == *numbers[i] ||
                               wa::user_part(entry.address) == *numbers[i])
                             registered = true;
                         }
                       }
                       out.push_back(json{{"phone", phones[i]}, {"registered", registered}});
                     }
                     return Answer::success(dump_json(out));
                   });
                   return std::nullopt;
                 });
               });
}

namespace {

Answer send_to_each(const wa::ReadyClient& ready, const shell::PreparedPdf& pdf,
                    const std::vector<records::printing::Recipient>& recipients,
                    const std::vector<std::optional<std::string>>& numbers) {
  wa::UploadResult upload;
  try {
    upload = ready.client->upload_document(*pdf.bytes);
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
      ready.client->send(address,
                         ready.client->document_message(upload, "application/pdf", pdf.file_name));
      sent = true;
    } catch (const std::exception& e) {
      (void)wa::send_failed(e.what());
    }
    out.push_back(json{{"phone", recipients[i].phone}, {"sent", sent}});
  }
  return Answer::success(dump_json(out));
}

}  // namespace

std::optional<Answer> whatsapp_send_prepared(Engine& engine, const Call& call, StatePtr state,
                                             std::string token,
                                             std::vector<records::printing::Recipient> recipients) {
  std::vector<platform::logging::Field> fields = {{"count", std::to_string(recipients.size())}};
  auto* s = engine.services().shell;
  auto store = s != nullptr ? s->state().get<shell::PreparedPdfStore>() : nullptr;
  if (!store) return Answer::failure_text(not_registered_text(call.name, "prepared"));
  return start(begin_flow(engine, call, std::move(state), std::move(fields)),
               [store, token = std::move(token), recipients = std::move(recipients)](FlowPtr flow) {
                 on_pool(flow, [flow, store, token, recipients]() -> std::optional<Answer> {
                   std::vector<std::string> phones;
                   phones.reserve(recipients.size());
                   for (const auto& r : recipients) phones.push_back(r.phone);
                   auto numbers = wa::check_recipient_count(phones);
                   auto pdf = printing::take_prepared(*store, token);
                   if (!pdf)
                     throw CommandError{"PDF_NOT_PREPARED",
                                        "The document is no longer ready. Please share it again."};
                   const Owner owner = resolve_owner_key(*flow->state);
                   when_client_ready(flow, owner,
                                     [pdf = std::move(*pdf), recipients,
                                      numbers = std::move(numbers)](const wa::ReadyClient& ready) {
                                       return send_to_each(ready, pdf, recipients, numbers);
                                     });
                   return std::nullopt;
                 });
               });
}

}  // namespace ferrovane::desktop::commands::whatsapp

namespace ferrovane::desktop::commands {
template struct ArgumentReader<std::vector<records::printing::Recipient>>;
}  // namespace ferrovane::desktop::commands
