// The window's memory while its page takes the long lists.
//
// The GTK shell runs on a virtual display (an Xvfb this bench starts on a
// free display number and ends by its process id), with one window on a
// page of ours; its calls reach the real engine over one workspace opened
// with the application's own options and seeded by a child process:
// 20,000 quotations of 10 lines, 50,000 purchase orders of 2 lines, 150,000
// transactions with 200,000 allocations, and a month of daily evaluations
// (1,000 employees x 30 days, 5 marks each). The page calls each list as the
// front end does (window.__FERROVANE__.invoke) and waits for its value.
//
// Printed per list, the medians over the rounds: the wall time from the call
// to the page holding the value, the reply's size, the peak resident memory
// of this process (the window's: the shell, the engine and the database)
// from the call to the value, with what it adds to the resident memory
// before it, and the same of WebKit's web process (found among this
// process's descendants), whose copies are the page's own. Goal: each list
// adds under 150 MiB to the window's process at its peak, as through the
// loopback bridge (the window idle, with its web view, the engine and the
// database's page caches, holds about 200 MiB of its own). The load average is
// printed beside the figures. Quote a run pinned to a few cores:
//   taskset -c 8-11 build/bench/bench_window [--rounds N] [--whole]
// --whole hands the engine a reply that takes no pieces (the whole reply
// and its script at once), to compare.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "platform/shell/gtk/gtk_shell.hpp"

namespace ferrovane::platform::assets {
const AssetTable& test_fixture_assets();
}

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
namespace cmd = ferrovane::desktop::commands;
namespace shell = ferrovane::platform::shell;
using fb::kLocation;
using fb::kSqlUuid;
using fb::kTenant;
using fb::kUser;
using fb::texts;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr double kGoalMib = 150.0;

struct List {
  const char* label;
  const char* command;
  const char* args;
};
const std::vector<List> kLists = {
    {"quotations (20,000 x 10 lines)", "trading_list_quotations", R"({"filter":{}})"},
    {"purchase orders (50,000 x 2 lines)", "trading_list_purchase_orders",
     R"({"filter":{"page":1,"pageSize":50}})"},
    {"transactions (150,000, 200,000 allocations)", "finance_list_transactions", "{}"},
    {"evaluations of a month (30,000 x 5 marks)", "hr_list_evaluations",
     R"({"query":{"periodStart":"2025-06-01","periodEnd":"2025-06-30"}})"},
};

std::string recursive(int count) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(count) + ") ";
}

void seed(db::Pool& pool) {
  fb::seed_owner(pool, "%");
  fb::seed_location(pool);
  auto tx = pool.begin();
  // Products in pieces, customers, one supplier.
  tx.execute(recursive(100) +
                 "INSERT INTO products (id, tenant_id, sku, name) SELECT "
                 "printf('0190f5a2-0000-7000-8000-%012d', i), $1, 'P-' || i, 'Product ' || i "
                 "FROM n",
             texts({kTenant}));
  fb::seed_piece_profiles(tx);
  tx.execute(recursive(2'000) +
                 "INSERT INTO customers (id, tenant_id, code, name, phone, created_at, updated_at) "
                 "SELECT printf('0190f5a2-2222-7000-8000-%012d', i), $1, 'CUS-' || i, "
                 "'Customer ' || i, '03001234567', '2026-01-01T00:00:00Z', "
                 "'2026-01-01T00:00:00Z' FROM n",
             texts({kTenant}));
  tx.execute(
      "INSERT INTO suppliers (id, tenant_id, code, name, created_at, updated_at) VALUES "
      "('0190f5a2-3333-7000-8000-000000000001', $1, 'SUP-1', 'Karachi Mills', "
      "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
      texts({kTenant}));
  // Quotations of 10 lines and a charge each.
  tx.execute(recursive(20'000) +
                 "INSERT INTO quotations (id, tenant_id, quote_number, customer_id, status, "
                 "quote_date, valid_until, subtotal, tax_amount, discount_amount, total_amount, "
                 "created_by, version, created_at, updated_at) SELECT "
                 "printf('0190f5a2-1111-7000-8000-%012d', i), $1, printf('QT-2026-%06d', i), "
                 "printf('0190f5a2-2222-7000-8000-%012d', 1 + i % 2000), 'draft', '2026-03-01', "
                 "'2026-03-31', '200.0000', '0.0000', '0.0000', '205.0000', $2, 0, "
                 "'2026-03-01T00:00:00Z', printf('2026-03-01T%02d:%02d:%02dZ', i / 3600 % 24, "
                 "i / 60 % 60, i % 60) FROM n",
             texts({kTenant, kUser}));
  tx.execute(recursive(10) +
                 "INSERT INTO quotation_items (id, tenant_id, quotation_id, product_id, "
                 "stock_quantity, unit_price, tax_rate, discount_rate, line_total, created_at, "
                 "updated_at) SELECT " +
                 std::string(kSqlUuid) +
                 ", q.tenant_id, q.id, printf('0190f5a2-0000-7000-8000-%012d', 1 + (q.rowid * 7 "
                 "+ n.i) % 100), '2.0000', '10.0000', '0.0000', '0.0000', '20.0000', "
                 "printf('2026-03-01T00:00:00.%06dZ', n.i), '2026-03-01T00:00:00Z' FROM "
                 "quotations q, n",
             {});
  tx.execute(std::string("INSERT INTO quotation_charges (id, tenant_id, quotation_id, "
                         "charge_kind, amount, taxable, billed_to, created_at, updated_at) "
                         "SELECT ") +
                 kSqlUuid +
                 ", tenant_id, id, 'shipping', '5.0000', 0, 'customer', created_at, created_at "
                 "FROM quotations",
             {});
  // Purchase orders of 2 lines.
  tx.execute(recursive(50'000) +
                 "INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, "
                 "location_id, status, order_date, subtotal, total_amount, created_by, version, "
                 "created_at, updated_at) SELECT " +
                 kSqlUuid +
                 ", $1, 'PO-2025-' || printf('%06d', i), "
                 "'0190f5a2-3333-7000-8000-000000000001', $2, 'received', '2025-06-01', "
                 "'20.0000', '20.0000', $3, 2, strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' "
                 "|| i || ' minutes'), strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || "
                 "' minutes') FROM n",
             texts({kTenant, kLocation, kUser}));
  tx.execute(std::string("INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, "
                         "stock_quantity, received_quantity, unit_price, line_total, version, "
                         "created_at, updated_at) SELECT ") +
                 kSqlUuid +
                 ", o.tenant_id, o.id, p.id, '1.0000', '1.0000', '10.0000', '10.0000', 1, "
                 "o.created_at, o.created_at FROM purchase_orders o CROSS JOIN (SELECT id FROM "
                 "products ORDER BY sku LIMIT 2) p",
             {});
  // Sales orders the transactions are allocated to, the transactions and their allocations.
  tx.execute(recursive(50'000) +
                 "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, "
                 "status, order_date, total_amount, created_by) SELECT "
                 "printf('0190f5a2-4444-7000-8000-%012d', i), $1, 'SO-2026-' || (100000 + i), "
                 "printf('0190f5a2-2222-7000-8000-%012d', 1 + i % 2000), $2, 'confirmed', "
                 "'2026-01-02', '99999999.0000', $3 FROM n",
             texts({kTenant, kLocation, kUser}));
  tx.execute(recursive(150'000) +
                 "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, "
                 "party_type, party_id, amount, method, status, created_by, location_id, "
                 "created_at, updated_at) SELECT printf('0190f5a2-5555-7000-8000-%012d', i), $1, "
                 "'TXN-2025-' || (100000 + i), 'in', '2026-01-' || (10 + i % 18), 'customer', "
                 "printf('0190f5a2-2222-7000-8000-%012d', 1 + i % 2000), (100 + i % 9973) || "
                 "'.' || (1000 + i % 9000), 'cash', 'posted', $2, $3, "
                 "'2026-01-02T00:00:00+00:00', '2026-01-02T00:00:00+00:00' FROM n",
             texts({kTenant, kUser, kLocation}));
  tx.execute(recursive(200'000) +
                 "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, "
                 "applies_to_type, applies_to_id, amount, version, created_at, updated_at) "
                 "SELECT " +
                 std::string(kSqlUuid) +
                 ", $1, printf('0190f5a2-5555-7000-8000-%012d', 1 + i % 150000), 'sales_order', "
                 "printf('0190f5a2-4444-7000-8000-%012d', 1 + i % 50000), '1.2500', 0, "
                 "'2026-01-02T00:00:00+00:00', '2026-01-02T00:00:00+00:00' FROM n",
             texts({kTenant}));
  // A month of daily evaluations of 1,000 employees, 5 marks each.
  tx.execute(recursive(5) +
                 "INSERT INTO evaluation_categories (id, tenant_id, name, max_marks, sort_order, "
                 "is_active, version, created_at, updated_at) SELECT " +
                 std::string(kSqlUuid) +
                 ", $1, 'Category ' || i, '10', i, 1, 0, '2025-01-01T00:00:00+00:00', "
                 "'2025-01-01T00:00:00+00:00' FROM n",
             texts({kTenant}));
  tx.execute(recursive(1'000) +
                 "INSERT INTO employees (id, tenant_id, code, full_name, status, pay_type, "
                 "base_rate) SELECT " +
                 std::string(kSqlUuid) +
                 ", $1, printf('EMP-%05d', i), printf('EMP-%05d', i), 'active', 'monthly', "
                 "'30000' FROM n",
             texts({kTenant}));
  tx.execute(recursive(30) +
                 "INSERT INTO employee_evaluations (id, tenant_id, employee_id, period_start, "
                 "period_end, working_days, evaluator_user_id, total_score, "
                 "grade_label_snapshot, bonus_percentage, bonus_amount, version, created_at, "
                 "updated_at) SELECT " +
                 std::string(kSqlUuid) +
                 ", e.tenant_id, e.id, printf('2025-06-%02d', n.i), printf('2025-06-%02d', n.i), "
                 "'26.0000', $2, '35', 'Unranked', '0', '0', 0, '2025-01-01T00:00:00+00:00', "
                 "'2025-01-01T00:00:00+00:00' FROM employees e CROSS JOIN n WHERE e.tenant_id = "
                 "$1",
             texts({kTenant, kUser}));
  tx.execute(std::string("INSERT INTO employee_evaluation_marks (id, tenant_id, evaluation_id, "
                         "category_id, category_label_snapshot, max_marks_snapshot, "
                         "marks_awarded, daily_results_json, version, created_at, updated_at) "
                         "SELECT ") +
                 kSqlUuid +
                 ", v.tenant_id, v.id, c.id, c.name, '10', '7', '[]', 0, "
                 "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM "
                 "employee_evaluations v CROSS JOIN evaluation_categories c WHERE v.tenant_id = "
                 "$1 AND c.tenant_id = $1",
             texts({kTenant}));
  tx.commit();
}

// ---- the virtual display ------------------------------------------------------

// An Xvfb of our own on the first free display number from :90, ended by its
// process id.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int n = 90; n < 190; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      const std::string display = ":" + std::to_string(n);
      const pid_t pid = ::fork();
      if (pid < 0) throw std::runtime_error("cannot start Xvfb");
      if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
          ::dup2(null, 1);
          ::dup2(null, 2);
        }
        ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // Ready once its socket is there; a display another program took meanwhile ends it.
      for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        if (fs::exists(socket)) {
          pid_ = pid;
          display_ = display;
          return;
        }
        std::this_thread::sleep_for(50ms);
      }
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    throw std::runtime_error("no free display number for Xvfb (is it installed?)");
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// ---- the web process ------------------------------------------------------------

std::string status_field(const fs::path& status, std::string_view field) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(std::string(field) + ":", 0) == 0) {
      auto value = line.substr(field.size() + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  }
  return {};
}

// WebKit's web processes among this process's descendants (they may start
// under a launcher of their own).
std::vector<long> web_processes() {
  std::map<long, long> parent;
  std::map<long, std::string> name;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto status = entry.path() / "status";
    const std::string ppid = status_field(status, "PPid");
    if (ppid.empty()) continue;
    parent[std::stol(pid)] = std::stol(ppid);
    name[std::stol(pid)] = status_field(status, "Name");
  }
  std::vector<long> out;
  const long self = ::getpid();
  for (const auto& [pid, n] : name) {
    if (n.rfind("WebKitWebProces", 0) != 0) continue;
    for (long p = parent[pid], hops = 0; p > 1 && hops < 8; p = parent[p], ++hops) {
      if (p == self) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

void reset_peak_of(long pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// ---- the window and its calls -------------------------------------------------

// The program's own hand-over of a call to the engine: a reply that takes
// pieces gets them as they are written (unless every reply is to be whole).
class EngineCommands : public shell::Dispatcher {
 public:
  EngineCommands(fb::EngineHost& engine, bool whole) : engine_(engine), whole_(whole) {}
  void dispatch(shell::Invocation call, shell::Reply reply) override {
    cmd::Reply::Fn answer = [reply](bool ok, std::string text) {
      if (ok)
        reply.resolve_text(std::move(text));
      else
        reply.reject_text(std::move(text));
    };
    cmd::Reply engine_reply =
        reply.takes_pieces() && !whole_
            ? cmd::Reply(std::move(answer),
                         [reply](std::string piece) { reply.send_piece(std::move(piece)); })
            : cmd::Reply(std::move(answer));
    const std::string name = call.command;
    if (!engine_.dispatch(cmd::Call{std::move(call.command), cmd::Payload(std::move(call.args)),
                                    std::move(call.window), std::move(engine_reply)}))
      reply.reject(json("Command " + name + " not found"));
  }

 private:
  fb::EngineHost& engine_;
  bool whole_;
};

std::optional<std::string> evaluate(shell::GtkShell& window, const std::string& script) {
  std::promise<std::optional<std::string>> done;
  window.evaluate("main", script,
                  [&](std::optional<std::string> value) { done.set_value(std::move(value)); });
  return done.get_future().get();
}

struct Figure {
  double seconds = 0;
  double peak = 0;
  double before = 0;
  double web_peak = 0;
  double web_before = 0;
  std::string outcome;
};

Figure list_once(shell::GtkShell& window, const List& list) {
  Figure f;
  // What earlier lists freed goes back first, in both processes (the page's
  // garbage collected), so each peak is this list's own.
  evaluate(window, "window.__outcome = null; window.__value = null; true");
  fb::trim_heap();
  std::this_thread::sleep_for(300ms);
  const auto webs = web_processes();
  fb::reset_peak();
  for (long pid : webs) reset_peak_of(pid);
  f.before = fb::status_mib("VmRSS");
  for (long pid : webs) f.web_before += fb::status_mib("VmRSS", pid);
  const auto start = std::chrono::steady_clock::now();
  evaluate(window, std::string("window.__FERROVANE__.invoke('") + list.command + "', " + list.args +
                       ").then(function (v) { window.__outcome = 'rows ' + (Array.isArray(v) ? "
                       "v.length : Array.isArray(v.items) ? v.items.length : Object.keys(v)."
                       "length); }, function (e) { window.__outcome = 'failed: ' + "
                       "JSON.stringify(e); }); true");
  const auto until = start + 300s;
  while (std::chrono::steady_clock::now() < until) {
    const auto value = evaluate(window, "window.__outcome");
    if (value) {
      const auto outcome = json::parse(*value, nullptr, false);
      if (outcome.is_string()) {
        f.outcome = outcome.get<std::string>();
        break;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peak = fb::status_mib("VmHWM");
  for (long pid : webs) f.web_peak += fb::status_mib("VmHWM", pid);
  if (f.outcome.empty()) f.outcome = "no answer";
  return f;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  bool whole = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--whole") {
      whole = true;
    } else {
      std::fprintf(stderr, "usage: bench_window [--rounds N] [--whole]\n");
      return 2;
    }
  }
  const fs::path dir = fb::bench_dir("window");
  const fs::path file = dir / "window.db";
  fb::seed_file_in_child(file, seed, "the lists' workspace");

  // A home of our own, so that WebKit's caches stay in the scratch folder.
  for (const char* sub : {"run", "cache", "data", "config"}) fs::create_directories(dir / sub);
  fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);

  int status = 0;
  {
    VirtualDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    if (!shell::GtkShell::init_display()) {
      std::fprintf(stderr, "cannot open the display %s\n", display.name().c_str());
      return 1;
    }
    auto pool = fb::open_app_pool(file);
    auto engine = std::make_unique<fb::EngineHost>(pool);
    shell::AppContext context;
    context.config.csp = "default-src 'self'; script-src 'self'";
    context.config.windows.push_back(shell::WindowConfig{.label = "main", .page = "index.html"});
    context.assets = &ferrovane::platform::assets::test_fixture_assets();
    std::map<std::string, std::vector<Figure>> figures;
    // Each reply's size, taken in pieces before the window opens.
    std::map<std::string, double> reply_mib;
    for (const auto& list : kLists)
      reply_mib[list.label] = static_cast<double>(engine->call_in_pieces(list.command, list.args,
                                                                         [](std::string_view) {})) /
                              (1024.0 * 1024.0);
    {
      shell::GtkShell window(context, std::make_shared<EngineCommands>(*engine, whole));
      std::thread driver;
      window.set_observer([&](const std::string& event, const std::string& label) {
        if (event != "loaded" || label != "main" || driver.joinable()) return;
        driver = std::thread([&] {
          for (int r = 0; r < rounds; ++r) {
            for (const auto& list : kLists) {
              Figure f = list_once(window, list);
              std::printf(
                  "round %d  %-45s %8.0f ms  window peak %6.1f MiB (+%6.1f)  web "
                  "process peak %6.1f MiB (+%6.1f)  %s\n",
                  r + 1, list.label, f.seconds * 1e3, f.peak, f.peak - f.before, f.web_peak,
                  f.web_peak - f.web_before, f.outcome.c_str());
              std::fflush(stdout);
              figures[list.label].push_back(f);
            }
          }
          window.quit(0);
        });
      });
      status = window.run([](shell::Shell&) {});
      if (driver.joinable()) driver.join();
    }
    engine.reset();
    pool->close();

    std::printf("\nthe window's lists (%s; medians of %d rounds; load average %s):\n",
                whole ? "every reply whole" : "long replies in pieces", rounds,
                load_average().c_str());
    bool met = true;
    for (const auto& list : kLists) {
      const auto& runs = figures[list.label];
      auto of = [&](auto field) {
        std::vector<double> v;
        for (const auto& f : runs) v.push_back(field(f));
        return median(v);
      };
      const double added = of([](const Figure& f) { return f.peak - f.before; });
      met = met && added < kGoalMib;
      std::printf(
          "%-45s %8.0f ms  reply %5.1f MiB  window peak %6.1f MiB, +%6.1f over the resident "
          "before it (goal: under +%.0f MiB: %s)  web process peak %6.1f MiB (+%6.1f)\n",
          list.label, of([](const Figure& f) { return f.seconds * 1e3; }), reply_mib[list.label],
          of([](const Figure& f) { return f.peak; }), added, kGoalMib,
          added < kGoalMib ? "met" : "MISSED", of([](const Figure& f) { return f.web_peak; }),
          of([](const Figure& f) { return f.web_peak - f.web_before; }));
    }
    std::printf("window's goal: %s\n", met ? "met" : "MISSED");
    std::printf("database on disk (file and write-ahead log): %.1f MiB\n", fb::database_mib(file));
  }
  fb::remove_bench_dir();
  return status;
}
