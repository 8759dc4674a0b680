// The call path of a task: arguments by key with their failure texts, then
// the body, then exactly one answer, also under many concurrent calls.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "desktop/commands/engine.hpp"
#include "support.hpp"

namespace cmd = ferrovane::desktop::commands;
using ferrovane::domain::shared::Uuid;
using ferrovane::testing::Answers;

namespace {

// Counts the runs of echo and text_reader, to show whether a failing call reached its body. It is
// shared by the tests of this process, so a test sets it to 0 before the calls it judges; atomic
// because bodies run on the engine's worker threads.
std::atomic<int> g_body_runs{0};

// ordered_json keeps the members in the order they are set, so tests can compare the whole text
// with id first. An absent and a null ifUrgent both come out as null here.
cmd::Answer echo(cmd::Engine&, const cmd::Call&, Uuid id, std::optional<bool> if_urgent) {
  ++g_body_runs;
  nlohmann::ordered_json out;
  out["id"] = id.to_string();
  out["ifUrgent"] = if_urgent ? nlohmann::ordered_json(*if_urgent) : nlohmann::ordered_json();
  return cmd::Answer::success(out.dump());
}

// Tells only whether the argument was present: a given false would answer "true" as well.
cmd::Answer optional_only(cmd::Engine&, const cmd::Call&, std::optional<bool> if_urgent) {
  return cmd::Answer::success(if_urgent ? "true" : "\"absent\"");
}

// The state is used without a null check. That holds because a missing state fails the call as an
// argument, before the body runs.
cmd::Answer with_state(cmd::Engine&, const cmd::Call&,
                       std::shared_ptr<const cmd::CommandState> state, std::string name) {
  return cmd::Answer::success(nlohmann::json(state->device_id + ":" + name).dump());
}

cmd::Answer throws(cmd::Engine&, const cmd::Call&) {
  throw std::runtime_error("boom");
}

cmd::Answer sleepy(cmd::Engine&, const cmd::Call&, std::int64_t n) {
  // Spreads the waits over 0 to 499 microseconds so that calls finish out of the order they came
  // in: n = 1 waits 7919 % 500 = 419, n = 2 waits 338, n = 3 waits 257.
  std::this_thread::sleep_for(std::chrono::microseconds((n * 7919) % 500));
  return cmd::Answer::success(std::to_string(n));
}

// Answers with the text it was handed, unchanged.
std::optional<cmd::Answer> text_reader(cmd::Engine&, const cmd::Call&, cmd::StatePtr,
                                       std::string text) {
  ++g_body_runs;
  return cmd::Answer::success(nlohmann::json(text).dump());
}

// The keys after each function stand in the order of its parameters, following the engine and the
// call. That order is also the one in which arguments are read, so it decides which failure is
// answered when several are wrong.
constexpr std::array kTestTable{
    cmd::task<&echo, cmd::Req<"id", Uuid>, cmd::Opt<"ifUrgent", bool>>("test_echo_command"),
    cmd::task<&optional_only, cmd::Opt<"ifUrgent", bool>>("test_optional_only"),
    cmd::task<&with_state, cmd::State<"state">, cmd::Req<"name", std::string>>("test_with_state"),
    cmd::task<&throws>("test_throwing_command"),
    cmd::task<&sleepy, cmd::Req<"n", std::int64_t>>("test_sleepy_command"),
    cmd::task_reading_text<&text_reader, "table">("test_text_reader"),
    cmd::task_reading_text<&text_reader, "table", false>("test_stateless_reader"),
};

struct Fixture : ::testing::Test {
  // Null until a test registers one. It is declared before the engine, whose state service reads
  // it through this, so it is destroyed after the engine.
  std::shared_ptr<const cmd::CommandState> state;
  // The service returns the member's value at the moment it is asked, so a state assigned between
  // two calls is seen by the second one without a new engine.
  cmd::Engine engine{kTestTable, cmd::EngineServices{[this] { return state; }}, 4};

  // Sends one call and waits for its answer before returning. Tests can therefore change state or
  // g_body_runs between runs without a call still being under way.
  ferrovane::testing::Answered run(const std::string& name, cmd::Payload payload) {
    Answers answers;
    EXPECT_TRUE(engine.invoke_dispatcher(answers.call(name, std::move(payload))));
    return answers.one();
  }
};

using CallPath = Fixture;

TEST_F(CallPath, ArgumentFailuresAreJsonStringsAndNothingRuns) {
  const std::string id = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
  // text is the expected start of the answer, not necessarily the whole of it.
  struct Case {
    cmd::Payload payload;
    std::string text;
  };
  const Case cases[] = {
      {nlohmann::json::object(),
       "invalid args `id` for command `test_echo_command`: command test_echo_command missing "
       "required key id"},
      {nlohmann::json::array({id}),
       "invalid args `id` for command `test_echo_command`: command test_echo_command missing "
       "required key id"},
      {nlohmann::json("text"),
       "invalid args `id` for command `test_echo_command`: command test_echo_command missing "
       "required key id"},
      {nlohmann::json{{"ID", id}},
       "invalid args `id` for command `test_echo_command`: command test_echo_command missing "
       "required key id"},
      {cmd::RawBody{0x7b, 0x7d},
       "invalid args `id` for command `test_echo_command`: command test_echo_command expected a "
       "value for key id but "
       "the IPC call used a bytes payload"},
      {nlohmann::json{{"id", 5}},
       "invalid args `id` for command `test_echo_command`: invalid type: integer `5`, expected a "
       "formatted UUID string"},
      {nlohmann::json{{"id", "xyz"}},
       "invalid args `id` for command `test_echo_command`: UUID parsing failed: "},
      {nlohmann::json{{"id", id}, {"ifUrgent", "yes"}},
       "invalid args `ifUrgent` for command `test_echo_command`: invalid type: string \"yes\", "
       "expected a boolean"},
      // A required member given as null goes to its reader; it is not a missing key.
      {nlohmann::json{{"id", nullptr}},
       "invalid args `id` for command `test_echo_command`: invalid type: null, expected a "
       "formatted UUID string"},
      // The first argument that fails, in declared order, is the one answered.
      {nlohmann::json{{"ifUrgent", "yes"}},
       "invalid args `id` for command `test_echo_command`: command test_echo_command missing "
       "required key id"},
  };
  g_body_runs = 0;
  for (const auto& c : cases) {
    auto a = run("test_echo_command", c.payload);
    EXPECT_FALSE(a.ok);
    // An argument failure is answered as a bare JSON string, unlike an exception from a body,
    // which becomes an object with code and message.
    const auto text = nlohmann::json::parse(a.json_text);
    ASSERT_TRUE(text.is_string()) << a.json_text;
    // The UUID parser's own reason follows the prefix; only the prefix is ours.
    EXPECT_EQ(text.get<std::string>().substr(0, c.text.size()), c.text);
  }
  // Covers the case with a valid id and a bad ifUrgent too: a body starts only once its whole
  // argument list has been read.
  EXPECT_EQ(g_body_runs, 0);
}

TEST_F(CallPath, PayloadTextIsReadIntoAValueUnlessTheCommandReadsItItself) {
  const std::string id = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
  // The extra spaces make this text differ from its compact form, so a reader that was handed a
  // parsed and rewritten copy would fail the comparisons below.
  const std::string spaced = "{ \"id\" : \"" + id + "\" }";
  // An ordinary command answers a text as it answers the value.
  EXPECT_EQ(run("test_echo_command", cmd::PayloadText{spaced}).json_text,
            run("test_echo_command", nlohmann::json::parse(spaced)).json_text);
  g_body_runs = 0;
  const auto broken = run("test_echo_command", cmd::PayloadText{"{\"id\": "});
  EXPECT_FALSE(broken.ok);
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with this prefix. The parser's own words after it are left open.
  EXPECT_EQ(
      nlohmann::json::parse(broken.json_text).get<std::string>().rfind("Invalid message: ", 0), 0u)
      << broken.json_text;
  EXPECT_EQ(g_body_runs, 0);

  // The reading command gets the text as it came, a value as its compact text;
  // the state comes first and bytes fail as for the argument it names.
  EXPECT_NE(run("test_text_reader", cmd::PayloadText{spaced}).json_text.find("`state`"),
            std::string::npos);
  // One that needs no state reads its text while none is registered.
  EXPECT_EQ(run("test_stateless_reader", cmd::PayloadText{spaced}).json_text,
            nlohmann::json(spaced).dump());
  // From here on the state argument succeeds, so the remaining calls to test_text_reader get as
  // far as their text.
  state = std::make_shared<cmd::CommandState>();
  EXPECT_EQ(run("test_text_reader", cmd::PayloadText{spaced}).json_text,
            nlohmann::json(spaced).dump());
  EXPECT_EQ(run("test_text_reader", cmd::PayloadText{"not json"}).json_text, "\"not json\"");
  // nlohmann::json sorts its keys, so b and a, given in that order, reach the command as
  // {"a":"x","b":1}.
  EXPECT_EQ(run("test_text_reader", nlohmann::json{{"b", 1}, {"a", "x"}}).json_text,
            nlohmann::json(R"({"a":"x","b":1})").dump());
  // Needs the state registered above. Without it the answer would be about `state`, which is read
  // first, and not about `table`.
  const auto bytes = run("test_text_reader", cmd::RawBody{1});
  EXPECT_FALSE(bytes.ok);
  EXPECT_EQ(nlohmann::json::parse(bytes.json_text).get<std::string>(),
            "invalid args `table` for command `test_text_reader`: command test_text_reader "
            "expected a value for key table but the IPC call used a bytes payload");
}

TEST_F(CallPath, OptionalMembersMayBeAbsentOrNull) {
  const std::string id = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
  auto a = run("test_echo_command", nlohmann::json{{"id", id}, {"ifUrgent", nullptr}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json_text, R"({"id":")" + id + R"(","ifUrgent":null})");
  a = run("test_echo_command", nlohmann::json{{"id", id}, {"ifUrgent", true}});
  EXPECT_EQ(a.json_text, R"({"id":")" + id + R"(","ifUrgent":true})");
  // Any payload leaves an all-optional command's arguments absent; raw bytes fail.
  EXPECT_EQ(run("test_optional_only", nlohmann::json::array()).json_text, "\"absent\"");
  EXPECT_EQ(run("test_optional_only", nlohmann::json("x")).json_text, "\"absent\"");
  auto bytes = run("test_optional_only", cmd::RawBody{1});
  EXPECT_FALSE(bytes.ok);
  EXPECT_EQ(nlohmann::json::parse(bytes.json_text).get<std::string>(),
            "invalid args `ifUrgent` for command `test_optional_only`: command test_optional_only "
            "expected a value "
            "for key ifUrgent but the IPC call used a bytes payload");
}

TEST_F(CallPath, StateArgumentFailsUntilRegistered) {
  // No state is registered yet, so the call fails although its name argument is good.
  auto before = run("test_with_state", nlohmann::json{{"name", "x"}});
  EXPECT_FALSE(before.ok);
  const auto text = nlohmann::json::parse(before.json_text).get<std::string>();
  EXPECT_NE(text.find("`state`"), std::string::npos) << text;
  EXPECT_NE(text.find("`test_with_state`"), std::string::npos) << text;

  auto registered = std::make_shared<cmd::CommandState>();
  registered->device_id = "dev-1";
  state = registered;
  auto after = run("test_with_state", nlohmann::json{{"name", "x"}});
  EXPECT_TRUE(after.ok);
  EXPECT_EQ(after.json_text, "\"dev-1:x\"");
}

TEST_F(CallPath, AnEscapedExceptionIsStillAnsweredOnce) {
  Answers answers;
  ASSERT_TRUE(engine.invoke_dispatcher(answers.call("test_throwing_command")));
  // After the join no task is still running, so the answers are counted when the answering is
  // over.
  engine.join();
  auto all = answers.wait_for(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].ok);
  EXPECT_EQ(all[0].json_text, R"({"code":"INTERNAL","message":"boom"})");
}

TEST_F(CallPath, ConcurrentCallsAreEachAnsweredExactlyOnce) {
  constexpr int kCalls = 400;
  std::mutex mutex;
  std::map<int, std::vector<std::string>> answers;  // call number -> answers it got
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      // Thread t sends t, t + 4, t + 8 and so on: thread 1 sends 1, 5, up to 397. The four threads
      // together send each number from 0 to 399 once.
      for (int i = t; i < kCalls; i += 4) {
        cmd::Call call{"test_sleepy_command", nlohmann::json{{"n", i}}, "main",
                       cmd::Reply([&, i](bool ok, std::string text) {
                         std::lock_guard lock(mutex);
                         answers[i].push_back((ok ? "ok:" : "err:") + text);
                       })};
        ASSERT_TRUE(engine.invoke_dispatcher(std::move(call)));
      }
    });
  }
  // The callers end first, so no call is handed in once the engine is being joined. After both
  // joins nothing writes to the map, and it is read below without the lock.
  for (auto& t : callers) t.join();
  engine.join();
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls));
  for (const auto& [i, got] : answers) {
    // The size check above finds calls that got no answer; this one finds calls answered twice.
    ASSERT_EQ(got.size(), 1u) << "call " << i;
    EXPECT_EQ(got[0], "ok:" + std::to_string(i));
  }
}

TEST(Reply, OnlyTheFirstAnswerGoesThrough) {
  int delivered = 0;
  cmd::Reply reply([&](bool, std::string) { ++delivered; });
  // A copy shares the answered mark with its source, so an answer through either one closes both,
  // whether it resolves or rejects.
  cmd::Reply copy = reply;
  EXPECT_TRUE(reply.resolve_text("1"));
  EXPECT_FALSE(copy.reject_text("2"));
  EXPECT_FALSE(reply.resolve_text("3"));
  EXPECT_TRUE(copy.answered());
  EXPECT_EQ(delivered, 1);
}

TEST(EngineLifetime, DestroyingTheEngineWaitsForTasksOnAnOuterRuntime) {
  // Declared outside the engine's scope so that it outlives the engine: the tasks run on these
  // threads while the engine's destructor waits for them.
  boost::asio::thread_pool runtime(2);
  std::atomic<int> answered{0};
  {
    cmd::EngineServices services;
    // With a spawn service given, the engine hands its tasks to this pool, and no worker count is
    // passed to it below.
    services.spawn = [&runtime](std::function<void()> task) {
      boost::asio::post(runtime, std::move(task));
    };
    cmd::Engine engine(kTestTable, std::move(services));
    for (int i = 0; i < 8; ++i) {
      // The numbers 400 to 407 give waits of 19 to 438 microseconds, so tasks are likely still
      // queued or running when the scope closes.
      cmd::Call call{"test_sleepy_command", nlohmann::json{{"n", 400 + i}}, "main",
                     cmd::Reply([&](bool, std::string) { ++answered; })};
      ASSERT_TRUE(engine.invoke_dispatcher(std::move(call)));
    }
  }
  // Must come before runtime.join(), which would itself wait for the tasks and hide an engine that
  // did not.
  EXPECT_EQ(answered, 8);
  runtime.join();
}

}  // namespace
