/*
 * Puts the application's pages into GTK windows with WebKitGTK views and carries calls, answers
 * and events between them and the command router. run() builds the configured windows, installs
 * the bridge script and drives the main loop. A page's call enters through on_script_message and
 * goes to the router with a Reply; the answer comes back as a script evaluated on the main thread.
 * Widgets belong to that thread, which other threads reach through run_on_main_thread or the
 * waiting on_main and on_main_text. The window table is shared under a mutex, and a destroyed
 * window leaves it in its destroy handler.
 */
#include "platform/shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>

#include "platform/logging/log_targets.hpp"
#include "platform/logging/logger.hpp"
#include "platform/shell/bridge_script.hpp"
#include "platform/shell/gtk/render_windows.hpp"
#include "platform/shell/message.hpp"
#include "platform/threads/handover.hpp"

#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-function-type"
// GCC 12 reports false positives on string concatenation at -O2 (clang knows
// neither the warnings nor the fault).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wrestrict"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

namespace ferrovane::platform::shell {

namespace {
constexpr const char* kTargetGtkShell = logging::targets::kWebviewAdapter;
// The same name stands in the bridge script's messageHandlers lookup and in the detail of the
// script-message-received signal in run(). The three must change together, or the page's calls no
// longer arrive.
constexpr const char* kMessageHandler = "ferrovane";

// The slash added to the origin ends the host name, so an address whose host merely begins like
// ours does not match. A view that has loaded nothing yet has a null URI and counts as not ours.
bool our_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return false;
  std::string_view u(uri);
  std::string origin = std::string(kAppOrigin) + "/";
  return u.substr(0, origin.size()) == origin;
}
}  // namespace

namespace gtk_io {

// The page's calls given to the shell and not yet answered.
std::atomic<std::size_t> g_unanswered{0};

// Counts one call as unanswered for as long as its reply's answer function
// lives (it goes with the answer, or with the reply dropped unanswered).
class UnansweredCall {
 public:
  UnansweredCall() { g_unanswered.fetch_add(1, std::memory_order_relaxed); }
  // std::function needs a copyable callable and may copy it, so a copy counts itself and its
  // destructor takes that count off again. Moves come here too, since declaring this constructor
  // leaves the class without a move constructor. One call may briefly count twice; the poll merely
  // asks whether the count is above zero.
  UnansweredCall(const UnansweredCall&) : UnansweredCall() {}
  UnansweredCall& operator=(const UnansweredCall&) = delete;
  ~UnansweredCall() { g_unanswered.fetch_sub(1, std::memory_order_release); }
};

// How the main loop waits for the answer of the call the page gave last, by
// that command's recent answer times (platform/threads/handover.hpp):
// blocked in its poll until the doze ends, then looking until the look ends.
// Touched on the main thread only.
threads::WaitClock::time_point g_doze_until{};
threads::WaitClock::time_point g_look_until{};

// Turns the plan's two lengths into points in time measured from the call's arrival. With a doze
// of 300 microseconds and a look end of 500, the loop blocks until 300 after the arrival and looks
// until 500 after it. A newer call overwrites both points.
void wait_for_answer(std::string_view cmd, threads::WaitClock::time_point since) {
  const threads::WaitPlan plan = threads::answer_times().plan(cmd);
  g_look_until = since + plan.look_end;
  // Without a doze the point is the clock's epoch, which lies in the past, so look_then_poll goes
  // straight to looking.
  g_doze_until = plan.doze.count() > 0 ? since + plan.doze : threads::WaitClock::time_point{};
}

// GLib's poll on this system is poll(2) over the same records.
static_assert(sizeof(GPollFD) == sizeof(pollfd));

// The main loop's poll. An answer reaches the main thread as a task that
// wakes the loop; waking a thread blocked in poll() costs tens of
// microseconds on a busy machine, about what a quick command takes. While a
// call is unanswered the loop first blocks until the call's doze ends (a
// poll with a timeout to the microsecond: GLib's own counts milliseconds),
// then looks (without blocking, yielding between looks) until its look ends,
// at least kLookBeforeSleep, then blocks as before.
gint look_then_poll(GPollFD* fds, guint count, gint timeout) {
  // A timeout of 0 means GLib wants a check without waiting, so it must go straight to the plain
  // poll. The acquire load pairs with the release in UnansweredCall's destructor.
  if (timeout != 0 && g_unanswered.load(std::memory_order_acquire) > 0) {
    const auto now = threads::WaitClock::now();
    if (now < g_doze_until) {
      const auto doze = g_doze_until - now;
      // GLib's own deadline comes first when it falls within the doze: with a timeout of 1 ms and
      // 3 ms of doze left, the plain poll keeps that deadline. A negative timeout means no
      // deadline, so it takes the ppoll below.
      if (timeout >= 0 && std::chrono::milliseconds(timeout) <= doze)
        return g_poll(fds, count, timeout);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(doze).count();
      // ppoll wants whole seconds and the rest apart: a doze of 1,500,000 ns becomes 0 s and
      // 1,500,000 ns.
      const timespec wait{static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
      const gint ready = ::ppoll(reinterpret_cast<pollfd*>(fds), count, &wait, nullptr);
      // Not just ready descriptors leave here: -1 for an interrupted or failed poll goes back to
      // GLib too, as g_poll would return it.
      if (ready != 0) return ready;
    }
    gint ready = 0;
    // The clock is read again because the doze has used up time. A call that has outlived its look
    // end still gets kLookBeforeSleep of looking in each poll that starts while it is unanswered.
    const auto until =
        std::max(threads::WaitClock::now() + threads::kLookBeforeSleep, g_look_until);
    if (threads::look_until(until, [&] {
          ready = g_poll(fds, count, 0);
          return ready != 0;
        }))
      return ready;
  }
  return g_poll(fds, count, timeout);
}

// The page's end of the bridge, which every answer script calls.
constexpr std::string_view kInternal =
    "window.__FERROVANE_INTERNAL__&&window.__FERROVANE_INTERNAL__";

// The most bytes of reply pieces handed to the pages and not yet run there: a
// command making a long reply faster than the page takes it waits beyond this,
// so a list of 100,000 rows holds a few pieces in this process (its pieces are
// 1 MiB, each then a script of about that size) instead of the whole reply and
// the script that carried it.
constexpr std::size_t kMostUnsentPieceBytes = std::size_t{4} << 20;

// Guards g_unsent_piece_bytes, which the streams of all windows share: the limit holds for the
// process, not for one reply. g_unsent_room is notified whenever the count falls.
std::mutex g_unsent_mutex;
std::condition_variable g_unsent_room;
std::size_t g_unsent_piece_bytes = 0;

// Gives back exactly the bytes that PieceStream::piece added, the script's size and not the
// text's. A different number would make the unsigned total drift or wrap and hold up later
// replies. It is also called when the window was gone before the script could run, since those
// bytes are no longer held either.
void piece_ran(std::size_t bytes) {
  {
    std::lock_guard lock(g_unsent_mutex);
    g_unsent_piece_bytes -= bytes;
  }
  // Notified after the lock is released, so a woken writer does not at once block on it. All
  // waiters are woken because several streams may wait for the same room.
  g_unsent_room.notify_all();
}

// One call's reply sent in pieces: each piece is a script of its own that
// hands the page the piece as a string; the answer's own text ends the reply
// (the page reads the joined text once), and a failure after pieces is the
// call's rejection (the page drops what it was given). Pieces and the answer
// come from the one task that writes the reply, in order; the scripts reach
// the page in that order through the main thread.
class PieceStream {
 public:
  // The id is put into the scripts without quoting, so it must come as script text already;
  // on_script_message passes the result of id_text.
  PieceStream(GtkShell& shell, std::string label, std::string id)
      : shell_(shell), label_(std::move(label)), id_(std::move(id)) {}

  // Asked by the reply's answer function to choose between ending a piecewise reply and sending a
  // plain answer. Once a piece has gone out, a successful answer must go through finish(), or the
  // page would get the last part alone.
  bool begun() const { return begun_.load(std::memory_order_acquire); }

  // Waits for room before adding, so the total may pass the limit by the last script: with 3.5 MiB
  // counted, a script of 1 MiB still goes out and makes 4.5 MiB, and the next piece waits until
  // the total is below 4 MiB. Once a piece is dropped, the later ones are dropped too, so the page
  // is not handed a text with a hole in it.
  void piece(std::string text) {
    if (dropped_ || !wait_for_room()) {
      // The window is gone or the event loop has ended: the rest goes nowhere.
      dropped_ = true;
      return;
    }
    std::string script = std::string(kInternal) + ".piece(" + id_ + "," + script_string(text) + ")";
    // Frees the piece as soon as the script holds it, so that the queued reply does not keep the
    // same text twice.
    text = std::string();
    // Taken before the script is moved away below. The callback carries this number, so what is
    // added here and what piece_ran takes off agree.
    const std::size_t bytes = script.size();
    {
      std::lock_guard lock(g_unsent_mutex);
      g_unsent_piece_bytes += bytes;
    }
    begun_.store(true, std::memory_order_release);
    shell_.deliver_script_then(label_, std::move(script), [bytes] { piece_ran(bytes); });
  }

  // Ends the text or rejects the call. For id 7, a piece [1,2 followed by the final text ,3] gives
  // piece(7,'[1,2') and finish(7,',3]'), and the page parses [1,2,3]. On failure the text is a
  // JSON value of its own, so it goes in unquoted as the rejection. This last script neither waits
  // for room nor counts towards the limit.
  void finish(bool ok, std::string json_text) {
    std::string script =
        ok ? std::string(kInternal) + ".finish(" + id_ + "," + script_string(json_text) + ")"
           : std::string(kInternal) + ".answer(" + id_ + ",false," + json_text + ")";
    json_text = std::string();
    shell_.run_on_main_thread([shell = &shell_, label = label_, script = std::move(script)] {
      shell->deliver_script(label, script);
    });
  }

 private:
  // Waits while the pages hold too much unrun; never on the main thread,
  // which runs the scripts. False once the window is gone.
  bool wait_for_room() {
    // The main thread is the one that runs the scripts and lowers the count, so waiting here on
    // that thread would never end. Its pieces go out regardless of the limit.
    if (shell_.on_main_thread()) return true;
    std::unique_lock lock(g_unsent_mutex);
    while (g_unsent_piece_bytes >= kMostUnsentPieceBytes) {
      // A notification leads back to the loop's condition, which also covers spurious wake-ups and
      // another stream taking the room first. After 50 ms without one, the window and the event
      // loop are checked, because scripts that are never run notify nobody.
      if (g_unsent_room.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::no_timeout)
        continue;
      // Asked without the lock: the main thread takes it to count a piece run.
      lock.unlock();
      const bool gone = shell_.event_loop_ended() || !shell_.has_window(label_);
      lock.lock();
      if (gone) return false;
    }
    return true;
  }

  GtkShell& shell_;
  std::string label_;
  std::string id_;
  std::atomic<bool> begun_{false};
  bool dropped_ = false;
};

}  // namespace gtk_io

// One configured window. The signal handlers connected in run() receive its address as their data,
// so it must stay at one place on the heap for as long as the widgets can signal; the table
// therefore holds it by unique_ptr.
struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  std::string title;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Both flags follow the window-state-event signal, so they show the state the window manager
  // last reported and not the one last asked for.
  bool fullscreen = false;
  bool minimized = false;
};

// The native boxes. Each call runs a nested main loop until the user has answered and calls done
// before it returns, so it must be made on the main thread, and other events are handled
// meanwhile. The script-dialog handler in run() depends on that order: its callback writes to a
// local variable, so dialogs given to use_dialogs() must keep it too.
class GtkDialogs : public Dialogs {
 public:
  void message(const MessageDialogOptions& options, std::function<void()> done) override {
    GtkMessageType type = options.kind == "error"     ? GTK_MESSAGE_ERROR
                          : options.kind == "warning" ? GTK_MESSAGE_WARNING
                                                      : GTK_MESSAGE_INFO;
    // The text goes in through the %s format, so a percent sign in a message such as "50% done" is
    // shown and not read as a conversion.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK,
                                               "%s", options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    done();
  }
  void confirm(const MessageDialogOptions& options, std::function<void(bool)> done) override {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_OK_CANCEL, "%s", options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    // Closing the box or pressing Escape gives another response than OK and so counts as a
    // refusal.
    bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    gtk_widget_destroy(dialog);
    done(ok);
  }
  void pick_file(const FileDialogOptions& options,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    // save is looked at first, so an option set with both save and directory opens a save box.
    auto action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                  : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(options.title.c_str(), nullptr, action, nullptr, nullptr);
    for (const auto& [name, extensions] : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, name.c_str());
      // Extensions come without their dot: pdf becomes the pattern *.pdf.
      for (const auto& ext : extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    if (options.save) {
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
      // Just the last part of the path is suggested: /tmp/report.pdf proposes report.pdf, and the
      // folder is left to the chooser.
      if (options.default_path)
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser),
                                          options.default_path->filename().c_str());
    }
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
      // The name is null when the chosen file has no local path; the caller then gets an empty
      // result, as after a cancel.
      if (file != nullptr) {
        chosen = std::filesystem::path(file);
        g_free(file);
      }
    }
    g_object_unref(chooser);
    done(chosen);
  }
};

class GtkOpener : public Opener {
 public:
  bool open_url(const std::string& url) override {
    // Only web, mail, telephone and WhatsApp chat links go to the system's handlers.
    for (const char* scheme : {"http://", "https://", "mailto:", "tel:", "whatsapp:"}) {
      // rfind with position 0 is a prefix test. It compares case, so links must come with the
      // scheme in lower case; whatever matches no entry is refused with false.
      if (url.rfind(scheme, 0) == 0)
        return g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
    }
    return false;
  }
  // The path becomes a file URI, in which GIO escapes what a URI cannot hold: a space turns into
  // %20. The scheme list of open_url does not apply here.
  bool open_path(const std::filesystem::path& path) override {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    bool ok = g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
    g_object_unref(file);
    return ok;
  }
  // The lookup returns a reference of its own, which is released at once because just its presence
  // matters.
  bool has_handler(const std::string& scheme) override {
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (app == nullptr) return false;
    g_object_unref(app);
    return true;
  }
  // The file manager's own "show this file" call on the session bus; where no
  // file manager answers it, the file's folder is opened.
  bool show_item(const std::filesystem::path& path) override {
    if (show_in_file_manager(path)) return true;
    return open_path(path.parent_path());
  }

 private:
  // Blocks the caller for up to 5 seconds while the file manager answers. NO_AUTO_START keeps the
  // bus from launching one for this, so without a running file manager the call fails and
  // show_item opens the folder instead.
  static bool show_in_file_manager(const std::filesystem::path& path) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      if (error != nullptr) g_error_free(error);
      return false;
    }
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    // g_variant_new empties the builder, and the call takes over the floating variant it returns,
    // so neither is freed here. The builder copies the URI's text, which is why that can be freed
    // before the call.
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    g_object_unref(bus);
    if (result == nullptr) {
      logging::debug(kTargetGtkShell, "no file manager showed the file",
                     {{"error", error != nullptr ? error->message : "unknown"}});
      if (error != nullptr) g_error_free(error);
      return false;
    }
    g_variant_unref(result);
    return true;
  }
};

// The desktop clipboard (GDK's CLIPBOARD selection), set on the main thread.
class GtkClipboardService : public Clipboard {
 public:
  explicit GtkClipboardService(GtkShell& shell) : shell_(shell) {}
  bool set_text(const std::string& text) override;
  bool set_file(const std::filesystem::path& path) override;

  // Set by GtkShell's constructor to its own on_main. It must be filled before set_text or
  // set_file is used, because calling an empty std::function throws.
  std::function<bool(std::function<bool()>)> on_main;

 private:
  GtkShell& shell_;
};

namespace {
// The number registered with each target in set_file; GTK hands it back to clip_get as info to say
// which format is wanted.
enum ClipTarget : guint { kUriList = 1, kGnomeCopied = 2, kPlainText = 3 };

void clip_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* uri = static_cast<const std::string*>(data);
  std::string out;
  switch (info) {
    case kUriList:
      out = *uri + "\r\n";
      break;
    case kGnomeCopied:
      out = "copy\n" + *uri;
      break;
    default:
      gtk_selection_data_set_text(selection, uri->c_str(), static_cast<gint>(uri->size()));
      return;
  }
  // The 8 is the size in bits of one unit of the data, so the length beside it counts bytes.
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(out.data()),
                         static_cast<gint>(out.size()));
}
// GTK calls this when the clipboard is cleared or taken over, which ends the life of the string
// made in set_file.
void clip_clear(GtkClipboard*, gpointer data) {
  delete static_cast<std::string*>(data);
}
}  // namespace

bool GtkClipboardService::set_text(const std::string& text) {
  // The text is captured by value because on_main may give up waiting and return while the task
  // still exists.
  return on_main([text] {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                           static_cast<gint>(text.size()));
    return true;
  });
}

bool GtkClipboardService::set_file(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* raw = g_file_get_uri(file);
  g_object_unref(file);
  std::string uri(raw);
  g_free(raw);
  return on_main([uri] {
    static const GtkTargetEntry kTargets[] = {
        {const_cast<gchar*>("text/uri-list"), 0, kUriList},
        {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopied},
        {const_cast<gchar*>("UTF8_STRING"), 0, kPlainText},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kPlainText},
        {const_cast<gchar*>("text/plain"), 0, kPlainText},
    };
    // Once GTK accepts it the string belongs to the clipboard, and clip_clear frees it. If the
    // call fails neither callback will run, so it is freed here.
    auto* held = new std::string(uri);
    if (!gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), kTargets,
                                     G_N_ELEMENTS(kTargets), clip_get, clip_clear, held)) {
      delete held;
      return false;
    }
    return true;
  });
}

class GtkRestarter : public Restarter {
 public:
  explicit GtkRestarter(GtkShell& shell, std::atomic<bool>& flag) : shell_(shell), flag_(flag) {}
  void restart() override {
    // Set before quit() so that whoever looks at the flag once run() has returned finds it already
    // there.
    flag_ = true;
    shell_.quit(0);
  }

 private:
  GtkShell& shell_;
  std::atomic<bool>& flag_;
};

struct GtkShell::Impl {
  GtkShell* shell = nullptr;
  std::thread::id main_thread;
  // Guards the window table, not the fields of the windows in it. It is not recursive, and find()
  // takes it, so code that holds it must not call find() or destroy a window.
  mutable std::mutex mutex;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  int exit_status = 0;
  bool running = false;
  // Set once by run() and read from other threads: on_main, on_main_text and PieceStream stop
  // waiting when they see it.
  std::atomic<bool> stopped{false};  // the event loop has ended
  std::unique_ptr<assets::AssetServer> assets;
  std::string bridge = bridge_script(BridgeTransport::webkit_message);
  GtkDialogs dialogs;
  // A borrowed pointer set by use_dialogs(); the object must live for as long as the shell may ask
  // for its dialogs.
  std::atomic<Dialogs*> dialogs_in_use{nullptr};  // null: the native ones
  GtkOpener opener;
  std::unique_ptr<GtkRestarter> restarter;
  std::unique_ptr<GtkClipboardService> clipboard;
  RenderWindows render;
  std::function<void(const std::string&, const std::string&)> observer;

  // The lock is released before the pointer is used. Windows leave the table on the main thread,
  // so there the pointer holds until something destroys the window; after a step that may do so,
  // look it up again by label.
  Window* find(std::string_view label) const {
    std::lock_guard lock(mutex);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  void notify(const char* event, const std::string& label) {
    if (observer) observer(event, label);
  }
};

namespace {

// Takes one message of the page from its arrival to the router. The page's address is checked
// first, because the handler belongs to the view and not to a particular page. The bridge posts
// JSON text, so a value that is not a string is no call and is dropped.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* w = static_cast<GtkShell::Window*>(data);
  if (!our_page(w->view)) {
    logging::warn(kTargetGtkShell, "ignored a script message from a page that is not ours",
                  {{"window", w->label}});
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  auto read = read_call_message(
      text ? std::string_view(text) : std::string_view(),
      [w](std::string_view cmd) { return w->shell->reads_text_args(cmd); },
      [w](std::string_view cmd) { return w->shell->message_limit(cmd); });
  // The text is freed right after it is read, so nothing kept in read may point into it.
  g_free(text);
  GtkShell* shell = w->shell;
  std::string label = w->label;
  // Answers by label and not by window pointer, since the window may close before the command is
  // done; deliver_script then finds nothing and drops the script. For id 7 and the text {"a":1}
  // the script ends in .answer(7,true,{"a":1}).
  auto answer = [shell, label](const nlohmann::json& id, bool ok, std::string json_text) {
    shell->run_on_main_thread(
        [shell, label, id = id_text(id), ok, script = std::move(json_text)]() mutable {
          // The script is written around the reply's text in its own buffer
          // (moved along within it where its room allows), not into a copy.
          script.insert(0, std::string(gtk_io::kInternal) + ".answer(" + id + "," +
                               (ok ? "true" : "false") + ",");
          script += ')';
          shell->deliver_script(label, script);
        });
  };
  if (auto* refused = std::get_if<RefusedMessage>(&read)) {
    logging::warn(kTargetGtkShell, "refused a script message", {{"reason", refused->reason}});
    // Without a readable id there is no promise to reject, so such a message leaves just the log
    // line.
    if (refused->id) answer(*refused->id, false, refusal_answer(*refused));
    return;
  }
  auto& message = std::get<CallMessage>(read);
  // Taken before routing, so that the measured time covers the command from its arrival, even if
  // it answers before route() returns.
  const auto since = threads::WaitClock::now();
  gtk_io::wait_for_answer(message.cmd, since);
  // A long reply goes to the page in pieces as the command writes them; its
  // answer then ends the text the page has been given.
  auto pieces = std::make_shared<gtk_io::PieceStream>(*shell, label, id_text(message.id));
  Reply reply(
      [answer, pieces, id = message.id, counted = gtk_io::UnansweredCall(), cmd = message.cmd,
       since](bool ok, std::string json_text) {
        // Feeds the plan that wait_for_answer makes for the next call of the same command. It
        // measures up to the answer, without the time the page takes to run the script.
        threads::answer_times().add(cmd, threads::WaitClock::now() - since);
        if (pieces->begun()) {
          pieces->finish(ok, std::move(json_text));
        } else {
          answer(id, ok, std::move(json_text));
        }
      },
      [pieces](std::string piece) { pieces->piece(std::move(piece)); });
  // Must come after the Reply is built: that copies the command's name and id out of the message,
  // while this moves the name away.
  Invocation call{label, std::move(message.cmd), std::move(message.args),
                  std::move(message.args_text)};
  shell->route(std::move(call), std::move(reply));
}

// GLib, GTK and WebKit messages join our log under the windowing or the
// web-view target, so the start-up filter governs them too.
GLogWriterOutput forward_glib_log(GLogLevelFlags level, const GLogField* fields, gsize count,
                                  gpointer) {
  std::string domain;
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key(fields[i].key);
    // A length of -1 marks a null-terminated string. Fields with a length of their own may lack
    // the terminator and are not read as strings.
    if (fields[i].length != -1) continue;
    if (key == "GLIB_DOMAIN")
      domain = static_cast<const char*>(fields[i].value);
    else if (key == "MESSAGE")
      message = static_cast<const char*>(fields[i].value);
  }
  bool web = domain.rfind("WebKit", 0) == 0 || domain.rfind("libsoup", 0) == 0 ||
             domain.rfind("JSC", 0) == 0;
  std::string target =
      std::string(web ? logging::targets::kWebviewEngine : logging::targets::kWindowing);
  // The domain is appended to the target: a message of the domain Gtk goes out under the windowing
  // target followed by ::Gtk.
  if (!domain.empty()) target += "::" + domain;
  logging::Level lvl = logging::Level::debug;
  // The level is a set of flags that may carry more than one bit, so the bits are tested, the
  // gravest first. A level matching none of the tests is logged as debug.
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    lvl = logging::Level::error;
  else if (level & G_LOG_LEVEL_WARNING)
    lvl = logging::Level::warn;
  else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
    lvl = logging::Level::info;
  logging::log(lvl, target, message);
  return G_LOG_WRITER_HANDLED;
}

// Takes over the std::function that run_on_main_thread put on the heap and frees it after the run.
// G_SOURCE_REMOVE keeps GLib from calling it a second time with the freed pointer.
gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  delete task;
  return G_SOURCE_REMOVE;
}

}  // namespace

// Must succeed before run() makes widgets; without a display it returns false, where gtk_init
// would end the process. GLib accepts a log writer once per process, hence the once flag, and it
// is set first so that GTK's own start-up messages go through it.
bool GtkShell::init_display() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(forward_glib_log, nullptr, nullptr); });
  return gtk_init_check(nullptr, nullptr);
}

// Must run on the thread that will later call run(), because that thread's id is kept as the main
// thread. The context's asset table is dereferenced here, so it must be set although its default
// is null. No widget is made yet.
GtkShell::GtkShell(const AppContext& context, std::shared_ptr<Dispatcher> dispatcher)
    : context_(context),
      router_(*this, context, std::move(dispatcher)),
      impl_(std::make_unique<Impl>()) {
  impl_->shell = this;
  impl_->main_thread = std::this_thread::get_id();
  impl_->assets = std::make_unique<assets::AssetServer>(*context.assets, context.config.csp);
  impl_->restarter = std::make_unique<GtkRestarter>(*this, restart_requested_);
  impl_->clipboard = std::make_unique<GtkClipboardService>(*this);
  impl_->clipboard->on_main = [this](std::function<bool()> fn) { return on_main(std::move(fn)); };
}

// Collects the widgets under the lock and destroys them after releasing it; destroying under the
// lock would deadlock in the handler. The observer is removed first, so it hears nothing of
// windows closed by the teardown.
GtkShell::~GtkShell() {
  // The destroy handler takes the lock and forgets each window itself.
  std::vector<GtkWidget*> widgets;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& [label, w] : impl_->windows) {
      if (w->window != nullptr) widgets.push_back(w->window);
    }
  }
  impl_->observer = nullptr;
  impl_->render.close_all();
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  std::lock_guard lock(impl_->mutex);
  impl_->windows.clear();
}

void GtkShell::route(Invocation call, Reply reply) {
  router_.route_guarded(std::move(call), std::move(reply));
}

// Main thread only, as it calls into the web view directly. A window already gone makes it do
// nothing. With no callback given, the script's result or error is not looked at;
// deliver_script_then is for callers that need to know when it ended.
void GtkShell::deliver_script(const std::string& label, const std::string& script) {
  Window* w = impl_->find(label);
  if (w == nullptr || w->view == nullptr) return;
  webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Once the task runs, done is called one time: at once if the window is gone, otherwise after the
// script has ended, whether it worked or threw. The piece count relies on this to get its bytes
// back.
void GtkShell::deliver_script_then(const std::string& label, std::string script,
                                   std::function<void()> done) {
  run_on_main_thread([this, label, script = std::move(script), done = std::move(done)]() mutable {
    Window* w = impl_->find(label);
    if (w == nullptr || w->view == nullptr) return done();
    // The C callback takes a bare pointer, so the function moves to the heap and the callback
    // deletes it after calling it.
    auto* job = new std::function<void()>(std::move(done));
    webkit_web_view_evaluate_javascript(
        w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* ran = static_cast<std::function<void()>*>(data);
          GError* error = nullptr;
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                           result, &error))
            g_object_unref(value);
          if (error != nullptr) g_error_free(error);
          (*ran)();
          delete ran;
        },
        job);
  });
}

bool GtkShell::on_main_thread() const {
  return std::this_thread::get_id() == impl_->main_thread;
}

bool GtkShell::event_loop_ended() const {
  return impl_->stopped.load();
}

// Runs fn on the main thread and waits for its result. On that thread it calls fn directly, since
// waiting there for its own loop would block for good. Elsewhere, false may also mean that the
// event loop ended before the result came.
bool GtkShell::on_main(std::function<bool()> fn) {
  if (std::this_thread::get_id() == impl_->main_thread) return fn();
  // Shared, because the waiting side may give up and leave while the queued task still refers to
  // the promise. For the same reason the callers below capture copies and no references to their
  // arguments.
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  run_on_main_thread([fn = std::move(fn), promise] { promise->set_value(fn()); });
  // After the event loop has ended nothing runs the request; give up then.
  while (future.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
    if (impl_->stopped) return false;
  }
  return future.get();
}

// Like on_main, for operations that return a text: a loop that has ended is itself reported as a
// text, so the caller can tell it from an empty result. The check before queueing spares a task
// that nothing would run.
std::optional<std::string> GtkShell::on_main_text(std::function<std::optional<std::string>()> fn) {
  if (std::this_thread::get_id() == impl_->main_thread) return fn();
  if (impl_->stopped) return std::string("the event loop has ended");
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = promise->get_future();
  run_on_main_thread([fn = std::move(fn), promise] { promise->set_value(fn()); });
  while (future.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
    if (impl_->stopped) return std::string("the event loop has ended");
  }
  return future.get();
}

// Called on the thread that is running the loop, the task runs before this returns; from another
// thread it is queued for the loop, and tasks of this one priority run in the order they came.
// Callers must therefore not hold a lock the task needs.
void GtkShell::run_on_main_thread(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task,
                             new std::function<void()>(std::move(task)), nullptr);
}

bool GtkShell::has_window(std::string_view label) const {
  if (impl_->find(label) != nullptr) return true;
  std::string l(label);
  // The render windows are asked on the main thread, so a caller elsewhere may wait here and must
  // not hold a lock that thread takes. The cast is needed because on_main is not const.
  return const_cast<GtkShell*>(this)->on_main([this, l] { return impl_->render.has(l); });
}

// Render windows are tried first, then the configured ones. Destroying the widget sends no
// delete-event, so unlike the user's close this does not ask the page and runs past its question
// about unsaved input.
bool GtkShell::close_window(std::string_view label) {
  std::string l(label);
  return on_main([this, l] {
    if (impl_->render.close(l)) return true;
    Window* w = impl_->find(l);
    if (w == nullptr) return false;
    gtk_widget_destroy(w->window);  // the destroy handler forgets the window
    return true;
  });
}

bool GtkShell::show_window(std::string_view label) {
  std::string l(label);
  return on_main([this, l] {
    Window* w = impl_->find(l);
    if (w == nullptr) return false;
    gtk_widget_show_all(w->window);
    return true;
  });
}

bool GtkShell::unminimize_window(std::string_view label) {
  std::string l(label);
  return on_main([this, l] {
    Window* w = impl_->find(l);
    if (w == nullptr) return false;
    gtk_window_deiconify(GTK_WINDOW(w->window));
    return true;
  });
}

bool GtkShell::focus_window(std::string_view label) {
  std::string l(label);
  return on_main([this, l] {
    Window* w = impl_->find(l);
    if (w == nullptr) return false;
    gtk_window_present(GTK_WINDOW(w->window));
    return true;
  });
}

bool GtkShell::is_fullscreen(std::string_view label) const {
  Window* w = impl_->find(label);
  return w != nullptr && w->fullscreen;
}

// This merely asks the window manager. is_fullscreen changes when the state event arrives, so
// right after this call it may still give the old value.
bool GtkShell::set_fullscreen(std::string_view label, bool on) {
  std::string l(label);
  return on_main([this, l, on] {
    Window* w = impl_->find(l);
    if (w == nullptr) return false;
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(w->window));
    else
      gtk_window_unfullscreen(GTK_WINDOW(w->window));
    return true;
  });
}

bool GtkShell::is_visible(std::string_view label) const {
  Window* w = impl_->find(label);
  return w != nullptr && gtk_widget_get_visible(w->window);
}

void GtkShell::emit(std::string_view event, const nlohmann::json& payload) {
  // The event's name is written as a JSON string, which quotes and escapes it for the script. In
  // the payload, bytes that are not valid UTF-8 are replaced and do not throw.
  std::string script = "window.__FERROVANE_INTERNAL__&&window.__FERROVANE_INTERNAL__.dispatch(" +
                       nlohmann::json(std::string(event)).dump() + "," +
                       payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  run_on_main_thread([this, script] {
    // The labels are copied first because find() takes the same lock, and each one is looked up
    // again in case its window has gone. Windows showing a page that is not ours are passed over.
    std::vector<std::string> labels;
    {
      std::lock_guard lock(impl_->mutex);
      for (auto& [label, w] : impl_->windows) labels.push_back(label);
    }
    for (const auto& label : labels) {
      Window* w = impl_->find(label);
      if (w != nullptr && our_page(w->view)) deliver_script(label, script);
    }
  });
}

void GtkShell::set_observer(std::function<void(const std::string&, const std::string&)> observer) {
  // Stored without a lock and read by notify() on the main thread, so set it before run() or on
  // that thread.
  impl_->observer = std::move(observer);
}

Dialogs& GtkShell::dialogs() {
  Dialogs* other = impl_->dialogs_in_use.load();
  return other != nullptr ? *other : impl_->dialogs;
}
void GtkShell::use_dialogs(Dialogs& dialogs) {
  impl_->dialogs_in_use = &dialogs;
}
Opener& GtkShell::opener() {
  return impl_->opener;
}
Restarter& GtkShell::restarter() {
  return *impl_->restarter;
}
Clipboard& GtkShell::clipboard() {
  return *impl_->clipboard;
}

std::optional<std::string> GtkShell::open_render_window(RenderWindowOptions options) {
  // The shared pointer makes the closure copyable, as std::function requires, and still lets the
  // options be moved out when it runs. They are empty afterwards, so the closure is good for one
  // run. The two methods below do the same with their callbacks.
  auto shared = std::make_shared<RenderWindowOptions>(std::move(options));
  return on_main_text([this, shared] { return impl_->render.open(std::move(*shared)); });
}

std::optional<std::string> GtkShell::print_to_pdf(std::string_view label,
                                                  const PdfPageOptions& page,
                                                  std::function<void(PdfOutcome)> done) {
  std::string l(label);
  auto shared = std::make_shared<std::function<void(PdfOutcome)>>(std::move(done));
  return on_main_text(
      [this, l, page, shared] { return impl_->render.print_to_pdf(l, page, std::move(*shared)); });
}

std::optional<std::string> GtkShell::evaluate_in_render_window(
    std::string_view label, std::string script, std::function<void(ScriptOutcome)> done) {
  std::string l(label);
  auto shared = std::make_shared<std::function<void(ScriptOutcome)>>(std::move(done));
  auto source = std::make_shared<std::string>(std::move(script));
  return on_main_text([this, l, source, shared] {
    return impl_->render.evaluate(l, std::move(*source), std::move(*shared));
  });
}

void GtkShell::quit(int status) {
  run_on_main_thread([this, status] {
    impl_->exit_status = status;
    // gtk_main_quit is valid just while gtk_main runs, hence the check. The status is kept either
    // way and run() returns the last one set.
    if (impl_->running) gtk_main_quit();
  });
}

// Writes the visible part of the page as a PNG, not its full scrolled height. done is called on
// the main thread, with false if the window is missing, the snapshot fails or the file cannot be
// written.
void GtkShell::snapshot(const std::string& label, const std::string& png_path,
                        std::function<void(bool)> done) {
  run_on_main_thread([this, label, png_path, done = std::move(done)]() mutable {
    Window* w = impl_->find(label);
    if (w == nullptr) return done(false);
    struct Job {
      std::string path;
      std::function<void(bool)> done;
    };
    auto* job = new Job{png_path, std::move(done)};
    webkit_web_view_get_snapshot(
        w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* j = static_cast<Job*>(data);
          GError* error = nullptr;
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          bool ok = false;
          if (surface != nullptr) {
            ok = cairo_surface_write_to_png(surface, j->path.c_str()) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
          }
          if (error != nullptr) g_error_free(error);
          j->done(ok);
          delete j;
        },
        job);
  });
}

// Gives the script's result as JSON text: 1+1 gives 2, and a string comes with its quotes. An
// empty result stands for a missing window, a script that threw, or a value that has no JSON form.
void GtkShell::evaluate(const std::string& label, const std::string& script,
                        std::function<void(std::optional<std::string>)> done) {
  run_on_main_thread([this, label, script, done = std::move(done)]() mutable {
    Window* w = impl_->find(label);
    if (w == nullptr) return done(std::nullopt);
    auto* job = new std::function<void(std::optional<std::string>)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* finish = static_cast<std::function<void(std::optional<std::string>)>*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          std::optional<std::string> out;
          if (value != nullptr) {
            if (char* json = jsc_value_to_json(value, 0); json != nullptr) {
              out = json;
              g_free(json);
            }
            g_object_unref(value);
          }
          if (error != nullptr) g_error_free(error);
          (*finish)(std::move(out));
          delete finish;
        },
        job);
  });
}

// Call it on the thread that built the shell, after init_display() has succeeded. The scheme is
// registered before the first page is loaded, because the pages' addresses need it. It returns
// when the loop ends, with the status given to quit(), or 0 if none was given.
int GtkShell::run(std::function<void(Shell&)> setup) {
  WebKitWebContext* web_context = app_web_context();
  register_app_scheme(*impl_->assets);

  for (const auto& config : context_.config.windows) {
    auto w = std::make_unique<Window>();
    w->shell = this;
    w->label = config.label;
    w->title = config.title;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Limits the bridge script to pages of this address, whatever else the view might load. It
    // goes into the top frame at the start of the document, before the page's own scripts, so they
    // find the bridge in place.
    const char* allow[] = {"ferrovane://localhost/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(impl_->bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered below, so that no message can come in between and
    // be lost.
    g_signal_connect(content, "script-message-received::ferrovane", G_CALLBACK(on_script_message),
                     w.get());
    webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);

    // Made with g_object_new because the content manager and the web context can be set just at
    // construction. The view then holds its own reference to the manager, and ours is released.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                           "web-context", web_context, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_default_size(win, config.width, config.height);
    gtk_window_set_resizable(win, config.resizable);
    gtk_window_set_decorated(win, config.decorations);
    gtk_window_set_keep_above(win, config.always_on_top);
    if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    // Transparency takes three things: a visual with an alpha channel, set before the window is
    // realized, a window GTK does not paint, and a view with a clear background. Without such a
    // visual the window keeps its default one.
    if (config.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(w->window);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(w->window, visual);
      gtk_widget_set_app_paintable(w->window, TRUE);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w->view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));

    g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* win_data = static_cast<Window*>(data);
                       GtkShell* shell = win_data->shell;
                       std::string label = win_data->label;
                       // Takes the Window out of the table but keeps it alive until the handler
                       // ends. The observer is told after the lock is released, so it may call
                       // back into the shell.
                       std::unique_ptr<Window> gone;
                       bool none_left = false;
                       {
                         std::lock_guard lock(shell->impl_->mutex);
                         auto it = shell->impl_->windows.find(label);
                         if (it != shell->impl_->windows.end()) {
                           gone = std::move(it->second);
                           shell->impl_->windows.erase(it);
                         }
                         none_left = shell->impl_->windows.empty();
                       }
                       shell->impl_->notify("closed", label);
                       // The widget is being destroyed already; do not destroy it again.
                       if (gone) gone->window = nullptr;
                       // The last configured window's end stops the loop; render windows do not
                       // count. Outside the loop, as in the destructor, there is nothing to quit.
                       if (none_left && shell->impl_->running) gtk_main_quit();
                     }),
                     w.get());
    // The user's close (the title bar's button, the window manager's close keys) asks the page
    // first, as leaving it does: the web view runs its beforeunload handlers, and a page holding
    // something typed puts its question (below) before the window goes. A page that does not
    // answer (its web process hung or gone) closes at once.
    g_signal_connect(w->window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       auto* win_data = static_cast<Window*>(data);
                       // FALSE lets GTK go on and destroy the window. TRUE keeps it open until the
                       // view's close signal reports that the page agreed.
                       if (win_data->view == nullptr ||
                           !webkit_web_view_get_is_web_process_responsive(win_data->view))
                         return FALSE;
                       webkit_web_view_try_close(win_data->view);
                       return TRUE;
                     }),
                     w.get());
    // The page let the close through (nothing held, or the user chose to leave).
    g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto* win_data = static_cast<Window*>(data);
                       if (win_data->window != nullptr) gtk_widget_destroy(win_data->window);
                     }),
                     w.get());
    g_signal_connect(w->window, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* win_data = static_cast<Window*>(data);
                       // Sent each time the window is mapped, so a window that is hidden and shown
                       // again reports it again.
                       win_data->shell->impl_->notify("shown", win_data->label);
                     }),
                     w.get());
    g_signal_connect(
        w->window, "window-state-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
          auto* win_data = static_cast<Window*>(data);
          win_data->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
          win_data->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
          return FALSE;
        }),
        w.get());
    g_signal_connect(w->view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       // Finished is also reported after a load that failed, so loaded tells that
                       // loading ended, not that the page is good.
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       auto* win_data = static_cast<Window*>(data);
                       win_data->shell->impl_->notify("loaded", win_data->label);
                     }),
                     w.get());
    // A page's alert and confirm become native message and question boxes, and so does the
    // question of leaving a page that holds something typed, in the words the page gives (its
    // own language's); prompts keep the web view's own.
    g_signal_connect(
        w->view, "script-dialog",
        G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) -> gboolean {
          auto* win_data = static_cast<Window*>(data);
          MessageDialogOptions options;
          options.title = win_data->title;
          const char* text = webkit_script_dialog_get_message(dialog);
          options.message = text != nullptr ? text : "";
          switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_ALERT:
              win_data->shell->dialogs().message(options, [] {});
              return TRUE;
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
              if (options.message.empty())
                options.message = "You have unsaved changes. Leave without saving?";
              [[fallthrough]];
            case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
              // The callback writes to this local by reference, which works because confirm() has
              // called it by the time it returns. If it is not called, the answer stays no.
              bool confirmed = false;
              win_data->shell->dialogs().confirm(options,
                                                 [&confirmed](bool ok) { confirmed = ok; });
              webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
              return TRUE;
            }
            default:
              return FALSE;
          }
        }),
        w.get());
    // Navigation stays on our pages; anything else goes to the system's handler.
    g_signal_connect(
        w->view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) -> gboolean {
          if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
              type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
          }
          auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
          WebKitNavigationAction* action =
              webkit_navigation_policy_decision_get_navigation_action(nav);
          std::string uri =
              webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
          std::string origin = std::string(kAppOrigin) + "/";
          // Our own pages are left to the view's default, but just for navigation in place: a
          // request for a new window is turned down even for one of them, since no window would be
          // made to hold it.
          if (uri.rfind(origin, 0) == 0 && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            return FALSE;
          }
          // Never inside our windows; a link the user clicked
          // goes to the system's handler (web, mail, telephone).
          webkit_policy_decision_ignore(decision);
          // A page's script that navigates away by itself gets nothing opened; it takes a click or
          // key press of the user. open_url then applies its own list of schemes.
          if (webkit_navigation_action_is_user_gesture(action)) {
            static_cast<Window*>(data)->shell->opener().open_url(uri);
          }
          return TRUE;
        }),
        w.get());

    std::string url = std::string(kAppOrigin) + "/" + config.page;
    webkit_web_view_load_uri(w->view, url.c_str());
    // Both values are read before the Window is moved into the table. The widget is shown after
    // the lock is released, because showing it can call the observer, which may look the window
    // up.
    bool visible = config.visible;
    GtkWidget* widget = w->window;
    {
      std::lock_guard lock(impl_->mutex);
      impl_->windows.emplace(config.label, std::move(w));
    }
    if (visible) gtk_widget_show_all(widget);
  }

  // Called once the windows are built and in the table, but before the loop runs, so setup can
  // already find and change them.
  if (setup) setup(*this);
  impl_->running = true;
  // Installed on the default context, so the nested loops of the dialogs poll through it as well.
  g_main_context_set_poll_func(g_main_context_default(), gtk_io::look_then_poll);
  gtk_main();
  impl_->running = false;
  // From here on, threads waiting in on_main or on_main_text give up within about 50 ms.
  impl_->stopped = true;
  // A print still running ends with its error; no window outlives the loop.
  impl_->render.close_all();
  return impl_->exit_status;
}

}  // namespace ferrovane::platform::shell
