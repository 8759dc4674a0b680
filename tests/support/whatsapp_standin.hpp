#pragma once
// Runs the real messaging stand-in program (ferrovane-whatsapp-standin) on a
// free loopback port for the life of the object, with its test controls.
#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrovane::testing {

class WhatsappStandin {
 public:
  // Extra options (e.g. {"--code-seconds", "1", "--codes", "2"}). Throws
  // std::runtime_error when the program does not start.
  explicit WhatsappStandin(std::vector<std::string> extra_args = {});
  ~WhatsappStandin();
  WhatsappStandin(const WhatsappStandin&) = delete;
  WhatsappStandin& operator=(const WhatsappStandin&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& control_token() const { return token_; }

  // The controls; each returns the answer's JSON (null for a refusal).
  std::vector<std::string> codes() const;
  bool scan(const std::string& code, const std::string& phone) const;
  void logout_phone(const std::string& phone) const;
  void register_numbers(const std::vector<std::string>& numbers) const;
  void push_contact(const std::string& phone, const std::string& number,
                    const std::string& name) const;
  nlohmann::json inbox(const std::string& number) const;
  nlohmann::json devices() const;
  void drop(bool dropped) const;

  void stop();
  static std::string program_path();

 private:
  nlohmann::json control(const std::string& method, const std::string& path,
                         const nlohmann::json& body, int* status = nullptr) const;

  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

}  // namespace ferrovane::testing
