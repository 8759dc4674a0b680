// What differs between the synchronised tables when one of their rows is
// recorded in the change outbox, as data: the column that identifies a row
// and whether recording a row logs the header-snapshot INFO event. A table
// that is not listed takes the default rule (key "id", no event).
#pragma once

#include <array>
#include <string_view>

namespace ferrovane::desktop::sync::outbox_enqueue {

struct EntityRule {
  std::string_view table;
  std::string_view key_column = "id";
  // INFO "outbox enqueue: returns/damage header snapshot" with the fields
  // table, record_id, action, base_version and payload_status.
  bool logs_header_snapshot = false;
};

// The tables whose rows the commands record, each with its rule.
extern const std::array<EntityRule, 44> kEntityRules;

// The listed rule of `table`, or the default rule named after it.
EntityRule entity_rule(std::string_view table) noexcept;

}  // namespace ferrovane::desktop::sync::outbox_enqueue
