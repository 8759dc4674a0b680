// The branch wall. A user bound to a branch works on the branch's records
// only: a record of another branch is refused whether he reads it by its id
// (a link, an address typed in), changes it (update, reverse, allocate,
// approve, complete, pay, cancel, delete) or names another branch for a new
// one, and the lists and summaries he opens hold only the branch's rows. A
// record is decided by the branch it is stored at, never by the branch the
// caller asked for.
//
// The wall stands in the one place every call passes through on its way to
// its command (the engine's call path, `wall_call`), before the command
// reads its arguments: a refused call reaches no command at all. What it
// checks is what the command's arguments declare they name, with the
// command table's entry and the request records (records/engine/meaning.hpp),
// found in the call's arguments at any depth, in lists too and in the shape
// a value's tag picks:
//
//   a record   the id of a row of a branch-scoped table (or of the table an
//              allocation's type picks): refused unless the row is stored at
//              the caller's branch (at the one column the field names, where
//              it names one: a transfer is received by its destination);
//   a place    the location the command makes or moves a record at: refused
//              unless it is the caller's branch (an absent location is the
//              command's to fill);
//   a list     the location a list, a report, a statement or the dashboard
//              is drawn from: set to the caller's branch, whatever location
//              was asked for.
//
// A command that narrows its list itself, since a right may widen it (a role
// that reads other branches' stock), declares no list location. Where the
// Parts let a branch's user name another branch's record, the opening is
// listed in `branch_openings()` with its reason.
//
// Which tables are branch-scoped is not written here: `branch_kinds()` reads
// it from the schema (every table with a column that places its rows at a
// location), so a table that gains a branch column is a kind at once, and
// the tests fail until its commands are walled. A record kept under another
// (a payroll run's item, an employee's attendance) is decided by its parent,
// through `kBranchChildren`.
//
// Quotations carry no branch (a conversion takes the converting user's), so
// they are no kind. A record stored at no branch (a payroll run of every
// branch, an employee of the company) is no branch's: a branch-bound user
// is refused it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/error/command_error.hpp"
#include "persistence/schema/branch_kinds.hpp"

namespace ferrovane::desktop::commands {

// What the wall walls is declared with the schema (persistence/schema/
// branch_kinds.hpp), which the cloud reads too at push.
using persistence::schema::branch_kinds;
using persistence::schema::BranchChild;
using persistence::schema::BranchKind;
using persistence::schema::find_branch_kind;
using persistence::schema::kBranchChildren;
using persistence::schema::kOtherBranchText;
using persistence::schema::places_at_branch;

// A record of another branch that a command may name all the same, when
// `opens` says so for the call's arguments.
struct BranchOpening {
  std::string_view command;
  std::string_view table;
  std::string_view reason;
  bool (*opens)(persistence::db::Executor& db, const domain::shared::Uuid& tenant,
                const nlohmann::json& arguments, const domain::shared::Uuid& id);
};
std::span<const BranchOpening> branch_openings();

// The records a call was let through for, each stored at the caller's
// branch when the wall read it.
struct WallPassed {
  std::string_view command;
  domain::shared::Uuid tenant;
  domain::shared::Uuid branch;
  std::vector<std::pair<std::string_view, domain::shared::Uuid>> records;  // (table, id)
};

// The wall on one call: the refusal ("FORBIDDEN", kOtherBranchText) when the
// call names a record or a location of another branch; otherwise nothing,
// with a list's location argument set to the caller's branch and the records
// it read added to `passed`. A caller of every branch, a call whose profile
// cannot be read (its command answers for that), an argument that is not an
// id and an id that names no record (its command's own answer) pass
// untouched.
std::optional<error::CommandError> wall_call(const CommandState& state, Call& call,
                                             WallPassed* passed = nullptr);

// The wall reads a record's branch before its command runs, outside the
// command's write transaction: a change that moved the record to another
// branch (a sync step, an owner's edit) could be committed in between. So
// the records it passed are held for the call's thread while the command
// runs, and every write transaction a command opens (CommandWrite) reads
// them again under the write gate, where no other writer can move them
// before the command commits: a record no longer at the caller's branch
// ends the command with the wall's refusal and nothing written. One primary
// key read per named record (most writes name one). Reads are not read
// again: a read that races a move shows the record as it was a moment
// before, which the caller could have read then. Held calls nest (a call
// run on this thread while it waits for the write gate holds its own
// records until it ends).
class WallHeld {
 public:
  explicit WallHeld(const WallPassed& passed) noexcept;
  ~WallHeld();
  WallHeld(const WallHeld&) = delete;
  WallHeld& operator=(const WallHeld&) = delete;

 private:
  const WallPassed* before_;
};

// The wall's refusal when a record this thread's call was let through for is
// no longer stored at the caller's branch, read through `tx` (the command's
// write transaction); nothing when none moved or no call is held.
std::optional<error::CommandError> wall_still_holds(persistence::db::Executor& tx);

}  // namespace ferrovane::desktop::commands
