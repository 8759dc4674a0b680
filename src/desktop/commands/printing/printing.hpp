// The printing commands: prepared PDFs and their sharing, raw receipt jobs,
// printers and their jobs, the printer settings, page orientation and QR
// code pictures.
//
// None takes a command context: no session, no permission, no database. Each
// builds its error records itself, with fixed codes and texts that reach the
// front end as written, runs in an INFO span named after it and logs a
// failure once at ERROR with the field `error`. Everything that waits on the
// spooler, a render window or an encoder runs on the blocking pool and
// answers through a DeferredReply.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/commands/printing/printing_records.hpp"

namespace ferrovane::desktop::shell {
struct PreparedPdfStore;
struct PreparedPdf;
}  // namespace ferrovane::desktop::shell

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::printing {

inline constexpr std::string_view kLogTarget = "desktop_app_lib::commands::printing";

// Limits and texts of the PDF preparation.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{16} << 20;
inline constexpr const char* kTooLargeText = "The document is too large to share.";
// The longest message of a preparation: a document at the limit with every
// byte written as a six-character escape, and the rest of the call. A longer
// one is answered as a document past the limit, before it is read.
inline constexpr std::size_t kMaxPrepareMessageBytes =
    6 * kMaxDocumentBytes + (std::size_t{1} << 20);
inline constexpr std::string_view kTooLargeAnswer =
    R"({"code":"VALIDATION_ERROR","message":"The document is too large to share."})";
// The longest message of a raw print job: 8 MiB of bytes written as numbers
// of up to three digits and a comma, and the rest of the call.
inline constexpr std::size_t kMaxRawPrintMessageBytes = 33u << 20;
// How long a raw job sent is watched for its end (printed, waiting in its queue, or lost) after
// the call has answered; a job still printing then is left to the spooler. Bounded, so that a
// closing program waits for no job.
inline constexpr std::chrono::milliseconds kRawJobWatch{30'000};
// The event a raw job lost after its call answered sends to the front end: {"printerName": text,
// "documentName": "Ferrovane Receipt", "message": "print failed: " and what became of the job}.
inline constexpr const char* kPrintJobFailedEvent = "print-job-failed";
inline constexpr const char* kPrintRawSpan = "printing_print_raw";
inline constexpr const char* kReadyTitle = "ferrovane-pdf-ready";
inline constexpr const char* kRenderPage = "pdf-render.html";
inline constexpr const char* kRenderTitle = "Ferrovane PDF";
// A document's sheets (one page each) are printed this many at a time, and the parts joined.
inline constexpr std::size_t kSheetsPerPart = 100;
// Overridable for tests: how long a render page may take to report ready.
void set_render_ready_timeout(std::chrono::milliseconds timeout);

// The trimmed file name with every character that is not a letter, a number,
// a blank, "-", "." or "_" made "-", ends trimmed of blanks, "." and "-";
// "document" when nothing is left. No ".pdf" added.
std::string sanitize_file_name(std::string_view text);
// The digits of the phone, one leading "0" made "92".
std::string chat_number(std::string_view phone);
// The WhatsApp web client for an empty number, else its click-to-chat link.
std::string whatsapp_web_url(std::string_view number);
// True when the text is empty or only Unicode white space.
bool blank_text(std::string_view text);

// The prepared document under `token`, else PDF_NOT_PREPARED.
std::optional<shell::PreparedPdf> take_prepared(shell::PreparedPdfStore& store,
                                                std::string_view token);

std::optional<Answer> printing_prepare_pdf(Engine& engine, const Call& call, std::string file_name,
                                           records::printing::PdfDocument document,
                                           records::printing::PageSize page);
std::optional<Answer> printing_share_whatsapp(Engine& engine, const Call& call, std::string token,
                                              std::optional<std::string> phone);
// A raw job's arguments read straight from their text, when they are written as the pages
// write them: the two members once each, in either order, the name a text without escapes,
// each byte a plain number 0..255 (no sign, fraction, exponent or leading zero), white space
// between tokens. Anything else is nullopt, and the general reader reads it (and words its
// refusal).
struct RawJob {
  std::string printer;
  std::string bytes;
};
std::optional<RawJob> quick_raw_job(std::string_view text);

// `payload` is the call's arguments as JSON text: {"printerName": text, "data": [byte, ...]},
// each byte a number 0..255 (what the receipt pages send). Answers null once the spooler has the
// job; the job is then watched for up to kRawJobWatch, and one lost meanwhile (cancelled,
// aborted, its printer removed) sends kPrintJobFailedEvent with "print failed: " and what became
// of it.
std::optional<Answer> printing_print_raw(Engine& engine, const Call& call, StatePtr state,
                                         std::string payload);
std::optional<Answer> printing_list_printers(Engine& engine, const Call& call);
std::optional<Answer> printing_list_jobs(Engine& engine, const Call& call,
                                         std::string printer_name);
std::optional<Answer> printing_cancel_jobs(Engine& engine, const Call& call,
                                           std::string printer_name,
                                           std::vector<std::uint64_t> job_ids);
std::optional<Answer> printing_resume_printer(Engine& engine, const Call& call,
                                              std::string printer_name);
std::optional<Answer> printing_open_system_settings(Engine& engine, const Call& call);
Answer printing_set_orientation(Engine& engine, const Call& call, bool landscape);
std::optional<Answer> generate_qr_png(Engine& engine, const Call& call, std::string value);

}  // namespace ferrovane::desktop::commands::printing
