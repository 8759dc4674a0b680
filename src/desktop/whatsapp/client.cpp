/*
 * Talks to a messaging service over HTTP on a loopback address and keeps the device id and phone
 * number in a small SQLite table. run() starts a thread that polls for events after the last
 * sequence number seen and passes them to the handler, with a watcher thread beside it that
 * answers when_ready() callbacks. Uploads, sends, contact saves and number checks are blocking
 * POSTs on the caller's thread. mutex_ guards the session fields and the waiters, and changed_
 * wakes both threads. The mutex is released before a handler or callback runs, because those may
 * call back into the client.
 */
#include "desktop/whatsapp/client.hpp"

#include <curl/curl.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace ferrovane::desktop::whatsapp {

namespace {

using json = nlohmann::json;

// ---- session store --------------------------------------------------------

// SQLite's "copy the bytes now" destructor marker.
const auto kStoreTransient =
    reinterpret_cast<sqlite3_destructor_type>(static_cast<std::intptr_t>(-1));

// SQLite leaves the handle null when it could not allocate one, hence "out of memory". With an
// empty `what` the message stands alone, without the ": ".
std::string sqlite_text(sqlite3* db, std::string_view what) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
  return std::string(what) + (what.empty() ? "" : ": ") + (msg != nullptr ? msg : "unknown error");
}

void run_sql(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err != nullptr ? err : sqlite_text(db, "");
    sqlite3_free(err);
    throw ClientError(text);
  }
}

// ---- transport ------------------------------------------------------------

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// libcurl may call this several times for one answer, so it appends. Returning anything but the
// number of bytes received would make libcurl abort the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One request to the service; throws ClientError when it could not be made.
HttpAnswer http_call(const std::string& method, const std::string& url, const std::string& body,
                     const char* content_type, long timeout_ms) {
  // Each call has a handle of its own, so the run thread and callers' threads can make requests at
  // the same time.
  CURL* c = curl_easy_init();
  if (c == nullptr) throw ClientError("transport: could not start a request");
  HttpAnswer answer;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, (std::string("Content-Type: ") + content_type).c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Plain http only and no redirects: an answer cannot send the request on to a host that
  // build_client() did not check.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which does not go together with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // "*" turns proxies off for every host, including one set in the environment, which would take a
  // loopback request off this machine.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer and does not copy the bytes, so `body` must live until the
    // transfer ends. The explicit size below lets binary uploads contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  // Thrown only after the list and the handle are released. An HTTP error status is no transport
  // failure: it is returned, and the caller judges it.
  if (rc != CURLE_OK) throw ClientError(std::string("transport: ") + curl_easy_strerror(rc));
  return answer;
}

// Prefers the service's own text: status 400 with {"error":"bad media"} gives "bad media (400)". A
// body that is not JSON or has no such string gives "the service answered 400".
std::string answer_error(const HttpAnswer& a) {
  try {
    const auto body = json::parse(a.body);
    if (body.contains("error") && body["error"].is_string())
      return body["error"].get<std::string>() + " (" + std::to_string(a.status) + ")";
  } catch (const std::exception&) {
  }
  return "the service answered " + std::to_string(a.status);
}

// ---- the loopback client ----------------------------------------------------

class LoopbackClient final : public Client, public std::enable_shared_from_this<LoopbackClient> {
 public:
  // Picks up the session an earlier run stored, so a paired device carries on without pairing
  // again. No lock is taken because no other thread can know the object yet.
  LoopbackClient(std::shared_ptr<SessionStore> store, std::string url, DeviceProperties device,
                 EventHandler handler)
      : store_(std::move(store)),
        url_(std::move(url)),
        device_(std::move(device)),
        handler_(std::move(handler)) {
    device_id_ = store_->get("device").value_or("");
    phone_ = store_->get("phone");
  }

  // The thread holds `self`, so the client outlives its run task even when all other owners let
  // go; this needs the client to be owned by a shared_ptr. stopping_ and watch_ends_ are never
  // cleared, so a client runs once and a new session takes a new client.
  RunHandle run() override {
    auto done = std::make_shared<std::promise<void>>();
    RunHandle handle;
    handle.done = done->get_future().share();
    auto self = shared_from_this();
    {
      std::lock_guard lock(mutex_);
      // Set before the thread starts, so a when_ready() right after run() queues its callback and
      // is not told that the client is shutting down.
      watching_ = true;
    }
    handle.task = std::thread([self, done] {
      std::thread watcher([self] { self->watch(); });
      self->loop();
      {
        std::lock_guard lock(self->mutex_);
        // Tells the watcher to answer the remaining waiters and return; without it the join below
        // would not end. `done` completes after that join, so by then no queued callback is
        // outstanding.
        self->watch_ends_ = true;
      }
      self->changed_.notify_all();
      watcher.join();
      done->set_value();
    });
    return handle;
  }

  // Sets the flag and wakes the sleeping threads but joins nothing: the holder of the RunHandle
  // waits for the end. A request in flight runs to its answer or timeout before loop() sees the
  // flag. Setting it under the mutex means a thread about to sleep cannot miss the notification.
  void disconnect() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }

  // Tells whether the device is paired, not whether the service can be reached; connected()
  // answers that.
  bool logged_in() const override {
    std::lock_guard lock(mutex_);
    return phone_.has_value() && !logged_out_;
  }
  std::optional<std::string> own_phone() const override {
    std::lock_guard lock(mutex_);
    if (!phone_) return std::nullopt;
    return phone_address(*phone_);
  }
  bool connected() const override { return connected_; }

  void when_ready(std::chrono::steady_clock::time_point deadline, ReadyCallback done) override {
    std::optional<std::string> failure;
    {
      std::lock_guard lock(mutex_);
      // Before run() no watcher exists to answer a queued callback, so that case fails at once
      // like a shutdown. Readiness is tested before the deadline, so a ready client succeeds even
      // when the deadline has passed.
      if (stopping_ || !watching_ || watch_ends_) {
        failure = kShuttingDown;
      } else if (!ready_locked()) {
        if (std::chrono::steady_clock::now() < deadline) {
          waiters_.push_back(Waiter{deadline, std::move(done)});
          // The watcher may be asleep until a later deadline, or without one; it has to wake to
          // take this one into account.
          changed_.notify_all();
          return;
        }
        failure = kTimedOut;
      }
    }
    done(std::move(failure));
  }

  void logout() override {
    std::string device;
    {
      std::lock_guard lock(mutex_);
      // Copied out first because the lock must not be held during the request and forget_session()
      // clears the field.
      device = device_id_;
    }
    if (!device.empty()) {
      try {
        http_call("POST", url_ + "/v1/devices/" + device + "/logout", "{}", "application/json",
                  3000);
      } catch (const ClientError&) {
        // Not reachable: the local session ends all the same.
      }
    }
    forget_session();
    // Cleared directly and not through set_connected(), so this method itself delivers LoggedOut
    // without a Disconnected before it.
    connected_ = false;
    deliver(ClientEvent{ClientEvent::Kind::LoggedOut});
  }

  // Best effort: without a device nothing is sent, and neither a transport failure nor the
  // answer's status reaches the caller.
  void app_state_sync() override {
    const std::string device = device_id();
    if (device.empty()) return;
    try {
      http_call("POST", url_ + "/v1/devices/" + device + "/app-state", "{}", "application/json",
                5000);
    } catch (const ClientError&) {
    }
  }

  UploadResult upload_document(const std::vector<std::uint8_t>& bytes) override {
    const std::string body(bytes.begin(), bytes.end());
    const auto a = device_call("/media", body, "application/octet-stream");
    UploadResult out;
    // The service's reference to the stored bytes; send() passes it on in their place.
    out.media = json::parse(a.body).at("media").get<std::string>();
    out.length = bytes.size();
    return out;
  }

  // Makes no request; it only joins the upload's reference with the type and name that send()
  // needs.
  DocumentMessage document_message(const UploadResult& upload, std::string mime_type,
                                   std::string file_name) override {
    return DocumentMessage{upload, std::move(mime_type), std::move(file_name)};
  }

  void save_contact(const std::string& address, const std::string& full_name,
                    const std::string& first_name) override {
    device_call(
        "/contacts",
        json{{"number", user_part(address)}, {"fullName", full_name}, {"firstName", first_name}}
            .dump(),
        "application/json");
  }

  void send(const std::string& address, const DocumentMessage& message) override {
    device_call("/messages",
                json{{"to", user_part(address)},
                     {"media", message.upload.media},
                     {"mimeType", message.mime_type},
                     {"fileName", message.file_name}}
                    .dump(),
                "application/json");
  }

  // Sends bare numbers and builds the result from the service's entries in the order it lists
  // them; nothing here pairs them with the input by position. A missing "address" becomes empty
  // and a missing "registered" counts as false.
  std::vector<NumberEntry> is_on_whatsapp(const std::vector<std::string>& addresses) override {
    json numbers = json::array();
    for (const auto& a : addresses) numbers.push_back(user_part(a));
    const auto a = device_call("/check", json{{"numbers", numbers}}.dump(), "application/json");
    std::vector<NumberEntry> out;
    const json entries = json::parse(a.body).at("entries");
    for (const auto& e : entries) {
      NumberEntry entry;
      entry.address = e.value("address", "");
      entry.registered = e.value("registered", false);
      if (e.contains("secondAddress") && e["secondAddress"].is_string())
        entry.second_address = e["secondAddress"].get<std::string>();
      out.push_back(std::move(entry));
    }
    return out;
  }

 private:
  std::string device_id() const {
    std::lock_guard lock(mutex_);
    return device_id_;
  }

  // The shared path of the operations that need a device. The id is copied out first, so the mutex
  // is free during a request that may take 15 seconds.
  HttpAnswer device_call(const std::string& path, const std::string& body, const char* type) {
    const std::string device = device_id();
    if (device.empty()) throw ClientError("the client has no device yet");
    auto a = http_call("POST", url_ + "/v1/devices/" + device + path, body, type, 15'000);
    // Only 200 counts as success; even a 201 would become an error with the text from
    // answer_error().
    if (a.status != 200) throw ClientError(answer_error(a));
    return a;
  }

  // Runs the handler on the thread that caused the event: the run thread for polled events, the
  // caller's for logout(). Never call it with mutex_ held: the handler gets the client, whose
  // methods lock that same non-recursive mutex.
  void deliver(const ClientEvent& event) {
    if (handler_) handler_(event, *this);
  }

  void set_connected(bool on) {
    {
      std::lock_guard lock(mutex_);
      // exchange() returns the old value, so only a change goes further: ten good polls in a row
      // deliver one Connected. It is done under the mutex so that the watcher cannot miss the
      // change between its test and its sleep.
      if (connected_.exchange(on) == on) return;
    }
    changed_.notify_all();
    deliver(ClientEvent{on ? ClientEvent::Kind::Connected : ClientEvent::Kind::Disconnected});
  }

  void forget_session() {
    std::lock_guard lock(mutex_);
    // Nothing sets this back. loop() tests it before the empty device id, which would otherwise
    // make it register a new device.
    logged_out_ = true;
    phone_.reset();
    device_id_.clear();
    // The fields above are already cleared, so the session ends in memory even if the store cannot
    // be written.
    try {
      store_->put("phone", std::nullopt);
      store_->put("device", std::nullopt);
    } catch (const ClientError&) {
    }
  }

  // Sleeps up to `ms`, ending early when disconnect is asked.
  void pause(int ms) {
    std::unique_lock lock(mutex_);
    // changed_ is also notified for other reasons; the predicate lets only stopping_ cut the pause
    // short.
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
  }

  static constexpr const char* kShuttingDown = "the client is shutting down";
  static constexpr const char* kTimedOut = "timed out waiting for the connection to be ready";

  struct Waiter {
    std::chrono::steady_clock::time_point deadline;
    ReadyCallback done;
  };

  // Call with mutex_ held. Being connected is not enough: an unpaired device also polls with
  // success and counts as connected, but has no phone yet.
  bool ready_locked() const { return connected_ && phone_.has_value() && !logged_out_; }

  // The readiness waits: each is answered when the client becomes ready,
  // when its deadline passes or when the client stops, whichever comes
  // first; runs beside the loop for the life of the run task.
  void watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
      const bool ready = ready_locked();
      const auto now = std::chrono::steady_clock::now();
      std::vector<std::pair<ReadyCallback, std::optional<std::string>>> due;
      auto soonest = std::chrono::steady_clock::time_point::max();
      for (auto it = waiters_.begin(); it != waiters_.end();) {
        // The order of the cases matters: stopping outranks ready, and ready outranks a deadline
        // that has passed. Each answered waiter is moved out and erased, so its callback runs
        // once.
        if (stopping_ || watch_ends_) {
          due.emplace_back(std::move(it->done), kShuttingDown);
        } else if (ready) {
          due.emplace_back(std::move(it->done), std::nullopt);
        } else if (it->deadline <= now) {
          due.emplace_back(std::move(it->done), kTimedOut);
        } else {
          soonest = std::min(soonest, it->deadline);
          ++it;
          continue;
        }
        it = waiters_.erase(it);
      }
      if (!due.empty()) {
        // Callbacks may call the client again, so they run unlocked. Meanwhile the state may have
        // changed or a waiter been added, hence the new scan before any sleep.
        lock.unlock();
        for (auto& [done, failure] : due) done(std::move(failure));
        lock.lock();
        continue;
      }
      // With watch_ends_ set, a scan moves every waiter into `due`, so reaching this line means
      // none is left. when_ready() queues no more after that.
      if (watch_ends_) return;
      if (waiters_.empty()) {
        changed_.wait(lock);
      } else {
        // Sleeps to the nearest deadline: with waiters due in 5 and 8 seconds it wakes after 5. A
        // spurious wake-up only costs another scan.
        changed_.wait_until(lock, soonest);
      }
    }
  }

  void loop() {
    // Highest sequence number seen. It lives only in this call, so a new client asks from 0 again.
    long long after = 0;
    while (!stopping_) {
      if (logged_out_) {
        // Nothing more to do until the session is shut down.
        set_connected(false);
        pause(200);
        continue;
      }
      try {
        if (device_id().empty()) {
          const auto a = http_call("POST", url_ + "/v1/devices", "{}", "application/json", 3000);
          if (a.status != 200) throw ClientError(answer_error(a));
          const std::string id = json::parse(a.body).at("device").get<std::string>();
          // Stored before it is published in device_id_: if the write throws, the id is not used
          // and the next pass registers again.
          store_->put("device", id);
          std::lock_guard lock(mutex_);
          device_id_ = id;
        }
        const auto a = http_call(
            "GET", url_ + "/v1/devices/" + device_id() + "/events?after=" + std::to_string(after),
            "", "application/json", 5000);
        if (a.status == 404) {
          // The service no longer knows this device: its session has ended.
          forget_session();
          deliver(ClientEvent{ClientEvent::Kind::LoggedOut});
          // The next pass takes the logged_out_ branch, which also reports the connection as lost
          // if it was up.
          continue;
        }
        if (a.status != 200) throw ClientError(answer_error(a));
        set_connected(true);
        const json events = json::parse(a.body).at("events");
        for (const auto& e : events) {
          // Advanced before the event is handled, so one that throws is not fetched again. If 5
          // fails in a batch of 4, 5 and 6, the next poll asks for events after 5. max() keeps the
          // number from going back, and an event without "seq" leaves it alone.
          after = std::max(after, e.value("seq", after));
          handle_event(e);
        }
      } catch (const std::exception&) {
        // Transport errors, bad JSON and store failures all end up here: the client counts as
        // disconnected and tries again after 200 ms.
        set_connected(false);
        pause(200);
      }
    }
    // A requested stop delivers no Disconnected event.
    connected_ = false;
  }

  // Turns one service event into a ClientEvent on the run thread. A type not listed here is
  // ignored.
  void handle_event(const json& e) {
    const std::string type = e.value("type", "");
    if (type == "code") {
      ClientEvent ev{ClientEvent::Kind::PairingCode};
      ev.code = e.value("code", "");
      deliver(ev);
    } else if (type == "paired") {
      const std::string phone = e.value("phone", "");
      store_->put("phone", phone);
      {
        std::lock_guard lock(mutex_);
        phone_ = phone;
      }
      // The phone is one half of readiness, so the watcher has to look at its waiters again.
      changed_.notify_all();
      deliver(ClientEvent{ClientEvent::Kind::PairSuccess});
    } else if (type == "logged_out") {
      forget_session();
      deliver(ClientEvent{ClientEvent::Kind::LoggedOut});
    } else if (type == "codes_expired") {
      deliver(ClientEvent{ClientEvent::Kind::PairingCodesExpired});
    } else if (type == "contact") {
      ClientEvent ev{ClientEvent::Kind::ContactUpdate};
      ev.address = e.value("address", "");
      if (e.contains("phoneAddress") && e["phoneAddress"].is_string())
        ev.phone_address = e["phoneAddress"].get<std::string>();
      if (e.contains("name") && e["name"].is_string())
        ev.primary_name = e["name"].get<std::string>();
      if (e.contains("pushName") && e["pushName"].is_string())
        ev.secondary_name = e["pushName"].get<std::string>();
      deliver(ev);
    }
  }

  std::shared_ptr<SessionStore> store_;
  std::string url_;
  DeviceProperties device_;
  EventHandler handler_;
  // Guards device_id_, phone_, waiters_, watching_ and watch_ends_. The atomics can be read
  // without it.
  mutable std::mutex mutex_;
  // Shared by pause() and watch(), which wait for different things, so it takes notify_all():
  // notify_one() might wake the wrong one.
  std::condition_variable changed_;
  std::string device_id_;
  std::optional<std::string> phone_;
  std::atomic<bool> logged_out_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> stopping_{false};
  std::vector<Waiter> waiters_;
  bool watching_ = false;    // the run task has started its watcher
  bool watch_ends_ = false;  // the loop has ended: the watcher answers what is left and stops
};

}  // namespace

SessionStore::SessionStore(const std::filesystem::path& path, StoreOptions options) {
  if (options.max_connections != 1 || options.reader_connections != 0)
    throw ClientError("the session store keeps exactly one connection");
  const int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  try {
    if (rc != SQLITE_OK) throw ClientError(sqlite_text(db_, ""));
    // Set first, so that the statements below wait for a locked file instead of failing at once.
    sqlite3_busy_timeout(db_, options.busy_timeout_ms);
    // Must come before any other statement: an encrypted file cannot be read until the key is set.
    // A failure here ends the opening.
    run_sql(db_, options.key_statement);
    run_sql(db_, "PRAGMA journal_mode = WAL");
    run_sql(
        db_,
        "CREATE TABLE IF NOT EXISTS device_session (name TEXT PRIMARY KEY, value TEXT NOT NULL)");
  } catch (...) {
    // The destructor does not run when a constructor throws, and SQLite usually hands out a handle
    // even when opening fails, so it is closed here.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

SessionStore::~SessionStore() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

// Gives nullopt when there is no row of that name. The value is copied before the statement is
// finalized, because SQLite's text pointer ends with it.
std::optional<std::string> SessionStore::get(std::string_view name) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM device_session WHERE name = ?1", -1, &st,
                         nullptr) != SQLITE_OK)
    throw ClientError(sqlite_text(db_, "session store"));
  sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), kStoreTransient);
  std::optional<std::string> out;
  if (sqlite3_step(st) == SQLITE_ROW)
    out = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
  sqlite3_finalize(st);
  return out;
}

// A value replaces the row of that name, which is the primary key; nullopt deletes it, and
// deleting a name that is not there is no error.
void SessionStore::put(std::string_view name, std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* st = nullptr;
  const char* sql = value ? "INSERT OR REPLACE INTO device_session (name, value) VALUES (?1, ?2)"
                          : "DELETE FROM device_session WHERE name = ?1";
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
    throw ClientError(sqlite_text(db_, "session store"));
  sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), kStoreTransient);
  if (value)
    sqlite3_bind_text(st, 2, value->data(), static_cast<int>(value->size()), kStoreTransient);
  const int rc = sqlite3_step(st);
  // The result is kept first, so the statement is released on success and on failure alike.
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw ClientError(sqlite_text(db_, "session store"));
}

std::string phone_address(std::string_view number) {
  return std::string(number) + "@s.whatsapp.net";
}

std::string user_part(std::string_view address) {
  return std::string(address.substr(0, address.find('@')));
}

bool on_phone_server(std::string_view address) {
  const auto at = address.find('@');
  return at != std::string_view::npos && address.substr(at + 1) == "s.whatsapp.net";
}

std::string service_url() {
  const char* url = std::getenv("FERROVANE_WHATSAPP_URL");
  // A variable that is set but empty counts as not set.
  return url != nullptr && *url != '\0' ? std::string(url) : std::string("http://127.0.0.1:8788");
}

bool loopback_url(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.substr(0, scheme.size()) != scheme) return false;
  std::string_view rest = url.substr(scheme.size());
  rest = rest.substr(0, rest.find('/'));
  for (std::string_view host : {"127.0.0.1:", "localhost:", "[::1]:"}) {
    if (rest.substr(0, host.size()) != host) continue;
    const std::string_view port = rest.substr(host.size());
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    return true;
  }
  return false;
}

std::shared_ptr<Client> build_client(std::shared_ptr<SessionStore> store, std::string url,
                                     DeviceProperties device, EventHandler handler) {
  if (!loopback_url(url))
    throw ClientError(
        "the messaging service must be on a loopback address (http://127.0.0.1:PORT), not " + url);
  // run() uses shared_from_this(), so the client has to be created under a shared_ptr.
  return std::make_shared<LoopbackClient>(std::move(store), std::move(url), std::move(device),
                                          std::move(handler));
}

}  // namespace ferrovane::desktop::whatsapp
