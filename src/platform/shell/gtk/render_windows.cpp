/*
 * Runs offscreen WebKitGTK views that load the application's own pages, and turns them into PDF
 * bytes or script results for the caller. A display object drives the GTK main loop and drains a
 * locked task queue on it, while the window table opens, reuses, prints and closes the views.
 * Pages reach a view through a custom scheme handler backed by the asset server, on one web
 * context shared by the whole process. The printing and script calls return an error text at once
 * or nothing, and in the second case the outcome comes later through the callback. The first
 * closed view is parked as a spare for the next document.
 */
#include "platform/shell/gtk/render_windows.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/logging/log_targets.hpp"
#include "platform/logging/logger.hpp"

#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace ferrovane::platform::shell {

namespace {

// The trailing slash matters in the prefix tests: without it a longer host name that starts with
// "localhost" would match too.
constexpr const char* kRenderOrigin = "ferrovane://localhost/";
// Where a kept view waits for its next document: the render page without one.
constexpr const char* kParkedPage = "ferrovane://localhost/pdf-render.html";

// Answers a request synchronously: checks the host, asks the asset server for the path, and hands
// WebKit a stream with the status and headers. A missing path is served as "/".
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* assets = static_cast<assets::AssetServer*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view u(uri ? uri : "");
  std::string_view origin(kRenderOrigin);
  if (u.substr(0, origin.size()) != origin && u != origin.substr(0, origin.size() - 1)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto response = assets->serve(path ? path : "/");
  // The body moves to the heap because WebKit reads the stream after this function returns. The
  // GBytes points into this string without copying it, and its free function deletes the string
  // when the last reference goes.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* res =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(res, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(res, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : response.headers)
    soup_message_headers_append(headers, k.c_str(), v.c_str());
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(res, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, res);
  // These drop only the local references; the response holds the stream, and the stream holds the
  // bytes, for as long as WebKit reads.
  g_object_unref(res);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A private folder for one print's file; removed with the file.
std::optional<std::filesystem::path> private_folder() {
  // GLib replaces the six X characters with a unique suffix and creates the folder in one step, so
  // two prints never share one. Failure yields nothing, and the caller then starts no print.
  GError* error = nullptr;
  gchar* dir = g_dir_make_tmp("ferrovane-pdf-XXXXXX", &error);  // mode 0700
  if (dir == nullptr) {
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  std::filesystem::path out(dir);
  g_free(dir);
  return out;
}

}  // namespace

// The context is built on the first call and kept for the life of the process. Every view and the
// scheme registration must use this one, since a scheme is known only to the context it was
// registered on.
WebKitWebContext* app_web_context() {
  static WebKitWebContext* const context = [] {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMib);
    // Both thresholds are fractions of the memory limit, and the poll interval is in seconds. With
    // a limit of 1000 MiB, memory would be released gently from 330 MiB and strictly from 500 MiB,
    // checked every 5 seconds.
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5.0);
    // The pressure settings can be given only while the context is being constructed, which is why
    // it is made with g_object_new. The context copies them, so they are freed right after.
    auto* made = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    return made;
  }();
  return context;
}

void register_app_scheme(assets::AssetServer& assets) {
  // A scheme can be registered only once on a context, and the context is shared, so repeated
  // calls must do nothing.
  static std::once_flag once;
  std::call_once(once, [&assets] {
    WebKitWebContext* web_context = app_web_context();
    webkit_web_context_register_uri_scheme(web_context, "ferrovane", serve_app_scheme, &assets,
                                           nullptr);
    // Without this WebKit would treat the pages as an insecure origin and withhold the features it
    // keeps for secure ones.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web_context), "ferrovane");
  });
}

// One print into a file, from the print operation's start to its end.
struct PrintJob {
  std::function<void(PdfOutcome)> done;
  std::filesystem::path folder;
  std::filesystem::path file;
  // Set by the "failed" signal and read at "finished"; when present, the file is not looked at.
  std::optional<std::string> error;
  bool ended = false;

  // Ends the job once; later calls return at the flag. The folder goes before the callback runs,
  // so whatever is needed from the file must already be in the outcome. A failed removal is
  // ignored, and the callback is moved out first so that it is released when this returns.
  void finish(PdfOutcome outcome) {
    if (ended) return;
    ended = true;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    auto callback = std::move(done);
    if (callback) callback(std::move(outcome));
  }
  // Reads the whole file into memory before finish removes it. A recorded printing error wins over
  // the file's content.
  void finish_from_file() {
    PdfOutcome outcome;
    if (error) {
      outcome.error = error;
    } else {
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        outcome.error = "the printed file could not be read";
      } else {
        outcome.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
    finish(std::move(outcome));
  }
};

// One view with its offscreen window. Signal handlers hold this object's address, so it lives
// behind a unique_ptr: moving it between the table and the spare slot leaves the address
// unchanged.
struct RenderWindows::Window {
  std::string label;
  GtkWidget* window = nullptr;
  // Owned by the offscreen window as its child, so destroying the window releases the view.
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;  // the view's (the view holds it)
  std::function<void(const std::string&)> on_title;
  // An owned reference. It stays after a print has ended, until the next print, parking or
  // destruction replaces or drops it.
  WebKitPrintOperation* print = nullptr;
  // Present exactly while a print is running, so it also serves as the busy mark.
  std::unique_ptr<PrintJob> job;

  // Back to an empty page of our own, for the next document: its script, its
  // title's listener and its print are dropped, and the document's memory with
  // the page it leaves.
  void park() {
    if (job) job->finish(PdfOutcome{"the render window was closed", {}});
    job.reset();
    if (print != nullptr) {
      // The operation may be referenced elsewhere and outlive this release, so its handlers, which
      // carry this address, go first.
      g_signal_handlers_disconnect_by_data(print, this);
      g_object_unref(print);
      print = nullptr;
    }
    // The listener and the scripts are dropped before the parked page loads; otherwise the old
    // document's script would run in that page and its title would reach the old listener.
    on_title = nullptr;
    webkit_user_content_manager_remove_all_scripts(content);
    webkit_web_view_stop_loading(view);
    webkit_web_view_load_uri(view, kParkedPage);
  }

  ~Window() {
    if (job) job->finish(PdfOutcome{"the render window was closed", {}});
    if (print != nullptr) {
      g_signal_handlers_disconnect_by_data(print, this);
      g_object_unref(print);
    }
    // Destroying the window can still cause signals from the view, so the handler that points here
    // is cut off first. Both pointers are null when opening failed early.
    if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
    if (window != nullptr) gtk_widget_destroy(window);
  }
};

RenderWindows::RenderWindows() = default;
RenderWindows::~RenderWindows() {
  close_all();
}

namespace {

// Adds the script for the top frame of our own origin, run before the page's own scripts. An empty
// source adds nothing. The pattern list must end with a null pointer, and the manager keeps its
// own reference to the script.
void add_init_script(WebKitUserContentManager* content, const std::string& source) {
  if (source.empty()) return;
  const char* allow[] = {"ferrovane://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

// Returns nothing on success and an error text otherwise. It takes the spare view when there is
// one and builds a new window when not; both ways set the title listener and the script before
// loading, so the page finds them in place from its start.
std::optional<std::string> RenderWindows::open(RenderWindowOptions options) {
  if (windows_.contains(options.label)) return "a window with this label exists";
  // Rounds to the nearest pixel with a floor of 1: 793.7 becomes 794, and 0.3 becomes 0 and then
  // 1.
  const int width = std::max(1, static_cast<int>(options.width + 0.5));
  const int height = std::max(1, static_cast<int>(options.height + 0.5));
  const std::string url = std::string(kRenderOrigin) + options.page;
  if (spare_) {
    // The view of an earlier document: every web view made and dropped leaves
    // memory behind in WebKit (about 40 KiB each, measured), so one is kept.
    auto w = std::move(spare_);
    // A timer left running would fire during a later idle period and end that spare's process too
    // early.
    stop_idle_timer();
    // Only the process ends, not the view; the load below starts a new one.
    if (options.fresh_process) webkit_web_view_terminate_web_process(w->view);
    w->label = options.label;
    w->on_title = std::move(options.on_title);
    add_init_script(w->content, options.init_script);
    gtk_window_set_title(GTK_WINDOW(w->window), options.title.c_str());
    gtk_widget_set_size_request(GTK_WIDGET(w->view), width, height);
    webkit_web_view_load_uri(w->view, url.c_str());
    windows_.emplace(options.label, std::move(w));
    return std::nullopt;
  }
  auto w = std::make_unique<Window>();
  w->label = options.label;
  w->on_title = std::move(options.on_title);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_init_script(content, options.init_script);
  // The content manager and the context can be set only at construction. The new view has a
  // floating reference, which the container takes over when the view is added to its window.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                         "web-context", app_web_context(), nullptr));
  w->content = content;
  g_object_unref(content);
  if (w->view == nullptr) return "the web view could not be made";
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Browsers leave out background colours and images when printing unless told otherwise, and the
  // PDF would lose them.
  webkit_settings_set_print_backgrounds(settings, TRUE);

  // An offscreen window is realised and laid out like a shown one, but never
  // reaches the screen, the taskbar or the focus.
  w->window = gtk_offscreen_window_new();
  gtk_window_set_title(GTK_WINDOW(w->window), options.title.c_str());
  gtk_widget_set_size_request(GTK_WIDGET(w->view), width, height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  g_signal_connect(w->view, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     const char* title = webkit_web_view_get_title(view);
                     // The title is how a page reports to its opener. The listener is empty while
                     // the view is parked, so a title change is then ignored.
                     if (win->on_title) win->on_title(title != nullptr ? title : "");
                   }),
                   w.get());
  // The page stays on our origin; it opens nothing else.
  g_signal_connect(w->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     // Returning FALSE leaves the decision to WebKit. Responses must leave here,
                     // because the cast below is valid only for navigation and new-window
                     // decisions.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(nav);
                     std::string uri =
                         webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     // Only a plain navigation to our origin goes through. A new-window request is
                     // refused even for one of our own addresses, since its type differs.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         uri.rfind(kRenderOrigin, 0) == 0)
                       return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  gtk_widget_show_all(w->window);
  webkit_web_view_load_uri(w->view, url.c_str());
  windows_.emplace(options.label, std::move(w));
  return std::nullopt;
}

// The window leaves the table before it is parked or destroyed, so a print callback that runs
// during this finds the label gone. At most one spare is kept: after closing A and then B, A is
// the spare and B is destroyed.
bool RenderWindows::close(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  auto gone = std::move(it->second);
  windows_.erase(it);
  if (!spare_) {
    // Kept while documents follow one another; its web process (and the memory
    // the documents left there) ends after a while unused, and a new one starts
    // with the next document.
    idle_timer_ = g_timeout_add_seconds(
        kSpareIdleSeconds,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<RenderWindows*>(data);
          // The source ends with this call, so its id is cleared here; stop_idle_timer would
          // otherwise remove a source that no longer exists.
          self->idle_timer_ = 0;
          if (self->spare_) webkit_web_view_terminate_web_process(self->spare_->view);
          return G_SOURCE_REMOVE;
        },
        this);
    gone->park();  // a print still running ends with its error here
    spare_ = std::move(gone);
  }
  gone.reset();  // likewise
  return true;
}

// The parked spare does not count: it is outside the table, whatever label it last had.
bool RenderWindows::has(std::string_view label) const {
  return windows_.find(label) != windows_.end();
}

void RenderWindows::close_all() {
  // The table is emptied before any window is destroyed, because the destructors end running
  // prints and their callbacks may look into it.
  auto all = std::move(windows_);
  windows_.clear();
  all.clear();
  // The timer holds a pointer to this object and must not outlive it.
  stop_idle_timer();
  spare_.reset();
}

// Zero means that no timer is set, so this can be called at any time.
void RenderWindows::stop_idle_timer() {
  if (idle_timer_ != 0) g_source_remove(idle_timer_);
  idle_timer_ = 0;
}

// Prints a window's page through a temporary PDF file. A returned text means that nothing was
// started and `done` will not be called; no text means that `done` gets the outcome later, from
// the "finished" signal or from the closing of the window.
std::optional<std::string> RenderWindows::print_to_pdf(std::string_view label,
                                                       const PdfPageOptions& page,
                                                       std::function<void(PdfOutcome)> done) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return "no render window " + std::string(label);
  Window& w = *it->second;
  if (w.job) return "the window is printing already";
  auto folder = private_folder();
  if (!folder) return "no private folder for the printed file";

  auto job = std::make_unique<PrintJob>();
  job->done = std::move(done);
  job->folder = *folder;
  job->file = *folder / "document.pdf";
  gchar* uri = g_filename_to_uri(job->file.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    // This failure is reported by the return value, so the callback is dropped first and finish
    // only removes the folder.
    job->done = nullptr;
    job->finish({});
    return "the printed file has no address";
  }

  GtkPrintSettings* settings = gtk_print_settings_new();
  // Choosing GTK's file printer with a format and a target address lets the print run without a
  // dialog.
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  GtkPaperSize* paper = gtk_paper_size_new_custom("ferrovane-page", "ferrovane-page", page.width_mm,
                                                  page.height_mm, GTK_UNIT_MM);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, paper);
  // Portrait keeps width and height as given, also for wide pages: 297 by 210 mm stays 297 mm
  // wide. Zero margins leave the whole sheet to the page.
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
  gtk_paper_size_free(paper);

  if (w.print != nullptr) {  // the operation of an earlier print
    g_signal_handlers_disconnect_by_data(w.print, &w);
    g_object_unref(w.print);
  }
  w.print = webkit_print_operation_new(w.view);
  webkit_print_operation_set_print_settings(w.print, settings);
  webkit_print_operation_set_page_setup(w.print, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  // The job must be in place before printing starts, since the handlers find it through the
  // window.
  w.job = std::move(job);
  g_signal_connect(w.print, "failed",
                   G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     // The first error is kept. The job does not end here: WebKit sends "finished"
                     // after a failure as well, and that handler ends it.
                     if (win->job && !win->job->error)
                       win->job->error = error != nullptr ? error->message : "printing failed";
                   }),
                   &w);
  g_signal_connect(w.print, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     if (!win->job) return;
                     // Taking the job out first marks the window as free, so the callback may
                     // start the next print in it.
                     auto ending = std::move(win->job);
                     ending->finish_from_file();
                   }),
                   &w);
  webkit_print_operation_print(w.print);
  return std::nullopt;
}

// Runs a script in the window's page under the same contract as printing: either an error text
// now, or `done` later.
std::optional<std::string> RenderWindows::evaluate(std::string_view label, std::string script,
                                                   std::function<void(ScriptOutcome)> done) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return "no render window " + std::string(label);
  // The call holds the view until it ends, also when the window is closed meanwhile.
  auto* pending = new std::function<void(ScriptOutcome)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      it->second->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(ScriptOutcome)>> callback(
            static_cast<std::function<void(ScriptOutcome)>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A string comes back as its plain text, other values as JSON without indentation: "abc"
        // gives abc without quotes, and {a: 1} gives {"a":1}. Undefined and null set neither a
        // value nor an error.
        ScriptOutcome outcome;
        if (value == nullptr) {
          outcome.error = error != nullptr ? error->message : "the script failed";
        } else if (jsc_value_is_string(value)) {
          gchar* text = jsc_value_to_string(value);
          outcome.value = text != nullptr ? text : "";
          g_free(text);
        } else if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
          gchar* json = jsc_value_to_json(value, 0);
          outcome.value = json != nullptr ? json : "";
          g_free(json);
        }
        if (error != nullptr) g_error_free(error);
        if (value != nullptr) g_object_unref(value);
        (*callback)(std::move(outcome));
      },
      pending);
  return std::nullopt;
}

// ---------------------------------------------------------------------------

namespace {

// The main loop with a task queue in front of it. The mutex guards the queue and its three plain
// flags; the window calls take no lock and belong on the main thread, as GTK requires.
class GtkDisplay : public Display {
 public:
  explicit GtkDisplay(const AppContext& context)
      : assets_(*context.assets, context.config.csp), loop_(g_main_loop_new(nullptr, FALSE)) {
    // Registered here so that the scheme is known before the first window loads a page.
    register_app_scheme(assets_);
  }
  ~GtkDisplay() override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      queue_.clear();
    }
    g_main_loop_unref(loop_);
  }

  void run() override {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      running_ = true;
      // Tasks posted before the loop existed have only been waiting; this schedules them.
      if (!queue_.empty()) schedule_locked();
    }
    // Quitting a loop that has not started has no effect, so an earlier stop is remembered in the
    // flag and the loop is skipped. Waiting tasks are then dropped without being run.
    if (!stop_asked_) g_main_loop_run(loop_);
    // Windows close while posting is still accepted; tasks their callbacks post now land in the
    // queue and are dropped below.
    windows_.close_all();
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      running_ = false;
      // The tasks are swapped out and destroyed after the lock is released: a destructor of
      // something they hold might post again, and would then wait on the same mutex forever.
      dropped.swap(queue_);
    }
    dropped.clear();
  }
  void stop() override {
    stop_asked_ = true;
    g_main_loop_quit(loop_);
  }
  // Queues a task from whichever thread calls. Before the loop runs the task only waits, and after
  // it has ended the task is discarded without being run.
  void post(std::function<void()> task) override {
    std::unique_lock lock(mutex_);
    if (ended_) {
      lock.unlock();
      return;  // dropped: what it holds is released here
    }
    queue_.push_back(std::move(task));
    if (running_) schedule_locked();
  }

  std::optional<std::string> open_render_window(RenderWindowOptions options) override {
    return windows_.open(std::move(options));
  }
  bool close_render_window(std::string_view label) override { return windows_.close(label); }
  bool has_render_window(std::string_view label) const override { return windows_.has(label); }
  std::optional<std::string> print_to_pdf(std::string_view label, const PdfPageOptions& page,
                                          std::function<void(PdfOutcome)> done) override {
    return windows_.print_to_pdf(label, page, std::move(done));
  }
  std::optional<std::string> evaluate_in_render_window(
      std::string_view label, std::string script,
      std::function<void(ScriptOutcome)> done) override {
    return windows_.evaluate(label, std::move(script), std::move(done));
  }

 private:
  // One idle source drains the queue; another is added only when none waits.
  void schedule_locked() {
    if (scheduled_) return;
    scheduled_ = true;
    // Default priority instead of the lower idle one, so that redraws do not hold tasks back.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkDisplay::drain, this, nullptr);
  }
  // Runs tasks in posting order until the queue is empty, including those added meanwhile. The
  // flag is cleared under the same lock that saw the queue empty, so a post either is picked up
  // here or adds a new source; none is missed.
  static gboolean drain(gpointer data) {
    auto* self = static_cast<GtkDisplay*>(data);
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(self->mutex_);
        if (self->queue_.empty()) {
          self->scheduled_ = false;
          return G_SOURCE_REMOVE;
        }
        task = std::move(self->queue_.front());
        self->queue_.pop_front();
      }
      // Called without the lock, so a task can itself post.
      task();
    }
  }

  // Declared before the windows and therefore destroyed after them, since their pages are served
  // from it.
  assets::AssetServer assets_;
  GMainLoop* loop_;
  RenderWindows windows_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  // True from adding the idle source until a drain finds the queue empty, also while tasks run.
  bool scheduled_ = false;
  bool ended_ = false;
  // Atomic because stop sets it and run reads it without taking the mutex.
  std::atomic<bool> stop_asked_{false};
};

}  // namespace

std::unique_ptr<Display> make_gtk_display(const AppContext& context) {
  return std::make_unique<GtkDisplay>(context);
}

}  // namespace ferrovane::platform::shell
