#pragma once
// What a display gives a shell that has none of its own windows: a main loop
// to run on the main thread and the render windows, with the same WebKitGTK
// code the windowed shell uses (gtk/render_windows.*). HeadlessShell takes one
// when the process has a display (printing tests under a virtual X server);
// without it, render windows answer kNeedsDisplayText.
//
// Kept free of GTK so that programs which never open a display link none of
// it; make_gtk_display() (gtk/render_windows.hpp) builds the real one.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace ferrovane::platform::shell {

class Display {
 public:
  virtual ~Display() = default;

  // Runs the main loop on the calling thread until stop(); tasks posted run
  // there in order. Tasks posted after the loop ended are dropped (destroyed
  // unrun), and so are those still queued when it ends.
  virtual void run() = 0;
  virtual void stop() = 0;
  virtual void post(std::function<void()> task) = 0;

  // Main thread only; see Shell::open_render_window, print_to_pdf and
  // evaluate_in_render_window.
  virtual std::optional<std::string> open_render_window(RenderWindowOptions options) = 0;
  virtual bool close_render_window(std::string_view label) = 0;
  virtual bool has_render_window(std::string_view label) const = 0;
  virtual std::optional<std::string> print_to_pdf(std::string_view label,
                                                  const PdfPageOptions& page,
                                                  std::function<void(PdfOutcome)> done) = 0;
  virtual std::optional<std::string> evaluate_in_render_window(
      std::string_view label, std::string script, std::function<void(ScriptOutcome)> done) = 0;
};

}  // namespace ferrovane::platform::shell
