// The products page's two reads through the real program, on a catalogue of
// 100,000 products as sync leaves it.
//
// The workspace is the one fv_e2e_product_template makes with --products
// 100000 (the first product made through the program's own bridge, the
// others sent to the cloud by another device of the owner and downloaded by
// the program's sync): the program's home and the stand-in's state are
// copied from it, and the program and the stand-in are started on the copies.
// The template is made before the first run (minutes) and kept in
// build/e2e-templates/products-100000 while the programs that made it are
// unchanged; FV_BENCH_TEMPLATE names another one.
//
// Then, through the program's loopback bridge, as the products page asks:
// the unfiltered catalog_list_products (goal under 500 ms, the program's
// resident memory under 150 MiB) and a search (goal under 5 ms). Each call
// waits for its whole reply; the client reads only each reply's envelope, so
// the time is the program's and the transfer's. Printed: the median, lowest
// and highest time of each, the program's CPU per call, its resident memory
// before the lists and its peak, the products and matches each answer held,
// the database's size and the load average.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "rounds.hpp"
#include "support/cloud_standin.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using ferrovane::testing::BridgeClient;
using ferrovane::testing::CloudStandin;
using ferrovane::testing::ProgramRun;
using ferrovane::testing::TempDir;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kProducts = 100'000;
constexpr int kListCalls = 9;
constexpr int kSearchCalls = 101;
constexpr double kListGoalMs = 500;
constexpr double kListMemoryGoalMib = 150;
constexpr double kSearchGoalMs = 5;
// The template's product names are "Article 00000" to "Article 99999": this
// search matches the 100 of "Article 00100" to "Article 00199".
constexpr const char* kSearchText = "Article 001";

fs::path template_dir() {
  if (const char* given = std::getenv("FV_BENCH_TEMPLATE"); given != nullptr && *given != '\0')
    return given;
  return fs::path(FV_BUILD_DIR) / "e2e-templates" / ("products-" + std::to_string(kProducts));
}

// Makes the template unless one made by the same programs is there.
void make_template(const fs::path& dir) {
  if (std::getenv("FV_BENCH_TEMPLATE") != nullptr) {
    if (!fs::exists(dir / "made-from")) throw std::runtime_error("no template in " + dir.string());
    return;
  }
  std::printf("making (or keeping) the %d-product workspace in %s\n", kProducts, dir.c_str());
  std::fflush(stdout);
  const std::string command = std::string("'") + FV_TEMPLATE_MAKER + "' --program '" +
                              FV_PROGRAM_BIN + "' --out '" + dir.string() + "' --products " +
                              std::to_string(kProducts) + " > '" + dir.string() + ".log' 2>&1";
  fs::create_directories(dir.parent_path());
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("the template was not made: see " + dir.string() + ".log");
}

// The template's home without what belongs to the run that made it (its
// runtime folder, log and output).
void copy_home(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (name == "run" || name == ".ferrovane" || name == "program-output.txt") continue;
    fs::copy(entry.path(), to / name, fs::copy_options::recursive);
  }
}

json value_of(const json& reply, const std::string& what) {
  if (!reply.value("ok", false)) throw std::runtime_error(what + " was refused: " + reply.dump());
  return reply["value"];
}

struct Timed {
  std::vector<double> ms;
  double cpu_ms_per_call = 0;
};

void print_times(const char* label, const Timed& t, double goal_ms) {
  const auto [lo, hi] = std::minmax_element(t.ms.begin(), t.ms.end());
  const double median = fb::median(t.ms);
  std::printf(
      "%-20s median %8.2f ms (%zu calls, %.2f-%.2f ms), program CPU %.2f ms per call; goal "
      "under %.0f ms: %s\n",
      label, median, t.ms.size(), *lo, *hi, t.cpu_ms_per_call, goal_ms,
      median < goal_ms ? "met" : "MISSED");
}

int run() {
  const fs::path made = template_dir();
  make_template(made);

  TempDir scratch;
  copy_home(made / "home", scratch / "home");
  fs::copy_file(made / "standin-state.json", scratch / "standin-state.json");
  const json owner = json::parse(std::ifstream(made / "owner.json"));

  CloudStandin standin({"--state", (scratch / "standin-state.json").string()});
  ProgramRun program(FV_PROGRAM_BIN, scratch / "home", {standin.base_url(), 0});
  BridgeClient client(program.port(), program.token());
  for (int i = 0;; ++i) {
    if (client.call("await_app_ready")["ok"].get<bool>()) break;
    if (i == 200) throw std::runtime_error("the program did not get ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  value_of(client.call("auth_login", {{"input",
                                       {{"email", owner["email"]},
                                        {"password", owner["password"]},
                                        {"rememberDevice", true}}}}),
           "auth_login");
  // The start's sync cycle (nothing new to pull) ends before the reads are timed.
  for (int i = 0; i < 600; ++i) {
    const json status = value_of(client.call("get_sync_status"), "get_sync_status");
    if (!status.value("isSyncing", true) && status.value("outboxCount", -1) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  const double peak_at_start = fb::status_mib("VmHWM", static_cast<long>(program.pid()));
  const double resident_at_start = fb::status_mib("VmRSS", static_cast<long>(program.pid()));
  const json list_args = {{"filter", json::object()}};
  const json search_args = {{"filter", {{"search", kSearchText}}}};
  // One decoded answer of each, for what they hold.
  const std::size_t listed =
      value_of(client.call("catalog_list_products", list_args, std::chrono::seconds(120)),
               "catalog_list_products")
          .size();
  const std::size_t matched =
      value_of(client.call("catalog_list_products", search_args), "the search").size();
  const double resident_before = fb::status_mib("VmRSS", static_cast<long>(program.pid()));

  client.read_envelopes_only();
  auto timed = [&](const json& args, int calls) {
    Timed t;
    const double cpu_before = fb::process_cpu(program.pid());
    for (int i = 0; i < calls; ++i) {
      const auto t0 = Clock::now();
      const json reply = client.call("catalog_list_products", args, std::chrono::seconds(120));
      t.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!reply.value("ok", false)) throw std::runtime_error("a timed list was refused");
    }
    t.cpu_ms_per_call = (fb::process_cpu(program.pid()) - cpu_before) * 1e3 / calls;
    return t;
  };
  const Timed lists = timed(list_args, kListCalls);
  const double peak_after_lists = fb::status_mib("VmHWM", static_cast<long>(program.pid()));
  const Timed searches = timed(search_args, kSearchCalls);

  std::printf("\nthe real program, %zu products downloaded by sync; %s at the end\n", listed,
              fb::load_average().c_str());
  print_times("unfiltered list", lists, kListGoalMs);
  char label[64];
  std::snprintf(label, sizeof label, "search (%zu found)", matched);
  print_times(label, searches, kSearchGoalMs);
  std::printf(
      "program resident memory: %.1f MiB signed in and synced (peak so far %.1f MiB), %.1f MiB "
      "after one decoded list and search, peak %.1f MiB (goal under %.0f MiB: %s)\n",
      resident_at_start, peak_at_start, resident_before, peak_after_lists, kListMemoryGoalMib,
      peak_after_lists < kListMemoryGoalMib ? "met" : "MISSED");
  std::printf("database: %.1f MiB\n", fb::database_mib(program.database_path()));
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_program_catalog: %s\n", e.what());
    return 1;
  }
}
