#pragma once
// A CUPS scheduler of the test's own: cupsd in the foreground on a Unix
// socket in a temporary folder, with its own ServerRoot, state, cache, spool
// and log folders, so the machine's cupsd is never touched. Raw queues write
// each job's bytes, unchanged, to a file: Debian's cups-daemon ships no
// filters (cupsd's own file: device needs one), so the scheduler gets a
// ServerBin of its own whose backend "fvfile:<path>" copies the job ("fvgate:<path>" once the
// test lets it through). The scheduler keeps the history of ended jobs, as it does by default.
//
// The constructor points libcups at it (CUPS_SERVER, for every thread that
// starts talking to the spooler afterwards); the destructor stops it and
// removes the folder. Skips the test (GTEST_SKIP in the caller, through
// available()) when cupsd is not installed.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace ferrovane::testing {

class CupsServer {
 public:
  CupsServer();
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  static bool available();
  const std::filesystem::path& socket() const { return socket_; }

  // A raw queue writing to output(name); returns that file.
  std::filesystem::path add_raw_queue(const std::string& name);
  std::filesystem::path output(const std::string& name) const;
  // A raw queue whose jobs stay being printed until open_gate(name), then write to
  // output(name); returns that file.
  std::filesystem::path add_gated_queue(const std::string& name);
  void open_gate(const std::string& name);
  // Removes a queue (lpadmin -x): the scheduler drops its jobs with it.
  void remove_queue(const std::string& name);
  void set_default(const std::string& name);
  // Stops or starts a queue, or makes it refuse new jobs (lp's admin tools).
  void stop_queue(const std::string& name);
  void reject_jobs(const std::string& name);
  // Runs a command of the CUPS client tools against this scheduler; its exit status.
  int run(const std::string& command) const;
  // Waits until the queue has no active job; false on time-out.
  bool wait_idle(const std::string& name, std::chrono::seconds limit) const;

 private:
  TempDir dir_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

}  // namespace ferrovane::testing
