/*
 * Sorts failure text into what the user may read and what goes only to the log. map_coded_error
 * tests the text for database markers from the most specific to the most general, then falls back
 * on the code. The other functions build, print or serialize the resulting CommandError, or
 * recognise the version mismatch phrase for the area mappers.
 */
#include "desktop/error/command_error.hpp"

#include <nlohmann/json.hpp>

#include "desktop/logging/events.hpp"

namespace ferrovane::desktop::error {
namespace {

bool contains(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}
bool starts_with(std::string_view text, std::string_view marker) {
  return text.substr(0, marker.size()) == marker;
}

void warn(std::string_view message, std::vector<logging::Field> fields) {
  logging::write(logging::Level::warn, kLogTarget, message, std::move(fields));
}

CommandError make(std::string_view code, std::string_view message) {
  return CommandError{std::string(code), std::string(message)};
}

}  // namespace

std::string CommandError::display() const {
  return "[" + code + "]: " + message;
}

CommandError internal(std::string message) {
  return CommandError{"INTERNAL", std::move(message)};
}

std::string serialize_command_error(const CommandError& error) {
  nlohmann::ordered_json value;
  value["code"] = error.code;
  value["message"] = error.message;
  // Compact output. The replace handler substitutes invalid UTF-8 bytes, where the default handler
  // would throw while a failure is being reported.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool is_version_mismatch(std::string_view text) {
  constexpr std::string_view kWords = "version mismatch";
  if (text.size() != kWords.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Folds ASCII letters by hand, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWords[i]) return false;
  }
  return true;
}

CommandError map_coded_error(std::string_view error_text, std::string_view error_code) {
  const std::string text(error_text);
  // The constraint tests come before the raw database test, because a text can match both:
  // "Repository error: UNIQUE constraint failed: customers.code" must give
  // DUPLICATE_CUSTOMER_CODE, not INTERNAL.
  if (contains(text, "FOREIGN KEY constraint failed") || contains(text, "foreign key constraint") ||
      contains(text, "violates foreign key constraint")) {
    warn("foreign key constraint violation mapped to VALIDATION", {{"error", text}});
    return make("VALIDATION", kRelatedRecordText);
  }
  if (contains(text, "UNIQUE constraint failed") ||
      contains(text, "duplicate key value violates unique constraint") ||
      contains(text, "unique constraint")) {
    warn("unique constraint violation mapped to user-friendly error", {{"error", text}});
    // The first matching row wins, so a marker contained in another one would have to come after
    // it.
    for (const UniqueRow& row : kUniqueTable) {
      if (contains(text, row.sqlite_marker) || contains(text, row.postgres_marker))
        return make(row.code, row.message);
    }
    return make("CONFLICT", kGenericConflictText);
  }
  if (starts_with(text, "Repository error:") || starts_with(text, "Execution Error:") ||
      contains(text, "error returned from database:")) {
    warn("sanitizing raw database repository error", {{"error", text}});
    return make("INTERNAL", kDatabaseText);
  }
  // The one path that returns the caller's text, and the only one that logs nothing.
  if (error_code == "VALIDATION" || error_code == "FORBIDDEN") return make(error_code, text);
  warn("sanitizing unmapped application error",
       {{"code", std::string(error_code)}, {"error", text}});
  return make(error_code, kUnexpectedText);
}

}  // namespace ferrovane::desktop::error
