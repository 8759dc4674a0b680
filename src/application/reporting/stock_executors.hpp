// The stock reports: `inventory_valuation`, `low_stock_alert`,
// `slow_moving_stock`, `inventory_turnover` (stock values and levels) and
// `stock_movement`, `stock_transfer_register`, `stock_takeover_variance`
// (what moved, what was transferred, what a count found), each declared once
// (declared.hpp): idle stock, turnover, transfers and stock-take variances
// are lists of one statement; the valuation, the reorder list and the
// movement ledger run functions of their own.
//
// Rules 1 to 4 of persistence/reporting/rules.hpp hold; the valuation's
// average receipt cost carries full precision until its cells are written,
// and the valuation and the reorder list work their figures out over every
// row before the list is cut to the row cap.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/reporting/declared.hpp"

namespace ferrovane::application::reporting::stock {

extern const declared::Report inventory_valuation;
extern const declared::Report low_stock_alert;
extern const declared::Report slow_moving_stock;
extern const declared::Report inventory_turnover;
extern const declared::Report stock_movement;
extern const declared::Report stock_transfer_register;
extern const declared::Report stock_takeover_variance;

// The movement ledger's note texts. The UUIDs written in a text, in order
// of position (hyphenated, either case; a UUID written twice comes twice).
std::vector<domain::shared::Uuid> collect_uuids(std::string_view text);

// What one ledger row carries for its note (absent fields are nullopt).
struct MovementReference {
  std::optional<std::string> reference_type;
  std::optional<std::string> reference_id;
  std::optional<std::string> po_number, so_number, sr_number, pr_number, dc_number, skt_number,
      delivery_number, dl_so_number, transfer_number;
  std::string movement_type;
};

using IdentifierTexts = std::vector<std::pair<std::string, std::string>>;

// A note with the identifiers it names replaced by document numbers and
// names; `reference_label` is the text of a movement without a note.
std::string readable_note(std::string note, const MovementReference& ref,
                          const IdentifierTexts& texts);
std::string reference_label(const MovementReference& ref);

}  // namespace ferrovane::application::reporting::stock
