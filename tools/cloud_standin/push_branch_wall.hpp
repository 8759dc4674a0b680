#pragma once
// The branch wall at push, on both row stores of the stand-in: a user the
// owner bound to one branch (his user row's `all_locations` off, his
// `default_location_id` the branch) changes only the records kept at it,
// whatever his device sends, as his own PC's wall lets him
// (desktop/commands/context/branch_wall.hpp); a clerk's change made offline
// to a record the owner meanwhile moved to another branch, or made by a PC
// that has not yet heard the owner moved its clerk, is refused.
//
// What is kept at a branch is the PC's own declaration
// (persistence/schema/branch_kinds.hpp): the branch kinds' branch columns
// (a transfer is kept at both its ends), and every table hanging under a
// walled table by one of the server's foreign keys, the wall's declared
// children among them, read from the server's keys. A row is the user's
// when one of its branch columns names his branch, or when it hangs under
// a record of his (a transfer's stock movement at its other end, a
// commission entry of his sale or of his staff), or under a record that a
// row of his in the same push opens (`kOpenedAcrossBranches`: another
// branch's purchase order his damage case books its goods on, another
// branch's sale his return gives back the salesmen's commission of). A record is
// another branch's when a copy of it is, the push's own last row of it or
// the row the server holds (deleted or live), and no copy is his: so a
// record the owner moved away, edited on a PC that still holds it at the
// clerk's branch, is refused. A row of no branch (an investor's money, a
// payroll run of every branch) is the company's: the PC's wall refuses the
// clerk such a record where a command names it as his branch's, while the
// company's commands write it, and the server leaves it to his roles.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync_rules.hpp"

namespace ferrovane::standin::push_wall {

// The tables whose rows are kept at a branch or under such a row, sorted.
const std::set<std::string, std::less<>>& walled_tables();

// Where the owner bound a pushing user who does not work at every branch:
// his branch (none: no branch, and every walled row is refused him).
struct Bound {
  std::optional<std::string> branch;
};

// The row the server holds of (table, id), live or deleted, or none. A store
// whose pushes run at once reads it under the row's lock, as its other rules
// read the records they judge, so that a record's move and a change of it
// pushed at the same instant are judged one after the other.
using HeldRow =
    std::function<std::optional<nlohmann::json>(const std::string& table, const std::string& id)>;

// The refusals, each FORBIDDEN, of the push's changes of rows not kept at
// `branch` (none: the user is bound to no branch, and every walled row is
// refused), and of live rows that name, by their type
// (persistence/schema/branch_kinds.hpp `kNamedByType`), a record kept at
// another branch, with the push's rows of money they hang under (an
// allocation's transaction) and the rows naming those, by (table, id). A
// row not kept at the branch is refused on its own, whatever else the push
// holds: those rows are added to `alone`; the others are refused as one
// step, which a store holds refused for each of its rows sent again without
// the others (sync_rules::hold_refused_steps). For a user of every branch
// the caller asks nothing.
std::map<std::pair<std::string, std::string>, sync_rules::Refusal> branch_refusals(
    const std::vector<sync_rules::Change>& changes, const std::optional<std::string>& branch,
    const HeldRow& held, std::set<std::pair<std::string, std::string>>* alone = nullptr);

}  // namespace ferrovane::standin::push_wall
