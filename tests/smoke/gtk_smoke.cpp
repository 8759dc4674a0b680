// GTK smoke test, run under a virtual X server: the real application starts
// with its embedded front end, shows the splash window, then the main window
// once the page has called `close_splashscreen`; a picture of the main
// window is written to the path given as the only argument. The page's alert
// and confirm reach the shell's dialogs.
//
// Exit status 0 when all of that happened within the time limit.
#include <glib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/shell/run.hpp"
#include "platform/shell/gtk/gtk_shell.hpp"
#include "platform/shell/headless/headless_shell.hpp"

namespace fs = std::filesystem;
using ferrovane::platform::shell::GtkShell;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fv_gtk_smoke OUTPUT.png\n";
    return 2;
  }
  const std::string png = argv[1];
  std::error_code ec;
  fs::remove(png, ec);

  // A home and runtime folder of our own, so parallel runs do not meet.
  std::string scratch = (fs::temp_directory_path() / "fv-gtk-smoke-XXXXXX").string();
  if (::mkdtemp(scratch.data()) == nullptr) return 2;
  for (const char* sub : {"run", "cache", "data", "config"}) fs::create_directories(fs::path(scratch) / sub);
  fs::permissions(fs::path(scratch) / "run", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("HOME", scratch.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
  ::setenv("FERROVANE_CREDENTIAL_STORE", "file", 1);

  std::mutex mutex;
  std::vector<std::string> events;
  std::atomic<bool> pictured{false};
  bool picture_ok = false;
  ferrovane::platform::shell::ScriptedDialogs dialogs;
  dialogs.answer_next_confirm(true);

  ferrovane::desktop::shell::RunOptions options;
  options.args = {argv[0]};
  options.shell = ferrovane::desktop::shell::ShellKind::gtk;
  options.assets = &ferrovane::platform::assets::embedded_assets();
  options.on_shell = [&](ferrovane::platform::shell::Shell& shell) {
    auto* gtk = dynamic_cast<GtkShell*>(&shell);
    if (gtk == nullptr) return;
    gtk->use_dialogs(dialogs);
    gtk->set_observer([&, gtk](const std::string& event, const std::string& label) {
      {
        std::lock_guard lock(mutex);
        events.push_back(event + " " + label);
        std::cout << "window " << label << ": " << event << std::endl;
      }
      if (event == "shown" && label == "main" && !pictured.exchange(true)) {
        gtk->deliver_script("main", "alert('Saved'); window.__smokeConfirmed = confirm('Delete?');");
        // Give the page a moment to paint, then take its picture and end.
        g_timeout_add(
            1500,
            +[](gpointer data) -> gboolean {
              static_cast<std::function<void()>*>(data)->operator()();
              delete static_cast<std::function<void()>*>(data);
              return G_SOURCE_REMOVE;
            },
            new std::function<void()>([&, gtk] {
              gtk->snapshot("main", png, [&, gtk](bool ok) {
                picture_ok = ok;
                gtk->quit(0);
              });
            }));
      }
    });
    // The time limit.
    g_timeout_add_seconds(
        60,
        +[](gpointer data) -> gboolean {
          std::cerr << "time limit reached" << std::endl;
          static_cast<GtkShell*>(data)->quit(1);
          return G_SOURCE_REMOVE;
        },
        gtk);
  };

  int status = ferrovane::desktop::shell::run(std::move(options));
  fs::remove_all(scratch, ec);

  auto position = [&](const std::string& e) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i] == e) return static_cast<long>(i);
    }
    return -1L;
  };
  bool order = position("shown splashscreen") >= 0 && position("shown main") > position("shown splashscreen") &&
               position("closed splashscreen") >= 0;
  bool file = fs::exists(png) && fs::file_size(png, ec) > 1000;
  bool asked = dialogs.messages() == std::vector<std::string>{"Saved", "Delete?"};
  std::cout << "status " << status << ", order " << order << ", picture " << (picture_ok && file) << ", dialogs "
            << asked << std::endl;
  return status == 0 && order && picture_ok && file && asked ? 0 : 1;
}
