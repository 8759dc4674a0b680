#pragma once
// HTTP face of the stand-in: the cloud API routes, the test controls under
// /__standin/ and the fault injection that runs before every API route.
//
// Every request must name the stand-in's own address in Host (127.0.0.1,
// localhost or [::1] with the bound port), and an Origin header, when
// present, the same; the test controls also need the run's control token in
// the X-Standin-Control header. The application never calls the controls.
#include <memory>
#include <optional>
#include <string>

#include "cloud_service.hpp"
#include "faults.hpp"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace ferrovane::standin {

// The hosts the stand-in may listen on.
bool is_loopback_host(const std::string& host);

inline constexpr const char* kControlTokenHeader = "X-Standin-Control";

class StandinServer {
 public:
  StandinServer(CloudService& service, std::string control_token);
  ~StandinServer();
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;

  // Binds to host:port (port 0: a free port); returns the port, or -1.
  int bind(const std::string& host, int port);
  // Serves until stop(); returns false when serving failed.
  bool listen();
  void stop();

 private:
  void add_api_routes();
  void add_control_routes();
  bool own_host(const std::string& value) const;
  // The refusal of a request from outside, or nothing when it may go on.
  std::optional<Reply> refuse(const httplib::Request& req) const;

  CloudService& service_;
  std::string control_token_;
  int port_ = -1;
  FaultInjector faults_;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace ferrovane::standin
