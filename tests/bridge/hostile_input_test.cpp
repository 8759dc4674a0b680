// The real program under hostile input: each message that once killed it or
// went unanswered, the descriptor flood, and what its log files let others
// read. The program runs without a display in a scratch home, signed in as a
// new workspace's owner on the cloud stand-in.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <fstream>
#include <functional>
#include <thread>

#include "support/cloud_standin.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using ferrovane::testing::BridgeClient;
using ferrovane::testing::CloudStandin;
using ferrovane::testing::ProgramRun;
using ferrovane::testing::TempDir;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Bounds the wait for an ordinary answer, so that a message left unanswered fails its test instead
// of hanging it. The multi-megabyte requests below pass 60 seconds of their own.
constexpr auto kAnswerTime = std::chrono::seconds(10);

// All the openers, then all the closers: depth 3 with brackets gives [[[]]], which is valid JSON.
// Braces give valid JSON only at depth 1, as {}, because an object inside an object needs a key.
std::string nested(char open, char close, std::size_t depth) {
  return std::string(depth, open) + std::string(depth, close);
}

class HostileInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempDir();
    standin_ = new CloudStandin();
    program_ = new ProgramRun(FV_PROGRAM_BIN, home_->path(), {standin_->base_url(), 0});
    BridgeClient client(program_->port(), program_->token());
    ferrovane::testing::provision_and_sign_in(client, standin_->provision_code());
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the program goes first, while the cloud and the folder it works
    // with still exist.
    delete program_;
    delete standin_;
    delete home_;
  }

  // Each call opens a new connection, so a test can go on after the bridge has closed an earlier
  // one.
  static BridgeClient client() { return BridgeClient(program_->port(), program_->token()); }

  // A signed-in command answers as it should.
  static void expect_serving(const std::string& after) {
    // A failed ASSERT leaves only this helper, not the test that called it: the request below is
    // skipped, but the caller's next steps still run.
    ASSERT_TRUE(program_->alive()) << after << "\n" << program_->output();
    auto c = client();
    auto reply = c.call("catalog_list_products", {{"filter", json::object()}}, kAnswerTime);
    EXPECT_TRUE(reply["ok"].get<bool>()) << after << ": " << reply.dump();
  }

  static TempDir* home_;
  static CloudStandin* standin_;
  static ProgramRun* program_;
};

TempDir* HostileInput::home_ = nullptr;
CloudStandin* HostileInput::standin_ = nullptr;
ProgramRun* HostileInput::program_ = nullptr;

// Stays an aggregate, so the cases can be written as brace lists; those that leave out the last
// member are sent as text frames.
struct MessageCase {
  const char* name;
  std::string frame;
  // The answer's value must contain this text; empty: no answer, the
  // connection is closed instead.
  std::string answer;
  bool binary = false;
};

TEST_F(HostileInput, EveryMessageGetsOneAnswerOrARefusalAndTheProgramLives) {
  // 120,000 bytes in all: far past the 64 levels allowed but well below 8 MiB, so it is the depth
  // that gets refused and not the length.
  const std::string deep = nested('[', ']', 60'000);
  // The outer object is left open on purpose: a case appends the value of args and a closing
  // brace. With "{}}" it becomes a well-formed request, so in the binary case only the kind of
  // frame is wrong.
  const std::string list = R"({"id":1,"cmd":"catalog_list_products","args":)";
  const std::vector<MessageCase> cases = {
      {"plug-in event of a wrong type", R"({"id":1,"cmd":"plugin:event|emit","args":{"event":5}})",
       "invalid args `event` for command `plugin:event|emit`"},
      {"fullscreen with a text",
       R"({"id":1,"cmd":"plugin:window|set_fullscreen","args":{"value":"yes"}})",
       "invalid args `value`"},
      {"dialog title a list", R"({"id":1,"cmd":"plugin:dialog|message","args":{"title":[]}})",
       "invalid args `title`"},
      {"dialog options a number", R"({"id":1,"cmd":"plugin:dialog|open","args":{"options":5}})",
       "invalid args `options`"},
      {"dialog filter a number", R"({"id":1,"cmd":"plugin:dialog|save","args":{"filters":[5]}})",
       "invalid args `filters`"},
      {"deep arguments", list + deep + "}", "nested deeper than 64 levels"},
      {"deep unknown member", R"({"id":1,"cmd":"catalog_list_products","x":)" + deep + "}",
       "nested deeper than 64 levels"},
      {"deep product attributes",
       R"({"id":1,"cmd":"catalog_create_product","args":{"req":{"attributes":)" +
           nested('{', '}', 1).insert(1, R"("a":)" + deep) + "}}}",
       "nested deeper than 64 levels"},
      {"no cmd", R"({"id":1,"args":{}})", "cmd must be a text"},
      {"cmd a number", R"({"id":1,"cmd":7})", "cmd must be a text"},
      {"args a list", R"({"id":1,"cmd":"catalog_list_products","args":[]})",
       "args must be an object"},
      {"lone surrogate", list + R"({"filter":{"search":"\ud800"}}})", "Invalid message"},
      {"invalid UTF-8", list + "{\"filter\":{\"search\":\"\xff\xfe\"}}}", ""},
      {"binary frame", list + "{}}", "", true},
  };
  for (const auto& c : cases) {
    // A connection per case: some cases end with it closed, and the count of answers to id 1 has
    // to start from nothing.
    auto bridge = client();
    bridge.send_raw(c.frame, c.binary);
    if (c.answer.empty()) {
      bridge.drain(std::chrono::seconds(2));
      EXPECT_TRUE(bridge.closed()) << c.name;
    } else {
      auto reply = bridge.reply_to(1, kAnswerTime);
      ASSERT_TRUE(reply) << c.name;
      EXPECT_FALSE((*reply)["ok"].get<bool>()) << c.name;
      // Searches the dumped value, so the text is found whether the refusal is a plain string or
      // an object holding it.
      EXPECT_NE((*reply)["value"].dump().find(c.answer), std::string::npos)
          << c.name << ": " << reply->dump();
      // Listens a little longer after the first reply; a second answer to the same id would
      // otherwise go unnoticed.
      bridge.drain(std::chrono::milliseconds(200));
      EXPECT_EQ(bridge.answer_counts(), (std::map<std::string, int>{{"1", 1}}))
          << c.name << ": one answer only";
    }
    expect_serving(c.name);
  }
  // Nesting in the id leaves nothing to answer to; the refusal is logged.
  {
    auto bridge = client();
    bridge.send_raw(R"({"id":)" + deep + R"(,"cmd":"catalog_list_products"})");
    bridge.drain(std::chrono::seconds(1));
    EXPECT_TRUE(bridge.answer_counts().empty());
    expect_serving("deep id");
  }
}

TEST_F(HostileInput, IdleConnectionsWithoutTheTokenCannotStarveTheBridge) {
  // A second program with only 256 descriptors, flooded with idle
  // connections well past that.
  TempDir home;
  ProgramRun flooded(FV_PROGRAM_BIN, home.path(), {standin_->base_url(), 256});
  {
    BridgeClient c(flooded.port(), flooded.token());
    ferrovane::testing::provision_and_sign_in(c, standin_->provision_code(), "flooded-shop");
  }
  std::vector<int> idle;
  // More than five times the 256 descriptors (5 x 256 = 1,280). This process holds them all too:
  // where its own limit is lower, socket() fails and the assertion ends the test.
  for (int i = 0; i < 1'300; ++i) {
    // Non-blocking, so connect returns at once even when the program's queue of waiting
    // connections is full; its result is left unread, as a connection still in progress counts as
    // part of the flood.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(flooded.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int round = 0; round < 3; ++round) {
    // The clock starts before connecting, so time spent waiting to be accepted counts towards the
    // one second allowed.
    const auto start = std::chrono::steady_clock::now();
    BridgeClient c(flooded.port(), flooded.token());
    auto reply = c.call("catalog_list_products", {{"filter", json::object()}}, kAnswerTime);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    EXPECT_LT(took, std::chrono::seconds(1)) << "round " << round;
  }
  // Closed only after the last round, since the flood must stand while the answers are timed.
  for (int fd : idle) ::close(fd);
  EXPECT_TRUE(flooded.alive());
  EXPECT_EQ(flooded.stop(), 0);
  EXPECT_EQ(flooded.output().find("Failed to read device id"), std::string::npos);
}

// Past the ordinary length of a message only a table to export gets through,
// and its file is the whole table; a list of the same length is refused and
// the connection serves on.
TEST_F(HostileInput, OnlyATableExportMayBeLongerThanAnOrdinaryMessage) {
  json rows = json::array();
  const std::string cell(1'000, 'c');
  // Each row takes over 1,000 bytes, so 10,000 rows exceed 10,000,000 bytes, against the limit of
  // 8,388,608.
  for (int i = 0; i < 10'000; ++i) rows.push_back(json::array({std::to_string(i), cell}));
  const json input = {{"input",
                       {{"name", "Long table"},
                        {"format", "csv"},
                        {"columns", json::array({"N", "Text"})},
                        {"rows", rows}}}};
  // Guards the test itself: with a shorter table both commands would be below the limit and
  // nothing would be shown.
  ASSERT_GT(input.dump().size(), 8u << 20);

  auto bridge = client();
  // The same arguments under another command, so the command's name alone decides between refusal
  // and export. The refusal still carries id 1, although the message was too long.
  const json list = {{"id", 1}, {"cmd", "catalog_list_products"}, {"args", input}};
  bridge.send_raw(list.dump());
  auto refused = bridge.reply_to(1, kAnswerTime);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["value"], "Invalid message: longer than 8 MiB") << refused->dump();

  const fs::path file = home_->path() / "long-table.csv";
  // Must come before the export, which then takes this path as the file picked in its dialog.
  auto picked = bridge.call("plugin:dialog|script_next_pick", {{"path", file.string()}});
  ASSERT_TRUE(picked["ok"].get<bool>()) << picked.dump();
  auto reply = bridge.call("export_table", input, std::chrono::seconds(60));
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump().substr(0, 300);
  EXPECT_EQ(reply["value"], json(true));
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find("Text"), std::string::npos) << line.substr(0, 100);
  // The header is already read, so this counts data rows only. They are numbered from 0, so the
  // last begins with 9999; no cell holds a line break, so a row is one line.
  int lines = 0;
  std::string last;
  for (; std::getline(in, line); ++lines) last = line;
  EXPECT_EQ(lines, 10'000);
  EXPECT_EQ(last.substr(0, 5), "9999,");
  expect_serving("after the long messages");
}

TEST_F(HostileInput, DocumentsToRenderAndPrintTakeWhatTheirCommandsAllow) {
  auto bridge = client();
  // Returns the value of the answer, or null when none came, which then fails the caller's
  // comparison. It uses EXPECT because ASSERT returns without a value and cannot stand in a lambda
  // that returns one. The ids differ because all requests share one connection.
  const auto prepare = [&](int id, std::size_t styles, std::size_t body) {
    const json message = {
        {"id", id},
        {"cmd", "printing_prepare_pdf"},
        {"args",
         {{"fileName", "Invoice"},
          {"document", {{"styles", std::string(styles, 's')}, {"body", std::string(body, 'b')}}},
          {"page", {{"widthMm", 210}, {"heightMm", 297}}}}}};
    bridge.send_raw(message.dump());
    auto reply = bridge.reply_to(id, std::chrono::seconds(60));
    EXPECT_TRUE(reply) << id;
    return reply ? (*reply)["value"] : json();
  };
  const json too_large = {{"code", "VALIDATION_ERROR"},
                          {"message", "The document is too large to share."}};
  // 12 MiB reaches the command and passes its check (then there is no display to render on).
  EXPECT_EQ(prepare(1, 4u << 20, 8u << 20)["message"],
            "PDF render window failed: PDF rendering needs a display");
  // Past the document's 16 MiB, and past even the longest message a document may take: the
  // command's own answer either way.
  EXPECT_EQ(prepare(2, 8u << 20, (8u << 20) + 1), too_large);
  // 120 MiB of text, where the case before is a single byte over: 8 MiB + 8 MiB + 1.
  EXPECT_EQ(prepare(3, 60u << 20, 60u << 20), too_large);

  // A raw job of 3 MiB reaches the spooler's printer lookup.
  const json job = {
      {"id", 4},
      {"cmd", "printing_print_raw"},
      {"args", {{"printerName", "No such printer"}, {"data", std::vector<int>(3u << 20, 255)}}}};
  // Each byte is written as "255,", four characters, so 3 MiB of data becomes about 12 MiB of
  // message.
  ASSERT_GT(job.dump().size(), 8u << 20);
  bridge.send_raw(job.dump());
  auto printed = bridge.reply_to(4, std::chrono::seconds(60));
  ASSERT_TRUE(printed);
  EXPECT_EQ((*printed)["value"]["message"], "Printer not found: No such printer")
      << printed->dump().substr(0, 300);
  expect_serving("after the long documents");
}

TEST_F(HostileInput, LogsArePrivateAndLongRequestsAreCutInThem) {
  // Long enough for the command to refuse it, yet far below the message limit, so it gets past the
  // length check.
  const std::string search(300'000, 's');
  auto bridge = client();
  auto reply =
      bridge.call("catalog_list_products", {{"filter", {{"search", search}}}}, kAnswerTime);
  EXPECT_FALSE(reply["ok"].get<bool>()) << reply.dump().substr(0, 300);
  // The file writer is asynchronous: give it a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const fs::path folder = home_->path() / ".ferrovane" / "logs";
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may enter the
  // folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::size_t longest = 0;
  // Counted because an empty folder would leave the longest line at 0 and pass the bound below.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++files;
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) longest = std::max(longest, line.size());
  }
  EXPECT_GE(files, 1);
  // Covers every line of every log file, including those of tests that ran before in this suite;
  // the search text uncut would alone make 300,000.
  EXPECT_LT(longest, 20'000u);
}

}  // namespace
