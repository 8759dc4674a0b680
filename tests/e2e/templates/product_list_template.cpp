// The prepared workspaces of browser tests: the real program, with the real
// cloud stand-in as its cloud, provisions a workspace, signs its owner in and
// lets the first sync end. With products (none with --products 0) the
// catalogue then comes as a catalogue kept on another device does: the
// program creates the unit and the first product through its own bridge, as a
// page would (catalog_create_product with its unit profile and audit rows),
// and sends them up; another device of the owner sends the cloud the other
// products as copies of the rows the program sent, under ids and numbers of
// their own; and the program's next sync cycle downloads them. What the
// program leaves (its home: database, key, device id, configuration) and the
// stand-in's state make the template; a test copies both and starts from them.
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
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "domain/shared/uuid.hpp"
#include "support/cloud_standin.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using ferrovane::domain::shared::Uuid;
using ferrovane::testing::BridgeClient;
using ferrovane::testing::CloudStandin;
using ferrovane::testing::ProgramRun;

constexpr const char* kSlug = "wholesale-tiles";
// provision_and_sign_in's owner.
constexpr const char* kPassword = "corner-pass-1";
// The product the test searches for, and its number.
constexpr int kNamed = 12'345;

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

std::string name_of(int i) {
  return i == kNamed ? std::string("Galvanised ridge cap") : "Article " + sku_of(i).substr(4);
}

json product_request(int i, const std::string& unit_id) {
  const std::string sku = sku_of(i);
  return {
      {"req",
       {{"sku", sku},
        {"name", name_of(i)},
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
  throw std::runtime_error("the sync did not settle within two minutes");
}

// The stand-in's test controls and its sync API, over HTTP.
class Cloud {
 public:
  explicit Cloud(const CloudStandin& standin) : http_(standin.host(), standin.port()) {
    http_.set_read_timeout(120, 0);
    for (const auto& [k, v] : standin.control_headers()) control_.emplace(k, v);
  }

  // The workspace's synchronised rows, in the order the cloud took them.
  json rows() {
    const auto answer = http_.Get("/__standin/sync/rows", control_);
    if (!answer || answer->status != 200) throw std::runtime_error("cannot read the cloud's rows");
    const json tenants = json::parse(answer->body).at("tenants");
    if (tenants.size() != 1) throw std::runtime_error("the cloud holds more than one workspace");
    return tenants[0];
  }

  // Signs the owner in on another device of the workspace.
  void sign_in_elsewhere(const std::string& email) {
    const json login = {{"email", email},
                        {"password", kPassword},
                        {"deviceName", "Back office"},
                        {"deviceId", kOtherDevice},
                        {"deviceFingerprint", kOtherDevice},
                        {"platform", "windows"}};
    const auto answer = http_.Post("/v1/auth/login", login.dump(), "application/json");
    if (!answer || answer->status != 200)
      throw std::runtime_error("the other device was not signed in");
    bearer_ = {{"Authorization",
                "Bearer " + json::parse(answer->body)["data"]["accessToken"].get<std::string>()}};
  }

  // Sends the changes from the other device, as many in one push as the cloud takes.
  void push(const json& changes) {
    constexpr std::size_t kMostInOnePush = 1000;
    for (std::size_t at = 0; at < changes.size(); at += kMostInOnePush) {
      json part = json::array();
      for (std::size_t i = at; i < std::min(changes.size(), at + kMostInOnePush); ++i)
        part.push_back(changes[i]);
      const auto answer =
          http_.Post("/v1/sync/push", bearer_, json{{"changes", part}}.dump(), "application/json");
      if (!answer || answer->status != 200)
        throw std::runtime_error("a push of the other device failed: " +
                                 (answer ? answer->body : std::string("no answer")));
      const json reply = json::parse(answer->body);
      for (const auto& result : reply["data"]["results"]) {
        if (result.value("status", "") != "accepted")
          throw std::runtime_error("the cloud refused a copied row: " + result.dump());
      }
    }
  }

 private:
  static constexpr const char* kOtherDevice = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810e2e";
  httplib::Client http_;
  httplib::Headers control_;
  httplib::Headers bearer_;
};

// Every text in `value` with each `from` replaced by its `to`.
json replaced(json value, const std::vector<std::pair<std::string, std::string>>& swaps) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    for (const auto& [from, to] : swaps) {
      for (std::size_t at = text.find(from); at != std::string::npos;
           at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    return text;
  }
  if (value.is_object() || value.is_array()) {
    for (auto& member : value) member = replaced(member, swaps);
  }
  return value;
}

// The rows the cloud holds for product 0 (its product row and every row that
// names the product), in the order the cloud took them.
std::vector<json> rows_of_first_product(const json& tenant) {
  std::string product_id;
  for (const auto& row : tenant.at("rows")) {
    if (row.at("table") == "products" && row.at("data").value("sku", "") == sku_of(0))
      product_id = row.at("id").get<std::string>();
  }
  if (product_id.empty()) throw std::runtime_error("the cloud did not get the first product");
  std::vector<json> rows;
  for (const auto& row : tenant.at("rows")) {
    if (row.at("id") == product_id || row.at("data").dump().find(product_id) != std::string::npos)
      rows.push_back(row);
  }
  return rows;
}

// Products [1, count) as creations of the other device: copies of product
// 0's rows, each row under an id of its own and each product under its own
// SKU and name.
json copied_products(const std::vector<json>& first, const std::string& tenant_id, int count) {
  json changes = json::array();
  for (int i = 1; i < count; ++i) {
    std::vector<std::pair<std::string, std::string>> swaps;
    for (const auto& row : first)
      swaps.emplace_back(row.at("id").get<std::string>(), Uuid::now_v7().to_string());
    swaps.emplace_back(sku_of(0), sku_of(i));
    swaps.emplace_back(name_of(0), name_of(i));
    for (const auto& row : first) {
      json data = replaced(row.at("data"), swaps);
      data.erase("version");
      data["tenant_id"] = tenant_id;
      const std::string id = replaced(row.at("id"), swaps).get<std::string>();
      changes.push_back({{"change_id", Uuid::now_v7().to_string()},
                         {"table", row.at("table")},
                         {"id", id},
                         {"base_version", 0},
                         {"action", "create"},
                         {"data", std::move(data)},
                         {"tenant_id", tenant_id}});
    }
  }
  return changes;
}

std::size_t listed_products(BridgeClient& client) {
  return value_of(client.call("catalog_list_products", {{"filter", json::object()}}, 120s),
                  "catalog_list_products")
      .size();
}

// The unit PC and products [0, count) of it: the first made by the program,
// the others downloaded from the cloud.
void create_catalogue(BridgeClient& client, const ProgramRun& program, const CloudStandin& standin,
                      int count) {
  const auto started = std::chrono::steady_clock::now();
  const json unit = value_of(client.call("catalog_create_uom_unit", {{"req",
                                                                      {{"code", "PC"},
                                                                       {"name", "Piece"},
                                                                       {"symbol", "pc"},
                                                                       {"dimensionKind", "count"},
                                                                       {"status", "active"},
                                                                       {"precisionScale", 0}}}}),
                             "catalog_create_uom_unit");
  const std::string unit_id = unit.at("id").get<std::string>();
  value_of(client.call("catalog_create_product", product_request(0, unit_id)),
           "catalog_create_product " + sku_of(0));
  value_of(client.call("trigger_sync"), "trigger_sync");
  wait_for_sync_to_settle(client);

  Cloud cloud(standin);
  const json tenant = cloud.rows();
  const std::vector<json> first = rows_of_first_product(tenant);
  cloud.sign_in_elsewhere(std::string("owner@") + kSlug + ".test");
  cloud.push(copied_products(first, tenant.at("id").get<std::string>(), count));
  const auto pushed = std::chrono::steady_clock::now();
  // The first connection sat unread while the other device sent (minutes for
  // 100,000 products): it answered none of the bridge's pings, and the bridge
  // closes such a connection. The download is watched over a new one, as a
  // page that reconnects would.
  BridgeClient watcher(program.port(), program.token());

  // A cycle already running when the sync is asked for runs once more after it, so a few
  // rounds see the download through.
  std::size_t listed = 0;
  for (int round = 0; round < 5 && listed != static_cast<std::size_t>(count); ++round) {
    value_of(watcher.call("trigger_sync", json::object(), 300s), "trigger_sync");
    wait_for_sync_to_settle(watcher);
    listed = listed_products(watcher);
  }
  if (listed != static_cast<std::size_t>(count))
    throw std::runtime_error("the program lists " + std::to_string(listed) + " products, not " +
                             std::to_string(count));
  const auto seconds = [](auto from, auto to) {
    return std::chrono::duration<double>(to - from).count();
  };
  const auto now = std::chrono::steady_clock::now();
  std::printf("%d products (%zu rows each) in %.1f s: sent up in %.1f s, downloaded in %.1f s\n",
              count, first.size(), seconds(started, now), seconds(started, pushed),
              seconds(pushed, now));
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
  if (count > 0) create_catalogue(client, program, standin, count);
  if (const int status = program.stop(); status != 0)
    throw std::runtime_error("the program ended with " + std::to_string(status) + "\n" +
                             program.output());
  if (standin.stop() != 0) throw std::runtime_error("the stand-in did not stop cleanly");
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
