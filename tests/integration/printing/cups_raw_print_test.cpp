// The printing commands against a real CUPS scheduler of the test's own (raw
// queues writing each job to a file): raw bytes arrive byte for byte, the
// printer list and states, held jobs cancelled and resumed, a stopped queue
// started again, a spooler that refuses a job answers its own reason, and a
// job lost while it prints (its printer removed) is sent to the front end as failed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "desktop/commands/arguments.hpp"
#include "desktop/commands/printing/printing.hpp"
#include "printing_fixture.hpp"
#include "records/record.hpp"
#include "support/cups_server.hpp"

namespace {

using ferrovane::testing::command_error;
using ferrovane::testing::CupsServer;
using ferrovane::testing::PrintingWorld;
using namespace std::chrono_literals;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

nlohmann::json bytes_json(const std::string& bytes) {
  nlohmann::json out = nlohmann::json::array();
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

class CupsRawPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CupsServer::available()) GTEST_SKIP() << "cupsd is not installed";
    cups = std::make_unique<CupsServer>();
    world = std::make_unique<PrintingWorld>();
  }
  // A held job of the given bytes, submitted with the CUPS tools; its id.
  std::uint64_t held_job(const std::string& queue, const std::string& bytes) {
    const auto file = scratch.path() / ("job-" + std::to_string(++jobs) + ".bin");
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(cups->run("lp -H indefinite -o raw -t 'Ferrovane Receipt' -d '" + queue + "' '" +
                        file.string() + "'"),
              0);
    const auto listed = world->value("printing_list_jobs", {{"printerName", queue}});
    return listed.back()["id"].get<std::uint64_t>();
  }

  std::unique_ptr<CupsServer> cups;
  std::unique_ptr<PrintingWorld> world;
  ferrovane::testing::TempDir scratch;
  int jobs = 0;
};

TEST_F(CupsRawPrint, RawBytesReachThePrinterByteForByte) {
  const auto out = cups->add_raw_queue("Receipt-80");
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const std::string payloads[] = {std::string(1, '\0'),
                                  "\x1b@\x1b"
                                  "a\x01Total 1,250.00\n\x1dV\x41\x03",
                                  every_byte};
  for (const auto& payload : payloads) {
    ASSERT_EQ(world->value("printing_print_raw",
                           {{"printerName", "Receipt-80"}, {"data", bytes_json(payload)}}),
              nullptr);
    ASSERT_TRUE(cups->wait_idle("Receipt-80", 30s));
    EXPECT_EQ(read_all(out), payload) << payload.size() << " bytes";
  }
}

TEST_F(CupsRawPrint, RefusalsComeBeforeTheSpoolerOrAreItsOwn) {
  cups->add_raw_queue("Receipt-80");
  EXPECT_EQ(world->value("printing_print_raw",
                         {{"printerName", "nowhere"}, {"data", nlohmann::json::array()}}),
            command_error("VALIDATION", "Nothing to print: empty payload."));
  for (const char* name : {"receipt-80", "Receipt-80 ", ""})
    EXPECT_EQ(world->value("printing_print_raw", {{"printerName", name}, {"data", {27, 64}}}),
              command_error("NOT_FOUND", std::string("Printer not found: ") + name));
  for (const nlohmann::json& data :
       {nlohmann::json{256}, nlohmann::json{-1}, nlohmann::json{"a"}}) {
    const auto answer =
        world->value("printing_print_raw", {{"printerName", "Receipt-80"}, {"data", data}});
    ASSERT_TRUE(answer.is_string()) << answer;
    EXPECT_EQ(
        answer.get<std::string>().rfind("invalid args `data` for command `printing_print_raw`", 0),
        0u);
  }
  // A queue that refuses jobs: the spooler's reason, never "printed".
  cups->reject_jobs("Receipt-80");
  const auto refused =
      world->value("printing_print_raw", {{"printerName", "Receipt-80"}, {"data", {27, 64}}});
  ASSERT_TRUE(refused.is_object()) << refused;
  EXPECT_EQ(refused["code"], "INTERNAL");
  const std::string message = refused["message"];
  EXPECT_EQ(message.rfind("print failed: ", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string("print failed: ").size());
  EXPECT_FALSE(std::filesystem::exists(cups->output("Receipt-80")));
}

// What the general reader makes of a raw job's arguments: the bytes to print, or the answer
// the call is refused with.
struct Reading {
  std::optional<std::string> bytes;
  nlohmann::json refusal;
};
Reading general_reading(const std::string& args) {
  namespace cmd = ferrovane::desktop::commands;
  const std::string command = "printing_print_raw";
  const auto value = nlohmann::json::parse(args);
  const auto refused = [&](const std::string& key, const std::string& reason) {
    return Reading{std::nullopt, cmd::invalid_args_text(command, key, reason)};
  };
  if (!value.contains("printerName"))
    return refused("printerName", cmd::missing_key_reason(command, "printerName"));
  if (auto name = ferrovane::records::read<std::string>(value["printerName"]); !name)
    return refused("printerName", name.error());
  if (!value.contains("data")) return refused("data", cmd::missing_key_reason(command, "data"));
  auto data = ferrovane::records::read<std::vector<std::uint8_t>>(value["data"]);
  if (!data) return refused("data", data.error());
  if (data.value().empty())
    return Reading{std::nullopt, command_error("VALIDATION", "Nothing to print: empty payload.")};
  return Reading{std::string(data.value().begin(), data.value().end()), nullptr};
}

// Each payload handed over as its text, as the bridge hands it: the bytes the general reader
// reads reach the printer, or the call is refused as the general reader refuses it. The pages'
// own form is read without the general reader.
TEST_F(CupsRawPrint, EveryPayloadIsReadAsTheGeneralReaderReadsIt) {
  const auto out = cups->add_raw_queue("Receipt-80");
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += (b > 0 ? "," : "") + std::to_string(b);
  std::string long_run;
  for (int i = 0; i < (1 << 20); ++i) long_run += (i > 0 ? "," : "") + std::to_string(i * 7 % 256);
  const auto job = [](const std::string& data) {
    return R"({"printerName":"Receipt-80","data":[)" + data + "]}";
  };
  struct Case {
    const char* name;
    std::string args;
    bool quick;  // read without the general reader
  };
  const std::vector<Case> cases = {
      {"every byte", job(every_byte), true},
      {"a mebibyte", job(long_run), true},
      {"the other order, white space everywhere",
       " {\n \"data\" : [ 27 ,64\t, 0\r\n] ,\"printerName\":\"Receipt-80\" } ", true},
      {"empty", job(""), true},
      {"a value over 255", job("1,256"), false},
      {"four digits", job("1000"), false},
      {"negative", job("-1"), false},
      {"minus zero", job("-0"), false},
      {"fractional", job("1.5"), false},
      {"a whole number with a fraction", job("1.0"), false},
      {"an exponent", job("1e2"), false},
      {"a text", job(R"("a")"), false},
      {"null", job("null"), false},
      {"a list in the list", job("[1]"), false},
      {"data a text", R"({"printerName":"Receipt-80","data":"AB"})", false},
      {"data missing", R"({"printerName":"Receipt-80"})", false},
      {"name missing", R"({"data":[1]})", false},
      {"name not a text", R"({"printerName":80,"data":[1]})", false},
      {"an escape in the name", R"({"printerName":"Receipt\u002d80","data":[65]})", false},
      {"data given twice", R"({"printerName":"Receipt-80","data":[1],"data":[66]})", false},
      {"another member", R"({"printerName":"Receipt-80","data":[67],"copies":2})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ferrovane::desktop::commands::printing::quick_raw_job(c.args).has_value(), c.quick)
        << c.name;
    const Reading expected = general_reading(c.args);
    const auto answer =
        nlohmann::json::parse(world->call_text("printing_print_raw", c.args).json_text);
    if (!expected.bytes) {
      EXPECT_EQ(answer, expected.refusal) << c.name;
      continue;
    }
    ASSERT_EQ(answer, nullptr) << c.name;
    ASSERT_TRUE(cups->wait_idle("Receipt-80", 30s)) << c.name;
    EXPECT_TRUE(read_all(out) == *expected.bytes)
        << c.name << ": " << expected.bytes->size() << " bytes";
  }
  // A text that is not JSON is refused with the parser's reason.
  const auto broken = world->call_text("printing_print_raw", job("1,"));
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(nlohmann::json::parse(broken.json_text)
                .get<std::string>()
                .rfind("Invalid message: parse error", 0),
            0u)
      << broken.json_text;
}

TEST_F(CupsRawPrint, PrintersAreListedWithTheirDefaultAndState) {
  EXPECT_EQ(world->value("printing_list_printers"), nlohmann::json::array());
  const auto out_a = cups->add_raw_queue("Counter-A");
  cups->add_raw_queue("Counter-B");
  cups->set_default("Counter-B");
  const auto printers = world->value("printing_list_printers");
  ASSERT_EQ(printers.size(), 2u) << printers;
  std::map<std::string, nlohmann::json> by_name;
  for (const auto& p : printers) by_name[p["name"]] = p;
  EXPECT_EQ(by_name["Counter-A"]["isDefault"], false);
  EXPECT_EQ(by_name["Counter-B"]["isDefault"], true);
  EXPECT_EQ(by_name["Counter-A"]["systemName"], "Counter-A");
  EXPECT_EQ(by_name["Counter-A"]["state"], "READY");
  EXPECT_EQ(by_name["Counter-A"]["stateReasons"], nlohmann::json::array({"none"}));
  EXPECT_EQ(by_name["Counter-A"]["connection"], "fvfile:" + out_a.string());
  EXPECT_TRUE(by_name["Counter-A"]["driverName"].is_string());
  // The keys in the order the front end reads them.
  const std::string text = world->call("printing_list_printers").json_text;
  EXPECT_LT(text.find("\"name\""), text.find("\"systemName\""));
  EXPECT_LT(text.find("\"stateReasons\""), text.find("\"driverName\""));
  EXPECT_LT(text.find("\"driverName\""), text.find("\"connection\""));

  // A queue that rejects jobs fails every print: it is listed as offline, not ready.
  cups->reject_jobs("Counter-B");
  for (const auto& p : world->value("printing_list_printers")) {
    if (p["name"] != "Counter-B") continue;
    EXPECT_EQ(p["state"], "OFFLINE") << p;
    EXPECT_EQ(p["stateReasons"], nlohmann::json::array({"not_available"})) << p;
  }

  cups->stop_queue("Counter-A");
  for (const auto& p : world->value("printing_list_printers")) {
    if (p["name"] != "Counter-A") continue;
    EXPECT_EQ(p["state"], "PAUSED") << p;
    EXPECT_NE(std::find(p["stateReasons"].begin(), p["stateReasons"].end(), "paused"),
              p["stateReasons"].end())
        << p;
  }
  // Resuming the printer starts the stopped queue again.
  EXPECT_EQ(world->value("printing_resume_printer", {{"printerName", "Counter-A"}}), nullptr);
  for (const auto& p : world->value("printing_list_printers")) {
    if (p["name"] == "Counter-A") {
      EXPECT_EQ(p["state"], "READY") << p;
    }
  }
}

TEST_F(CupsRawPrint, HeldJobsAreListedCancelledAndResumed) {
  const auto out = cups->add_raw_queue("Labels");
  EXPECT_EQ(world->value("printing_list_jobs", {{"printerName", "Labels"}}),
            nlohmann::json::array());
  const auto first = held_job("Labels", "first");
  const auto second = held_job("Labels", "second");
  const auto jobs_now = world->value("printing_list_jobs", {{"printerName", "Labels"}});
  ASSERT_EQ(jobs_now.size(), 2u) << jobs_now;
  for (const auto& j : jobs_now) {
    EXPECT_EQ(j["name"], "Ferrovane Receipt");
    EXPECT_EQ(j["state"], "PAUSED");
    EXPECT_GT(j["createdAtMs"].get<std::uint64_t>(), 1'600'000'000'000u);
  }
  EXPECT_EQ(world->value("printing_cancel_jobs",
                         {{"printerName", "Labels"}, {"jobIds", nlohmann::json::array()}}),
            nullptr);
  EXPECT_EQ(world->value("printing_cancel_jobs", {{"printerName", "Labels"}, {"jobIds", {first}}}),
            nullptr);
  auto left = world->value("printing_list_jobs", {{"printerName", "Labels"}});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], second);
  // An id the spooler does not know stops the command and names the id.
  const auto refused = world->value("printing_cancel_jobs",
                                    {{"printerName", "Labels"}, {"jobIds", {99999, second}}});
  ASSERT_TRUE(refused.is_object()) << refused;
  EXPECT_EQ(refused["message"].get<std::string>().rfind("cancel job 99999 failed: ", 0), 0u)
      << refused;
  EXPECT_EQ(world->value("printing_list_jobs", {{"printerName", "Labels"}}).size(), 1u);
  EXPECT_EQ(world->value("printing_cancel_jobs", {{"printerName", "Nope"}, {"jobIds", {1}}}),
            command_error("NOT_FOUND", "Printer not found: Nope"));

  EXPECT_EQ(world->value("printing_resume_printer", {{"printerName", "Labels"}}), nullptr);
  ASSERT_TRUE(cups->wait_idle("Labels", 30s));
  EXPECT_EQ(read_all(out), "second");
  // Nothing held: resuming changes nothing.
  EXPECT_EQ(world->value("printing_resume_printer", {{"printerName", "Labels"}}), nullptr);
}

// A job sent is watched to its end after the call has answered. A day's 200 receipts (272,800
// bytes) sent to a queue that holds them while they print: the call answers null at once; the
// queue removed meanwhile (lpadmin -x), or the job cancelled, sends the front end the failure
// with what became of the job, and nothing reaches the printer; let through, the job prints and
// no failure is sent. A job on a stopped queue answers at once too: it waits there.
TEST_F(CupsRawPrint, AJobLostWhileItPrintsFailsTheCall) {
  std::string receipts;
  for (int r = 0; r < 200; ++r) {
    std::string receipt = "\x1b@Receipt " + std::to_string(1000 + r) + "\n";
    receipt.resize(1364 - 4, '-');
    receipts += receipt + "\x1dV\x41\x03";
  }
  ASSERT_EQ(receipts.size(), 272'800u);
  const auto data = bytes_json(receipts);
  const std::string failed_event = ferrovane::desktop::commands::printing::kPrintJobFailedEvent;
  // The failures sent for the queue so far.
  const auto failures_of = [&](const std::string& queue) {
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : world->shell().emitted())
      if (name == failed_event && payload.value("printerName", "") == queue) out.push_back(payload);
    return out;
  };
  const auto failure = [](const char* queue, const char* message) {
    return nlohmann::json{
        {"printerName", queue}, {"documentName", "Ferrovane Receipt"}, {"message", message}};
  };
  struct Case {
    const char* queue;
    const char* what;     // "remove", "cancel" or "print"
    nlohmann::json sent;  // the failure the front end is sent; null: none
  };
  const Case cases[] = {
      {"Counter-Removed", "remove",
       failure("Counter-Removed", "print failed: the printer was removed before the job printed")},
      {"Counter-Cancelled", "cancel",
       failure("Counter-Cancelled", "print failed: the job was cancelled before it printed")},
      {"Counter-Printed", "print", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = cups->add_gated_queue(c.queue);
    // The call answers while the queue still holds the job: it counts as sent.
    EXPECT_EQ(world->value("printing_print_raw", {{"printerName", c.queue}, {"data", data}}),
              nullptr);
    nlohmann::json listed;
    for (int i = 0; i < 300; ++i) {
      listed = world->value("printing_list_jobs", {{"printerName", c.queue}});
      if (listed.size() == 1 && listed[0]["state"] == "PROCESSING") break;
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(listed.size(), 1u) << listed;
    ASSERT_EQ(listed[0]["state"], "PROCESSING") << listed;
    EXPECT_TRUE(failures_of(c.queue).empty()) << "a failure sent while the job prints";
    if (std::string(c.what) == "remove") {
      cups->remove_queue(c.queue);
    } else if (std::string(c.what) == "cancel") {
      EXPECT_EQ(world->value("printing_cancel_jobs",
                             {{"printerName", c.queue}, {"jobIds", {listed[0]["id"]}}}),
                nullptr);
    } else {
      cups->open_gate(c.queue);
    }
    if (c.sent.is_null()) {
      ASSERT_TRUE(cups->wait_idle(c.queue, 60s));
      // Once the watch has ended, nothing of failure was sent.
      world->settle();
      EXPECT_TRUE(failures_of(c.queue).empty()) << failures_of(c.queue).front();
      EXPECT_EQ(read_all(out), receipts);
    } else {
      std::vector<nlohmann::json> sent;
      for (int i = 0; i < 600 && sent.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        sent = failures_of(c.queue);
      }
      ASSERT_EQ(sent.size(), 1u) << "no failure sent for the lost job";
      EXPECT_EQ(sent.front(), c.sent);
      EXPECT_FALSE(std::filesystem::exists(out)) << "bytes reached a lost job's printer";
    }
  }

  cups->add_raw_queue("Counter-Stopped");
  cups->stop_queue("Counter-Stopped");
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(
      world->value("printing_print_raw", {{"printerName", "Counter-Stopped"}, {"data", data}}),
      nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s) << "the call waited for a stopped queue";
  const auto waiting = world->value("printing_list_jobs", {{"printerName", "Counter-Stopped"}});
  ASSERT_EQ(waiting.size(), 1u) << waiting;
  EXPECT_EQ(waiting[0]["state"], "PENDING");
  world->settle();
  EXPECT_TRUE(failures_of("Counter-Stopped").empty()) << "a waiting job sent as failed";
}

}  // namespace
