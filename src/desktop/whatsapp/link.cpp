/*
 * Keeps a linked WhatsApp client in a slot, tied to an owner key, and turns its events into status
 * changes for the front end. paired_client() reopens a stored session through
 * restore_linked_client() and build_linked_client(), which opens the encrypted store and starts
 * the run task. Events reach handle_client_event() on the client's threads; it updates the cache
 * and emits a status event. Ending a session is handed to host.spawn, because the run thread
 * cannot join itself.
 */
#include "desktop/whatsapp/link.hpp"

#include <atomic>

#include "desktop/logging/events.hpp"
#include "desktop/shell/app_state.hpp"
#include "domain/shared/unicode_text.hpp"
#include "domain/shared/vocabularies.hpp"
#include "platform/shell/shell.hpp"

namespace ferrovane::desktop::whatsapp {

namespace fs = std::filesystem;
using error::CommandError;

namespace {

inline constexpr std::string_view kLinkLog = "desktop_app_lib::commands::whatsapp";

// Atomic, so the limit can be changed while other threads read it.
std::atomic<long long> g_ready_limit_ms{15'000};

// Goes beyond ASCII: the no-break space U+00A0 is blank, while the zero-width space U+200B is not.
bool unicode_blank(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Works on code points, so a blank of several bytes is removed whole. Text made only of blanks
// gives an empty string.
std::string trim_unicode(std::string_view text) {
  const std::u32string chars = domain::shared::decode_utf8(text);
  std::size_t b = 0;
  std::size_t e = chars.size();
  while (b < e && unicode_blank(chars[b])) ++b;
  while (e > b && unicode_blank(chars[e - 1])) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) out += domain::shared::encode_utf8(chars[i]);
  return out;
}

}  // namespace

std::chrono::milliseconds ready_limit() {
  return std::chrono::milliseconds(g_ready_limit_ms.load());
}
void set_ready_limit(std::chrono::milliseconds limit) {
  g_ready_limit_ms = limit.count();
}

// The code is written from client events and read for status requests, so both sides take
// code_lock and code() returns a copy.
void WhatsappSessionCache::set_code(std::optional<std::string> code) {
  std::lock_guard lock(code_lock);
  pairing_code = std::move(code);
}
std::optional<std::string> WhatsappSessionCache::code() {
  std::lock_guard lock(code_lock);
  return pairing_code;
}

// Destroying a std::thread that is still joinable ends the process. After shut_down() the task is
// already joined; this covers a client dropped without it. It must not run on the run task itself.
LinkedWhatsappClient::~LinkedWhatsappClient() {
  if (run_task.joinable()) {
    if (client) client->disconnect();
    run_task.join();
  }
}

nlohmann::ordered_json WhatsappStatus::to_json() const {
  nlohmann::ordered_json out;
  out["state"] = state;
  // An absent value is written as null, so the object has the same four keys in every state.
  out["qr"] = qr ? nlohmann::ordered_json(*qr) : nlohmann::ordered_json(nullptr);
  out["phone"] = phone ? nlohmann::ordered_json(*phone) : nlohmann::ordered_json(nullptr);
  out["connected"] = connected;
  return out;
}

// Returns the database file itself, one for each owner key; build_linked_client() takes its parent
// to create the folder.
fs::path session_dir(const LinkHost& host, const std::string& owner_key) {
  if (host.data_folder.empty())
    throw CommandError{"INTERNAL", "app data dir unavailable: no data folder is known"};
  return host.data_folder / "whatsapp" / (owner_key + ".db");
}

StoreOptions encrypted_store_init_sql(const std::string& key_hex) {
  StoreOptions options;
  options.key_statement =
      "PRAGMA key = \"x'" + key_hex + "'\"; SELECT count(*) FROM sqlite_master;";
  options.busy_timeout_ms = 30'000;
  options.max_connections = 1;
  options.reader_connections = 0;
  return options;
}

std::shared_ptr<LinkedWhatsappClient> build_linked_client(const LinkHost& host,
                                                          const std::string& owner_key) {
  const fs::path path = session_dir(host, owner_key);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw error::internal("WhatsApp data dir: " + ec.message());
  std::string key;
  try {
    if (!host.database_key) throw std::runtime_error("no key source");
    key = host.database_key();
  } catch (const std::exception& e) {
    throw error::internal(std::string("database key unavailable: ") + e.what());
  }
  std::shared_ptr<SessionStore> store;
  try {
    store = std::make_shared<SessionStore>(path, encrypted_store_init_sql(key));
  } catch (const std::exception& e) {
    throw error::internal(std::string("WhatsApp session store: ") + e.what());
  }
  // Made before the client because the event handler shares it. The handler receives the client as
  // an argument and does not capture it.
  auto cache = std::make_shared<WhatsappSessionCache>();
  std::shared_ptr<Client> client;
  try {
    client = build_client(store, host.service_url, DeviceProperties{std::string(kDeviceName)},
                          [host, owner_key, cache](const ClientEvent& event, Client& c) {
                            handle_client_event(host, owner_key, *cache, event, c);
                          });
  } catch (const std::exception& e) {
    throw error::internal(std::string("WhatsApp client: ") + e.what());
  }
  auto linked = std::make_shared<LinkedWhatsappClient>();
  linked->owner_key = owner_key;
  linked->client = client;
  linked->cache = cache;
  // Started last: from here on events can arrive, even before this function returns.
  RunHandle handle = client->run();
  linked->done = handle.done;
  linked->run_task = std::move(handle.task);
  return linked;
}

// The order is fixed: ask the client to stop, wait for the run task's signal, then join its
// thread. Never call it on that thread, which would wait for itself.
void shut_down(std::shared_ptr<LinkedWhatsappClient> linked) {
  if (!linked) return;
  linked->client->disconnect();
  linked->done.wait();
  if (linked->run_task.joinable()) linked->run_task.join();
  linked.reset();
}

// Opens an existing session but never starts a new one: without a session file the slot stays
// empty. A client of the same owner is kept as it is.
void restore_linked_client(const LinkHost& host, std::shared_ptr<LinkedWhatsappClient>& slot,
                           const std::string& owner_key) {
  if (slot && slot->owner_key == owner_key) return;
  // The old client stops before the new one starts, and the slot is already empty should the build
  // below throw.
  if (slot) shut_down(std::exchange(slot, nullptr));
  const fs::path path = session_dir(host, owner_key);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return;
  slot = build_linked_client(host, owner_key);
}

ReadyClient paired_client(const LinkHost& host, std::shared_ptr<LinkedWhatsappClient>& slot,
                          const std::string& owner_key) {
  restore_linked_client(host, slot, owner_key);
  if (!slot) throw CommandError{"WHATSAPP_NOT_READY", kNotReadyMessage};
  // These shared pointers keep the client object alive if the slot is emptied later, though its
  // run task may have ended by then.
  ReadyClient ready{slot->client, slot->cache};
  if (!ready.client->logged_in() && !ready.client->own_phone())
    throw CommandError{"WHATSAPP_NOT_READY", kNotReadyMessage};
  return ready;
}

void when_ready(const LinkHost& host, const ReadyClient& ready,
                std::chrono::steady_clock::time_point deadline,
                std::function<void(std::optional<std::string> failure)> then) {
  // The client may answer on its watcher thread, where a slow callback would hold up the other
  // waiters, so the rest goes through spawn. spawn is copied, so `host` need not outlive this
  // call.
  ready.client->when_ready(deadline, [spawn = host.spawn, then = std::move(then)](
                                         std::optional<std::string> failure) mutable {
    spawn([then = std::move(then), failure = std::move(failure)]() mutable {
      then(std::move(failure));
    });
  });
}

// The cause goes only to the log; the user gets the fixed message.
CommandError not_ready(const std::string& failure) {
  logging::write(logging::Level::warn, kLinkLog, "whatsapp: linked session not ready",
                 {{"error", failure}});
  return CommandError{"WHATSAPP_NOT_READY", kNotReadyMessage};
}

void remove_session_files(const fs::path& path) {
  // In WAL mode SQLite keeps these two files beside the database. A failure on one does not stop
  // the others from being deleted.
  for (const fs::path& file :
       {path, fs::path(path.string() + "-wal"), fs::path(path.string() + "-shm")}) {
    std::error_code ec;
    if (!fs::remove(file, ec) && ec && ec != std::errc::no_such_file_or_directory) {
      logging::write(logging::Level::warn, kLinkLog, "whatsapp: could not delete session file",
                     {{"error", ec.message()}});
    }
  }
}

std::optional<std::string> normalise_number(std::string_view phone) {
  std::string digits = domain::shared::PhoneDigits::from_text(phone);
  // The length is tested after this replacement: the 7 digits "0123456" become "92123456", which
  // has 8 and passes.
  if (!digits.empty() && digits.front() == '0') digits.replace(0, 1, "92");
  if (digits.size() < 8 || digits.size() > 15) return std::nullopt;
  return digits;
}

// The result keeps the order and number of the input. An unusable number becomes nullopt in its
// place, so it does not fail the whole call.
std::vector<std::optional<std::string>> check_recipient_count(
    const std::vector<std::string>& phones) {
  if (phones.empty() || phones.size() > kMaxRecipients)
    throw CommandError{"VALIDATION_ERROR",
                       "Choose between 1 and " + std::to_string(kMaxRecipients) + " recipients."};
  std::vector<std::optional<std::string>> out;
  out.reserve(phones.size());
  for (const auto& p : phones) out.push_back(normalise_number(p));
  return out;
}

CommandError send_failed(const std::string& text) {
  logging::write(logging::Level::debug, kLinkLog, "whatsapp: send failed", {{"error", text}});
  return CommandError{"WHATSAPP_SEND_FAILED", "WhatsApp could not send the document."};
}

// The code is given only while pairing and the phone only once linked. `connected` is separate: a
// client still waiting to be paired can be connected.
WhatsappStatus status_snapshot(const LinkedWhatsappClient& linked) {
  WhatsappStatus out;
  const auto own = linked.client->own_phone();
  if (!linked.client->logged_in() && !own) {
    out.state = "pairing";
    out.qr = linked.cache->code();
  } else {
    out.state = "linked";
    if (own) out.phone = user_part(*own);
  }
  out.connected = linked.client->connected();
  return out;
}

// The event carries no data; the front end has to ask for the status. Nothing may be thrown from
// here, because the client's poll loop would take an exception for a lost connection.
void emit_status(const LinkHost& host) {
  if (host.shell == nullptr) return;
  try {
    host.shell->emit(kStatusEvent, nullptr);
  } catch (...) {
    // The front end asks again on its next event or request.
  }
}

void handle_client_event(const LinkHost& host, const std::string& owner_key,
                         WhatsappSessionCache& cache, const ClientEvent& event, Client& client) {
  using Kind = ClientEvent::Kind;
  switch (event.kind) {
    case Kind::Connected: {
      cache.set_code(std::nullopt);
      // The sync runs in a task of its own, which holds the client only while
      // it is still the one in the slot.
      Client* c = &client;
      // The task shares the state, so it exists when the lock is granted. `c` is only compared,
      // never dereferenced, because the client may be gone by then.
      auto keep = host.state;
      if (host.spawn) {
        keep->lock.acquire(host.spawn, [c, keep](platform::threads::AsyncLock::Held lock) {
          std::shared_ptr<Client> held;
          if (keep->slot && keep->slot->client.get() == c) held = keep->slot->client;
          // Released before the request, which can take seconds, so that others can use the slot
          // meanwhile. `held` keeps the client alive.
          lock.reset();
          if (held) held->app_state_sync();
        });
      }
      emit_status(host);
      break;
    }
    case Kind::Disconnected:
    case Kind::PairSuccess:
      cache.set_code(std::nullopt);
      emit_status(host);
      break;
    case Kind::LoggedOut:
    case Kind::PairingCodesExpired:
      // Shutting down joins the run thread, which may be the one running this handler, so it is
      // left to another task.
      if (host.spawn) host.spawn([host, owner_key] { end_linked_session(host, owner_key); });
      emit_status(host);
      break;
    case Kind::PairingCode:
      cache.set_code(event.code);
      emit_status(host);
      break;
    case Kind::ContactUpdate: {
      std::optional<std::string> number;
      if (event.phone_address) {
        number = user_part(*event.phone_address);
      } else if (on_phone_server(event.address)) {
        number = user_part(event.address);
      }
      if (number &&
          (number->empty() || number->find_first_not_of("0123456789") != std::string::npos))
        number.reset();
      const std::string name = trim_unicode(event.primary_name ? *event.primary_name
                                                               : event.secondary_name.value_or(""));
      std::lock_guard lock(cache.contacts_lock);
      // A blank name leaves an earlier entry for the number in place.
      if (number && !name.empty()) cache.contacts[*number] = name;
      break;
    }
  }
}

void end_linked_session(const LinkHost& host, const std::string& owner_key) {
  host.state->lock.acquire(host.spawn, [host, owner_key](platform::threads::AsyncLock::Held) {
    // While this waited for the lock, another owner's client may have taken the slot. That one
    // keeps running, and only the files of owner_key are removed.
    if (host.state->slot && host.state->slot->owner_key == owner_key)
      shut_down(std::exchange(host.state->slot, nullptr));
    try {
      remove_session_files(session_dir(host, owner_key));
    } catch (const CommandError&) {
      // Without a path nothing is removed.
    }
    // Sent after the slot and the files are dealt with, so a front end that asks now sees the
    // result.
    emit_status(host);
  });
}

}  // namespace ferrovane::desktop::whatsapp
