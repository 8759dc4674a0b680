/*
 * Lists CUPS queues and their jobs, sends raw jobs, follows them to an outcome, and cancels,
 * releases or resumes on request. Queue attributes pass through printer_status and job states
 * through job_state, so callers see the front end's words, while watch_job works on the raw IPP
 * job state. The functions share no data of their own, but libcups keeps the last error between
 * calls, so its text has to be read before another request replaces it. Commands turn a refusal
 * into SpoolerError; watch_job catches that error and asks again until its time is up.
 */
#include "platform/printing/spooler.hpp"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/printing/printer_state.hpp"

// libcups marks parts of its classic API deprecated in favour of its 3.x
// interface, which Debian 12 does not ship.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace ferrovane::platform::printing {

namespace {

std::string spooler_text() {
  const char* text = cupsLastErrorString();
  return text != nullptr && *text != '\0' ? text : "the spooler gave no reason";
}

// Cuts a comma-separated attribute value into its parts, dropping leading spaces and empty parts:
// "a, b,,c" gives "a", "b" and "c". A null list, as cupsGetOption returns for an absent option,
// gives no parts.
std::vector<std::string> split_reasons(const char* list) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    auto part = rest.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// An absent option and an empty one both come back as "", so callers cannot tell them apart.
std::string option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value != nullptr ? value : "";
}

// One IPP request on a printer or a job; throws SpoolerError with the
// spooler's text when it refuses.
void ipp_operation(ipp_op_t op, const std::string& printer, std::optional<std::uint64_t> job) {
  ipp_t* request = ippNewRequest(op);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", printer.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  // The cast to int relies on the caller having refused ids above 0x7fffffff, as release_job does.
  if (job)
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", static_cast<int>(*job));
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // cupsDoRequest frees the request itself, so only the response is deleted here. Operations on a
  // job go to the "/jobs/" resource and those on a queue to "/admin/".
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, job ? "/jobs/" : "/admin/"));
  // The successful IPP statuses run from 0 up to IPP_STATUS_OK_CONFLICTING; anything greater is a
  // refusal or a failure.
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) throw SpoolerError(spooler_text());
}

}  // namespace

std::vector<PrinterInfo> list_printers() {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<PrinterInfo> out;
  for (int i = 0; i < count; ++i) {
    const cups_dest_t& dest = dests[i];
    // An instance is a saved set of options for a queue under the same name, so listing it would
    // show that queue twice.
    if (dest.name == nullptr || dest.instance != nullptr) continue;
    PrinterInfo info;
    info.name = dest.name;
    info.is_default = dest.is_default != 0;
    // A queue that reports no state is taken as idle (3); a state that is not a number becomes 0,
    // which is none of the IPP printer states.
    int ipp_state = 3;
    if (const std::string s = option(dest, "printer-state"); !s.empty()) {
      try {
        ipp_state = std::stoi(s);
      } catch (...) {
        ipp_state = 0;
      }
    }
    // Only the literal "false" marks the queue as refusing jobs; when the attribute is absent,
    // option gives "" and the queue counts as accepting.
    auto status = printer_status(
        ipp_state,
        split_reasons(cupsGetOption("printer-state-reasons", dest.num_options, dest.options)),
        option(dest, "printer-is-accepting-jobs") != "false");
    info.state = std::move(status.state);
    info.state_reasons = std::move(status.reasons);
    info.driver_name = option(dest, "printer-make-and-model");
    info.connection = option(dest, "device-uri");
    out.push_back(std::move(info));
  }
  cupsFreeDests(count, dests);
  return out;
}

std::optional<PrinterInfo> find_printer(std::string_view name) {
  for (auto& printer : list_printers())
    if (printer.name == name) return std::move(printer);
  return std::nullopt;
}

// Sends the bytes in three steps after creating the job: start the document, write the data,
// finish it. The raw format asks CUPS to pass the bytes on without converting them, and the final
// 1 given to cupsStartDocument marks this as the job's last document.
int print_raw(const std::string& printer, const std::string& bytes) {
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), kRawJobName, 0, nullptr);
  if (job == 0) throw SpoolerError(spooler_text());
  // The error text is passed in, and so read, before the cancel request runs, because that request
  // replaces libcups' last error. This lambda always throws, so no step after a failed one is
  // reached.
  auto fail = [&](std::string text) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), job, 0);
    throw SpoolerError(std::move(text));
  };
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, kRawJobName, CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE)
    fail(spooler_text());
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE)
    fail(spooler_text());
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str()) > IPP_STATUS_OK_CONFLICTING)
    fail(spooler_text());
  return job;
}

namespace {

// The job's state and reasons; nothing when the spooler has no such job. Throws SpoolerError
// when the spooler cannot be asked.
std::optional<std::pair<int, std::vector<std::string>>> job_state_of(int job) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/jobs/%d", job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  static const char* const wanted[] = {"job-state", "job-state-reasons"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                wanted);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
  const ipp_status_t status = cupsLastError();
  // A job the spooler does not know is an answer, not a failure: watch_job decides from the empty
  // result whether it printed or was lost.
  if (status == IPP_STATUS_ERROR_NOT_FOUND) {
    ippDelete(response);
    return std::nullopt;
  }
  if (response == nullptr || status > IPP_STATUS_OK_CONFLICTING) {
    ippDelete(response);
    throw SpoolerError(spooler_text());
  }
  // State 0 stays when the response carries no "job-state"; watch_job matches it to no outcome and
  // asks again.
  std::pair<int, std::vector<std::string>> out{0, {}};
  if (ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
    out.first = ippGetInteger(state, 0);
  if (ipp_attribute_t* reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
    for (int i = 0; i < ippGetCount(reasons); ++i)
      if (const char* r = ippGetString(reasons, i, nullptr)) out.second.emplace_back(r);
  ippDelete(response);
  return out;
}

}  // namespace

JobOutcome watch_job(const std::string& printer, int job, std::chrono::milliseconds limit) {
  // The steady clock keeps the limit independent of changes to the system time. The limit is
  // tested after each attempt, so the job is asked about at least once even with a limit of zero.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    try {
      const auto state = job_state_of(job);
      if (!state) {
        // Gone: with its printer, or printed by a spooler that keeps no history of jobs.
        if (!find_printer(printer))
          return {JobEnd::lost, "the printer was removed before the job printed"};
        return {JobEnd::printed, {}};
      }
      const auto& [value, reasons] = *state;
      const auto has = [&](const std::vector<std::string>& list, std::string_view r) {
        return std::find(list.begin(), list.end(), r) != list.end();
      };
      switch (value) {
        case IPP_JSTATE_COMPLETED:
          return {JobEnd::printed, {}};
        case IPP_JSTATE_CANCELED:
        case IPP_JSTATE_ABORTED:
          // A printer removed cancels its jobs before it drops them.
          if (!find_printer(printer))
            return {JobEnd::lost, "the printer was removed before the job printed"};
          if (value == IPP_JSTATE_CANCELED)
            return {JobEnd::lost, "the job was cancelled before it printed"};
          return {JobEnd::lost, "the printer gave the job up before it printed"};
        case IPP_JSTATE_HELD:
        case IPP_JSTATE_STOPPED:
          return {JobEnd::waiting, {}};
        // A pending job waits for someone only if its queue is stopped, which may show in the
        // job's own reasons or just in the queue's "paused" reason. Otherwise it is merely next in
        // line, and the break leads to the time check and another round.
        case IPP_JSTATE_PENDING: {
          if (has(reasons, "printer-stopped")) return {JobEnd::waiting, {}};
          const auto queue = find_printer(printer);
          if (queue && has(queue->state_reasons, "paused")) return {JobEnd::waiting, {}};
          break;
        }
        default:
          break;
      }
    } catch (const SpoolerError&) {
      // Asked again until the watch ends.
    }
    if (std::chrono::steady_clock::now() >= end) return {JobEnd::unknown, {}};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::vector<PrintJobInfo> list_jobs(const std::string& printer) {
  cups_job_t* jobs = nullptr;
  const int count =
      cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
  std::vector<PrintJobInfo> out;
  for (int i = 0; i < count; ++i) {
    const cups_job_t& job = jobs[i];
    // A queue name given is matched by the spooler; a class of the same
    // prefix is not ours.
    if (job.dest == nullptr || printer != job.dest) continue;
    PrintJobInfo info;
    info.id = static_cast<std::uint64_t>(job.id);
    info.name = job.title != nullptr ? job.title : "";
    info.state = job_state(static_cast<int>(job.state));
    // CUPS gives seconds and the front end gets milliseconds: 1700000000 becomes 1700000000000. A
    // missing time stays 0.
    info.created_at_ms =
        job.creation_time > 0 ? static_cast<std::uint64_t>(job.creation_time) * 1000u : 0u;
    if (job_active(info.state)) out.push_back(std::move(info));
  }
  if (count > 0) cupsFreeJobs(count, jobs);
  return out;
}

void cancel_job(const std::string& printer, std::uint64_t id) {
  // CUPS job ids are ints; a larger id would change value in the cast below and could name a
  // different job.
  if (id > 0x7fffffffu) throw SpoolerError("no such job");
  if (cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), static_cast<int>(id), 0) >
      IPP_STATUS_OK_CONFLICTING)
    throw SpoolerError(spooler_text());
}

void release_job(const std::string& printer, std::uint64_t id) {
  if (id > 0x7fffffffu) throw SpoolerError("no such job");
  // Looking the id up among this printer's active jobs first keeps a job of another queue from
  // being released. An unreadable list is empty, so it ends in the same error as a job that has
  // gone.
  for (const auto& job : list_jobs(printer)) {
    if (job.id != id) continue;
    // Held jobs are released; a stopped one (state 6) is restarted.
    try {
      ipp_operation(IPP_OP_RELEASE_JOB, printer, id);
    } catch (const SpoolerError&) {
      // If the restart is refused as well, its error is the one that reaches the caller; the
      // release error is dropped.
      ipp_operation(IPP_OP_RESTART_JOB, printer, id);
    }
    return;
  }
  throw SpoolerError("the job is no longer in the queue");
}

void resume_queue(const std::string& printer) {
  ipp_operation(IPP_OP_RESUME_PRINTER, printer, std::nullopt);
}

}  // namespace ferrovane::platform::printing
