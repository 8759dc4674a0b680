// A record kept from its delete while in use (a place, a unit, a customer:
// domain::shared::lifecycle::in_use_rules()) is named by no row a command
// writes once this device holds it deleted, whatever the table: every
// synchronised table the server's foreign keys (persistence/schema/server_keys.inc)
// let name such a record, and every row its in-use declaration counts, is
// walked, each row written through a command's own write frame, so a table
// that gains such a key is walked the day it does. A new row naming the
// deleted record, or a row changed to name it in place of another, is
// refused as a related record gone, nothing written or queued, as the server
// refuses it from another device that had not seen the delete
// (SYNC_PARENT_DELETED); the same row naming a live record is taken and
// queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/command_write.hpp"
#include "desktop/error/command_error.hpp"
#include "desktop/sync/change_capture/change_set.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/server_columns.hpp"
#include "persistence/schema/server_keys.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace lifecycle = domain::shared::lifecycle;
using domain::shared::Uuid;

const Uuid kInUseTenant = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819a01").value();
const Uuid kInUseUser = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819a02").value();
constexpr const char* kInUseDevice = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819a03";
constexpr const char* kInUseDeletedAt = "2026-03-01T10:00:00.000Z";

// A row that names an in-use record: its table and column, and the values
// that make it a row the record's declaration counts (its kind, a state that
// counts).
struct InUseNaming {
  const lifecycle::InUse* rule;
  std::string table;
  std::string column;
  std::string parent_column;  // the record's column the value names
  std::map<std::string, std::string> counted = {};
};

class SyncDeletedInUse : public ::testing::Test {
 protected:
  void SetUp() override {
    db::SqliteOptions o;
    o.path = dir_ / "local.db";
    o.key_hex = std::string(64, 'c');
    // The rows are plain values: only what names the in-use record is looked at.
    o.foreign_keys = false;
    db::PoolOptions p;
    p.max_connections = 1;  // the checks turned off on it stay off
    pool_ = open_migrated_sqlite(o, Schema::Desktop, p);
    state_ = std::make_shared<desktop::commands::CommandState>();
    state_->device_id = kInUseDevice;
    state_->db = pool_;
  }

  // An insert of a row of `table` under `key`, its `set` columns given and
  // every other column it must be given a plain value of its server kind.
  std::pair<std::string, db::Values> insert_of(const std::string& table, const std::string& key,
                                               const std::map<std::string, std::string>& set) {
    namespace schema = persistence::schema;
    const std::string key_column = persistence::local::sync_outbox::key_column_of(table);
    std::string names;
    std::string places;
    db::Values values;
    for (const auto& c : pool_->fetch_all("PRAGMA table_info(\"" + table + "\")")) {
      const std::string name = c.text("name");
      const bool required = c.i64("notnull") == 1 && c.is_null("dflt_value");
      const auto* rule = schema::find_server_column(table, name);
      const auto kind = rule != nullptr ? rule->kind : schema::ColumnKind::Text;
      const std::string type = c.optional_text("type").value_or("");
      std::optional<db::Value> v;
      if (name == key_column) {
        v = db::Value::text(key);
      } else if (const auto given = set.find(name); given != set.end()) {
        v = db::Value::text(given->second);
      } else if (name == "tenant_id") {
        v = db::Value::text(kInUseTenant.to_string());
      } else if (!required) {
        continue;
      } else if (kind == schema::ColumnKind::Uuid) {
        v = db::Value::text(Uuid::new_v4().to_string());
      } else if (kind == schema::ColumnKind::Date) {
        v = db::Value::text("2026-03-01");
      } else if (kind == schema::ColumnKind::Timestamp) {
        v = db::Value::text("2026-03-01T09:00:00.000Z");
      } else if (kind == schema::ColumnKind::Numeric) {
        v = db::Value::text("1");
      } else if (kind == schema::ColumnKind::Json) {
        v = db::Value::text("{}");
      } else if (kind == schema::ColumnKind::Boolean || type.find("INT") != std::string::npos) {
        v = db::Value::i64(0);
      } else {
        // Its own, past any unique key, within the column's length.
        std::string text = "v" + std::to_string(++plain_);
        if (rule != nullptr && rule->length != 0 && text.size() > rule->length)
          text = text.substr(text.size() - rule->length);
        v = db::Value::text(text);
      }
      names += (names.empty() ? "\"" : ", \"") + name + "\"";
      places += (places.empty() ? "$" : ", $") + std::to_string(values.size() + 1);
      values.push_back(*v);
    }
    return {"INSERT INTO \"" + table + "\" (" + names + ") VALUES (" + places + ")", values};
  }

  // A row written as a pull writes it: no change recorded.
  void plant(const std::string& table, const std::string& key,
             const std::map<std::string, std::string>& set = {}) {
    const auto [sql, values] = insert_of(table, key, set);
    auto tx = pool_->begin(db::TransactionMode::Immediate);
    tx.execute("PRAGMA ignore_check_constraints = ON");
    tx.execute(sql, values);
    tx.commit();
  }

  // The statement run in a command's write frame, committed with its
  // recorded changes: the command's refusal, or none.
  std::optional<desktop::error::CommandError> written(const std::string& sql,
                                                      const db::Values& values) {
    const desktop::commands::FrameRun run{
        "in_use_walk", *state_, {kInUseTenant, kInUseUser, "Olive Owner"}, std::nullopt};
    try {
      desktop::commands::CommandWrite write(run);
      write.tx().execute("PRAGMA ignore_check_constraints = ON");
      write.tx().execute(sql, values);
      write.commit();
    } catch (const desktop::error::CommandError& e) {
      return e;
    }
    return std::nullopt;
  }

  // The value naming `record` as `naming` names it: its key, or the column
  // the key names.
  std::string value_of(const InUseNaming& naming, const std::string& record) {
    namespace so = persistence::local::sync_outbox;
    const std::string parent(naming.rule->table);
    if (naming.parent_column == so::key_column_of(parent)) return record;
    return pool_
        ->fetch_one("SELECT \"" + naming.parent_column + "\" AS v FROM \"" + parent +
                        "\" WHERE \"" + so::key_column_of(parent) + "\" = $1",
                    {db::Value::text(record)})
        .text("v");
  }
  // The columns of a row naming `record` as `naming` names it.
  std::map<std::string, std::string> row_naming(const InUseNaming& naming,
                                                const std::string& record) {
    auto set = naming.counted;
    set[naming.column] = value_of(naming, record);
    return set;
  }

  bool held(const std::string& table, const std::string& key) {
    return pool_
        ->fetch_optional("SELECT 1 AS n FROM \"" + table + "\" WHERE \"" +
                             persistence::local::sync_outbox::key_column_of(table) + "\" = $1",
                         {db::Value::text(key)})
        .has_value();
  }
  std::optional<std::string> queued(const std::string& table, const std::string& key) {
    const auto row = pool_->fetch_optional(
        "SELECT action FROM sync_outbox WHERE table_name = $1 AND record_id = $2",
        {db::Value::text(table), db::Value::text(key)});
    if (!row) return std::nullopt;
    return row->text("action");
  }
  std::int64_t outbox_rows() {
    return pool_->fetch_one("SELECT COUNT(*) AS n FROM sync_outbox").i64("n");
  }

  TempDir dir_;
  std::size_t plain_ = 0;
  std::shared_ptr<db::Pool> pool_;
  std::shared_ptr<desktop::commands::CommandState> state_;
};

// Every column a row of a table a command uploads names a declared in-use
// record by (sync_outbox::naming_columns: the server's keys, the references
// the schema leaves undeclared, the keys the server's schema leaves out, as
// the server reads them: a purchase order's shop, a stock take's line
// counted in a unit), and every row its declaration counts that no such
// column names it by (a customer's transactions). Rows a device never
// uploads (the server's own, the on-hand figures each device keeps from the
// ledger) are no command's to send.
std::vector<InUseNaming> in_use_namings() {
  std::vector<InUseNaming> out;
  for (const auto* rule : lifecycle::in_use_rules())
    for (const auto& synced : persistence::local::sync_outbox::kSyncedTableList)
      if (desktop::sync::change_capture::is_captured_table(synced.name))
        for (const auto& key : persistence::local::sync_outbox::naming_columns(synced.name))
          if (key.parent_table == rule->table && key.column != "tenant_id")
            out.push_back({rule, std::string(synced.name), std::string(key.column),
                           std::string(key.parent_column)});
  const auto keyed = [&](const lifecycle::InUse* rule, std::string_view table,
                         std::string_view column) {
    return std::any_of(out.begin(), out.end(), [&](const InUseNaming& n) {
      return n.rule == rule && n.table == table && n.column == column && n.counted.empty();
    });
  };
  for (const auto* rule : lifecycle::in_use_rules()) {
    for (const auto& by : rule->by) {
      if (keyed(rule, by.table, by.column)) continue;
      InUseNaming n{rule, std::string(by.table), std::string(by.column), "id"};
      if (!by.kind_column.empty()) n.counted[std::string(by.kind_column)] = std::string(by.kind);
      if (!by.state_column.empty())
        n.counted[std::string(by.state_column)] = std::string(by.states.front());
      out.push_back(std::move(n));
    }
    for (const auto& holding : rule->holds)
      for (const auto column : {holding.column, holding.less_column}) {
        if (column.empty() || keyed(rule, holding.table, column)) continue;
        InUseNaming n{rule, std::string(holding.table), std::string(column), "id"};
        if (!holding.state_column.empty())
          n.counted[std::string(holding.state_column)] = std::string(holding.states.front());
        out.push_back(std::move(n));
      }
  }
  return out;
}

// Every declared in-use record, by every server key naming it and every row
// its declaration counts: a new row naming one this device holds deleted is
// refused with nothing kept; naming a live one, it is taken and queued as a
// create.
TEST_F(SyncDeletedInUse, ANewRowNamingARecordThisDeviceDeletedIsRefusedByEveryKey) {
  const std::string refusal(desktop::error::kRelatedRecordText);
  std::set<std::string> named;
  for (const auto& naming : in_use_namings()) {
    const std::string parent(naming.rule->table);
    SCOPED_TRACE(parent + " named by " + naming.table + "." + naming.column +
                 (naming.counted.empty() ? "" : " (counted)"));
    named.insert(parent);
    const std::string gone = Uuid::now_v7().to_string();
    const std::string live = Uuid::now_v7().to_string();
    plant(parent, gone, {{"deleted_at", kInUseDeletedAt}});
    plant(parent, live);

    const std::int64_t before = outbox_rows();
    const std::string refused_row = Uuid::now_v7().to_string();
    const auto [sql, values] = insert_of(naming.table, refused_row, row_naming(naming, gone));
    const auto answer = written(sql, values);
    if (answer) {
      EXPECT_EQ(answer->message, refusal);
    } else {
      ADD_FAILURE() << "a new row naming a deleted " << naming.rule->record << " was taken";
    }
    EXPECT_FALSE(held(naming.table, refused_row));
    EXPECT_EQ(outbox_rows(), before);

    const std::string taken_row = Uuid::now_v7().to_string();
    const auto [taken_sql, taken_values] =
        insert_of(naming.table, taken_row, row_naming(naming, live));
    const auto taken = written(taken_sql, taken_values);
    EXPECT_FALSE(taken.has_value()) << taken->code << ": " << taken->message;
    EXPECT_TRUE(held(naming.table, taken_row));
    EXPECT_EQ(queued(naming.table, taken_row), "create");
  }
  // The walk reached every declared record.
  for (const auto* rule : lifecycle::in_use_rules())
    EXPECT_TRUE(named.contains(std::string(rule->table))) << rule->table;
}

// A row changed by a command to name a record this device holds deleted, in
// place of a live one, is refused as a new row naming it is, by every key
// and declared row: the row keeps what it named, nothing is queued. Moved to
// another live record it is taken; a row naming a deleted record since
// before its delete (an employee of a place deleted later) takes other
// changes as before.
TEST_F(SyncDeletedInUse, ARowChangedToNameARecordThisDeviceDeletedIsRefusedByEveryKey) {
  namespace so = persistence::local::sync_outbox;
  const std::string refusal(desktop::error::kRelatedRecordText);
  for (const auto& naming : in_use_namings()) {
    const std::string parent(naming.rule->table);
    SCOPED_TRACE(parent + " named by " + naming.table + "." + naming.column +
                 (naming.counted.empty() ? "" : " (counted)"));
    std::map<std::string, std::string> record;
    for (const char* which : {"gone", "live", "other"}) {
      record[which] = Uuid::now_v7().to_string();
      plant(parent, record[which],
            which == std::string("gone")
                ? std::map<std::string, std::string>{{"deleted_at", kInUseDeletedAt}}
                : std::map<std::string, std::string>{});
    }
    const std::string key = "\"" + so::key_column_of(naming.table) + "\"";
    const std::string column = "\"" + naming.column + "\"";
    const std::string table = "\"" + naming.table + "\"";
    const auto named_by = [&](const std::string& row) {
      return pool_
          ->fetch_one("SELECT " + column + " AS v FROM " + table + " WHERE " + key + " = $1",
                      {db::Value::text(row)})
          .text("v");
    };
    const auto moved_to = [&](const std::string& row, const std::string& id) {
      return written("UPDATE " + table + " SET " + column + " = $1 WHERE " + key + " = $2",
                     {db::Value::text(value_of(naming, id)), db::Value::text(row)});
    };

    const std::string row = Uuid::now_v7().to_string();
    plant(naming.table, row, row_naming(naming, record["live"]));
    const auto answer = moved_to(row, record["gone"]);
    if (answer) {
      EXPECT_EQ(answer->message, refusal);
    } else {
      ADD_FAILURE() << "a row moved to a deleted " << naming.rule->record << " was taken";
    }
    EXPECT_EQ(named_by(row), value_of(naming, record["live"]));
    EXPECT_EQ(queued(naming.table, row), std::nullopt);

    const auto moved = moved_to(row, record["other"]);
    EXPECT_FALSE(moved.has_value()) << moved->code << ": " << moved->message;
    EXPECT_EQ(named_by(row), value_of(naming, record["other"]));
    EXPECT_EQ(queued(naming.table, row), "update");

    const std::string before_delete = Uuid::now_v7().to_string();
    plant(naming.table, before_delete, row_naming(naming, record["gone"]));
    const auto kept =
        written("UPDATE " + table + " SET " + column + " = " + column + " WHERE " + key + " = $1",
                {db::Value::text(before_delete)});
    EXPECT_FALSE(kept.has_value()) << kept->code << ": " << kept->message;
    EXPECT_EQ(queued(naming.table, before_delete), "update");
  }
}

// A row a command brings back to life (an upsert lifting its deletion: a
// product's unit saved again, a day of attendance kept again) naming a
// record this device holds deleted is judged as a new row naming it is, by
// every key and declared row, as the server judges a row it holds deleted
// (SYNC_PARENT_DELETED): refused, the row left deleted and nothing queued.
// Brought back naming a live record it is taken; a row left deleted, made
// so or deleted by the command, counts for nothing and is taken whatever it
// names, as the server takes it.
TEST_F(SyncDeletedInUse, ARowBroughtBackNamingARecordThisDeviceDeletedIsRefusedByEveryKey) {
  namespace so = persistence::local::sync_outbox;
  const std::string refusal(desktop::error::kRelatedRecordText);
  std::size_t walked = 0;
  for (const auto& naming : in_use_namings()) {
    const std::string parent(naming.rule->table);
    SCOPED_TRACE(parent + " named by " + naming.table + "." + naming.column +
                 (naming.counted.empty() ? "" : " (counted)"));
    ASSERT_TRUE(pool_->fetch_optional("SELECT 1 AS n FROM pragma_table_info('" + naming.table +
                                      "') WHERE name = 'deleted_at'"))
        << naming.table << " keeps no deletion";
    ++walked;
    // A record of its own for each row, past the keys a record's rows share
    // (an employee's one day of attendance a date).
    const auto record = [&](bool deleted) {
      const std::string id = Uuid::now_v7().to_string();
      plant(parent, id,
            deleted ? std::map<std::string, std::string>{{"deleted_at", kInUseDeletedAt}}
                    : std::map<std::string, std::string>{});
      return id;
    };
    const std::string key = "\"" + so::key_column_of(naming.table) + "\"";
    const std::string table = "\"" + naming.table + "\"";
    const auto deleted_row = [&](const std::string& named) {
      auto set = row_naming(naming, named);
      set["deleted_at"] = kInUseDeletedAt;
      const std::string row = Uuid::now_v7().to_string();
      plant(naming.table, row, set);
      return row;
    };
    const auto brought_back = [&](const std::string& row) {
      return written("UPDATE " + table + " SET deleted_at = NULL WHERE " + key + " = $1",
                     {db::Value::text(row)});
    };
    const auto is_deleted = [&](const std::string& row) {
      return !pool_
                  ->fetch_one("SELECT deleted_at FROM " + table + " WHERE " + key + " = $1",
                              {db::Value::text(row)})
                  .is_null("deleted_at");
    };

    const std::string row = deleted_row(record(true));
    const std::int64_t before = outbox_rows();
    const auto answer = brought_back(row);
    if (answer) {
      EXPECT_EQ(answer->message, refusal);
    } else {
      ADD_FAILURE() << "a row naming a deleted " << naming.rule->record << " was brought back";
    }
    EXPECT_TRUE(is_deleted(row));
    EXPECT_EQ(queued(naming.table, row), std::nullopt);
    EXPECT_EQ(outbox_rows(), before);

    const std::string of_live = deleted_row(record(false));
    const auto taken = brought_back(of_live);
    EXPECT_FALSE(taken.has_value()) << taken->code << ": " << taken->message;
    EXPECT_FALSE(is_deleted(of_live));
    EXPECT_EQ(queued(naming.table, of_live), "update");

    // Left deleted: a row made deleted, and a live row deleted.
    auto made_set = row_naming(naming, record(true));
    made_set["deleted_at"] = kInUseDeletedAt;
    const std::string made = Uuid::now_v7().to_string();
    const auto [made_sql, made_values] = insert_of(naming.table, made, made_set);
    const auto made_answer = written(made_sql, made_values);
    EXPECT_FALSE(made_answer.has_value()) << made_answer->code << ": " << made_answer->message;
    EXPECT_TRUE(held(naming.table, made));
    const std::string to_delete = Uuid::now_v7().to_string();
    plant(naming.table, to_delete, row_naming(naming, record(true)));
    const auto deleted = written("UPDATE " + table + " SET deleted_at = $1 WHERE " + key + " = $2",
                                 {db::Value::text(kInUseDeletedAt), db::Value::text(to_delete)});
    EXPECT_FALSE(deleted.has_value()) << deleted->code << ": " << deleted->message;
    EXPECT_TRUE(is_deleted(to_delete));
    EXPECT_TRUE(queued(naming.table, to_delete).has_value());
  }
  EXPECT_GT(walked, 0u);
}

// The states a row of `table` takes that its declaration does not count,
// as the table writes them: a truth value's other one (as SQLite holds it),
// the states of the row's life, or the moves declared for a table without
// one (a salary advance's cancel). Those the life moves into a counting
// state from come first.
std::vector<std::string> states_not_counting(std::string_view table,
                                             std::span<const std::string_view> states) {
  const auto counts = [&](std::string_view state) {
    return std::find(states.begin(), states.end(), state) != states.end();
  };
  if (states.size() == 1 && (states[0] == "true" || states[0] == "false"))
    return {states[0] == "true" ? "0" : "1"};
  std::vector<std::string> out;
  if (const auto* life = lifecycle::lifecycle_of(table)) {
    for (const auto& move : life->moves)
      if (!counts(move.from) && counts(move.to) &&
          std::find(out.begin(), out.end(), move.from) == out.end())
        out.emplace_back(move.from);
    for (const auto state : life->states)
      if (!counts(state) && std::find(out.begin(), out.end(), state) == out.end())
        out.emplace_back(state);
    return out;
  }
  for (const auto& move : domain::foundation::sync_move_permissions())
    if (move.table == table && !counts(move.to) &&
        std::find(out.begin(), out.end(), move.to) == out.end())
      out.emplace_back(move.to);
  return out;
}

// A declared state as the table holds it (a truth value as SQLite does).
std::string held_state(std::string_view state) {
  if (state == "true") return "1";
  if (state == "false") return "0";
  return std::string(state);
}

// Every declaration that counts a row by its state (a driver's deliveries
// on their way, an employee's advances owed, a holder's posted shares, a
// product displayed on a position): a row naming a record this device
// holds deleted since before its delete, in a state that does not count,
// moved into one that does is refused as a new row naming the record is,
// the row left in its state and nothing queued, as the server refuses it
// (SYNC_PARENT_DELETED: a row it holds coming to count for a record
// deleted). Moved between states that do not count, or between two that
// do, it is taken; moved into a counting state naming a live record, too.
TEST_F(SyncDeletedInUse, ARowComingToCountForARecordThisDeviceDeletedIsRefused) {
  namespace so = persistence::local::sync_outbox;
  const std::string refusal(desktop::error::kRelatedRecordText);
  struct Counted {
    const lifecycle::InUse* rule;
    std::string_view table;
    std::string_view column;
    std::string_view kind_column;
    std::string_view kind;
    std::string_view state_column;
    std::span<const std::string_view> states;
  };
  std::vector<Counted> walked;
  for (const auto* rule : lifecycle::in_use_rules()) {
    for (const auto& by : rule->by)
      if (!by.state_column.empty())
        walked.push_back(
            {rule, by.table, by.column, by.kind_column, by.kind, by.state_column, by.states});
    for (const auto& holding : rule->holds)
      for (const auto column : {holding.column, holding.less_column})
        if (!holding.state_column.empty() && !column.empty())
          walked.push_back(
              {rule, holding.table, column, {}, {}, holding.state_column, holding.states});
  }
  ASSERT_FALSE(walked.empty());
  for (const auto& counted : walked) {
    const std::string parent(counted.rule->table);
    const std::string table(counted.table);
    const std::string state_column(counted.state_column);
    SCOPED_TRACE(parent + " counted by " + table + "." + std::string(counted.column) + " " +
                 state_column);
    const auto others = states_not_counting(table, counted.states);
    ASSERT_FALSE(others.empty()) << "no state of " << table << " that does not count";
    const std::string gone = Uuid::now_v7().to_string();
    const std::string live = Uuid::now_v7().to_string();
    plant(parent, gone, {{"deleted_at", kInUseDeletedAt}});
    plant(parent, live);
    const std::string key = "\"" + so::key_column_of(table) + "\"";
    const std::string quoted = "\"" + table + "\"";
    const auto row_in = [&](const std::string& record, const std::string& state) {
      std::map<std::string, std::string> set{{std::string(counted.column), record},
                                             {state_column, state}};
      if (!counted.kind_column.empty())
        set[std::string(counted.kind_column)] = std::string(counted.kind);
      const std::string row = Uuid::now_v7().to_string();
      plant(table, row, set);
      return row;
    };
    const auto moved = [&](const std::string& row, const std::string& state) {
      return written(
          "UPDATE " + quoted + " SET \"" + state_column + "\" = $1 WHERE " + key + " = $2",
          {db::Value::text(state), db::Value::text(row)});
    };
    const auto state_of = [&](const std::string& row) {
      return pool_
          ->fetch_one("SELECT CAST(\"" + state_column + "\" AS TEXT) AS v FROM " + quoted +
                          " WHERE " + key + " = $1",
                      {db::Value::text(row)})
          .text("v");
    };
    const std::string counting = held_state(counted.states.front());

    const std::string row = row_in(gone, others.front());
    const std::int64_t before = outbox_rows();
    const auto answer = moved(row, counting);
    if (answer) {
      EXPECT_EQ(answer->message, refusal);
    } else {
      ADD_FAILURE() << "a row of a deleted " << counted.rule->record << " moved from "
                    << others.front() << " to " << counting << " was taken";
    }
    EXPECT_EQ(state_of(row), others.front());
    EXPECT_EQ(queued(table, row), std::nullopt);
    EXPECT_EQ(outbox_rows(), before);

    if (others.size() > 1) {
      const auto taken = moved(row, others[1]);
      EXPECT_FALSE(taken.has_value()) << taken->code << ": " << taken->message;
      EXPECT_EQ(queued(table, row), "update");
    }
    if (counted.states.size() > 1) {
      const std::string on_its_way = row_in(gone, held_state(counted.states[0]));
      const auto taken = moved(on_its_way, held_state(counted.states[1]));
      EXPECT_FALSE(taken.has_value()) << taken->code << ": " << taken->message;
      EXPECT_EQ(queued(table, on_its_way), "update");
    }
    const std::string of_live = row_in(live, others.front());
    const auto taken = moved(of_live, counting);
    EXPECT_FALSE(taken.has_value()) << taken->code << ": " << taken->message;
    EXPECT_EQ(state_of(of_live), counting);
    EXPECT_EQ(queued(table, of_live), "update");
  }
}

// A column by which a row names a record without an in-use declaration (an
// investment its earning plans name by the server's key, an order its
// return names by a key the server's schema leaves out: sync_outbox::
// naming_columns), from a table a command uploads to a record the devices
// write and delete.
struct ParentKey {
  std::string table;
  std::string column;
  std::string parent;
  std::string parent_column;
  bool keeps_its_life;  // the row keeps a life of its own (money, stock)
  bool server_key;      // one of the server's keys
};

std::vector<ParentKey> parent_keys() {
  namespace so = persistence::local::sync_outbox;
  namespace schema = persistence::schema;
  std::vector<ParentKey> out;
  for (const auto& synced : so::kSyncedTableList) {
    if (!desktop::sync::change_capture::is_captured_table(synced.name)) continue;
    for (const auto& key : so::naming_columns(synced.name)) {
      const std::string_view parent = key.parent_table;
      if (key.column == "tenant_id" || !desktop::sync::change_capture::is_captured_table(parent) ||
          lifecycle::in_use_of(parent) != nullptr ||
          schema::find_server_column(parent, "deleted_at") == nullptr)
        continue;
      if (const auto* archived = lifecycle::archived_by_delete(parent);
          archived != nullptr && archived->kept_as_history)
        continue;
      out.push_back({std::string(synced.name), std::string(key.column), std::string(parent),
                     std::string(key.parent_column), so::keeps_a_life_of_its_own(synced.name),
                     key.server_key});
    }
  }
  return out;
}

// Every column naming a record without an in-use declaration, from a row
// that keeps no life of its own: a new row naming one this device holds
// deleted (an earning plan of an investment another PC deleted, pulled
// here; a return of an order deleted) is refused with nothing kept, and so
// is a row changed to name one in place of a live one, as the server
// refuses both (SYNC_PARENT_DELETED); naming a live one, the new row is
// taken and queued. A change of a row naming one deleted since is refused
// through one of the server's keys, and taken through another column, as
// the server takes it (a price at a level deleted since). A row keeping a
// life of its own (money, a stock movement) is taken naming a deleted
// record, as the server takes it.
TEST_F(SyncDeletedInUse, ARowNamingAnyRecordThisDeviceDeletedIsRefusedAsTheServerRefusesIt) {
  namespace so = persistence::local::sync_outbox;
  const std::string refusal(desktop::error::kRelatedRecordText);
  std::size_t held_back = 0;
  std::size_t kept = 0;
  std::size_t unkeyed = 0;
  for (const auto& k : parent_keys()) {
    SCOPED_TRACE(k.parent + " named by " + k.table + "." + k.column);
    const auto record = [&](bool deleted) {
      const std::string id = Uuid::now_v7().to_string();
      plant(k.parent, id,
            deleted ? std::map<std::string, std::string>{{"deleted_at", kInUseDeletedAt}}
                    : std::map<std::string, std::string>{});
      if (k.parent_column == so::key_column_of(k.parent)) return id;
      return pool_
          ->fetch_one("SELECT \"" + k.parent_column + "\" AS v FROM \"" + k.parent + "\" WHERE \"" +
                          so::key_column_of(k.parent) + "\" = $1",
                      {db::Value::text(id)})
          .text("v");
    };
    const auto made = [&](const std::string& named) {
      const std::string row = Uuid::now_v7().to_string();
      const auto [sql, values] = insert_of(k.table, row, {{k.column, named}});
      return std::pair{row, written(sql, values)};
    };
    const std::int64_t before = outbox_rows();
    const auto [refused_row, answer] = made(record(true));
    if (k.keeps_its_life) {
      ++kept;
      EXPECT_FALSE(answer.has_value()) << answer->code << ": " << answer->message;
      EXPECT_EQ(queued(k.table, refused_row), "create");
      continue;
    }
    ++held_back;
    if (answer) {
      EXPECT_EQ(answer->message, refusal);
    } else {
      ADD_FAILURE() << "a new row naming a deleted " << k.parent << " was taken";
    }
    EXPECT_FALSE(held(k.table, refused_row));
    EXPECT_EQ(outbox_rows(), before);

    const std::string live = record(false);
    const auto [taken_row, taken] = made(live);
    EXPECT_FALSE(taken.has_value()) << taken->code << ": " << taken->message;
    EXPECT_EQ(queued(k.table, taken_row), "create");

    // Moved to a record deleted, in place of the live one.
    const std::string key = "\"" + so::key_column_of(k.table) + "\"";
    const auto moved =
        written("UPDATE \"" + k.table + "\" SET \"" + k.column + "\" = $1 WHERE " + key + " = $2",
                {db::Value::text(record(true)), db::Value::text(taken_row)});
    if (moved) {
      EXPECT_EQ(moved->message, refusal);
    } else {
      ADD_FAILURE() << "a row moved to a deleted " << k.parent << " was taken";
    }

    // The record deleted since (as a pull deletes it), the row changed.
    pool_->execute(
        "UPDATE \"" + k.parent + "\" SET deleted_at = $1 WHERE \"" + k.parent_column + "\" = $2",
        {db::Value::text(kInUseDeletedAt), db::Value::text(live)});
    const auto changed = written("UPDATE \"" + k.table + "\" SET \"" + k.column + "\" = \"" +
                                     k.column + "\" WHERE " + key + " = $1",
                                 {db::Value::text(taken_row)});
    if (!k.server_key) {
      ++unkeyed;
      EXPECT_FALSE(changed.has_value()) << changed->code << ": " << changed->message;
      EXPECT_EQ(queued(k.table, taken_row), "create");
    } else if (changed) {
      EXPECT_EQ(changed->message, refusal);
    } else {
      ADD_FAILURE() << "a row naming a " << k.parent << " deleted since took a change";
    }
  }
  EXPECT_GT(unkeyed, 0U) << "no column but the server's keys walked";
  // The walk met both kinds of row.
  EXPECT_GT(held_back, 0U);
  EXPECT_GT(kept, 0U);
}

}  // namespace
}  // namespace ferrovane::testing
