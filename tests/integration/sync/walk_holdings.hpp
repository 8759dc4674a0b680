// What the seeded two-device walks read of a holder (the server's dump, or a
// PC's file) to compare and judge: the rows of the tables a walk names, each
// value as text, in the two forms the walks use; and the settle that ends a
// walk. FV_WALK_SECOND_PROCESS=1 puts B of the money walks on a second
// process of the PostgreSQL stand-in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "integration/sync/sync_device.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing::walk {

// The seeds a walk runs and its length: its own, or for a local search of
// other seeds those named by FV_WALK_SEEDS, "FIRST:COUNT[:STEPS]".
struct Seeds {
  std::vector<unsigned> seeds;
  int steps;
};
inline Seeds walk_seeds(std::vector<unsigned> seeds, int steps) {
  if (const char* s = std::getenv("FV_WALK_SEEDS")) {
    unsigned first = 0, count = 0;
    std::sscanf(s, "%u:%u:%d", &first, &count, &steps);
    seeds.clear();
    for (unsigned i = 0; i < count; ++i) seeds.push_back(first + i);
  }
  return {std::move(seeds), steps};
}

// Whether B reaches the server through a second process of the stand-in
// (FV_WALK_SECOND_PROCESS=1; on the PostgreSQL store only, the memory store
// being one process), so what a process keeps to itself meets the other's
// pushes.
inline bool second_process() {
  const char* s = std::getenv("FV_WALK_SECOND_PROCESS");
  return s && std::string(s) == "1";
}

// The failures the running test has met so far: a walk of several seeds
// prints the steps of those that added one.
inline int failures_so_far() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    if (result->GetTestPartResult(i).failed()) ++failed;
  return failed;
}

// --- The settle at a walk's end (the buying, production, equity and people
// walks) ---

// Both PCs synced until neither holds anything, what the server refused
// discarded with what depends on it, as the user settles it from the queue.
// The user does so with the program connected: from here on the commands of
// both PCs reach the server, so a discard that lands on the server's copy of
// its record fetches it. The discards, one a line (PC, table, the record's
// last digits, code, message), for the failure messages.
inline std::string settle(Device& a, Device& b) {
  a.let_commands_reach_the_server();
  b.let_commands_reach_the_server();
  std::ostringstream discarded;
  for (int round = 0; round < 10; ++round) {
    for (Device* d : {&a, &b}) {
      due_now(*d);
      EXPECT_EQ(d->cycle(), std::nullopt);
    }
    bool any = false;
    for (Device* d : {&a, &b}) {
      for (int left = 200; left > 0; --left) {
        const auto failed = d->pool().fetch_optional(
            "SELECT id, table_name, record_id, COALESCE(last_error_code, '') AS code, "
            "COALESCE(last_error_message, '') AS message FROM sync_outbox WHERE status = "
            "'failed' ORDER BY created_at, id LIMIT 1");
        if (!failed) break;
        any = true;
        discarded << "\n  " << (d == &a ? "A " : "B ") << failed->text("table_name") << " "
                  << failed->text("record_id").substr(24) << " " << failed->text("code") << " "
                  << failed->text("message").substr(0, 160);
        const auto answer = d->command("discard_sync_queue_item",
                                       {{"id", failed->text("id")}, {"takeChildren", true}});
        EXPECT_TRUE(answer.ok) << answer.json_text;
        if (!answer.ok) break;
      }
    }
    if (!any && a.queue_size() == 0 && b.queue_size() == 0) {
      // What the last push brought, pulled by the other PC too.
      for (Device* d : {&a, &b}) EXPECT_EQ(d->cycle(), std::nullopt);
      return discarded.str();
    }
  }
  EXPECT_EQ(a.queue_size(), 0) << "A did not settle; discarded:" << discarded.str();
  EXPECT_EQ(b.queue_size(), 0) << "B did not settle; discarded:" << discarded.str();
  return discarded.str();
}

// --- Live rows, figures normalised (the sales and quotation walks) ---

// One table's live rows as the walk reads them: id -> column -> text (a
// figure as its normalised decimal text, a missing value empty).
using Rows = std::map<std::string, std::map<std::string, std::string>>;

struct TableSpec {
  const char* table;
  std::vector<std::string> texts;
  std::vector<std::string> figures;
};

inline std::string figure_text(const std::string& text) {
  if (text.empty()) return text;
  const auto d = persistence::db::parse_decimal_text(text);
  return d ? domain::shared::Decimal::to_text(d.value().normalized()) : "unreadable " + text;
}

// What one holder (the server, or a PC) keeps of the walked tables.
struct Books {
  std::string name;
  std::map<std::string, Rows> tables;
  const Rows& operator[](const std::string& table) const { return tables.at(table); }
};

inline Books books_of(Device& d, const std::string& name, const std::vector<TableSpec>& specs) {
  Books out{name, {}};
  for (const auto& spec : specs) {
    std::string sql = "SELECT id";
    for (const auto& c : spec.texts) sql += ", COALESCE(CAST(" + c + " AS TEXT), '') AS " + c;
    for (const auto& c : spec.figures) sql += ", COALESCE(CAST(" + c + " AS TEXT), '') AS " + c;
    sql += std::string(" FROM ") + spec.table + " WHERE deleted_at IS NULL";
    Rows rows;
    for (const auto& r : d.pool().fetch_all(sql)) {
      auto& row = rows[r.text("id")];
      for (const auto& c : spec.texts) row[c] = r.text(c);
      for (const auto& c : spec.figures) row[c] = figure_text(r.text(c));
    }
    out.tables[spec.table] = std::move(rows);
  }
  return out;
}

inline Books books_of_server(const nlohmann::json& dump, const std::vector<TableSpec>& specs) {
  Books out{"server", {}};
  for (const auto& spec : specs) out.tables[spec.table] = {};
  for (const auto& row : dump["tenants"][0]["rows"]) {
    const std::string table = row["table"];
    const auto spec = std::find_if(specs.begin(), specs.end(),
                                   [&](const TableSpec& s) { return table == s.table; });
    if (spec == specs.end() || row["deleted"] == true) continue;
    const nlohmann::json& data = row["data"];
    if (data.contains("deleted_at") && !data["deleted_at"].is_null()) continue;
    const auto text_of = [&](const std::string& c) -> std::string {
      if (!data.contains(c) || data[c].is_null()) return "";
      return data[c].is_string() ? data[c].get<std::string>() : data[c].dump();
    };
    auto& held = out.tables[table][row["id"].get<std::string>()];
    for (const auto& c : spec->texts) held[c] = text_of(c);
    for (const auto& c : spec->figures) held[c] = figure_text(text_of(c));
  }
  return out;
}

inline std::string describe(const std::map<std::string, std::string>& row) {
  std::string out;
  for (const auto& [k, v] : row) out += k + "=" + v + " ";
  return out;
}

// Every PC holds of each walked table the rows the server holds, as the
// server holds them, and no other.
inline void expect_same_books(const Books& server, std::initializer_list<const Books*> pcs,
                              const std::vector<TableSpec>& specs) {
  for (const auto& spec : specs) {
    SCOPED_TRACE(spec.table);
    for (const Books* pc : pcs) {
      const Rows& mine = (*pc)[spec.table];
      const Rows& theirs = server[spec.table];
      for (const auto& [id, row] : theirs) {
        const auto held = mine.find(id);
        if (held == mine.end()) {
          ADD_FAILURE() << pc->name << " lacks " << id << " " << describe(row);
        } else {
          EXPECT_EQ(describe(held->second), describe(row)) << pc->name << " " << id;
        }
      }
      for (const auto& [id, row] : mine)
        EXPECT_TRUE(theirs.contains(id))
            << pc->name << " alone holds " << id << " " << describe(row);
    }
  }
}

// --- Every row with its version and deletion (the people and equity walks) ---

// table -> id -> column -> the value as text ("deleted" among them).
using Holding = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;
// table -> the columns compared of it.
using Columns = std::map<std::string, std::vector<std::string>>;

// A figure in one form whatever its scale; any other text as it is.
inline std::string canonical(const std::string& text) {
  if (text.empty() || text.find_first_not_of("-0123456789.") != std::string::npos) return text;
  const auto parsed = persistence::db::parse_decimal_text(text);
  return parsed ? domain::shared::Decimal::to_text(parsed.value().normalized()) : text;
}

inline std::string canonical(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_string()) return canonical(v.get<std::string>());
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  return canonical(v.dump());
}

inline Holding held_by(Device& d, const Columns& compared) {
  Holding out;
  for (const auto& [table, columns] : compared) {
    std::string select = "SELECT id, version, deleted_at IS NOT NULL AS deleted";
    for (const auto& c : columns) select += ", CAST(" + c + " AS TEXT) AS " + c;
    for (const auto& r : d.pool().fetch_all(select + " FROM " + table)) {
      auto& row = out[table][r.text("id")];
      row["version"] = std::to_string(r.i64("version"));
      row["deleted"] = r.i64("deleted") == 1 ? "1" : "0";
      for (const auto& c : columns) row[c] = r.is_null(c) ? "null" : canonical(r.text(c));
    }
  }
  return out;
}

inline Holding held_by_server(const nlohmann::json& dump, const Columns& compared) {
  Holding out;
  for (const auto& row : dump["tenants"][0]["rows"]) {
    const auto table = compared.find(row["table"].get<std::string>());
    if (table == compared.end()) continue;
    const nlohmann::json& data = row["data"];
    auto& held = out[table->first][row["id"].get<std::string>()];
    held["version"] = canonical(data["version"]);
    held["deleted"] = row["deleted"] == true ? "1" : "0";
    for (const auto& c : table->second) held[c] = canonical(data.value(c, nlohmann::json()));
  }
  return out;
}

}  // namespace ferrovane::testing::walk
