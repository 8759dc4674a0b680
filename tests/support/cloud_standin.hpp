#pragma once
// Runs the real cloud stand-in program (ferrovane-cloud-standin) on a free
// loopback port for the life of the object. Tests talk to it over HTTP: the
// cloud API under /v1/ and the test controls under /__standin/ (which need the
// run's control token in the X-Standin-Control header: control_headers()).
#include <sys/types.h>

#include <string>
#include <vector>

namespace ferrovane::testing {

class CloudStandin {
 public:
  // Extra command-line options for the program (e.g. {"--state", path}).
  // Passwords are hashed with few iterations unless the options say otherwise,
  // to keep tests quick. Throws std::runtime_error when the program does not
  // start or does not report its port.
  explicit CloudStandin(std::vector<std::string> extra_args = {});
  ~CloudStandin();
  CloudStandin(const CloudStandin&) = delete;
  CloudStandin& operator=(const CloudStandin&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string host() const { return "127.0.0.1"; }
  std::string base_url() const;
  const std::string& provision_code() const { return provision_code_; }
  const std::string& control_token() const { return control_token_; }
  // {"X-Standin-Control": the control token}, for calls to the test controls.
  std::vector<std::pair<std::string, std::string>> control_headers() const {
    return {{"X-Standin-Control", control_token_}};
  }

  // Stops the program (SIGTERM, then SIGKILL) and returns its exit status;
  // the destructor does the same when it was not called.
  int stop();

  // The path of the stand-in program.
  static std::string program_path();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string provision_code_;
  std::string control_token_;
};

}  // namespace ferrovane::testing
