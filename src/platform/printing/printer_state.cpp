/*
 * Turns what IPP reports about a printer into a word of flags, and that word into one state and a
 * list of named reasons. The table in printer_reasons() serves both directions: keywords select
 * flags on the way in, and flags select names on the way out. Job states are translated
 * separately, by number, into the words job_active tests.
 */
#include "platform/printing/printer_state.hpp"

#include <algorithm>

namespace ferrovane::platform::printing {

namespace {

constexpr std::uint32_t kPaused = 0x1;
constexpr std::uint32_t kPendingDeletion = 0x4;
constexpr std::uint32_t kOffline = 0x80;
constexpr std::uint32_t kIoActive = 0x100;
constexpr std::uint32_t kPrinting = 0x400;
constexpr std::uint32_t kNotAvailable = 0x1000;
constexpr std::uint32_t kProcessing = 0x4000;
constexpr std::uint32_t kPausedLike = 0x3B;       // paused, error, jam, paper out, manual feed
constexpr std::uint32_t kOfflineLike = 0x401084;  // deletion, offline, not available, door open

// Removes at most one severity suffix: "media-empty-warning" gives "media-empty". The result is a
// view into the argument, so the keyword's text must outlive it.
std::string_view without_severity(std::string_view keyword) {
  for (std::string_view suffix : {"-error", "-warning", "-report"}) {
    if (keyword.size() > suffix.size() && keyword.substr(keyword.size() - suffix.size()) == suffix)
      return keyword.substr(0, keyword.size() - suffix.size());
  }
  return keyword;
}

}  // namespace

// Keywords are listed without severity suffixes because they are compared after stripping. Row
// order is also the order in which reasons are reported. The table is built on the first call and
// the reference stays valid afterwards.
const std::vector<PrinterReason>& printer_reasons() {
  static const std::vector<PrinterReason> kPrinterReasons = {
      {0x1, "paused", {"paused", "moving-to-paused"}},
      {0x2, "error", {"other", "fuser-over-temp", "fuser-under-temp", "interlock-open"}},
      {0x4, "pending_deletion", {"deactivated"}},
      {0x8, "paper_jam", {"media-jam"}},
      {0x10, "paper_out", {"media-empty", "media-needed"}},
      {0x20, "manual_feed", {"manual-feed"}},
      {0x40, "paper_problem", {"media-low", "media-path-jam", "input-tray-missing"}},
      {0x80, "offline", {"offline", "shutdown", "timed-out"}},
      {0x100, "io_active", {"connecting-to-device"}},
      {0x200, "busy", {"busy"}},
      {0x400, "printing", {"printing"}},
      {0x800, "output_bin_full", {"output-area-full", "output-tray-missing"}},
      {0x1000, "not_available", {"not-available", "cups-missing-filter"}},
      {0x2000, "waiting", {"waiting", "hold-new-jobs"}},
      {0x4000, "processing", {"processing"}},
      {0x8000, "initializing", {"initializing"}},
      {0x10000, "warming_up", {"warming-up"}},
      {0x20000, "toner_low", {"toner-low", "marker-supply-low"}},
      {0x40000, "no_toner", {"toner-empty", "marker-supply-empty"}},
      {0x80000, "page_punt", {"page-punt"}},
      {0x100000, "user_intervention", {"user-intervention", "stopped-partly"}},
      {0x200000, "out_of_memory", {"out-of-memory", "spool-area-full"}},
      {0x400000, "door_open", {"door-open", "cover-open"}},
      {0x800000, "server_unknown", {"server-unknown"}},
      {0x1000000, "power_save", {"power-save", "sleep"}},
  };
  return kPrinterReasons;
}

// Flags accumulate from all three inputs, and a keyword missing from the table adds nothing. State
// 5 with "media-empty-error", accepting jobs, gives 0x1 | 0x10 = 0x11, which printer_status reads
// as PAUSED with reasons paused and paper_out.
std::uint32_t printer_flags(int ipp_printer_state, const std::vector<std::string>& ipp_reasons,
                            bool accepting_jobs) {
  std::uint32_t flags = 0;
  if (!accepting_jobs) flags |= kNotAvailable;
  if (ipp_printer_state == 4) flags |= kPrinting;
  if (ipp_printer_state == 5) flags |= kPaused;
  for (const std::string& raw : ipp_reasons) {
    const std::string_view keyword = without_severity(raw);
    for (const PrinterReason& reason : printer_reasons()) {
      if (std::find(reason.keywords.begin(), reason.keywords.end(), keyword) !=
          reason.keywords.end())
        flags |= reason.flag;
    }
  }
  return flags;
}

// Every set flag in the table is listed as a reason, but the first matching test alone picks the
// state, so the order of tests is the priority. 0x410 (printing, paper out) is PRINTING, not
// PAUSED; 0x20000 (toner low) alone matches no test and is UNKNOWN.
PrinterStatus printer_status(std::uint32_t flags) {
  PrinterStatus out;
  for (const PrinterReason& reason : printer_reasons())
    if ((flags & reason.flag) != 0) out.reasons.emplace_back(reason.name);
  if (out.reasons.empty()) out.reasons.emplace_back("none");
  if ((flags & (kOffline | kPendingDeletion)) != 0) {
    out.state = "OFFLINE";
  } else if (flags == 0 || (flags & (kProcessing | kIoActive)) != 0) {
    out.state = "READY";
  } else if ((flags & kPrinting) != 0) {
    out.state = "PRINTING";
  } else if ((flags & kPausedLike) != 0) {
    out.state = "PAUSED";
  } else if ((flags & kOfflineLike) != 0) {
    // Offline and pending deletion were caught by the first test, so here only not available or
    // door open can match.
    out.state = "OFFLINE";
  } else {
    out.state = "UNKNOWN";
  }
  return out;
}

PrinterStatus printer_status(int ipp_printer_state, const std::vector<std::string>& ipp_reasons,
                             bool accepting_jobs) {
  PrinterStatus out = printer_status(printer_flags(ipp_printer_state, ipp_reasons, accepting_jobs));
  // The flags alone would not ensure this: a printing printer that refuses jobs has 0x1400, which
  // gives PRINTING. Its reasons are kept.
  if (!accepting_jobs) out.state = "OFFLINE";
  return out;
}

std::string job_state(int ipp_job_state) {
  switch (ipp_job_state) {
    case 3:
      return "PENDING";
    // Held (4) and stopped (6) jobs are both still unfinished, so they share a word that
    // job_active accepts.
    case 4:
    case 6:
      return "PAUSED";
    case 5:
      return "PROCESSING";
    case 7:
    case 8:
      return "CANCELLED";
    case 9:
      return "COMPLETED";
    default:
      return "UNKNOWN";
  }
}

// Expects the words job_state returns; UNKNOWN counts as inactive.
bool job_active(std::string_view state) {
  return state == "PENDING" || state == "PAUSED" || state == "PROCESSING";
}

}  // namespace ferrovane::platform::printing
