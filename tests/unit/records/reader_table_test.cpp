// One table of (record, input JSON, result): a result starting with "{" or "["
// is the record as the writer spells it after a successful reading, anything
// else is the exact failure text.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "probe_records.hpp"
#include "records/foundation/login_command_input.hpp"
#include "records/foundation/runtime_preferences.hpp"
#include "records/foundation/tenant_settings.hpp"
#include "records/printing/recipient.hpp"
#include "records/shared/vocabularies.hpp"
#include "records/trading/party_contact.hpp"
#include "records/trading/sales_order_line_correction.hpp"

namespace ferrovane::records {
namespace {

namespace ds = ferrovane::domain::shared;
using namespace ferrovane::records::probe;

// Runs one reading and folds both outcomes into a single string, so a row needs only one expected
// text. A failure comes back as the reader's own message; a success goes through the writer and
// comes back as JSON. The signature is the same whatever T is, which lets the map in readers()
// hold records, lists and single-field probes side by side. T needs a description that serves both
// directions, because its value is read and then written.
template <class T>
std::string outcome(const nlohmann::json& input) {
  auto r = read<T>(input);
  // Returning here keeps value() from being called on a failed result. For LoginCommandInput and
  // {"password":"p"} the string is "missing field `email`", with nothing added, so the table
  // compares the reader's wording character for character.
  if (!r) return r.error();
  // Writing the value back shows more than acceptance. Defaults become visible, as when {} for
  // RuntimePreferences returns with setupCompleted false. So does normalization: the decimal text
  // 1.25e1 returns as "12.5", and 10:05:09+02:00 returns as 08:05:09Z. A key the record does not
  // know, such as Email beside email, is gone, because the writer works from the record and not
  // from the input.
  return write_text<T>(r.value());
}

using Reader = std::function<std::string(const nlohmann::json&)>;

// Maps the short name in a row to the reader for its type. The names belong to this table and need
// not match those in messages: Loyalty reads LoyaltySettings, whose failures say
// UpdateLoyaltyProgramSettingRequest. A new record type needs an entry here before a row can name
// it. The keys are views of string literals, which live for the whole program; a key made from a
// temporary string would dangle.
const std::map<std::string_view, Reader>& readers() {
  // Built at the first call and reused by later rows. Some entries differ little but cover
  // different rules. Under status, {"v":null} fails with "expected string or map", while status?
  // stores an optional and writes null back. Likewise decimal accepts the number 12.5, but money
  // refuses it and wants a decimal string or an object holding an amount.
  static const std::map<std::string_view, Reader> table = {
      {"LoginCommandInput", outcome<foundation::LoginCommandInput>},
      {"RuntimePreferences", outcome<foundation::RuntimePreferences>},
      {"ProvisionReceiptSummary", outcome<foundation::ProvisionReceiptSummary>},
      {"TenantSettings", outcome<foundation::TenantSettings>},
      {"DocNumberConfig", outcome<foundation::DocNumberConfig>},
      {"Recipient", outcome<printing::Recipient>},
      {"Recipients", outcome<std::vector<printing::Recipient>>},
      {"Address", outcome<trading::Address>},
      {"CustomerContact", outcome<trading::CustomerContact>},
      {"SupplierContact", outcome<trading::SupplierContact>},
      {"Action", outcome<trading::CorrectSalesOrderLineActionRequest>},
      {"CorrectLine", outcome<trading::CorrectSalesOrderLineRequest>},
      {"i16", outcome<One<std::int16_t>>},
      {"i32", outcome<One<std::int32_t>>},
      {"i64", outcome<One<std::int64_t>>},
      {"u8", outcome<One<std::uint8_t>>},
      {"u32", outcome<One<std::uint32_t>>},
      {"u64", outcome<One<std::uint64_t>>},
      {"f64", outcome<One<double>>},
      {"text", outcome<One<std::string>>},
      {"decimal", outcome<One<ds::Decimal>>},
      {"money", outcome<One<money>>},
      {"uuid", outcome<One<ds::Uuid>>},
      {"date", outcome<One<ds::BusinessDate>>},
      {"timestamp", outcome<One<ds::Timestamp>>},
      {"status", outcome<One<Status>>},
      {"status?", outcome<One<std::optional<Status>>>},
      {"statuses", outcome<One<std::vector<Status>>>},
      {"billed", outcome<One<Billed>>},
      {"ChargeKind", outcome<One<ds::ChargeKind>>},
      {"json", outcome<One<nlohmann::json>>},
      {"list", outcome<One<std::vector<std::string>>>},
      {"RecordInvestment", outcome<RecordInvestment>},
      {"CreateUserLike", outcome<CreateUserLike>},
      {"PoolMembers", outcome<std::vector<PoolMember>>},
      {"PoolUpdate", outcome<PoolUpdate>},
      {"Loyalty", outcome<LoyaltySettings>},
  };
  // The reference outlives the call because the static map lasts until the program ends, so the
  // caller may also hold a reference to one of its entries.
  return table;
}

// One row, filled by position from three texts of the same type, so a swapped input and expected
// result would still compile. Where an input has several faults, the row pins which one is
// reported. Keys that are present are read first, and absent required fields are looked for
// afterwards: {"password":"p","tenantId":5} reports the integer 5, although email is missing too.
struct Case {
  // Must be spelled exactly like a key of readers(). An unknown name makes the lookup throw, which
  // ends the test before the remaining rows run.
  std::string_view record;
  // The parsed object keeps its keys sorted by bytes, so the order written in a row does not
  // decide which fault is met first. In {"state":1,"city":true,"country":"PK"} city sorts before
  // state, and the message names the boolean, not the integer. Upper case sorts before lower case,
  // which is why the free JSON row with keys b, a and B comes back as B, a, b.
  std::string_view input;
  // Compared as a whole, so spacing and key order count. Record keys follow the description. For a
  // short array, the reported length is the position of the first field that could not be filled,
  // which may exceed the element count: Loyalty with [true,"m",1,"b"] fills positions 4 and 5 with
  // none, lacks version at 6, and reports length 6. An array that is too long reports its real
  // count, so eight elements give 8.
  std::string_view expected;
};

constexpr std::string_view kU = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// clang-format off
const Case kCases[] = {
    // Sign-in input: presence classes, byte-order walk, array form.
    {"LoginCommandInput", R"({"email":"a@b","password":"pw","rememberDevice":true})",
     R"({"email":"a@b","password":"pw","deviceId":null,"tenantId":null,"rememberDevice":true})"},
    {"LoginCommandInput", R"({"email":"a","password":"p","Email":"x"})",
     R"({"email":"a","password":"p","deviceId":null,"tenantId":null,"rememberDevice":false})"},
    {"LoginCommandInput", R"({"password":"p","tenantId":5})", "invalid type: integer `5`, expected a string"},
    {"LoginCommandInput", R"({"password":"p"})", "missing field `email`"},
    {"LoginCommandInput", R"({})", "missing field `email`"},
    {"LoginCommandInput", R"({"email":"a"})", "missing field `password`"},
    {"LoginCommandInput", R"({"email":"a","password":"p","tenantId":null})",
     R"({"email":"a","password":"p","deviceId":null,"tenantId":null,"rememberDevice":false})"},
    {"LoginCommandInput", R"({"email":"a","password":"p","rememberDevice":null})", "invalid type: null, expected a boolean"},
    {"LoginCommandInput", R"({"email":"a","password":"p","rememberDevice":"true"})", R"(invalid type: string "true", expected a boolean)"},
    {"LoginCommandInput", R"({"email":"","password":""})",
     R"({"email":"","password":"","deviceId":null,"tenantId":null,"rememberDevice":false})"},
    {"LoginCommandInput", R"(["a","p",null,null])",
     R"({"email":"a","password":"p","deviceId":null,"tenantId":null,"rememberDevice":false})"},
    {"LoginCommandInput", R"(["a","p"])", "invalid length 2, expected struct LoginCommandInput with 5 elements"},
    {"LoginCommandInput", R"(["a","p",null])", "invalid length 3, expected struct LoginCommandInput with 5 elements"},
    {"LoginCommandInput", R"(["a","p",null,null,false,1])", "invalid length 6, expected fewer elements in array"},
    {"LoginCommandInput", R"(["a",1])", "invalid type: integer `1`, expected a string"},
    {"LoginCommandInput", "5", "invalid type: integer `5`, expected struct LoginCommandInput"},
    {"LoginCommandInput", "null", "invalid type: null, expected struct LoginCommandInput"},
    {"LoginCommandInput", R"("x\"y")", R"(invalid type: string "x\"y", expected struct LoginCommandInput)"},
    {"LoginCommandInput", "true", "invalid type: boolean `true`, expected struct LoginCommandInput"},
    {"LoginCommandInput", "-2.5", "invalid type: floating point `-2.5`, expected struct LoginCommandInput"},

    // Contacts and address: all-optional records, the one required country.
    {"Address", R"({"country":"PK"})",
     R"({"line1":null,"line2":null,"city":null,"state":null,"postalCode":null,"country":"PK"})"},
    {"Address", R"({"city":5})", "invalid type: integer `5`, expected a string"},
    {"Address", R"({"state":1,"city":true,"country":"PK"})", "invalid type: boolean `true`, expected a string"},
    {"Address", R"({"postal_code":"54000","country":"PK"})",
     R"({"line1":null,"line2":null,"city":null,"state":null,"postalCode":null,"country":"PK"})"},
    {"Address", R"([null,null,null,null,"54000","PK"])",
     R"({"line1":null,"line2":null,"city":null,"state":null,"postalCode":"54000","country":"PK"})"},
    {"Address", R"([null,null,null,null,null,null])", "invalid type: null, expected a string"},
    {"Address", R"([null,null,null,null,null])", "invalid length 5, expected struct Address with 6 elements"},
    {"CustomerContact", R"({})", R"({"email":null,"phone":null,"mobile":null})"},
    {"CustomerContact", R"(["a","b"])", "invalid length 2, expected struct CustomerContact with 3 elements"},
    {"SupplierContact", R"({"fax":123})", "invalid type: integer `123`, expected a string"},
    {"Recipient", R"({"name":null,"phone":"0300"})", R"({"name":null,"phone":"0300"})"},
    {"Recipient", R"({"name":"n"})", "missing field `phone`"},
    {"Recipient", R"({"phone":3})", "invalid type: integer `3`, expected a string"},
    {"Recipient", R"(["0300"])", "invalid length 1, expected struct Recipient with 2 elements"},
    {"Recipient", R"(["Ali","0300"])", R"({"name":"Ali","phone":"0300"})"},
    {"Recipients", R"([])", "[]"},
    {"Recipients", "null", "invalid type: null, expected a sequence"},
    {"Recipients", R"([{"phone":"1"},[null,"2"]])", R"([{"name":null,"phone":"1"},{"name":null,"phone":"2"}])"},
    {"Recipients", R"([{"phone":"1"},1])", "invalid type: integer `1`, expected struct Recipient"},

    // Preferences: every field defaulted; the receipt's name defaulted only in the array form.
    {"RuntimePreferences", R"({})", R"({"setupCompleted":false,"lastProvisionReceipt":null,"rememberDevice":false})"},
    {"RuntimePreferences", R"([])", R"({"setupCompleted":false,"lastProvisionReceipt":null,"rememberDevice":false})"},
    {"RuntimePreferences", R"([true])", R"({"setupCompleted":true,"lastProvisionReceipt":null,"rememberDevice":false})"},
    {"RuntimePreferences", R"([true,null,false,1])", "invalid length 4, expected fewer elements in array"},
    {"RuntimePreferences", R"({"setupCompleted":null})", "invalid type: null, expected a boolean"},
    {"RuntimePreferences", R"({"lastProvisionReceipt":null})",
     R"({"setupCompleted":false,"lastProvisionReceipt":null,"rememberDevice":false})"},
    {"RuntimePreferences", R"({"lastProvisionReceipt":{"tenantId":"t","slug":"s","status":"active"}})",
     R"({"setupCompleted":false,"lastProvisionReceipt":{"tenantId":"t","slug":"s","name":null,"status":"active"},"rememberDevice":false})"},
    {"RuntimePreferences", R"({"lastProvisionReceipt":{"tenantId":"t","status":"a"}})", "missing field `slug`"},
    {"RuntimePreferences", R"({"lastProvisionReceipt":"x"})", R"(invalid type: string "x", expected struct ProvisionReceiptSummary)"},
    {"RuntimePreferences", R"([false,["t","s",null,"a"]])",
     R"({"setupCompleted":false,"lastProvisionReceipt":{"tenantId":"t","slug":"s","name":null,"status":"a"},"rememberDevice":false})"},
    {"ProvisionReceiptSummary", R"(["t","s"])", "invalid length 3, expected struct ProvisionReceiptSummary with 4 elements"},
    {"ProvisionReceiptSummary", R"(["t","s","n"])", "invalid length 3, expected struct ProvisionReceiptSummary with 4 elements"},
    {"ProvisionReceiptSummary", R"({})", "missing field `tenantId`"},
    {"ProvisionReceiptSummary", R"({"tenantId":"t","slug":"s"})", "missing field `status`"},

    // Stored tenant settings (snake_case keys).
    {"TenantSettings", R"({})", "missing field `offline_grace_days`"},
    {"TenantSettings", R"({"offline_grace_days":7,"auto_sku_prefix":"S","auto_sku_sequence":1,"negative_stock_allowed":true,"decimal_places_quantity":4,"decimal_places_currency":2.0,"quotation_validity_days":30,"default_payment_terms_days":30})",
     "invalid type: floating point `2.0`, expected i32"},
    {"TenantSettings", R"({"offline_grace_days":3000000000})", "invalid value: integer `3000000000`, expected i32"},
    {"TenantSettings", R"({"offlineGraceDays":7,"doc_number_config":{"quotation":null}})", "invalid type: null, expected a string"},
    {"TenantSettings", R"({"doc_number_config":5})", "invalid type: integer `5`, expected struct DocNumberConfig"},
    {"TenantSettings", R"("x")", R"(invalid type: string "x", expected struct TenantSettings)"},
    {"TenantSettings", R"([7,"S",1,true,4,2,30])", "invalid length 7, expected struct TenantSettings with 9 elements"},
    {"TenantSettings", R"([7,"S",1,true,4,2,30,30,null])", "invalid type: null, expected struct DocNumberConfig"},
    {"TenantSettings", R"([7,"S",1,true,4,2,30,30,[],1])", "invalid length 10, expected fewer elements in array"},
    {"TenantSettings", R"([7.5,"S",1,true,4,2,30,30])", "invalid type: floating point `7.5`, expected i32"},
    {"DocNumberConfig", R"(["ST","SKT",null])", "invalid type: null, expected a string"},
    {"DocNumberConfig", R"(["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18","19","20","21","22","23","24","25","26"])",
     "invalid length 26, expected fewer elements in array"},

    // Integer widths.
    {"i32", R"({"v":30})", R"({"v":30})"},
    {"i32", R"({"v":30.0})", "invalid type: floating point `30.0`, expected i32"},
    {"i32", R"({"v":2147483648})", "invalid value: integer `2147483648`, expected i32"},
    {"i32", R"({"v":-2147483648})", R"({"v":-2147483648})"},
    {"i32", R"({"v":1e300})", "invalid type: floating point `1e300`, expected i32"},
    {"i32", R"({"v":"5"})", R"(invalid type: string "5", expected i32)"},
    {"i64", R"({"v":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
    {"i64", R"({"v":5.0})", "invalid type: floating point `5.0`, expected i64"},
    {"i64", R"({"v":-9223372036854775808})", R"({"v":-9223372036854775808})"},
    {"i16", R"({"v":40000})", "invalid value: integer `40000`, expected i16"},
    {"u8", R"({"v":256})", "invalid value: integer `256`, expected u8"},
    {"u32", R"({"v":-1})", "invalid value: integer `-1`, expected u32"},
    {"u64", R"({"v":18446744073709551615})", R"({"v":18446744073709551615})"},
    {"u64", R"({"v":null})", "invalid type: null, expected u64"},
    {"f64", R"({"v":1})", R"({"v":1.0})"},
    {"f64", R"({"v":"1"})", R"(invalid type: string "1", expected f64)"},

    // Decimals and money amounts.
    {"decimal", R"({"v":12.5})", R"({"v":"12.5"})"},
    {"decimal", R"({"v":"12.50"})", R"({"v":"12.50"})"},
    {"decimal", R"({"v":"1.25e1"})", R"({"v":"12.5"})"},
    {"decimal", R"({"v":1e-7})", R"({"v":"0.0000001"})"},
    {"decimal", R"({"v":2.0})", R"({"v":"2"})"},
    {"decimal", R"({"v":-7})", R"({"v":"-7"})"},
    {"decimal", R"({"v":"12,5"})", R"(invalid value: string "12,5", expected a Decimal type representing a fixed-point number)"},
    {"decimal", R"({"v":1e300})", "invalid value: floating point `1e300`, expected a Decimal type representing a fixed-point number"},
    {"decimal", R"({"v":true})", "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number"},
    {"money", R"({"v":"12.50"})", R"({"v":"12.50"})"},
    {"money", R"({"v":{"currency":"PKR","amount":"12.50"}})", R"({"v":"12.50"})"},
    {"money", R"({"v":"1.25e1"})", R"({"v":"12.5"})"},
    {"money", R"({"v":12.5})", "invalid type: floating point `12.5`, expected a decimal string or a Money object"},
    {"money", R"({"v":{"amount":12.5}})", "invalid type: floating point `12.5`, expected a string"},
    {"money", R"({"v":{"Amount":"1"}})", "missing field `amount`"},
    {"money", R"({"v":""})", "Invalid decimal: empty"},
    {"money", R"({"v":"12,5"})", "Invalid decimal: unknown character"},
    {"money", R"({"v":"1.2.3"})", "Invalid decimal: two decimal points"},
    {"money", R"({"v":"-"})", "Invalid decimal: no digits found"},
    {"money", R"({"v":"1ex"})", "Failed to parse"},

    // Identifiers, dates and instants.
    {"uuid", R"({"v":"67E55044-10B1-426F-9247-BB680E5FE0C8"})", R"({"v":"67e55044-10b1-426f-9247-bb680e5fe0c8"})"},
    {"uuid", R"({"v":"{67e55044-10b1-426f-9247-bb680e5fe0c8}"})", R"({"v":"67e55044-10b1-426f-9247-bb680e5fe0c8"})"},
    {"uuid", R"({"v":"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"})", R"({"v":"67e55044-10b1-426f-9247-bb680e5fe0c8"})"},
    {"uuid", R"({"v":"67e5504410b1426f9247bb680e5fe0c8"})", R"({"v":"67e55044-10b1-426f-9247-bb680e5fe0c8"})"},
    {"uuid", R"({"v":"abc"})", "UUID parsing failed: invalid length: found 3"},
    {"uuid", R"({"v":"zbc"})", "UUID parsing failed: invalid character: found `z` at 1"},
    {"uuid", R"({"v":"67e55044-10b1-426f-9247"})", "UUID parsing failed: invalid group count: expected 5, found 4"},
    {"uuid", R"({"v":"67e5504-410b1-426f-9247-bb680e5fe0c8"})", "UUID parsing failed: invalid group length in group 0: expected 8, found 7"},
    {"uuid", R"({"v":5})", "invalid type: integer `5`, expected a formatted UUID string"},
    {"date", R"({"v":"2025-03-31"})", R"({"v":"2025-03-31"})"},
    {"date", R"({"v":"2025-03-31T10:00:00"})", "trailing input"},
    {"date", R"({"v":"2025-02-30"})", "input is out of range"},
    {"date", R"({"v":"2025-03"})", "premature end of input"},
    {"date", R"({"v":"31/03/2025"})", "input contains invalid characters"},
    {"date", R"({"v":20250331})", "invalid type: integer `20250331`, expected a formatted date string"},
    {"timestamp", R"({"v":"2024-03-01T08:05:09.12Z"})", R"({"v":"2024-03-01T08:05:09.120Z"})"},
    {"timestamp", R"({"v":"2024-03-01T10:05:09+02:00"})", R"({"v":"2024-03-01T08:05:09Z"})"},
    {"timestamp", R"({"v":"2024-03-01 08:05:09 utc"})", R"({"v":"2024-03-01T08:05:09Z"})"},
    {"timestamp", R"({"v":"2024-03-01"})", "premature end of input"},
    {"timestamp", R"({"v":1})", "invalid type: integer `1`, expected an RFC 3339 formatted date and time string"},

    // Enumerations: text or single-key object.
    {"status", R"({"v":"draft"})", R"({"v":"draft"})"},
    {"status", R"({"v":{"confirmed":null}})", R"({"v":"confirmed"})"},
    {"status", R"({"v":"Draft"})", "unknown variant `Draft`, expected one of `draft`, `confirmed`, `completed`, `cancelled`"},
    {"status", R"({"v":" draft"})", "unknown variant ` draft`, expected one of `draft`, `confirmed`, `completed`, `cancelled`"},
    {"status", R"({"v":{}})", "invalid value: map, expected map with a single key"},
    {"status", R"({"v":{"draft":null,"sent":null}})", "invalid value: map, expected map with a single key"},
    {"status", R"({"v":{"draft":1}})", "invalid type: integer `1`, expected unit"},
    {"status", R"({"v":{"draft":{}}})", "invalid type: map, expected unit"},
    {"status", R"({"v":{"draft":"x"}})", R"(invalid type: string "x", expected unit)"},
    {"status", R"({"v":{"pending":1}})", "unknown variant `pending`, expected one of `draft`, `confirmed`, `completed`, `cancelled`"},
    {"status", R"({"v":3})", "invalid type: integer `3`, expected string or map"},
    {"status", R"({"v":["draft"]})", "invalid type: sequence, expected string or map"},
    {"status", R"({"v":null})", "invalid type: null, expected string or map"},
    {"status?", R"({"v":null})", R"({"v":null})"},
    {"statuses", R"({"v":[]})", R"({"v":[]})"},
    {"statuses", R"({"v":["draft",null]})", "invalid type: null, expected string or map"},
    {"billed", R"({"v":"Customer"})", "unknown variant `Customer`, expected `customer` or `company`"},
    {"ChargeKind", R"({"v":{"round_off":null}})", R"({"v":"round_off"})"},
    {"ChargeKind", R"({"v":"round-off"})", "unknown variant `round-off`, expected one of `shipping`, `loading`, `unloading`, `delivery`, `round_off`, `other`"},

    // Lists and free JSON values.
    {"list", R"({"v":{}})", "invalid type: map, expected a sequence"},
    {"list", R"({"v":null})", "invalid type: null, expected a sequence"},
    {"json", R"({"v":{"b":1,"a":[null,1.5],"B":"x"}})", R"({"v":{"B":"x","a":[null,1.5],"b":1}})"},
    {"json", R"({"v":null})", R"({"v":null})"},

    // The tagged correction action: tag first, then the variant's fields.
    {"Action", R"({"type":"remove"})", R"({"type":"remove"})"},
    {"Action", R"({"type":"remove","quantity":"x"})", R"({"type":"remove"})"},
    {"Action", R"(["remove"])", R"({"type":"remove"})"},
    {"Action", R"(["remove",1])", "invalid length 1, expected 0 elements in sequence"},
    {"Action", R"({})", "missing field `type`"},
    {"Action", R"([])", "missing field `type`"},
    {"Action", R"({"quantity":1})", "missing field `type`"},
    {"Action", R"({"type":"Edit"})", "unknown variant `Edit`, expected one of `remove`, `edit`, `replace`"},
    {"Action", R"({"quantity":"x","type":"Edit"})", "unknown variant `Edit`, expected one of `remove`, `edit`, `replace`"},
    {"Action", R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
    {"Action", R"({"type":{"edit":null}})", "invalid type: map, expected variant identifier"},
    {"Action", R"("edit")", R"(invalid type: string "edit", expected internally tagged enum CorrectSalesOrderLineActionRequest)"},
    {"Action", "null", "invalid type: null, expected internally tagged enum CorrectSalesOrderLineActionRequest"},
    {"Action", R"({"type":"edit","quantity":2,"unitPrice":"10.50","taxRate":0,"discountRate":"0"})",
     R"({"type":"edit","quantity":"2","unitPrice":"10.50","taxRate":"0","discountRate":"0"})"},
    {"Action", R"({"type":"edit","quantity":2,"unitPrice":{"amount":"10.50","currency":"PKR"},"taxRate":0,"discountRate":"0"})",
     R"({"type":"edit","quantity":"2","unitPrice":"10.50","taxRate":"0","discountRate":"0"})"},
    {"Action", R"({"type":"edit","quantity":10.5,"unitPrice":10.5,"taxRate":0,"discountRate":0})",
     "invalid type: floating point `10.5`, expected a decimal string or a Money object"},
    {"Action", R"({"type":"edit","quantity":1,"unitPrice":"","taxRate":0,"discountRate":0})", "Invalid decimal: empty"},
    {"Action", R"({"type":"edit","quantity":"","unitPrice":"1","taxRate":0,"discountRate":0})",
     R"(invalid value: string "", expected a Decimal type representing a fixed-point number)"},
    {"Action", R"({"type":"edit","quantity":null})", "invalid type: unit value, expected a Decimal type representing a fixed-point number"},
    {"Action", R"({"type":"edit","quantity":2})", "missing field `unitPrice`"},
    {"Action", R"({"type":"edit"})", "missing field `quantity`"},
    {"Action", R"(["edit",2,"10.50",0,0])", R"({"type":"edit","quantity":"2","unitPrice":"10.50","taxRate":"0","discountRate":"0"})"},
    {"Action", R"(["edit",2,"10.50"])", "invalid length 2, expected struct variant CorrectSalesOrderLineActionRequest::Edit with 4 elements"},
    {"Action", R"(["edit",2,"10.50",0,0,0])", "invalid length 5, expected 4 elements in sequence"},
    {"Action", R"(["replace"])", "invalid length 0, expected struct variant CorrectSalesOrderLineActionRequest::Replace with 6 elements"},
    {"Action", R"({"type":"replace","productId":"67e55044-10b1-426f-9247-bb680e5fe0c8"})", "missing field `unitId`"},
    {"CorrectLine", R"({"itemId":"67e55044-10b1-426f-9247-bb680e5fe0c8","version":3,"reason":"r","action":["remove"]})",
     R"({"itemId":"67e55044-10b1-426f-9247-bb680e5fe0c8","version":3,"reason":"r","action":{"type":"remove"}})"},
    {"CorrectLine", R"({"action":{"type":"edit"},"itemId":"x"})", "missing field `quantity`"},

    // Flattened record: buffered reading names null "unit value"; no array form.
    {"RecordInvestment", R"({"investorId":"67e55044-10b1-426f-9247-bb680e5fe0c8","principalAmount":"10","startDate":"2025-01-01"})",
     R"({"investorId":"67e55044-10b1-426f-9247-bb680e5fe0c8","investmentKind":"equity","principalAmount":"10","startDate":"2025-01-01","notes":null})"},
    {"RecordInvestment", R"({"plan":{"name":"p"},"principalAmount":"1","startDate":"d","zz":1})", "missing field `investorId`"},
    {"RecordInvestment", R"({"investorId":null,"principalAmount":"1","startDate":"d"})",
     "invalid type: unit value, expected a formatted UUID string"},
    {"RecordInvestment", R"({"investorId":"67e55044-10b1-426f-9247-bb680e5fe0c8"})", "missing field `principalAmount`"},
    {"RecordInvestment", R"({"plan":5})", "invalid type: integer `5`, expected struct Plan"},
    {"RecordInvestment", R"([])", "invalid type: sequence, expected struct RecordInvestmentRequest"},

    // Array lengths with defaulted fields in between.
    {"Loyalty", R"({"enabled":true,"conversionMode":"fixed_value","conversionValue":"0.5","earnBasis":"post_discount_post_tax","version":3,"extra":[{}]})",
     R"({"enabled":true,"conversionMode":"fixed_value","conversionValue":"0.5","earnBasis":"post_discount_post_tax","redeemMaxPercent":null,"pointsExpireDays":null,"version":3})"},
    {"Loyalty", R"({"enabled":"true","version":"3"})", R"(invalid type: string "true", expected a boolean)"},
    {"Loyalty", R"({})", "missing field `enabled`"},
    {"Loyalty", R"({"enabled":true,"conversionMode":"m","conversionValue":1,"earnBasis":"b","pointsExpireDays":30.5})",
     "invalid type: floating point `30.5`, expected i64"},
    {"Loyalty", R"([true,"m",1,"b"])", "invalid length 6, expected struct UpdateLoyaltyProgramSettingRequest with 7 elements"},
    {"Loyalty", R"([true,"m",1,"b",null,null])", "invalid length 6, expected struct UpdateLoyaltyProgramSettingRequest with 7 elements"},
    {"Loyalty", R"([true,"m",1])", "invalid length 3, expected struct UpdateLoyaltyProgramSettingRequest with 7 elements"},
    {"Loyalty", R"([true,"m",1,"b",null,null,3,4])", "invalid length 8, expected fewer elements in array"},
    {"Loyalty", R"([true,"m",1,"b",null,null,3])",
     R"({"enabled":true,"conversionMode":"m","conversionValue":"1","earnBasis":"b","redeemMaxPercent":null,"pointsExpireDays":null,"version":3})"},
    {"CreateUserLike", R"([])", "invalid length 1, expected struct CreateUserRequest with 4 elements"},
    {"CreateUserLike", R"([null])", "invalid type: null, expected a formatted UUID string"},
    {"CreateUserLike", R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","e"])", "invalid length 3, expected struct CreateUserRequest with 4 elements"},
    {"CreateUserLike", R"({"email":"e","roleIds":[]})",
     R"({"tenantId":"0190a0a0-0000-7000-8000-000000000001","email":"e","allLocations":false,"roleIds":[]})"},
    {"CreateUserLike", R"({"email":"e","roleIds":[""]})", "UUID parsing failed: invalid length: found 0"},
    {"PoolMembers", R"([["67e55044-10b1-426f-9247-bb680e5fe0c8"]])", "invalid length 1, expected struct PoolMemberInput with 2 elements"},
    {"PoolMembers", R"([["67e55044-10b1-426f-9247-bb680e5fe0c8","5",1]])", "invalid length 3, expected fewer elements in array"},
    {"PoolUpdate", R"({"id":"p","members":[["67e55044-10b1-426f-9247-bb680e5fe0c8","5",1]]})", "invalid length 3, expected 2 elements in sequence"},
    {"PoolUpdate", R"({"id":"p","members":[["67e55044-10b1-426f-9247-bb680e5fe0c8"]]})", "invalid length 1, expected struct PoolMemberInput with 2 elements"},
    {"PoolUpdate", R"({"id":"p","members":[{"investmentId":"67e55044-10b1-426f-9247-bb680e5fe0c8","sharePercent":12.5}],"x":1})",
     R"({"id":"p","members":[{"investmentId":"67e55044-10b1-426f-9247-bb680e5fe0c8","sharePercent":"12.5"}]})"},
    {"PoolMembers", R"(["x"])", R"(invalid type: string "x", expected struct PoolMemberInput)"},
};
// clang-format on

TEST(RecordReaderTable, EveryCaseGivesItsRecordOrItsExactFailure) {
  // Rows share only the constant map, so they can be added or reordered freely. A mismatch does
  // not stop the loop, and one run lists each row that differs. For the tagged Action rows,
  // lengths leave out the tag: ["edit",2,"10.50"] has three elements but reports length 2 against
  // the four fields of the variant.
  for (const Case& c : kCases) {
    // Names the row in each failure report, since all rows go through the same check below. The
    // trace lasts until the end of the loop body. The views are turned into strings first because
    // they cannot be joined with + directly.
    SCOPED_TRACE(std::string(c.record) + " <- " + std::string(c.input));
    // Text that is not JSON throws here and ends the test, so a row can only hold input that
    // parses. This step also fixes the kind of each number. 30.0 becomes a floating value and the
    // i32 reader refuses its type, although it is whole. 2147483648 becomes an integer, one past
    // the largest i32, and is refused for its value. 9223372036854775808 still fits an unsigned
    // 64-bit integer, so the i64 message can show it exactly.
    const auto input = nlohmann::json::parse(c.input);
    // The map is constant, so operator[] is not available: it would have to insert a missing key.
    const auto& reader = readers().at(c.record);
    const std::string got = reader(input);
    // Exact comparison keeps apart wordings that depend on the path taken. A pool member given as
    // three elements fails with "expected fewer elements in array" when the list is read directly,
    // but with "expected 2 elements in sequence" when it arrives through the flattened part of
    // PoolUpdate. Null differs in the same way: it is "null" in a direct reading and "unit value"
    // inside a tagged action.
    EXPECT_EQ(got, c.expected);
  }
}

// A clearable field has three results where an optional has two: key absent, key null, and key
// with a value. The debug text is compared because it prints both layers, so an absent key and a
// null one cannot look alike. The second half checks an ordinary optional around a list, where
// null simply means no list.
TEST(RecordReaderTable, ClearableAndOptionalListFields) {
  // A fragment without braces, so each case can append its own notes after a comma. Patch requires
  // the id; without it the readings would fail and there would be no notes to compare.
  const std::string id = R"("id":"67e55044-10b1-426f-9247-bb680e5fe0c8")";
  // The outer layer tells whether the key was present, the inner one whether it held a value. A
  // reader that took null for absence would give None in the second case and fail it, while the
  // first and third would still pass.
  const std::pair<std::string, std::string_view> cases[] = {
      {"{" + id + "}", "None"},
      {"{" + id + R"(,"notes":null})", "Some(None)"},
      {"{" + id + R"(,"notes":"x"})", R"(Some(Some("x")))"},
  };
  for (const auto& [input, notes] : cases) {
    auto r = read<Patch>(nlohmann::json::parse(input));
    // Ends the test on a failed reading, because the next check reaches into the record through r.
    // The streamed error tells why the reading failed.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(debug_text(r->notes), notes) << input;
  }
  // The required id is missing here as well, yet the wrong type is what gets reported, because
  // present keys are read before absent fields are looked for. The wording comes from the inner
  // string type; the clearable layer leaves no trace in it.
  EXPECT_EQ(read<Patch>(nlohmann::json::parse(R"({"notes":5})")).error(),
            "invalid type: integer `5`, expected a string");

  using Tags = One<std::optional<std::vector<std::string>>>;
  // Null is accepted as no list and returns as null, not as [], so it stays distinct from an empty
  // list. The result of read is a temporary, but it lives to the end of the full expression, long
  // enough for write_text to use its value.
  EXPECT_EQ(write_text(read<Tags>(nlohmann::json::parse(R"({"v":null})")).value()),
            R"({"v":null})");
  // A list that is present passes through the optional layer without any extra wrapping, so the
  // output equals the input.
  EXPECT_EQ(write_text(read<Tags>(nlohmann::json::parse(R"({"v":["a"]})")).value()),
            R"({"v":["a"]})");
  // Once the value is not null, the list reader takes over and its own message comes out. A lone
  // string is not turned into a list of one element.
  EXPECT_EQ(read<Tags>(nlohmann::json::parse(R"({"v":"a"})")).error(),
            R"(invalid type: string "a", expected a sequence)");
}

// Covers both sides of the nesting limit for free JSON values: a huge nest must come back as an
// ordinary failure, and a nest of 127 arrays must still be read. A reader that went one call
// deeper per level without counting would need about 200,000 stack frames for the first input, and
// the process could die instead of reporting a failed check.
TEST(RecordReaderTable, FreeJsonValuesNestedBeyondTheLimitFailInsteadOfExhaustingTheStack) {
  nlohmann::json deep = nlohmann::json::array();
  // Each turn wraps the previous value in a new one-element array: after one turn the value is
  // [[]], after two it is [[[]]], and at the end the first empty array lies inside 200,000 others.
  // The move matters, since a copy would duplicate the whole nest at each turn and the work would
  // grow with the square of the count.
  for (int i = 0; i < 200'000; ++i) deep = nlohmann::json::array({std::move(deep)});
  nlohmann::json input = nlohmann::json::object();
  // Places the nest under v, the single field of the probe, again by moving it so that the deep
  // value is not copied. The same input object serves the second half, where only v is replaced.
  input["v"] = std::move(deep);
  EXPECT_EQ(read<One<nlohmann::json>>(input).error(), "recursion limit exceeded");
  // 127 opening brackets followed by 127 closing ones give a balanced text whose innermost array
  // is empty. The two inputs bracket the limit without fixing its exact place: 127 nested arrays
  // must pass and 200,001 must not. Lowering the limit far enough to refuse this value would break
  // the check below.
  input["v"] = nlohmann::json::parse(std::string(127, '[') + std::string(127, ']'));
  // Only acceptance is checked here; the value read is not compared with the input.
  EXPECT_TRUE(read<One<nlohmann::json>>(input));
}

// A message quotes the refused text in escaped form, so a newline or control character from the
// input cannot break up the message. The single quote stays as it is, because the quoted text is
// enclosed in double quotes and stays unambiguous.
TEST(RecordReaderTable, FoundTextsEscapeQuotesBackslashesAndControls) {
  // Two layers of escapes are at work. The raw literal hands its backslashes to the JSON parser
  // unchanged, and the parser turns the sequences into real characters: a double quote, one
  // backslash, a newline and control character 1. The field is an i32 because it refuses a string,
  // so the decoded text is sure to appear in the message.
  const auto r = read<One<std::int32_t>>(nlohmann::json::parse(R"({"v":"a\"b\\c\nd\u0001e'f"})"));
  // Stops the test if the string was accepted, since there would then be no error to compare.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), R"(invalid type: string "a\"b\\c\nd\u{1}e'f", expected i32)");
}

}  // namespace
}  // namespace ferrovane::records
