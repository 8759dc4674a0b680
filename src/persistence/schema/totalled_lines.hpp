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
#include <span>
#include <string_view>

namespace ferrovane::persistence::schema {

// The columns of a trading line its document's sums are worked from, as
// domain::trading::line_sums works a stored line (line_figures): its
// quantity and price per stock unit, its entry and its rates. Its tax rate
// moves the document's tax and total while its line total stays the same.
inline constexpr std::array<std::string_view, 6> kSummedLineColumns{
    "stock_quantity", "unit_price", "entered_quantity",
    "entered_price",  "tax_rate",   "discount_rate"};

struct TotalledLine {
  std::string_view table;          // the line's (or charge's) table
  std::string_view parent_column;  // its column naming the document
  std::string_view parent_table;   // the document, which stores what its lines add up to
  std::string_view figure;         // what the row adds to that total (its total, its amount)
  // A charge is its amount: any change of it moves the document's total. A
  // line holds more (what is shipped, received or returned of it), and only
  // adding it, taking it off or changing its figure or one of `summed`
  // surely moves the document's sums.
  bool charge = false;
  // The line's other columns its document's sums read (see
  // kTotalledDocuments): none where they are its figures' sum alone.
  std::span<const std::string_view> summed = {};
  // The record whose own save writes the row, where it names one (a
  // delivery's charge, kept by the delivery's save in step with what the
  // delivery bills): a refused row takes the push's row of that record
  // along too, which otherwise would bill what no charge line carries.
  std::string_view source_column = {};
  std::string_view source_table = {};
};

inline constexpr std::array kTotalledLines{
    TotalledLine{"quotation_items", "quotation_id", "quotations", "line_total", false,
                 kSummedLineColumns},
    TotalledLine{"quotation_charges", "quotation_id", "quotations", "amount", true},
    TotalledLine{"sales_order_items", "so_id", "sales_orders", "line_total", false,
                 kSummedLineColumns},
    TotalledLine{"sales_order_charges",
                 "sales_order_id",
                 "sales_orders",
                 "amount",
                 true,
                 {},
                 "source_delivery_id",
                 "deliveries"},
    TotalledLine{"purchase_order_items", "po_id", "purchase_orders", "line_total", false,
                 kSummedLineColumns},
    TotalledLine{"sales_return_items", "sales_return_id", "sales_returns", "line_total"},
    TotalledLine{"production_order_items", "production_order_id", "production_orders", "amount"},
};

// Whether `column` of a row of `line` moves its document's sums: its
// figure, one its sums read, and any column of a charge.
constexpr bool moves_the_sums(const TotalledLine& line, std::string_view column) {
  if (line.charge || column == line.figure) return true;
  for (const auto summed : line.summed)
    if (summed == column) return true;
  return false;
}

// How a document's stored sums are made of its lines and charges and its
// own columns, exactly as its save (and the make-again of a kept save)
// writes them, so the server makes them again from the rows it holds and
// the push's: a document whose row, as a push leaves it, holds sums other
// than its lines make is refused with the rows that would leave it so.
enum class DocumentSums {
  // Its lines' sums and its charges (domain::trading::document_amounts,
  // shipping nothing): subtotal, discount_amount, tax_amount, total_amount.
  Charged,
  // Its lines' sums, its charges and its own shipping_amount: subtotal,
  // discount_amount, tax_amount, shipping_amount, total_amount.
  ChargedAndShipped,
  // Its lines' sums and its own shipping_amount
  // (domain::trading::recompute_amounts): subtotal, discount_amount,
  // tax_amount, total_amount.
  Shipped,
  // The sum of its lines' line_total: refund_total.
  LineTotals,
};

struct TotalledDocument {
  std::string_view table;
  std::string_view name;  // the document as a refusal names it
  DocumentSums sums;
};

inline constexpr std::array kTotalledDocuments{
    TotalledDocument{"quotations", "quotation", DocumentSums::Charged},
    TotalledDocument{"sales_orders", "sales order", DocumentSums::ChargedAndShipped},
    TotalledDocument{"purchase_orders", "purchase order", DocumentSums::Shipped},
    TotalledDocument{"sales_returns", "sales return", DocumentSums::LineTotals},
};

// Whether a row of `line` makes its figure of its own columns: a trading
// line whose sums are worked from its quantity, price and rates holds as its
// line_total its gross less its discount, without its tax
// (domain::trading::line_figures), and the server keeps such a line only
// with the line_total its own figures make.
constexpr bool figure_made_of_its_own(const TotalledLine& line) {
  return !line.charge && !line.summed.empty();
}

// The documents whose figure the server cannot make again from what it
// holds: a production order's material cost is made once, at its post,
// from the stock's cost on the posting device then, each input converted
// to stock units and the whole rounded once, not from its lines' stored
// amounts.
inline constexpr std::array kTotalsMadeOnTheDevice{std::string_view{"production_orders"}};

// The declared document of `table`, or none.
constexpr const TotalledDocument* totalled_document_of(std::string_view table) {
  for (const auto& document : kTotalledDocuments)
    if (document.table == table) return &document;
  return nullptr;
}

// A line of a document whose sums are worked from its lines' quantities,
// prices and rates declares those columns.
constexpr bool every_summed_line_declares_what_its_sums_read() {
  for (const auto& line : kTotalledLines) {
    const auto* document = totalled_document_of(line.parent_table);
    if (line.charge || document == nullptr || document->sums == DocumentSums::LineTotals) continue;
    for (const auto column : kSummedLineColumns)
      if (!moves_the_sums(line, column)) return false;
  }
  return true;
}
static_assert(every_summed_line_declares_what_its_sums_read(),
              "a line whose quantity, price or rates make its document's sums declares them");

constexpr bool every_document_is_judged_or_left() {
  for (const auto& line : kTotalledLines) {
    bool left = false;
    for (const auto table : kTotalsMadeOnTheDevice) left = left || table == line.parent_table;
    if (!left && totalled_document_of(line.parent_table) == nullptr) return false;
  }
  return true;
}
static_assert(every_document_is_judged_or_left(),
              "a document whose row keeps what its lines add up to is judged or said not to be");

// The declared line of `table`, or none.
constexpr const TotalledLine* totalled_line_of(std::string_view table) {
  for (const auto& line : kTotalledLines)
    if (line.table == table) return &line;
  return nullptr;
}

}  // namespace ferrovane::persistence::schema
