#include "desktop/commands/reporting/export.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "application/reporting/export_render.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/error/area_mappers.hpp"
#include "domain/errors/area_errors.hpp"
#include "platform/logging/logger.hpp"

namespace ferrovane::desktop::commands::reporting {

namespace {

namespace fs = std::filesystem;
namespace er = application::reporting::export_render;
using error::CommandError;

constexpr FrameSpec kExportFrame{kExportTarget, Area::CustomerPrograms};

CommandError export_failure(std::string_view code, std::string message) {
  return CommandError{std::string(code), std::move(message)};
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool is_export_format(std::string_view format) {
  return format == "xlsx" || format == "csv" || format == "pdf";
}

// Writes the whole file in one go, creating or truncating it.
void write_export_file(const fs::path& path, const std::string& bytes) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) {
    const int code = errno != 0 ? errno : EIO;
    throw export_failure("IO_ERROR", "failed to write file: " + std::string(std::strerror(code)));
  }
}

}  // namespace

void save_export_file(Engine& engine, const DeferredReply& reply, std::string bytes,
                      std::string default_name, std::string format, std::string span_name) {
  const auto& dialog = engine.services().save_dialog;
  if (!dialog) {
    const CommandError e = export_failure("INTERNAL", "dialog channel closed");
    detail::write_failure_event(kExportFrame, span_name, e);
    reply.reject(e);
    return;
  }
  const std::string upper = upper_ascii(format);
  SaveDialogRequest request{"Save " + upper + " report", upper, {format}, std::move(default_name)};
  Engine* engine_ptr = &engine;
  auto file = std::make_shared<std::string>(std::move(bytes));
  // A dialog that goes away without answering drops its callback, and with it
  // the deferred reply, which answers "dialog channel closed" for it.
  dialog(request, [reply, engine_ptr, file, span_name](std::optional<fs::path> chosen) {
    if (!chosen) {
      reply.resolve_text("false");  // dismissed: the rendered file is dropped
      return;
    }
    engine_ptr->spawn_blocking([reply, file, span_name, chosen = *chosen] {
      platform::logging::SpanScope span(platform::logging::Level::info, kExportTarget, span_name);
      try {
        if (chosen.empty() || !chosen.is_absolute() || !chosen.has_filename())
          throw export_failure("IO_ERROR", "invalid save path");
        write_export_file(chosen, *file);
        reply.resolve_text("true");
      } catch (const CommandError& e) {
        detail::write_failure_event(kExportFrame, span_name, e);
        reply.reject(e);
      } catch (const std::exception& e) {
        const CommandError wrapped = export_failure("INTERNAL", e.what());
        detail::write_failure_event(kExportFrame, span_name, wrapped);
        reply.reject(wrapped);
      }
    });
  });
}

std::optional<Answer> export_table(Engine& engine, const Call& call, StatePtr state,
                                   records::reporting::ExportTableInput input) {
  platform::logging::SpanScope span(platform::logging::Level::info, kExportTarget,
                                    std::string(call.name));
  const auto refuse = [&](const CommandError& e) {
    detail::write_failure_event(kExportFrame, call.name, e);
    return Answer::failure(e);
  };
  if (auto context = resolve_command_context(*state); !context)
    return refuse(export_failure("INTERNAL", context.error()));
  if (!is_export_format(input.format))
    return refuse(export_failure("VALIDATION_ERROR", "unsupported export format"));
  if (input.columns.size() > kMaxExportColumns || input.rows.size() > kMaxExportRows)
    return refuse(export_failure("VALIDATION_ERROR", "export table exceeds size limit"));

  // Rendering is slow work: it runs on the blocking pool, then the dialog
  // opens; no command worker waits for either.
  const std::string span_name(call.name);
  const DeferredReply reply(engine, call, "dialog channel closed",
                            [span_name](const CommandError& e) {
                              detail::write_failure_event(kExportFrame, span_name, e);
                            });
  Engine* engine_ptr = &engine;
  auto table = std::make_shared<records::reporting::ExportTableInput>(std::move(input));
  engine.spawn_blocking([engine_ptr, reply, table, span_name] {
    platform::logging::SpanScope inner(platform::logging::Level::info, kExportTarget, span_name);
    er::RenderedExport rendered;
    std::optional<CommandError> failed;
    try {
      rendered = er::render_export(er::sanitize_file_stem(table->name), table->format,
                                   table->columns, table->rows);
    } catch (const domain::errors::CustomerProgramsError& e) {
      failed = error::map_reporting_error(e);
    } catch (const std::exception& e) {
      failed = error::map_failure(e);
    }
    if (failed) {
      detail::write_failure_event(kExportFrame, span_name, *failed);
      reply.reject(*failed);
      return;
    }
    std::string format = std::move(table->format);
    *table = {};  // the request is not held while the dialog is open
    save_export_file(*engine_ptr, reply, std::move(rendered.bytes), std::move(rendered.file_name),
                     std::move(format), span_name);
  });
  return std::nullopt;
}

}  // namespace ferrovane::desktop::commands::reporting

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::reporting::ExportTableInput>;

}  // namespace ferrovane::desktop::commands
