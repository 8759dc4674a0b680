#pragma once
// The permission catalogue and the roles every new workspace starts with.
// Permission ids are never stored here: they are derived from the code with
// uuid_v5_oid, exactly as the desktop derives them.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrovane::standin {

const std::vector<std::string>& permission_codes();
bool is_known_permission(const std::string& code);

struct DefaultRole {
  std::string name;
  std::string slug;
  std::string description;
  std::vector<std::string> permissions;
};

// Owner (everything but platform operator access, including "system:owner"),
// Admin (as Owner without "system:owner"), Manager (no user, role and
// workspace administration), Staff and Viewer (reads, lists and their own
// sessions).
std::vector<DefaultRole> default_roles();

// (table, id) -> (code, message): pushes of that row are refused.
using SyncRefusals =
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>;
// What the server holds of a record's row: nothing where it holds no row
// of it at all (a record new to it), else the state its live row holds (its
// declared life's state column, or its `SyncMoveState`'s), none where the
// row is deleted, holds no state or is not read; and, for a table whose
// rights go by the row's kind (`sync_kind_columns`), the row itself, live
// or deleted, by which its delete and a change of its kind are judged.
struct HeldCopy {
  std::optional<std::string> state;
  std::optional<nlohmann::json> row;
};
using HeldStatus =
    std::function<std::optional<HeldCopy>(const std::string& table, const std::string& id)>;
// Each change of a push (`changes`) of a table the pusher's permission codes
// give no write permission for, that deletes a row of a table whose delete
// takes a code of its own they do not hold (of a table whose deletes are
// judged by the row's kind, by the kind of the row the server holds, the
// row pushed only where it holds none; left alone where `held` is empty, to
// be judged where it is not), or that moves a record on from
// the state the server holds (`held`) by a move whose codes they hold none
// of (a record the server holds no row of: from the states its create
// writes), or that changes the kind of a row it holds where they do not
// grant the stricter of the two kinds, is refused FORBIDDEN, with the text
// domain::foundation:: sync_write_refusal, sync_delete_refusal,
// sync_move_refusal, sync_new_row_refusal or sync_kind_change_refusal
// gives, over
// any refusal of its row `refusals` held; a move or a delete so refused
// takes the push's other rows of its step along (its stock and money), with
// its text, and those of every other step of the push writing one of them
// (a create and its move sent as two changes of one row),
// and `steps` (change id -> the device's step) names the step in the
// answer to each of them, so that the device sends them again together.
using RefusedSteps = std::map<std::string, std::string>;
void add_write_refusals(const nlohmann::json& changes, const std::vector<std::string>& codes,
                        const HeldStatus& held, SyncRefusals& refusals, RefusedSteps& steps);

}  // namespace ferrovane::standin
