// The tenant's settings record and its per-document number prefixes, with
// their defaults. Both travel as JSON objects with snake_case keys; the JSON
// readers take the keys and the default providers from the tables here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrovane::domain::foundation {

// The prefix of each kind of numbered document or record. "INV" belongs to
// investors and "INVT" to investments.
struct DocNumberConfig {
  // One default provider per key; the reader calls the provider of every key
  // that a stored object lacks.
  static std::string default_stock_transfer() { return "ST"; }
  // Each provider returns a fresh string by value and is static, so it needs no object and its
  // address fits the plain function pointer in DocNumberField.
  static std::string default_stock_take() { return "SKT"; }
  static std::string default_quotation() { return "QT"; }
  static std::string default_purchase_order() { return "PO"; }
  static std::string default_sales_order() { return "SO"; }
  static std::string default_delivery() { return "DLV"; }
  static std::string default_sales_return() { return "SR"; }
  static std::string default_purchase_return() { return "PR"; }
  static std::string default_damage_case() { return "DC"; }
  static std::string default_production_order() { return "PRD"; }
  static std::string default_expense() { return "EXP"; }
  static std::string default_location() { return "LOC"; }
  static std::string default_transaction() { return "TXN"; }
  static std::string default_payroll() { return "PAY"; }
  static std::string default_advance() { return "ADV"; }
  static std::string default_customer() { return "CUS"; }
  static std::string default_supplier() { return "SUP"; }
  static std::string default_driver() { return "DRV"; }
  static std::string default_employee() { return "EMP"; }
  static std::string default_investor() { return "INV"; }
  static std::string default_equity_holder() { return "EQH"; }
  static std::string default_share_class() { return "SHC"; }
  static std::string default_investment() { return "INVT"; }
  static std::string default_equity_transaction() { return "EQTX"; }
  static std::string default_expense_category() { return "EXC"; }

  // The members take their initial values from the same providers that kDocNumberFields points at,
  // so each prefix literal is written once. Changing "ST" in default_stock_transfer() changes both
  // a newly built record and what the table hands out for "stock_transfer". A new prefix needs a
  // provider, a member here and a row in the table.
  std::string stock_transfer = default_stock_transfer();
  std::string stock_take = default_stock_take();
  std::string quotation = default_quotation();
  std::string purchase_order = default_purchase_order();
  std::string sales_order = default_sales_order();
  std::string delivery = default_delivery();
  std::string sales_return = default_sales_return();
  std::string purchase_return = default_purchase_return();
  std::string damage_case = default_damage_case();
  std::string production_order = default_production_order();
  std::string expense = default_expense();
  std::string location = default_location();
  std::string transaction = default_transaction();
  std::string payroll = default_payroll();
  std::string advance = default_advance();
  std::string customer = default_customer();
  std::string supplier = default_supplier();
  std::string driver = default_driver();
  std::string employee = default_employee();
  std::string investor = default_investor();
  std::string equity_holder = default_equity_holder();
  std::string share_class = default_share_class();
  std::string investment = default_investment();
  std::string equity_transaction = default_equity_transaction();
  std::string expense_category = default_expense_category();

  // The empty braces run the member initialisers above, so the result holds "ST", "SKT" and so on,
  // not empty strings.
  static DocNumberConfig default_config() { return DocNumberConfig{}; }

  // Compares member by member, exactly and with case: a record with "inv" for investor differs
  // from one with "INV". A member added later joins the comparison by itself.
  friend bool operator==(const DocNumberConfig&, const DocNumberConfig&) = default;
};

// A key of DocNumberConfig in declared order, its member and its default provider.
struct DocNumberField {
  // A view that owns nothing. The rows below point at string literals, which live as long as the
  // program; a key taken from a temporary string would dangle.
  std::string_view key;
  // Picks the member without naming it, so one loop can serve every key: for the "driver" row,
  // `config.*member = default_prefix()` sets config.driver to "DRV".
  std::string DocNumberConfig::*member;
  std::string (*default_prefix)();
};

// The three parts of a row have the same types in every row, so the compiler accepts a mismatched
// one: "investor" paired with default_investment would give investors "INVT". Keep key, member and
// provider in step. The size is written out: a row beyond 25 fails to compile, while a size larger
// than the number of rows leaves trailing rows with an empty key and null pointers, so change both
// together.
inline const std::array<DocNumberField, 25> kDocNumberFields{{
    DocNumberField{"stock_transfer", &DocNumberConfig::stock_transfer,
                   &DocNumberConfig::default_stock_transfer},
    DocNumberField{"stock_take", &DocNumberConfig::stock_take,
                   &DocNumberConfig::default_stock_take},
    DocNumberField{"quotation", &DocNumberConfig::quotation, &DocNumberConfig::default_quotation},
    DocNumberField{"purchase_order", &DocNumberConfig::purchase_order,
                   &DocNumberConfig::default_purchase_order},
    DocNumberField{"sales_order", &DocNumberConfig::sales_order,
                   &DocNumberConfig::default_sales_order},
    DocNumberField{"delivery", &DocNumberConfig::delivery, &DocNumberConfig::default_delivery},
    DocNumberField{"sales_return", &DocNumberConfig::sales_return,
                   &DocNumberConfig::default_sales_return},
    DocNumberField{"purchase_return", &DocNumberConfig::purchase_return,
                   &DocNumberConfig::default_purchase_return},
    DocNumberField{"damage_case", &DocNumberConfig::damage_case,
                   &DocNumberConfig::default_damage_case},
    DocNumberField{"production_order", &DocNumberConfig::production_order,
                   &DocNumberConfig::default_production_order},
    DocNumberField{"expense", &DocNumberConfig::expense, &DocNumberConfig::default_expense},
    DocNumberField{"location", &DocNumberConfig::location, &DocNumberConfig::default_location},
    DocNumberField{"transaction", &DocNumberConfig::transaction,
                   &DocNumberConfig::default_transaction},
    DocNumberField{"payroll", &DocNumberConfig::payroll, &DocNumberConfig::default_payroll},
    DocNumberField{"advance", &DocNumberConfig::advance, &DocNumberConfig::default_advance},
    DocNumberField{"customer", &DocNumberConfig::customer, &DocNumberConfig::default_customer},
    DocNumberField{"supplier", &DocNumberConfig::supplier, &DocNumberConfig::default_supplier},
    DocNumberField{"driver", &DocNumberConfig::driver, &DocNumberConfig::default_driver},
    DocNumberField{"employee", &DocNumberConfig::employee, &DocNumberConfig::default_employee},
    DocNumberField{"investor", &DocNumberConfig::investor, &DocNumberConfig::default_investor},
    DocNumberField{"equity_holder", &DocNumberConfig::equity_holder,
                   &DocNumberConfig::default_equity_holder},
    DocNumberField{"share_class", &DocNumberConfig::share_class,
                   &DocNumberConfig::default_share_class},
    DocNumberField{"investment", &DocNumberConfig::investment,
                   &DocNumberConfig::default_investment},
    DocNumberField{"equity_transaction", &DocNumberConfig::equity_transaction,
                   &DocNumberConfig::default_equity_transaction},
    DocNumberField{"expense_category", &DocNumberConfig::expense_category,
                   &DocNumberConfig::default_expense_category},
}};

// A plain value record: every member has an initialiser, so a partly filled one still carries
// usable values for the rest. The record itself enforces no ranges; it holds what it is given.
struct TenantSettings {
  // Counted in whole days, as are the two other day fields below.
  std::int32_t offline_grace_days = 7;
  // Carries its own hyphen, unlike the document prefixes above, which are letters alone.
  std::string auto_sku_prefix = "SKU-";
  std::int32_t auto_sku_sequence = 1000;
  bool negative_stock_allowed = true;
  // Digits after the point: 4 allows quantities in steps of 0.0001, while the 2 below allows
  // currency in steps of 0.01. The two are set separately.
  std::int32_t decimal_places_quantity = 4;
  std::int32_t decimal_places_currency = 2;
  // Starts at the same 30 as the payment terms below, but they are independent members; changing
  // one leaves the other as it was.
  std::int32_t quotation_validity_days = 30;
  std::int32_t default_payment_terms_days = 30;
  // Held by value, so copying the settings copies the prefixes too, and two records never share
  // them.
  DocNumberConfig doc_number_config = DocNumberConfig::default_config();

  // Every default; used when a tenant's row yields no stored settings.
  static TenantSettings default_settings() { return TenantSettings{}; }

  // Includes doc_number_config through its own operator==, so a single changed prefix makes two
  // settings records unequal.
  friend bool operator==(const TenantSettings&, const TenantSettings&) = default;
};

}  // namespace ferrovane::domain::foundation
