// The table export: `export_table` saves a table the front end shows (its
// labels and the texts of its rows) as a CSV, XLSX or PDF file where the
// person chooses.
//
// In order: the command context (a signed-in session of this device;
// "INTERNAL" with the context's text; no permission is checked, everyone
// signed in may export what the page shows), the format ("VALIDATION_ERROR"
// "unsupported export format" unless exactly csv, xlsx or pdf), the size (at
// most 100 columns and 200,000 rows, "VALIDATION_ERROR" "export table
// exceeds size limit"), the file stem (application/reporting/export_render:
// sanitize_file_stem), the rendering (a writer failure through the reporting
// error mapping), and only then the save dialog. The file is rendered whole
// before the dialog opens, so a failed rendering shows no dialog. The
// rendering and the write run on the engine's blocking pool, and the call is
// answered later through a deferred reply: no command worker waits on the
// renderer or the dialog.
//
// `save_export_file` is the dialog and the write, shared with the report
// export: title "Save <FORMAT> report", the rendered file name proposed, one
// filter named after the format. A dismissed dialog answers false and writes
// nothing; a path that is not an absolute file path "IO_ERROR" "invalid save
// path"; a failed write "IO_ERROR" "failed to write file: " + the system's
// text; a dialog that goes away without answering "INTERNAL" "dialog channel
// closed". Success answers true. Nothing is recorded: no report run, audit
// row or outbox row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/commands/engine.hpp"
#include "records/reporting/export_records.hpp"

namespace ferrovane::desktop::commands::reporting {

inline constexpr std::string_view kExportTarget = "desktop_app_lib::commands::reporting::export";
inline constexpr std::size_t kMaxExportColumns = 100;
inline constexpr std::size_t kMaxExportRows = 200'000;

// Shows the save dialog for `bytes` and answers `call` once the person has
// chosen (true, false or the failure). Failures are logged in the span
// `span_name` of the export target.
void save_export_file(Engine& engine, const Call& call, std::string bytes, std::string default_name,
                      std::string format, std::string span_name);

std::optional<Answer> export_table(Engine& engine, const Call& call, StatePtr state,
                                   records::reporting::ExportTableInput input);

}  // namespace ferrovane::desktop::commands::reporting
