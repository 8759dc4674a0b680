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
// knows of a command is one or more rows of `kWalledCommands`:
//
//   Stored     the arguments name a record at `at` (a JSON pointer; a `*`
//              step stands for every element of an array); refused unless
//              the record is stored at the caller's branch. A receipt's or
//              payment's allocations name the documents they pay (an order,
//              an expense, a payroll run): each is such a record.
//   Requested  the arguments name a location at `at` for the record the
//              command makes or moves; refused unless it is the caller's
//              branch (an absent location is the command's to fill).
//   Listed     the list's location argument at `at` is set to the caller's
//              branch, whatever location was asked for (a report's, a
//              statement's and the dashboard's location too).
//   Narrowed   the command narrows its list to the caller's branch itself,
//              since a right may widen it (a role that reads other
//              branches' stock): the wall leaves the call alone.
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

namespace ferrovane::desktop::commands {

// The text of every refusal of the wall.
inline constexpr std::string_view kOtherBranchText =
    "You can only create records for your own branch.";

// A table of the schema whose rows are kept at a branch, and the columns
// that place them (a transfer belongs to the branch it leaves and to the one
// it reaches: either column may hold the caller's branch).
struct BranchKind {
  std::string table;
  std::vector<std::string> columns;
};

// Whether a column of a business table places its row at a location: the
// row's `location_id`, or a movement's `from_location_id` / `to_location_id`.
// A user's `default_location_id` is where the person works, not where a
// record is kept.
bool places_at_branch(std::string_view column);

// Every table of the schema with a column that places its rows at a branch,
// sorted by table; read once from the server's column rules (generated from
// the shared migrations).
const std::vector<BranchKind>& branch_kinds();
const BranchKind* find_branch_kind(std::string_view table);

// A table whose rows are kept under a row of a branch kind: decided by the
// parent the column `parent_column` names.
struct BranchChild {
  std::string_view table;
  std::string_view parent_column;
  std::string_view parent_table;
};

inline constexpr std::array kBranchChildren{
    BranchChild{"payroll_items", "payroll_run_id", "payroll_runs"},
    BranchChild{"stock_take_items", "stock_take_id", "stock_takes"},
    BranchChild{"employee_attendance", "employee_id", "employees"},
    BranchChild{"employee_evaluations", "employee_id", "employees"},
    BranchChild{"salary_advances", "employee_id", "employees"},
};

enum class Wall : std::uint8_t { Stored, Requested, Listed, Narrowed };

// How the command reads a location the wall lists: as given (a text that is
// no id is the command's to refuse), or trimmed of white space with a blank
// text read as none (a report's parameters), so that the wall sets the
// caller's branch over a blank or padded location too.
enum class LocationText : std::uint8_t { AsGiven, Trimmed };

struct WalledCommand {
  std::string_view command;
  Wall wall;
  // The kind the record or list is of: a table of `branch_kinds()` or of
  // `kBranchChildren`; empty for the location of a report or the
  // dashboard, whose figures are drawn from many kinds.
  std::string_view table;
  // A JSON pointer into the call's arguments; a `*` step stands for every
  // element of an array, `*[key=value]` for those whose `key` is `value`
  // (an allocation's target by its type).
  std::string_view at;
  LocationText read = LocationText::AsGiven;
};

// Every walled command, sorted by name (a command may have several rows).
std::span<const WalledCommand> walled_commands();
// The rows of one command; empty when the wall leaves it alone.
std::span<const WalledCommand> walls_of(std::string_view command);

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

// The ids the call's arguments hold at `pointer` (every element where a step
// is `*`); what is not a string is left out.
std::vector<std::string> ids_at(const nlohmann::json& arguments, std::string_view pointer);

}  // namespace ferrovane::desktop::commands
