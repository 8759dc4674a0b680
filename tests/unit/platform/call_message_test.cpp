// How a window's call message is read when a command takes its arguments as
// text: the table export's message may pass the ordinary length and goes on as
// the text of its "args"; every other message keeps the ordinary rules.
#include <gtest/gtest.h>

#include <string>

#include "platform/shell/message.hpp"

namespace {

using ferrovane::platform::shell::CallMessage;
using ferrovane::platform::shell::kMaxMessageBytes;
using ferrovane::platform::shell::read_call_message;
using ferrovane::platform::shell::ReadsTextArgs;
using ferrovane::platform::shell::RefusedMessage;
using json = nlohmann::json;

// Answers the reader's question whether a command takes its arguments as text; here that holds for
// export_table alone.
bool export_only_reads_text(std::string_view cmd) {
  return cmd == "export_table";
}

// {"id":7,"cmd":<cmd>,"args":{"rows":[["xxxx...",...]]}} of about `bytes`.
std::string long_table_message(const std::string& cmd, std::size_t bytes) {
  // rows alone reaches at least `bytes`, as the loop stops only then, and the envelope comes on
  // top. So kMaxMessageBytes as the argument already gives a message past that length. A row with
  // its comma is 1005 characters, which bounds the overshoot.
  std::string rows;
  const std::string cell = "\"" + std::string(1000, 'x') + "\"";
  while (rows.size() < bytes) rows += (rows.empty() ? "" : ",") + ("[" + cell + "]");
  // The first raw string ends with the quote that opens cmd's value and the second starts with the
  // one that closes it; "]}}" closes rows, args and the message.
  return R"({"id":7,"cmd":")" + cmd + R"(","args":{"format":"csv","rows":[)" + rows + "]}}";
}

TEST(CallMessage, ATableExportPastTheOrdinaryLengthGoesOnAsTheTextOfItsArguments) {
  const std::string text = long_table_message("export_table", kMaxMessageBytes + 1024);
  auto read = read_call_message(text, export_only_reads_text);
  ASSERT_TRUE(std::holds_alternative<CallMessage>(read)) << std::get<RefusedMessage>(read).reason;
  const auto& call = std::get<CallMessage>(read);
  EXPECT_EQ(call.id, json(7));
  EXPECT_EQ(call.cmd, "export_table");
  ASSERT_TRUE(call.args_text);
  // 7 is the length of "args": with its quotes and colon. With p as the place where it is found,
  // the arguments run from p + 7 up to the message's last brace, which is size - 1 - (p + 7)
  // characters. The text must be the message's own bytes, not a rewritten form.
  EXPECT_EQ(*call.args_text,
            text.substr(text.find("\"args\":") + 7, text.size() - 1 - 7 - text.find("\"args\":")));
  // A text message leaves the parsed field unfilled; empty() holds for null as well as for {}.
  EXPECT_TRUE(call.args.empty());
  EXPECT_EQ(json::parse(*call.args_text)["format"], "csv");
}

TEST(CallMessage, EveryOtherCommandKeepsTheOrdinaryRules) {
  struct Case {
    const char* name;
    std::string text;
    std::string refusal;  // empty: read as a document
  };
  const std::vector<Case> cases = {
      {"a list past the ordinary length",
       long_table_message("catalog_list_products", kMaxMessageBytes),
       "Invalid message: longer than 8 MiB"},
      {"a small call", R"({"id":1,"cmd":"catalog_list_products","args":{"filter":{}}})", ""},
      {"a plug-in call", R"({"id":1,"cmd":"plugin:event|emit","args":{"event":"x"}})", ""},
  };
  for (const auto& c : cases) {
    auto read = read_call_message(c.text, export_only_reads_text);
    if (c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<CallMessage>(read)) << c.name;
      const auto& call = std::get<CallMessage>(read);
      // A command read as a document fills args and leaves args_text unset, the reverse of the
      // table export.
      EXPECT_FALSE(call.args_text) << c.name;
      EXPECT_EQ(call.args, json::parse(c.text)["args"]) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<RefusedMessage>(read)) << c.name;
      EXPECT_EQ(std::get<RefusedMessage>(read).reason, c.refusal) << c.name;
      // Answered, not left waiting.
      EXPECT_EQ(std::get<RefusedMessage>(read).id, std::optional<json>(json(7))) << c.name;
    }
  }
  // Without a dispatcher to ask, the table export is held to the ordinary length too.
  auto read = read_call_message(long_table_message("export_table", kMaxMessageBytes));
  ASSERT_TRUE(std::holds_alternative<RefusedMessage>(read));
  EXPECT_EQ(std::get<RefusedMessage>(read).reason, "Invalid message: longer than 8 MiB");
}

TEST(CallMessage, ADocumentCommandTakesMessagesUpToItsOwnLimit) {
  using ferrovane::platform::shell::MessageLimit;
  // Gives render and print 16 MiB each and leaves the rest to the ordinary length. The second
  // field is the answer for a message past the limit; print leaves it empty and falls back to the
  // refusal's text.
  const auto limit_of = [](std::string_view cmd) -> std::optional<MessageLimit> {
    if (cmd == "render") return MessageLimit{kMaxMessageBytes * 2, R"({"code":"TOO_LARGE"})"};
    if (cmd == "print") return MessageLimit{kMaxMessageBytes * 2, ""};
    return std::nullopt;
  };
  // Past the ordinary length, within its own: read as a document, not as text.
  const std::string within = long_table_message("render", kMaxMessageBytes + 1024);
  auto read = read_call_message(within, export_only_reads_text, limit_of);
  ASSERT_TRUE(std::holds_alternative<CallMessage>(read)) << std::get<RefusedMessage>(read).reason;
  EXPECT_FALSE(std::get<CallMessage>(read).args_text);
  EXPECT_EQ(std::get<CallMessage>(read).args["format"], "csv");
  // Past its own: answered with the command's record, or with the refusal's text.
  struct Case {
    std::string cmd;
    std::string answer;
  };
  // Each answer is JSON text, so the plain refusals carry their quotes. The figure named is the
  // limit that applied: 16 MiB for print, 8 MiB for list, though the three messages hold the same
  // rows.
  for (const Case& c : {Case{"render", R"({"code":"TOO_LARGE"})"},
                        Case{"print", R"("Invalid message: longer than 16 MiB")"},
                        Case{"list", R"("Invalid message: longer than 8 MiB")"}}) {
    auto past = read_call_message(long_table_message(c.cmd, kMaxMessageBytes * 2 + 1),
                                  export_only_reads_text, limit_of);
    ASSERT_TRUE(std::holds_alternative<RefusedMessage>(past)) << c.cmd;
    const auto& refused = std::get<RefusedMessage>(past);
    EXPECT_EQ(refused.id, std::optional<json>(json(7))) << c.cmd;
    EXPECT_EQ(ferrovane::platform::shell::refusal_answer(refused), c.answer) << c.cmd;
  }
  // The table export keeps reading its arguments as text.
  auto table = read_call_message(long_table_message("export_table", kMaxMessageBytes + 1024),
                                 export_only_reads_text, limit_of);
  ASSERT_TRUE(std::holds_alternative<CallMessage>(table));
  EXPECT_TRUE(std::get<CallMessage>(table).args_text);
}

TEST(CallMessage, ATableExportMessageIsCheckedAsAnyOther) {
  const std::string big = long_table_message("export_table", kMaxMessageBytes + 10);
  struct Case {
    const char* name;
    std::string text;
    std::string args_text;  // empty: refused with `refusal`
    std::string refusal;
    bool id_kept = true;
  };
  const std::vector<Case> cases = {
      {"small", R"({"id":1,"cmd":"export_table","args":{"format":"csv"}})", R"({"format":"csv"})",
       ""},
      {"no args", R"({"id":1,"cmd":"export_table"})", "{}", ""},
      {"null args", R"({"id":1, "cmd" : "export_table", "args" : null })", "{}", ""},
      {"the last of a repeated args",
       R"({"id":1,"cmd":"export_table","args":{"a":1},"args":{"b":"}"}})", R"({"b":"}"})", ""},
      {"escaped names", R"({"\u0069d":1,"cmd":"export_table","\u0061rgs":{"a":[1,{"b":2}]}})",
       R"({"a":[1,{"b":2}]})", ""},
      {"args a list", R"({"id":1,"cmd":"export_table","args":[]})", "",
       "Invalid message: args must be an object"},
      {"big and args a text",
       R"({"id":1,"cmd":"export_table","args":")" + std::string(kMaxMessageBytes, 'y') + "\"}", "",
       "Invalid message: args must be an object"},
      {"big and no id", big.substr(0, 1) + big.substr(big.find("\"cmd\"")), "",
       "Invalid message: no id", false},
      {"big and cut short", big.substr(0, big.size() - 3), "", "Invalid message: ", false},
      {"big and too deep",
       big.substr(0, big.size() - 2) + ",\"x\":" + std::string(70, '[') + std::string(70, ']') +
           "}}",
       "", "Invalid message: nested deeper than 64 levels", false},
  };
  for (const auto& c : cases) {
    auto read = read_call_message(c.text, export_only_reads_text);
    // An expected "{}" is not empty, so the cases with missing or null args land here: the reader
    // hands the command an empty object.
    if (!c.args_text.empty()) {
      ASSERT_TRUE(std::holds_alternative<CallMessage>(read))
          << c.name << ": " << std::get<RefusedMessage>(read).reason;
      const auto& call = std::get<CallMessage>(read);
      EXPECT_EQ(call.cmd, "export_table") << c.name;
      ASSERT_TRUE(call.args_text) << c.name;
      EXPECT_EQ(*call.args_text, c.args_text) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<RefusedMessage>(read)) << c.name;
      const auto& refused = std::get<RefusedMessage>(read);
      // rfind from position 0 tests for a prefix, so a case can leave the parser's own wording
      // open.
      EXPECT_EQ(refused.reason.rfind(c.refusal, 0), 0u) << c.name << ": " << refused.reason;
      // big holds id 7 and not 1, and one case has no id, so those cases leave the id unchecked.
      if (c.id_kept) {
        EXPECT_EQ(refused.id, std::optional<json>(json(1))) << c.name;
      }
    }
  }
}

TEST(CallMessage, ADocumentAndATextMessageAreHeldToTheSameRules) {
  // The message and its arguments are two levels; `levels` more inside.
  const auto message = [](const std::string& cmd, int levels, const std::string& inner = "1") {
    // With levels = 2 and inner "1" the arguments are {"x":[[1]]}; an inner of "[]" adds one level
    // more.
    return R"({"id":1,"cmd":")" + cmd + R"(","args":{"x":)" + std::string(levels, '[') + inner +
           std::string(levels, ']') + "}}";
  };
  struct Case {
    const char* name;
    int levels;
    std::string inner;
    std::string refusal;  // empty: read
    // The default matches any reason, since find("") gives 0 and never npos.
    std::string because = "";
  };
  // Stops before the column number, which depends on where in the message the parser gave up.
  const std::string parse_error = "Invalid message: parse error at line 1, column ";
  // 62 lists and the two outer objects make 64 levels, the most that is read; 63 make 65. An empty
  // list as the innermost value counts as a level too, so 62 and "[]" are refused.
  const std::vector<Case> cases = {
      {"64 levels", 62, "1", ""},
      {"65 levels", 63, "1", "Invalid message: nested deeper than 64 levels"},
      {"65 levels, the last empty", 62, "[]", "Invalid message: nested deeper than 64 levels"},
      {"a leading zero", 1, "01", parse_error,
       "syntax error while parsing array - unexpected number literal; expected ']'"},
      {"a trailing comma", 1, "1,", parse_error,
       "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal"},
  };
  // Both commands run through the same cases, so a difference between reading as text and reading
  // as a document shows up as a failure under the command's name.
  for (const std::string cmd : {"catalog_list_products", "export_table"}) {
    for (const auto& c : cases) {
      auto read = read_call_message(message(cmd, c.levels, c.inner), export_only_reads_text);
      if (c.refusal.empty()) {
        ASSERT_TRUE(std::holds_alternative<CallMessage>(read))
            << cmd << ", " << c.name << ": " << std::get<RefusedMessage>(read).reason;
        const auto& call = std::get<CallMessage>(read);
        const json args = call.args_text ? json::parse(*call.args_text) : call.args;
        EXPECT_EQ(args, json::parse(message(cmd, c.levels, c.inner))["args"])
            << cmd << ", " << c.name;
        EXPECT_EQ(call.args_text.has_value(), cmd == "export_table") << cmd << ", " << c.name;
      } else {
        ASSERT_TRUE(std::holds_alternative<RefusedMessage>(read)) << cmd << ", " << c.name;
        const auto& refused = std::get<RefusedMessage>(read);
        EXPECT_NE(refused.reason.find(c.because), std::string::npos)
            << cmd << ", " << c.name << ": " << refused.reason;
        EXPECT_EQ(refused.reason.rfind(c.refusal, 0), 0u)
            << cmd << ", " << c.name << ": " << refused.reason;
        EXPECT_EQ(refused.id, std::optional<json>(json(1))) << cmd << ", " << c.name;
      }
    }
  }
}

// A message cut short inside its id shows the front of another number: its
// refusal names no id, so it cannot answer the call that has that other id.
// An id that something follows is the message's own, whatever comes after.
TEST(CallMessage, AMessageCutInsideItsIdIsAnsweredUnderNoId) {
  // id stands last so that a cut can fall inside it with everything before it complete.
  const std::string head = R"({"cmd":"catalog_list_products","args":{},"id":)";
  struct Case {
    const char* name;
    std::string text;
    std::optional<json> id;
  };
  // 57 at the very end may be the front of 571, so it names no id. A space, a comma or the closing
  // quote of a text id proves the value complete, and the id is kept although the message is still
  // refused.
  const std::vector<Case> cases = {
      {"cut inside the number", head + "57", std::nullopt},
      {"cut inside it after a space", head + " 5", std::nullopt},
      {"cut inside a fraction", head + "12.5", std::nullopt},
      {"cut inside a negative one", head + "-3", std::nullopt},
      {"cut just past the number", head + "57 ", json(57)},
      {"cut past its comma", head + "57,", json(57)},
      {"cut in the next member", head + R"(57,"x)", json(57)},
      {"a later value cut short", head + R"(57,"x":12)", json(57)},
      {"a text id, cut after it", head + R"("abc")", json("abc")},
      {"cut inside a text id", head + R"("ab)", std::nullopt},
  };
  for (const auto& c : cases) {
    for (const ReadsTextArgs& reads_text :
         {ReadsTextArgs{}, ReadsTextArgs(export_only_reads_text)}) {
      auto read = read_call_message(c.text, reads_text);
      ASSERT_TRUE(std::holds_alternative<RefusedMessage>(read)) << c.name;
      EXPECT_EQ(std::get<RefusedMessage>(read).id, c.id) << c.name;
    }
  }
  // Past the ordinary length the envelope is read in place: the same rule.
  std::string long_head = long_table_message("list", kMaxMessageBytes + 10);
  long_head.pop_back();  // the closing brace
  // long_head already begins with "id":7, and each tail adds a second id. The whole 57 wins as the
  // last one; the cut 57 must give no id at all, not fall back to 7. The second message is
  // complete JSON and is refused for its length alone.
  for (const auto& [tail, id] : std::vector<std::pair<std::string, std::optional<json>>>{
           {R"(,"id":57)", std::nullopt}, {R"(,"id":57})", json(57)}}) {
    auto read = read_call_message(long_head + tail, export_only_reads_text);
    ASSERT_TRUE(std::holds_alternative<RefusedMessage>(read)) << tail;
    EXPECT_EQ(std::get<RefusedMessage>(read).id, id) << tail;
  }
}

}  // namespace
