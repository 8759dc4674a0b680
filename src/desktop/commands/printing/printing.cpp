/*
 * Prepares documents as PDFs, shares them, sends raw bytes to the spooler, manages print queues
 * and makes QR images. Slow work goes through on_blocking_pool: the command returns nullopt at
 * once, and the answer follows later through a DeferredReply. A prepared PDF is rendered part by
 * part in render windows, joined, and left in the shared PreparedPdfStore under a token; a share
 * must then bring that token. The store holds one document, so preparing another makes the earlier
 * token useless. Raw jobs are answered once the spooler has them, and a separate task watches what
 * becomes of them.
 */
#include "desktop/commands/printing/printing.hpp"

#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/shell/app_state.hpp"
#include "domain/shared/unicode_text.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/vocabularies.hpp"
#include "platform/logging/logger.hpp"
#include "platform/printing/pdf_join.hpp"
#include "platform/printing/pdf_text_runs.hpp"
#include "platform/printing/qr_png.hpp"
#include "platform/printing/spooler.hpp"
#include "platform/shell/shell.hpp"

extern char** environ;

namespace ferrovane::desktop::commands::printing {

namespace fs = std::filesystem;
namespace pp = platform::printing;
namespace ps = platform::shell;
using error::CommandError;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds, so 20 seconds at the start. Atomic because the pool's threads read it while
// set_render_ready_timeout may change it. It bounds two separate waits for each part: for the page
// to be ready, and for its report of text runs.
std::atomic<long long> g_ready_timeout_ms{20'000};

CommandError printing_error(std::string_view code, std::string message) {
  return CommandError{std::string(code), std::move(message)};
}

// The span's name is passed in and set on the event itself, so the entry is tied to the command
// even where no span scope is open.
void log_printing_failure(std::string_view span, const CommandError& e) {
  logging::Event event;
  event.level = logging::Level::error;
  event.target = std::string(kLogTarget);
  event.fields.push_back({"error", e.display()});
  event.span = std::string(span);
  logging::write(std::move(event));
}

// The span of a printing command, opened where its work runs.
platform::logging::SpanScope printing_span(std::string_view name,
                                           std::vector<platform::logging::Field> fields = {}) {
  return platform::logging::SpanScope(platform::logging::Level::info, kLogTarget, std::string(name),
                                      std::move(fields));
}

// Logs the failure and makes the answer from the same error, so the log and the front end tell the
// same story.
Answer failed(std::string_view span, const CommandError& e) {
  log_printing_failure(span, e);
  return Answer::failure(e);
}

// Sent is not printed: the job is watched, on the blocking pool, until it has printed, waits in
// its queue, or is lost (cancelled, given up, or gone with its printer removed meanwhile). A lost
// job is logged as the print's failure and told to the front end (kPrintJobFailedEvent), which
// shows it wherever the clerk is; a job that prints or waits tells nothing.
void watch_raw_job(Engine& engine, std::string printer, int id) {
  // Fetched before the task starts, so the lambda holds only the shell pointer, the printer's name
  // and the job id, not the engine. The pointer may be null, in which case the loss is logged but
  // not emitted.
  platform::shell::Shell* shell = engine.services().shell;
  engine.spawn_blocking([shell, printer = std::move(printer), id] {
    const auto outcome = pp::watch_job(printer, id, kRawJobWatch);
    if (outcome.end != pp::JobEnd::lost) return;
    const std::string message = "print failed: " + outcome.reason;
    {
      // The scope lives just for the log entry. It is opened again here because the command's own
      // span belongs to an earlier task, which does not wait for this one.
      const auto scope =
          printing_span(kPrintRawSpan, {{"printer_name", printer}, {"printer", printer}});
      log_printing_failure(kPrintRawSpan, error::internal(message));
    }
    if (shell != nullptr)
      shell->emit(kPrintJobFailedEvent, nlohmann::json{{"printerName", printer},
                                                       {"documentName", pp::kRawJobName},
                                                       {"message", message}});
  });
}

// Runs `work` on the blocking pool and answers with what it returns; a
// CommandError it throws is the answer, anything else INTERNAL with
// `task_failed` and its text. A task the pool drops answers
// `task_failed` + "the task was not run".
template <class Work>
std::optional<Answer> on_blocking_pool(Engine& engine, const Call& call, std::string task_failed,
                                       std::vector<platform::logging::Field> fields, Work work) {
  // Copied out of `call`, because both lambdas below need the name after this function has
  // returned.
  const std::string span = call.name;
  const DeferredReply reply(engine, call, task_failed + "the task was not run",
                            [span](const CommandError& e) { log_printing_failure(span, e); });
  // `mutable` lets the body move `fields` into the span; the task runs once, so nothing needs them
  // again. The reply is captured by copy and stays usable after this frame is left.
  engine.spawn_blocking([reply, span, task_failed = std::move(task_failed),
                         fields = std::move(fields), work = std::move(work)]() mutable {
    // Opened inside the task, on the thread that does the work, and kept until after the catch
    // blocks, so failures are logged while it is open.
    const auto scope = printing_span(span, std::move(fields));
    try {
      reply.answer(work());
    } catch (const CommandError& e) {
      reply.answer(failed(span, e));
    } catch (const std::exception& e) {
      reply.answer(failed(span, error::internal(task_failed + e.what())));
    }
  });
  // No value means "not answered yet": the caller must not take it for a result, since the reply
  // comes from the task.
  return std::nullopt;
}

ps::Shell* shell_of(Engine& engine) {
  return engine.services().shell;
}

// Null when there is no shell or when its state holds no store; callers check for it before they
// start any work.
std::shared_ptr<shell::PreparedPdfStore> prepared_store(Engine& engine) {
  ps::Shell* s = shell_of(engine);
  return s != nullptr ? s->state().get<shell::PreparedPdfStore>() : nullptr;
}

// The code points with Unicode's White_Space property. A zero width space (0x200B) is not among
// them, so text made only of those does not count as blank.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Unicode letters and numbers, by the C library's UTF-8 character table.
bool is_alphanumeric(char32_t c) {
  // Created once, on the first call, and kept for the life of the process. Using its own locale
  // object leaves the process locale alone and makes the result independent of it.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Without that locale, letters outside ASCII count as not alphanumeric, so sanitize_file_name
  // turns them into dashes instead of failing.
  if (utf8 == static_cast<locale_t>(nullptr)) return false;
  return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

// Gives the text as a quoted JSON string. Invalid UTF-8 is replaced rather than thrown on, so an
// odd byte cannot turn a finished piece of work into a failure.
std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A one-shot signal whose sending end sits in a locked slot: the first
// `send` wins, later ones find the slot empty.
struct OneShot {
  std::mutex mutex;
  std::optional<std::promise<void>> slot{std::promise<void>()};
  // Taken from the promise while the slot is still full, so it must stay declared after `slot`. It
  // keeps working once the promise has been moved out.
  std::future<void> future = slot->get_future();
  // Swapping the promise out under the lock lets one caller have it; a second set_value on the
  // same promise would throw. The waiter is woken after the lock is released.
  void send() {
    std::optional<std::promise<void>> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(slot);
    }
    if (taken) taken->set_value();
  }
};

// Writes the prepared PDF into a private 0700 folder under its file name, for
// the clipboard and the file manager, under the runtime folder (or the
// temporary one). Only the last shared copy is kept, as the clipboard holds
// only the last: the folder of the one before is removed.
fs::path shared_copy(const shell::PreparedPdf& pdf) {
  static std::mutex last_mutex;
  // Guarded by `last_mutex` and shared by the whole process. Empty until the first copy is made,
  // so the first share removes nothing.
  static fs::path last_folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path base =
      runtime != nullptr && *runtime != '\0' ? fs::path(runtime) : fs::temp_directory_path();
  // mkdtemp overwrites the six X characters in place and creates the folder, which is why the
  // pattern is a writable string and afterwards holds the real path.
  std::string pattern = (base / "ferrovane-share-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // The runtime folder may be missing or not writable, so the temporary folder is tried before
    // giving up. The pattern is built anew because it has to end in the X characters again.
    pattern = (fs::temp_directory_path() / "ferrovane-share-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw error::internal("share file setup failed: no private folder");
  }
  {
    std::lock_guard lock(last_mutex);
    std::error_code ec;
    // Errors are ignored: a leftover old folder must not stop the new share. `last_folder` is set
    // before the file is written, so a folder whose write failed is still removed by the next
    // share.
    if (!last_folder.empty()) fs::remove_all(last_folder, ec);
    last_folder = pattern;
  }
  // printing_prepare_pdf passes the name through sanitize_file_name, which leaves no slash in it,
  // so the path stays inside the new folder.
  const fs::path file = fs::path(pattern) / pdf.file_name;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(pdf.bytes->data()),
            static_cast<std::streamsize>(pdf.bytes->size()));
  // Closed before the check, because buffered bytes may reach the disk only now; a full disk would
  // otherwise go unnoticed and a cut-off file be shared.
  out.close();
  if (!out) throw error::internal("share file setup failed: the file could not be written");
  return file;
}

// The ordered type keeps the keys in the order they are set here. `name` and `systemName` both
// carry the spooler's name.
nlohmann::ordered_json printer_json(const pp::PrinterInfo& p) {
  nlohmann::ordered_json out;
  out["name"] = p.name;
  out["systemName"] = p.name;
  out["isDefault"] = p.is_default;
  out["state"] = p.state;
  out["stateReasons"] = p.state_reasons;
  out["driverName"] = p.driver_name;
  out["connection"] = p.connection;
  return out;
}

nlohmann::ordered_json job_json(const pp::PrintJobInfo& j) {
  nlohmann::ordered_json out;
  out["id"] = j.id;
  out["name"] = j.name;
  out["state"] = j.state;
  out["createdAtMs"] = j.created_at_ms;
  return out;
}

// Throws NOT_FOUND when there is no such printer. The queue commands call it before they touch a
// job, so a wrong name is answered as such and not as a spooler failure.
pp::PrinterInfo lookup_printer(const std::string& name) {
  auto printer = pp::find_printer(name);
  if (!printer) throw printing_error("NOT_FOUND", "Printer not found: " + name);
  return std::move(*printer);
}

}  // namespace

// Applies from the next wait on; a wait already running keeps the limit it began with.
void set_render_ready_timeout(std::chrono::milliseconds timeout) {
  g_ready_timeout_ms = timeout.count();
}

// Makes a name that is usable as a single path component, without an extension. "  Invoice 12/A. "
// loses its outer spaces, becomes "Invoice 12-A." as the slash turns into a dash, and ends as
// "Invoice 12-A".
std::string sanitize_file_name(std::string_view text) {
  std::u32string chars = domain::shared::decode_utf8(text);
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && is_white_space(chars[begin])) ++begin;
  while (end > begin && is_white_space(chars[end - 1])) --end;
  std::u32string kept;
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = chars[i];
    const bool ok = is_alphanumeric(c) || c == U' ' || c == U'-' || c == U'.' || c == U'_';
    kept.push_back(ok ? c : U'-');
  }
  auto trimmed = [](char32_t c) { return c == U' ' || c == U'.' || c == U'-'; };
  std::size_t b = 0;
  std::size_t e = kept.size();
  while (b < e && trimmed(kept[b])) ++b;
  while (e > b && trimmed(kept[e - 1])) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) out += domain::shared::encode_utf8(kept[i]);
  return out.empty() ? "document" : out;
}

// Swaps one leading 0 for 92 and leaves other numbers as they are: digits "0312" give "92312",
// while "92312" stays. Text without digits gives an empty string, which the callers treat as "no
// number".
std::string chat_number(std::string_view phone) {
  std::string digits = domain::shared::PhoneDigits::from_text(phone);
  if (!digits.empty() && digits.front() == '0') digits.replace(0, 1, "92");
  return digits;
}

// Without a number the general page is opened, where the clerk picks the chat; with one, the link
// leads to that chat.
std::string whatsapp_web_url(std::string_view number) {
  if (number.empty()) return "https://web.whatsapp.com/";
  return "https://wa.me/" + std::string(number);
}

// Empty text counts as blank too, since no character is found that is not white space.
bool blank_text(std::string_view text) {
  for (char32_t c : domain::shared::decode_utf8(text))
    if (!is_white_space(c)) return false;
  return true;
}

// Gives a copy and leaves the document in the store, so one token can be shared several times. The
// PDF's bytes sit behind a shared pointer, so the copy stays small and remains valid if another
// document replaces this one meanwhile. An outdated token gives nullopt.
std::optional<shell::PreparedPdf> take_prepared(shell::PreparedPdfStore& store,
                                                std::string_view token) {
  std::lock_guard lock(store.lock);
  if (!store.document || store.document->token != token) return std::nullopt;
  return store.document;
}

namespace {

// A document shared without its Urdu as text (only as drawn): said in the log, with why.
void urdu_text_lost(const std::string& why) {
  // A warning and not an error, because the share goes on with the PDF as drawn.
  logging::write(logging::Level::warn, kLogTarget, "share: the Urdu text was not kept",
                 {{"error", why}});
}

// The render page's report of its Urdu runs (JSON; "" when it has none), read from the page by
// evaluating a script in it. A read that fails or does not end in time is logged and gives "".
std::string page_text_runs(ps::Shell& s, const std::string& label) {
  // Shared with the callback because the script may answer after the wait below has ended and this
  // function has returned; the promise must still exist then.
  auto answer = std::make_shared<std::promise<ps::ScriptOutcome>>();
  auto read = answer->get_future();
  // A value here is the reason for a refusal. It is dealt with before waiting, so a refused script
  // does not cost the whole timeout.
  if (auto refused = s.evaluate_in_render_window(
          label,
          "typeof window.__FERROVANE_PDF_TEXT_RUNS__ === 'string' ? "
          "window.__FERROVANE_PDF_TEXT_RUNS__ : ''",
          [answer](ps::ScriptOutcome o) { answer->set_value(std::move(o)); })) {
    urdu_text_lost("the render page could not be read: " + *refused);
    return {};
  }
  if (read.wait_for(std::chrono::milliseconds(g_ready_timeout_ms.load())) !=
      std::future_status::ready) {
    urdu_text_lost("the render page did not answer");
    return {};
  }
  ps::ScriptOutcome got = read.get();
  if (got.error) {
    urdu_text_lost("the render page could not be read: " + *got.error);
    return {};
  }
  return std::move(got.value);
}

// One part of a document printed: its sheets from `from` (kSheetsPerPart of them), or the whole
// document when it has no sheets. The PDF's bytes (its Urdu runs carried as their text) and the
// number of sheets in the document. The ready title is the ready text, a space and the number of
// sheets; the page's report of its Urdu runs is read from the page itself once it is ready (a
// title is cut short long before a document's Urdu ends).
std::pair<std::string, std::size_t> render_part(ps::Shell& s, const std::string& json,
                                                const records::printing::PageSize& page,
                                                std::size_t from) {
  // Both are shared with the title callback, which may still be called after this function has
  // left on a timeout.
  auto ready = std::make_shared<OneShot>();
  auto sheets = std::make_shared<std::atomic<std::size_t>>(0);
  ps::RenderWindowOptions options;
  // A fresh id for each part keeps the labels apart, so reading, capturing and closing reach this
  // window and not that of another part or another share.
  options.label = "pdf-render-" + domain::shared::Uuid::new_v4().to_simple();
  options.page = kRenderPage;
  options.title = kRenderTitle;
  // Millimetres to CSS pixels, at 96 pixels and 25.4 mm to the inch: an A4 page of 210 by 297 mm
  // gives about 793.7 by 1122.5.
  options.width = page.width_mm * 96.0 / 25.4;
  options.height = page.height_mm * 96.0 / 25.4;
  options.fresh_process = from > 0;
  // The document and its range of sheets are set as globals by the window's init script. The next
  // part starts at the `to` of this one: with 20 sheets a part, the ranges are 0 to 20, then 20 to
  // 40.
  options.init_script = "window.__FERROVANE_PDF_DOC__ = " + json +
                        ";\nwindow.__FERROVANE_PDF_SHEETS__ = {\"from\": " + std::to_string(from) +
                        ", \"to\": " + std::to_string(from + kSheetsPerPart) + "};";
  options.on_title = [ready, sheets](const std::string& title) {
    const std::string_view t(title);
    const std::string_view done(kReadyTitle);
    // Other titles are ignored without a signal. The ready text followed by " 12" gives 12 sheets;
    // the ready text alone, with a bare space, or followed by " 12x" keeps the wait going.
    if (t.size() <= done.size() + 1 || t.substr(0, done.size()) != done || t[done.size()] != ' ')
      return;
    const std::string_view count = t.substr(done.size() + 1);
    std::size_t n = 0;
    for (const char c : count) {
      if (c < '0' || c > '9') return;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    // Set before the signal: the waiting side reads it after.
    sheets->store(n);
    ready->send();
  };
  // Kept apart because `options`, label included, is moved away in the next step, while the label
  // is needed until the window is closed.
  const std::string label = options.label;
  // Thrown directly, as no window was opened that would have to be closed.
  if (auto refused = s.open_render_window(std::move(options)))
    throw error::internal("PDF render window failed: " + *refused);

  // From here on a window is open, so failures are noted here and thrown only after close_window
  // has been called.
  std::optional<CommandError> failure;
  std::string bytes;
  std::string texts;
  if (ready->future.wait_for(std::chrono::milliseconds(g_ready_timeout_ms.load())) !=
      std::future_status::ready) {
    failure = error::internal("PDF render window did not finish loading");
  } else {
    // Read once the page is ready and before the capture, while the window still exists. An empty
    // result does not hold up the PDF.
    texts = page_text_runs(s, label);
    std::promise<ps::PdfOutcome> captured;
    auto outcome = captured.get_future();
    // The promise goes behind a shared pointer so that the callback can be copied; a promise
    // itself can only be moved.
    auto done = std::make_shared<std::promise<ps::PdfOutcome>>(std::move(captured));
    if (auto refused =
            s.print_to_pdf(label, ps::PdfPageOptions{page.width_mm, page.height_mm},
                           [done](ps::PdfOutcome o) { done->set_value(std::move(o)); })) {
      failure = error::internal("webview access failed: " + *refused);
    } else {
      // Gives up this function's hold, so the callback keeps the last one. If the callback is
      // destroyed without being called, the promise breaks and get() below throws future_error.
      // With a holder left here, get() would wait for ever, as it has no time limit.
      done.reset();
      try {
        ps::PdfOutcome got = outcome.get();
        if (got.error) {
          failure = error::internal("PDF capture failed: " + *got.error);
        } else {
          bytes = std::move(got.bytes);
        }
      } catch (const std::future_error&) {
        failure = error::internal("PDF capture callback dropped");
      }
    }
  }
  // A window that cannot be closed is only logged; it changes neither the PDF nor the failure
  // already noted.
  if (!s.close_window(label)) {
    logging::write(logging::Level::warn, kLogTarget, "share: could not close PDF render window",
                   {{"error", "no window " + label}});
  }
  // Thrown ahead of the check for empty bytes, because a failed capture leaves them empty as well
  // and its own reason says more.
  if (failure) throw *failure;
  if (bytes.empty()) throw error::internal("PDF capture returned no data");
  if (!texts.empty()) {
    // The document is shared as drawn whatever becomes of its Urdu text.
    if (auto runs = pp::read_text_runs(texts)) {
      try {
        // If carry_texts throws, the assignment does not happen and `bytes` still holds the PDF as
        // captured.
        bytes = pp::carry_texts(bytes, *runs);
      } catch (const std::exception& e) {
        urdu_text_lost(e.what());
      }
    } else {
      urdu_text_lost("the render page's report of its runs could not be read");
    }
  }
  // The count covers the whole document, not just this part; the loop in printing_prepare_pdf
  // takes its end from it.
  return {std::move(bytes), sheets->load()};
}

// The prepared PDF's title: the document's own, else the name it is shared under, trimmed.
std::string pdf_title(const records::printing::PdfDocument& document,
                      const std::string& file_name) {
  const auto trimmed = [](std::string_view text) {
    std::u32string chars = domain::shared::decode_utf8(text);
    std::size_t begin = 0;
    std::size_t end = chars.size();
    while (begin < end && is_white_space(chars[begin])) ++begin;
    while (end > begin && is_white_space(chars[end - 1])) --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) out += domain::shared::encode_utf8(chars[i]);
    return out;
  };
  // A title of nothing but white space counts as none, and the file name takes its place.
  if (document.title) {
    std::string own = trimmed(*document.title);
    if (!own.empty()) return own;
  }
  std::string named = trimmed(file_name);
  // The file name here is the one the caller gave, not the sanitized one, so a slash in it
  // survives in the title.
  return named.empty() ? "document" : named;
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<Answer> printing_prepare_pdf(Engine& engine, const Call& call, std::string file_name,
                                           records::printing::PdfDocument document,
                                           records::printing::PageSize page) {
  const std::string span = call.name;
  // Measured in bytes over the styles and the body, before any window is opened. The refusal is
  // answered directly, so it opens a span of its own for the log entry.
  if (document.styles.size() + document.body.size() > kMaxDocumentBytes) {
    const auto scope = printing_span(span);
    return failed(span, printing_error("VALIDATION_ERROR", kTooLargeText));
  }
  auto store = prepared_store(engine);
  ps::Shell* s = shell_of(engine);
  if (!store || s == nullptr)
    return Answer::failure_text(not_registered_text(call.name, "prepared"));
  return on_blocking_pool(
      engine, call, "PDF preparation failed: ", {},
      [s, store, file_name = std::move(file_name), document = std::move(document), page]() {
        std::string json;
        try {
          json = records::write_text(document);
        } catch (const std::exception& e) {
          throw error::internal(std::string("PDF document encode failed: ") + e.what());
        }
        // The document's sheets are printed kSheetsPerPart at a time, each part after the first
        // in a web process of its own, and the parts joined: the render page's memory stays
        // that of one part however long the document.
        std::vector<std::string> parts;
        std::size_t sheets = 0;
        // The first pass runs whatever the count, since the number of sheets is known only after a
        // part has been rendered. With 20 sheets a part and 45 sheets, `from` takes the values 0,
        // 20 and 40; a document without sheets is rendered once.
        for (std::size_t from = 0; from == 0 || from < sheets; from += kSheetsPerPart) {
          auto [bytes, count] = render_part(*s, json, page, from);
          parts.push_back(std::move(bytes));
          sheets = count;
        }
        // The PDF is titled as the document is (its kind and number), never with what the
        // render page's title said.
        std::string bytes;
        try {
          bytes = pp::with_title(pp::join_pdfs(parts), pdf_title(document, file_name));
        } catch (const std::exception& e) {
          throw error::internal(std::string("PDF capture failed: ") + e.what());
        }
        // Frees the separate parts before the joined PDF is copied below, so a long document is
        // not held three times over.
        parts.clear();

        shell::PreparedPdf pdf;
        pdf.token = domain::shared::Uuid::new_v4().to_string();
        pdf.file_name = sanitize_file_name(file_name) + ".pdf";
        pdf.bytes = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
        // Copied before `pdf` is moved into the store, because the answer still needs it.
        const std::string token = pdf.token;
        {
          std::lock_guard lock(store->lock);
          // Replaces the document before it. A share already running keeps the old bytes through
          // its own copy; one that comes later with the old token is told to prepare again.
          store->document = std::move(pdf);
        }
        return Answer::success(json_string(token));
      });
}

std::optional<Answer> printing_share_whatsapp(Engine& engine, const Call& call, std::string token,
                                              std::optional<std::string> phone) {
  const std::string span = call.name;
  auto store = prepared_store(engine);
  ps::Shell* s = shell_of(engine);
  if (!store || s == nullptr)
    return Answer::failure_text(not_registered_text(call.name, "prepared"));
  return on_blocking_pool(
      engine, call, "share task failed: ", {},
      [s, store, token = std::move(token), phone = std::move(phone)]() {
        // Looked up when the task runs, not when the command arrived, so a document replaced in
        // between is reported as no longer ready.
        auto pdf = take_prepared(*store, token);
        if (!pdf)
          throw printing_error("PDF_NOT_PREPARED",
                               "The document is no longer ready. Please share it again.");
        const std::string number = chat_number(phone.value_or(""));
        // There is no share sheet here: either road puts the file on the
        // clipboard first, so "copied" is true when the front end says it.
        const fs::path file = shared_copy(*pdf);
        if (!s->clipboard().set_file(file))
          throw error::internal("share file setup failed: the clipboard refused the file");
        // With a handler for the app's scheme, the file is shown in the file manager and the chat
        // number is not used.
        if (s->opener().has_handler("whatsapp")) {
          s->opener().show_item(file);
          return Answer::success("\"direct\"");
        }
        // Without a number the link only opens the app. If no program takes the link, WhatsApp Web
        // is tried next, and the call fails only when that cannot be opened either.
        const std::string app_link =
            number.empty() ? "whatsapp://" : "whatsapp://send?phone=" + number;
        if (s->opener().open_url(app_link)) return Answer::success("\"clipboard_fallback\"");
        logging::write(logging::Level::debug, kLogTarget,
                       "share: WhatsApp app not available — opening WhatsApp Web",
                       {{"error", "no handler for " + app_link}});
        const std::string web = whatsapp_web_url(number);
        if (s->opener().open_url(web)) return Answer::success("\"clipboard_fallback\"");
        throw error::internal("could not open WhatsApp Web: no handler for " + web);
      });
}

namespace {

// The four characters JSON allows between tokens, a narrower set than is_white_space: a no-break
// space there must be refused.
bool json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// Reads {"printerName": ..., "data": [...]} in one pass, without building a JSON value for each
// byte. A nullopt means "not the plain form", not "wrong": printing_print_raw then uses the
// general reader, which decides. So whatever is accepted here must mean the same there, and every
// doubtful case has to give nullopt.
std::optional<RawJob> quick_raw_job(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto skip = [&] {
    while (p != end && json_space(*p)) ++p;
  };
  // Skips white space, then steps over `c` only when it is there. On a mismatch the white space
  // stays skipped, which does no harm between tokens.
  const auto take = [&](char c) {
    skip();
    if (p == end || *p != c) return false;
    ++p;
    return true;
  };
  // The rest of a text after its opening quote, when it holds no escape or control character.
  const auto plain_text = [&]() -> std::optional<std::string_view> {
    const char* const from = p;
    for (; p != end && *p != '"'; ++p)
      if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20) return std::nullopt;
    if (p == end) return std::nullopt;
    // The length is taken up to the closing quote and `p` then moves past it. The view points into
    // the payload, so the payload must outlive it.
    return std::string_view(from, static_cast<std::size_t>(p++ - from));
  };
  const auto digit = [&](const char* at) { return at != end && *at >= '0' && *at <= '9'; };
  RawJob job;
  bool named = false;
  bool given = false;
  if (!take('{')) return std::nullopt;
  do {
    if (!take('"')) return std::nullopt;
    const auto key = plain_text();
    if (!key || !take(':')) return std::nullopt;
    // A key seen a second time fails both conditions and ends in the last branch, which leaves
    // duplicates to the general reader.
    if (*key == "printerName" && !named) {
      if (!take('"')) return std::nullopt;
      const auto name = plain_text();
      if (!name || !domain::shared::is_valid_utf8(*name)) return std::nullopt;
      job.printer = std::string(*name);
      named = true;
    } else if (*key == "data" && !given) {
      if (!take('[')) return std::nullopt;
      given = true;
      // An empty array is accepted here and refused later as an empty payload. `continue` goes to
      // the loop's condition, which looks for a comma and another key.
      if (take(']')) continue;
      // At least two characters a byte: a digit and a comma.
      job.bytes.reserve(static_cast<std::size_t>(end - p) / 2 + 1);
      for (;;) {
        skip();
        // One to three digits, no leading zero, at most 255.
        if (!digit(p)) return std::nullopt;
        // "27" is read as 2 and then 27. "256" is refused for its value, "2555" for its fourth
        // digit and "07" for its leading zero.
        unsigned value = static_cast<unsigned>(*p++ - '0');
        if (digit(p)) {
          if (value == 0) return std::nullopt;
          value = value * 10 + static_cast<unsigned>(*p++ - '0');
          if (digit(p)) {
            value = value * 10 + static_cast<unsigned>(*p++ - '0');
            if (value > 255 || digit(p)) return std::nullopt;
          }
        }
        // Values above 127 may turn negative where char is signed, but the byte's bits stay the
        // same, and those are what gets printed.
        job.bytes.push_back(static_cast<char>(value));
        // The usual case, a comma right after the digits, comes first; white space is skipped only
        // when it fails. A comma before the closing bracket, as in [1,], is refused on the next
        // pass, where a digit is expected.
        if (p != end && *p == ',') {
          ++p;
          continue;
        }
        skip();
        if (p == end) return std::nullopt;
        if (*p == ',') {
          ++p;
          continue;
        }
        if (*p != ']') return std::nullopt;  // a fraction, an exponent or anything else
        ++p;
        break;
      }
    } else {
      return std::nullopt;
    }
  } while (take(','));
  if (!take('}')) return std::nullopt;
  skip();
  // Text after the object, or a missing key, sends the payload to the general reader, whose
  // refusal says what is wrong.
  if (p != end || !named || !given) return std::nullopt;
  return job;
}

std::optional<Answer> printing_print_raw(Engine& engine, const Call& call, StatePtr,
                                         std::string payload) {
  std::optional<RawJob> job = quick_raw_job(payload);
  if (!job) {
    // The general reader, with its refusals in its order.
    nlohmann::json value;
    try {
      value = nlohmann::json::parse(payload);
    } catch (const nlohmann::json::parse_error& e) {
      return Answer::failure_text(detail::payload_text_refusal(e.what()));
    }
    // Carries over the name, window and reply of the real call, so the argument readers see the
    // parsed payload in an otherwise unchanged call.
    const Call read{call.name, std::move(value), call.window, call.reply};
    std::string printer;
    std::vector<std::uint8_t> bytes;
    std::string failure;
    // The order decides which refusal is given: with both arguments wrong, the one for printerName
    // is answered and `data` is not read.
    if (!detail::read_argument<Req<"printerName", std::string>>(engine, read, printer, failure) ||
        !detail::read_argument<Req<"data", std::vector<std::uint8_t>>>(engine, read, bytes,
                                                                       failure))
      return Answer::failure_text(failure);
    job = RawJob{std::move(printer), std::string(bytes.begin(), bytes.end())};
  }
  // The job owns its copies by now, so the payload's text, which takes several characters for a
  // byte, is freed before the task is queued.
  payload = std::string();
  const std::string span = call.name;
  std::vector<platform::logging::Field> fields = {{"printer_name", job->printer},
                                                  {"printer", job->printer},
                                                  {"bytes", std::to_string(job->bytes.size())}};
  // Answered without the pool, so an empty payload is refused even before the printer's name is
  // looked up.
  if (job->bytes.empty()) {
    const auto scope = printing_span(span, fields);
    return failed(span, printing_error("VALIDATION", "Nothing to print: empty payload."));
  }
  // The engine is captured by reference because the task starts the watch through it, so it must
  // outlive the task.
  return on_blocking_pool(engine, call, "print task failed: ", std::move(fields),
                          [&engine, job = std::move(*job)]() {
                            const auto printer = lookup_printer(job.printer);
                            int id = 0;
                            try {
                              id = pp::print_raw(printer.name, job.bytes);
                            } catch (const pp::SpoolerError& e) {
                              // Refusals by the spooler get the text "print failed: "; other
                              // exceptions reach on_blocking_pool and get "print task failed: ".
                              throw error::internal(std::string("print failed: ") + e.what());
                            }
                            // Once the spooler has the job it counts as sent and the call
                            // answers; what becomes of it is watched apart.
                            watch_raw_job(engine, printer.name, id);
                            return Answer::success("null");
                          });
}

std::optional<Answer> printing_list_printers(Engine& engine, const Call& call) {
  return on_blocking_pool(engine, call, "printer enumeration task failed: ", {}, [] {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& p : pp::list_printers()) out.push_back(printer_json(p));
    // Printer names come from the system, so invalid UTF-8 in one is replaced instead of failing
    // the whole list.
    return Answer::success(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
}

std::optional<Answer> printing_list_jobs(Engine& engine, const Call& call,
                                         std::string printer_name) {
  // The fields take copies of the name here, before it is moved into the task's lambda.
  std::vector<platform::logging::Field> fields = {{"printer_name", printer_name},
                                                  {"printer", printer_name}};
  return on_blocking_pool(
      engine, call, "printer task failed: ", std::move(fields),
      [printer_name = std::move(printer_name)]() {
        const auto printer = lookup_printer(printer_name);
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& j : pp::list_jobs(printer.name)) out.push_back(job_json(j));
        return Answer::success(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      });
}

std::optional<Answer> printing_cancel_jobs(Engine& engine, const Call& call,
                                           std::string printer_name,
                                           std::vector<std::uint64_t> job_ids) {
  std::string jobs;
  // Builds the list for the log: the ids 3 and 5 are recorded as [3,5], and no ids as [].
  for (auto id : job_ids) jobs += (jobs.empty() ? "" : ",") + std::to_string(id);
  std::vector<platform::logging::Field> fields = {
      {"printer_name", printer_name}, {"printer", printer_name}, {"jobs", "[" + jobs + "]"}};
  return on_blocking_pool(
      engine, call, "printer task failed: ", std::move(fields),
      [printer_name = std::move(printer_name), job_ids = std::move(job_ids)]() {
        const auto printer = lookup_printer(printer_name);
        // Cancelled one by one in the order given. The first failure ends the loop: jobs before it
        // stay cancelled, those after it are not tried. With an empty list only the printer's name
        // is checked.
        for (auto id : job_ids) {
          try {
            pp::cancel_job(printer.name, id);
          } catch (const pp::SpoolerError& e) {
            throw error::internal("cancel job " + std::to_string(id) + " failed: " + e.what());
          }
        }
        return Answer::success("null");
      });
}

std::optional<Answer> printing_resume_printer(Engine& engine, const Call& call,
                                              std::string printer_name) {
  std::vector<platform::logging::Field> fields = {{"printer_name", printer_name},
                                                  {"printer", printer_name}};
  return on_blocking_pool(
      engine, call, "printer task failed: ", std::move(fields),
      [printer_name = std::move(printer_name)]() {
        const auto printer = lookup_printer(printer_name);
        for (const auto& job : pp::list_jobs(printer.name)) {
          // Only paused jobs are released. As with cancelling, the first failure stops the loop,
          // and the queue itself is then not resumed.
          if (job.state != "PAUSED") continue;
          try {
            pp::release_job(printer.name, job.id);
          } catch (const pp::SpoolerError& e) {
            throw error::internal("resume job " + std::to_string(job.id) + " failed: " + e.what());
          }
        }
        // A stopped queue is started again where the spooler lets us.
        const bool stopped = std::find(printer.state_reasons.begin(), printer.state_reasons.end(),
                                       "paused") != printer.state_reasons.end();
        // Judged by the printer's state as read before the jobs were released, and done after
        // them.
        if (stopped) {
          try {
            pp::resume_queue(printer.name);
          } catch (const pp::SpoolerError& e) {
            throw error::internal(std::string("resume printer failed: ") + e.what());
          }
        }
        return Answer::success("null");
      });
}

std::optional<Answer> printing_open_system_settings(Engine& engine, const Call& call) {
  ps::Shell* s = shell_of(engine);
  return on_blocking_pool(engine, call, "printer task failed: ", {}, [s]() {
    // Checked inside the task, so a missing shell is logged and answered like the other failures
    // of this command.
    if (s == nullptr) throw error::internal("could not open printer settings: no shell");
    // Tried in order; the first program that launches ends the command. The print server's local
    // web page comes last, for a desktop that has neither program.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"gnome-control-center", "printers"},
          std::vector<std::string>{"system-config-printer"}}) {
      if (s->opener().launch(argv)) return Answer::success("null");
    }
    if (s->opener().open_url("http://localhost:631/printers/")) return Answer::success("null");
    throw error::internal("could not open printer settings: no printer settings program");
  });
}

// The choice is only recorded in the span. A prepared PDF takes its sheet size from the PageSize
// given to printing_prepare_pdf.
Answer printing_set_orientation(Engine&, const Call& call, bool landscape) {
  const auto scope = printing_span(call.name, {{"landscape", landscape ? "true" : "false"}});
  return Answer::success("null");
}

std::optional<Answer> generate_qr_png(Engine& engine, const Call& call, std::string value) {
  const std::string span = call.name;
  // Refused before the pool is used, so a value of nothing but white space does not become a code.
  if (blank_text(value)) {
    const auto scope = printing_span(span);
    return failed(span, printing_error("VALIDATION", "Nothing to encode: empty value."));
  }
  return on_blocking_pool(engine, call, "QR generation task failed: ", {},
                          [value = std::move(value)]() {
                            try {
                              return Answer::success(json_string(pp::qr_png_data_url(value)));
                            } catch (const pp::QrError& e) {
                              // The encoder's own message is passed on without a prefix; other
                              // exceptions get "QR generation task failed: " in front.
                              throw error::internal(e.what());
                            }
                          });
}

}  // namespace ferrovane::desktop::commands::printing

namespace ferrovane::desktop::commands {
template struct ArgumentReader<records::printing::PdfDocument>;
template struct ArgumentReader<records::printing::PageSize>;
// The byte list is the type printing_print_raw reads `data` into when the quick reader gives up,
// so it is needed even though the command itself takes its payload as text.
template struct ArgumentReader<std::vector<std::uint8_t>>;
template struct ArgumentReader<std::vector<std::uint64_t>>;
}  // namespace ferrovane::desktop::commands
