// The table of command names: exactly the catalogue's 380 names, matched
// exactly; names whose area is not built answer a clear internal failure.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "desktop/commands/command_table.hpp"
#include "desktop/commands/not_built.hpp"
#include "support.hpp"
#include "support/test_data.hpp"

namespace cmd = ferrovane::desktop::commands;
using ferrovane::testing::Answers;
using ferrovane::testing::CapturedEvents;

namespace {

// Blank lines are skipped and repeated names collapse in the set, so its size counts distinct
// names. A file that can't be opened gives an empty set, which the size check in the test reports.
std::set<std::string> catalogue_names() {
  std::ifstream in(ferrovane::testing::test_data_dir() / "command_names.txt");
  std::set<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.insert(line);
  }
  return names;
}

// The build info is fixed so that its answer can be compared as a literal text. The engine is
// returned as a temporary and so is built directly in the caller's variable, without a move or
// copy.
cmd::Engine make_engine() {
  cmd::EngineServices services;
  services.build_info = [] {
    return ferrovane::desktop::BuildInfo{"dev", "http://127.0.0.1:8787"};
  };
  return cmd::Engine(cmd::command_table(), std::move(services), 2);
}

}  // namespace

TEST(CommandTable, HoldsExactlyTheCatalogueNames) {
  const auto expected = catalogue_names();
  ASSERT_EQ(expected.size(), 380u);
  std::set<std::string> in_table;
  for (const auto& entry : cmd::command_table()) {
    // insert reports false for a name already there. Comparing the sets alone would miss a name
    // entered twice.
    EXPECT_TRUE(in_table.insert(std::string(entry.name)).second) << "twice: " << entry.name;
    EXPECT_NE(entry.handler, nullptr) << entry.name;
  }
  EXPECT_EQ(in_table, expected);
}

TEST(CommandTable, OnlyTheTwoInlineCommandsAnswerAtOnce) {
  std::set<std::string> at_once;
  for (const auto& entry : cmd::command_table()) {
    if (entry.kind == cmd::EntryKind::AtOnce) at_once.insert(std::string(entry.name));
  }
  // Comparing whole sets catches both a command that joins this kind and one that leaves it.
  EXPECT_EQ(at_once, (std::set<std::string>{"app_get_build_info", "log_frontend_error"}));
}

// A quick read runs on the thread that delivers the call (the bridge's I/O
// thread, the window's main loop): only reads of a row or one customer's sum
// in one read transaction belong here, never a list, a report or a write.
TEST(CommandTable, OnlyReadsOfARowOrOneSumAreQuickReads) {
  std::set<std::string> quick;
  for (const auto& entry : cmd::command_table()) {
    if (entry.kind == cmd::EntryKind::QuickRead) quick.insert(std::string(entry.name));
  }
  EXPECT_EQ(quick, (std::set<std::string>{"customer_programs_loyalty_get_settings",
                                          "customer_programs_points_get_balance",
                                          "customer_programs_points_get_entry"}));
}

TEST(CommandTable, NamesAreMatchedExactly) {
  auto engine = make_engine();
  // The name is a std::string so that it can hold a zero byte: the last case is the ten characters
  // of auth_login plus one zero, length 11, and must not match the shorter name.
  struct Case {
    std::string name;
    bool known;
  };
  const Case cases[] = {
      {"auth_login", true},
      {"customer_programs_points_list_for_customer", true},
      {"inv_list_ledger", true},
      {"inv_list_ledger_page", true},
      {"catalog_get_product_uom", true},
      {"catalog_get_product_uoms", true},
      {"trading_get_sales_order", true},
      {"trading_get_sales_orders_by_ids", true},
      {"Auth_login", false},
      {"auth_login ", false},
      {" auth_login", false},
      {"auth_logi", false},
      {"auth-login", false},
      {"AUTH_LOGIN", false},
      {"", false},
      {"inv_list_ledger_", false},
      {"inv_list", false},
      {"customer_programs_points_list_for_customers", false},
      {std::string("auth_login\0", 11), false},
  };
  for (const auto& c : cases) {
    Answers answers;
    // An unknown name is refused by the return value. Pairs such as inv_list_ledger and
    // inv_list_ledger_page are both known, while the bare inv_list is not, so neither a prefix nor
    // the nearest name will do.
    EXPECT_EQ(engine.invoke_dispatcher(answers.call(c.name)), c.known) << "[" << c.name << "]";
    // A known command answers later, from a worker: its answer must arrive
    // before the place that receives it goes away.
    if (c.known) answers.one();
  }
}

TEST(CommandTable, EveryNameNotBuiltAnswersNotAvailable) {
  auto engine = make_engine();
  // These names are in the table with a handler, so the dispatcher accepts the call and the
  // failure comes as an ordinary answer that carries the name.
  for (std::string_view name : cmd::kNotBuilt) {
    Answers answers;
    ASSERT_TRUE(engine.invoke_dispatcher(answers.call(std::string(name))));
    auto a = answers.one();
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.json_text, R"({"code":"INTERNAL","message":"Command )" + std::string(name) +
                               R"( is not available in this build"})");
  }
}

TEST(InlineCommands, BuildInfoAnswersChannelThenApiBaseUrl) {
  auto engine = make_engine();
  Answers answers;
  // The payload is not read, so even raw bytes are accepted.
  ASSERT_TRUE(engine.invoke_dispatcher(answers.call("app_get_build_info", cmd::RawBody{1, 2, 3})));
  auto a = answers.one();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json_text, R"({"channel":"dev","apiBaseUrl":"http://127.0.0.1:8787"})");
}

TEST(InlineCommands, FrontendErrorIsLoggedAndAnsweredNull) {
  auto engine = make_engine();
  // Set up before the call is sent, so that the event it logs is captured.
  CapturedEvents events;
  Answers answers;
  ASSERT_TRUE(engine.invoke_dispatcher(
      answers.call("log_frontend_error", nlohmann::json{{"kind", "window_error"}})));
  auto a = answers.one();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json_text, "null");
  auto logged = events.all();
  // One call logs one event, and the kind from the payload is found in its event field.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, ferrovane::desktop::logging::Level::error);
  EXPECT_EQ(logged[0].target, "desktop_app_lib::commands::diagnostics");
  EXPECT_EQ(logged[0].message, "frontend failure captured");
  EXPECT_EQ(logged[0].field("event"), "window_error");
}

TEST(InlineCommands, FrontendErrorArgumentFailuresLogNothing) {
  auto engine = make_engine();
  struct Case {
    nlohmann::json payload;
    std::string answer;
  };
  // One case each for a missing key, a string outside the known kinds and a value of the wrong
  // type.
  const Case cases[] = {
      {nlohmann::json::object(),
       "invalid args `kind` for command `log_frontend_error`: command log_frontend_error missing "
       "required key kind"},
      {nlohmann::json{{"kind", "crash"}},
       "invalid args `kind` for command `log_frontend_error`: unknown variant `crash`, expected "
       "one of "
       "`page_render`, `unhandled_rejection`, `window_error`"},
      {nlohmann::json{{"kind", 3}},
       "invalid args `kind` for command `log_frontend_error`: invalid type: integer `3`, expected "
       "string or map"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so an event found below belongs to this payload.
    CapturedEvents events;
    Answers answers;
    ASSERT_TRUE(engine.invoke_dispatcher(answers.call("log_frontend_error", c.payload)));
    auto a = answers.one();
    EXPECT_FALSE(a.ok);
    // dump() adds the quotes and escapes, because the failure text is answered as a JSON string.
    EXPECT_EQ(a.json_text, nlohmann::json(c.answer).dump());
    EXPECT_TRUE(events.all().empty());
  }
}
