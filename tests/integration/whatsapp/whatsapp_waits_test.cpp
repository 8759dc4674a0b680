// Readiness waits with the messaging service unreachable, on the blocking
// pool the program runs its slow work on: they hold none of its threads, and
// each ends at the limit counted from its call.
#include "desktop/shell/runtime.hpp"
#include "whatsapp_fixture.hpp"

namespace ferrovane::testing {
namespace {

using json = nlohmann::json;

class WhatsappWaits : public WhatsappCommands {
 protected:
  void add_services(desktop::commands::EngineServices& services) override {
    services.spawn_blocking = [this](std::function<void()> task) {
      blocking_.spawn(std::move(task));
    };
    services.save_dialog = [this](const desktop::commands::SaveDialogRequest&,
                                  std::function<void(std::optional<std::filesystem::path>)> done) {
      std::optional<std::filesystem::path> pick;
      {
        std::lock_guard lock(picks_mutex_);
        if (!picks_.empty()) {
          pick = picks_.front();
          picks_.pop_front();
        }
      }
      done(pick);
    };
  }
  void SetUp() override {
    // One key for the database and the session store, as in the program.
    key_ = *options({}).key_hex;
    WhatsappCommands::SetUp();
    state_->sql_pool = pool_;  // the backup's copy is made from it
    sign_in();
    grant({"whatsapp:link", "settings:update"});
    link();
    standin_->register_numbers({"923000000000"});
    standin_->drop(true);
    ASSERT_TRUE(eventually([&] { return ok("whatsapp_status")["connected"] == false; }));
  }
  void TearDown() override {
    WhatsappCommands::TearDown();
    engine_.reset();
    blocking_.join();
  }
  void pick_next(std::filesystem::path path) {
    std::lock_guard lock(picks_mutex_);
    picks_.push_back(std::move(path));
  }
  void start_check(Answers& answers) {
    ASSERT_TRUE(engine_->invoke_dispatcher(
        answers.call("whatsapp_check_numbers", json{{"phones", {"923000000000"}}})));
  }

  // The program's blocking pool, with its bound of eight threads.
  desktop::shell::BlockingPool blocking_;
  std::mutex picks_mutex_;
  std::deque<std::filesystem::path> picks_;
};

TEST_F(WhatsappWaits, EightWaitsLeaveTheBlockingPoolToAQrCodeAnExportAndABackup) {
  // Long enough that only the service's return ends the waits.
  desktop::whatsapp::set_ready_limit(std::chrono::minutes(5));
  Answers waits;
  for (std::size_t i = 0; i < blocking_.bound(); ++i) start_check(waits);

  EXPECT_TRUE(ok("generate_qr_png", {{"value", std::string(1200, 'q')}})
                  .get<std::string>()
                  .starts_with("data:image/png;base64,"));
  pick_next(dir_ / "sales.csv");
  EXPECT_EQ(
      ok("export_table",
         {{"input",
           {{"name", "Sales"}, {"format", "csv"}, {"columns", {"Item"}}, {"rows", {{"Tea"}}}}}}),
      json(true));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "sales.csv"));
  pick_next(dir_ / "backup.db");
  EXPECT_EQ(ok("backup_database", {{"passphrase", "a long passphrase"}}), json(true));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "backup.db"));
  EXPECT_TRUE(waits.wait_for(1, std::chrono::milliseconds(0)).empty())
      << "a readiness wait ended before the service came back";

  standin_->drop(false);
  const auto answered = waits.wait_for(blocking_.bound(), std::chrono::seconds(60));
  ASSERT_EQ(answered.size(), blocking_.bound());
  for (const auto& a : answered) {
    EXPECT_TRUE(a.ok) << a.json_text;
    EXPECT_EQ(json::parse(a.json_text),
              json::parse(R"([{"phone":"923000000000","registered":true}])"));
  }
}

TEST_F(WhatsappWaits, TheLimitCountsFromTheCallNotFromTheStartOfTheWait) {
  desktop::whatsapp::set_ready_limit(std::chrono::milliseconds(300));
  Answers answers;
  {
    // The command queues for the state's lock past its limit; a limit read
    // only when its wait began would keep it waiting for ten minutes more.
    std::lock_guard lock(whatsapp_->lock);
    start_check(answers);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    desktop::whatsapp::set_ready_limit(std::chrono::minutes(10));
  }
  const auto answered = answers.wait_for(1, std::chrono::seconds(30));
  ASSERT_EQ(answered.size(), 1U);
  EXPECT_EQ(json::parse(answered[0].json_text),
            error("WHATSAPP_NOT_READY", desktop::whatsapp::kNotReadyMessage));
}

}  // namespace
}  // namespace ferrovane::testing
