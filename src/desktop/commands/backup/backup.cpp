/*
 * Saves the encrypted local database as a passphrase-protected file and puts such a file back in
 * place of the live one. For a backup, the request is checked, a dialog picks the destination, and
 * a blocking task copies the database and re-keys the copy from the device key to the passphrase.
 * For a restore, stage_restore() checks and re-keys a copy beside the live file, then
 * swap_in_restore() closes the pools and exchanges the files by renaming. Staging leaves the live
 * file as it is; once the swap has begun the pools are closed, so a restart follows whether or not
 * it succeeds.
 */
#include "desktop/commands/backup/backup.hpp"
#include "desktop/commands/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "application/rbac/check_permission.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/commands/save_destination.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/state/db/files.hpp"
#include "desktop/state/temporary_files.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "platform/logging/logger.hpp"

namespace ferrovane::desktop::commands::backup {

namespace fs = std::filesystem;
namespace db = persistence::db;
using error::CommandError;

namespace {

constexpr std::string_view kPermission = "settings:update";
constexpr std::string_view kBackupSpan = "backup_database";
constexpr std::string_view kRestoreSpan = "restore_database";

CommandError failure(std::string_view code, std::string message) {
  return CommandError{std::string(code), std::move(message)};
}

void log_failure(std::string_view span, const CommandError& e) {
  logging::Event event;
  event.level = logging::Level::error;
  event.target = std::string(kLogTarget);
  event.fields.push_back({"error", e.display()});
  event.span = std::string(span);
  logging::write(std::move(event));
}

// The error_code form does not throw for a file that is missing or cannot be removed, so clean-up
// never hides the failure that led to it.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Makes a rename in the folder durable; a failure only weakens durability.
void flush_folder(const fs::path& folder) {
  // An empty folder comes from a bare file name such as app.db, whose folder is the working
  // directory.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] const int rc = ::fsync(fd);
  ::close(fd);
}

// Keeps the new file in the folder of the old one, so that a later rename stays within one file
// system. A bare name without a folder gives a bare name back.
fs::path sibling(const fs::path& file, const std::string& name) {
  return file.has_parent_path() ? file.parent_path() / name : fs::path(name);
}

// Guards g_hook, which one thread may set while another is in the middle of a restore.
std::mutex g_hook_mutex;
RestoreStepHook g_hook;

void at_step(std::string_view step) {
  // The hook is copied under the lock and called after it is released, so a hook may itself call
  // set_restore_step_hook() without a deadlock.
  RestoreStepHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) hook(step);
}

// The text after the last dot of the file name; none for a name whose only
// dot is its first character, and for "..".
std::optional<std::string> extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // A name such as archive.tar.gz gives "gz" and .db gives none, while a trailing dot gives an
  // empty extension, which the caller's list does not match.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z only, whatever the locale: 'D' is 68 and becomes 100, 'd'. Other bytes must
    // match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Fetches the key of the live database and turns both a missing provider and a provider that
// throws into an INTERNAL CommandError, the type the callers handle.
std::string device_key(const CommandState& state) {
  if (!state.database_key) throw failure("INTERNAL", "database key not available");
  try {
    return state.database_key();
  } catch (const std::exception& e) {
    throw failure("INTERNAL", e.what());
  }
}

// Which migrations of either record table this program does not know.
bool has_unknown_migrations(db::Executor& conn) {
  // Shared migrations are known by name and local ones by version number written as text, so each
  // table is compared with its own set. Only records this program lacks count; a backup with fewer
  // migrations, made by an older program, passes.
  const auto shared = state::read_migration_state(conn, migrations::kSharedRecordTable);
  std::set<std::string> known_shared;
  for (const auto& m : migrations::migrations()) known_shared.emplace(m->name());
  for (const auto& v : shared)
    if (known_shared.count(v) == 0) return true;
  const auto local = state::read_migration_state(conn, migrations::local::kLocalRecordTable);
  std::set<std::string> known_local;
  for (const auto& m : migrations::local::desktop_local_migrations())
    known_local.emplace(std::to_string(m.version));
  for (const auto& v : local)
    if (known_local.count(v) == 0) return true;
  return false;
}

// The schema objects of a database: type + "\n" + name -> its CREATE text
// ("" for the engine's own automatic indexes).
using SchemaObjects = std::map<std::string, std::string>;

SchemaObjects schema_objects(db::Executor& conn) {
  SchemaObjects out;
  for (const auto& row : conn.fetch_all("SELECT type, name, sql FROM sqlite_master")) {
    // The type is part of the key, and foreign_object() splits the key again at the first newline,
    // so the type has to come first.
    out[row.text("type") + "\n" + row.text("name")] = row.optional_text("sql").value_or("");
  }
  return out;
}

// The first object of the backup that the live schema (made by this
// program's migrations at start-up) does not have as it is: a trigger, view or
// index with another name or another text, or a table of another name. A
// foreign trigger or view would run inside every later change of the
// restored database.
std::optional<std::string> foreign_object(const SchemaObjects& backup, const SchemaObjects& live) {
  // Only the backup's objects are walked. Something the live schema has and the backup lacks is
  // not reported, which lets a backup from before a later migration through.
  for (const auto& [key, sql] : backup) {
    const auto type = key.substr(0, key.find('\n'));
    const auto name = key.substr(key.find('\n') + 1);
    // rfind with position 0 tests only the start of the name, so my_sqlite_x is not skipped.
    if (type == "table" && name.rfind("sqlite_", 0) == 0) continue;  // the engine's statistics
    // A kept table of an earlier form being freed, and its indexes: no code,
    // and the restored file's next start frees them.
    if ((type == "table" || type == "index") && migrations::local::set_aside_object(name)) continue;
    const auto found = live.find(key);
    if (found == live.end()) return key;
    if (type != "table" && found->second != sql) return key;
  }
  return std::nullopt;
}

// Steps 10 to 15 on the staged copy; throws CommandError.
void verify_staged_copy(const fs::path& staged, const std::string& passphrase,
                        const SchemaObjects& live_schema) {
  // A wrong passphrase already ends the checks here, as the open throws RESTORE_INVALID.
  auto conn = open_backup_with_passphrase(staged, KeyValue::passphrase(passphrase));
  std::int64_t recognised = 0;
  bool newer = false;
  try {
    // Counts how many of the two marker tables exist: the tenants table and the record table of
    // the shared migrations. Only 2 means both are there; 0 or 1 means some other database, and
    // its migration records are then not read.
    recognised = conn->fetch_one(
                         "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name IN "
                         "('tenants', $1)",
                         {db::Value::text(std::string(migrations::kSharedRecordTable))})
                     .i64("n");
    if (recognised == 2) newer = has_unknown_migrations(*conn);
  } catch (const std::exception&) {
    throw failure("RESTORE_INVALID", std::string(kReadFailedText));
  }
  if (recognised != 2) throw failure("RESTORE_INVALID", std::string(kNotBackupText));
  if (newer) throw failure("RESTORE_INVALID", std::string(kNewerSchemaText));
  std::optional<std::string> foreign;
  try {
    foreign = foreign_object(schema_objects(*conn), live_schema);
  } catch (const std::exception&) {
    throw failure("RESTORE_INVALID", std::string(kReadFailedText));
  }
  if (foreign) {
    std::string described = *foreign;
    // The key holds a newline between type and name; a space keeps the log entry on one line.
    std::replace(described.begin(), described.end(), '\n', ' ');
    logging::write(logging::Level::warn, kLogTarget,
                   "restore rejected: backup holds a foreign schema object",
                   {{"object", described}});
    throw failure("RESTORE_INVALID", std::string(kForeignSchemaText));
  }

  // Starts as true, so only an explicit good result clears it. SQLite answers a sound database
  // with the single text row "ok" and otherwise with rows describing the problems.
  bool corrupt = true;
  try {
    const auto rows = conn->fetch_all("PRAGMA integrity_check");
    corrupt = !(rows.size() == 1 && rows[0].size() > 0 &&
                rows[0].cell(0).storage == db::Storage::Text && rows[0].cell(0).text == "ok");
  } catch (const db::Error& e) {
    throw failure("INTERNAL", std::string("integrity check failed to run: ") + e.what());
  }
  std::size_t orphans = 0;
  try {
    orphans = conn->fetch_all("PRAGMA foreign_key_check").size();
  } catch (const db::Error& e) {
    throw failure("INTERNAL", std::string("foreign key check failed to run: ") + e.what());
  }
  try {
    conn->close();
  } catch (...) {
    // The checks are done; a failed close changes nothing of their outcome.
  }
  // The connection is gone before the verdict is thrown or returned, so the caller can delete the
  // file or open it again for the re-key.
  conn.reset();
  if (corrupt || orphans > 0) {
    logging::write(logging::Level::warn, kLogTarget,
                   "restore rejected: backup failed integrity checks",
                   {{"corrupt", corrupt ? "true" : "false"}, {"orphans", std::to_string(orphans)}});
    throw failure("RESTORE_INVALID", std::string(kDamagedText));
  }
}

}  // namespace

// Counts characters rather than bytes in UTF-8 text. The lead byte gives the length of a sequence:
// for é, bytes C3 A9, C3 shifted right by 5 is 6, so both bytes count as one character. A byte
// that fits no valid form counts as one by itself, so malformed input still ends and still gets a
// count.
std::size_t scalar_count(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 1;
    // A sequence cut off by the end of the text is counted byte by byte; without this the loop
    // below would read past the end.
    if (i + length > utf8.size()) length = 1;
    for (std::size_t k = 1; k < length; ++k) {
      // Continuation bytes have the top bits 10. When another byte turns up, the lead counts alone
      // and the scan resumes at the very next byte, so no valid character is swallowed.
      if ((static_cast<unsigned char>(utf8[i + k]) >> 6) != 0x2) {
        length = 1;
        break;
      }
    }
    i += length;
    ++count;
  }
  return count;
}

// Gives no error when the passphrase is long enough; exactly the minimum length passes. Both
// backup and restore apply it, so a backup made here meets the length rule again on its way back.
std::optional<CommandError> check_passphrase(std::string_view passphrase) {
  if (scalar_count(passphrase) >= kMinPassphraseLength) return std::nullopt;
  return failure("VALIDATION", fmt::format("Backup passphrase must be at least {} characters.",
                                           kMinPassphraseLength));
}

std::string default_backup_file_name(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // Integer division rounds toward zero, so a time before 1970 needs one second less: -1 ms gives
  // second -1 and fraction 999, not second 0 and fraction -1.
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000 - (millis % 1000 < 0 ? 1 : 0));
  const auto fraction = ((millis % 1000) + 1000) % 1000;
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &tm);
  // The time is UTC and the fraction is padded to three digits: 1500 ms after the epoch gives
  // ferrovane-1970-01-01T00-00-01-500-manual.db.
  return fmt::format("ferrovane-{}-{:03}-manual.db", text, fraction);
}

std::optional<CommandError> require_backup_permission(const CommandState& state) {
  auto context = resolve_command_context(state);
  if (!context) return failure("FORBIDDEN", context.error());
  try {
    // Thrown inside the try on purpose: a missing database, a failing query and a denied
    // permission all end in the same FORBIDDEN refusal, so a check that cannot run never grants
    // access.
    if (!state.db) throw std::runtime_error("database not available");
    application::rbac::check(*state.db, context.value().tenant_id, context.value().user_id,
                             kPermission);
  } catch (...) {
    return failure("FORBIDDEN", std::string(kForbiddenText));
  }
  return std::nullopt;
}

std::unique_ptr<db::SqliteConnection> open_backup_with_passphrase(const fs::path& path,
                                                                  const KeyValue& key) {
  db::SqliteOptions options;
  options.path = path;
  // A wrong path must fail; creating the file would produce an empty database that opens with
  // whatever key was given.
  options.create_if_missing = false;
  // The device key is passed as a hex key and the other form as a passphrase. The two options are
  // not interchangeable, so the form must travel with the secret.
  if (key.form == KeyValue::Form::device_key) {
    options.key_hex = key.secret;
  } else {
    options.passphrase = key.secret;
  }
  try {
    return db::SqliteConnection::open(options);
  } catch (const std::exception&) {
    // Whatever made the open fail, the caller sees one code and one text; a wrong passphrase is
    // not told apart from a damaged file.
    throw failure("RESTORE_INVALID", std::string(kOpenFailedText));
  }
}

void rekey_backup_file(const fs::path& path, const KeyValue& current, const KeyValue& next) {
  auto conn = open_backup_with_passphrase(path, current);
  // The failure is kept until the connection has been closed and is thrown only then, so that a
  // failed re-key does not skip the close.
  std::optional<CommandError> outcome;
  try {
    if (next.form == KeyValue::Form::device_key) {
      conn->rekey_to_key(next.secret);
    } else {
      conn->rekey_to_passphrase(next.secret);
    }
  } catch (const std::exception& e) {
    outcome = failure("INTERNAL", std::string("failed to rekey database: ") + e.what());
  }
  try {
    conn->close();
  } catch (...) {
    // A failure to close is not the re-key's outcome.
  }
  if (outcome) throw *outcome;
}

void write_backup(const CommandState& state, const fs::path& destination,
                  const std::string& passphrase) {
  // Read before anything is written, so a missing key ends the backup without touching the
  // destination.
  const std::string key = device_key(state);
  const auto checked = check_save_destination(state, destination);
  switch (checked.verdict) {
    case DestinationVerdict::allowed:
      break;
    case DestinationVerdict::not_a_path:
      throw failure("IO_ERROR", "invalid save path");
    case DestinationVerdict::own_file:
      throw failure("VALIDATION", std::string(kProtectedDestinationText));
    case DestinationVerdict::unresolvable:
      throw failure("INTERNAL", checked.reason);
  }
  // The copy is made into a new file beside the destination, re-keyed there
  // and renamed over the name once on disk.
  try {
    // Mode 0600 keeps the copy to its owner, and the function passed in fills the new file. An
    // exception from it leaves before the backup is reported as saved.
    write_checked_destination(checked, state::temporary_notes_folder(state.database_path),
                              TemporaryForm::backup, 0600, [&](const NewFile& file) {
                                try {
                                  if (!state.sql_pool)
                                    throw std::runtime_error("database not available");
                                  state::vacuum_into_empty(*state.sql_pool, file.path);
                                } catch (const std::exception& e) {
                                  throw failure("INTERNAL", e.what());
                                }
                                // The vacuumed copy still opens only with this device's key; the
                                // re-key is what lets another installation open it with the
                                // passphrase.
                                rekey_backup_file(file.path, KeyValue::device(key),
                                                  KeyValue::passphrase(passphrase));
                              });
  } catch (const std::system_error& e) {
    throw failure("INTERNAL", "Failed to save backup: " + e.code().message());
  }
}

// Takes the source through permission, passphrase and path checks, copies it beside the live
// database, verifies the copy and re-keys it to the device key. The returned file belongs to the
// caller, which has to move it into place or remove it; on failure the staged file is removed
// here.
fs::path stage_restore(const CommandState& state, const std::string& source_path,
                       const std::string& passphrase) {
  if (auto refused = require_backup_permission(state)) throw *refused;
  if (auto refused = check_passphrase(passphrase)) throw *refused;

  // System calls stop at a NUL, so a path holding one would be checked by its full text but opened
  // by its first part.
  if (source_path.find('\0') != std::string::npos)
    throw failure("RESTORE_INVALID", "Restore source not found.");
  const fs::path source(source_path);
  std::error_code ec;
  if (source_path.empty() || !fs::exists(fs::status(source, ec)) || ec)
    throw failure("RESTORE_INVALID", "Restore source not found: " + source_path);
  const auto extension = extension_of(source);
  if (!extension || !(iequals_ascii(*extension, "sqlite") || iequals_ascii(*extension, "db") ||
                      iequals_ascii(*extension, "sqlite3")))
    throw failure("RESTORE_INVALID", std::string(kExtensionText));
  // Resolves symbolic links, so that a link pointing at the live database is caught by the
  // comparison that follows.
  const fs::path canonical_source = fs::canonical(source, ec);
  if (ec) throw failure("RESTORE_INVALID", "Cannot resolve source path: " + ec.message());
  {
    // Has its own error code: a live path that cannot be resolved skips the name comparison and
    // does not spoil the result for the source.
    std::error_code live_ec;
    const fs::path live = fs::canonical(state.database_path, live_ec);
    if (!live_ec && live == canonical_source)
      throw failure("RESTORE_INVALID", std::string(kLiveSourceText));
    // Under another name too: a hard link of the live file or its companions.
    struct stat source_stat {};
    if (::stat(canonical_source.c_str(), &source_stat) == 0 && is_database_file(state, source_stat))
      throw failure("RESTORE_INVALID", std::string(kLiveSourceText));
  }

  // The fresh UUID gives each attempt its own name, and the shared folder lets the swap be a plain
  // rename. Every later check reads this copy, so a change to the source after the copy has no
  // effect on what is restored.
  const fs::path staged =
      sibling(state.database_path,
              ".ferrovane-restore-" + domain::shared::Uuid::now_v7().to_string() + ".tmp");
  ec = copy_file_bytes(canonical_source, staged, CopyInto::new_file);
  if (ec) {
    remove_quietly(staged);
    throw failure("INTERNAL", "Failed to stage the backup for checks: " + ec.message());
  }
  try {
    fs::permissions(staged, fs::perms::owner_read | fs::perms::owner_write, ec);
    const std::string key = device_key(state);
    SchemaObjects live_schema;
    try {
      // Takes the SQL pool when there is one and the general handle otherwise; with neither there
      // is no schema to compare against and the restore ends.
      db::Executor* live =
          state.sql_pool ? static_cast<db::Executor*>(state.sql_pool.get()) : state.db.get();
      if (live == nullptr) throw std::runtime_error("database not available");
      live_schema = schema_objects(*live);
    } catch (const std::exception& e) {
      throw failure("INTERNAL", e.what());
    }
    verify_staged_copy(staged, passphrase, live_schema);
    // Has to come after the checks, which open the file with the passphrase. From here on only the
    // device key opens it, which is what the next start uses.
    rekey_backup_file(staged, KeyValue::passphrase(passphrase), KeyValue::device(key));
  } catch (...) {
    remove_quietly(staged);
    throw;
  }
  return staged;
}

// Replaces the live database with the staged file. A CommandError is logged and not passed on,
// because the pools are closed by then and the caller restarts in either case.
void swap_in_restore(const CommandState& state, const fs::path& staged) {
  if (state.sync_lock) state.sync_lock->lock();  // held until the restart

  // Both pools close at once; each waits for its connections in use.
  {
    std::thread other;
    // When both members name one pool it is closed only once. Otherwise a second thread closes the
    // other pool, so neither close waits for the first to finish, and the join makes sure both are
    // done before the file is opened.
    if (state.db_pool && state.db_pool != state.sql_pool)
      other = std::thread([pool = state.db_pool] { pool->close(); });
    if (state.sql_pool) state.sql_pool->close();
    if (other.joinable()) other.join();
  }

  const fs::path live = state.database_path;
  const fs::path recovery = state::restore_recovery_path(live);
  try {
    const std::string key = device_key(state);
    auto conn = open_backup_with_passphrase(live, KeyValue::device(key));
    at_step("checkpoint");
    try {
      auto row = conn->fetch_optional("PRAGMA wal_checkpoint(TRUNCATE)");
      if (!row || row->size() < 3) throw failure("INTERNAL", "no checkpoint result");
      // The first column is SQLite's busy flag; 1 means the checkpoint was blocked, so some
      // changes may still be only in the log.
      if (row->cell(0).integer != 0)
        throw failure("INTERNAL", "Could not checkpoint the database before restore.");
    } catch (const db::Error& e) {
      throw failure("INTERNAL", e.what());
    }
    at_step("pre-restore copy");
    static const domain::shared::SystemClock clock;
    try {
      // Written while the live file is still in place and kept after a successful restore, so the
      // data from before the swap remains available.
      state::vacuum_into(*conn, state::timestamped_backup_path(live, "pre-restore", clock));
    } catch (const std::exception& e) {
      throw failure("INTERNAL", e.what());
    }
    try {
      conn->close();
    } catch (const std::exception& e) {
      throw failure("INTERNAL", e.what());
    }
    conn.reset();
    // A write-ahead log left beside the live name would be replayed into the
    // restored file at the next open.
    std::error_code ec;
    const fs::path wal(live.string() + "-wal");
    // A log that still has content holds changes the main file lacks. Stopping here keeps them,
    // while deleting the log would lose them.
    if (fs::exists(wal, ec) && fs::file_size(wal, ec) > 0)
      throw failure("INTERNAL", "Could not checkpoint the database before restore.");
    remove_quietly(wal);
    remove_quietly(fs::path(live.string() + "-shm"));

    at_step("move live aside");
    // The original is set aside, not overwritten: if the program stops between the two renames, it
    // still exists under the recovery name.
    fs::rename(live, recovery, ec);
    if (ec) throw failure("INTERNAL", ec.message());
    flush_folder(live.parent_path());
    at_step("move restored in");
    fs::rename(staged, live, ec);
    if (ec) {
      std::error_code back;
      // Puts the original back under the live name, so that the restart opens the database as it
      // was.
      fs::rename(recovery, live, back);
      throw failure("INTERNAL", "Failed to restore database: " + ec.message());
    }
    flush_folder(live.parent_path());
    at_step("remove recovery file");
    // The original goes only after the restored file has its name and the folder has been flushed;
    // any earlier, a crash could leave neither file in place.
    remove_quietly(recovery);
    flush_folder(live.parent_path());
  } catch (const CommandError& e) {
    logging::Event event;
    event.level = logging::Level::error;
    event.target = std::string(kLogTarget);
    event.message = "restore failed; restarting with the original database";
    event.fields.push_back({"error", e.display()});
    event.span = std::string(kRestoreSpan);
    logging::write(std::move(event));
    remove_quietly(staged);
  }
}

// An empty hook switches the reporting off again.
void set_restore_step_hook(RestoreStepHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

// Answers at once only when the request is refused. Otherwise it returns no answer, and the
// deferred reply resolves later with "true" for a saved backup or "false" for a cancelled dialog,
// or rejects with the error.
std::optional<Answer> backup_database(Engine& engine, const Call& call,
                                      std::shared_ptr<const CommandState> state,
                                      std::string passphrase) {
  platform::logging::SpanScope span(platform::logging::Level::info, kLogTarget,
                                    std::string(kBackupSpan));
  std::optional<CommandError> refused = require_backup_permission(*state);
  // The permission comes first, so a caller without it learns nothing about the passphrase, and
  // the dialog opens only when all checks have passed.
  if (!refused) refused = check_passphrase(passphrase);
  const auto& dialog = engine.services().save_dialog;
  if (!refused && !dialog) refused = failure("INTERNAL", "dialog channel closed");
  if (refused) {
    log_failure(kBackupSpan, *refused);
    return Answer::failure(*refused);
  }

  SaveDialogRequest request{"Save Ferrovane Backup",
                            "Ferrovane Backup",
                            {"db"},
                            default_backup_file_name(std::chrono::system_clock::now())};
  // The dialog answers once; a dialog that goes away without answering drops
  // its callback, and with it the deferred reply, which answers for it.
  const DeferredReply reply(engine, call, "dialog channel closed",
                            [](const CommandError& e) { log_failure(kBackupSpan, e); });
  // The callback holds a plain pointer, so the engine has to outlive an open dialog.
  Engine* engine_ptr = &engine;
  dialog(request, [reply, engine_ptr, state,
                   passphrase = std::move(passphrase)](std::optional<fs::path> chosen) mutable {
    // Closing the dialog without a choice is a normal outcome, not a failure, and nothing is
    // logged for it.
    if (!chosen) {
      reply.resolve_text("false");
      return;
    }
    // The copy is blocking file work: it runs on the blocking pool, never on
    // a command worker.
    engine_ptr->spawn_blocking(
        [reply, state, passphrase = std::move(passphrase), chosen = *chosen] {
          // The outer span ends when backup_database returns, long before the copy runs, so the
          // task opens its own for its log lines.
          platform::logging::SpanScope inner(platform::logging::Level::info, kLogTarget,
                                             std::string(kBackupSpan));
          try {
            write_backup(*state, chosen, passphrase);
            logging::write(logging::Level::info, kLogTarget, "portable backup saved",
                           {{"dest", chosen.string()}});
            reply.resolve_text("true");
          } catch (const CommandError& e) {
            log_failure(kBackupSpan, e);
            reply.reject(e);
          } catch (const std::exception& e) {
            const CommandError wrapped = failure("INTERNAL", e.what());
            log_failure(kBackupSpan, wrapped);
            reply.reject(wrapped);
          }
        });
  });
  return std::nullopt;
}

// Runs the restore in two phases. A failure while staging is answered as an error and the program
// carries on with its database untouched; after that no answer is returned.
std::optional<Answer> restore_database(Engine& engine, const Call& /*call*/,
                                       std::shared_ptr<const CommandState> state,
                                       std::string source_path, std::string passphrase) {
  platform::logging::SpanScope span(platform::logging::Level::info, kLogTarget,
                                    std::string(kRestoreSpan));
  fs::path staged;
  try {
    staged = stage_restore(*state, source_path, passphrase);
  } catch (const CommandError& e) {
    log_failure(kRestoreSpan, e);
    return Answer::failure(e);
  } catch (const std::exception& e) {
    const CommandError wrapped = failure("INTERNAL", e.what());
    log_failure(kRestoreSpan, wrapped);
    return Answer::failure(wrapped);
  }
  swap_in_restore(*state, staged);
  // Called after a failed swap as well: the pools are closed and the sync lock is still held, so
  // this process cannot go on using the database.
  if (engine.services().restart) engine.services().restart();
  return std::nullopt;
}

}  // namespace ferrovane::desktop::commands::backup
