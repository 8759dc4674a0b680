/*
 * Parses and prints semantic versions, decides which windows may call a command, and finds a
 * window's configuration by label. Command access is a table from command name to its grants:
 * grant fills it, validate checks the window patterns, and check matches a label against them,
 * refusing whatever no grant covers.
 */
#include "platform/shell/app_context.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ferrovane::platform::shell {
namespace {

// Accepts plain decimal digits without a leading zero, so "0" and "10" pass while "" and "01"
// throw. The error quotes the whole version, not just the part.
std::uint64_t parse_number(std::string_view part, std::string_view whole) {
  if (part.empty() || (part.size() > 1 && part[0] == '0') ||
      !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); })) {
    throw std::invalid_argument("invalid version: " + std::string(whole));
  }
  std::uint64_t v = 0;
  for (char c : part) {
    std::uint64_t next = v * 10 + static_cast<std::uint64_t>(c - '0');
    // When the multiplication wraps past 64 bits, dividing by 10 no longer gives back v.
    // 18446744073709551615 still fits; with a final 6 instead, next wraps to 0 and is refused.
    if (next / 10 != v) throw std::invalid_argument("invalid version: " + std::string(whole));
    v = next;
  }
  return v;
}

}  // namespace

SemVer SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The build part is cut off before the dash is looked for, since it may hold dashes itself:
  // "1.2.3-rc.1+a-b" gives build "a-b", pre "rc.1" and core "1.2.3".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (v.build.empty()) throw std::invalid_argument("invalid version: " + std::string(text));
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (v.pre.empty()) throw std::invalid_argument("invalid version: " + std::string(text));
  }
  auto d1 = core.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos) {
    throw std::invalid_argument("invalid version: " + std::string(text));
  }
  v.major = parse_number(core.substr(0, d1), text);
  v.minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), text);
  v.patch = parse_number(core.substr(d2 + 1), text);
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

// Grants for one command add up: a repeated call appends to the existing entry instead of
// replacing it. Patterns are not examined here but in validate.
void CommandAccess::grant(std::string command, Grant g) {
  auto it =
      std::find_if(table_.begin(), table_.end(), [&](const auto& e) { return e.first == command; });
  if (it == table_.end()) {
    table_.emplace_back(std::move(command), std::vector<Grant>{std::move(g)});
  } else {
    it->second.push_back(std::move(g));
  }
}

void CommandAccess::validate() const {
  for (const auto& [command, grants] : table_) {
    for (const auto& g : grants) {
      for (const auto& pattern : g.windows) {
        // An unbalanced bracket expression never matches anything: refuse it.
        if (std::count(pattern.begin(), pattern.end(), '[') !=
                std::count(pattern.begin(), pattern.end(), ']') ||
            pattern.empty()) {
          throw std::invalid_argument("invalid window pattern for " + command + ": " + pattern);
        }
      }
    }
  }
}

Access CommandAccess::check(std::string_view command, std::string_view window_label) const {
  auto it =
      std::find_if(table_.begin(), table_.end(), [&](const auto& e) { return e.first == command; });
  if (it == table_.end()) return Access::not_allowed;
  // fnmatch needs a NUL-terminated string, which a string_view does not promise, hence the copy.
  std::string label(window_label);
  for (const auto& g : it->second) {
    for (const auto& pattern : g.windows) {
      // One matching pattern in any grant is enough: "main-*" admits "main-2". With flags 0, "*"
      // also matches "/" and a leading dot.
      if (::fnmatch(pattern.c_str(), label.c_str(), 0) == 0) return Access::allowed;
    }
  }
  return Access::not_allowed;
}

std::size_t CommandAccess::grant_count(std::string_view command) const {
  auto it =
      std::find_if(table_.begin(), table_.end(), [&](const auto& e) { return e.first == command; });
  return it == table_.end() ? 0 : it->second.size();
}

// Returns a pointer into config.windows, valid only while that container is left unchanged, or
// null when no label matches. If labels repeat, the first wins.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : config.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

}  // namespace ferrovane::platform::shell
