// The real program's loopback bridge under concurrent clients.
//
// The program runs without a display in a scratch home with the cloud
// stand-in, signed in as a new workspace's owner, with 2,000 products. Then
// 1, 4 and 16 WebSocket clients (one thread each) each make a fixed number of
// calls, alternating catalog_create_product and an unfiltered
// catalog_list_products, every call waiting for its answer before the next.
//
// The three runs take turns, three rounds of them (rounds.hpp). Printed per
// run: calls/s over all clients, p50 and p99 of each command, and the program's
// peak resident memory; after the rounds: the median calls/s, the median of the
// rounds' scaling ratios, and the p99s over every round's calls. The clients
// read only each reply's envelope (id and ok), not its value. Quote a run
// pinned to one core under its lock (flock /work/timing-12.lock taskset -c 12
// build/bench/bench_bridge): the program, the stand-in and the clients then
// share that core. With FV_BENCH_PROGRAM_CPUS set (a list such as "11" or
// "11,12"), the program is started on those cores (it sizes its command runtime
// from the cores it may use, as on a machine with that many) and every thread
// of it is kept there, and the clients and the stand-in stay where the bench
// was started (taskset -c 12 with the program on 11: each has a core of its
// own). The figure the goal is read from: FV_BENCH_PROGRAM_CPUS=12,13 taskset
// -c 0-10, the program on 2 cores, the smallest machine it is built for. Goal:
// reads scale with clients (the database's readers run in parallel, only writes
// take turns), so 16 clients should make at least 1.5 times the calls/s of one;
// p99 under 100 ms.
//
// After the rounds, a quick command (get_sync_status) alone, then beside slow
// work: 4 clients listing every product over and over, 4 clients making
// database backups (each through the save dialog, answered by the bridge's
// scripted pick), and 4 clients whose commands run on the blocking pool where
// the program has them (kBlockingCommands). Printed: the quick command's p50
// and p99 alone and beside them, and the slow calls' own medians. Goal: the
// quick command's p99 beside the slow work stays under 100 ms (slow work waits
// on the blocking pool or a dialog, never on a command worker).
#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "rounds.hpp"
#include "support/cloud_standin.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using ferrovane::testing::BridgeClient;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kSeeded = 2'000;
constexpr int kCallsPerClient = 40;
// The one client makes as many calls as four do, so that its rate, the
// scaling ratio's divisor, is not read from a third of a second.
constexpr int kSingleClientCalls = 160;

int calls_per_client(int clients) {
  return clients == 1 ? kSingleClientCalls : kCallsPerClient;
}
constexpr double kScalingFloor = 1.5;
constexpr double kP99GoalMs = 100.0;

// The cores FV_BENCH_PROGRAM_CPUS lists; empty when it is not set.
std::optional<cpu_set_t> program_cores() {
  const char* list = std::getenv("FV_BENCH_PROGRAM_CPUS");
  if (list == nullptr || *list == '\0') return std::nullopt;
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream cores(list);
  for (std::string core; std::getline(cores, core, ',');) CPU_SET(std::stoi(core), &set);
  return set;
}

// While it is held, this thread runs on the program's cores, so that the
// program started meanwhile sees only those from its first instruction (its
// runtime sizes itself from them); restore() puts the bench's own cores back.
class ChildCores {
 public:
  ChildCores() {
    const auto cores = program_cores();
    if (!cores) return;
    if (sched_getaffinity(0, sizeof own_, &own_) != 0 ||
        sched_setaffinity(0, sizeof *cores, &*cores) != 0)
      throw std::runtime_error("cannot move the bench onto the program's cores");
    moved_ = true;
  }
  void restore() {
    if (moved_ && sched_setaffinity(0, sizeof own_, &own_) != 0)
      throw std::runtime_error("cannot move the bench back onto its cores");
    moved_ = false;
  }

 private:
  cpu_set_t own_{};
  bool moved_ = false;
};

struct World {
  ferrovane::testing::TempDir home;
  ferrovane::testing::CloudStandin standin;
  ChildCores child_cores;
  ferrovane::testing::ProgramRun program;
  std::string unit_id;
  int next_sku = 0;
  std::mutex sku_mutex;

  World() : program(FV_PROGRAM_BIN, home.path(), {standin.base_url(), 0}) {
    child_cores.restore();
    BridgeClient c(program.port(), program.token());
    ferrovane::testing::provision_and_sign_in(c, standin.provision_code(), "bench-shop");
    // A new workspace has no units yet: the piece unit first.
    auto unit = c.call("catalog_create_uom_unit", {{"req",
                                                    {{"code", "PC"},
                                                     {"name", "Piece"},
                                                     {"symbol", "pc"},
                                                     {"dimensionKind", "count"},
                                                     {"status", "active"},
                                                     {"precisionScale", 0}}}});
    if (!unit["ok"].get<bool>()) throw std::runtime_error("no unit: " + unit.dump());
    unit_id = unit["value"]["id"];
    for (int i = 0; i < kSeeded; ++i) {
      auto reply = c.call("catalog_create_product", {{"req", product()}});
      if (!reply["ok"].get<bool>()) throw std::runtime_error("seed failed: " + reply.dump());
    }
  }

  json product() {
    int n = 0;
    {
      std::lock_guard lock(sku_mutex);
      n = next_sku++;
    }
    return json{
        {"sku", "B-" + std::to_string(n)},
        {"name", "Bolt " + std::to_string(n)},
        {"uom",
         {{"stockUnitId", unit_id}, {"stockUom", "PC"}, {"purchaseUom", "PC"}, {"salesUom", "PC"}}},
        {"costPrice", "12.5"},
        {"sellPrice", "20"}};
  }

  // Peak resident memory of the program, in MiB.
  double peak_mib() const {
    return ferrovane::bench::status_mib("VmHWM", static_cast<long>(program.pid()));
  }
};

// Moves every thread the program has onto the cores FV_BENCH_PROGRAM_CPUS
// lists (threads it starts later inherit their starter's cores).
void pin_program(pid_t pid) {
  const auto cores = program_cores();
  if (!cores) return;
  const cpu_set_t set = *cores;
  const char* list = std::getenv("FV_BENCH_PROGRAM_CPUS");
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const pid_t tid = std::stoi(task.path().filename().string());
    if (sched_setaffinity(tid, sizeof set, &set) != 0)
      throw std::runtime_error("cannot pin the program's thread " + std::to_string(tid));
  }
  std::printf("program %d pinned to cores %s\n", static_cast<int>(pid), list);
  std::fflush(stdout);
}

World& world() {
  static World w;
  static const bool pinned = (pin_program(w.program.pid()), true);
  (void)pinned;
  return w;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// What each run measured, by number of clients: calls/s per round, in
// round order, and every call's latency over all rounds.
struct Measured {
  std::vector<double> calls_per_s;
  std::vector<double> creates_ms;
  std::vector<double> lists_ms;
};
std::map<int, Measured> g_measured;

void run_clients(benchmark::State& state, int clients) {
  World& w = world();
  std::vector<double> creates;
  std::vector<double> lists;
  int failures = 0;
  double seconds = 0;
  const double cpu_before = ferrovane::bench::process_cpu(w.program.pid());
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&] {
        BridgeClient client(w.program.port(), w.program.token());
        // The clients share the program's core when the run is pinned: they
        // read each reply's envelope only, so the times are the program's.
        client.read_envelopes_only();
        std::vector<double> mine_create;
        std::vector<double> mine_list;
        int mine_failures = 0;
        for (int i = 0; i < calls_per_client(clients); ++i) {
          const bool create = i % 2 == 0;
          const auto t0 = Clock::now();
          auto reply = create ? client.call("catalog_create_product", {{"req", w.product()}})
                              : client.call("catalog_list_products", {{"filter", json::object()}});
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
          (create ? mine_create : mine_list).push_back(ms);
          if (!reply["ok"].get<bool>()) ++mine_failures;
        }
        std::lock_guard lock(mutex);
        creates.insert(creates.end(), mine_create.begin(), mine_create.end());
        lists.insert(lists.end(), mine_list.begin(), mine_list.end());
        failures += mine_failures;
      });
    }
    for (auto& t : threads) t.join();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
  }
  const double calls = static_cast<double>(clients) * calls_per_client(clients);
  auto& kept = g_measured[clients];
  kept.calls_per_s.push_back(calls / seconds);
  kept.creates_ms.insert(kept.creates_ms.end(), creates.begin(), creates.end());
  kept.lists_ms.insert(kept.lists_ms.end(), lists.begin(), lists.end());
  state.counters["calls_per_s"] = calls / seconds;
  // The program's CPU per call and the share of the run's wall time it kept
  // cores busy (1.0: one core all the time).
  const double cpu = ferrovane::bench::process_cpu(w.program.pid()) - cpu_before;
  state.counters["program_cpu_ms_per_call"] = cpu * 1e3 / calls;
  state.counters["program_cores_busy"] = cpu / seconds;
  state.counters["create_p50_ms"] = percentile(creates, 0.50);
  state.counters["create_p99_ms"] = percentile(creates, 0.99);
  state.counters["list_p50_ms"] = percentile(lists, 0.50);
  state.counters["list_p99_ms"] = percentile(lists, 0.99);
  state.counters["peak_MiB"] = w.peak_mib();
  state.counters["failures"] = failures;
}

// 1, 4 and 16 clients in turn, round after round ("clients:16/round:01"):
// the machine's speed drifts over seconds on a shared host, and a ratio of
// two runs far apart in time reads that drift. The scaling is the median of
// each round's 16-client rate over the same round's one-client rate, and the
// p99s are taken over the calls of every round together.
constexpr int kRounds = 3;
const bool registered = [] {
  std::vector<ferrovane::bench::Side> sides;
  for (int clients : {1, 4, 16}) {
    sides.push_back({"clients:" + std::to_string(clients), [clients](const std::string& run) {
                       return benchmark::RegisterBenchmark(
                                  run.c_str(),
                                  [clients](benchmark::State& s) { run_clients(s, clients); })
                           ->Iterations(1)
                           ->UseManualTime()
                           ->Unit(benchmark::kMillisecond);
                     }});
  }
  ferrovane::bench::register_rounds(sides, kRounds);
  return true;
}();

// Commands whose work runs on the program's blocking pool, with their
// arguments; called in turn by the blocking clients.
const std::vector<std::pair<std::string, json>> kBlockingCommands = {
    {"generate_qr_png", {{"value", std::string(1200, 'q')}}},
    {"printing_list_printers", json::object()},
};

struct QuickFigures {
  std::vector<double> alone_ms;
  std::vector<double> busy_ms;
  std::vector<double> list_ms;
  std::vector<double> backup_ms;
  std::vector<double> blocking_ms;
  int failures = 0;
};

std::vector<double> quick_calls(World& w, int calls) {
  BridgeClient client(w.program.port(), w.program.token());
  client.read_envelopes_only();
  std::vector<double> out;
  for (int i = 0; i < calls; ++i) {
    const auto t0 = Clock::now();
    client.call("get_sync_status");
    out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return out;
}

QuickFigures quick_beside_slow_work(bool with_blocking) {
  World& w = world();
  QuickFigures f;
  constexpr int kQuickCalls = 200;
  f.alone_ms = quick_calls(w, kQuickCalls);
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<std::thread> slow;
  const auto backups = w.home.path() / "bench-backups";
  std::filesystem::create_directories(backups);
  auto timed = [&](std::vector<double>& into, const std::function<bool(BridgeClient&, int)>& one) {
    return std::thread([&, one] {
      BridgeClient client(w.program.port(), w.program.token());
      client.read_envelopes_only();
      for (int i = 0; !stop; ++i) {
        const auto t0 = Clock::now();
        const bool ok = one(client, i);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::lock_guard lock(mutex);
        into.push_back(ms);
        if (!ok) ++f.failures;
      }
    });
  };
  for (int c = 0; c < 4; ++c) {
    slow.push_back(timed(f.list_ms, [](BridgeClient& client, int) {
      return client.call("catalog_list_products", {{"filter", json::object()}})["ok"].get<bool>();
    }));
    slow.push_back(timed(f.backup_ms, [&backups, c](BridgeClient& client, int i) {
      const auto file = backups / ("b-" + std::to_string(c) + "-" + std::to_string(i) + ".db");
      // The dialog takes the next scripted pick, whichever backup opens it.
      client.call("plugin:dialog|script_next_pick", {{"path", file.string()}});
      const bool ok =
          client.call("backup_database", {{"passphrase", "bench-passphrase"}})["ok"].get<bool>();
      std::error_code ec;
      std::filesystem::remove(file, ec);
      return ok;
    }));
    if (with_blocking && !kBlockingCommands.empty()) {
      slow.push_back(timed(f.blocking_ms, [](BridgeClient& client, int i) {
        const auto& [cmd, args] =
            kBlockingCommands[static_cast<std::size_t>(i) % kBlockingCommands.size()];
        return client.call(cmd, args)["ok"].get<bool>();
      }));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the slow work under way
  f.busy_ms = quick_calls(w, kQuickCalls);
  stop = true;
  for (auto& t : slow) t.join();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fb = ferrovane::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_measured.count(1) || !g_measured.count(16)) return 0;
  std::printf(
      "\n%d products at the start, each create adding one; %d calls per client (one client: "
      "%d), creates and unfiltered lists alternating; %d rounds; %s at the end\n",
      kSeeded, kCallsPerClient, kSingleClientCalls, kRounds, fb::load_average().c_str());
  for (const auto& [clients, kept] : g_measured) {
    const auto [lo, hi] = std::minmax_element(kept.calls_per_s.begin(), kept.calls_per_s.end());
    std::printf("  %2d client(s): %7.1f calls/s (median; rounds %.1f-%.1f)\n", clients,
                fb::median(kept.calls_per_s), *lo, *hi);
  }
  const auto& one = g_measured[1].calls_per_s;
  const auto& sixteen = g_measured[16].calls_per_s;
  std::vector<double> ratios;
  for (std::size_t r = 0; r < one.size() && r < sixteen.size(); ++r)
    ratios.push_back(sixteen[r] / one[r]);
  const auto [rlo, rhi] = std::minmax_element(ratios.begin(), ratios.end());
  const double ratio = fb::median(ratios);
  std::printf("16 clients / 1 client: %.2fx, median of the rounds (%.2f-%.2f; floor %.2fx) %s\n",
              ratio, *rlo, *rhi, kScalingFloor, ratio >= kScalingFloor ? "ok" : "BELOW FLOOR");
  const double create_p99 = percentile(g_measured[16].creates_ms, 0.99);
  const double list_p99 = percentile(g_measured[16].lists_ms, 0.99);
  std::printf(
      "16 clients p99 over %zu creates and %zu lists: create %.1f ms, list %.1f ms (goal under "
      "%.0f ms) %s\n",
      g_measured[16].creates_ms.size(), g_measured[16].lists_ms.size(), create_p99, list_p99,
      kP99GoalMs, create_p99 < kP99GoalMs && list_p99 < kP99GoalMs ? "met" : "MISSED");
  // Beside slow commands and open dialogs only, then with the blocking-pool clients as well: the
  // difference is what the blocking work costs a quick command.
  for (const bool with_blocking : {false, true}) {
    const QuickFigures quick = quick_beside_slow_work(with_blocking);
    std::printf(
        "quick command (get_sync_status), %zu calls: alone p50 %.2f ms p99 %.2f ms; beside slow "
        "work%s p50 %.2f ms p99 %.2f ms (goal p99 under %.0f ms) %s\n",
        quick.busy_ms.size(), percentile(quick.alone_ms, 0.5), percentile(quick.alone_ms, 0.99),
        with_blocking ? " and blocking-pool calls" : "", percentile(quick.busy_ms, 0.5),
        percentile(quick.busy_ms, 0.99), kP99GoalMs,
        percentile(quick.busy_ms, 0.99) < kP99GoalMs ? "met" : "MISSED");
    std::printf(
        "  slow work meanwhile: %zu unfiltered lists (median %.1f ms), %zu backups (median %.1f "
        "ms), %zu blocking-pool calls (median %.1f ms), %d failed; %s\n",
        quick.list_ms.size(), fb::median(quick.list_ms), quick.backup_ms.size(),
        fb::median(quick.backup_ms), quick.blocking_ms.size(),
        quick.blocking_ms.empty() ? 0.0 : fb::median(quick.blocking_ms), quick.failures,
        fb::load_average().c_str());
  }
  std::printf("program peak memory: %.1f MiB\n", world().peak_mib());
  return 0;
}
