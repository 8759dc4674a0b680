// The window's memory while the real pages show the long lists.
//
// The real application runs in this process with its GTK shell on a virtual
// display (an Xvfb this bench starts on a free display number and ends by its
// process id) and its own built front end, in a copy of the browser tests'
// prepared workspace (fv_e2e_product_template --products 0: provisioned, its
// owner signed in, with the cloud stand-in's state beside it; made once per
// build of the programs in build/e2e-templates/workspace, or the one
// FV_BENCH_TEMPLATE names). A child process adds the long lists to that
// workspace's database before the window opens: 20,000 quotations of 10
// lines, 50,000 purchase orders of 2 lines, 150,000 transactions with
// 200,000 allocations, and a month of attendance and daily evaluations (1,000
// employees x 30 days, 5 marks each).
//
// The page is then driven as a user would: from the dashboard it goes to the
// quotations, the purchase orders, the transactions and the attendance
// page's month (whose grades read the month's evaluations), waits until the
// page has shown its rows and both processes have gone quiet, and goes back
// to the dashboard for a while (--settle seconds, 60 unless told).
//
// Printed per list, the medians over the rounds: the time from the move to
// the page settled, the peak resident memory of this process (the shell, the
// engine and the database) and of WebKit's web processes (found among this
// process's descendants) from the move to the page settled, and what both
// hold together --settle seconds after leaving the page, against what they
// held on the dashboard before the first list (their idle size). Goals: both
// together under 700 MiB at their peak with any of the lists open, and
// within 100 MiB of their idle size after leaving it. The load average is
// printed beside the figures. Quote a run pinned to a few cores:
//   taskset -c 10,11 build/bench/bench_window [--rounds N] [--settle S] [--only TEXT]
// --only takes the lists whose label holds TEXT (e.g. "quotations").
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "desktop/shell/run.hpp"
#include "desktop/state/db/encryption.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "platform/assets/asset_table.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/credentials/credentials.hpp"
#include "platform/shell/gtk/gtk_shell.hpp"
#include "rounds.hpp"
#include "support/cloud_standin.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
namespace shell = ferrovane::platform::shell;
using fb::kSqlUuid;
using fb::texts;
using ferrovane::testing::CloudStandin;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr double kOpenGoalMib = 700.0;
constexpr double kAfterGoalMib = 100.0;
// The month of the seeded evaluations, chosen on the attendance page.
constexpr const char* kMonth = "2025-06";

struct List {
  const char* label;
  const char* path;
  // What shows once the page has its list (a selector that matches).
  const char* shown;
  // Run on the page once it shows its frame (empty: nothing).
  const char* then;
};
const std::vector<List> kLists = {
    {"quotations (20,000 x 10 lines)", "/quotations", "[data-testid=quotation-row]", ""},
    {"purchase orders (50,000 x 2 lines)", "/purchase-orders", "[data-testid=purchase-order-row]",
     ""},
    {"transactions (150,000, 200,000 allocations)", "/transactions",
     "[data-testid=transaction-row]", ""},
    {"attendance month (1,000 employees x 30 days, 30,000 evaluations x 5 marks)", "/attendance",
     "[data-testid=summary-row]",
     // The month field is a controlled input: its value goes in through the
     // element's own setter, then the input event the page listens to.
     R"JS((function () {
        var field = document.querySelector('[data-testid=attendance-summary] input[type=month]');
        if (!field) return false;
        var set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        set.call(field, '2025-06');
        field.dispatchEvent(new Event('input', { bubbles: true }));
        return true;
      })())JS"},
};

struct Ids {
  std::string tenant;
  std::string user;
  std::string location;
  std::string unit;
};

std::string recursive(int count) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(count) + ") ";
}

std::string one_text(db::Executor& tx, const std::string& sql, const std::string& arg) {
  const auto rows = tx.fetch_all(sql, texts({arg}));
  return rows.empty() ? std::string() : rows.front().text("v");
}

// The workspace's tenant, owner and branch; a branch and a piece unit where
// it has none.
Ids workspace_ids(db::Executor& tx, const std::string& owner_email) {
  Ids ids;
  ids.user = one_text(tx, "SELECT id AS v FROM users WHERE email = $1", owner_email);
  ids.tenant = one_text(tx, "SELECT tenant_id AS v FROM users WHERE id = $1", ids.user);
  if (ids.user.empty() || ids.tenant.empty())
    throw std::runtime_error("the workspace has no owner " + owner_email);
  ids.location =
      one_text(tx, "SELECT id AS v FROM locations WHERE tenant_id = $1 ORDER BY created_at LIMIT 1",
               ids.tenant);
  if (ids.location.empty()) {
    ids.location = fb::kLocation;
    tx.execute("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'M')",
               texts({ids.location, ids.tenant}));
  }
  ids.unit = one_text(tx, "SELECT id AS v FROM unit_catalog WHERE tenant_id = $1 AND code = 'PC'",
                      ids.tenant);
  if (ids.unit.empty()) {
    ids.unit = fb::kUnit;
    tx.execute(
        "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
        "'count', 'PC', 'Piece')",
        texts({ids.unit, ids.tenant}));
  }
  return ids;
}

void seed(db::Pool& pool, const std::string& owner_email) {
  auto tx = pool.begin();
  const Ids ids = workspace_ids(tx, owner_email);
  const auto& tenant = ids.tenant;
  const auto& user = ids.user;
  const auto& location = ids.location;
  // Products in pieces, customers, one supplier.
  tx.execute(recursive(100) +
                 "INSERT INTO products (id, tenant_id, sku, name) SELECT "
                 "printf('0190f5a2-0000-7000-8000-%012d', i), $1, 'P-' || i, 'Product ' || i "
                 "FROM n",
             texts({tenant}));
  tx.execute(
      "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
      "default_purchase_unit_id, default_sales_unit_id) SELECT id, tenant_id, $2, $2, $2 FROM "
      "products WHERE tenant_id = $1 AND id LIKE '0190f5a2-0000-%'",
      texts({tenant, ids.unit}));
  tx.execute(std::string("INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, "
                         "to_stock_factor, is_stock, is_sales) SELECT ") +
                 kSqlUuid +
                 ", tenant_id, id, $2, '1', 1, 1 FROM products WHERE tenant_id = $1 AND id LIKE "
                 "'0190f5a2-0000-%'",
             texts({tenant, ids.unit}));
  tx.execute(recursive(2'000) +
                 "INSERT INTO customers (id, tenant_id, code, name, phone, created_at, updated_at) "
                 "SELECT printf('0190f5a2-2222-7000-8000-%012d', i), $1, 'CUS-' || i, "
                 "'Customer ' || i, '03001234567', '2026-01-01T00:00:00Z', "
                 "'2026-01-01T00:00:00Z' FROM n",
             texts({tenant}));
  tx.execute(
      "INSERT INTO suppliers (id, tenant_id, code, name, created_at, updated_at) VALUES "
      "('0190f5a2-3333-7000-8000-000000000001', $1, 'SUP-1', 'Karachi Mills', "
      "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
      texts({tenant}));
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
             texts({tenant, user}));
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
             texts({tenant, location, user}));
  tx.execute(std::string("INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, "
                         "stock_quantity, received_quantity, unit_price, line_total, version, "
                         "created_at, updated_at) SELECT ") +
                 kSqlUuid +
                 ", o.tenant_id, o.id, p.id, '1.0000', '1.0000', '10.0000', '10.0000', 1, "
                 "o.created_at, o.created_at FROM purchase_orders o CROSS JOIN (SELECT id FROM "
                 "products WHERE id LIKE '0190f5a2-0000-%' ORDER BY sku LIMIT 2) p",
             {});
  // Sales orders the transactions are allocated to, the transactions and their allocations.
  tx.execute(recursive(50'000) +
                 "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, "
                 "status, order_date, total_amount, created_by) SELECT "
                 "printf('0190f5a2-4444-7000-8000-%012d', i), $1, 'SO-2026-' || (100000 + i), "
                 "printf('0190f5a2-2222-7000-8000-%012d', 1 + i % 2000), $2, 'confirmed', "
                 "'2026-01-02', '99999999.0000', $3 FROM n",
             texts({tenant, location, user}));
  tx.execute(recursive(150'000) +
                 "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, "
                 "party_type, party_id, amount, method, status, created_by, location_id, "
                 "created_at, updated_at) SELECT printf('0190f5a2-5555-7000-8000-%012d', i), $1, "
                 "'TXN-2025-' || (100000 + i), 'in', '2026-01-' || (10 + i % 18), 'customer', "
                 "printf('0190f5a2-2222-7000-8000-%012d', 1 + i % 2000), (100 + i % 9973) || "
                 "'.' || (1000 + i % 9000), 'cash', 'posted', $2, $3, "
                 "'2026-01-02T00:00:00+00:00', '2026-01-02T00:00:00+00:00' FROM n",
             texts({tenant, user, location}));
  tx.execute(recursive(200'000) +
                 "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, "
                 "applies_to_type, applies_to_id, amount, version, created_at, updated_at) "
                 "SELECT " +
                 std::string(kSqlUuid) +
                 ", $1, printf('0190f5a2-5555-7000-8000-%012d', 1 + i % 150000), 'sales_order', "
                 "printf('0190f5a2-4444-7000-8000-%012d', 1 + i % 50000), '1.2500', 0, "
                 "'2026-01-02T00:00:00+00:00', '2026-01-02T00:00:00+00:00' FROM n",
             texts({tenant}));
  // A month of daily evaluations of 1,000 employees, 5 marks each.
  tx.execute(recursive(5) +
                 "INSERT INTO evaluation_categories (id, tenant_id, name, max_marks, sort_order, "
                 "is_active, version, created_at, updated_at) SELECT " +
                 std::string(kSqlUuid) +
                 ", $1, 'Category ' || i, '10', i, 1, 0, '2025-01-01T00:00:00+00:00', "
                 "'2025-01-01T00:00:00+00:00' FROM n",
             texts({tenant}));
  tx.execute(recursive(1'000) +
                 "INSERT INTO employees (id, tenant_id, code, full_name, status, pay_type, "
                 "base_rate) SELECT " +
                 std::string(kSqlUuid) +
                 ", $1, printf('EMP-%05d', i), printf('EMP-%05d', i), 'active', 'monthly', "
                 "'30000' FROM n",
             texts({tenant}));
  // Their month's attendance: present each day, eight hours and a half.
  tx.execute(recursive(30) +
                 "INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date, "
                 "status, check_in, check_out, hours_worked, overtime_hours, version, created_at, "
                 "updated_at) SELECT " +
                 std::string(kSqlUuid) + ", e.tenant_id, e.id, printf('" + kMonth +
                 "-%02d', n.i), 'present', '09:00', '17:30', '8.5000', '0.0000', 0, "
                 "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM employees e "
                 "CROSS JOIN n WHERE e.tenant_id = $1",
             texts({tenant}));
  tx.execute(recursive(30) +
                 "INSERT INTO employee_evaluations (id, tenant_id, employee_id, period_start, "
                 "period_end, working_days, evaluator_user_id, total_score, "
                 "grade_label_snapshot, bonus_percentage, bonus_amount, version, created_at, "
                 "updated_at) SELECT " +
                 std::string(kSqlUuid) + ", e.tenant_id, e.id, printf('" + kMonth +
                 "-%02d', n.i), printf('" + kMonth +
                 "-%02d', n.i), "
                 "'26.0000', $2, '35', 'Unranked', '0', '0', 0, '2025-01-01T00:00:00+00:00', "
                 "'2025-01-01T00:00:00+00:00' FROM employees e CROSS JOIN n WHERE e.tenant_id = "
                 "$1",
             texts({tenant, user}));
  tx.execute(std::string("INSERT INTO employee_evaluation_marks (id, tenant_id, evaluation_id, "
                         "category_id, category_label_snapshot, max_marks_snapshot, "
                         "marks_awarded, daily_results_json, version, created_at, updated_at) "
                         "SELECT ") +
                 kSqlUuid +
                 ", v.tenant_id, v.id, c.id, c.name, '10', '7', '[]', 0, "
                 "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM "
                 "employee_evaluations v CROSS JOIN evaluation_categories c WHERE v.tenant_id = "
                 "$1 AND c.tenant_id = $1",
             texts({tenant}));
  tx.commit();
}

// ---- the prepared workspace -----------------------------------------------------

fs::path template_dir() {
  if (const char* given = std::getenv("FV_BENCH_TEMPLATE"); given != nullptr && *given != '\0')
    return given;
  return fs::path(FV_BUILD_DIR) / "e2e-templates" / "workspace";
}

// Makes the template unless one made by the same programs is there.
void make_template(const fs::path& dir) {
  if (std::getenv("FV_BENCH_TEMPLATE") != nullptr) {
    if (!fs::exists(dir / "made-from")) throw std::runtime_error("no template in " + dir.string());
    return;
  }
  std::printf("making (or keeping) the prepared workspace in %s\n", dir.c_str());
  std::fflush(stdout);
  const std::string command = std::string("'") + FV_TEMPLATE_MAKER + "' --program '" +
                              FV_PROGRAM_BIN + "' --out '" + dir.string() + "' --products 0 > '" +
                              dir.string() + ".log' 2>&1";
  fs::create_directories(dir.parent_path());
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("the template was not made: see " + dir.string() + ".log");
}

// The template's home without what belongs to the run that made it.
void copy_home(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (name == "run" || name == ".ferrovane" || name == "program-output.txt") continue;
    fs::copy(entry.path(), to / name, fs::copy_options::recursive);
  }
}

fs::path database_in(const fs::path& home) {
  for (const auto& entry : fs::recursive_directory_iterator(home / "data"))
    if (entry.path().extension() == ".sqlite") return entry.path();
  throw std::runtime_error("the workspace has no database");
}

std::shared_ptr<db::Pool> open_workspace(const fs::path& home) {
  namespace cred = ferrovane::platform::credentials;
  auto store = std::make_shared<cred::FileCredentialStore>(home / "credentials");
  ferrovane::desktop::state::DatabaseKey key(std::make_shared<cred::Credentials>(store));
  return db::open_sqlite_pool(
      ferrovane::desktop::state::sql_connection_options(database_in(home), key.get()),
      ferrovane::desktop::state::sql_pool_options());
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

struct Memory {
  double window = 0;
  double web = 0;
  double both() const { return window + web; }
};

Memory resident(const std::vector<long>& webs) {
  Memory m{fb::status_mib("VmRSS"), 0};
  for (long pid : webs) m.web += fb::status_mib("VmRSS", pid);
  return m;
}

Memory peak(const std::vector<long>& webs) {
  Memory m{fb::status_mib("VmHWM"), 0};
  for (long pid : webs) m.web += fb::status_mib("VmHWM", pid);
  return m;
}

double cpu_of(const std::vector<long>& webs) {
  double s = fb::process_cpu();
  for (long pid : webs) s += fb::process_cpu(pid);
  return s;
}

// ---- the page -------------------------------------------------------------------

class Page {
 public:
  explicit Page(shell::GtkShell& window) : window_(window) {}

  // The script's value, read as JSON (a string the page gave as JSON text is read again).
  json eval(const std::string& script) {
    // A page that does not answer within two minutes (its script busy) reads as null.
    auto done = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = done->get_future();
    window_.evaluate("main", script, [done](std::optional<std::string> value) {
      done->set_value(std::move(value));
    });
    if (answer.wait_for(120s) != std::future_status::ready) return nullptr;
    const auto text = answer.get();
    if (!text) return nullptr;
    json value = json::parse(*text, nullptr, false);
    if (value.is_string()) {
      json again = json::parse(value.get<std::string>(), nullptr, false);
      if (!again.is_discarded()) return again;
    }
    return value.is_discarded() ? json(nullptr) : value;
  }

  bool matches(const std::string& selector) {
    return eval("JSON.stringify(!!document.querySelector(" + json(selector).dump() + "))") ==
           json(true);
  }

  void go(const std::string& path) {
    eval("history.pushState(null, '', " + json(path).dump() +
         "); dispatchEvent(new PopStateEvent('popstate', { state: null })); 'ok'");
  }

  // Until `selector` matches (empty: at once) and neither process has used
  // a processor for a second; false when the time ran out.
  bool settle(const std::string& selector, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!selector.empty() && !matches(selector)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(50ms);
    }
    double last = cpu_of(web_processes());
    auto quiet_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(200ms);
      const double now = cpu_of(web_processes());
      if (now - last > 0.05) quiet_since = std::chrono::steady_clock::now();
      last = now;
      if (std::chrono::steady_clock::now() - quiet_since >= 1s) return true;
    }
    return false;
  }

 private:
  shell::GtkShell& window_;
};

struct Figure {
  double seconds = 0;
  Memory before;
  Memory peak;
  Memory after;
  bool shown = false;
};

Figure list_once(Page& page, const List& list, std::chrono::seconds settle_for) {
  Figure f;
  auto webs = web_processes();
  f.before = resident(webs);
  fb::reset_peak();
  for (long pid : webs) reset_peak_of(pid);
  const auto start = std::chrono::steady_clock::now();
  page.go(list.path);
  if (*list.then != '\0') {
    const auto until = start + 60s;
    while (page.eval(list.then) != json(true) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(50ms);
  }
  f.shown = page.settle(list.shown, 300s);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  webs = web_processes();
  f.peak = peak(webs);
  page.go("/");
  page.settle("[data-testid=tenant-name]", 60s);
  std::this_thread::sleep_for(settle_for);
  f.after = resident(web_processes());
  return f;
}

// Signs in with the template owner's credentials when the page asks for them.
bool sign_in(Page& page, const json& owner) {
  const auto until = std::chrono::steady_clock::now() + 120s;
  bool submitted = false;
  while (std::chrono::steady_clock::now() < until) {
    if (page.matches("[data-testid=tenant-name]")) return true;
    if (!submitted && page.matches("input[type=password]")) {
      // The fields by their labels, as a user finds them; the button by its text.
      page.eval(R"JS((function (email, password) {
          var set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
          function field(name) {
            var label = Array.from(document.querySelectorAll('label')).find(function (l) {
              return l.textContent.trim() === name;
            });
            return label && (label.control || document.getElementById(label.htmlFor));
          }
          function fill(input, value) {
            set.call(input, value);
            input.dispatchEvent(new Event('input', { bubbles: true }));
          }
          fill(field('Email'), email);
          fill(field('Password'), password);
          Array.from(document.querySelectorAll('button')).find(function (b) {
            return b.textContent.trim() === 'Sign In';
          }).click();
          return true;
        }))JS" + std::string("(") +
                owner.at("email").dump() + ", " + owner.at("password").dump() + ")");
      submitted = true;
    }
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  long settle_seconds = 60;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--settle" && i + 1 < argc) {
      settle_seconds = std::max(0L, std::atol(argv[++i]));
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_window [--rounds N] [--settle SECONDS] [--only TEXT]\n");
      return 2;
    }
  }
  try {
    const fs::path made = template_dir();
    make_template(made);
    const fs::path dir = fb::bench_dir("window");
    const fs::path home = dir / "home";
    copy_home(made / "home", home);
    fs::copy_file(made / "standin-state.json", dir / "standin-state.json");
    const json owner = json::parse(std::ifstream(made / "owner.json"));
    const std::string email = owner.at("email").get<std::string>();
    fb::seed_in_child(
        [&] {
          auto pool = open_workspace(home);
          seed(*pool, email);
          pool->execute("ANALYZE");
          fb::checkpoint(*pool);
          pool->close();
        },
        "the long lists");

    CloudStandin standin({"--state", (dir / "standin-state.json").string()});
    // The program's home, as the browser tests start it.
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("FERROVANE_CREDENTIAL_STORE", "file", 1);
    ::setenv("FERROVANE_CREDENTIAL_DIR", (home / "credentials").c_str(), 1);
    ::setenv("FERROVANE_API_BASE_URL", standin.base_url().c_str(), 1);
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);

    VirtualDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);

    std::map<std::string, std::vector<Figure>> figures;
    Memory idle;
    std::atomic<bool> signed_in{false};
    std::thread driver;
    ferrovane::desktop::shell::RunOptions options;
    options.args = {argv[0]};
    options.shell = ferrovane::desktop::shell::ShellKind::gtk;
    options.assets = &ferrovane::platform::assets::embedded_assets();
    options.instance_socket = (home / "run" / "instance.sock").string();
    options.log_to_stdout = false;
    options.on_shell = [&](shell::Shell& any) {
      auto* window = dynamic_cast<shell::GtkShell*>(&any);
      if (window == nullptr) throw std::runtime_error("the application did not start its window");
      window->set_observer([&, window](const std::string& event, const std::string& label) {
        if (event != "loaded" || label != "main" || driver.joinable()) return;
        driver = std::thread([&, window] {
          Page page(*window);
          if (!sign_in(page, owner)) {
            std::fprintf(stderr, "the page did not sign in\n");
            window->quit(1);
            return;
          }
          signed_in = true;
          // The start's sync and the dashboard's reads end first.
          page.settle("[data-testid=tenant-name]", 120s);
          std::this_thread::sleep_for(std::chrono::seconds(settle_seconds));
          idle = resident(web_processes());
          std::printf("idle on the dashboard: window %.1f MiB, web process %.1f MiB\n", idle.window,
                      idle.web);
          std::fflush(stdout);
          for (int r = 0; r < rounds; ++r) {
            for (const auto& list : kLists) {
              if (std::string(list.label).find(only) == std::string::npos) continue;
              const Figure f = list_once(page, list, std::chrono::seconds(settle_seconds));
              std::printf(
                  "round %d  %-48s %7.0f ms  peak window %6.1f + web %6.1f = %6.1f MiB  "
                  "%lds after: %6.1f MiB (%+.1f over idle)%s\n",
                  r + 1, list.label, f.seconds * 1e3, f.peak.window, f.peak.web, f.peak.both(),
                  settle_seconds, f.after.both(), f.after.both() - idle.both(),
                  f.shown ? "" : "  (the page did not settle)");
              std::fflush(stdout);
              figures[list.label].push_back(f);
            }
          }
          window->quit(0);
        });
      });
    };
    const int status = ferrovane::desktop::shell::run(std::move(options));
    if (driver.joinable()) driver.join();
    if (!signed_in) return status == 0 ? 1 : status;

    std::printf(
        "\nthe window's long lists through the real pages (medians of %d rounds; idle window "
        "%.1f + web process %.1f = %.1f MiB; %s):\n",
        rounds, idle.window, idle.web, idle.both(), fb::load_average().c_str());
    bool met = true;
    for (const auto& list : kLists) {
      if (std::string(list.label).find(only) == std::string::npos) continue;
      const auto& runs = figures[list.label];
      auto of = [&](auto field) {
        std::vector<double> v;
        for (const auto& f : runs) v.push_back(field(f));
        return fb::median(v);
      };
      const double open = of([](const Figure& f) { return f.peak.both(); });
      const double after = of([](const Figure& f) { return f.after.both(); }) - idle.both();
      const bool shown =
          std::all_of(runs.begin(), runs.end(), [](const Figure& f) { return f.shown; });
      const bool ok = shown && open < kOpenGoalMib && after < kAfterGoalMib;
      met = met && ok;
      std::printf(
          "%-48s %7.0f ms  open: window %6.1f + web %6.1f = %6.1f MiB (goal under %.0f)  %lds "
          "after: %+6.1f MiB over idle (goal under +%.0f)  %s\n",
          list.label, of([](const Figure& f) { return f.seconds * 1e3; }),
          of([](const Figure& f) { return f.peak.window; }),
          of([](const Figure& f) { return f.peak.web; }), open, kOpenGoalMib, settle_seconds, after,
          kAfterGoalMib, ok ? "met" : (shown ? "MISSED" : "MISSED (did not settle)"));
    }
    std::printf("window's goal: %s\n", met ? "met" : "MISSED");
    fb::remove_bench_dir();
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_window: %s\n", e.what());
    return 1;
  }
}
