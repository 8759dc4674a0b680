// The printing commands through the real command table, on a shell without a
// display (HeadlessShell: its clipboard and opener keep what they are given)
// with the prepared-document store registered, as start-up registers it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "../../unit/desktop/commands/support.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/shell/app_state.hpp"
#include "platform/shell/headless/headless_shell.hpp"
#include "support/temp_dir.hpp"

namespace ferrovane::testing {

class PrintingWorld {
 public:
  PrintingWorld() : shell_(context_, nullptr) {
    // Shared copies go under the runtime folder: this world's own.
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    shell_.state().manage<desktop::shell::PreparedPdfStore>(store_);
    start_engine();
  }

  // Waits for every task the engine started (a print's watch of its job included), then starts
  // a fresh engine.
  void settle() {
    engine_.reset();
    start_engine();
  }

  Answered call(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
    Answers answers;
    EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(payload))));
    auto all = answers.wait_for(1, std::chrono::seconds(120));
    return all.empty() ? Answered{false, "\"<no answer>\""} : all.front();
  }
  // A call whose arguments come as their JSON text, as the bridge hands them over to a command
  // that reads them so.
  Answered call_text(const std::string& name, std::string args) {
    Answers answers;
    EXPECT_TRUE(engine_->invoke_dispatcher(
        answers.call(name, desktop::commands::PayloadText{std::move(args)})));
    auto all = answers.wait_for(1, std::chrono::seconds(120));
    return all.empty() ? Answered{false, "\"<no answer>\""} : all.front();
  }
  // The answer's JSON value.
  nlohmann::json value(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
    return nlohmann::json::parse(call(name, std::move(payload)).json_text);
  }

  platform::shell::HeadlessShell& shell() { return shell_; }
  desktop::shell::PreparedPdfStore& store() { return *store_; }
  // Puts a prepared document in the store, as a preparation would.
  void prepare(const std::string& token, const std::string& file_name, const std::string& bytes) {
    std::lock_guard lock(store_->lock);
    store_->document = desktop::shell::PreparedPdf{
        token, file_name,
        std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end())};
  }

 private:
  void start_engine() {
    desktop::commands::EngineServices services;
    services.shell = &shell_;
    engine_ = std::make_unique<desktop::commands::Engine>(desktop::commands::command_table(),
                                                          std::move(services));
  }

  TempDir runtime_;
  platform::shell::AppContext context_;
  platform::shell::HeadlessShell shell_;
  std::shared_ptr<desktop::shell::PreparedPdfStore> store_ =
      std::make_shared<desktop::shell::PreparedPdfStore>();
  std::unique_ptr<desktop::commands::Engine> engine_;
};

inline nlohmann::json command_error(const std::string& code, const std::string& message) {
  return nlohmann::json{{"code", code}, {"message", message}};
}

}  // namespace ferrovane::testing
