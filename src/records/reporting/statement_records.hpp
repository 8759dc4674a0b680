// The records of the party statement command: its argument and the statement
// it answers, one line per entry with the running balance.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace ferrovane::records::reporting {

// Both dates are plain texts to the record: reading accepts any string and compares nothing, so
// their format and order are for the command to check. As an array the members run [partyType,
// partyId, dateFrom, dateTo, locationId].
struct PartyStatementInput {
  std::string party_type;
  std::string party_id;
  std::string date_from;
  std::string date_to;
  std::optional<std::string> location_id;
};

// Amounts are texts without trailing fraction zeros ("150.5", "200", "0");
// a debit or credit of zero is the empty text.
struct PartyStatementLine {
  std::string date;
  std::string kind;
  std::optional<std::string> reference;
  // An entry of 150.50 on the debit side alone has debit "150.5" and credit "". Code that turns
  // these into numbers must take the empty text as zero, while a balance of zero arrives as "0".
  std::string debit;
  std::string credit;
  std::string balance_after;
  std::optional<std::string> notes;
  std::optional<std::string> reference_type;
  std::optional<std::string> reference_id;
  std::optional<std::string> location_id;  // null when the entry has none
  std::optional<std::string> bill_reference;
};

struct PartyStatement {
  std::string party_type;
  std::string party_id;
  std::string party_name;
  // Code, phone and address may each be missing, and then their keys are left out; the name is
  // required and is written even when empty.
  std::optional<std::string> party_code;
  std::optional<std::string> party_phone;
  std::optional<std::string> party_address;
  std::string date_from;
  std::string date_to;
  std::string opening_balance;
  std::string closing_balance;
  // When the list is capped, the balance_after of the last line need not equal closing_balance: of
  // 10,500 entries the first 10,000 are listed, yet the closing balance counts the other 500 too.
  std::vector<PartyStatementLine> lines;
  // The range held more entries than the statement lists (the first 10,000);
  // the closing balance still counts them all.
  bool lines_capped = false;
};

}  // namespace ferrovane::records::reporting

namespace ferrovane::records {

// The location is a member of its own here, so lists_at takes no key name, where the report
// requests give lists_in the key "location_id" to look for inside their parameters.
template <>
inline constexpr auto describe<reporting::PartyStatementInput> =
    record<reporting::PartyStatementInput>(
        "PartyStatementInput", req<&reporting::PartyStatementInput::party_type>("partyType"),
        req<&reporting::PartyStatementInput::party_id>("partyId"),
        req<&reporting::PartyStatementInput::date_from>("dateFrom"),
        req<&reporting::PartyStatementInput::date_to>("dateTo"),
        opt<&reporting::PartyStatementInput::location_id>("locationId", {.array_default = true,
                                                                         .meaning = lists_at("")}));

// Only locationId keeps its key when empty, as null; the other five optional members drop theirs.
// The shortest line therefore has six keys: date, kind, debit, credit, balanceAfter and
// locationId.
template <>
inline constexpr auto describe<reporting::PartyStatementLine> =
    record<reporting::PartyStatementLine>(
        "PartyStatementLine", req<&reporting::PartyStatementLine::date>("date"),
        req<&reporting::PartyStatementLine::kind>("kind"),
        opt<&reporting::PartyStatementLine::reference>("reference", {.absence = Absence::omitted}),
        req<&reporting::PartyStatementLine::debit>("debit"),
        req<&reporting::PartyStatementLine::credit>("credit"),
        req<&reporting::PartyStatementLine::balance_after>("balanceAfter"),
        opt<&reporting::PartyStatementLine::notes>("notes", {.absence = Absence::omitted}),
        opt<&reporting::PartyStatementLine::reference_type>("referenceType",
                                                            {.absence = Absence::omitted}),
        opt<&reporting::PartyStatementLine::reference_id>("referenceId",
                                                          {.absence = Absence::omitted}),
        opt<&reporting::PartyStatementLine::location_id>("locationId"),
        opt<&reporting::PartyStatementLine::bill_reference>("billReference",
                                                            {.absence = Absence::omitted}));

// Needs the description of PartyStatementLine above it, since lines holds that type. A party
// without code, phone and address gives nine keys instead of twelve; lines and linesCapped are
// required, so they are present even for a range without entries.
template <>
inline constexpr auto describe<reporting::PartyStatement> = record<reporting::PartyStatement>(
    "PartyStatement", req<&reporting::PartyStatement::party_type>("partyType"),
    req<&reporting::PartyStatement::party_id>("partyId"),
    req<&reporting::PartyStatement::party_name>("partyName"),
    opt<&reporting::PartyStatement::party_code>("partyCode", {.absence = Absence::omitted}),
    opt<&reporting::PartyStatement::party_phone>("partyPhone", {.absence = Absence::omitted}),
    opt<&reporting::PartyStatement::party_address>("partyAddress", {.absence = Absence::omitted}),
    req<&reporting::PartyStatement::date_from>("dateFrom"),
    req<&reporting::PartyStatement::date_to>("dateTo"),
    req<&reporting::PartyStatement::opening_balance>("openingBalance"),
    req<&reporting::PartyStatement::closing_balance>("closingBalance"),
    req<&reporting::PartyStatement::lines>("lines"),
    req<&reporting::PartyStatement::lines_capped>("linesCapped"));

}  // namespace ferrovane::records
