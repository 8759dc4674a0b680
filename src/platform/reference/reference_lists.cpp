/*
 * Answers whether a time-zone name or a currency code is in the lists installed on the system.
 * Each question has its own static LoadedList, which contains fills through the matching parser on
 * the first call and then only reads. An empty list gives nullopt rather than false, so missing
 * data is never reported as an unknown name.
 */
#include "platform/reference/reference_lists.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

namespace ferrovane::platform::reference {

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A list read once; empty when its file is missing or holds no entry.
struct LoadedList {
  std::once_flag once;
  std::set<std::string> names;
};

std::optional<bool> contains(LoadedList& list, std::set<std::string> (*parse)(std::string_view),
                             const std::filesystem::path& file, std::string_view value) {
  // Threads arriving during the first load wait for it; afterwards the set is unchanged and can be
  // read without a lock. A missing file is not looked for again, so data installed later is seen
  // only after a restart.
  std::call_once(list.once, [&] {
    if (const auto text = read_file(file)) list.names = parse(*text);
  });
  if (list.names.empty()) return std::nullopt;
  return list.names.contains(std::string(value));
}

}  // namespace

std::set<std::string> parse_tzdata_names(std::string_view text) {
  std::set<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The length test comes first so that both indexed characters exist; it also skips blank
    // lines.
    if (line.size() < 3 || line[1] != ' ' || (line[0] != 'Z' && line[0] != 'L')) continue;
    // "Z name rest..." names a zone; "L target name" a link to one.
    std::string_view rest = line.substr(2);
    if (line[0] == 'L') {
      const auto space = rest.find(' ');
      if (space == std::string_view::npos) continue;
      // "L Asia/Kolkata Asia/Calcutta" defines Asia/Calcutta, so the target is stepped over and
      // the second name kept. The target gets in through its own line.
      rest = rest.substr(space + 1);
    }
    const std::string_view name = rest.substr(0, rest.find(' '));
    if (!name.empty()) out.emplace(name);
  }
  return out;
}

std::set<std::string> parse_iso4217_codes(std::string_view json_text) {
  std::set<std::string> out;
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so ends in an empty set.
  const auto doc = nlohmann::json::parse(json_text, nullptr, false);
  if (!doc.is_object()) return out;
  const auto list = doc.find("4217");
  if (list == doc.end() || !list->is_array()) return out;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    const auto code = entry.find("alpha_3");
    if (code != entry.end() && code->is_string()) out.insert(code->get<std::string>());
  }
  return out;
}

std::filesystem::path tzdata_file() {
  const char* dir = std::getenv("TZDIR");
  // A TZDIR that is set but empty counts as unset.
  const std::filesystem::path base =
      dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : "/usr/share/zoneinfo";
  return base / "tzdata.zi";
}

std::filesystem::path iso4217_file() {
  return "/usr/share/iso-codes/json/iso_4217.json";
}

std::optional<bool> is_known_time_zone(std::string_view name) {
  static LoadedList zones;
  return contains(zones, &parse_tzdata_names, tzdata_file(), name);
}

std::optional<bool> is_known_currency(std::string_view code) {
  static LoadedList currencies;
  return contains(currencies, &parse_iso4217_codes, iso4217_file(), code);
}

}  // namespace ferrovane::platform::reference
