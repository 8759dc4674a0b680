// The printing commands against the bare libraries doing the same work, side
// by side in one run, in alternating rounds:
//   - a 50-page A4 PDF and a one-page 80 mm receipt through
//     printing_prepare_pdf (the real render page, a hidden render window)
//     against WebKitGTK printing the same page into a file by itself (the
//     shell's render window code with the same page, script and paper);
//   - a version-40 QR code through generate_qr_png against libqrencode with
//     libpng making the same picture;
//   - a 64 KiB raw job through printing_print_raw, from the page's message (its
//     text read as the shells read it, then the command) against libcups looking
//     the queue up and sending the same job (a cupsd of the bench's own), in
//     N runs in turns (--raw-runs N, 7 by default) of four calls a side; then
//     where the job's time goes (reading the message, the spooler's lookup and
//     the job itself, each on its own).
// Printed: the medians per call of each side, their ratio (goal: at most 1.5;
// for the raw job the median of the runs' ratios and their range), and the
// peak resident memory.
// Bulk print to PDF: 20 and then 200 invoices, each prepared as its own one-sheet
// document through printing_prepare_pdf (one at a time, each replacing the one
// before), with the time per invoice and the peak resident memory after each run
// (goal: the peak after 200 within 10% of the peak after 20), then 500 more and what the
// resident memory grew by over them (goal: at most 4 MiB). Then one document of 500 invoice sheets
// (a bulk print) through printing_prepare_pdf, against one of 100 sheets: the peak resident
// memory of the render page's web process for each (goal: 500 sheets within 1.25 times 100
// sheets, as the command prints long documents in parts). The PDF figures need a display: run
// it under `xvfb-run -a` (WEBKIT_DISABLE_DMABUF_RENDERER=1); without one they are skipped and said
// so.
#include <cups/cups.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/shell/app_state.hpp"
#include "desktop/shell/runtime.hpp"
#include "platform/printing/qr_png.hpp"
#include "platform/printing/spooler.hpp"
#include "platform/shell/gtk/gtk_shell.hpp"
#include "platform/shell/gtk/render_windows.hpp"
#include "platform/shell/headless/headless_shell.hpp"
#include "platform/shell/message.hpp"
#include "rounds.hpp"
#include "support/cups_server.hpp"

namespace ferrovane::platform::assets {
const AssetTable& embedded_assets();
}

namespace {

namespace ps = ferrovane::platform::shell;
namespace pp = ferrovane::platform::printing;
namespace cmd = ferrovane::desktop::commands;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kRounds = 7;
constexpr double kGoal = 1.5;
// Preparing documents one after another keeps the process flat within a few MiB.
constexpr int kGrowthDocuments = 500;
constexpr double kGrowthGoalMib = 4;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Host {
  ps::AppContext context;
  std::unique_ptr<ps::HeadlessShell> shell;
  ferrovane::desktop::shell::Runtime runtime{2};
  std::unique_ptr<cmd::Engine> engine;

  explicit Host(bool display) {
    context.config.csp =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
    context.assets = &ferrovane::platform::assets::embedded_assets();
    ps::HeadlessShell::Options options;
    if (display) options.display = ps::make_gtk_display(context);
    shell = std::make_unique<ps::HeadlessShell>(context, nullptr, options);
    shell->state().manage<ferrovane::desktop::shell::PreparedPdfStore>(
        std::make_shared<ferrovane::desktop::shell::PreparedPdfStore>());
    cmd::EngineServices services;
    services.shell = shell.get();
    services.spawn = [this](std::function<void()> t) { runtime.spawn(std::move(t)); };
    services.spawn_blocking = [this](std::function<void()> t) {
      runtime.blocking().spawn(std::move(t));
    };
    engine = std::make_unique<cmd::Engine>(cmd::command_table(), std::move(services));
  }

  std::pair<bool, std::string> call(const std::string& name, cmd::Payload args) {
    std::promise<std::pair<bool, std::string>> answered;
    auto got = answered.get_future();
    auto shared = std::make_shared<std::promise<std::pair<bool, std::string>>>(std::move(answered));
    cmd::Call c{name, std::move(args), "main", cmd::Reply([shared](bool ok, std::string text) {
                  shared->set_value({ok, std::move(text)});
                })};
    engine->invoke_dispatcher(std::move(c));
    return got.get();
  }
  std::pair<bool, std::string> call(const std::string& name, json args) {
    return call(name, cmd::Payload(std::move(args)));
  }

  // A window's message as the shells take it: read (checked, its arguments as a value or, for a
  // command that reads them as text, as their text), then handed to the engine.
  std::pair<bool, std::string> send(const std::string& message) {
    auto read = ps::read_call_message(
        message, [this](std::string_view c) { return engine->reads_text(c); },
        [this](std::string_view c) { return engine->message_limit(c); });
    if (auto* refused = std::get_if<ps::RefusedMessage>(&read)) return {false, refused->reason};
    auto& m = std::get<ps::CallMessage>(read);
    return call(m.cmd, m.args_text ? cmd::Payload(cmd::PayloadText{std::move(*m.args_text)})
                                   : cmd::Payload(std::move(m.args)));
  }
};

json document(int pages, double width_mm, double height_mm, int lines_per_page) {
  std::string body = "<div class=\"ferrovane-print-root\">";
  for (int p = 0; p < pages; ++p) {
    body += "<div class=\"ferrovane-doc-sheet\"><h1>Statement page " + std::to_string(p + 1) +
            "</h1><table>";
    for (int l = 0; l < lines_per_page; ++l)
      body += "<tr><td>INV-" + std::to_string(p * 100 + l) +
              "</td><td>Harbor Tiles</td><td class=\"ferrovane-num\">1,250.00</td></tr>";
    body += "</table></div>";
  }
  body += "</div>";
  char rule[200];
  std::snprintf(rule, sizeof rule,
                "<style>@page { size: %.0fmm %.0fmm; margin: 0; } body { margin: 0; } "
                ".ferrovane-doc-sheet { width: %.0fmm; box-sizing: border-box; "
                "padding: 8mm; break-after: page; }</style>",
                width_mm, height_mm, width_mm);
  return json{{"styles", rule}, {"body", body}};
}

// One sales invoice as the document sheet draws it: the issuer and title, the party, twelve
// lines and the totals, in A4.
json invoice(int n) {
  const std::string number = "SO-2026-" + std::to_string(100000 + n).substr(1);
  std::string body =
      "<div class=\"ferrovane-print-root\"><div class=\"ferrovane-doc-sheet "
      "ferrovane-doc-sheet--a4\"><header><div><b>Ravi Hardware</b><div>5 Main Bazar, "
      "Lahore</div></div><div><h1>SALES ORDER</h1><div>Order # <b>" +
      number + "</b></div><div>Date <b>28 Jun 2026</b></div></div></header><hr>" +
      "<div>BILL TO<br><b>Amna Traders</b><br>0300-7654321</div><table><tr><th>Code</th>"
      "<th>Quantity</th><th>Unit Price (Rs.)</th><th>Total (Rs.)</th></tr>";
  for (int l = 0; l < 12; ++l)
    body += "<tr><td>TAP-" + std::to_string(l) +
            "<div>Mixer tap</div></td><td class=\"ferrovane-num\">2 BOX</td>"
            "<td class=\"ferrovane-num\">1,200 / PCS</td>"
            "<td class=\"ferrovane-num\">28,800</td></tr>";
  body +=
      "</table><div>Grand Total <b>Rs. 345,600</b></div><div>Thank you for your "
      "business</div></div></div>";
  return json{{"styles",
               "<style>@page { size: 210mm 297mm; margin: 0; } body { margin: 0; } "
               ".ferrovane-doc-sheet { width: 210mm; box-sizing: border-box; padding: 8mm; } "
               "table { width: 100%; } .ferrovane-num { font-family: monospace; }</style>"},
              {"body", body}};
}

// `count` invoice sheets in one document, as the bulk print sends them (the application's print
// rules: a break after every sheet but the last).
json invoice_sheets(int count) {
  std::string body = "<div class=\"ferrovane-print-root\">";
  for (int i = 0; i < count; ++i) {
    const std::string one = invoice(i)["body"].get<std::string>();
    const std::string open = "<div class=\"ferrovane-print-root\">";
    body += one.substr(open.size(), one.size() - open.size() - std::string("</div>").size());
  }
  body += "</div>";
  json doc = invoice(0);
  doc["styles"] = doc["styles"].get<std::string>() +
                  "<style>.ferrovane-doc-sheet { break-after: page; } "
                  ".ferrovane-doc-sheet:last-child { break-after: auto; }</style>";
  doc["body"] = body;
  return doc;
}

// The render pages' web processes (WebKit's web processes this process started).
std::vector<long> web_processes() {
  std::vector<long> out;
  const long self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    long ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == self && comm.rfind("WebKitWebProces", 0) == 0) out.push_back(std::stol(name));
  }
  return out;
}

// One document of `sheets` invoice sheets prepared: the seconds it took, its pages, and the
// highest peak resident memory of the web processes while it was printed.
struct BulkDocument {
  double seconds = 0;
  int pages = 0;
  double web_peak_mib = 0;
};
BulkDocument bulk_document(Host& host, int sheets) {
  for (const long pid : web_processes())
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
  // The parts after the first are printed in web processes of their own, each ended when the
  // next starts: their peaks are sampled while the document is prepared.
  std::atomic<bool> sampling{true};
  double web_peak = 0;
  std::thread sampler([&] {
    while (sampling) {
      for (const long pid : web_processes())
        web_peak = std::max(web_peak, ferrovane::bench::status_mib("VmHWM", pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto t0 = Clock::now();
  const auto [ok, text] =
      host.call("printing_prepare_pdf", json{{"fileName", "Invoices"},
                                             {"document", invoice_sheets(sheets)},
                                             {"page", {{"widthMm", 210}, {"heightMm", 297}}}});
  BulkDocument out;
  out.seconds = ms_since(t0) / 1000;
  if (!ok) std::printf("  bulk document of %d sheets failed: %s\n", sheets, text.c_str());
  sampling = false;
  sampler.join();
  for (const long pid : web_processes())
    web_peak = std::max(web_peak, ferrovane::bench::status_mib("VmHWM", pid));
  out.web_peak_mib = web_peak;
  // The pages of the prepared file.
  const auto store = host.shell->state().get<ferrovane::desktop::shell::PreparedPdfStore>();
  std::lock_guard lock(store->lock);
  if (ok && store->document) {
    const std::string_view pdf(reinterpret_cast<const char*>(store->document->bytes->data()),
                               store->document->bytes->size());
    for (auto at = pdf.find("/Type /Page"); at != std::string_view::npos;
         at = pdf.find("/Type /Page", at + 1))
      if (at + 11 >= pdf.size() || pdf[at + 11] != 's') ++out.pages;
  }
  return out;
}

// Bulk print to PDF of `count` invoices one at a time; the milliseconds per invoice.
std::vector<double> bulk_pdf(Host& host, int count) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const json doc = invoice(i);
    const auto t0 = Clock::now();
    const auto [ok, text] =
        host.call("printing_prepare_pdf", json{{"fileName", "Invoice"},
                                               {"document", doc},
                                               {"page", {{"widthMm", 210}, {"heightMm", 297}}}});
    ms.push_back(ms_since(t0));
    if (!ok) std::printf("  bulk invoice %d failed: %s\n", i, text.c_str());
  }
  return ms;
}

// The bare side of a PDF: a render window on the same page with the same
// start script and paper, printed into a file and read back, by WebKitGTK.
double bare_pdf(ps::Shell& shell, const json& doc, double w, double h, std::size_t& bytes) {
  const auto t0 = Clock::now();
  auto ready = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::once_flag>();
  ps::RenderWindowOptions o;
  o.label = "pdf-render-" + std::string(32, 'b');
  o.page = "pdf-render.html";
  o.width = w * 96 / 25.4;
  o.height = h * 96 / 25.4;
  o.init_script = "window.__FERROVANE_PDF_DOC__ = " + doc.dump() + ";";
  o.on_title = [ready, once](const std::string& title) {
    if (title == "ferrovane-pdf-ready") std::call_once(*once, [&] { ready->set_value(); });
  };
  if (shell.open_render_window(o)) return -1;
  ready->get_future().wait();
  std::promise<ps::PdfOutcome> printed;
  auto got = printed.get_future();
  auto shared = std::make_shared<std::promise<ps::PdfOutcome>>(std::move(printed));
  shell.print_to_pdf(o.label, {w, h},
                     [shared](ps::PdfOutcome out) { shared->set_value(std::move(out)); });
  const auto outcome = got.get();
  shell.close_window(o.label);
  bytes = outcome.bytes.size();
  return ms_since(t0);
}

struct RawFigure {
  double command_ms = 0, bare_ms = 0, ratio = 0, low = 0, high = 0;
  int runs = 0;
};

struct Figure {
  std::string name;
  std::vector<double> engine_ms;
  std::vector<double> bare_ms;
};

void report(const Figure& f) {
  const double e = ferrovane::bench::median(f.engine_ms);
  const double b = ferrovane::bench::median(f.bare_ms);
  const double ratio = b > 0 ? e / b : 0;
  std::printf("%-28s command %9.2f ms  bare %9.2f ms  ratio %.2f (goal <= %.1f) %s\n",
              f.name.c_str(), e, b, ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
}

void run(bool display, ps::HeadlessShell* shell_for_loop, Host& host, int raw_runs) {
  std::vector<Figure> figures;
  RawFigure raw_figure;
  std::vector<std::pair<std::string, double>> raw_parts;
  if (display) {
    // First, before the larger documents below raise the peak.
    const auto few = bulk_pdf(host, 20);
    const double peak20 = ferrovane::bench::status_mib("VmHWM");
    const auto bulk_start = Clock::now();
    const auto many = bulk_pdf(host, 200);
    const double total200 = ms_since(bulk_start);
    const double peak200 = ferrovane::bench::status_mib("VmHWM");
    std::printf("bulk pdf 20 invoices:  %8.2f ms each, peak memory %.1f MiB\n",
                ferrovane::bench::median(few), peak20);
    std::printf("bulk pdf 200 invoices: %8.2f ms each, %.1f s in all, peak memory %.1f MiB\n",
                ferrovane::bench::median(many), total200 / 1000, peak200);
    std::printf("bulk pdf peak 200 against 20: %.2f (goal <= 1.10) %s\n", peak200 / peak20,
                peak200 <= peak20 * 1.10 ? "met" : "MISSED");
    // 500 more, one after another: what the process keeps of each.
    const double rss_before = ferrovane::bench::status_mib("VmRSS");
    bulk_pdf(host, kGrowthDocuments);
    const double growth = ferrovane::bench::status_mib("VmRSS") - rss_before;
    std::printf(
        "bulk pdf %d more invoices: resident memory %+.1f MiB, %.1f KiB a document "
        "(goal <= %.0f MiB in all) %s\n",
        kGrowthDocuments, growth, growth * 1024 / kGrowthDocuments, kGrowthGoalMib,
        growth <= kGrowthGoalMib ? "met" : "MISSED");
    // A bulk print as one document: the render process's peak for 100 and for 500 sheets.
    const auto part = bulk_document(host, 100);
    const auto bulk = bulk_document(host, 500);
    std::printf(
        "bulk pdf one document of 100 sheets: %6.1f s, %d pages, render process peak %.1f MiB\n",
        part.seconds, part.pages, part.web_peak_mib);
    std::printf(
        "bulk pdf one document of 500 sheets: %6.1f s, %d pages, render process peak %.1f MiB\n",
        bulk.seconds, bulk.pages, bulk.web_peak_mib);
    std::printf("bulk pdf render peak 500 against 100 sheets: %.2f (goal <= 1.25) %s\n",
                part.web_peak_mib > 0 ? bulk.web_peak_mib / part.web_peak_mib : 0,
                bulk.web_peak_mib <= part.web_peak_mib * 1.25 ? "met" : "MISSED");
    struct Doc {
      const char* name;
      int pages;
      double w, h;
      int lines;
    };
    for (const Doc& d :
         {Doc{"pdf 50 A4 pages", 50, 210, 297, 30}, Doc{"pdf 80 mm receipt", 1, 80, 200, 12}}) {
      Figure f{d.name, {}, {}};
      const json doc = document(d.pages, d.w, d.h, d.lines);
      std::size_t bytes = 0;
      for (int r = 0; r < kRounds; ++r) {
        f.bare_ms.push_back(bare_pdf(*host.shell, doc, d.w, d.h, bytes));
        const auto t0 = Clock::now();
        const auto [ok, text] = host.call("printing_prepare_pdf",
                                          json{{"fileName", "Statement"},
                                               {"document", doc},
                                               {"page", {{"widthMm", d.w}, {"heightMm", d.h}}}});
        f.engine_ms.push_back(ms_since(t0));
        if (!ok) std::printf("  %s failed: %s\n", d.name, text.c_str());
      }
      std::printf("  %s: %zu PDF bytes\n", d.name, bytes);
      figures.push_back(f);
    }
  } else {
    std::printf("pdf figures skipped: no display (run under xvfb-run -a)\n");
  }

  {
    Figure f{"qr version 40", {}, {}};
    const std::string value(2300, 'q');
    for (int r = 0; r < kRounds; ++r) {
      for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        const auto png = pp::qr_png(value);
        f.bare_ms.push_back(ms_since(t0));
        t0 = Clock::now();
        host.call("generate_qr_png", json{{"value", value}});
        f.engine_ms.push_back(ms_since(t0));
      }
    }
    figures.push_back(f);
  }

  if (ferrovane::testing::CupsServer::available()) {
    ferrovane::testing::CupsServer cups;
    cups.add_raw_queue("Bench-Receipt");
    std::string bytes(64 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    json data = json::array();
    for (unsigned char c : bytes) data.push_back(c);
    // The message as the receipt page sends it.
    const std::string message = json{{"id", 1},
                                     {"cmd", "printing_print_raw"},
                                     {"args", {{"printerName", "Bench-Receipt"}, {"data", data}}}}
                                    .dump();
    const auto bare = [&] {
      if (pp::find_printer("Bench-Receipt")) pp::print_raw("Bench-Receipt", bytes);
    };
    const auto idle = [&] { cups.wait_idle("Bench-Receipt", std::chrono::seconds(60)); };
    // Each run four calls a side in turns, the spooler idle at its start; a run's ratio is that
    // of its two medians.
    std::vector<double> ratios, command_ms, bare_ms;
    for (int run = 0; run < raw_runs; ++run) {
      std::vector<double> c, b;
      for (int i = 0; i < 4; ++i) {
        auto t0 = Clock::now();
        bare();
        b.push_back(ms_since(t0));
        t0 = Clock::now();
        const auto [ok, text] = host.send(message);
        c.push_back(ms_since(t0));
        if (!ok) std::printf("  raw job failed: %s\n", text.substr(0, 200).c_str());
      }
      idle();
      ratios.push_back(ferrovane::bench::median(c) / ferrovane::bench::median(b));
      command_ms.insert(command_ms.end(), c.begin(), c.end());
      bare_ms.insert(bare_ms.end(), b.begin(), b.end());
    }
    raw_figure = RawFigure{ferrovane::bench::median(command_ms),
                           ferrovane::bench::median(bare_ms),
                           ferrovane::bench::median(ratios),
                           *std::min_element(ratios.begin(), ratios.end()),
                           *std::max_element(ratios.begin(), ratios.end()),
                           raw_runs};
    // Where the time goes: each part on its own, the spooler idle before each job.
    const auto part = [&](const char* name, const std::function<void()>& work, bool job) {
      std::vector<double> ms;
      for (int i = 0; i < 2 * kRounds + 1; ++i) {
        const auto t0 = Clock::now();
        work();
        ms.push_back(ms_since(t0));
        if (job) idle();
      }
      raw_parts.push_back({name, ferrovane::bench::median(ms)});
    };
    part(
        "reading the message",
        [&] {
          auto read = ps::read_call_message(
              message, [&](std::string_view c) { return host.engine->reads_text(c); },
              [&](std::string_view c) { return host.engine->message_limit(c); });
        },
        false);
    part(
        "the spooler's lookup", [&] { pp::find_printer("Bench-Receipt"); }, false);
    part(
        "the job (create, send, finish)", [&] { pp::print_raw("Bench-Receipt", bytes); }, true);
    part(
        "the whole command", [&] { host.send(message); }, true);
    part("the bare side", bare, true);
  } else {
    std::printf("raw job figure skipped: cupsd is not installed\n");
  }

  std::printf("\n%d rounds, sides alternating; %s\n", kRounds,
              ferrovane::bench::load_average().c_str());
  for (const auto& f : figures) report(f);
  if (raw_figure.runs > 0) {
    const auto& r = raw_figure;
    std::printf("%-28s command %9.2f ms  bare %9.2f ms  median ratio %.2f (goal <= %.1f) %s\n",
                "raw job 64 KiB", r.command_ms, r.bare_ms, r.ratio, kGoal,
                r.ratio <= kGoal ? "met" : "MISSED");
    std::printf("%-28s ratios of %d runs in turns: %.2f to %.2f\n", "", r.runs, r.low, r.high);
    for (const auto& [name, ms] : raw_parts)
      std::printf("  raw job part: %-32s %8.3f ms\n", name.c_str(), ms);
  }
  std::printf("peak memory: %.1f MiB\n", ferrovane::bench::status_mib("VmHWM"));
  if (shell_for_loop != nullptr) shell_for_loop->quit(0);
}

}  // namespace

int main(int argc, char** argv) {
  int raw_runs = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--raw-runs") == 0) raw_runs = std::max(1, std::atoi(argv[i + 1]));
  const bool display = std::getenv("DISPLAY") != nullptr && ps::GtkShell::init_display();
  Host host(display);
  if (!display) {
    run(false, nullptr, host, raw_runs);
    return 0;
  }
  // The display's loop runs on this thread; the figures are taken from another.
  std::thread worker;
  host.shell->run([&](ps::Shell&) {
    worker = std::thread([&] { run(true, host.shell.get(), host, raw_runs); });
  });
  worker.join();
  return 0;
}
