/*
 * Turns a table row and its payload texts into an error's display and API code. The constructor
 * fills the row's message once and stores it, so later reads of the display allocate nothing,
 * while the code is worked out from the row's rule at each call.
 */
#include "domain/errors/application_error.hpp"

namespace ferrovane::domain::errors {

std::string fill_message(std::string_view message, const std::vector<std::string>& payload) {
  std::string out;
  out.reserve(message.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    // Inserted text is not scanned again, so a "{}" inside a payload text stays literal; texts
    // left over after the last placeholder are dropped.
    if (message[i] == '{' && i + 1 < message.size() && message[i + 1] == '}' &&
        next < payload.size()) {
      out += payload[next++];
      ++i;
    } else {
      out.push_back(message[i]);
    }
  }
  return out;
}

ApplicationError::ApplicationError(std::span<const VariantSpec> table, std::size_t index,
                                   std::vector<std::string> payload,
                                   std::shared_ptr<const ApplicationError> nested)
    : table_(table), index_(index), payload_(std::move(payload)), nested_(std::move(nested)) {
  // The index is checked before the next lines read its row.
  assert(index_ < table_.size());
  assert(payload_.size() == table_[index_].arity);
  message_ = fill_message(table_[index_].message, payload_);
}

namespace {
bool is_version_mismatch(std::string_view text) {
  constexpr std::string_view kText = "version mismatch";
  // Equal lengths keep kText[i] in range below.
  if (text.size() != kText.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kText[i]) return false;
  }
  return true;
}
}  // namespace

std::string ApplicationError::code() const {
  const VariantSpec& s = spec();
  switch (s.code_rule) {
    case CodeRule::None:
      return {};
    case CodeRule::Fixed:
      return std::string(s.code);
    case CodeRule::Conflict:
      // "Version Mismatch" gives VERSION_CONFLICT; "version mismatch: 3" or no payload gives
      // CONFLICT.
      return !payload_.empty() && is_version_mismatch(payload_.front()) ? "VERSION_CONFLICT"
                                                                        : "CONFLICT";
  }
  return {};
}

}  // namespace ferrovane::domain::errors
