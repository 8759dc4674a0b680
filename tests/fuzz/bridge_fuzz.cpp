// Hostile messages against the real program's loopback bridge, bounded in
// count and time:
//
//   fv_bridge_fuzz [--count N] [--seconds S] [--seed X]
//
// It starts the cloud stand-in and the program without a display in a
// scratch home, signs in as a new workspace's owner, then sends random
// messages of every kind that has hurt the bridge before: plug-in commands
// with arguments of the wrong type, application commands with random
// arguments, deep nesting (in the arguments, the id, unknown members), broken
// envelopes (no id, no or a non-text cmd), invalid UTF-8 and lone surrogate
// escapes, NUL in texts, long texts and binary frames. It checks that the
// program stays up, that every message with an id that the bridge can read
// got exactly one answer, and that the database passes PRAGMA
// integrity_check after the program stopped. Exit status 0 when all held.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

#include "support/cloud_standin.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"

namespace {

using ferrovane::testing::BridgeClient;
using json = nlohmann::json;

// Commands that end the session or replace the database: they would only
// make the rest of the run meaningless.
bool excluded(const std::string& name) {
  for (const char* word : {"logout", "reset_device", "restore", "backup", "purge"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> command_names() {
  std::vector<std::string> out;
  std::ifstream in(ferrovane::testing::test_data_dir() / "command_names.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && !excluded(line)) out.push_back(line);
  }
  return out;
}

const std::vector<std::string> kPlugins = {
    "plugin:event|emit",           "plugin:event|listen",   "plugin:window|set_fullscreen",
    "plugin:window|is_fullscreen", "plugin:dialog|message", "plugin:dialog|open",
    "plugin:dialog|save",          "plugin:app|version",    "plugin:updater|check",
    "plugin:nothing|here"};
const std::vector<std::string> kKeys = {
    "event",  "payload", "value", "title",  "message", "kind",       "options", "filters",
    "filter", "req",     "id",    "search", "name",    "extensions", "input",   "status"};

class Fuzz {
 public:
  explicit Fuzz(unsigned seed) : rng_(seed) {}

  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  std::string text() {
    static const std::vector<std::string> parts = {"a",
                                                   "Bolt",
                                                   "\u0628\u0648\u0644\u0679",
                                                   std::string("nul\0in", 6),
                                                   "%",
                                                   "'",
                                                   "\"",
                                                   "\\",
                                                   "--",
                                                   "\U0001F600",
                                                   " ",
                                                   "0",
                                                   "-1",
                                                   "1e309",
                                                   "00000000-0000-0000-0000-000000000000"};
    std::string out;
    const std::size_t n = pick(4);
    for (std::size_t i = 0; i < n; ++i) out += parts[pick(parts.size())];
    if (pick(20) == 0) out += std::string(60'000 + pick(60'000), 'x');
    return out;
  }

  json value(int depth = 0) {
    switch (pick(depth > 4 ? 6 : 8)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        return static_cast<std::int64_t>(rng_()) - (1LL << 31);
      case 3:
        return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
      case 4:
      case 5:
        return text();
      case 6: {
        json out = json::array();
        for (std::size_t i = pick(4); i > 0; --i) out.push_back(value(depth + 1));
        return out;
      }
      default: {
        json out = json::object();
        for (std::size_t i = pick(5); i > 0; --i) out[kKeys[pick(kKeys.size())]] = value(depth + 1);
        return out;
      }
    }
  }

  std::string deep(std::size_t depth) {
    const char* open = pick(2) == 0 ? "[" : "{\"k\":";
    const char* close = open[0] == '[' ? "]" : "}";
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) out += open;
    out += "0";
    for (std::size_t i = 0; i < depth; ++i) out += close;
    return out;
  }

  // One frame; `id` is set when the bridge must answer it.
  struct Frame {
    std::string text;
    std::optional<long long> id;
    bool binary = false;
    bool may_close = false;  // a frame the socket itself refuses
  };

  Frame next(long long id, const std::vector<std::string>& commands) {
    const std::string head = "{\"id\":" + std::to_string(id) + ",";
    switch (pick(10)) {
      case 0:
      case 1: {
        json args = json::object();
        for (std::size_t i = pick(4); i > 0; --i) args[kKeys[pick(kKeys.size())]] = value();
        return {json{{"id", id}, {"cmd", kPlugins[pick(kPlugins.size())]}, {"args", args}}.dump(),
                id};
      }
      case 2:
      case 3: {
        json args = json::object();
        for (std::size_t i = pick(3); i > 0; --i) args[kKeys[pick(kKeys.size())]] = value();
        return {json{{"id", id}, {"cmd", commands[pick(commands.size())]}, {"args", args}}.dump(),
                id};
      }
      case 4: {
        const std::size_t depth = pick(2) == 0 ? 60 + pick(20) : 1'000 + pick(80'000);
        switch (pick(3)) {
          case 0:
            return {head + "\"cmd\":\"catalog_list_products\",\"args\":{\"filter\":" + deep(depth) +
                        "}}",
                    id};
          case 1:
            return {head + "\"cmd\":\"catalog_list_products\",\"zz\":" + deep(depth) + "}", id};
          default:
            // Nesting in the id: nothing to answer to.
            return {"{\"id\":" + deep(depth) + ",\"cmd\":\"x\"}", std::nullopt};
        }
      }
      case 5: {
        static const std::vector<std::string> broken = {
            "", "\"cmd\":5", "\"cmd\":null", "\"cmd\":\"catalog_list_products\",\"args\":[1]",
            "\"cmd\":\"catalog_list_products\",\"args\":\"x\""};
        std::string body = broken[pick(broken.size())];
        return {head + (body.empty() ? std::string("\"args\":{}") : body) + "}", id};
      }
      case 6:
        return {head +
                    "\"cmd\":\"catalog_list_products\",\"args\":{\"filter\":{\"search\":\"\\ud8" +
                    std::to_string(10 + pick(80)) + "\"}}}",
                id};
      case 7: {
        std::string bad =
            head + "\"cmd\":\"catalog_list_products\",\"args\":{\"filter\":{\"search\":\"";
        bad += static_cast<char>(0x80 + pick(0x7f));
        bad += "\"}}}";
        return {bad, std::nullopt, false, true};
      }
      case 8:
        return {head + "\"cmd\":\"catalog_list_products\",\"args\":{}}", std::nullopt, true, true};
      default: {
        // Not JSON at all, or cut short.
        std::string whole =
            json{{"id", id}, {"cmd", "catalog_list_products"}, {"args", value()}}.dump();
        // Cut between letters: a cut inside one is a frame the socket refuses.
        std::size_t cut = pick(whole.size());
        while (cut > 0 && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
        return {whole.substr(0, cut), std::nullopt};
      }
    }
  }

 private:
  std::mt19937_64 rng_;
};

int run(std::size_t count, std::chrono::seconds budget, unsigned seed) {
  ferrovane::testing::TempDir home;
  ferrovane::testing::CloudStandin standin;
  ferrovane::testing::ProgramRun program(FV_PROGRAM_BIN, home.path(), {standin.base_url(), 0});
  {
    BridgeClient setup(program.port(), program.token());
    ferrovane::testing::provision_and_sign_in(setup, standin.provision_code());
  }
  const auto commands = command_names();
  Fuzz fuzz(seed);
  const auto deadline = std::chrono::steady_clock::now() + budget;
  auto client = std::make_unique<BridgeClient>(program.port(), program.token());
  std::vector<long long> expected;
  std::size_t sent = 0;
  int failures = 0;
  auto settle = [&] {
    for (long long id : expected) {
      if (!client->reply_to(id, std::chrono::seconds(30))) {
        std::cerr << "no answer to message " << id << "\n";
        ++failures;
      }
    }
    client->drain(std::chrono::milliseconds(100));
    for (const auto& [id, n] : client->answer_counts()) {
      if (n != 1) {
        std::cerr << "message " << id << " answered " << n << " times\n";
        ++failures;
      }
    }
    expected.clear();
  };
  for (long long id = 1; sent < count && std::chrono::steady_clock::now() < deadline; ++id) {
    auto frame = fuzz.next(id, commands);
    try {
      client->send_raw(frame.text, frame.binary);
    } catch (const std::exception& e) {
      std::cerr << "the bridge closed the connection before message " << id << ": " << e.what()
                << "\n";
      ++failures;
      if (!program.alive()) break;
      expected.clear();
      client = std::make_unique<BridgeClient>(program.port(), program.token());
      continue;
    }
    ++sent;
    if (frame.may_close) {
      // The socket ends the connection on such a frame: the calls before it
      // were answered or failed with the close; go on with a new connection.
      client->drain(std::chrono::milliseconds(300));
      expected.clear();
      client = std::make_unique<BridgeClient>(program.port(), program.token());
      continue;
    }
    if (frame.id) expected.push_back(*frame.id);
    if (expected.size() >= 16) settle();
    if (!program.alive()) break;
  }
  settle();
  if (!program.alive()) {
    std::cerr << "the program ended:\n" << program.output() << "\n";
    return 1;
  }
  // Still serving signed-in calls.
  auto reply = client->call("catalog_list_products", {{"filter", json::object()}});
  if (!reply["ok"].get<bool>()) {
    std::cerr << "a signed-in call failed after the run: " << reply.dump() << "\n";
    ++failures;
  }
  client.reset();
  const int status = program.stop();
  if (status != 0) {
    std::cerr << "the program ended with status " << status << "\n";
    ++failures;
  }
  const std::string integrity = program.integrity_check();
  if (integrity != "ok") {
    std::cerr << "integrity check: " << integrity << "\n";
    ++failures;
  }
  std::cout << sent << " messages sent (seed " << seed << "), " << failures << " failures\n";
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 500;
  long seconds = 60;
  unsigned seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--count") {
      count = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--seconds") {
      seconds = std::strtol(argv[i + 1], nullptr, 10);
    } else if (flag == "--seed") {
      seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    } else {
      std::cerr << "usage: fv_bridge_fuzz [--count N] [--seconds S] [--seed X]\n";
      return 2;
    }
  }
  try {
    return run(count, std::chrono::seconds(seconds), seed);
  } catch (const std::exception& e) {
    std::cerr << "bridge fuzz failed: " << e.what() << "\n";
    return 1;
  }
}
