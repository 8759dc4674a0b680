#pragma once
// HTTP face of the stand-in: the cloud API routes, the test controls under
// /__standin/ and the fault injection that runs before every API route.
#include <memory>
#include <string>

#include "cloud_service.hpp"
#include "faults.hpp"

namespace httplib {
class Server;
}

namespace ferrovane::standin {

// The hosts the stand-in may listen on.
bool is_loopback_host(const std::string& host);

class StandinServer {
 public:
  explicit StandinServer(CloudService& service);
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

  CloudService& service_;
  FaultInjector faults_;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace ferrovane::standin
