#include "persistence/local/sync_outbox/foreign_keys.hpp"

#include <cstdint>
#include <map>
#include <mutex>

#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/utils/identifiers.hpp"

namespace ferrovane::persistence::local::sync_outbox {
namespace {

struct Cache {
  std::mutex mutex;
  bool loaded = false;
  std::map<std::string, std::vector<ForeignKey>, std::less<>> by_table;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Every synchronised table's keys, read in one go under the cache's lock.
void load(db::Executor& db, Cache& c) {
  std::map<std::string, std::vector<ForeignKey>, std::less<>> out;
  for (const auto& entry : kSyncedTableList) {
    const std::string table(entry.name);
    auto& keys = out[table];
    // A key is read as one column: the workspace's own keys are (tenant_id,
    // column) -> (tenant_id, id), whose tenant pair says nothing of the
    // parent row. Keys of several other columns are left out.
    const auto rows =
        db.fetch_all("PRAGMA foreign_key_list(" + utils::quote_identifier(table) + ")");
    std::map<std::int64_t, std::vector<ForeignKey>> by_id;
    for (const auto& r : rows) {
      ForeignKey key;
      key.parent_table = r.cell(2).text;
      key.column = r.cell(3).text;
      key.parent_column = r.cell(4).storage == db::Storage::Null || r.cell(4).text.empty()
                              ? std::string("id")
                              : r.cell(4).text;
      by_id[r.cell(0).integer].push_back(std::move(key));
    }
    for (auto& [id, columns] : by_id) {
      std::vector<ForeignKey> own;
      for (auto& k : columns)
        if (!(k.column == "tenant_id" && columns.size() > 1)) own.push_back(std::move(k));
      if (own.size() == 1) keys.push_back(std::move(own.front()));
    }
  }
  c.by_table = std::move(out);
  c.loaded = true;
}

}  // namespace

const std::vector<ForeignKey>& foreign_keys_of(db::Executor& db, const std::string& table) {
  static const std::vector<ForeignKey> kNone;
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (!c.loaded) load(db, c);
  const auto it = c.by_table.find(table);
  return it == c.by_table.end() ? kNone : it->second;
}

std::vector<ChildKey> children_of(db::Executor& db, const std::string& parent_table) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (!c.loaded) load(db, c);
  std::vector<ChildKey> out;
  for (const auto& [table, keys] : c.by_table) {
    for (const auto& key : keys) {
      if (key.parent_table == parent_table) out.push_back({table, key.column});
    }
  }
  return out;
}

}  // namespace ferrovane::persistence::local::sync_outbox
