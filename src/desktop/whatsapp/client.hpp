// The messaging client the WhatsApp layer links through: its session store,
// its events and the operations the commands rely on, behind one interface.
// The one implementation talks to a messaging service on a loopback address
// (the stand-in of tools/whatsapp_standin); any other address is refused, so
// nothing here reaches a real service.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;

namespace ferrovane::desktop::whatsapp {

// A failure of the client or its store; what() is the text.
class ClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the session store opens its connection.
struct StoreOptions {
  // Run first on every connection the store opens.
  std::string key_statement;
  int busy_timeout_ms = 30'000;
  int max_connections = 1;
  int reader_connections = 0;
};

// The client's own SQLCipher file: the device and the linked account.
class SessionStore {
 public:
  // Throws ClientError with the database's text (a wrong key: "file is not a
  // database").
  SessionStore(const std::filesystem::path& path, StoreOptions options);
  ~SessionStore();
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  std::optional<std::string> get(std::string_view name);
  void put(std::string_view name, std::optional<std::string> value);

 private:
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

// "<digits>@s.whatsapp.net".
std::string phone_address(std::string_view number);
// The user part of an address (before "@"); the whole text when there is none.
std::string user_part(std::string_view address);
// True when the address is on the phone-number server.
bool on_phone_server(std::string_view address);

struct ClientEvent {
  enum class Kind {
    Connected,
    Disconnected,
    PairSuccess,
    LoggedOut,
    PairingCode,
    PairingCodesExpired,
    ContactUpdate,
  };
  Kind kind = Kind::Connected;
  std::string code;                           // PairingCode
  std::string address;                        // ContactUpdate
  std::optional<std::string> phone_address;   // ContactUpdate
  std::optional<std::string> primary_name;    // ContactUpdate
  std::optional<std::string> secondary_name;  // ContactUpdate
};

class Client;
using EventHandler = std::function<void(const ClientEvent&, Client&)>;

struct DeviceProperties {
  std::optional<std::string> name;
};

struct UploadResult {
  std::string media;
  std::size_t length = 0;
};

struct DocumentMessage {
  UploadResult upload;
  std::string mime_type;
  std::string file_name;
};

struct NumberEntry {
  std::string address;
  bool registered = false;
  std::optional<std::string> second_address;
};

// What `run` hands back: the signal that completes when the run task has
// ended, and the task itself.
struct RunHandle {
  std::shared_future<void> done;
  std::thread task;
};

using ReadyCallback = std::function<void(std::optional<std::string> failure)>;

class Client {
 public:
  virtual ~Client() = default;
  virtual RunHandle run() = 0;
  // Returns once the connection is closed and the run task is ending.
  virtual void disconnect() = 0;
  virtual bool logged_in() const = 0;
  virtual std::optional<std::string> own_phone() const = 0;
  virtual bool connected() const = 0;
  // Calls `done` once: with nothing as soon as the client is connected and
  // ready for use, with the failure's text at `deadline` or when the client
  // shuts down. No thread waits meanwhile: `done` runs on the calling thread
  // when the outcome is known at once, else on the client's own watcher
  // thread, so it only hands the rest of the work on and returns.
  virtual void when_ready(std::chrono::steady_clock::time_point deadline, ReadyCallback done) = 0;
  virtual void logout() = 0;
  virtual void app_state_sync() = 0;
  // Each throws ClientError with the failure's text.
  virtual UploadResult upload_document(const std::vector<std::uint8_t>& bytes) = 0;
  virtual DocumentMessage document_message(const UploadResult& upload, std::string mime_type,
                                           std::string file_name) = 0;
  virtual void save_contact(const std::string& address, const std::string& full_name,
                            const std::string& first_name) = 0;
  virtual void send(const std::string& address, const DocumentMessage& message) = 0;
  virtual std::vector<NumberEntry> is_on_whatsapp(const std::vector<std::string>& addresses) = 0;
};

// The messaging service's address: FERROVANE_WHATSAPP_URL, else
// http://127.0.0.1:8788.
std::string service_url();
// True for http:// on 127.0.0.1, localhost or [::1] with a port.
bool loopback_url(std::string_view url);

// A client over `store` talking to the service at `url`; throws ClientError
// for an address that is not loopback.
std::shared_ptr<Client> build_client(std::shared_ptr<SessionStore> store, std::string url,
                                     DeviceProperties device, EventHandler handler);

}  // namespace ferrovane::desktop::whatsapp
