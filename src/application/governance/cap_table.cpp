/*
 * Works out the cap table and writes its JSON by hand in pieces. Classes, holders and equity
 * postings are read in one transaction; the postings feed the holdings calculation while their
 * text collects in a separate writer. After the commit, the figures become holder and class rows,
 * and the text before the transactions is inserted in front of them. The export wraps the same
 * text in an outer object.
 */
#include "application/governance/cap_table.hpp"

#include <unordered_map>
#include <utility>
#include <vector>

#include "application/governance/investors.hpp"
#include "domain/governance/holdings.hpp"
#include "records/governance/equity_records.hpp"
#include "records/record.hpp"

namespace ferrovane::application::governance::cap_table {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
using domain::shared::Decimal;

// The overview's text, followed by `suffix` (the end of an enclosing object).
std::string overview_within(const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
                            std::string_view suffix) {
  steps::require(s, investors::kList);
  auto tx = steps::begin_read(s);
  const auto classes = s.share_classes.list(tx, tenant_id);
  const auto holders = s.holders.list(tx, tenant_id);
  dg::EquityHoldings holdings;
  holdings.add_classes(classes);
  // The transactions' text comes last in the object but is written as the
  // rows are walked: kept aside until the figures are known.
  records::TextWriter transactions;
  // One pass does both jobs: each row is written to the transactions writer and its posting is
  // handed to holdings.
  s.equity_transactions.stream_listed(tx, tenant_id, &transactions,
                                      [&](const dg::EquityPosting& p) { holdings.post(p); });
  steps::commit(tx);
  // Called once all classes and postings are in, and before stakes, issued counts and the total
  // are read below.
  holdings.finish();

  std::vector<rg::CapTableHolder> rows;
  Decimal valuation;
  std::unordered_map<std::string, std::uint64_t> holders_by_class_name;
  for (const auto& h : holders) {
    const auto stake = holdings.stake(h.id);
    // A holder without a stake gets no row, so it is missing from shareholderCount and from the
    // class counts as well.
    if (!stake) continue;
    rg::CapTableHolder row;
    row.id = h.id;
    row.investor_id = h.investor_id;
    row.code = h.code;
    row.name = h.name;
    row.holder_type = h.holder_type;
    row.is_cofounder = h.is_cofounder;
    row.status = h.status;
    // The fallback name also becomes a counting key below, but it reaches the class rows only if a
    // class bears that very name.
    row.share_class = stake->class_name.value_or("Unknown");
    row.shares_held = stake->shares_held;
    row.equity_percent = stake->equity_percent.value_or(Decimal());
    row.value = stake->value;
    // Adds up just the rows that are listed, so latestValuation equals the sum of the holders'
    // value fields.
    valuation = Decimal::add(valuation, row.value);
    ++holders_by_class_name[row.share_class];
    rows.push_back(std::move(row));
  }
  std::vector<rg::CapTableShareClass> class_rows;
  class_rows.reserve(classes.size());
  for (const auto& c : classes) {
    // Counts are looked up by class name, while issued shares go by class id. A class no listed
    // holder is shown under still gets a row, with a count of 0.
    const auto count = holders_by_class_name.find(c.name);
    class_rows.push_back(
        rg::CapTableShareClass{c.id, c.name, holdings.issued(c.id),
                               count == holders_by_class_name.end() ? 0 : count->second});
  }

  records::TextWriter w;
  w.begin_object();
  w.plain_key("totalEquityIssued");
  records::write_to<Decimal>(w, holdings.total());
  w.plain_key("shareholderCount");
  w.integer(static_cast<std::uint64_t>(rows.size()));
  w.plain_key("latestValuation");
  records::write_to<Decimal>(w, valuation);
  w.plain_key("holders");
  records::write_to<std::vector<rg::CapTableHolder>>(w, rows);
  w.plain_key("shareClasses");
  records::write_to<std::vector<rg::CapTableShareClass>>(w, class_rows);
  // The object is left open after this key: its value is the text gathered earlier, and the
  // closing brace is added by hand.
  w.plain_key("equityTransactions");
  // The head goes in front of the transactions' text, which is not copied.
  std::string text = transactions.take();
  // With the head in front, the pieces read {...,"equityTransactions": then the transactions, then
  // }, then the suffix. The order of these calls is what keeps the JSON well formed.
  text.insert(0, w.buffer());
  text.push_back('}');
  text.append(suffix);
  return text;
}

}  // namespace

std::string overview_text(const GovernanceServices& s, const domain::shared::Uuid& tenant_id) {
  return overview_within(s, tenant_id, {});
}

std::string export_text(const GovernanceServices& s, const domain::shared::Uuid& tenant_id) {
  // The time is taken after the overview's reads, as the export is made then.
  std::string text = overview_within(s, tenant_id, "}");
  // This object is never closed here: the "}" passed as the suffix above is its closing brace,
  // already at the end of text.
  records::TextWriter head;
  head.begin_object();
  head.plain_key("generatedAt");
  records::write_to<domain::shared::Timestamp>(head, s.clock.now());
  head.plain_key("tenantId");
  records::write_to<domain::shared::Uuid>(head, tenant_id);
  head.plain_key("overview");
  text.insert(0, head.buffer());
  return text;
}

}  // namespace ferrovane::application::governance::cap_table
