// GTK smoke test, run under a virtual X server: the real application starts
// with its embedded front end, shows the splash window, then the main window
// once the page has called `close_splashscreen`. The device counts as set up,
// so the front end opens its sign-in page; once that page is on screen (its
// title and the workspace field), a picture of the main window is written to
// the path given as the only argument. The page's alert and confirm reach the
// shell's dialogs.
//
// Exit status 0 when all of that happened within the time limit.
#include <glib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
  for (const char* sub : {"run", "cache", "data", "config"})
    fs::create_directories(fs::path(scratch) / sub);
  fs::permissions(fs::path(scratch) / "run", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("HOME", scratch.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
  ::setenv("FERROVANE_CREDENTIAL_STORE", "file", 1);
  // A device that has been set up opens at the sign-in page, not the workspace set-up.
  fs::create_directories(fs::path(scratch) / "config" / "ferrovane");
  std::ofstream(fs::path(scratch) / "config" / "ferrovane" / "runtime_preferences.json")
      << R"({"setupCompleted": true, "lastProvisionReceipt": null, "rememberDevice": false})";

  std::mutex mutex;
  std::vector<std::string> events;
  std::atomic<bool> pictured{false};
  bool picture_ok = false;
  bool sign_in_seen = false;
  std::string last_page;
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
        gtk->deliver_script("main",
                            "alert('Saved'); window.__smokeConfirmed = confirm('Delete?');");
        // Ask the page every 250 ms whether the sign-in page is on screen;
        // then give it a moment to paint, take its picture and end.
        auto* poll = new std::function<void()>();
        *poll = [&, gtk, poll] {
          gtk->evaluate("main",
                        "JSON.stringify({title: document.title, path: location.pathname,"
                        " workspace: !!document.getElementById('workspace-id')})",
                        [&, gtk, poll](std::optional<std::string> value) {
                          auto page = nlohmann::json::parse(value.value_or("null"), nullptr, false);
                          if (page.is_string())
                            page = nlohmann::json::parse(page.get<std::string>(), nullptr, false);
                          last_page = page.dump();
                          if (page.is_object() &&
                              page.value("title", "") == "Sign in · Ferrovane" &&
                              page.value("workspace", false)) {
                            sign_in_seen = true;
                            delete poll;
                            g_timeout_add(
                                1000,
                                +[](gpointer data) -> gboolean {
                                  auto* take = static_cast<std::function<void()>*>(data);
                                  (*take)();
                                  delete take;
                                  return G_SOURCE_REMOVE;
                                },
                                new std::function<void()>([&, gtk] {
                                  gtk->snapshot("main", png, [&, gtk](bool ok) {
                                    picture_ok = ok;
                                    gtk->quit(0);
                                  });
                                }));
                            return;
                          }
                          g_timeout_add(
                              250,
                              +[](gpointer data) -> gboolean {
                                (*static_cast<std::function<void()>*>(data))();
                                return G_SOURCE_REMOVE;
                              },
                              poll);
                        });
        };
        (*poll)();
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
  bool order = position("shown splashscreen") >= 0 &&
               position("shown main") > position("shown splashscreen") &&
               position("closed splashscreen") >= 0;
  bool file = fs::exists(png) && fs::file_size(png, ec) > 1000;
  bool asked = dialogs.messages() == std::vector<std::string>{"Saved", "Delete?"};
  std::cout << "status " << status << ", order " << order << ", sign-in page " << sign_in_seen
            << ", picture " << (picture_ok && file) << ", dialogs " << asked << std::endl;
  if (!sign_in_seen) std::cout << "last page state: " << last_page << std::endl;
  return status == 0 && order && sign_in_seen && picture_ok && file && asked ? 0 : 1;
}
