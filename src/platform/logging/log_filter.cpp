#include "platform/logging/log_filter.hpp"

#include <algorithm>
#include <cctype>

#include "platform/logging/log_targets.hpp"

namespace ferrovane::platform::logging {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<int> parse_threshold(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "trace") return static_cast<int>(Level::trace);
  if (lower == "debug") return static_cast<int>(Level::debug);
  if (lower == "info") return static_cast<int>(Level::info);
  if (lower == "warn") return static_cast<int>(Level::warn);
  if (lower == "error") return static_cast<int>(Level::error);
  if (lower == "off") return kOff;
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::none_of(target.begin(), target.end(), [](unsigned char c) {
    return std::isspace(c) || c == '=' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '"' || c < 0x20;
  });
}

std::optional<Directive> parse_directive(std::string_view text) {
  auto eq = text.find('=');
  if (eq == std::string_view::npos) {
    if (auto t = parse_threshold(text)) return Directive{"", *t};
    if (valid_target(text)) return Directive{std::string(text), static_cast<int>(Level::trace)};
    return std::nullopt;
  }
  auto target = trim(text.substr(0, eq));
  auto level = trim(text.substr(eq + 1));
  auto threshold = parse_threshold(level);
  if (!threshold || !valid_target(target)) return std::nullopt;
  return Directive{std::string(target), *threshold};
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace:
      return "TRACE";
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warn:
      return "WARN";
    case Level::error:
      return "ERROR";
  }
  return "INFO";
}

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    auto piece = trim(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) {
      auto directive = parse_directive(piece);
      if (!directive) return std::nullopt;
      filter.add(std::move(*directive));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return filter;
}

const std::vector<Directive>& LogFilter::added_directives() {
  constexpr int warn = static_cast<int>(Level::warn);
  static const std::vector<Directive> kAdded = {
      {targets::kSql, warn},
      {targets::kSqlStatements, kOff},
      {targets::kRowMapper, warn},
      {targets::kMigrationRunner, warn},
      {targets::kWebviewAdapter, warn},
      {targets::kWindowing, warn},
      {targets::kWebviewEngine, warn},
      {targets::kWhatsappClient, warn},
      {targets::kWhatsappCore, warn},
      {"Client", warn},
      {"Bot", warn},
      {"AppState", warn},
      {"usync", warn},
      {"Blocking", warn},
      {"UnifiedSession", warn},
      {"ChatstateHandler", warn},
      {"Chatstate", warn},
      {"blocklist", warn},
      {"TcToken", warn},
      {"PresenceHandler", warn},
      {"MessageQueue", warn},
      {"Mex", warn},
  };
  return kAdded;
}

LogFilter LogFilter::for_startup(const char* variable_value) {
  std::optional<LogFilter> base;
  if (variable_value != nullptr) base = parse(variable_value);
  if (!base) base = parse("info");
  for (const auto& d : added_directives()) base->add(d);
  return std::move(*base);
}

void LogFilter::add(Directive directive) {
  auto same = std::find_if(directives_.begin(), directives_.end(),
                           [&](const Directive& d) { return d.target == directive.target; });
  if (same != directives_.end()) {
    *same = std::move(directive);
  } else {
    directives_.push_back(std::move(directive));
  }
}

bool LogFilter::enabled(std::string_view target, Level level) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    if (target.substr(0, d.target.size()) != d.target) continue;
    if (best == nullptr || d.target.size() > best->target.size()) best = &d;
  }
  return best != nullptr && static_cast<int>(level) >= best->threshold;
}

}  // namespace ferrovane::platform::logging
