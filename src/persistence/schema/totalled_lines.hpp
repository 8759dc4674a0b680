#pragma once
// The rows a document's stored figure adds up: declared once here, for the
// cloud's judgement of a push (a refused row of a push step takes its
// document's row along) and checked against both schemas, the local one and
// the server's (tests/integration/sync/standin_server_keys_test.cpp walks
// every key of a money row to a document holding figures, and fails on one
// neither declared here nor said not to add up).
//
// A document's total (an order's subtotal and total, a return's refund, a
// production order's material cost) is written in the same step as the
// lines and charges it adds up: a save that adds a charge of 20 raises the
// order's total by 20 with it. A line or a charge the server refuses leaves
// that total adding up to nothing it holds, so the refused row takes the
// push's row of its document along, and with it the rest of that save, as
// one device refuses the whole save.
#include <array>
#include <string_view>

namespace ferrovane::persistence::schema {

struct TotalledLine {
  std::string_view table;          // the line's (or charge's) table
  std::string_view parent_column;  // its column naming the document
  std::string_view parent_table;   // the document, which stores what its lines add up to
  std::string_view figure;         // what the row adds to that total (its total, its amount)
  // A charge is its amount: any change of it moves the document's total. A
  // line holds more (what is shipped, received or returned of it), and only
  // adding it or taking it off surely moves the total.
  bool charge = false;
};

inline constexpr std::array kTotalledLines{
    TotalledLine{"quotation_items", "quotation_id", "quotations", "line_total"},
    TotalledLine{"quotation_charges", "quotation_id", "quotations", "amount", true},
    TotalledLine{"sales_order_items", "so_id", "sales_orders", "line_total"},
    TotalledLine{"sales_order_charges", "sales_order_id", "sales_orders", "amount", true},
    TotalledLine{"purchase_order_items", "po_id", "purchase_orders", "line_total"},
    TotalledLine{"sales_return_items", "sales_return_id", "sales_returns", "line_total"},
    TotalledLine{"production_order_items", "production_order_id", "production_orders", "amount"},
};

// The declared line of `table`, or none.
constexpr const TotalledLine* totalled_line_of(std::string_view table) {
  for (const auto& line : kTotalledLines)
    if (line.table == table) return &line;
  return nullptr;
}

}  // namespace ferrovane::persistence::schema
