#include "persistence/db/sqlite_connection.hpp"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "persistence/db/business_day.hpp"
#include "persistence/db/encrypt_ahead.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/exact_functions.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/page_memo.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/sqlcipher_engine.h"

namespace ferrovane::persistence::db {

bool is_valid_key_hex(std::string_view key) {
  if (key.size() != 64) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

namespace {

// SQLite's "copy the bytes now" destructor marker.
const auto kTransient = reinterpret_cast<sqlite3_destructor_type>(static_cast<std::intptr_t>(-1));

// The significant digits a 64-bit float keeps exactly: every decimal of at
// most 15 of them comes back from it unchanged.
constexpr std::size_t kExactDigits = 15;

// The digits of a decimal text from its first non-zero digit to its last:
// "-0012.3400" has 4, "100.5" has 4, "100000000000000.0000" has 1 (a float
// holds 10^14 exactly, and zeros after the last non-zero digit cost nothing).
std::size_t significant_digits(std::string_view text) {
  bool started = false;
  std::size_t count = 0;
  std::size_t through_last_non_zero = 0;
  for (const char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (!started && c == '0') continue;
    started = true;
    ++count;
    if (c != '0') through_last_non_zero = count;
  }
  return through_last_non_zero;
}

std::string constraint_from_message(std::string_view msg) {
  static constexpr std::string_view kMarker = "constraint failed: ";
  const auto pos = msg.find(kMarker);
  if (pos == std::string_view::npos) return {};
  return std::string(msg.substr(pos + kMarker.size()));
}

Error engine_error(sqlite3* db, int rc) {
  const int ext = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  ErrorKind kind = ErrorKind::Database;
  switch (ext) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      kind = ErrorKind::UniqueViolation;
      break;
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      kind = ErrorKind::ForeignKeyViolation;
      break;
    case SQLITE_CONSTRAINT_CHECK:
      kind = ErrorKind::CheckViolation;
      break;
    case SQLITE_CONSTRAINT_NOTNULL:
      kind = ErrorKind::NotNullViolation;
      break;
    default:
      if ((ext & 0xff) == SQLITE_BUSY || (ext & 0xff) == SQLITE_LOCKED) kind = ErrorKind::Busy;
      break;
  }
  std::string constraint =
      kind == ErrorKind::Database || kind == ErrorKind::Busy ? "" : constraint_from_message(msg);
  return Error(kind, std::move(msg), std::move(constraint), std::to_string(ext));
}

bool is_keyword(std::string_view v, std::initializer_list<std::string_view> allowed) {
  for (auto a : allowed)
    if (a.size() == v.size() && strncasecmp(a.data(), v.data(), a.size()) == 0) return true;
  return false;
}

}  // namespace

// Room for a bound id's or instant's text (36 and at most 35 characters in
// the years a nanosecond clock holds).
constexpr std::size_t kBoundTextRoom = 40;

struct SqliteConnection::Cached {
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::size_t> order;  // 1-based value number per `?`
  std::size_t highest = 0;
  ColumnNames names;
  int names_reprepared = -1;  // the statement's re-prepare count when `names` was read
  // The text of each bound id and instant, at its parameter's place
  // (kBoundTextRoom each), kept with the statement while it runs: the engine
  // reads bound text in place, where a copy of its own would hold one of the
  // connection's small memory slots per value until the statement is bound
  // again, and the connection's other allocations would go to the heap.
  std::string bound_texts;
  // The place of parameter `idx`, the room made for every parameter the
  // first time (before any text is bound in it).
  char* bound_text(int idx) {
    if (bound_texts.size() < order.size() * kBoundTextRoom)
      bound_texts.resize(order.size() * kBoundTextRoom);
    return bound_texts.data() + static_cast<std::size_t>(idx - 1) * kBoundTextRoom;
  }
  ~Cached() { sqlite3_finalize(stmt); }
};

// What the connections of one file built from its schema (see
// SqliteConnection::SchemaTexts), as of one committed schema version.
struct SharedSchema {
  std::mutex mutex;
  std::optional<std::int64_t> version;
  std::optional<std::vector<RowChangeLog::Table>> watched;
  std::unordered_map<std::string, std::optional<std::string>> texts;
};

namespace {

// The shared schema of the file open at `path`: one per file while any
// connection holds it, known by its device and inode as well as its name, so
// that a file put in place of another under the same name (a restore) has
// its own. None when the file cannot be found.
std::shared_ptr<SharedSchema> shared_schema_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  std::error_code ec;
  auto name = std::filesystem::weakly_canonical(path, ec);
  const std::string key = fmt::format("{}:{}:{}", static_cast<unsigned long long>(st.st_dev),
                                      static_cast<unsigned long long>(st.st_ino),
                                      ec ? path.lexically_normal().string() : name.string());
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<SharedSchema>> held;
  std::lock_guard lock(mutex);
  for (auto it = held.begin(); it != held.end();)
    it = it->second.expired() ? held.erase(it) : std::next(it);
  auto& slot = held[key];
  auto shared = slot.lock();
  if (!shared) {
    shared = std::make_shared<SharedSchema>();
    slot = shared;
  }
  return shared;
}

std::optional<std::int64_t> read_schema_version(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::nullopt;
  }
  std::optional<std::int64_t> version;
  if (sqlite3_step(stmt) == SQLITE_ROW) version = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return version;
}

}  // namespace

bool SqliteConnection::adopt_shared_schema(std::int64_t schema_version) {
  if (!shared_schema_) return false;
  std::lock_guard lock(shared_schema_->mutex);
  if (shared_schema_->version != schema_version || !shared_schema_->watched) return false;
  change_log_.watch(*shared_schema_->watched, schema_version);
  if (schema_texts_.schema_version != schema_version) {
    schema_texts_.texts = shared_schema_->texts;
    schema_texts_.schema_version = schema_version;
    schema_texts_.unshared = false;
  } else {
    for (const auto& [name, text] : shared_schema_->texts) schema_texts_.texts.emplace(name, text);
  }
  return true;
}

void SqliteConnection::share_schema(std::int64_t committed_version) {
  schema_texts_.unshared = false;
  if (!shared_schema_ || schema_texts_.schema_version != committed_version) return;
  std::lock_guard lock(shared_schema_->mutex);
  auto& shared = *shared_schema_;
  // Versions only grow for the file's committed schema: an older one is
  // not offered over a newer.
  if (shared.version && *shared.version > committed_version) return;
  if (shared.version != committed_version) {
    shared.version = committed_version;
    shared.watched.reset();
    shared.texts.clear();
  }
  if (!shared.watched && change_log_.watched_schema() == committed_version)
    shared.watched = change_log_.tables();
  for (const auto& [name, text] : schema_texts_.texts) shared.texts.emplace(name, text);
}

SqliteConnection::SqliteConnection(sqlite3* db, std::filesystem::path path,
                                   std::size_t cache_capacity)
    : db_(db), path_(std::move(path)), cache_capacity_(cache_capacity) {
  sqlite3_preupdate_hook(db_, &RowChangeLog::hook, &change_log_);
}

SqliteConnection::~SqliteConnection() {
  clear_cache();
  Checkpointer::remove_from(db_);
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void SqliteConnection::close() {
  lease_.release();
  clear_cache();
  if (db_ == nullptr) return;
  Checkpointer::remove_from(db_);
  const int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    Error err = engine_error(db_, rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    checkpointer_.reset();
    throw err;
  }
  db_ = nullptr;
  // The last connection of the file stops its checkpointer here: its thread
  // and its connection are gone when close() returns.
  checkpointer_.reset();
}

void SqliteConnection::clear_cache() {
  cache_.clear();
  for (auto& probe : settle_probes_) {
    sqlite3_finalize(probe);
    probe = nullptr;
  }
  for (auto& stmt : controls_) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
}

void SqliteConnection::make_room() {
  std::erase_if(cache_, [](const auto& kept) { return sqlite3_stmt_busy(kept.second->stmt) == 0; });
}

void SqliteConnection::run_control(Control which) {
  if (db_ == nullptr) throw Error(ErrorKind::Connection, "the connection is closed");
  static constexpr std::array<std::string_view, 4> kTexts{"BEGIN DEFERRED", "BEGIN IMMEDIATE",
                                                          "COMMIT", "ROLLBACK"};
  sqlite3_stmt*& stmt = controls_[static_cast<std::size_t>(which)];
  if (stmt == nullptr) {
    const std::string_view text = kTexts[static_cast<std::size_t>(which)];
    const int rc = sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      stmt = nullptr;
      throw engine_error(db_, rc);
    }
  }
  ++changes_;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt);
    return;
  }
  // The error's text is the connection's until the statement is reset.
  Error failure = engine_error(db_, rc);
  sqlite3_reset(stmt);
  throw failure;
}

std::unique_ptr<SqliteConnection> SqliteConnection::open(const SqliteOptions& options) {
  if (options.key_hex && !is_valid_key_hex(*options.key_hex))
    throw Error(ErrorKind::Configuration,
                "invalid database key: expected 64 lower-case hexadecimal characters");
  if (options.key_hex && options.passphrase)
    throw Error(ErrorKind::Configuration, "a database key and a passphrase were both given");
  if (options.journal_mode &&
      !is_keyword(*options.journal_mode, {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF"}))
    throw Error(ErrorKind::Configuration, "invalid journal mode: " + *options.journal_mode);
  if (options.synchronous && !is_keyword(*options.synchronous, {"OFF", "NORMAL", "FULL", "EXTRA"}))
    throw Error(ErrorKind::Configuration, "invalid synchronous mode: " + *options.synchronous);
  if (options.temp_store && !is_keyword(*options.temp_store, {"DEFAULT", "FILE", "MEMORY"}))
    throw Error(ErrorKind::Configuration, "invalid temporary storage: " + *options.temp_store);

  // Before the first codec exists, so that every connection's pages go through it.
  install_page_memo();
  static const bool limited = [] {
    sqlite3_soft_heap_limit64(kEngineHeapSoftLimit);
    return true;
  }();
  (void)limited;
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
  const std::string path_text = options.path.string();
  const int rc = sqlite3_open_v2(path_text.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    throw Error(ErrorKind::Connection, "error returned from database: " + msg, {},
                std::to_string(rc));
  }
  std::unique_ptr<SqliteConnection> conn(
      new SqliteConnection(raw, options.path, options.statement_cache_capacity));
  sqlite3_extended_result_codes(raw, 1);
  // The business day of a moment, which statements, triggers and kept tables
  // count sales by (persistence/db/business_day.hpp).
  if (!install_business_day_functions(raw)) throw engine_error(raw, SQLITE_ERROR);
  // Exact decimal arithmetic for the figures worked out inside statements
  // (persistence/db/exact_functions.hpp).
  if (!install_exact_functions(raw)) throw engine_error(raw, SQLITE_ERROR);
  // A cached statement keeps the plan it was prepared with. Without this the
  // engine prepares a statement anew, with the triggers of the tables it
  // writes, on every run that binds a new value to a parameter its plan
  // looked at: a LIKE pattern, a value a partial index names, or any compared
  // value once a file's statistics hold samples. Plans then follow the
  // statement's text and the statistics alone.
  if (sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr) != SQLITE_OK)
    throw engine_error(raw, SQLITE_ERROR);
  if (options.key_hex) {
    // Raw-key form: SQLCipher takes the 32 bytes as the key itself.
    const std::string raw_key = "x'" + *options.key_hex + "'";
    if (sqlite3_key_v2(raw, "main", raw_key.data(), static_cast<int>(raw_key.size())) != SQLITE_OK)
      throw engine_error(raw, SQLITE_ERROR);
  } else if (options.passphrase) {
    const std::string& secret = *options.passphrase;
    if (sqlite3_key_v2(raw, "main", secret.data(), static_cast<int>(secret.size())) != SQLITE_OK)
      throw engine_error(raw, SQLITE_ERROR);
  }
  sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));
  conn->write_wait_ = options.busy_timeout;
  const bool on_file =
      !path_text.empty() && path_text != ":memory:" && path_text.rfind("file::memory:", 0) != 0;
  if (on_file) conn->gate_ = WriteGate::for_file(options.path);
  // The first read of the file: a wrong key or a file that is not a database fails here.
  conn->run_script("SELECT count(*) FROM sqlite_master");
  if (on_file) conn->shared_schema_ = shared_schema_of(options.path);
  if (options.journal_mode) conn->run_script("PRAGMA journal_mode = " + *options.journal_mode);
  conn->run_script(options.foreign_keys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
  if (options.synchronous) conn->run_script("PRAGMA synchronous = " + *options.synchronous);
  if (options.temp_store) conn->run_script("PRAGMA temp_store = " + *options.temp_store);
  if (options.background_checkpoint_frames > 0 && conn->gate_) attach_checkpointer(*conn, options);
  return conn;
}

void SqliteConnection::attach_checkpointer(SqliteConnection& conn, const SqliteOptions& options) {
  // The checkpointer's own connection: opened on its thread at the first
  // checkpoint, with the engine's checkpoints (it commits nothing).
  SqliteOptions own = options;
  own.background_checkpoint_frames = 0;
  own.create_if_missing = false;
  auto held = std::make_shared<std::unique_ptr<SqliteConnection>>();
  conn.checkpointer_ =
      Checkpointer::for_file(options.path, options.background_checkpoint_frames, [own, held] {
        if (!*held) *held = SqliteConnection::open(own);
        sqlite3* db = (*held)->db_;
        int log = 0;
        int copied = 0;
        const int rc =
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
        // Busy: another checkpoint (a backup's) is running; the next commit asks again.
        if (rc == SQLITE_BUSY) return false;
        if (rc != SQLITE_OK) throw engine_error(db, rc);
        return copied == log;
      });
  conn.checkpointer_->attach(conn.db_);
}

namespace {
void rekey_with(sqlite3* db, const std::string& material) {
  if (db == nullptr) throw Error(ErrorKind::Connection, "the connection is closed");
  const int rc = sqlite3_rekey_v2(db, "main", material.data(), static_cast<int>(material.size()));
  if (rc != SQLITE_OK) throw engine_error(db, rc);
}
}  // namespace

void SqliteConnection::rekey_to_key(const std::string& key_hex) {
  if (!is_valid_key_hex(key_hex))
    throw Error(ErrorKind::Configuration,
                "invalid database key: expected 64 lower-case hexadecimal characters");
  clear_cache();
  rekey_with(db_, "x'" + key_hex + "'");
}

void SqliteConnection::rekey_to_passphrase(const std::string& passphrase) {
  clear_cache();
  rekey_with(db_, passphrase);
}

SqliteConnection::Cached& SqliteConnection::prepare(std::string_view sql, std::size_t value_count) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    auto plan = plan_sqlite_placeholders(sql);
    auto cached = std::make_unique<Cached>();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, plan.sql.c_str(), static_cast<int>(plan.sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &cached->stmt, &tail);
    if (rc != SQLITE_OK) throw engine_error(db_, rc);
    if (cached->stmt == nullptr) throw Error::query("the statement text holds no statement");
    if (tail != nullptr && *tail != '\0') {
      sqlite3_stmt* extra = nullptr;
      sqlite3_prepare_v2(db_, tail, -1, &extra, nullptr);
      const bool more = extra != nullptr;
      sqlite3_finalize(extra);
      if (more)
        throw Error::query("the statement text holds more than one statement; use run_script");
    }
    // Named parameters (:x, @x, $x) would be bound as NULL: refuse them.
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(cached->stmt)) != plan.order.size())
      throw Error::query("the statement uses parameters other than $1..$N");
    cached->order = std::move(plan.order);
    cached->highest = plan.highest;
    if (cache_.size() >= cache_capacity_) make_room();
    it = cache_.emplace(std::string(sql), std::move(cached)).first;
  }
  Cached& c = *it->second;
  if (c.highest > value_count)
    throw Error::query(
        fmt::format("placeholder ${} has no bound value ({} given)", c.highest, value_count));
  return c;
}

void SqliteConnection::bind(Cached& c, Params params) {
  int idx = 1;
  for (auto n : c.order) {
    const Value& v = params[n - 1];
    int rc = SQLITE_OK;
    if (v.is_null()) {
      rc = sqlite3_bind_null(c.stmt, idx);
    } else {
      switch (v.kind()) {
        case ValueKind::decimal:
          if (significant_digits(v.as_text()) > kExactDigits && sqlite3_stmt_readonly(c.stmt) == 0)
            inexact_.emplace_back(v.as_text());
          [[fallthrough]];
        case ValueKind::text:
        case ValueKind::json:
          rc = sqlite3_bind_text64(c.stmt, idx, v.as_text().data(), v.as_text().size(), nullptr,
                                   SQLITE_UTF8);
          break;
        case ValueKind::i64:
          rc = sqlite3_bind_int64(c.stmt, idx, v.as_i64());
          break;
        case ValueKind::boolean:
          rc = sqlite3_bind_int64(c.stmt, idx, v.as_bool() ? 1 : 0);
          break;
        case ValueKind::real:
          rc = sqlite3_bind_double(c.stmt, idx, v.as_real());
          break;
        case ValueKind::bytes:
          rc = sqlite3_bind_blob64(c.stmt, idx, v.as_bytes().data(), v.as_bytes().size(), nullptr);
          break;
        case ValueKind::uuid: {
          char* text = c.bound_text(idx);
          const char* end = v.as_uuid().write_text(text);
          rc = sqlite3_bind_text64(c.stmt, idx, text, static_cast<sqlite3_uint64>(end - text),
                                   nullptr, SQLITE_UTF8);
          break;
        }
        case ValueKind::timestamp: {
          std::array<char, kRfc3339Room> text{};
          const std::size_t size = write_rfc3339(DateTime{v.as_timestamp().utc, {}}, text.data());
          if (size <= kBoundTextRoom) {
            char* kept = c.bound_text(idx);
            std::memcpy(kept, text.data(), size);
            rc = sqlite3_bind_text64(c.stmt, idx, kept, size, nullptr, SQLITE_UTF8);
          } else {
            rc = sqlite3_bind_text64(c.stmt, idx, text.data(), size, kTransient, SQLITE_UTF8);
          }
          break;
        }
        case ValueKind::date: {
          const std::string text = v.sqlite_text();
          rc = sqlite3_bind_text64(c.stmt, idx, text.data(), text.size(), kTransient, SQLITE_UTF8);
          break;
        }
      }
    }
    if (rc != SQLITE_OK) throw engine_error(db_, rc);
    ++idx;
  }
}

namespace {

// Reads the cells of the statement's current row into `cells`: a text keeps
// the room it had, so rows of similar texts are read without allocating.
void read_cells(sqlite3_stmt* stmt, int count, std::vector<Cell>& cells) {
  cells.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Cell& cell = cells[static_cast<std::size_t>(i)];
    cell.integer = 0;
    cell.real = 0;
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        cell.storage = Storage::Integer;
        cell.integer = sqlite3_column_int64(stmt, i);
        cell.text.clear();
        break;
      case SQLITE_FLOAT:
        cell.storage = Storage::Real;
        cell.real = sqlite3_column_double(stmt, i);
        cell.text.clear();
        break;
      case SQLITE_TEXT: {
        cell.storage = Storage::Text;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        cell.text.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
        break;
      }
      case SQLITE_BLOB: {
        cell.storage = Storage::Blob;
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
        if (p != nullptr)
          cell.text.assign(p, n);
        else
          cell.text.clear();
        break;
      }
      default:
        cell.storage = Storage::Null;
        cell.text.clear();
        break;
    }
  }
}

}  // namespace

template <class OnStep>
bool SqliteConnection::step(std::string_view sql, Params params, OnStep&& on_step) {
  if (db_ == nullptr) throw Error(ErrorKind::Connection, "the connection is closed");
  Cached& c = prepare(sql, params.size());
  struct Reset {
    sqlite3_stmt* s;
    // Every parameter is bound again on the next use, so the bindings need no clearing.
    ~Reset() { sqlite3_reset(s); }
  } reset{c.stmt};
  bind(c, params);
  // A statement that fails before its first row is taken back whole by the
  // engine. One that ran to its end or gave a row has written, unless it
  // only reads (an INSERT ... RETURNING makes all its changes before it
  // gives its first row).
  const bool writes = sqlite3_stmt_readonly(c.stmt) == 0;
  bool counted = !writes;
  const std::size_t logged = change_log_.mark();
  for (;;) {
    const int rc = sqlite3_step(c.stmt);
    if (!counted && (rc == SQLITE_DONE || rc == SQLITE_ROW)) {
      ++changes_;
      counted = true;
    }
    if (rc == SQLITE_DONE) return writes;
    if (rc != SQLITE_ROW) {
      // The engine took the statement back, or the whole transaction: so
      // goes what the log holds of it.
      if (in_transaction())
        change_log_.truncate(logged);
      else
        change_log_.stop();
      throw engine_error(db_, rc);
    }
    const int count = sqlite3_column_count(c.stmt);
    // Column names change only when the engine re-prepares the statement (a schema change).
    const int reprepared = sqlite3_stmt_status(c.stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (!c.names || c.names_reprepared != reprepared ||
        c.names->size() != static_cast<std::size_t>(count)) {
      c.names_reprepared = reprepared;
      std::vector<std::string> names;
      names.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) names.emplace_back(sqlite3_column_name(c.stmt, i));
      c.names = std::make_shared<const ColumnSet>(std::move(names));
    }
    if (!on_step(c.stmt, c.names)) return writes;
  }
}

void SqliteConnection::settle_after(bool wrote) {
  if (!wrote || in_transaction()) return;
  // A write outside a transaction is a transaction of its own, now ended.
  settle(false);
  give_back_write_cache();
}

void SqliteConnection::settle(bool before_commit) {
  if (db_ == nullptr || settling_) return;
  settling_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{settling_};
  // A table there that cannot be read (its probe interrupted, the disk)
  // fails a commit, since the work it holds would be committed undone and no
  // later write need come to do it; after a write outside a transaction its
  // rows stay for the next write's settling, or the next start's.
  // In order: the work of one table can leave rows in the next.
  for (std::size_t i = 0; i < kSettledAtCommitTables.size(); ++i) {
    // A name, made into text only to prepare a probe or to empty the table.
    const std::string_view table = kSettledAtCommitTables[i];
    auto& probe = settle_probes_[i];
    // Not there (a file without the desktop's kept tables, or the table gone
    // with a schema change): nothing to do, and looked for again next time.
    const auto look_for = [&] {
      const std::string sql = "SELECT 1 FROM " + std::string(table) + " LIMIT 1";
      const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &probe, nullptr);
      if (rc == SQLITE_OK) return true;
      const Error failed = engine_error(db_, rc);
      sqlite3_finalize(probe);
      probe = nullptr;
      if (rc != SQLITE_ERROR && before_commit) throw failed;
      return false;
    };
    if (probe == nullptr && !look_for()) continue;
    const int rc = sqlite3_step(probe);
    sqlite3_reset(probe);
    if (rc == SQLITE_DONE) continue;
    if (rc != SQLITE_ROW) {
      const Error failed = engine_error(db_, rc);
      sqlite3_finalize(probe);
      probe = nullptr;
      if (look_for() && before_commit) throw failed;
      continue;
    }
    do_execute("DELETE FROM " + std::string(table), {});
  }
}

template <class OnRow>
bool SqliteConnection::run(std::string_view sql, Params params, OnRow&& on_row) {
  std::vector<Cell> cells;
  const bool wrote = step(sql, params, [&](sqlite3_stmt* stmt, const ColumnNames& names) {
    read_cells(stmt, static_cast<int>(names->size()), cells);
    // A row the caller keeps (moves away) takes its cells with it; the
    // next row then starts from new ones.
    Row row(BackendKind::Sqlite, names, std::move(cells));
    const bool more = on_row(row);
    cells = std::move(row).take_cells();
    return more;
  });
  return wrote;
}

void SqliteConnection::for_each_row_view(std::string_view sql, Params params,
                                         const std::function<void(const RowView&)>& sink) {
  settle_after(step(sql, params, [&](sqlite3_stmt* stmt, const ColumnNames& names) {
    sink(RowView(stmt, names));
    return true;
  }));
}

Storage RowView::storage(std::size_t i) const {
  if (row_ != nullptr) return i < row_->size() ? row_->cell(i).storage : Storage::Null;
  switch (sqlite3_column_type(stmt_, static_cast<int>(i))) {
    case SQLITE_INTEGER:
      return Storage::Integer;
    case SQLITE_FLOAT:
      return Storage::Real;
    case SQLITE_TEXT:
      return Storage::Text;
    case SQLITE_BLOB:
      return Storage::Blob;
    default:
      return Storage::Null;
  }
}

std::optional<std::string_view> RowView::sqlite_text(std::size_t i) const {
  if (row_ != nullptr) {
    if (i >= row_->size()) return std::nullopt;
    const Cell& c = row_->cell(i);
    if (c.storage != Storage::Text || c.pg_type != 0) return std::nullopt;
    return std::string_view(c.text);
  }
  // One look-up of the cell serves its type, its text and its length (each
  // sqlite3_column_* call finds the cell anew).
  sqlite3_value* cell = sqlite3_column_value(stmt_, static_cast<int>(i));
  if (sqlite3_value_type(cell) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell));
  return std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(cell)));
}

std::optional<std::string_view> RowView::sqlite_blob(std::size_t i) const {
  if (row_ != nullptr) {
    if (i >= row_->size()) return std::nullopt;
    const Cell& c = row_->cell(i);
    if (c.storage != Storage::Blob || c.pg_type != 0) return std::nullopt;
    return std::string_view(c.text);
  }
  sqlite3_value* cell = sqlite3_column_value(stmt_, static_cast<int>(i));
  if (sqlite3_value_type(cell) != SQLITE_BLOB) return std::nullopt;
  const auto* p = static_cast<const char*>(sqlite3_value_blob(cell));
  return std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(cell)));
}

std::optional<std::int64_t> RowView::sqlite_integer(std::size_t i) const {
  if (row_ != nullptr) {
    if (i >= row_->size()) return std::nullopt;
    const Cell& c = row_->cell(i);
    if (c.storage != Storage::Integer || c.pg_type != 0) return std::nullopt;
    return c.integer;
  }
  sqlite3_value* cell = sqlite3_column_value(stmt_, static_cast<int>(i));
  if (sqlite3_value_type(cell) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_value_int64(cell);
}

std::optional<double> RowView::sqlite_real(std::size_t i) const {
  if (row_ != nullptr) {
    if (i >= row_->size()) return std::nullopt;
    const Cell& c = row_->cell(i);
    if (c.storage != Storage::Real || c.pg_type != 0) return std::nullopt;
    return c.real;
  }
  sqlite3_value* cell = sqlite3_column_value(stmt_, static_cast<int>(i));
  if (sqlite3_value_type(cell) != SQLITE_FLOAT) return std::nullopt;
  return sqlite3_value_double(cell);
}

Row RowView::row() const {
  if (row_ != nullptr) return *row_;
  std::vector<Cell> cells;
  read_cells(stmt_, static_cast<int>((*names_)->size()), cells);
  return Row(BackendKind::Sqlite, *names_, std::move(cells));
}

std::optional<std::size_t> RowView::find(std::string_view column) const {
  if (row_ != nullptr) return row_->find(column);
  return (*names_)->find(column);
}

std::uint64_t SqliteConnection::do_execute(std::string_view sql, Params params) {
  const bool wrote = run(sql, params, [](Row&) { return true; });
  const auto changed = static_cast<std::uint64_t>(sqlite3_changes64(db_));
  settle_after(wrote);
  return changed;
}

std::vector<Row> SqliteConnection::do_fetch_all(std::string_view sql, Params params) {
  std::vector<Row> rows;
  settle_after(run(sql, params, [&](Row& r) {
    rows.push_back(std::move(r));
    return true;
  }));
  return rows;
}

std::optional<Row> SqliteConnection::do_fetch_optional(std::string_view sql, Params params) {
  std::optional<Row> out;
  settle_after(run(sql, params, [&](Row& r) {
    out.emplace(std::move(r));
    return false;
  }));
  return out;
}

void SqliteConnection::for_each_row(std::string_view sql, Params params,
                                    const std::function<void(const Row&)>& sink) {
  settle_after(run(sql, params, [&](Row& r) {
    sink(r);
    return true;
  }));
}

void SqliteConnection::do_run_script(std::string_view sql) {
  if (db_ == nullptr) throw Error(ErrorKind::Connection, "the connection is closed");
  const std::string text(sql);
  ++changes_;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    // The failed statement was taken back; what it logged stays (see
    // row_change_log.hpp), but not as the rows it left.
    change_log_.forget_values();
    throw engine_error(db_, rc);
  }
  settle_after(true);
}

void SqliteConnection::begin(TransactionMode mode) {
  inexact_.clear();
  change_log_.stop();
  if (mode != TransactionMode::Immediate) {
    run_control(Control::BeginDeferred);
    return;
  }
  // Writers of this process queue at the file's gate, not in the engine.
  WriteLease lease(gate_, write_wait_);
  run_control(Control::BeginImmediate);
  lease_ = std::move(lease);
}

void SqliteConnection::commit() {
  // Its work left for the end, inside it: a failure here fails the commit.
  settle(true);
  inexact_.clear();
  change_log_.stop();
  // The pages the commit writes, encrypted on a few threads when there are
  // many (encrypt_ahead.hpp), every one of them, while the commit writes the
  // ones before (its threads stop as it ends). The schema version the transaction ends at, for the
  // texts it built.
  const auto version = schema_texts_.unshared ? read_schema_version(db_) : std::nullopt;
  PagesEncryptedAhead ahead(db_, true);
  try {
    run_control(Control::Commit);
  } catch (...) {
    ahead.finish();
    if (!in_transaction()) {
      lease_.release();
      give_back_write_cache();
    }
    throw;
  }
  ahead.finish();
  lease_.release();
  keep_write_cache();
  if (version) share_schema(*version);
}

void SqliteConnection::rollback() {
  inexact_.clear();
  change_log_.stop();
  // What was built meanwhile may have been read from a schema change that
  // is now undone (only a transaction that wrote can have made one).
  if (schema_texts_.unshared && sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_WRITE) {
    schema_texts_ = {};
    change_log_.forget_schema();
  }
  try {
    run_control(Control::Rollback);
  } catch (...) {
    lease_.release();
    give_back_write_cache();
    throw;
  }
  lease_.release();
  give_back_write_cache();
}

void SqliteConnection::give_back_write_cache() noexcept {
  if (db_ == nullptr || in_transaction()) return;
  fv_sqlcipher_give_back_grown_caches(db_);
  write_cache_kept_at_.reset();
}

void SqliteConnection::keep_write_cache() noexcept {
  if (db_ != nullptr && !in_transaction() && fv_sqlcipher_grown_caches(db_) > 0)
    write_cache_kept_at_ = std::chrono::steady_clock::now();
}

void SqliteConnection::give_back_kept_write_cache(std::chrono::milliseconds after) noexcept {
  if (write_cache_kept_at_ && std::chrono::steady_clock::now() - *write_cache_kept_at_ >= after)
    give_back_write_cache();
}

void SqliteConnection::release_cache_memory() noexcept {
  give_back_write_cache();
  if (db_ != nullptr) sqlite3_db_release_memory(db_);
}

bool SqliteConnection::in_transaction() const {
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

bool SqliteConnection::foreign_keys_enabled() const {
  int on = 0;
  if (db_ == nullptr || sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &on) != SQLITE_OK)
    return false;
  return on != 0;
}

void SqliteConnection::ping() {
  if (db_ == nullptr) throw Error(ErrorKind::Connection, "the connection is closed");
  fetch_optional("SELECT 1");
}

}  // namespace ferrovane::persistence::db
