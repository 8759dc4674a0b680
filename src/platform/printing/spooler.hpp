#pragma once
// The print spooler: CUPS through libcups, on the server libcups is pointed at
// (CUPS_SERVER, else the machine's). Every call talks to the spooler afresh
// and caches nothing; each blocks its thread, so callers run it on the
// blocking pool.
//
// Failures that end a command are SpoolerError with the spooler's own text
// (cupsLastErrorString); enumerations that fail give an empty list, as the
// front end's printer views expect.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::platform::printing {

struct PrinterInfo {
  std::string name;
  bool is_default = false;
  std::string state;
  std::vector<std::string> state_reasons;
  std::string driver_name;  // printer-make-and-model
  std::string connection;   // device-uri
};

struct PrintJobInfo {
  std::uint64_t id = 0;
  std::string name;
  std::string state;
  std::uint64_t created_at_ms = 0;
};

class SpoolerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kRawJobName = "Ferrovane Receipt";

// Every queue, in the spooler's order (instances left out).
std::vector<PrinterInfo> list_printers();
// The queue named exactly `name` (byte for byte), if any.
std::optional<PrinterInfo> find_printer(std::string_view name);

// One raw job named kRawJobName of exactly `bytes`; its id. Throws
// SpoolerError with the spooler's text when any step fails (the job is then
// cancelled).
int print_raw(const std::string& printer, const std::string& bytes);

// How a job sent to a printer ended, as far as the spooler says.
enum class JobEnd {
  printed,  // completed; or gone from a printer that keeps no job history
  waiting,  // held, stopped, or on a stopped queue: it waits there for someone
  lost,     // cancelled, aborted, or gone with its printer (removed)
  unknown,  // still being processed when the watch ended, or the spooler could not be asked
};
struct JobOutcome {
  JobEnd end = JobEnd::unknown;
  std::string reason;  // for a lost job: what became of it
};
// Watches the job until it has printed, waits in its queue or is lost, or
// until `limit` has passed.
JobOutcome watch_job(const std::string& printer, int job, std::chrono::milliseconds limit);

// The printer's active jobs (pending, held, processing, stopped), in queue
// order; [] when they cannot be read.
std::vector<PrintJobInfo> list_jobs(const std::string& printer);
// Throws SpoolerError with the spooler's text.
void cancel_job(const std::string& printer, std::uint64_t id);
// Releases a held job, or restarts a stopped one; throws SpoolerError.
void release_job(const std::string& printer, std::uint64_t id);
// Resumes a stopped queue (and lets it accept jobs again); throws
// SpoolerError with the spooler's refusal.
void resume_queue(const std::string& printer);

}  // namespace ferrovane::platform::printing
