// The prepared workspaces of browser tests: the real program, with the real
// cloud stand-in as its cloud, provisions a workspace, signs its owner in and
// lets the first sync end; then the stand-in stops and the program creates the
// products (none with --products 0) through its own bridge, as a page would,
// each one a catalog_create_product with its unit profile, audit and outbox
// rows. What the program leaves (its home: database, key, device id,
// configuration) and the stand-in's state file make the template; a test
// copies both and starts from them.
//
//   fv_e2e_product_template --program build/src/ferrovane --out DIR [--products N]
//
// DIR/home is the program's home, DIR/standin-state.json the stand-in's state
// and DIR/owner.json the owner's email and password. DIR/made-from names the
// programs it was made with: a template made by the same programs is kept,
// so it is made once per build.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cloud_standin.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using ferrovane::testing::BridgeClient;
using ferrovane::testing::CloudStandin;
using ferrovane::testing::ProgramRun;

constexpr const char* kSlug = "wholesale-tiles";
// provision_and_sign_in's owner.
constexpr const char* kPassword = "corner-pass-1";
// The product the test searches for, and its number.
constexpr int kNamed = 12'345;
constexpr int kClients = 4;
constexpr std::size_t kInFlight = 4;

// A program's identity for the template: path, size and modification time.
std::string identity(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << fs::canonical(file).string() << " " << st.st_size << " " << st.st_mtim.tv_sec << "."
      << st.st_mtim.tv_nsec;
  return out.str();
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

json value_of(const json& reply, const std::string& what) {
  if (!reply.value("ok", false)) throw std::runtime_error(what + " was refused: " + reply.dump());
  return reply["value"];
}

std::string sku_of(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "ART-%05d", i);
  return text;
}

json product_request(int i, const std::string& unit_id) {
  const std::string sku = sku_of(i);
  return {
      {"req",
       {{"sku", sku},
        {"name", i == kNamed ? std::string("Galvanised ridge cap") : "Article " + sku.substr(4)},
        {"status", "active"},
        {"uom",
         {{"stockUnitId", unit_id}, {"stockUom", "PC"}, {"purchaseUom", "PC"}, {"salesUom", "PC"}}},
        {"costPrice", "10"},
        {"sellPrice", "15"}}}};
}

// Waits until no sync cycle runs and nothing waits in the outbox.
void wait_for_sync_to_settle(BridgeClient& client) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    const json status = value_of(client.call("get_sync_status"), "get_sync_status");
    if (!status.value("isSyncing", true) && status.value("outboxCount", -1) == 0) return;
    std::this_thread::sleep_for(100ms);
  }
  throw std::runtime_error("the first sync did not end within two minutes");
}

// Creates products [0, count) over several bridge connections, a few calls in
// flight on each; returns the numbers whose creation was refused.
std::vector<int> create_products(const ProgramRun& program, int count, const std::string& unit_id) {
  std::mutex mutex;
  int next = 0;
  std::vector<int> refused;
  std::vector<std::string> errors;
  auto worker = [&] {
    try {
      BridgeClient client(program.port(), program.token());
      client.read_envelopes_only();
      std::deque<std::pair<long long, int>> pending;
      for (;;) {
        while (pending.size() < kInFlight) {
          int i = 0;
          {
            std::lock_guard lock(mutex);
            if (next == count) break;
            i = next++;
          }
          pending.emplace_back(
              client.send_call("catalog_create_product", product_request(i, unit_id)), i);
        }
        if (pending.empty()) return;
        const auto [id, i] = pending.front();
        pending.pop_front();
        const auto reply = client.reply_to(id, 60s);
        if (!reply) throw std::runtime_error("no answer to the creation of " + sku_of(i));
        if (!reply->value("ok", false)) {
          std::lock_guard lock(mutex);
          refused.push_back(i);
        }
      }
    } catch (const std::exception& e) {
      std::lock_guard lock(mutex);
      errors.emplace_back(e.what());
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  if (!errors.empty()) throw std::runtime_error(errors.front());
  return refused;
}

// A creation refused on a busy machine is made again once its SKU is known to be absent.
void create_missing(BridgeClient& client, const std::vector<int>& refused,
                    const std::string& unit_id) {
  if (refused.empty()) return;
  std::set<std::string> skus;
  for (const auto& p :
       value_of(client.call("catalog_list_products", {{"filter", json::object()}}, 120s),
                "catalog_list_products"))
    skus.insert(p.value("sku", ""));
  for (const int i : refused) {
    if (skus.count(sku_of(i)) != 0) continue;
    value_of(client.call("catalog_create_product", product_request(i, unit_id)),
             "catalog_create_product " + sku_of(i));
  }
}

// The unit PC and products [0, count) of it.
void create_catalogue(BridgeClient& client, const ProgramRun& program, int count) {
  const json unit = value_of(client.call("catalog_create_uom_unit", {{"req",
                                                                      {{"code", "PC"},
                                                                       {"name", "Piece"},
                                                                       {"symbol", "pc"},
                                                                       {"dimensionKind", "count"},
                                                                       {"status", "active"},
                                                                       {"precisionScale", 0}}}}),
                             "catalog_create_uom_unit");
  const std::string unit_id = unit.at("id").get<std::string>();
  const auto started = std::chrono::steady_clock::now();
  create_missing(client, create_products(program, count, unit_id), unit_id);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("created %d products in %.1f s\n", count, seconds);
}

void make_template(const fs::path& program_file, const fs::path& work, int count) {
  fs::create_directories(work / "home");
  CloudStandin standin({"--state", (work / "standin-state.json").string()});
  ProgramRun program(program_file, work / "home", {standin.base_url(), 0});
  BridgeClient client(program.port(), program.token());
  ferrovane::testing::provision_and_sign_in(client, standin.provision_code(), kSlug);
  // What the set-up page records once the workspace is provisioned: a signed-out device then
  // opens on the sign-in page, not on the set-up form.
  json prefs = value_of(client.call("foundation_get_runtime_preferences"),
                        "foundation_get_runtime_preferences");
  prefs["setupCompleted"] = true;
  value_of(client.call("foundation_save_runtime_preferences", {{"prefs", prefs}}),
           "foundation_save_runtime_preferences");
  wait_for_sync_to_settle(client);
  // Offline from here: the products wait in the outbox, as they would after a day without the
  // cloud, and go up in the test's first cycles.
  if (standin.stop() != 0) throw std::runtime_error("the stand-in did not stop cleanly");
  if (count > 0) create_catalogue(client, program, count);
  if (const int status = program.stop(); status != 0)
    throw std::runtime_error("the program ended with " + std::to_string(status) + "\n" +
                             program.output());
  // provision_and_sign_in's workspace and owner.
  std::ofstream(work / "owner.json") << json{{"email", std::string("owner@") + kSlug + ".test"},
                                             {"password", kPassword},
                                             {"companyName", "Corner Shop"},
                                             {"slug", kSlug},
                                             {"fullName", "Nadia Owner"}}
                                            .dump()
                                     << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path program_file;
  fs::path out;
  int count = 20'000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--program")
      program_file = argv[i + 1];
    else if (arg == "--out")
      out = fs::absolute(argv[i + 1]);  // the program takes only absolute XDG folders
    else if (arg == "--products")
      count = std::stoi(argv[i + 1]);
  }
  if (program_file.empty() || out.empty() || (count != 0 && count <= kNamed)) {
    std::cerr << "usage: fv_e2e_product_template --program PATH --out DIR [--products 0 | N > "
              << kNamed << "]\n";
    return 2;
  }
  try {
    const std::string made_from = identity(program_file) + "\n" +
                                  identity(CloudStandin::program_path()) + "\n" +
                                  identity("/proc/self/exe") + "\n" + std::to_string(count) + "\n";
    if (fs::exists(out / "made-from") && read_text(out / "made-from") == made_from) {
      std::printf("the template in %s is up to date\n", out.c_str());
      return 0;
    }
    const fs::path work = out.string() + ".work";
    fs::remove_all(work);
    make_template(program_file, work, count);
    std::ofstream(work / "made-from") << made_from;
    fs::remove_all(out);
    fs::rename(work, out);
    std::printf("made the template in %s\n", out.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "fv_e2e_product_template: " << e.what() << "\n";
    return 1;
  }
}
