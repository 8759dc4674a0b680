#include "push_branch_wall.hpp"

#include <algorithm>
#include <cctype>

#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/schema/branch_kinds.hpp"
#include "persistence/schema/server_keys.hpp"

namespace ferrovane::standin::push_wall {

namespace schema = persistence::schema;
using nlohmann::json;

namespace {

std::string lower_text(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text a row holds in `column`, lower-cased (ids are compared so); empty
// when it holds none.
std::string id_in(const json& row, std::string_view column) {
  const auto it = row.find(std::string(column));
  if (it == row.end() || !it->is_string()) return {};
  return lower_text(it->get<std::string>());
}

// A column of `table` that names the record it hangs under.
struct ParentColumn {
  std::string column;
  std::string parent_table;
};

// The columns that hang a row of `table` under a walled record: the server's
// foreign keys to walled tables' ids, and the wall's declared parent.
std::vector<ParentColumn> parent_columns(std::string_view table) {
  std::vector<ParentColumn> out;
  const auto& walled = walled_tables();
  for (const auto& fk : schema::server_foreign_keys_of(table))
    if (fk.parent_column == "id" && walled.contains(fk.parent_table))
      out.push_back({std::string(fk.column), std::string(fk.parent_table)});
  for (const auto& child : schema::kBranchChildren) {
    if (child.table != table) continue;
    const bool listed = std::any_of(out.begin(), out.end(), [&](const ParentColumn& p) {
      return p.column == child.parent_column;
    });
    if (!listed) out.push_back({std::string(child.parent_column), std::string(child.parent_table)});
  }
  return out;
}

const std::vector<ParentColumn>& parents_of(const std::string& table) {
  static const std::map<std::string, std::vector<ParentColumn>, std::less<>> all = [] {
    std::map<std::string, std::vector<ParentColumn>, std::less<>> out;
    for (const auto& walled : walled_tables()) out[walled] = parent_columns(walled);
    return out;
  }();
  static const std::vector<ParentColumn> none;
  const auto it = all.find(table);
  return it == all.end() ? none : it->second;
}

// Where a row or a record is kept: at the user's branch, at another, or at
// none (the company's, or a record neither the push nor the server holds).
enum class Kept { at_branch, elsewhere, nowhere };

class Wall {
 public:
  Wall(const std::vector<sync_rules::Change>& changes, std::string branch, const HeldRow& held)
      : changes_(changes), branch_(std::move(branch)), held_(held) {
    for (const auto& change : changes) pushed_[{change.table, change.id}] = &change;
  }

  // Where the record is kept, by every copy of it the push and the server
  // hold: at another branch when one of them is (and no row of the push
  // opens it), else at the branch when one of them is.
  Kept record(const std::string& table, const std::string& id, int depth) {
    if (depth > 8) return Kept::nowhere;
    const auto key = std::make_pair(table, id);
    if (judging_.contains(key)) {
      // A loop of keys decides nothing here, and what it was asked for is
      // decided only once the record it came back to is.
      looped_ = true;
      return Kept::nowhere;
    }
    if (const auto done = judged_.find(key); done != judged_.end()) return done->second;
    judging_.insert(key);
    const bool looped_before = looped_;
    looped_ = false;
    const Kept kept = judge(table, id, depth);
    judging_.erase(key);
    // A judgement that met a record still being judged is not kept: that
    // record's own judgement may yet change it (an order opened by a
    // returned line kept under the order's own line).
    if (!looped_ || judging_.empty()) judged_[key] = kept;
    looped_ = looped_ || looped_before;
    if (judging_.empty()) looped_ = false;
    return kept;
  }

 private:
  Kept judge(const std::string& table, const std::string& id, int depth) {
    const auto key = std::make_pair(table, id);
    std::vector<json> copies;
    if (const auto it = pushed_.find(key); it != pushed_.end() && it->second->data.is_object())
      copies.push_back(it->second->data);
    if (auto row = held_row(table, id)) copies.push_back(std::move(*row));
    Kept kept = Kept::nowhere;
    for (const auto& copy : copies) {
      const Kept one = row_kept(table, copy, depth);
      if (one == Kept::elsewhere) kept = Kept::elsewhere;
      if (one == Kept::at_branch && kept == Kept::nowhere) kept = Kept::at_branch;
    }
    if (kept == Kept::elsewhere && opened(table, id, depth)) kept = Kept::at_branch;
    return kept;
  }

 public:
  // A row as the push leaves it, else as the server holds it.
  std::optional<json> row_of(const std::string& table, const std::string& id) {
    if (const auto it = pushed_.find({table, id}); it != pushed_.end()) {
      if (!it->second->data.is_object()) return std::nullopt;
      return it->second->data;
    }
    return held_row(table, id);
  }

  // Whether a row naming a record by its type (`by`) may name one of another
  // branch all the same: the row its opening column names, as the push
  // leaves it or else as the server holds it, refers to a record of the
  // opening's type.
  bool opened_by_type(const schema::NamedByType& by, const sync_rules::Change& change) {
    if (by.opened_by.empty()) return false;
    const auto id = id_in(change.data, by.opened_by);
    if (id.empty()) return false;
    const auto row = row_of(std::string(by.opened_by_table), id);
    if (!row) return false;
    for (const auto& refers : schema::kNamedByType) {
      if (refers.table != by.opened_by_table) continue;
      const auto type = row->find(std::string(refers.type_column));
      if (type != row->end() && type->is_string() && *type == by.opened_by_type) return true;
    }
    return false;
  }

  // Whether the server's copy of the record is the one kept elsewhere.
  bool held_elsewhere(const std::string& table, const std::string& id, int depth) {
    const auto row = held_row(table, id);
    return row && row_kept(table, *row, depth) == Kept::elsewhere;
  }

 private:
  // Where one copy of a row is kept: at the branch when one of its branch
  // columns names it or it hangs under a record kept there; else at another
  // branch when a branch column or a record it hangs under is; else at none.
  Kept row_kept(const std::string& table, const json& row, int depth) {
    Kept kept = Kept::nowhere;
    if (const auto* kind = schema::find_branch_kind(table)) {
      for (const auto& column : kind->columns) {
        const auto at = id_in(row, column);
        if (at == branch_) return Kept::at_branch;
        if (!at.empty()) kept = Kept::elsewhere;
      }
    }
    for (const auto& parent : parents_of(table)) {
      const auto id = id_in(row, parent.column);
      if (id.empty()) continue;
      const Kept under = record(parent.parent_table, id, depth + 1);
      if (under == Kept::at_branch) return Kept::at_branch;
      if (under == Kept::elsewhere) kept = Kept::elsewhere;
    }
    return kept;
  }

  // Whether a live row of the push kept at the branch opens the record.
  bool opened(const std::string& table, const std::string& id, int depth) {
    for (const auto& opening : schema::kOpenedAcrossBranches) {
      if (opening.table != table) continue;
      for (const auto& change : changes_) {
        if (change.table != opening.by_table || !sync_rules::leaves_row_live(change) ||
            !change.data.is_object())
          continue;
        std::string named = id_in(change.data, opening.by_column);
        if (!opening.through_table.empty() && !named.empty()) {
          const auto through = row_of(std::string(opening.through_table), named);
          named = through ? id_in(*through, opening.through_column) : std::string();
        }
        if (named != id) continue;
        if (record(change.table, change.id, depth + 1) == Kept::at_branch) return true;
      }
    }
    return false;
  }

  std::optional<json> held_row(const std::string& table, const std::string& id) {
    const auto key = std::make_pair(table, id);
    if (const auto it = held_rows_.find(key); it != held_rows_.end()) return it->second;
    auto row = held_(table, id);
    if (row && !row->is_object()) row.reset();
    held_rows_[key] = row;
    return row;
  }

  const std::vector<sync_rules::Change>& changes_;
  std::string branch_;
  const HeldRow& held_;
  std::map<std::pair<std::string, std::string>, const sync_rules::Change*> pushed_;
  std::map<std::pair<std::string, std::string>, Kept> judged_;
  std::set<std::pair<std::string, std::string>> judging_;
  bool looped_ = false;
  std::map<std::pair<std::string, std::string>, std::optional<json>> held_rows_;
};

// "sales_order_items" -> "sales order items".
std::string in_words(std::string_view table) {
  std::string out(table);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

}  // namespace

const std::set<std::string, std::less<>>& walled_tables() {
  static const std::set<std::string, std::less<>> tables = [] {
    std::set<std::string, std::less<>> out;
    for (const auto& kind : schema::branch_kinds()) out.insert(kind.table);
    for (const auto& child : schema::kBranchChildren) out.emplace(child.table);
    // Every table hanging under a walled one by a foreign key, at any depth,
    // among the tables devices write.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& fk : schema::server_foreign_keys()) {
        if (fk.parent_column != "id" || !out.contains(fk.parent_table) || out.contains(fk.table) ||
            !sync_rules::is_sync_table(fk.table) || sync_rules::is_server_owned(fk.table))
          continue;
        out.emplace(fk.table);
        grew = true;
      }
    }
    return out;
  }();
  return tables;
}

std::map<std::pair<std::string, std::string>, sync_rules::Refusal> branch_refusals(
    const std::vector<sync_rules::Change>& changes, const std::optional<std::string>& branch,
    const HeldRow& held, std::set<std::pair<std::string, std::string>>* alone) {
  std::map<std::pair<std::string, std::string>, sync_rules::Refusal> out;
  const std::string text(schema::kOtherBranchText);
  Wall wall(changes, branch ? lower_text(*branch) : std::string(), held);
  for (const auto& change : changes) {
    if (!walled_tables().contains(change.table)) continue;
    const auto key = std::make_pair(change.table, change.id);
    if (out.contains(key)) continue;
    if (!branch) {
      out[key] = {"FORBIDDEN", "This user has no branch assigned. " + text};
      continue;
    }
    if (wall.record(change.table, change.id, 0) != Kept::elsewhere) continue;
    out[key] = {"FORBIDDEN", wall.held_elsewhere(change.table, change.id, 0)
                                 ? "The server holds this row of " + in_words(change.table) +
                                       " at another branch than yours. " + text
                                 : "This row of " + in_words(change.table) +
                                       " is kept at another branch than yours. " + text};
  }
  if (alone != nullptr)
    for (const auto& [key, refusal] : out) alone->insert(key);
  if (!branch) return out;
  // A live row that names, by its type, a record kept at another branch (a
  // receipt's allocation to another branch's order, a payment's reference
  // to another branch's expense) is refused, as his PC refuses the command
  // that names it; with it go the push's rows of money it hangs under (the
  // allocation's transaction) and the rows naming those.
  std::map<std::pair<std::string, std::string>, sync_rules::Refusal> named;
  for (const auto& change : changes) {
    const auto key = std::make_pair(change.table, change.id);
    if (out.contains(key) || !sync_rules::leaves_row_live(change) || !change.data.is_object())
      continue;
    for (const auto& by : schema::kNamedByType) {
      if (by.table != change.table) continue;
      const auto type = change.data.find(std::string(by.type_column));
      if (type == change.data.end() || !type->is_string()) continue;
      const std::string table(schema::table_named_by_type(by, type->get<std::string>()));
      if (table.empty() || !walled_tables().contains(table)) continue;
      const auto id = id_in(change.data, by.id_column);
      if (id.empty() || wall.record(table, id, 0) != Kept::elsewhere ||
          wall.opened_by_type(by, change))
        continue;
      named[key] = {"FORBIDDEN", "This row of " + in_words(change.table) + " names a row of " +
                                     in_words(table) + " kept at another branch than yours. " +
                                     text};
      for (const auto& fk : schema::server_foreign_keys_of(change.table)) {
        if (!persistence::local::sync_outbox::holds_money(fk.parent_table)) continue;
        const auto parent = id_in(change.data, fk.column);
        for (const auto& other : changes)
          if (other.table == fk.parent_table && lower_text(other.id) == parent)
            named.try_emplace({other.table, other.id}, named[key]);
      }
    }
  }
  sync_rules::with_rows_naming(changes, named);
  for (auto& [key, refusal] : named) out.try_emplace(key, std::move(refusal));
  return out;
}

}  // namespace ferrovane::standin::push_wall
