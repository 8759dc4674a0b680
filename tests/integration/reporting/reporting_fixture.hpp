// The catalogue commands' fixture (a signed-in user on a migrated SQLCipher
// file, the real command engine) with a save dialog that answers from a
// script: each dialog takes the next scripted answer (a path, or nothing for
// a dismissed dialog) and records what it was asked.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../catalog/catalog_fixture.hpp"
#include "report_cases.hpp"
#include "support/test_data.hpp"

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

  // Every case of the case file `name` (tests/data/reporting/cases/) through
  // the commands over this fixture's business, after the file's statements:
  // each reply, its report id left out, is the case's lines. The cases
  // without the cost permission run after the others, with `without_cost`
  // granted instead. The case runner checks the same lines on both back ends.
  void expect_command_replies_as_cases(const std::string& name,
                                       const std::vector<std::string>& without_cost) {
    const auto file = report_cases::read_case_file(test_data_dir() / "reporting" / "cases" / name);
    for (const auto& sql : file.statements) exec(sql);
    for (const bool costless : {false, true}) {
      if (costless) grant(without_cost);
      for (const auto& c : file.cases) {
        if (c.without_cost != costless) continue;
        SCOPED_TRACE(name + ":" + std::to_string(c.line) + " " + c.code + " " + c.params);
        const json params = json::parse(c.params);
        std::string text;
        if (c.code == "party_statement") {
          const auto a = call("reporting_get_party_statement", {{"input", params}});
          ASSERT_TRUE(a.ok) << a.json_text;
          text = a.json_text;
        } else {
          const std::string report =
              pool_
                  ->fetch_one("SELECT id FROM report_definitions WHERE code = $1",
                              {persistence::db::Value::text(c.code)})
                  .text("id");
          const auto a = call("reporting_run_report",
                              {{"input", {{"reportId", report}, {"parameters", params}}}});
          ASSERT_TRUE(a.ok) << a.json_text;
          text = a.json_text;
          const std::string id_text = "\"reportId\":\"" + report + "\",";
          ASSERT_EQ(text.find(id_text), 1u) << text;
          text.erase(1, id_text.size());
        }
        const auto got = report_cases::shown_lines(report_cases::split_reply(text), c.show);
        if (const auto at = report_cases::first_difference(c.expected, got))
          ADD_FAILURE() << "reply line " << *at + 1
                        << "\n  want: " << report_cases::line_or_end(c.expected, *at)
                        << "\n  got:  " << report_cases::line_or_end(got, *at);
      }
    }
  }

  std::mutex dialog_mutex_;
  std::deque<std::optional<std::filesystem::path>> dialog_answers_;
  std::vector<desktop::commands::SaveDialogRequest> dialogs_asked_;
};

}  // namespace ferrovane::testing
