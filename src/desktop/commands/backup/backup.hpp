// Portable backup and restore of the local database.
//
// `backup_database` writes a complete copy of the live database, re-keyed from
// the installation's database key to a passphrase the user chooses, to a file
// picked in the shell's save dialog: a consistent copy (VACUUM INTO) is made
// next to the destination under a temporary name, re-keyed, flushed and
// renamed into place, so the destination is either the old file or the whole
// backup.
//
// `restore_database` replaces the live database with such a file in three
// phases: request checks (nothing written), staging and verification of a
// copy beside the live file (the live database untouched), and the exclusive
// swap: the sync lock is taken for good, both pools closed, the live file
// checkpointed and copied to a "pre-restore" safety copy, moved to its
// recovery name, the verified copy renamed into place, and the application
// restarted. From the swap on the command never answers; a crash at any point
// leaves the previous data either as the live file or as the recovery file,
// which the next start copies back.
//
// A file is taken as a backup of this program when it holds the tables that
// every migrated database holds ("tenants" and the shared migration record)
// and no migration this program does not know.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/error/command_error.hpp"

namespace ferrovane::persistence::db {
class SqliteConnection;
}  // namespace ferrovane::persistence::db

namespace ferrovane::desktop::commands {
class Engine;
}  // namespace ferrovane::desktop::commands

namespace ferrovane::desktop::commands::backup {

inline constexpr std::string_view kLogTarget = "desktop_app_lib::commands::backup";
// Shared by backup and restore; counted in Unicode scalar values.
inline constexpr std::size_t kMinPassphraseLength = 8;

inline constexpr std::string_view kForbiddenText =
    "You do not have permission to back up or restore the database.";
inline constexpr std::string_view kOpenFailedText =
    "Could not open the backup. Check the passphrase and try again.";
inline constexpr std::string_view kReadFailedText =
    "Could not read the backup. Check the passphrase and try again.";
inline constexpr std::string_view kNotBackupText =
    "This file does not appear to be a Ferrovane backup.";
inline constexpr std::string_view kNewerSchemaText =
    "This backup was made by a newer version of Ferrovane and cannot be restored here. Your "
    "current data is unchanged.";
inline constexpr std::string_view kDamagedText =
    "This backup is damaged and was not restored. Your current data is unchanged.";
inline constexpr std::string_view kExtensionText =
    "Restore source must be a .sqlite, .db, or .sqlite3 file.";
inline constexpr std::string_view kLiveSourceText =
    "Restore source cannot be the live database file.";
inline constexpr std::string_view kForeignSchemaText =
    "This backup holds database objects that Ferrovane does not create and was not restored. "
    "Your current data is unchanged.";
inline constexpr std::string_view kProtectedDestinationText =
    "Choose a backup path outside the active database files.";

// The secret an encrypted file is opened or re-keyed with: the installation's
// raw key (64 lower-case hex characters) or a passphrase that SQLCipher
// derives its key from. Secrets reach the engine as bytes, never as SQL.
struct KeyValue {
  enum class Form : std::uint8_t { device_key, passphrase };
  Form form = Form::device_key;
  std::string secret;

  static KeyValue device(std::string key_hex) { return {Form::device_key, std::move(key_hex)}; }
  static KeyValue passphrase(std::string text) { return {Form::passphrase, std::move(text)}; }
};

// The number of Unicode scalar values of a UTF-8 text (bytes of a broken
// sequence count one each).
std::size_t scalar_count(std::string_view utf8);

// VALIDATION "Backup passphrase must be at least 8 characters." when short.
std::optional<error::CommandError> check_passphrase(std::string_view passphrase);

// "ferrovane-" + UTC "%Y-%m-%dT%H-%M-%S-" + milliseconds (3 digits) + "-manual.db".
std::string default_backup_file_name(std::chrono::system_clock::time_point now);

// The command context and the "settings:update" grant; FORBIDDEN otherwise
// (with the resolver's own text when there is no context).
std::optional<error::CommandError> require_backup_permission(const CommandState& state);

// One connection to the file opened with `key` (the key set before anything
// else runs). Throws CommandError RESTORE_INVALID with kOpenFailedText; the
// engine's text is dropped.
std::unique_ptr<persistence::db::SqliteConnection> open_backup_with_passphrase(
    const std::filesystem::path& path, const KeyValue& key);

// Re-keys the file in place from `current` to `next`. Throws the opening
// failure unchanged, or INTERNAL "failed to rekey database: " + engine text.
void rekey_backup_file(const std::filesystem::path& path, const KeyValue& current,
                       const KeyValue& next);

// The backup's work once the destination is known: the destination check of
// commands/save_destination.hpp ("IO_ERROR" "invalid save path", VALIDATION
// kProtectedDestinationText), copy, re-key, flush and rename. Throws
// CommandError; on failure the destination is untouched and no temporary
// file remains.
void write_backup(const CommandState& state, const std::filesystem::path& destination,
                  const std::string& passphrase);

// Phases 1 and 2 of the restore: checks the request, stages and verifies the
// copy and re-keys it to the device key. Returns the staged file's path.
// Throws CommandError; on failure the staged copy is gone and nothing else
// was touched.
std::filesystem::path stage_restore(const CommandState& state, const std::string& source_path,
                                    const std::string& passphrase);

// Phase 3: the exclusive swap of the staged file into place. Never throws:
// a failure is logged, the staged copy deleted, and the previous data stays
// the live file (or its recovery file). The caller restarts afterwards.
void swap_in_restore(const CommandState& state, const std::filesystem::path& staged);

// Test seam: called with the name of each step of the swap as it is about to
// run ("checkpoint", "pre-restore copy", "move live aside", "move restored in",
// "remove recovery file"). An exception of a type not derived from
// std::exception thrown by the hook passes through untouched, which lets a
// test stop the swap at that point the way a crash would.
using RestoreStepHook = std::function<void(std::string_view step)>;
void set_restore_step_hook(RestoreStepHook hook);

std::optional<Answer> backup_database(Engine& engine, const Call& call,
                                      std::shared_ptr<const CommandState> state,
                                      std::string passphrase);
std::optional<Answer> restore_database(Engine& engine, const Call& call,
                                       std::shared_ptr<const CommandState> state,
                                       std::string source_path, std::string passphrase);

}  // namespace ferrovane::desktop::commands::backup
