// Rules of customers and suppliers shared by their use cases, row readers and
// commands: the party code, the phone key, the invoice-number list and its
// stored text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/result.hpp"

namespace ferrovane::domain::trading {

// The longest code, in bytes of its UTF-8 form before trimming.
inline constexpr std::size_t kMaxPartyCodeBytes = 50;

namespace customer {
// The code trimmed of Unicode white space and upper-cased; fails with
// "Customer code cannot be empty" (blank) or "Customer code too long" (more
// than 50 bytes untrimmed).
shared::Result<std::string> validate_code(std::string_view code);
}  // namespace customer

namespace supplier {
// As customer::validate_code, with "Supplier code cannot be empty" and
// "Supplier code too long".
shared::Result<std::string> validate_code(std::string_view code);
}  // namespace supplier

// The code a party row is read with: its stored code through the rule, or
// "UNKNOWN" when the stored text fails it.
std::string readable_customer_code(std::string_view stored);
std::string readable_supplier_code(std::string_view stored);

// Whether a stored code reads as itself through the rule: 1 to 50 bytes of
// printable ASCII with no lower-case letter and no space at either end (what
// the desktop's own numbering writes), so a list may write it as stored.
bool code_reads_as_stored(std::string_view stored);

// The phone key two phones are compared by: the ASCII digits in order, of
// which the last ten are kept ("+92 300-1234567" -> "3001234567").
std::string normalize_phone(std::string_view phone);

// Each entry trimmed of Unicode white space; empty entries and repeats
// (byte for byte) dropped; input order kept.
std::vector<std::string> normalize_invoice_numbers(const std::vector<std::string>& numbers);

// The stored text of an invoice-number list: NULL (empty optional) for an
// empty list; the numbers joined by "," when none holds a comma; otherwise a
// JSON array of the numbers, so that a number with a comma round-trips.
std::optional<std::string> invoice_numbers_text(const std::vector<std::string>& numbers);
// Reads both stored forms: a JSON array of texts (a text starting with "["
// that parses as one), else the comma-joined form split at ","; either way
// normalised as above.
std::vector<std::string> invoice_numbers_from_text(std::string_view text);

}  // namespace ferrovane::domain::trading
