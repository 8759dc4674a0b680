// The catalogue commands' fixture (a signed-in user on a migrated SQLCipher
// file, the real command engine) with a save dialog that answers from a
// script: each dialog takes the next scripted answer (a path, or nothing for
// a dismissed dialog) and records what it was asked.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "../catalog/catalog_fixture.hpp"

namespace ferrovane::testing {

class ReportingCommands : public CatalogCommands {
 protected:
  void SetUp() override {
    CatalogCommands::SetUp();
    engine_->join();
    desktop::commands::EngineServices services{[this] { return state_; }};
    services.save_dialog = [this](const desktop::commands::SaveDialogRequest& request,
                                  std::function<void(std::optional<std::filesystem::path>)> done) {
      std::optional<std::filesystem::path> answer;
      {
        std::lock_guard lock(dialog_mutex_);
        dialogs_asked_.push_back(request);
        if (!dialog_answers_.empty()) {
          answer = dialog_answers_.front();
          dialog_answers_.pop_front();
        }
      }
      done(answer);
    };
    engine_ = std::make_unique<desktop::commands::Engine>(desktop::commands::command_table(),
                                                          std::move(services), 2);
  }

  // The answer of the next dialog: a chosen path, or nothing (dismissed).
  void script_next_pick(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(dialog_mutex_);
    dialog_answers_.push_back(std::move(path));
  }
  std::vector<desktop::commands::SaveDialogRequest> dialogs_asked() {
    std::lock_guard lock(dialog_mutex_);
    return dialogs_asked_;
  }

  std::mutex dialog_mutex_;
  std::deque<std::optional<std::filesystem::path>> dialog_answers_;
  std::vector<desktop::commands::SaveDialogRequest> dialogs_asked_;
};

}  // namespace ferrovane::testing
