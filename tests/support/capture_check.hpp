// The completeness check of change capture, run around every command the
// integration tests call through their fixtures (`checked_call`): the key,
// version and deleted_at of every row of every captured table (the
// synchronised tables a device uploads) and the outbox are read before and
// after the command, and every row the command inserted, changed or removed
// must have its outbox row with the right base version:
//
//   - a row the command inserted: create on base 0 (nothing when it is gone
//     again, or when it was only ever this command's);
//   - a row it changed: its outbox row on the version it had before the
//     command, or, when a change was already waiting, that change's base
//     (and a waiting create stays a create);
//   - a row it removed: delete on the version it had before (nothing when its
//     create was still waiting).
//
// It is independent of how the command records its rows, so a new area is
// checked the day its first test calls it. Commands whose job is to take the
// server's rows (a sync cycle, the queue and recovery commands, a restore)
// are not checked, nor a call during which a sync cycle ran (the device's
// sync state changed): pulled rows come without outbox rows by design.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/db/executor.hpp"

namespace ferrovane::testing {

class CaptureCheck {
 public:
  // Reads the rows and the outbox before the command.
  explicit CaptureCheck(persistence::db::Executor& db);

  // Reads them again after the command `command`; one text per row whose
  // outbox row is missing or wrong, naming the command, the table and the id.
  std::vector<std::string> faults(std::string_view command);

  struct RowState {
    std::optional<std::int64_t> version;
    std::optional<std::string> deleted_at;
    bool operator==(const RowState&) const = default;
  };
  struct Waiting {
    std::string action;
    std::int64_t base_version = 0;
    std::string status;
    std::optional<std::string> data_json;  // read after the command only
  };
  using Key = std::pair<std::string, std::string>;  // table, key

 private:
  persistence::db::Executor& db_;
  std::map<Key, RowState> rows_;
  std::map<Key, Waiting> outbox_;
  std::string sync_state_;
};

// True for the commands that take the server's rows and are not checked.
bool applies_server_rows(std::string_view command);

// Runs `invoke` between the two reads of a CaptureCheck over `db` and reports
// each fault as a test failure (ADD_FAILURE). A database that cannot be read
// (closed, replaced) skips the check.
void checked_call(persistence::db::Executor& db, std::string_view command,
                  const std::function<void()>& invoke);

}  // namespace ferrovane::testing
