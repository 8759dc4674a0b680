// The table export: `export_table` saves a table the front end shows (its
// labels and the texts of its rows) as a CSV, XLSX or PDF file where the
// person chooses.
//
// In order: the argument (read by the command itself from the payload's JSON
// text, event by event, with the rules and failure texts of its record
// reader: a malformed table is refused before the command runs), the command
// context (a signed-in session of this device; "INTERNAL" with the context's
// text; no permission is checked, everyone signed in may export what the page
// shows), the format ("VALIDATION_ERROR" "unsupported export format" unless
// exactly csv, xlsx or pdf), the size (at most 100 columns and 200,000 rows,
// "VALIDATION_ERROR" "export table exceeds size limit"), what the writer of
// the format would refuse (a CSV row of another length, a spreadsheet text
// too long: through the reporting error mapping), the file stem
// (application/reporting/export_render: sanitize_file_stem), and only then
// the save dialog. A table the writers would refuse therefore shows no
// dialog.
//
// The table is never held whole, as a value or as the file: the first pass
// over the text checks it and keeps its name, format, labels and row count;
// once a path is chosen, the second pass writes the rows straight into the
// file as they are read. Both passes and the write run on the engine's
// blocking pool, and the call is answered later through a deferred reply: no
// command worker waits on the reading or the dialog. The request's text is
// kept while the dialog is open.
//
// `save_export_file` is the dialog and the write, shared with the report
// export: title "Save <FORMAT> report", the rendered file name proposed, one
// filter named after the format. A dismissed dialog answers false and writes
// nothing; a path that is not an absolute file path (or holds a NUL)
// "IO_ERROR" "invalid save path"; one of the program's own files (the
// database, the credential and configuration files, the executable, ...)
// "VALIDATION_ERROR" "Choose a location outside the application's own
// files."; a failed write "IO_ERROR" "failed to write file: " + the system's
// text; a dialog that goes away without answering "INTERNAL" "dialog channel
// closed". Success answers true. The file is written into a temporary file
// in the chosen folder, flushed to disk and renamed over the chosen name only
// once complete, so a failure part way leaves no partial file and an earlier
// file of that name untouched. Nothing is recorded: no report run, audit row
// or outbox row.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/commands/engine.hpp"

namespace ferrovane::desktop::commands::reporting {

inline constexpr std::string_view kExportTarget = "desktop_app_lib::commands::reporting::export";
inline constexpr std::size_t kMaxExportColumns = 100;
inline constexpr std::size_t kMaxExportRows = 200'000;

// Shows the save dialog for `bytes` and answers `reply` once the person has
// chosen (true, false or the failure). Failures are logged in the span
// `span_name` of the export target.
// The chosen path passes the save-destination check first
// (commands/save_destination.hpp): one of the program's own files is refused
// with "VALIDATION_ERROR" kOwnFilesText, a path with a NUL as an invalid save
// path, and nothing is written.
void save_export_file(Engine& engine, StatePtr state, const DeferredReply& reply, std::string bytes,
                      std::string default_name, std::string format, std::string span_name);
// The same with the file made by `write` (on the blocking pool): it fills
// the temporary file that is then renamed over the chosen path, and throws
// CommandError, CustomerProgramsError or std::system_error.
void save_export_with(Engine& engine, StatePtr state, const DeferredReply& reply,
                      std::string default_name, std::string format, std::string span_name,
                      std::function<void(const std::filesystem::path&)> write);

// `payload` is the call's argument object as JSON text: {"input": table}.
std::optional<Answer> export_table(Engine& engine, const Call& call, StatePtr state,
                                   std::string payload);

}  // namespace ferrovane::desktop::commands::reporting
