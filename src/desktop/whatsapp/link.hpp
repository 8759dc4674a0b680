// The WhatsApp link of the signed-in business on this computer: the running
// client in the slot of WhatsappState, its session cache, its session store
// (one SQLCipher file per business in the "whatsapp" folder of the data
// folder, keyed with the local database key), the reaction to the client's
// events and the steps every WhatsApp command shares.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/error/command_error.hpp"
#include "desktop/whatsapp/client.hpp"

namespace ferrovane::platform::shell {
class Shell;
}

namespace ferrovane::desktop::shell {
struct WhatsappState;
}

namespace ferrovane::desktop::whatsapp {

inline constexpr const char* kStatusEvent = "whatsapp-status";
inline constexpr const char* kDeviceName = "Ferrovane";
inline constexpr const char* kLinkPermission = "whatsapp:link";
inline constexpr std::size_t kMaxRecipients = 25;
inline constexpr const char* kNotReadyMessage =
    "WhatsApp is not connected. Check the internet connection and try again.";

// How long a command waits for a linked client to be ready (15 s); tests may
// shorten it.
std::chrono::milliseconds ready_limit();
void set_ready_limit(std::chrono::milliseconds limit);

// What the link reaches of the application: copied into the client's event
// handler, so everything in it outlives the client.
struct LinkHost {
  platform::shell::Shell* shell = nullptr;  // "whatsapp-status" goes out through it
  std::shared_ptr<shell::WhatsappState> state;
  // Starts a detached task (the end of a session, the app-state sync).
  std::function<void(std::function<void()>)> spawn;
  // The application data folder; empty when it is not known.
  std::filesystem::path data_folder;
  // The local database key's hexadecimal text; throws with its own text.
  std::function<std::string()> database_key;
  std::string service_url;
};

// The pairing code and the contact names of one client, each behind a short
// lock that is never held across a wait.
struct WhatsappSessionCache {
  std::mutex code_lock;
  std::optional<std::string> pairing_code;
  std::mutex contacts_lock;
  std::map<std::string, std::string> contacts;  // normalised number -> name

  void set_code(std::optional<std::string> code);
  std::optional<std::string> code();
};

struct LinkedWhatsappClient {
  std::string owner_key;
  std::shared_ptr<Client> client;
  std::shared_future<void> done;
  std::thread run_task;
  std::shared_ptr<WhatsappSessionCache> cache;

  ~LinkedWhatsappClient();
};

struct WhatsappStatus {
  std::string state;  // "unlinked", "pairing", "linked"
  std::optional<std::string> qr;
  std::optional<std::string> phone;
  bool connected = false;

  static WhatsappStatus unlinked() { return WhatsappStatus{"unlinked", {}, {}, false}; }
  nlohmann::ordered_json to_json() const;
};

// The session store path of the owner; INTERNAL "app data dir unavailable: ".
std::filesystem::path session_dir(const LinkHost& host, const std::string& owner_key);
// The key statement and connection settings of the session store.
StoreOptions encrypted_store_init_sql(const std::string& key_hex);
// A new running client for the owner; INTERNAL with the step's prefix.
std::shared_ptr<LinkedWhatsappClient> build_linked_client(const LinkHost& host,
                                                          const std::string& owner_key);
// Disconnects the client, waits for its run task to end and drops it.
void shut_down(std::shared_ptr<LinkedWhatsappClient> linked);
// With the state's lock held: leaves the slot holding this owner's client when
// its session store exists, shutting down another owner's client first.
void restore_linked_client(const LinkHost& host, std::shared_ptr<LinkedWhatsappClient>& slot,
                           const std::string& owner_key);

struct ReadyClient {
  std::shared_ptr<Client> client;
  std::shared_ptr<WhatsappSessionCache> cache;
};
// The first steps of making this owner's client ready, with the state's lock
// held: the client restored into the slot, and its shared handles;
// WHATSAPP_NOT_READY when there is none or it has never paired.
ReadyClient paired_client(const LinkHost& host, std::shared_ptr<LinkedWhatsappClient>& slot,
                          const std::string& owner_key);
// The readiness wait, holding no thread: `then` is started through
// host.spawn with nothing once the client is ready, or with the wait's
// failure text at `deadline` (the call's time plus ready_limit()) or when
// the client stops.
void when_ready(const LinkHost& host, const ReadyClient& ready,
                std::chrono::steady_clock::time_point deadline,
                std::function<void(std::optional<std::string> failure)> then);
// Writes the WARN event "whatsapp: linked session not ready" with the wait's
// failure and gives WHATSAPP_NOT_READY.
error::CommandError not_ready(const std::string& failure);

// Deletes the file and its "-wal" and "-shm" companions; never fails.
void remove_session_files(const std::filesystem::path& path);

// The digits of the phone text, a leading "0" made "92"; usable with 8 to 15
// digits, else nothing.
std::optional<std::string> normalise_number(std::string_view phone);
// One normalised number or nothing per text; VALIDATION_ERROR unless 1 to 25.
std::vector<std::optional<std::string>> check_recipient_count(
    const std::vector<std::string>& phones);
// Logs the failure at DEBUG and gives WHATSAPP_SEND_FAILED.
error::CommandError send_failed(const std::string& text);

WhatsappStatus status_snapshot(const LinkedWhatsappClient& linked);
void emit_status(const LinkHost& host);
void handle_client_event(const LinkHost& host, const std::string& owner_key,
                         WhatsappSessionCache& cache, const ClientEvent& event, Client& client);
// Once the state's lock is free (started through host.spawn): shuts down the
// owner's client when it is in the slot and removes its files.
void end_linked_session(const LinkHost& host, const std::string& owner_key);

}  // namespace ferrovane::desktop::whatsapp
