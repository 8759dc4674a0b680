#pragma once
// Hidden render windows on WebKitGTK, shared by both shells: an offscreen
// GTK window (never on screen, no decorations, focus or taskbar entry) with a
// web view on one of our embedded pages, a main-frame script run before the
// page's own, the page's title changes reported, scripts evaluated in the page
// for what it hands back (their values have no length limit, where a title is
// cut at 1,000 characters), and a print of the page into PDF bytes. The page gets no bridge script
// and no message handler, so it reaches no command; it may not navigate away from our origin.
//
// The PDF is printed by WebKit's print operation into a file of a private
// temporary folder (0700), read back and removed with its folder.
//
// A closed window's web view is kept, on an empty page without script, and
// is the next window's: making and dropping a web view for each document
// leaves memory behind in WebKit. Its web process is ended after a minute
// unused (the view starts another when it loads again).
//
// Main thread only, except where said.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/assets/asset_server.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/display.hpp"
#include "platform/shell/shell.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace ferrovane::platform::shell {

// The one WebKit context of every window and render window, made on the first
// call. Its web processes give memory back on their own: past a third of
// kWebMemoryLimitMib they collect their garbage and return the freed pages
// to the system, past a half they also drop their caches and compiled code,
// looking every few seconds. A page that read a long list and moved on
// otherwise keeps what the list took until a later allocation happens to
// collect it.
inline constexpr unsigned kWebMemoryLimitMib = 900;
WebKitWebContext* app_web_context();

// Serves the embedded files on the "ferrovane" scheme of the application's
// context, marked secure. Once per process; `assets` must live as long.
void register_app_scheme(assets::AssetServer& assets);

class RenderWindows {
 public:
  RenderWindows();
  ~RenderWindows();
  RenderWindows(const RenderWindows&) = delete;
  RenderWindows& operator=(const RenderWindows&) = delete;

  std::optional<std::string> open(RenderWindowOptions options);
  bool close(std::string_view label);
  bool has(std::string_view label) const;
  std::optional<std::string> print_to_pdf(std::string_view label, const PdfPageOptions& page,
                                          std::function<void(PdfOutcome)> done);
  // Evaluates `script` in the window's page; `done` gets its value's text or the failure's.
  std::optional<std::string> evaluate(std::string_view label, std::string script,
                                      std::function<void(ScriptOutcome)> done);
  // Closes every window; a print still running ends with an error.
  void close_all();

  struct Window;

 private:
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  void stop_idle_timer();

  // The view of the last window closed, on an empty page, for the next one.
  std::unique_ptr<Window> spare_;
  unsigned idle_timer_ = 0;  // ends the spare view's web process when it fires
  static constexpr unsigned kSpareIdleSeconds = 60;
};

// The display of a shell without windows of its own: a GLib main loop and
// render windows. Opens nothing itself: the caller has initialised GTK.
std::unique_ptr<Display> make_gtk_display(const AppContext& context);

}  // namespace ferrovane::platform::shell
