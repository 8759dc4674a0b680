#pragma once
// A connection to an SQLCipher (SQLite) database file.
//
// When a key is given it is set with sqlite3_key_v2 before anything else runs
// on the connection, in SQLCipher's raw-key form (x'<64 hex>'), so no
// passphrase derivation happens and the key never appears in SQL text. The
// key text must be exactly 64 lower-case hexadecimal characters. Opening then
// reads the schema once, so a wrong key fails here ("file is not a
// database") rather than at the first business query.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "persistence/db/checkpointer.hpp"
#include "persistence/db/connection.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/row_change_log.hpp"
#include "persistence/db/statement.hpp"
#include "persistence/db/write_gate.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace ferrovane::persistence::db {

class RowView;
struct SharedSchema;  // sqlite_connection.cpp

struct SqliteOptions {
  std::filesystem::path path;
  std::optional<std::string> key_hex;  // 64 lower-case hex characters; none: plaintext
  // A passphrase instead of a raw key (portable backups): SQLCipher derives
  // the page key from it with its default key derivation. Taken as bytes,
  // exactly as given; never set together with `key_hex`.
  std::optional<std::string> passphrase;
  bool create_if_missing = true;
  // Applied in this order after the key; values come from code, and are
  // checked against the engine's keywords.
  std::optional<std::string> journal_mode;  // e.g. "WAL"
  bool foreign_keys = true;
  std::optional<std::string> synchronous;  // e.g. "NORMAL"
  // Where the connection keeps its temporary data: TEMP tables, statement
  // journals, and the spills of large
  // sorts and transient indexes. In memory, since the cipher encrypts none of
  // the temporary files, and a sort spill holds row contents. Set here, at
  // open, because the engine refuses to change it inside a transaction or
  // once the temporary schema is in use. (An in-memory statement journal is
  // walked from its start whenever a statement inside a savepoint ends, so a
  // long write inside a savepoint pays for every page it touched on every
  // statement: a command's use cases join its transaction instead, see
  // transaction.hpp.)
  std::optional<std::string> temp_store = "MEMORY";  // DEFAULT, FILE or MEMORY
  // Both the engine's busy timeout (another process holds the file) and the
  // longest wait for the file's write gate (another writer of this process).
  std::chrono::milliseconds busy_timeout{30'000};
  std::size_t statement_cache_capacity = 128;
  // With a WAL file: once a commit leaves at least this many frames in the
  // log, the file's checkpointer copies them back on its own thread
  // (checkpointer.hpp) instead of the committing connection; 0 leaves the
  // engine's own checkpoints.
  std::size_t background_checkpoint_frames = 0;
};

// How much the engine's heap may hold before its page caches stop growing:
// past it, a connection reading a page it does not hold reuses one of its own
// least recently used pages instead of taking more memory (the engine's soft
// heap limit; nothing fails at it). Every connection may cache 16 MiB, and a
// pool holds up to five, so without it the caches of one pool alone could
// take 80 MiB; a walk over a big table needs one connection's 16 MiB, and the
// writer's transaction its own (docs/database.md, "Page cache of a
// connection"). Set for the process by the first connection it opens.
inline constexpr std::int64_t kEngineHeapSoftLimit = std::int64_t{48} << 20;

// True for exactly 64 characters of 0-9 / a-f.
bool is_valid_key_hex(std::string_view key);

class SqliteConnection final : public Connection {
 public:
  // Throws db::Error: Configuration for a malformed key, Connection when the
  // file cannot be opened, the engine's error when the first statement fails.
  static std::unique_ptr<SqliteConnection> open(const SqliteOptions& options);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  BackendKind backend() const override { return BackendKind::Sqlite; }

  void begin(TransactionMode mode) override;
  void commit() override;
  void rollback() override;
  bool in_transaction() const override;
  bool foreign_keys_enabled() const override;
  void ping() override;
  std::uint64_t change_count() const override { return changes_; }

  // Changes the key of the whole file in place (sqlite3_rekey_v2), to the
  // raw key (64 lower-case hex characters) or to a passphrase. The secret is
  // handed to the engine as bytes, never written into SQL text. Throws
  // db::Error with the engine's text.
  void rekey_to_key(const std::string& key_hex);
  void rekey_to_passphrase(const std::string& passphrase);

  // Closes the connection, reporting a failure (e.g. unfinalised statements)
  // instead of swallowing it. The object is unusable afterwards.
  void close();

  // Runs one statement and hands each row to `sink` as it is read, keeping
  // none of them: a long result costs one row of memory at a time.
  void for_each_row(std::string_view sql, Params params,
                    const std::function<void(const Row&)>& sink);
  // The same, each row handed over where the engine holds it (row_stream.hpp).
  void for_each_row_view(std::string_view sql, Params params,
                         const std::function<void(const RowView&)>& sink);

  // SQLite keeps a DECIMAL column's value as a 64-bit float when it is not
  // whole, which holds 15 significant digits exactly and no more; the text
  // columns keep every digit. A decimal bound to a writing statement with
  // more than 15 significant digits is remembered here until the transaction
  // ends, so the change capture can refuse a stored row that lost digits,
  // naming the field (nothing is altered silently).
  std::span<const std::string> inexact_decimals() const { return inexact_; }

  // Statement texts that callers build from the database's schema (the
  // change capture's snapshot statements), kept for the connection's life.
  // `schema_version` is the schema they were built for: a caller that finds
  // the file at another version clears them.
  //
  // The connections of one file share what they built, with the tables the
  // change log watches (read from the same schema): a connection that finds
  // the file at a version another one built for takes their texts instead
  // of reading the schema again (adopt_shared_schema). A caller that adds a
  // text or watches tables read anew sets `unshared`; the connection offers
  // them to the others once its transaction commits at that same schema
  // version, so what a transaction read from its own schema change and then
  // rolled back (whose version number a later, different change may take)
  // never reaches another connection; a rollback drops them here too.
  struct SchemaTexts {
    std::optional<std::int64_t> schema_version;
    std::unordered_map<std::string, std::optional<std::string>> texts;
    bool unshared = false;
  };
  SchemaTexts& schema_texts() noexcept { return schema_texts_; }
  // Takes the texts and watched tables another connection of the file
  // shared for `schema_version` (the file's version as this connection sees
  // it now); false when there are none.
  bool adopt_shared_schema(std::int64_t schema_version);

  // The rows this connection changes while the log records (the change
  // capture of a command): emptied and stopped at every begin, commit and
  // rollback, and taken back with a failed statement.
  RowChangeLog& change_log() noexcept { return change_log_; }

  // Empties the tables of work left for the end of the write
  // (local_tables.hpp, kSettledAtCommitTables), in their order, each when it
  // has rows, so that their triggers do that work now. commit() does this before it commits, and a
  // write statement run outside a transaction right after it (then in a
  // transaction of its own: a file closed in between keeps the rows, and
  // start-up makes what they name afresh). A file without the tables, or a
  // transaction that left them empty, costs one probe a table. Before a
  // commit (`before_commit`) a table there that cannot be read fails it.
  void settle(bool before_commit);

  // Frees the pages of its page cache that no statement holds (all of them
  // outside a transaction); they are read from the file again when needed.
  // A cache a write left grown goes back to its usual size first.
  void release_cache_memory() noexcept;

  // A cache that grew for a write transaction is kept at its grown size
  // after the commit, for the next write, which comes back to many of its
  // pages (an order's edit after its dispatch); reads on it take no more of
  // it. Put back to its usual size once `after` has passed since the last
  // commit that kept it (the pool asks while the connection is idle), by a
  // rollback, a write outside a transaction, or release_cache_memory.
  void give_back_kept_write_cache(std::chrono::milliseconds after) noexcept;

  sqlite3* handle() const noexcept { return db_; }
  const std::filesystem::path& path() const noexcept { return path_; }

 protected:
  std::uint64_t do_execute(std::string_view sql, Params params) override;
  std::vector<Row> do_fetch_all(std::string_view sql, Params params) override;
  std::optional<Row> do_fetch_optional(std::string_view sql, Params params) override;
  void do_run_script(std::string_view sql) override;

 private:
  struct Cached;
  explicit SqliteConnection(sqlite3* db, std::filesystem::path path, std::size_t cache_capacity);
  Cached& prepare(std::string_view sql, std::size_t value_count);
  void bind(Cached& cached, Params params);
  // Returns whether the statement can write.
  template <class OnRow>
  bool run(std::string_view sql, Params params, OnRow&& on_row);
  // Steps the statement, calling on_step(stmt, names) at each row until it
  // returns false.
  // Returns whether the statement can write.
  template <class OnStep>
  bool step(std::string_view sql, Params params, OnStep&& on_step);
  // After a statement that can write, run outside a transaction: settle().
  void settle_after(bool wrote);
  void clear_cache();
  // A full cache of statements makes room for one more: every statement it
  // holds goes but the ones still stepping. A read that runs other
  // statements on its connection while it steps (the rows it reads beside
  // each one it is handed) keeps its own, which it steps again as the sink
  // returns.
  void make_room();
  // BEGIN DEFERRED, BEGIN IMMEDIATE, COMMIT and ROLLBACK: prepared once and
  // kept (cleared with the statement cache), so that a transaction's ends
  // are not parsed anew each time. Counts as a run_script does.
  enum class Control : std::uint8_t { BeginDeferred, BeginImmediate, Commit, Rollback };
  void run_control(Control which);
  static void attach_checkpointer(SqliteConnection& conn, const SqliteOptions& options);
  // What schema_texts() and the watched tables hold, offered to the file's
  // other connections: called when a commit succeeded at `committed_version`.
  void share_schema(std::int64_t committed_version);

  sqlite3* db_;
  std::filesystem::path path_;
  std::size_t cache_capacity_;
  // The file's write gate (none for an in-memory database), the bound of a
  // wait for it, and the lease held from BEGIN IMMEDIATE to COMMIT/ROLLBACK.
  std::shared_ptr<WriteGate> gate_;
  // The file's checkpointer, when its checkpoints run in the background.
  std::shared_ptr<Checkpointer> checkpointer_;
  std::chrono::milliseconds write_wait_{30'000};
  WriteLease lease_;
  // A cache that grew under the write's changed pages back to its usual
  // size, as the write ends (sqlcipher_engine.h).
  void give_back_write_cache() noexcept;
  // A cache the committed write left grown, kept for the next write
  // (give_back_kept_write_cache), and when the last such commit ended.
  void keep_write_cache() noexcept;
  std::optional<std::chrono::steady_clock::time_point> write_cache_kept_at_;
  std::vector<std::string> inexact_;
  SchemaTexts schema_texts_;
  // Shared by the connections of this file (none for an in-memory database).
  std::shared_ptr<SharedSchema> shared_schema_;
  RowChangeLog change_log_;
  std::uint64_t changes_ = 0;  // see change_count()
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, std::unique_ptr<Cached>, TextHash, std::equal_to<>> cache_;
  std::array<sqlite3_stmt*, 4> controls_{};  // by Control; null until first used
  // By table of kSettledAtCommitTables; null until the table is found.
  std::array<sqlite3_stmt*, kSettledAtCommitTables.size()> settle_probes_{};
  bool settling_ = false;
};

}  // namespace ferrovane::persistence::db
