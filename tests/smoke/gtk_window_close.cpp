// The user's close of a window, run under a virtual X server: closed as the title bar's button
// closes it, a window whose page holds nothing typed goes at once, without a question; one
// whose page holds something typed (its beforeunload handler asks to stay) puts the page's own
// question first, as a native question box: Cancel keeps the window and its page, OK closes it.
//
// Exit status 0 when all of that held, 1 with the reason otherwise, 77 when there is no display
// (the test is skipped).
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "platform/shell/gtk/gtk_shell.hpp"
#include "platform/shell/headless/headless_shell.hpp"

namespace ferrovane::platform::assets {
const AssetTable& test_fixture_assets();
}

using namespace ferrovane::platform::shell;
using namespace std::chrono_literals;

namespace {

constexpr const char* kQuestion = "You have unsaved changes. Leave without saving?";

class NoCommands : public Dispatcher {
 public:
  void dispatch(Invocation, Reply reply) override { reply.reject(nlohmann::json("no commands")); }
};

// Closes the window titled `title` as the user does, on the main thread.
void close_as_user(GtkShell& shell, const std::string& title) {
  shell.run_on_main_thread([title] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
      auto* window = GTK_WINDOW(l->data);
      const char* shown = gtk_window_get_title(window);
      if (shown != nullptr && title == shown) gtk_window_close(window);
    }
    g_list_free(all);
  });
}

// Runs `script` in the window's page and waits until it ran.
void run_in_page(GtkShell& shell, const std::string& label, const std::string& script) {
  std::promise<void> ran;
  shell.evaluate(label, script + "; true", [&](std::optional<std::string>) { ran.set_value(); });
  ran.get_future().wait();
}

// Waits until the window is gone or the time is up; whether it went.
bool gone_within(GtkShell& shell, const std::string& label, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (!shell.has_window(label)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return !shell.has_window(label);
}

std::size_t questions(const ScriptedDialogs& dialogs) {
  const auto shown = dialogs.messages();
  return static_cast<std::size_t>(std::count(shown.begin(), shown.end(), kQuestion));
}

// The page holds something typed: its handler asks to stay, in the page's words.
const std::string kTyped =
    "window.addEventListener('beforeunload', function (e) { e.preventDefault(); "
    "e.returnValue = '" +
    std::string(kQuestion) + "'; })";

std::string check(GtkShell& shell, ScriptedDialogs& dialogs) {
  // Nothing typed: the window goes without a question.
  close_as_user(shell, "Second");
  if (!gone_within(shell, "second", 30s)) return "a page holding nothing stayed open";
  if (questions(dialogs) != 0) return "a page holding nothing asked";

  run_in_page(shell, "main", kTyped);
  // Cancel: the window stays, its page as it was.
  dialogs.answer_next_confirm(false);
  close_as_user(shell, "Main");
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (questions(dialogs) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  if (questions(dialogs) != 1) return "a page holding something typed closed without its question";
  std::this_thread::sleep_for(1s);
  if (!shell.has_window("main")) return "Cancel closed the window";

  // OK: it goes.
  dialogs.answer_next_confirm(true);
  close_as_user(shell, "Main");
  if (!gone_within(shell, "main", 30s)) return "OK kept the window";
  if (questions(dialogs) != 2) return "the second close did not ask";
  return "";
}

}  // namespace

int main() {
  if (!GtkShell::init_display()) {
    std::cerr << "no display: skipped\n";
    return 77;
  }
  AppContext context;
  context.config.csp = "default-src 'self'; script-src 'self'";
  context.config.windows.push_back(
      WindowConfig{.label = "main", .page = "index.html", .title = "Main"});
  context.config.windows.push_back(
      WindowConfig{.label = "second", .page = "index.html", .title = "Second"});
  context.assets = &ferrovane::platform::assets::test_fixture_assets();
  auto commands = std::make_shared<NoCommands>();
  ScriptedDialogs dialogs;
  std::string failure = "the check never ran";
  {
    GtkShell shell(context, commands);
    shell.use_dialogs(dialogs);
    std::thread checker;
    int loaded = 0;
    shell.set_observer([&](const std::string& event, const std::string&) {
      if (event != "loaded" || ++loaded != 2) return;
      checker = std::thread([&] {
        failure = check(shell, dialogs);
        // Passed, the last window's close has ended the run already.
        if (!failure.empty()) shell.quit(1);
      });
    });
    g_timeout_add_seconds(
        180,
        +[](gpointer data) -> gboolean {
          std::cerr << "time limit reached\n";
          static_cast<GtkShell*>(data)->quit(1);
          return G_SOURCE_REMOVE;
        },
        &shell);
    // The last window closed ends the run.
    const int status = shell.run([](Shell&) {});
    if (checker.joinable()) checker.join();
    if (status != 0 && failure.empty()) failure = "the shell ended with " + std::to_string(status);
  }
  if (!failure.empty()) {
    std::cerr << "window close check failed: " << failure << "\n";
    return 1;
  }
  std::cout << "a window asks before its typed page goes, and only then\n";
  return 0;
}
