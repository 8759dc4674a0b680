#include "desktop/commands/context/branch_wall.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "desktop/commands/context/named_fields.hpp"
#include "desktop/logging/events.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::desktop::commands {

using domain::shared::Uuid;

namespace {

constexpr std::string_view kWallTarget = "desktop_app_lib::commands::context::branch_wall";

// Where the record of `table` with `id` is kept, when it is there: the
// values of its branch columns (a child's are its parent's).
struct Stored {
  std::vector<std::optional<Uuid>> branches;
};

std::optional<Stored> stored_branches(persistence::db::Executor& db, const Uuid& tenant,
                                      std::string_view table, const Uuid& id);

std::optional<Stored> stored_in_kind(persistence::db::Executor& db, const Uuid& tenant,
                                     const BranchKind& kind, const Uuid& id) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kind.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += "CAST(" + kind.columns[i] + " AS TEXT) AS b" + std::to_string(i);
  }
  sql += " FROM " + kind.table + " WHERE tenant_id = $1 AND id = $2";
  const auto b = db.backend();
  const auto row = db.fetch_optional(
      sql, {persistence::db::uuid_value(b, tenant), persistence::db::uuid_value(b, id)});
  if (!row) return std::nullopt;
  Stored stored;
  for (std::size_t i = 0; i < kind.columns.size(); ++i)
    stored.branches.push_back(persistence::db::optional_uuid_column(*row, "b" + std::to_string(i)));
  return stored;
}

std::optional<Stored> stored_branches(persistence::db::Executor& db, const Uuid& tenant,
                                      std::string_view table, const Uuid& id) {
  if (const auto* kind = find_branch_kind(table)) return stored_in_kind(db, tenant, *kind, id);
  for (const auto& child : kBranchChildren) {
    if (child.table != table) continue;
    const std::string sql = "SELECT CAST(" + std::string(child.parent_column) +
                            " AS TEXT) AS parent FROM " + std::string(child.table) +
                            " WHERE tenant_id = $1 AND id = $2";
    const auto b = db.backend();
    const auto row = db.fetch_optional(
        sql, {persistence::db::uuid_value(b, tenant), persistence::db::uuid_value(b, id)});
    if (!row) return std::nullopt;
    const auto parent = persistence::db::optional_uuid_column(*row, "parent");
    if (!parent) return Stored{{std::nullopt}};
    return stored_branches(db, tenant, child.parent_table, *parent);
  }
  // A row of the table with no kind is a fault of the table, caught by its test.
  throw error::internal("the branch wall knows no kind " + std::string(table));
}

void log_refusal(std::string_view command, const error::CommandError& refusal) {
  logging::Event event;
  event.level = logging::Level::error;
  event.target = std::string(kWallTarget);
  event.fields.push_back({"error", refusal.display()});
  event.span = std::string(command);
  logging::write(std::move(event));
}

// Whether the record is kept at `branch`: at any of its branch columns, or
// at `column` alone where the field names one.
bool kept_at(const Stored& stored, const Uuid& branch, std::string_view table,
             std::string_view column) {
  if (column.empty())
    return std::find(stored.branches.begin(), stored.branches.end(), branch) !=
           stored.branches.end();
  const auto* kind = find_branch_kind(table);
  if (kind == nullptr) return false;
  for (std::size_t i = 0; i < kind->columns.size() && i < stored.branches.size(); ++i)
    if (kind->columns[i] == column) return stored.branches[i] == branch;
  return false;
}

bool walled_table(std::string_view table) {
  if (find_branch_kind(table) != nullptr) return true;
  return std::any_of(kBranchChildren.begin(), kBranchChildren.end(),
                     [&](const BranchChild& c) { return c.table == table; });
}

// A sales return is made at any branch against the customer's delivered
// lines of every branch, and its credit may go back to the sale it returns:
// the order the return names, or one whose line a returned line came from,
// wherever that order was made. Any other order is the caller's branch's.
bool credits_the_returned_sale(persistence::db::Executor& db, const Uuid& tenant,
                               const nlohmann::json& arguments, const Uuid& order) {
  const auto req = arguments.find("req");
  if (req == arguments.end() || !req->is_object()) return false;
  const auto id = req->find("id");
  if (id == req->end() || !id->is_string()) return false;
  const auto sales_return = Uuid::parse(id->get_ref<const std::string&>());
  if (!sales_return) return false;
  const auto b = db.backend();
  const auto row = db.fetch_optional(
      "SELECT 1 AS one FROM sales_returns r WHERE r.tenant_id = $1 AND r.id = $2 AND "
      "(r.sales_order_id = $3 OR EXISTS (SELECT 1 FROM sales_return_items ri JOIN "
      "sales_order_items soi ON soi.tenant_id = ri.tenant_id AND soi.id = "
      "ri.sales_order_item_id WHERE ri.tenant_id = r.tenant_id AND ri.sales_return_id = r.id "
      "AND ri.deleted_at IS NULL AND soi.so_id = $3))",
      {persistence::db::uuid_value(b, tenant), persistence::db::uuid_value(b, *sales_return),
       persistence::db::uuid_value(b, order)});
  return row.has_value();
}

}  // namespace

std::span<const BranchOpening> branch_openings() {
  static constexpr std::array kOpenings{
      BranchOpening{"returns_settle_sales_return_credit", "sales_orders",
                    "a return's credit goes back to the sale it returns, at whatever branch "
                    "that sale was made",
                    &credits_the_returned_sale},
  };
  return kOpenings;
}

namespace {

bool opened(persistence::db::Executor& db, const Uuid& tenant, std::string_view command,
            std::string_view table, const nlohmann::json& arguments, const Uuid& id) {
  for (const auto& o : branch_openings())
    if (o.command == command && o.table == table && o.opens(db, tenant, arguments, id)) return true;
  return false;
}

// The wall over the fields the command's arguments declare: every id of a
// record of a branch-scoped table must be the caller's branch's, every
// location a record is made at must be his branch, and every list's
// location is set to it.
std::optional<error::CommandError> wall_named(persistence::db::Executor& db, const Uuid& tenant,
                                              const Uuid& branch, std::string_view command,
                                              nlohmann::json& arguments, WallPassed* passed) {
  std::optional<error::CommandError> refusal;
  const error::CommandError forbidden{"FORBIDDEN", std::string(kOtherBranchText)};
  walk_named(arguments, arguments_of(command), [&](const NamedValue& named) {
    if (refusal) return;
    const auto& m = *named.meaning;
    if (m.names == records::Names::listed) {
      nlohmann::json* at = named.value;
      if (!m.inside.empty()) {
        // A location inside a free value: the value is made where it is left out.
        nlohmann::json* holder = named.value;
        if (holder == nullptr) {
          if (named.parent == nullptr) return;
          holder = &((*named.parent)[std::string(named.key)] = nlohmann::json::object());
        }
        if (!holder->is_object()) return;
        const auto it = holder->find(std::string(m.inside));
        if (it == holder->end() || it->is_null()) {
          (*holder)[std::string(m.inside)] = branch.to_string();
          return;
        }
        at = &*it;
      }
      if (at == nullptr) {
        if (named.parent == nullptr) return;
        at = &(*named.parent)[std::string(named.key)];
      } else if (at->is_string()) {
        std::string_view text = at->get_ref<const std::string&>();
        if (m.trimmed) text = domain::shared::trim_white_space(text);
        const bool blank = m.trimmed && text.empty();
        if (!blank && !Uuid::parse(text)) return;
      }
      *at = branch.to_string();
      return;
    }
    if (named.value == nullptr || !named.value->is_string()) return;
    const auto id = Uuid::parse(named.value->get_ref<const std::string&>());
    if (!id) return;
    if (m.names == records::Names::place) {
      if (id.value() != branch) refusal = forbidden;
      return;
    }
    if (m.names != records::Names::record) return;
    const auto table = named_table(named);
    if (table.empty() || !walled_table(table)) return;
    const auto stored = stored_branches(db, tenant, table, id.value());
    if (!stored) return;
    if (!kept_at(*stored, branch, table, m.column)) {
      // An opening is read again by its command, not held at the branch.
      if (!opened(db, tenant, command, table, arguments, id.value())) refusal = forbidden;
      return;
    }
    if (passed != nullptr) passed->records.emplace_back(table, id.value());
  });
  return refusal;
}

}  // namespace

std::optional<error::CommandError> wall_call(const CommandState& state, Call& call,
                                             WallPassed* passed) {
  if (!names_anything(call.name)) return std::nullopt;
  auto* arguments = std::get_if<nlohmann::json>(&call.payload);
  if (arguments == nullptr || !state.db) return std::nullopt;
  // A call without arguments is a call with none given: a list's location is still set.
  if (arguments->is_null()) *arguments = nlohmann::json::object();
  if (!arguments->is_object()) return std::nullopt;
  const auto resolved = resolve_command(state);
  if (!resolved || !resolved.value().scope) return std::nullopt;
  const auto& branch = resolved.value().scope.value();
  if (!branch) return std::nullopt;
  const Uuid& tenant = resolved.value().context.tenant_id;
  if (passed != nullptr) {
    passed->command = call.name;
    passed->tenant = tenant;
    passed->branch = *branch;
  }
  try {
    if (auto refused = wall_named(*state.db, tenant, *branch, call.name, *arguments, passed)) {
      log_refusal(call.name, *refused);
      return refused;
    }
  } catch (const persistence::db::Error& e) {
    return error::internal(std::string("repository error: ") + e.what());
  }
  return std::nullopt;
}

namespace {
thread_local const WallPassed* held = nullptr;
}  // namespace

WallHeld::WallHeld(const WallPassed& passed) noexcept : before_(held) {
  held = &passed;
}

WallHeld::~WallHeld() {
  held = before_;
}

std::optional<error::CommandError> wall_still_holds(persistence::db::Executor& tx) {
  if (held == nullptr || held->records.empty()) return std::nullopt;
  const auto& passed = *held;
  try {
    for (const auto& [table, id] : passed.records) {
      const auto stored = stored_branches(tx, passed.tenant, table, id);
      // A record deleted meanwhile is its command's own "not found".
      if (!stored) continue;
      if (std::find(stored->branches.begin(), stored->branches.end(), passed.branch) !=
          stored->branches.end())
        continue;
      const error::CommandError refusal{"FORBIDDEN", std::string(kOtherBranchText)};
      log_refusal(passed.command, refusal);
      return refusal;
    }
  } catch (const persistence::db::Error& e) {
    return error::internal(std::string("repository error: ") + e.what());
  }
  return std::nullopt;
}

}  // namespace ferrovane::desktop::commands
