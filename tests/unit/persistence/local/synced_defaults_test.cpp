// A workspace's default is one record: one PC's "Make default" takes the mark
// off every other, but two PCs apart each marking another would leave two
// unless something the server judges holds one. Every synchronised table
// whose rows carry a default mark is found from the schema (the server's
// columns, generated from the migrated database) and must be decided: a
// unique key of the server's holding one marked live row per workspace, with
// its refusal in words a person understands; the workspace's settings naming
// the default, the marks following them; or a reason more than one mark is
// fine, or that no PC writes the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/server_columns.hpp"
#include "persistence/schema/server_keys.hpp"

namespace ferrovane::testing {
namespace {

namespace schema = persistence::schema;
namespace so = persistence::local::sync_outbox;

// A truth column named for the default ("is_default").
bool marks_a_default(const schema::ServerColumn& column) {
  if (column.kind != schema::ColumnKind::Boolean) return false;
  const std::string name = "_" + std::string(column.column) + "_";
  return name.find("_default_") != std::string::npos;
}

bool is_synced(std::string_view table) {
  return std::any_of(so::kSyncedTableList.begin(), so::kSyncedTableList.end(),
                     [&](const auto& t) { return t.name == table; });
}

// A key of the server's holding one live row of the workspace marked by
// `column`: over the workspace alone, counting live marked rows.
const schema::ServerUniqueKey* one_marked_key(std::string_view table, std::string_view column) {
  using Test = schema::KeyConditionTerm::Test;
  for (const auto& key : schema::server_unique_keys()) {
    if (key.table != table || key.columns != "tenant_id") continue;
    const auto terms = schema::key_condition_terms(key.condition);
    if (!terms || terms->size() != 2) continue;
    const auto has = [&](std::string_view c, Test test) {
      return std::any_of(terms->begin(), terms->end(),
                         [&](const auto& t) { return t.column == c && t.test == test; });
    };
    if (has(column, Test::IsTrue) && has("deleted_at", Test::IsNull)) return &key;
  }
  return nullptr;
}

enum class HeldBy { Setting, SeveralAreFine, NotPushed };

struct Decided {
  HeldBy how;
  std::string_view why;
};

TEST(SyncedDefaults, EveryDefaultMarkOfASynchronisedTableIsHeldOneOrSaysWhy) {
  // The tables whose one default no key of the server's holds.
  const std::map<std::pair<std::string_view, std::string_view>, Decided> decided = {
      {{"locations", "is_default"},
       {HeldBy::Setting,
        "the workspace's settings name the default location (defaultLocationId), the cloud's "
        "settings save refusing one it holds deleted, and every PC's marks follow them"}},
      {{"attribute_templates", "is_default"},
       {HeldBy::SeveralAreFine,
        "one PC keeps any number of templates marked: its create and update take the mark as "
        "given and clear no other, and nothing reads a single default template"}},
      {{"roles", "is_default"},
       {HeldBy::NotPushed, "written by the cloud's administration alone: a PC only pulls roles"}},
  };

  std::set<std::pair<std::string_view, std::string_view>> found;
  std::size_t keyed = 0;
  for (const auto& column : schema::server_columns()) {
    if (!marks_a_default(column) || !is_synced(column.table)) continue;
    const std::pair<std::string_view, std::string_view> mark{column.table, column.column};
    found.insert(mark);
    SCOPED_TRACE(std::string(column.table) + "." + std::string(column.column));
    const auto* key = one_marked_key(column.table, column.column);
    const auto it = decided.find(mark);
    if (key != nullptr) {
      ++keyed;
      EXPECT_EQ(it, decided.end()) << "held by a key of the server's and listed as well";
      // A refusal by it names no value a person knows it by: it says why.
      EXPECT_NE(schema::server_key_words_of(key->table, key->columns, key->condition), nullptr)
          << "the key holding one default declares no words of its own (server_key_words)";
      continue;
    }
    if (it == decided.end()) {
      ADD_FAILURE() << "a default mark neither held one per workspace by a key of the server's "
                       "nor decided: devices apart may each mark another";
      continue;
    }
    EXPECT_FALSE(it->second.why.empty());
    if (it->second.how == HeldBy::NotPushed) {
      EXPECT_TRUE(so::is_pull_only_table(column.table)) << "a PC pushes it: " << it->second.why;
    }
  }
  for (const auto& [mark, decision] : decided)
    EXPECT_TRUE(found.contains(mark))
        << mark.first << "." << mark.second << " is no default mark of a synchronised table";
  EXPECT_GE(keyed, 1U);
}

// The words a key declares reach its refusals only where they name a key
// of the server's as the catalogue lists it.
TEST(SyncedDefaults, EveryKeysOwnWordsNameAKeyOfTheServer) {
  std::set<std::string_view> names;
  for (const auto& words : schema::server_key_words()) {
    SCOPED_TRACE(std::string(words.table) + " (" + std::string(words.columns) + ")");
    const auto keys = schema::server_unique_keys();
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const auto& key) {
      return key.table == words.table && key.columns == words.columns &&
             key.condition == words.condition;
    }));
    EXPECT_FALSE(words.name.empty());
    EXPECT_TRUE(names.insert(words.name).second) << "a name the page knows another key by";
    EXPECT_EQ(schema::server_key_words_said(words.words), &words);
  }
}

}  // namespace
}  // namespace ferrovane::testing
