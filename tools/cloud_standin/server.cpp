#include "server.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include <httplib.h>

namespace ferrovane::standin {
namespace {

using nlohmann::json;

// Ends in a slash, so that only paths below it count as controls. The same text opens each route
// in add_control_routes; a control registered elsewhere would miss the token check.
constexpr std::string_view kControlPrefix = "/__standin/";

// The third form is the IPv4 loopback address as an IPv6 socket reports it.
bool is_loopback_peer(const std::string& addr) {
  return addr == "127.0.0.1" || addr == "::1" || addr == "::ffff:127.0.0.1";
}

// A discarded JSON value stands for no body, and then the status goes out alone.
void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  if (!reply.body.is_discarded()) res.set_content(reply.body.dump(), "application/json");
}

// Gives the port in host byte order, or -1 for other address families, which matches no request's
// port.
int port_of(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

// The server library gives handlers no access to the connection, so a drop
// finds the connection's socket among the process's descriptors by its two
// ports and shuts it down; the client then sees the connection close without
// an answer.
void drop_connection(const httplib::Request& req) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  // Listing the directory opens a descriptor of its own, which shows up in the listing and is
  // skipped below.
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // Leaves out the standard streams, and also the entries "." and "..", which atoi turns into 0.
    if (fd <= 2 || fd == dir_fd) continue;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t local_len = sizeof local;
    socklen_t peer_len = sizeof peer;
    // Files and other descriptors that are no sockets fail here; a listening socket has no peer
    // and fails at the next call.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    // Both ports are needed, as all connections to this server share the local one. The socket is
    // shut down and not closed, because the descriptor still belongs to the library.
    if (port_of(local) == req.local_port && port_of(peer) == req.remote_port) {
      // Reset rather than close politely, so that nothing of an answer goes out.
      linger lg{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      ::shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  ::closedir(dir);
}

// Set by the fault check before a route runs: the route answers nothing
// after it has done its work. The server handles a request on one thread
// from the fault check to the answer.
thread_local bool t_drop_after_apply = false;
// Likewise: the route holds its answer back this long after its work.
thread_local int t_delay_after_apply_ms = 0;

void hold_answer() {
  if (t_delay_after_apply_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(t_delay_after_apply_ms));
  // Cleared once used, so that the delay holds back one answer only.
  t_delay_after_apply_ms = 0;
}

// A missing header and an empty one both read as empty text.
std::string header(const httplib::Request& req, const char* name) {
  return req.has_header(name) ? req.get_header_value(name) : std::string();
}

// Looks at every byte even after a difference, so the time taken does not tell how much of the
// start was right. Different lengths are answered at once.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// The value must be a loopback name followed by this server's port: on port 8080 "localhost:8080"
// and "[::1]:8080" pass, while "localhost", ":8080" and "localhost:9090" do not.
bool StandinServer::own_host(const std::string& value) const {
  const std::string suffix = ":" + std::to_string(port_);
  if (value.size() <= suffix.size() ||
      value.compare(value.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string name = value.substr(0, value.size() - suffix.size());
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

std::optional<Reply> StandinServer::refuse(const httplib::Request& req) const {
  // A page in the user's browser can reach loopback addresses: a foreign
  // Host (a rebinding name) or Origin is refused before anything runs.
  if (!own_host(header(req, "Host")))
    return error_reply(403, "FORBIDDEN", "requests must name the stand-in's own host and port");
  if (req.has_header("Origin")) {
    // Only plain http to the server's own host and port passes; an https origin or the text "null"
    // fails at the prefix.
    const std::string origin = header(req, "Origin");
    constexpr std::string_view kHttp = "http://";
    if (origin.compare(0, kHttp.size(), kHttp) != 0 || !own_host(origin.substr(kHttp.size())))
      return error_reply(403, "FORBIDDEN", "requests from other origins are refused");
  }
  if (req.path.compare(0, kControlPrefix.size(), kControlPrefix) == 0) {
    // Controls need both a loopback peer and the token, on top of the host and origin checks that
    // apply to each request.
    if (!is_loopback_peer(req.remote_addr))
      return error_reply(403, "FORBIDDEN", "test controls answer loopback callers only");
    if (!same_secret(header(req, kControlTokenHeader), control_token_))
      return error_reply(403, "FORBIDDEN", "test controls need the control token");
  }
  return std::nullopt;
}

// Takes bare host names as given to bind, so the IPv6 address has no brackets here, unlike in a
// Host header.
bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// The handlers set up here capture this, so the object has to stay where it is for as long as the
// server runs.
StandinServer::StandinServer(CloudService& service, std::string control_token)
    : service_(service),
      control_token_(std::move(control_token)),
      server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_max_count(100);
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The library compresses with brotli at its slowest quality when the
    // client accepts it: seconds for one page of pulled rows. Answers are
    // compressed with gzip instead. (The request object is the server's
    // own, handed over as const.)
    auto& headers = const_cast<httplib::Request&>(req).headers;
    if (const auto it = headers.find("Accept-Encoding"); it != headers.end()) {
      // A client that accepts gzip keeps just that; for any other the header is dropped altogether
      // and the answer goes out uncompressed.
      const bool gzip = it->second.find("gzip") != std::string::npos;
      headers.erase("Accept-Encoding");
      if (gzip) headers.emplace("Accept-Encoding", "gzip");
    }
    // Comes before the counting and the faults, so a refused request is not counted and uses up no
    // fault.
    if (auto refusal = refuse(req)) {
      send(res, *refusal);
      return httplib::Server::HandlerResponse::Handled;
    }
    // A server thread serves one request after another, and not every route reads these flags;
    // without the reset a fault meant for one call could strike a later one.
    t_drop_after_apply = false;
    t_delay_after_apply_ms = 0;
    // Controls leave before the fault check, so a fault rule cannot block the calls that list or
    // clear the faults.
    if (req.path.compare(0, kControlPrefix.size(), kControlPrefix) == 0)
      return httplib::Server::HandlerResponse::Unhandled;
    // Counted before a fault is taken, so calls that are dropped or answered by a fault are in the
    // counts too.
    faults_.count(req.method, req.path);
    const auto fault = faults_.take(req.method, req.path);
    if (!fault) return httplib::Server::HandlerResponse::Unhandled;
    // This delay runs before the route and goes together with whatever else the fault asks for.
    if (fault->delay_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
    if (fault->delay_after_apply_ms > 0) t_delay_after_apply_ms = fault->delay_after_apply_ms;
    // Tested before drop and status, so it wins when a fault sets several of them. The route still
    // runs and does its work.
    if (fault->drop_after_apply) {
      t_drop_after_apply = true;
      return httplib::Server::HandlerResponse::Unhandled;
    }
    // Here the route does not run at all, so the client loses a request that had no effect.
    if (fault->drop) {
      drop_connection(req);
      res.status = 500;
      return httplib::Server::HandlerResponse::Handled;
    }
    // Status 0 means the fault brings no answer of its own, only delays, and the route goes on as
    // usual.
    if (fault->status == 0) return httplib::Server::HandlerResponse::Unhandled;
    res.status = fault->status;
    // The raw body goes first, for answers that need not be JSON, then the JSON body, then a
    // standard error in the usual shape.
    if (fault->raw_body) {
      res.set_content(*fault->raw_body,
                      fault->content_type.empty() ? "text/plain" : fault->content_type.c_str());
    } else if (!fault->body.is_discarded()) {
      res.set_content(fault->body.dump(), "application/json");
    } else {
      send(res, error_reply(fault->status, "INJECTED_FAULT", "Injected fault"));
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  // Unknown paths and methods still answer with the JSON error shape.
  httplib::Server::HandlerWithResponse on_error = [](const httplib::Request&,
                                                     httplib::Response& res) {
    // An answer that already has content is left alone, such as a 404 from the service. The
    // Content-Type test also keeps an injected answer whose body is deliberately empty.
    if (!res.body.empty() || res.has_header("Content-Type"))
      return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 404)
      send(res, error_reply(404, "NOT_FOUND", "No such endpoint"));
    else if (res.status == 405)
      send(res, error_reply(405, "METHOD_NOT_ALLOWED", "Method not allowed"));
    else
      return httplib::Server::HandlerResponse::Unhandled;
    return httplib::Server::HandlerResponse::Handled;
  };
  server_->set_error_handler(std::move(on_error));
  // An exception from a handler becomes a plain 500; its text is not passed to the client.
  server_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        send(res, error_reply(500, "INTERNAL", "Internal error"));
      });
  // One line per call: method, path and status. Bodies, headers and queries
  // carry passwords, tokens and codes and are never written.
  server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "standin: %s %s -> %d\n", req.method.c_str(), req.path.c_str(),
                 res.status);
  });
  add_api_routes();
  add_control_routes();
}

// Defined here, where httplib::Server is a complete type, as deleting it through the unique_ptr
// requires.
StandinServer::~StandinServer() = default;

// Returns the bound port, or -1 when the host is not loopback or the port cannot be had. Port 0
// lets the system choose a free one, and the result tells the caller which.
int StandinServer::bind(const std::string& host, int port) {
  if (!is_loopback_host(host)) return -1;
  if (port == 0) {
    port_ = server_->bind_to_any_port(host);
  } else {
    port_ = server_->bind_to_port(host, port) ? port : -1;
  }
  return port_;
}

// Blocks while the server runs, so stop has to be called from another thread.
bool StandinServer::listen() {
  return server_->listen_after_bind();
}

void StandinServer::stop() {
  server_->stop();
}

void StandinServer::add_api_routes() {
  auto& s = *server_;
  s.Get("/v1/health",
        [this](const httplib::Request&, httplib::Response& res) { send(res, service_.health()); });
  s.Get("/v1/tenant/lookup", [this](const httplib::Request& req, httplib::Response& res) {
    // Keeps a missing slug apart from an empty one; the service is given the difference.
    std::optional<std::string> slug;
    if (req.has_param("slug")) slug = req.get_param_value("slug");
    send(res, service_.tenant_lookup(slug));
  });
  s.Post("/v1/provision", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.provision(header(req, "X-Operator-ID"), header(req, "Idempotency-Key"),
                                 req.body));
  });
  s.Post("/v1/auth/login", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.login(req.body, req.remote_addr));
  });
  s.Post("/v1/auth/refresh", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.refresh(req.body));
  });
  s.Post("/v1/auth/logout", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.logout(header(req, "Authorization"), req.body));
  });
  s.Get("/v1/auth/sessions", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.list_sessions(header(req, "Authorization")));
  });
  s.Delete(R"(/v1/auth/sessions/(.+))",
           [this](const httplib::Request& req, httplib::Response& res) {
             send(res, service_.revoke_session(header(req, "Authorization"), req.matches[1]));
           });
  // One handler serves all four methods; the service gets the method and the rest of the path and
  // sorts out the call itself.
  const auto admin = [this](const httplib::Request& req, httplib::Response& res) {
    const Reply reply =
        service_.admin(header(req, "Authorization"), req.method, req.matches[1], req.body);
    // The service has done its work by now, so a client that gives up during this wait has still
    // had its change applied.
    hold_answer();
    send(res, reply);
  };
  const auto sync = [this](const httplib::Request& req, httplib::Response& res, bool push) {
    const Reply reply = push ? service_.sync_push(header(req, "Authorization"), req.body)
                             : service_.sync_pull(header(req, "Authorization"), req.body);
    hold_answer();
    // Push and pull can lose their answer after the work is done: the client sees a broken
    // connection although the service has handled the request, which is the case its retry has to
    // cope with.
    if (t_drop_after_apply) {
      t_drop_after_apply = false;
      drop_connection(req);
      res.status = 500;
      return;
    }
    send(res, reply);
  };
  // The shared handler is captured by copy, since the local variable is gone once this method
  // returns while the route lives on.
  s.Post("/v1/sync/push",
         [sync](const httplib::Request& req, httplib::Response& res) { sync(req, res, true); });
  s.Post("/v1/sync/pull",
         [sync](const httplib::Request& req, httplib::Response& res) { sync(req, res, false); });
  s.Get(R"(/v1/foundation/(.+))", admin);
  s.Post(R"(/v1/foundation/(.+))", admin);
  s.Patch(R"(/v1/foundation/(.+))", admin);
  s.Delete(R"(/v1/foundation/(.+))", admin);
  const auto trading = [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.trading(header(req, "Authorization"), req.method, req.matches[1], req.body));
  };
  s.Get(R"(/v1/trading/(.+))", trading);
  s.Post(R"(/v1/trading/(.+))", trading);
}

// These handlers do no checks of their own; refuse has tested the peer and the token before any of
// them runs.
void StandinServer::add_control_routes() {
  auto& s = *server_;
  s.Post("/__standin/reset", [this](const httplib::Request&, httplib::Response& res) {
    // A reset clears the fault rules and the call counts here, as they belong to the server and
    // not to the service.
    faults_.clear();
    faults_.clear_counts();
    send(res, service_.control_reset());
  });
  s.Post("/__standin/customer-history",
         [this](const httplib::Request& req, httplib::Response& res) {
           send(res, service_.control_customer_history(req.body));
         });
  s.Post("/__standin/seed", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.control_seed(req.body));
  });
  s.Get("/__standin/settings", [this](const httplib::Request&, httplib::Response& res) {
    send(res, service_.control_get_settings());
  });
  s.Post("/__standin/settings", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.control_set_settings(req.body));
  });
  s.Post("/__standin/clock", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.control_advance_clock(req.body));
  });
  s.Get("/__standin/state", [this](const httplib::Request&, httplib::Response& res) {
    send(res, service_.control_state());
  });
  s.Post("/__standin/sync/refusals", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.control_sync_refuse(req.body));
  });
  s.Delete("/__standin/sync/refusals", [this](const httplib::Request&, httplib::Response& res) {
    send(res, service_.control_sync_clear_refusals());
  });
  s.Post("/__standin/sync/rows", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.control_sync_publish(req.body));
  });
  s.Post("/__standin/sync/compact", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.control_sync_compact(req.body));
  });
  s.Post("/__standin/sync/epoch", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.control_sync_epoch(req.body));
  });
  s.Get("/__standin/sync/rows", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> tenant;
    if (req.has_param("tenantId")) tenant = req.get_param_value("tenantId");
    send(res, service_.control_sync_rows(tenant));
  });
  s.Get("/__standin/faults", [this](const httplib::Request&, httplib::Response& res) {
    send(res, Reply{200, json{{"faults", faults_.describe()}}});
  });
  s.Post("/__standin/faults", [this](const httplib::Request& req, httplib::Response& res) {
    const json doc = json::parse(req.body, nullptr, false);
    std::string error;
    // The error text stays empty when the body is not JSON, and the general message is used then;
    // otherwise the reason given for the rule goes out.
    const auto rule = doc.is_discarded() ? std::nullopt : fault_rule_from_json(doc, error);
    if (!rule) {
      send(res, error_reply(400, "INVALID_REQUEST",
                            error.empty() ? "Request body must be a JSON object" : error));
      return;
    }
    faults_.add(*rule);
    send(res, Reply{200, json{{"faults", faults_.describe()}}});
  });
  s.Delete("/__standin/faults", [this](const httplib::Request&, httplib::Response& res) {
    // Drops the rules but keeps the call counts, which have a delete route of their own below.
    faults_.clear();
    send(res, Reply{200, json{{"faults", json::array()}}});
  });
  s.Get("/__standin/requests", [this](const httplib::Request&, httplib::Response& res) {
    send(res, Reply{200, json{{"requests", faults_.counts()}}});
  });
  s.Delete("/__standin/requests", [this](const httplib::Request&, httplib::Response& res) {
    faults_.clear_counts();
    send(res, Reply{200, json{{"requests", json::object()}}});
  });
}

}  // namespace ferrovane::standin
