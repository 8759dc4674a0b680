// The handle the loyalty commands' repositories work through: a write's own
// transaction, else one read transaction for the whole command, so that the
// permission read and the command's statements read one state of the file
// and take its read lock once instead of once a statement: the read frame's
// (run_wired_read), in which the session's profile was read too, or else
// one of the handle's own. The reads write nothing, so the read transaction
// ends by being rolled back with its frame or the wiring.
#pragma once

#include <optional>

#include "desktop/commands/trading/document_frame.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::desktop::commands::customer_programs {

class ProgrammeHandle {
 public:
  ProgrammeHandle(const FrameRun& run, persistence::db::Transaction* write) {
    if (write == nullptr && run.reads == nullptr)
      read_.emplace(persistence::db::begin_read(trading::call_db(run, nullptr)));
    db_ = write != nullptr ? write : run.reads != nullptr ? run.reads : &*read_;
  }
  ProgrammeHandle(const ProgrammeHandle&) = delete;
  ProgrammeHandle& operator=(const ProgrammeHandle&) = delete;

  persistence::db::Executor& db() { return *db_; }

 private:
  std::optional<persistence::db::Transaction> read_;
  persistence::db::Transaction* db_ = nullptr;
};

}  // namespace ferrovane::desktop::commands::customer_programs
