/*
 * Brings a database up to a list of numbered SQL scripts, keeping a record row with a checksum for
 * each one applied. The whole record is checked against the list first, and a mismatch throws
 * before a script runs. Each pending script then commits together with its own row, so a failure
 * keeps the earlier scripts and the next call resumes at the failed one.
 */
#include "migrations/script_runner.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <chrono>
#include <map>

#include "persistence/db/error.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::migrations {

namespace db = persistence::db;

// Hashes the exact bytes, so even an edited space or SQL comment makes an applied script count as
// changed.
Checksum script_checksum(std::string_view sql) {
  Checksum out{};
  unsigned int len = 0;
  if (EVP_Digest(sql.data(), sql.size(), out.data(), &len, EVP_sha384(), nullptr) != 1 ||
      len != out.size())
    throw db::Error::custom("cannot compute the SHA-384 checksum of a migration script");
  return out;
}

namespace {

// The record table's name comes from code constants only; still, refuse
// anything that is not a plain identifier before it reaches SQL text.
void check_identifier(std::string_view name) {
  bool ok = !name.empty();
  for (char c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  if (!ok) throw db::Error::custom(fmt::format("invalid migration record table name: {}", name));
}

}  // namespace

std::vector<std::int64_t> run_script_migrations(db::Connection& conn, std::string_view record_table,
                                                std::span<const ScriptMigration> list) {
  check_identifier(record_table);
  const std::string table(record_table);
  conn.run_script(fmt::format(
      "CREATE TABLE IF NOT EXISTS {} (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
      "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
      "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)",
      table));
  // No lock step is needed on SQLite: the file has one writer at a time.

  if (auto dirty = conn.fetch_optional(fmt::format(
          "SELECT version FROM {} WHERE success = false ORDER BY version LIMIT 1", table)))
    throw db::Error::custom(fmt::format(
        "migration {} is partially applied; repair the database and remove its row from {}",
        dirty->i64("version"), table));

  // Holds pointers into `list`, which must outlive the call. The map sorts by version, whatever
  // the order of the list.
  std::map<std::int64_t, const ScriptMigration*> by_version;
  for (const auto& m : list) by_version.emplace(m.version, &m);
  std::map<std::int64_t, std::vector<std::uint8_t>> applied;
  for (const auto& row :
       conn.fetch_all(fmt::format("SELECT version, checksum FROM {} ORDER BY version", table)))
    applied.emplace(row.i64("version"), row.bytes("checksum"));
  for (const auto& [version, checksum] : applied) {
    const auto it = by_version.find(version);
    if (it == by_version.end())
      throw db::Error::custom(
          fmt::format("migration {} was applied before but is missing from this build", version));
    const auto expected = script_checksum(it->second->sql);
    // The four-iterator form compares lengths too, so a stored checksum that is cut short or empty
    // does not match.
    if (!std::equal(checksum.begin(), checksum.end(), expected.begin(), expected.end()))
      throw db::Error::custom(
          fmt::format("migration {} was applied before but its script has changed", version));
  }

  std::vector<std::int64_t> done;
  // Pending means not recorded, not merely newer: with 1 and 3 recorded and 1 to 4 listed, 2 runs
  // and then 4.
  for (const auto& [version, m] : by_version) {
    if (applied.count(version) != 0) continue;
    const auto started = std::chrono::steady_clock::now();
    {
      // A failing script rolls back with its transaction; the error goes up unchanged.
      db::Transaction tx(conn, db::TransactionMode::Immediate);
      tx.run_script(m->sql);
      const auto checksum = script_checksum(m->sql);
      // Taken before the insert, since the row stores it; the nanoseconds include beginning the
      // transaction but not the commit.
      const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now() - started);
      tx.execute(
          fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                      "VALUES ($1, $2, true, $3, $4)",
                      table),
          {db::Value::i64(version), db::Value::text(std::string(m->description)),
           db::Value::bytes({checksum.begin(), checksum.end()}), db::Value::i64(elapsed.count())});
      tx.commit();
    }
    // Reached only after the commit. If a later script throws, the caller gets no list, yet the
    // versions gathered here stay applied and recorded.
    done.push_back(version);
  }
  return done;
}

}  // namespace ferrovane::migrations
