#pragma once
// What the front end is told of a printer's and a job's state, from what the
// spooler (CUPS, over IPP) reports.
//
// A printer's IPP "printer-state" and "printer-state-reasons" are turned into
// status flags (one table, kPrinterReasons: each flag with its reason name
// and the IPP keywords that raise it; the "-error", "-warning" and "-report"
// suffixes are dropped first), and the state is read from the flags by the
// front end's rules, first that applies:
//   OFFLINE  offline or pending_deletion
//   READY    no flag, or processing or io_active
//   PRINTING printing
//   PAUSED   paused, error, paper_jam, paper_out or manual_feed
//   OFFLINE  not_available or door_open
//   UNKNOWN  otherwise
// The printer-state itself adds a flag: processing (4) adds "printing",
// stopped (5) adds "paused"; idle (3) adds none.
// A queue that is not accepting jobs ("printer-is-accepting-jobs" false, as
// `cupsreject` leaves it) adds "not_available" and is OFFLINE whatever else
// it reports: every job sent to it is refused, so it is never shown as ready.
//
// A job's IPP "job-state": pending (3) is PENDING, held (4) and stopped (6)
// PAUSED, processing (5) PROCESSING, canceled (7) and aborted (8) CANCELLED,
// completed (9) COMPLETED, anything else UNKNOWN. Active jobs are the
// PENDING, PAUSED and PROCESSING ones.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::platform::printing {

struct PrinterReason {
  std::uint32_t flag;
  std::string_view name;                   // the reason the front end is given
  std::vector<std::string_view> keywords;  // IPP printer-state-reasons keywords
};

// In the order the reasons are listed.
const std::vector<PrinterReason>& printer_reasons();

struct PrinterStatus {
  std::string state;                 // READY, OFFLINE, PAUSED, PRINTING, UNKNOWN
  std::vector<std::string> reasons;  // ["none"] when no flag is set
};

std::uint32_t printer_flags(int ipp_printer_state, const std::vector<std::string>& ipp_reasons,
                            bool accepting_jobs = true);
PrinterStatus printer_status(std::uint32_t flags);
PrinterStatus printer_status(int ipp_printer_state, const std::vector<std::string>& ipp_reasons,
                             bool accepting_jobs = true);

std::string job_state(int ipp_job_state);
bool job_active(std::string_view state);

}  // namespace ferrovane::platform::printing
