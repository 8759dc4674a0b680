// Render windows on a display, run under a virtual X server: the shell
// without windows of its own (the loopback bridge) opens a hidden render
// window on a test page, the window's start script hands the page its
// document, the page reports through its title (and finds no bridge to call),
// a script evaluated in the page hands back a value far longer than a title
// may be (20,000 characters of Urdu, whole), and the page prints into PDF bytes that hold the
// document's text. A second print of a closed window is refused, and a window closed while it
// prints ends that print with an error rather than never.
//
// Exit status 0 when all of that held, 1 with the reason otherwise, 77 when
// there is no display (the test is skipped).
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/gtk/gtk_shell.hpp"
#include "platform/shell/gtk/render_windows.hpp"
#include "platform/shell/headless/headless_shell.hpp"

namespace ferrovane::platform::assets {
const AssetTable& test_fixture_assets();
}

namespace fs = std::filesystem;
using namespace ferrovane::platform::shell;
using namespace std::chrono_literals;

namespace {

struct Titles {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;

  bool wait_for(const std::string& title, std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(
        lock, limit, [&] { return std::find(seen.begin(), seen.end(), title) != seen.end(); });
  }
};

class NoCommands : public Dispatcher {
 public:
  void dispatch(Invocation, Reply reply) override { reply.reject(nlohmann::json("no commands")); }
};

std::string pdf_text(const std::string& bytes) {
  char folder[] = "/tmp/fv-render-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return {};
  const fs::path pdf = fs::path(folder) / "out.pdf";
  const fs::path txt = fs::path(folder) / "out.txt";
  std::ofstream(pdf, std::ios::binary) << bytes;
  const std::string command = "pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'";
  std::string text;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(txt);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::remove_all(folder);
  return text;
}

std::string check(Shell& shell) {
  Titles titles;
  RenderWindowOptions options;
  options.label = "pdf-render-0123456789abcdef0123456789abcdef";
  options.page = "render.html";
  options.title = "Ferrovane PDF";
  options.width = 210 * 96 / 25.4;
  options.height = 297 * 96 / 25.4;
  options.init_script =
      R"(window.__FERROVANE_PDF_DOC__ = {"styles":"","body":"<h1>Invoice INV-2041</h1><p>Harbor Tiles</p>"};)";
  options.on_title = [&titles](const std::string& title) {
    std::lock_guard lock(titles.mutex);
    titles.seen.push_back(title);
    titles.changed.notify_all();
  };
  if (auto error = shell.open_render_window(options)) return "open: " + *error;
  if (!shell.has_window(options.label)) return "the render window is not known by its label";
  if (!titles.wait_for("ready:undefined:undefined", 30s)) {
    std::lock_guard lock(titles.mutex);
    std::string seen;
    for (auto& t : titles.seen) seen += " [" + t + "]";
    return "the page never reported ready without a bridge; titles seen:" + seen;
  }

  // What the page hands back by a script's value is never cut short.
  std::promise<ScriptOutcome> evaluated;
  if (auto error = shell.evaluate_in_render_window(
          options.label, "'\u0634\u06a9\u0631\u06cc\u06c1 '.repeat(4000) + document.title",
          [&evaluated](ScriptOutcome o) { evaluated.set_value(std::move(o)); }))
    return "evaluate: " + *error;
  auto value = evaluated.get_future();
  if (value.wait_for(30s) != std::future_status::ready) return "the evaluation never ended";
  const ScriptOutcome got = value.get();
  if (got.error) return "the evaluation failed: " + *got.error;
  std::string words;
  for (int i = 0; i < 4000; ++i) words += "\u0634\u06a9\u0631\u06cc\u06c1 ";
  if (got.value != words + "ready:undefined:undefined")
    return "the evaluated value came back as " + std::to_string(got.value.size()) + " bytes";
  std::promise<ScriptOutcome> refused;
  if (auto error = shell.evaluate_in_render_window(
          options.label, "nothing.here()",
          [&refused](ScriptOutcome o) { refused.set_value(std::move(o)); }))
    return "evaluate: " + *error;
  auto failed = refused.get_future();
  if (failed.wait_for(30s) != std::future_status::ready || !failed.get().error)
    return "a failing script did not report its failure";
  if (!shell.evaluate_in_render_window("pdf-render-none", "1", [](ScriptOutcome) {}))
    return "a script was evaluated in a window that does not exist";

  std::promise<PdfOutcome> printed;
  if (auto error =
          shell.print_to_pdf(options.label, PdfPageOptions{210, 297},
                             [&printed](PdfOutcome o) { printed.set_value(std::move(o)); }))
    return "print: " + *error;
  auto future = printed.get_future();
  if (future.wait_for(60s) != std::future_status::ready) return "the print never ended";
  PdfOutcome outcome = future.get();
  if (outcome.error) return "print failed: " + *outcome.error;
  if (outcome.bytes.rfind("%PDF-", 0) != 0) return "the bytes are not a PDF";
  const std::string text = pdf_text(outcome.bytes);
  if (text.find("Invoice INV-2041") == std::string::npos ||
      text.find("Harbor Tiles") == std::string::npos)
    return "the PDF does not hold the document's text: " + text;

  // Closed while printing: the print ends, with an error or its bytes, but ends.
  std::promise<PdfOutcome> cut;
  if (auto error = shell.print_to_pdf(options.label, PdfPageOptions{210, 297},
                                      [&cut](PdfOutcome o) { cut.set_value(std::move(o)); }))
    return "second print: " + *error;
  if (!shell.close_window(options.label)) return "close failed";
  if (cut.get_future().wait_for(60s) != std::future_status::ready)
    return "a print cut short by closing its window never ended";
  if (shell.has_window(options.label)) return "the closed window is still known";
  bool called = false;
  if (!shell.print_to_pdf(options.label, PdfPageOptions{},
                          [&called](PdfOutcome) { called = true; }))
    return "a closed window printed";
  if (called) return "a refused print called back";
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
  context.assets = &ferrovane::platform::assets::test_fixture_assets();
  HeadlessShell::Options options;
  options.display = make_gtk_display(context);
  HeadlessShell shell(context, std::make_shared<NoCommands>(), options);
  std::string failure = "the check never ran";
  std::thread checker;
  const int status = shell.run([&](Shell& s) {
    checker = std::thread([&failure, &s] {
      failure = check(s);
      s.quit(0);
    });
  });
  if (checker.joinable()) checker.join();
  if (status != 0) failure = "the shell ended with " + std::to_string(status);
  if (!failure.empty()) {
    std::cerr << "render window check failed: " << failure << "\n";
    return 1;
  }
  std::cout << "render window printed a PDF\n";
  return 0;
}
