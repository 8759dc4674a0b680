/*
 * Brings party codes, phone numbers and invoice number lists into the forms used for storing and
 * comparing. Both kinds of code go through one validator and differ only in the wording of the
 * error. Invoice lists are written as comma-joined text, or as a JSON array when commas would be
 * ambiguous, and the reader accepts both and normalises what it finds.
 */
#include "domain/trading/party.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "domain/shared/record_limits.hpp"
#include "domain/shared/unicode_text.hpp"
#include "domain/shared/white_space.hpp"

namespace ferrovane::domain::trading {

namespace {

shared::Result<std::string> validate(std::string_view code, std::string_view kind) {
  const std::string_view trimmed = shared::trim_white_space(code);
  if (trimmed.empty()) return shared::fail(std::string(kind) + " code cannot be empty");
  // The limit counts bytes of the untrimmed code, so surrounding blanks use it up too. Blank input
  // of any length is reported as empty, because that test comes first.
  if (code.size() > kMaxPartyCodeBytes) return shared::fail(std::string(kind) + " code too long");
  std::string upper;
  upper.reserve(trimmed.size());
  // An ASCII code (every code the desktop numbers) is upper-cased letter by
  // letter, as the full mapping does for ASCII, without the locale's tables.
  if (std::all_of(trimmed.begin(), trimmed.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : trimmed) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return upper;
  }
  for (char32_t cp : shared::decode_utf8(trimmed)) upper += shared::to_upper_full(cp);
  return upper;
}

}  // namespace

namespace customer {
shared::Result<std::string> validate_code(std::string_view code) {
  return validate(code, "Customer");
}
}  // namespace customer

namespace supplier {
shared::Result<std::string> validate_code(std::string_view code) {
  return validate(code, "Supplier");
}
}  // namespace supplier

std::string readable_customer_code(std::string_view stored) {
  auto code = customer::validate_code(stored);
  return code ? code.value() : std::string("UNKNOWN");
}

std::string readable_supplier_code(std::string_view stored) {
  auto code = supplier::validate_code(stored);
  return code ? code.value() : std::string("UNKNOWN");
}

// True means validation would return the text unchanged, so a caller can skip it. False is only
// cautious: a code with non-ASCII letters gets it even if already in upper case.
bool code_reads_as_stored(std::string_view stored) {
  if (stored.empty() || stored.size() > kMaxPartyCodeBytes || stored.front() == ' ' ||
      stored.back() == ' ')
    return false;
  return std::all_of(stored.begin(), stored.end(),
                     [](char c) { return c >= ' ' && c <= '~' && !(c >= 'a' && c <= 'z'); });
}

std::string normalize_phone(std::string_view phone) {
  return shared::limits::phone_key(phone);
}

std::vector<std::string> normalize_invoice_numbers(const std::vector<std::string>& numbers) {
  std::vector<std::string> kept;
  for (const auto& number : numbers) {
    std::string trimmed(shared::trim_white_space(number));
    if (trimmed.empty()) continue;
    // Compared after trimming and with case respected; the first occurrence keeps its place.
    if (std::find(kept.begin(), kept.end(), trimmed) != kept.end()) continue;
    kept.push_back(std::move(trimmed));
  }
  return kept;
}

std::optional<std::string> invoice_numbers_text(const std::vector<std::string>& numbers) {
  if (numbers.empty()) return std::nullopt;
  const bool plain = std::none_of(numbers.begin(), numbers.end(), [](const std::string& n) {
    // Either would be misread later: a comma splits the number in two, and a leading bracket makes
    // the whole text look like JSON.
    return n.find(',') != std::string::npos || (!n.empty() && n.front() == '[');
  });
  if (!plain) return nlohmann::json(numbers).dump();
  std::string joined;
  for (const auto& n : numbers) {
    if (!joined.empty()) joined += ',';
    joined += n;
  }
  return joined;
}

std::vector<std::string> invoice_numbers_from_text(std::string_view text) {
  std::vector<std::string> items;
  bool read_as_json = false;
  if (!text.empty() && text.front() == '[') {
    // With exceptions switched off, malformed JSON yields a discarded value that is no array, so
    // such text falls through to the comma split.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_array() && std::all_of(doc.begin(), doc.end(),
                                      [](const nlohmann::json& v) { return v.is_string(); })) {
      for (const auto& v : doc) items.push_back(v.get<std::string>());
      read_as_json = true;
    }
  }
  if (!read_as_json) {
    std::size_t start = 0;
    while (start <= text.size()) {
      // Without a further comma the piece runs to the end, and start then passes the size and ends
      // the loop. Empty text yields one empty piece.
      const std::size_t end = std::min(text.find(',', start), text.size());
      items.emplace_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  // Drops the empty pieces and repeats: "A1, A2,,A1" becomes A1 and A2.
  return normalize_invoice_numbers(items);
}

}  // namespace ferrovane::domain::trading
