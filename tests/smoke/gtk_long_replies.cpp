// Long replies in the window, run under a virtual X server: a command that
// writes its reply in pieces (more pieces than the window holds unrun at a
// time, so the command waits for the page) reaches the page as the very value
// it wrote, whatever characters its strings hold; two such calls at once keep
// their pieces apart; a call that fails after pieces went out rejects with its
// error, and the next call is answered as ever; a short reply answers whole.
//
// Exit status 0 when all of that held, 1 with the reason otherwise, 77 when
// there is no display (the test is skipped).
#include <glib.h>

#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/gtk/gtk_shell.hpp"

namespace ferrovane::platform::assets {
const AssetTable& test_fixture_assets();
}

using namespace ferrovane::platform::shell;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Strings a script literal must carry unchanged: quotes of both kinds,
// backslashes, escapes of the JSON text, the line and paragraph separators
// (raw), right-to-left text and a closing script tag.
const std::vector<std::string> kAwkward = {
    "O'Brien's \"Tiles\"",
    "C:\\stock\\new",
    "two\nlines\ttab",
    "a\u2028b\u2029c",
    "بلال ٹریڈرز",
    "</script><script>",
    "\\'",
    "",
};

constexpr int kRows = 60'000;  // about 12 MiB of text, in pieces of 1 MiB
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

json row(int i, int seed) {
  return json{{"n", i + seed},
              {"name", kAwkward[static_cast<std::size_t>(i) % kAwkward.size()]},
              {"pad", std::string(150, static_cast<char>('a' + i % 26))}};
}

// Writes rows of the array into pieces as a list command does; `fail_after`
// pieces, when given, and then the call fails.
void write_list(const Reply& reply, int seed, std::optional<int> fail_after) {
  std::string text = "[";
  int sent = 0;
  for (int i = 0; i < kRows; ++i) {
    if (text.size() >= kPieceBytes) {
      if (fail_after && sent == *fail_after) {
        reply.reject(json{{"code", "INTERNAL_ERROR"}, {"message", "the disk went away"}});
        return;
      }
      reply.send_piece(std::move(text));
      text.clear();
      ++sent;
    }
    if (i > 0) text += ',';
    text += row(i, seed).dump();
  }
  text += ']';
  reply.resolve_text(std::move(text));
}

class LongLists : public Dispatcher {
 public:
  ~LongLists() override {
    for (auto& t : threads_) t.join();
  }
  void dispatch(Invocation call, Reply reply) override {
    if (call.command == "short") return reply.resolve(json{{"ok", "short"}});
    if (!reply.takes_pieces()) return reply.reject(json("the window takes no pieces"));
    const int seed = call.args.value("seed", 0);
    std::optional<int> fail_after;
    if (call.command == "cut") fail_after = 2;
    std::lock_guard lock(mutex_);
    threads_.emplace_back([reply, seed, fail_after] { write_list(reply, seed, fail_after); });
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// Runs `script` in the page and waits for its value; the script's promise
// leaves its outcome in window.__outcome.
std::string run_in_page(GtkShell& shell, const std::string& script) {
  std::promise<void> started;
  shell.evaluate("main", "window.__outcome = null; " + script + "; true",
                 [&](std::optional<std::string>) { started.set_value(); });
  started.get_future().wait();
  const auto until = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < until) {
    std::promise<std::optional<std::string>> read;
    shell.evaluate("main", "window.__outcome",
                   [&](std::optional<std::string> value) { read.set_value(std::move(value)); });
    auto value = read.get_future().get();
    if (value) {
      auto outcome = json::parse(*value, nullptr, false);
      if (outcome.is_string()) return outcome.get<std::string>();
    }
    std::this_thread::sleep_for(100ms);
  }
  return "no outcome";
}

// What the page makes of a list it was given: its length and what differs
// from the rows written.
constexpr const char* kCheck = R"JS(
  function check(rows, seed) {
    var bad = [];
    var awkward = AWKWARD;
    if (!Array.isArray(rows)) return "not a list";
    if (rows.length !== ROWS) bad.push("length " + rows.length);
    for (var i = 0; i < rows.length && bad.length < 3; i++) {
      var r = rows[i];
      if (r.n !== i + seed || r.name !== awkward[i % awkward.length] || r.pad.length !== 150)
        bad.push(i + ": " + JSON.stringify(r).slice(0, 80));
    }
    return bad.length === 0 ? "same" : bad.join("; ");
  }
)JS";

std::string checks_script() {
  std::string s = kCheck;
  s.replace(s.find("AWKWARD"), 7, json(kAwkward).dump());
  s.replace(s.find("ROWS"), 4, std::to_string(kRows));
  return s;
}

std::string check(GtkShell& shell) {
  const std::string invoke = checks_script() + "var api = window.__FERROVANE__;";
  std::string outcome =
      run_in_page(shell, invoke +
                             "api.invoke('long', {seed: 7}).then(function (v) { window.__outcome = "
                             "check(v, 7); }, function (e) { window.__outcome = 'failed: ' + "
                             "JSON.stringify(e); })");
  if (outcome != "same") return "a long list: " + outcome;

  outcome = run_in_page(shell, invoke +
                                   "Promise.all([api.invoke('long', {seed: 1}), "
                                   "api.invoke('long', {seed: 100000})]).then(function (v) { "
                                   "window.__outcome = check(v[0], 1) + ' ' + check(v[1], "
                                   "100000); }, function (e) { window.__outcome = 'failed: ' + "
                                   "JSON.stringify(e); })");
  if (outcome != "same same") return "two long lists at once: " + outcome;

  outcome = run_in_page(shell, invoke +
                                   "api.invoke('cut', {}).then(function () { window.__outcome = "
                                   "'answered'; }, function (e) { window.__outcome = "
                                   "JSON.stringify(e); })");
  if (outcome != R"({"code":"INTERNAL_ERROR","message":"the disk went away"})")
    return "a list failing after pieces: " + outcome;

  outcome = run_in_page(shell, invoke +
                                   "api.invoke('short', {}).then(function (v) { window.__outcome "
                                   "= JSON.stringify(v); }, function (e) { window.__outcome = "
                                   "'failed: ' + JSON.stringify(e); })");
  if (outcome != R"({"ok":"short"})") return "a short reply after a failed one: " + outcome;
  return {};
}

}  // namespace

int main() {
  if (!GtkShell::init_display()) {
    std::cerr << "no display: skipped\n";
    return 77;
  }
  AppContext context;
  context.config.csp = "default-src 'self'; script-src 'self'";
  context.config.windows.push_back(WindowConfig{.label = "main", .page = "index.html"});
  context.assets = &ferrovane::platform::assets::test_fixture_assets();
  auto lists = std::make_shared<LongLists>();
  std::string failure = "the check never ran";
  int status = 0;
  {
    GtkShell shell(context, lists);
    std::thread checker;
    shell.set_observer([&](const std::string& event, const std::string& label) {
      if (event != "loaded" || label != "main" || checker.joinable()) return;
      checker = std::thread([&] {
        failure = check(shell);
        shell.quit(0);
      });
    });
    g_timeout_add_seconds(
        300,
        +[](gpointer data) -> gboolean {
          std::cerr << "time limit reached\n";
          static_cast<GtkShell*>(data)->quit(1);
          return G_SOURCE_REMOVE;
        },
        &shell);
    status = shell.run([](Shell&) {});
    if (checker.joinable()) checker.join();
  }
  lists.reset();
  if (status != 0) failure = "the shell ended with " + std::to_string(status);
  if (!failure.empty()) {
    std::cerr << "long replies check failed: " << failure << "\n";
    return 1;
  }
  std::cout << "long replies reached the page whole\n";
  return 0;
}
