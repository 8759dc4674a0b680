// ferrovane-whatsapp-standin: a loopback stand-in of the messaging service
// that the desktop's WhatsApp layer links to, for tests and for trying the
// application on one machine without reaching any real service.
//
//   ferrovane-whatsapp-standin [--host 127.0.0.1] [--port 0]
//                              [--code-seconds 20] [--codes 6]
//
// The first line written to standard output names the address ("...
// listening on http://127.0.0.1:PORT"), the second the run's control token
// ("control token: ..."), random per run unless
// FERROVANE_WHATSAPP_STANDIN_CONTROL_TOKEN sets it.
//
// Device routes (what the client calls), under /v1/devices:
//   POST /v1/devices                     a new unpaired device: {"device"}
//   GET  /v1/devices/ID/events?after=N   waits up to half a second for events
//                                        after N: {"events": [{seq, type, ...}]};
//                                        404 once the device is gone
//   POST /v1/devices/ID/logout           the device logs itself out
//   POST /v1/devices/ID/app-state        pushes the account's contacts again
//   POST /v1/devices/ID/check            {"numbers"} -> {"entries"}
//   POST /v1/devices/ID/media            the body is stored: {"media"}
//   POST /v1/devices/ID/contacts         {"number", "fullName", "firstName"}
//   POST /v1/devices/ID/messages         {"to", "media", "mimeType", "fileName"}
// A pairing device is offered a new code every --code-seconds; after --codes
// codes without a scan the attempt expires and the device is gone.
//
// Controls (header X-Standin-Control with the control token), under /__standin:
//   GET  /__standin/codes                the codes on offer now: {"codes"}
//   POST /__standin/scan                 {"code", "phone"}: the phone scans a code
//   POST /__standin/logout               {"phone"}: log-out from the phone
//   POST /__standin/numbers              {"numbers"}: registered on the service
//   POST /__standin/contacts             {"phone", "number", "name"}: a contact push
//   GET  /__standin/inbox?number=N       what was sent to N: {"messages"}
//   POST /__standin/drop                 {"dropped"}: device routes answer 503
//   GET  /__standin/devices              {"devices": [{device, phone}]}
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

std::string random_hex(std::size_t n) {
  static std::mutex m;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard lock(m);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += digits[gen() % 16];
  return out;
}

struct Device {
  std::string id;
  std::optional<std::string> phone;  // once a code was scanned
  std::optional<std::string> code;   // the code on offer
  SteadyClock::time_point code_at{};
  int codes_offered = 0;
  long long seq = 0;
  std::deque<json> events;
};

struct Message {
  std::string from;
  std::string file_name;
  std::string mime_type;
  std::size_t bytes = 0;
};

class Service {
 public:
  Service(std::chrono::seconds code_every, int codes) : code_every_(code_every), codes_(codes) {}

  std::string add_device() {
    std::lock_guard lock(m_);
    Device d;
    d.id = random_hex(32);
    const std::string id = d.id;
    devices_.emplace(id, std::move(d));
    return id;
  }

  // Events after `after`, waiting up to `wait` for one; nothing when the
  // device is gone.
  std::optional<json> events(const std::string& id, long long after,
                             std::chrono::milliseconds wait) {
    std::unique_lock lock(m_);
    const auto until = SteadyClock::now() + wait;
    for (;;) {
      auto it = devices_.find(id);
      if (it == devices_.end()) return std::nullopt;
      rotate_code(it->second);
      json out = json::array();
      for (const auto& e : it->second.events)
        if (e["seq"].get<long long>() > after) out.push_back(e);
      if (!out.empty() || SteadyClock::now() >= until) {
        // A device that has seen its expiry goes away now.
        if (expired_.erase(id) > 0 && !out.empty()) devices_.erase(id);
        return out;
      }
      changed_.wait_until(lock,
                          std::min(until, SteadyClock::now() + std::chrono::milliseconds(100)));
    }
  }

  bool remove_device(const std::string& id) {
    std::lock_guard lock(m_);
    const bool had = devices_.erase(id) > 0;
    changed_.notify_all();
    return had;
  }

  std::optional<std::string> phone_of(const std::string& id) {
    std::lock_guard lock(m_);
    auto it = devices_.find(id);
    if (it == devices_.end()) return std::nullopt;
    return it->second.phone.value_or("");
  }
  bool has_device(const std::string& id) {
    std::lock_guard lock(m_);
    return devices_.count(id) > 0;
  }

  json codes() {
    std::lock_guard lock(m_);
    json out = json::array();
    for (auto& [id, d] : devices_) {
      rotate_code(d);
      if (d.code) out.push_back(*d.code);
    }
    return out;
  }

  // The phone scans a code: its device is paired. False for an unknown code.
  bool scan(const std::string& code, const std::string& phone) {
    std::lock_guard lock(m_);
    for (auto& [id, d] : devices_) {
      if (!d.code || *d.code != code || d.phone) continue;
      d.phone = phone;
      d.code.reset();
      push(d, json{{"type", "paired"}, {"phone", phone}});
      registered_.insert(phone);
      return true;
    }
    return false;
  }

  // Log-out from the phone: every device of the phone gets the event and
  // goes away once it has read it.
  int logout_phone(const std::string& phone) {
    std::lock_guard lock(m_);
    int n = 0;
    for (auto& [id, d] : devices_) {
      if (d.phone != phone) continue;
      push(d, json{{"type", "logged_out"}});
      expired_.insert(id);
      ++n;
    }
    return n;
  }

  void register_numbers(const json& numbers) {
    std::lock_guard lock(m_);
    for (const auto& n : numbers) registered_.insert(n.get<std::string>());
  }

  // A contact of the account of `phone`: kept for app-state syncs and pushed.
  void add_contact(const std::string& phone, const std::string& number, const std::string& name) {
    std::lock_guard lock(m_);
    contacts_[phone][number] = name;
    for (auto& [id, d] : devices_)
      if (d.phone == phone) push(d, contact_event(number, name));
  }

  void app_state(const std::string& id) {
    std::lock_guard lock(m_);
    auto it = devices_.find(id);
    if (it == devices_.end() || !it->second.phone) return;
    for (const auto& [number, name] : contacts_[*it->second.phone])
      push(it->second, contact_event(number, name));
  }

  json check(const json& numbers) {
    std::lock_guard lock(m_);
    json entries = json::array();
    for (const auto& n : numbers) {
      const std::string number = n.get<std::string>();
      entries.push_back(
          {{"address", number + "@s.whatsapp.net"}, {"registered", registered_.count(number) > 0}});
    }
    return entries;
  }

  std::string store_media(std::size_t size) {
    std::lock_guard lock(m_);
    const std::string id = random_hex(16);
    media_[id] = size;
    return id;
  }

  // False when the media is unknown or the number is not registered.
  bool deliver(const std::string& from, const std::string& to, const std::string& media,
               const std::string& mime, const std::string& file_name) {
    std::lock_guard lock(m_);
    auto it = media_.find(media);
    if (it == media_.end() || registered_.count(to) == 0) return false;
    inbox_[to].push_back(Message{from, file_name, mime, it->second});
    return true;
  }

  void save_contact(const std::string& phone, const std::string& number, const std::string& name) {
    std::lock_guard lock(m_);
    contacts_[phone][number] = name;
  }

  json inbox(const std::string& number) {
    std::lock_guard lock(m_);
    json out = json::array();
    for (const auto& msg : inbox_[number])
      out.push_back({{"from", msg.from},
                     {"fileName", msg.file_name},
                     {"mimeType", msg.mime_type},
                     {"bytes", msg.bytes}});
    return out;
  }

  json devices() {
    std::lock_guard lock(m_);
    json out = json::array();
    for (const auto& [id, d] : devices_)
      out.push_back({{"device", id}, {"phone", d.phone ? json(*d.phone) : json(nullptr)}});
    return out;
  }

 private:
  static json contact_event(const std::string& number, const std::string& name) {
    return json{{"type", "contact"},
                {"address", number + "@s.whatsapp.net"},
                {"phoneAddress", number + "@s.whatsapp.net"},
                {"name", name}};
  }

  void push(Device& d, json event) {
    event["seq"] = ++d.seq;
    d.events.push_back(std::move(event));
    while (d.events.size() > 64) d.events.pop_front();
    changed_.notify_all();
  }

  // An unpaired device is offered a new code when its last one is old; after
  // the last code it is told the attempt expired.
  void rotate_code(Device& d) {
    if (d.phone || expired_.count(d.id) > 0) return;
    const auto now = SteadyClock::now();
    if (d.code && now - d.code_at < code_every_) return;
    if (d.codes_offered >= codes_) {
      d.code.reset();
      push(d, json{{"type", "codes_expired"}});
      expired_.insert(d.id);
      return;
    }
    d.code = "2@" + random_hex(24) + "," + random_hex(16) + "," + std::to_string(d.codes_offered);
    d.code_at = now;
    ++d.codes_offered;
    push(d, json{{"type", "code"}, {"code", *d.code}});
  }

  std::mutex m_;
  std::condition_variable changed_;
  std::chrono::seconds code_every_;
  int codes_;
  std::map<std::string, Device> devices_;
  std::set<std::string> expired_;
  std::set<std::string> registered_;
  std::map<std::string, std::map<std::string, std::string>> contacts_;
  std::map<std::string, std::size_t> media_;
  std::map<std::string, std::vector<Message>> inbox_;
};

bool loopback(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

httplib::Server* g_server = nullptr;

void on_signal(int) {
  if (g_server != nullptr) g_server->stop();
}

void reply_json(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

std::optional<json> body_of(const httplib::Request& req, httplib::Response& res) {
  try {
    return json::parse(req.body);
  } catch (const std::exception&) {
    reply_json(res, json{{"error", "the body is not JSON"}}, 400);
    return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 0;
  int code_seconds = 20;
  int codes = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    try {
      if (flag == "--host") {
        host = value;
      } else if (flag == "--port") {
        port = std::stoi(value);
      } else if (flag == "--code-seconds") {
        code_seconds = std::stoi(value);
      } else if (flag == "--codes") {
        codes = std::stoi(value);
      } else {
        std::fprintf(stderr, "unknown option %s\n", flag.c_str());
        return 2;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "bad value for %s\n", flag.c_str());
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr,
                 "usage: ferrovane-whatsapp-standin [--host 127.0.0.1] [--port N] "
                 "[--code-seconds S] [--codes N]\n");
    return 2;
  }
  if (!loopback(host)) {
    std::fprintf(stderr, "the stand-in listens on a loopback address only\n");
    return 2;
  }
  std::string token = random_hex(32);
  if (const char* t = std::getenv("FERROVANE_WHATSAPP_STANDIN_CONTROL_TOKEN"); t && *t) token = t;

  Service service(std::chrono::seconds(code_seconds), codes);
  std::mutex drop_mutex;
  bool dropped = false;
  auto is_dropped = [&] {
    std::lock_guard lock(drop_mutex);
    return dropped;
  };

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const bool control = req.path.rfind("/__standin/", 0) == 0;
    if (control && req.get_header_value("X-Standin-Control") != token) {
      reply_json(res, json{{"error", "control token required"}}, 403);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!control && is_dropped()) {
      reply_json(res, json{{"error", "connection dropped"}}, 503);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post("/v1/devices", [&](const httplib::Request&, httplib::Response& res) {
    reply_json(res, json{{"device", service.add_device()}});
  });
  server.Get(R"(/v1/devices/([0-9a-f]+)/events)",
             [&](const httplib::Request& req, httplib::Response& res) {
               long long after = 0;
               try {
                 if (req.has_param("after")) after = std::stoll(req.get_param_value("after"));
               } catch (const std::exception&) {
                 after = 0;
               }
               auto events = service.events(req.matches[1], after, std::chrono::milliseconds(500));
               if (!events) return reply_json(res, json{{"error", "no such device"}}, 404);
               reply_json(res, json{{"events", *events}});
             });
  server.Post(R"(/v1/devices/([0-9a-f]+)/logout)",
              [&](const httplib::Request& req, httplib::Response& res) {
                service.remove_device(req.matches[1]);
                reply_json(res, json::object());
              });
  server.Post(R"(/v1/devices/([0-9a-f]+)/app-state)",
              [&](const httplib::Request& req, httplib::Response& res) {
                if (!service.has_device(req.matches[1]))
                  return reply_json(res, json{{"error", "no such device"}}, 404);
                service.app_state(req.matches[1]);
                reply_json(res, json::object());
              });
  server.Post(R"(/v1/devices/([0-9a-f]+)/check)",
              [&](const httplib::Request& req, httplib::Response& res) {
                auto phone = service.phone_of(req.matches[1]);
                if (!phone || phone->empty())
                  return reply_json(res, json{{"error", "not logged in"}}, 401);
                auto body = body_of(req, res);
                if (!body) return;
                if (!body->contains("numbers") || !(*body)["numbers"].is_array())
                  return reply_json(res, json{{"error", "numbers required"}}, 400);
                reply_json(res, json{{"entries", service.check((*body)["numbers"])}});
              });
  server.Post(R"(/v1/devices/([0-9a-f]+)/media)",
              [&](const httplib::Request& req, httplib::Response& res) {
                auto phone = service.phone_of(req.matches[1]);
                if (!phone || phone->empty())
                  return reply_json(res, json{{"error", "not logged in"}}, 401);
                if (req.body.empty()) return reply_json(res, json{{"error", "empty media"}}, 400);
                reply_json(res, json{{"media", service.store_media(req.body.size())}});
              });
  server.Post(R"(/v1/devices/([0-9a-f]+)/contacts)", [&](const httplib::Request& req,
                                                         httplib::Response& res) {
    auto phone = service.phone_of(req.matches[1]);
    if (!phone || phone->empty()) return reply_json(res, json{{"error", "not logged in"}}, 401);
    auto body = body_of(req, res);
    if (!body) return;
    service.save_contact(*phone, body->value("number", ""), body->value("fullName", ""));
    reply_json(res, json::object());
  });
  server.Post(R"(/v1/devices/([0-9a-f]+)/messages)",
              [&](const httplib::Request& req, httplib::Response& res) {
                auto phone = service.phone_of(req.matches[1]);
                if (!phone || phone->empty())
                  return reply_json(res, json{{"error", "not logged in"}}, 401);
                auto body = body_of(req, res);
                if (!body) return;
                if (!service.deliver(*phone, body->value("to", ""), body->value("media", ""),
                                     body->value("mimeType", ""), body->value("fileName", "")))
                  return reply_json(res, json{{"error", "the message was not delivered"}}, 422);
                reply_json(res, json::object());
              });

  server.Get("/__standin/codes", [&](const httplib::Request&, httplib::Response& res) {
    reply_json(res, json{{"codes", service.codes()}});
  });
  server.Get("/__standin/devices", [&](const httplib::Request&, httplib::Response& res) {
    reply_json(res, json{{"devices", service.devices()}});
  });
  server.Post("/__standin/scan", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = body_of(req, res);
    if (!body) return;
    if (!service.scan(body->value("code", ""), body->value("phone", "")))
      return reply_json(res, json{{"error", "no device offers this code"}}, 404);
    reply_json(res, json::object());
  });
  server.Post("/__standin/logout", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = body_of(req, res);
    if (!body) return;
    reply_json(res, json{{"devices", service.logout_phone(body->value("phone", ""))}});
  });
  server.Post("/__standin/numbers", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = body_of(req, res);
    if (!body) return;
    if (!body->contains("numbers") || !(*body)["numbers"].is_array())
      return reply_json(res, json{{"error", "numbers required"}}, 400);
    service.register_numbers((*body)["numbers"]);
    reply_json(res, json::object());
  });
  server.Post("/__standin/contacts", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = body_of(req, res);
    if (!body) return;
    service.add_contact(body->value("phone", ""), body->value("number", ""),
                        body->value("name", ""));
    reply_json(res, json::object());
  });
  server.Get("/__standin/inbox", [&](const httplib::Request& req, httplib::Response& res) {
    reply_json(res, json{{"messages", service.inbox(req.get_param_value("number"))}});
  });
  server.Post("/__standin/drop", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = body_of(req, res);
    if (!body) return;
    std::lock_guard lock(drop_mutex);
    dropped = body->value("dropped", false);
    reply_json(res, json::object());
  });

  const int bound =
      port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "could not listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  std::printf("ferrovane-whatsapp-standin listening on http://%s:%d\ncontrol token: %s\n",
              host == "::1" ? "[::1]" : host.c_str(), bound, token.c_str());
  std::fflush(stdout);
  g_server = &server;
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  return server.listen_after_bind() ? 0 : 1;
}
