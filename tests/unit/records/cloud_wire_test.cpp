// The cloud API's answers read from their text: the decoding rules, the exact
// failure texts and their positions.
#include <gtest/gtest.h>

#include "records/cloud/auth_results.hpp"
#include "records/cloud/auth_wire.hpp"
#include "records/cloud/error_envelope.hpp"
#include "records/cloud/provisioning.hpp"
#include "records/foundation/runtime_preferences.hpp"

namespace {

namespace rc = ferrovane::records::cloud;
namespace rf = ferrovane::records::foundation;
using ferrovane::records::read_text;
using ferrovane::records::write_text;

// Reads a text that must be refused and gives its error. If the text is read after all, that is
// noted as a failure and the result is empty, which matches no expected message, so the caller's
// comparison fails as well instead of asking a good result for its error.
template <class T>
std::string failure(std::string_view text) {
  const auto r = read_text<T>(text);
  EXPECT_FALSE(r.ok()) << text;
  return r.ok() ? std::string() : r.error();
}

// A text and the exact message it must be refused with, position included.
struct FailureCase {
  std::string text;
  std::string message;
};

TEST(CloudWireRecords, GrammarAndShapeFailuresCarryTheirPositions) {
  // Lines count from 1, and the column is the number of bytes read on that line when the fault is
  // found. A missing field is known only at the closing brace, so {"code":"X"} fails at 12, its
  // full length. A repeated key fails as soon as the key is read, at 18, before its value. An
  // array is taken in field order, so a third element is already too much at its first byte,
  // column 10.
  const std::vector<FailureCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{\"code\":\"X\",\"message\":\"Y\"}", "expected value at line 1 column 1"},
      {"null", "invalid type: null, expected struct ErrorEnvelope at line 1 column 4"},
      {"{\"code\":\"X\"}", "missing field `message` at line 1 column 12"},
      {"{}", "missing field `code` at line 1 column 2"},
      {"{\"code\":\"X\",\"code\":\"X\",\"message\":\"Y\"}",
       "duplicate field `code` at line 1 column 18"},
      {"{\"code\":\"X\",\"message\":\"Y\"} x", "trailing characters at line 1 column 28"},
      {"[\"X\",\"Y\",\"Z\"]", "trailing characters at line 1 column 10"},
      {"[\"X\",\"Y\",]", "trailing comma at line 1 column 10"},
      {"[\"X\"]",
       "invalid length 1, expected struct ErrorEnvelope with 2 elements at line 1 column 5"},
      {"{\"code\":null,\"message\":\"Y\"}",
       "invalid type: null, expected a string at line 1 column 12"},
      {"{\"code\":5,\"message\":\"Y\"}",
       "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"{\"code\":\"X\" \"message\":\"Y\"}", "expected `,` or `}` at line 1 column 13"},
      {"{\"code\":\"X\",}", "trailing comma at line 1 column 13"},
      {"{\"code\" \"X\"}", "expected `:` at line 1 column 9"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"code\":\"X", "EOF while parsing a string at line 1 column 10"},
      {"{\"code\":\"X\",\"message\":nul}", "expected ident at line 1 column 26"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure<rc::ErrorEnvelope>(c.text), c.message) << c.text;
}

TEST(CloudWireRecords, ErrorEnvelopesAndSyncCodes) {
  // A key the record does not list is skipped with all it holds.
  auto env = read_text<rc::ErrorEnvelope>(
      R"({"code":"NOT_FOUND","message":"Not found","extra":{"id":[1,2]}})");
  ASSERT_TRUE(env.ok());
  EXPECT_EQ(env->code, "NOT_FOUND");
  // An array stands for the record too, its elements in the order code, message.
  env = read_text<rc::ErrorEnvelope>(R"(["X","Y"])");
  ASSERT_TRUE(env.ok());
  EXPECT_EQ(env->message, "Y");
  // Keys in any order; escapes in a key match; "Code" does not.
  EXPECT_TRUE(read_text<rc::ErrorEnvelope>(R"({"message":"m","c\u006fde":"c"})").ok());
  // Keys are matched by case, so "Code" is skipped as unlisted and the field is missed at the
  // closing brace.
  EXPECT_EQ(failure<rc::ErrorEnvelope>(R"({"Code":"c","message":"m"})"),
            "missing field `code` at line 1 column 26");
  // An unlisted key may repeat and may nest deeper than the limit.
  std::string deep = R"({"code":"X","message":"Y","skip":)" + std::string(200, '[') +
                     std::string(200, ']') + R"(,"skip":1})";
  // Skipped values are not held to the nesting limit: 200 levels pass here, while 130 levels in a
  // value that is kept are refused in the pull test below.
  EXPECT_TRUE(read_text<rc::ErrorEnvelope>(deep).ok());

  EXPECT_TRUE(read_text<rc::RawCode>(R"({"code":"X"})").ok());
  EXPECT_TRUE(read_text<rc::WrappedError>(R"({"error":{"code":"X"}})").ok());
  // The flat and the wrapped shape do not stand in for each other. Here "error" is merely an
  // unlisted key, so the code is missed at the outer brace, column 22, and not at the inner one.
  EXPECT_EQ(failure<rc::RawCode>(R"({"error":{"code":"X"}})"),
            "missing field `code` at line 1 column 22");
  EXPECT_EQ(failure<rc::WrappedError>(R"({"error":"X"})"),
            "invalid type: string \"X\", expected struct RawCode at line 1 column 12");

  // A null version reads as no version, the same as a key left out.
  auto gone = read_text<rc::GoneErrorEnvelope>(R"({"error":{"code":"X","head_version":null}})");
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->error.head_version);
  // The array form may stop early where the rest has defaults: the epoch is left out here. An
  // ErrorEnvelope of one element is refused, as its message has none.
  gone = read_text<rc::GoneErrorEnvelope>(R"({"error":["X",-5]})");
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone->error.head_version, -5);
  EXPECT_FALSE(gone->error.sync_epoch);
  // A number inside quotes is not converted.
  EXPECT_EQ(failure<rc::GoneErrorEnvelope>(R"({"error":{"code":"X","head_version":"5"}})"),
            "invalid type: string \"5\", expected i64 at line 1 column 39");
  EXPECT_EQ(failure<rc::GoneErrorEnvelope>(R"({"error":null})"),
            "invalid type: null, expected struct GoneErrorBody at line 1 column 13");
}

TEST(CloudWireRecords, SignInAnswers) {
  // The smallest answer that is accepted: only four of the user's ten fields are given, and the
  // checks below show what the other six become.
  auto min = read_text<rc::LoginEnvelope>(
      R"({"data":{"accessToken":"a","refreshToken":"r","expiresIn":0,"user":{"id":"u","email":"e","fullName":"F","tenantId":"t"}}})");
  ASSERT_TRUE(min.ok()) << min.error();
  const rc::LoginEnvelopeUser& u = min->data.user;
  EXPECT_EQ(u.tenant_slug, "");
  EXPECT_FALSE(u.tenant_name);
  EXPECT_TRUE(u.roles.empty() && u.permissions.empty());
  EXPECT_FALSE(u.all_locations);
  EXPECT_FALSE(u.default_location_id);

  // The cases are put together from these pieces. The head is 58 bytes long, so a value of -1 ends
  // at column 60 and 3600.0 at column 64.
  const std::string head = R"({"data":{"accessToken":"a","refreshToken":"r","expiresIn":)";
  const std::string user = R"(,"user":{"id":"u","email":"e","fullName":"F","tenantId":"t")";
  // Left out and null are different things: tenantSlug and roles may be absent, but null is
  // refused for both. The array form is stricter than the object form: a user of five elements is
  // refused, though an object needs only four of the fields.
  const std::vector<FailureCase> cases = {
      {head + "-1" + user + "}}}", "invalid value: integer `-1`, expected u64 at line 1 column 60"},
      {head + "3600.0" + user + "}}}",
       "invalid type: floating point `3600.0`, expected u64 at line 1 column 64"},
      {head + "\"3600\"" + user + "}}}",
       "invalid type: string \"3600\", expected u64 at line 1 column 64"},
      {head + "1" + user + R"(,"tenantSlug":null}}})",
       "invalid type: null, expected a string at line 1 column 136"},
      {head + "1" + user + R"(,"roles":null}}})",
       "invalid type: null, expected a sequence at line 1 column 131"},
      {head + "1" + user + R"(,"permissions":[1]}}})",
       "invalid type: integer `1`, expected a string at line 1 column 135"},
      {R"({"data":null})",
       "invalid type: null, expected struct LoginEnvelopeData at line 1 column 12"},
      {R"({"data":{"accessToken":"a","refreshToken":"r","expiresIn":1,"user":["u","e","F","t","s"]}})",
       "invalid length 5, expected struct LoginEnvelopeUser with 10 elements at line 1 column 88"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure<rc::LoginEnvelope>(c.text), c.message) << c.text;
  // The largest unsigned 64-bit number must arrive exactly, which it would not by way of a signed
  // number or a double. The same text shows that tenantName, unlike tenantSlug, may be null.
  EXPECT_EQ(read_text<rc::LoginEnvelope>(head + "18446744073709551615" + user +
                                         R"(,"tenantName":null}}})")
                ->data.expires_in,
            18446744073709551615ull);

  // The flat shape: no e-mail of its own (an "email" member is skipped), tenantName defaults to "".
  auto legacy = read_text<rc::LegacyLoginResponse>(
      R"({"accessToken":"a","refreshToken":"r","expiresIn":5,"userId":"u","tenantId":"t","fullName":"F","email":"x"})");
  ASSERT_TRUE(legacy.ok());
  EXPECT_EQ(legacy->tenant_name, "");
  // In this shape tenantName may be left out but not be null, the other way round from the user of
  // the enveloped answer.
  EXPECT_EQ(
      failure<rc::LegacyLoginResponse>(
          R"({"accessToken":"a","refreshToken":"r","expiresIn":5,"userId":"u","tenantId":"t","fullName":"F","tenantName":null})"),
      "invalid type: null, expected a string at line 1 column 112");
  // The length named is the place, counted from 0, of the first missing element that has no
  // default, not the number of elements given. Five are given, places 5 and 6 fall back on
  // defaults, and place 7 is the one reported.
  EXPECT_EQ(
      failure<rc::LegacyLoginResponse>(R"(["a","r",5,"u","t"])"),
      "invalid length 7, expected struct LegacyLoginResponse with 12 elements at line 1 column 19");
  EXPECT_EQ(failure<rc::RefreshEnvelope>(R"({"data":null})"),
            "invalid type: null, expected struct TokenPair at line 1 column 12");
}

TEST(CloudWireRecords, SessionLists) {
  // The list is read both inside its envelope and as a bare array.
  EXPECT_TRUE(read_text<rc::SessionsEnvelope>(R"({"data": []})")->data.empty());
  EXPECT_TRUE(read_text<std::vector<rc::SessionRecord>>("[]")->empty());
  // The id may come in braces and capitals; it is written back in small letters without braces.
  const auto s = read_text<rc::SessionsEnvelope>(
      R"({"data":[{"id":"{0190A3C2-6A51-7CC0-8F3E-2B7D61D1C001}","deviceName":"PC","platform":"linux","ipAddress":"::1","lastActiveAt":"2026-03-01T10:00:00+02:00","isCurrent":true}]})");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->data[0].id.to_string(), "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c001");
  // Ten o'clock at +02:00 is eight o'clock UTC: the offset is applied, not dropped.
  EXPECT_EQ(s->data[0].last_active_at,
            ferrovane::domain::shared::Timestamp::from_utc(2026, 3, 1, 8));
  // An id without hyphens is accepted as well: reading gets past it to the end of the object,
  // where the missing field is found.
  EXPECT_EQ(
      failure<rc::SessionsEnvelope>(
          R"({"data":[{"id":"0190a3c26a517cc08f3e2b7d61d1c001","deviceName":"PC","platform":"p","ipAddress":"i","lastActiveAt":"2026-03-01T10:00:00Z"}]})"),
      "missing field `isCurrent` at line 1 column 137");
  // The time is bad here too, but values are checked as they are read, so the id, which comes
  // first, is the one reported.
  EXPECT_TRUE(
      failure<rc::SessionsEnvelope>(
          R"({"data":[{"id":"nope","deviceName":"PC","platform":"p","ipAddress":"i","lastActiveAt":"x","isCurrent":true}]})")
          .starts_with("UUID parsing failed: "));
}

TEST(CloudWireRecords, ProvisioningAnswers) {
  // An empty tenantId is still a value: only a missing one is refused.
  auto receipt = read_text<rc::ProvisionTenantReceiptWire>(
      R"({"tenantId":"","slug":"s","status":"active","more":{"a":[1]}})");
  ASSERT_TRUE(receipt.ok());
  EXPECT_EQ(receipt->tenant_id, "");
  // Both tenantId and slug are missing; the message names the first in the record's own order.
  EXPECT_EQ(failure<rc::ProvisionTenantReceiptWire>(R"({"status":"x"})"),
            "missing field `tenantId` at line 1 column 14");
  EXPECT_EQ(failure<rc::ProvisionTenantReceiptWire>(R"(["t","s"])"),
            "invalid length 2, expected struct ProvisionTenantReceiptWire with 3 elements at line "
            "1 column 9");
  EXPECT_EQ(
      failure<rc::TenantLookupResult>(R"(["t","n"])"),
      "invalid length 2, expected struct TenantLookupResult with 3 elements at line 1 column 9");
  // The third element is the slug, after the id and the name.
  EXPECT_EQ(read_text<rc::TenantLookupResult>(R"(["t","n","s"])")->slug, "s");
  EXPECT_EQ(failure<rc::TenantLookupResult>(R"({"tenantId":"t","name":"n","slug":5})"),
            "invalid type: integer `5`, expected a string at line 1 column 35");
}

TEST(CloudWireRecords, RuntimePreferencesFile) {
  // An empty object and an empty array both give the defaults, so a file with nothing set is a
  // valid one.
  EXPECT_EQ(*read_text<rf::RuntimePreferences>("{}"), rf::RuntimePreferences{});
  EXPECT_EQ(*read_text<rf::RuntimePreferences>("[]"), rf::RuntimePreferences{});
  EXPECT_TRUE(read_text<rf::RuntimePreferences>("[true]")->setup_completed);
  // The null in second place is accepted; the fault is the fourth element, which the record has no
  // field for.
  EXPECT_EQ(failure<rf::RuntimePreferences>("[true,null,false,1]"),
            "trailing characters at line 1 column 18");
  // A repeated key is refused even when both values agree.
  EXPECT_EQ(failure<rf::RuntimePreferences>(R"({"setupCompleted":true,"setupCompleted":true})"),
            "duplicate field `setupCompleted` at line 1 column 39");
  // This key may be absent, as the empty object shows, yet null does not stand for absent.
  EXPECT_EQ(failure<rf::RuntimePreferences>(R"({"rememberDevice":null})"),
            "invalid type: null, expected a boolean at line 1 column 22");
  EXPECT_EQ(
      failure<rf::RuntimePreferences>(R"({"lastProvisionReceipt":"x"})"),
      "invalid type: string \"x\", expected struct ProvisionReceiptSummary at line 1 column 27");
  // Two elements are given but 3 is reported: place 2 has a default and place 3 has none. In the
  // object form below, the field that is missed is status.
  EXPECT_EQ(failure<rf::RuntimePreferences>(R"({"lastProvisionReceipt":["t","s"]})"),
            "invalid length 3, expected struct ProvisionReceiptSummary with 4 elements at line 1 "
            "column 33");
  EXPECT_EQ(
      failure<rf::RuntimePreferences>(R"({"lastProvisionReceipt":{"tenantId":"t","slug":"s"}})"),
      "missing field `status` at line 1 column 51");
}

TEST(CloudWireRecords, ResultsAreWrittenWithTheirAbsenceRules) {
  // Only the error is set. The absent user is still written, as null, so a reader finds the key in
  // a failed answer too.
  rc::AuthSessionResult failed;
  failed.error = rc::ErrorInfo{"NETWORK_ERROR", "down"};
  EXPECT_EQ(
      write_text(failed),
      R"({"success":false,"user":null,"allLocations":false,"error":{"code":"NETWORK_ERROR","message":"down"}})");
  // Here absence works the other way: the two fields without a value are left out of the text
  // altogether.
  rc::LoginRequestBody body{"e", "p", "PC", "d", std::nullopt, "d", "linux", std::nullopt};
  EXPECT_EQ(
      write_text(body),
      R"({"email":"e","password":"p","deviceName":"PC","deviceId":"d","deviceFingerprint":"d","platform":"linux"})");
  // An empty tenant id is not an absent one: it is written, and in its own place between the
  // device id and the fingerprint.
  body.tenant_id = "";
  EXPECT_NE(write_text(body).find(R"("deviceId":"d","tenantId":"","deviceFingerprint")"),
            std::string::npos);
  EXPECT_EQ(write_text(rc::RefreshTokenBody{"r", "t"}), R"({"refreshToken":"r","tenantId":"t"})");
  // Secrets stay out of debug texts.
  EXPECT_EQ(ferrovane::records::debug_text(rc::TokenPair{"secret-a", "secret-r", 1}).find("secret"),
            std::string::npos);
}

}  // namespace

#include "records/cloud/admin_records.hpp"
#include "records/cloud/sync_wire.hpp"

namespace {

TEST(CloudSyncRecords, PullPagesAndPushResults) {
  auto page = read_text<rc::PullResponseEnvelope>(
      R"({"data":{"changes":[],"max_version":42,"has_more":false}})");
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->data.max_version, 42);
  EXPECT_FALSE(page->data.sync_epoch);
  // The array form works at each level: the outer array is the envelope with its one field, the
  // inner one holds the changes, the version and the has_more flag.
  EXPECT_TRUE(read_text<rc::PullResponseEnvelope>("[[[],42,false]]").ok());
  EXPECT_EQ(failure<rc::PullResponseEnvelope>(R"({"data":{"changes":[]}})"),
            "missing field `max_version` at line 1 column 22");
  EXPECT_EQ(
      failure<rc::PullResponseEnvelope>(
          R"({"data":{"changes":[["products","i",1,"upsert"]],"max_version":1,"has_more":false}})"),
      "invalid length 4, expected struct PullChangeRow with 5 elements at line 1 column 47");
  // This number is 2 to the power of 63, one more than a signed 64-bit integer holds. It is a
  // whole number out of range, so the message speaks of an invalid value and not of an invalid
  // type.
  EXPECT_EQ(failure<rc::PullResponseEnvelope>(
                R"({"data":{"changes":[],"max_version":9223372036854775808,"has_more":false}})"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 55");
  auto change = read_text<rc::PullResponseEnvelope>(
      R"({"data":{"changes":[{"table":"t","id":"i","version":3,"action":"upsert","data":{"b":1,"a":2}}],"max_version":3,"has_more":true,"sync_epoch":null}})");
  ASSERT_TRUE(change.ok()) << change.error();
  // The row's data is kept as JSON, whose keys are sorted: b came before a in the text and follows
  // it here.
  EXPECT_EQ(change->data.changes[0].data->dump(), R"({"a":2,"b":1})");
  // The data of a change is kept, not skipped, so its depth is limited, and 130 levels are too
  // many.
  std::string deep =
      R"({"data":{"changes":[{"table":"t","id":"i","version":3,"action":"upsert","data":)" +
      std::string(130, '[') + std::string(130, ']') + R"(}],"max_version":3,"has_more":true}})";
  EXPECT_TRUE(failure<rc::PullResponseEnvelope>(deep).starts_with("recursion limit exceeded"));

  EXPECT_EQ(
      failure<rc::PushResponseEnvelope>(
          R"({"data":{"results":[{"index":-1,"change_id":"c","status":"accepted"}],"max_version":1}})"),
      "invalid value: integer `-1`, expected usize at line 1 column 31");
  // One list may mix both forms: the first result is an array that stops before its server row,
  // the second an object whose row is an empty array, which counts as present. The first index is
  // the largest an unsigned 64-bit number can be.
  auto push = read_text<rc::PushResponseEnvelope>(
      R"({"data":{"results":[[18446744073709551615,"c","conflict"],{"index":1,"change_id":"d","status":"accepted","server_row":[]}],"max_version":1}})");
  ASSERT_TRUE(push.ok()) << push.error();
  EXPECT_FALSE(push->data.results[0].server_row);
  EXPECT_TRUE(push->data.results[1].server_row->is_array());

  rc::PushRequestBody body;
  // A deletion has no data, and its key is left out of the text. The update below keeps a null
  // inside its data, since only the field as a whole can be absent, and its base version may be
  // negative.
  body.changes.push_back({"c", "products", "i", 0, "delete", std::nullopt, "t"});
  body.changes.push_back(
      {"d", "products", "j", -1, "update", nlohmann::json::parse(R"({"b":1,"a":null})"), "t"});
  EXPECT_EQ(
      write_text(body),
      R"({"changes":[{"change_id":"c","table":"products","id":"i","base_version":0,"action":"delete","tenant_id":"t"},)"
      R"({"change_id":"d","table":"products","id":"j","base_version":-1,"action":"update","data":{"a":null,"b":1},"tenant_id":"t"}]})");
}

TEST(CloudAdminRecords, TenantUserAndRole) {
  // Thirteen of the tenant's fifteen elements, with the array left open, so that a case can close
  // it here or add a fourteenth first. The last two have defaults.
  const std::string tenant_head =
      R"(["0190a3c2-6a51-7cc0-8f3e-2b7d61d1c001","Acme","acme","PKR","Asia/Karachi","en",null,"active",null,"2026-01-01T00:00:00Z",3,"2026-01-01T00:00:00Z","2026-01-01T00:00:00Z")";
  auto tenant = read_text<rc::TenantRecord>(tenant_head + "]");
  ASSERT_TRUE(tenant.ok()) << tenant.error();
  // The settings were given as null and stay a JSON null; they do not turn into an empty object.
  EXPECT_TRUE(tenant->settings.is_null());
  EXPECT_TRUE(tenant->location_options.empty());
  // The fourteenth element is the list of locations, whose one entry is itself in array form.
  EXPECT_EQ(read_text<rc::TenantRecord>(tenant_head + R"(,[["a","A"]]])")->location_options.size(),
            1u);
  // One element fewer than the head above: place 12, the last time, has no default, so twelve are
  // not enough.
  EXPECT_TRUE(
      failure<rc::TenantRecord>(
          R"(["0190a3c2-6a51-7cc0-8f3e-2b7d61d1c001","Acme","acme","PKR","Asia/Karachi","en",{},"active",null,"2026-01-01T00:00:00Z",3,"2026-01-01T00:00:00Z"])")
          .starts_with("invalid length 12, expected struct TenantRecord with 15 elements"));
  // Inside free JSON a repeated key is no error and the last value wins: k is 1, then 2, and 2 is
  // kept. The record's own keys may not repeat.
  auto dup = read_text<rc::TenantRecord>(
      R"({"id":"0190a3c2-6a51-7cc0-8f3e-2b7d61d1c001","name":"A","slug":"a","currencyCode":"PKR","timezone":"z","locale":"en","settings":{"k":1,"k":2,"a":0},"status":"s","statusChangedAt":"2026-01-01T00:00:00Z","version":-1,"createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})");
  ASSERT_TRUE(dup.ok()) << dup.error();
  EXPECT_EQ(dup->settings.dump(), R"({"a":0,"k":2})");
  EXPECT_EQ(dup->version, -1);

  EXPECT_TRUE(failure<rc::RoleRecord>("{}").starts_with("missing field `id`"));
  EXPECT_TRUE(
      failure<rc::RoleRecord>(
          R"({"id":"0190a3c2-6a51-7cc0-8f3e-2b7d61d1c001","tenantId":"0190a3c2-6a51-7cc0-8f3e-2b7d61d1c001","name":"n","slug":"s","isSystem":false,"createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})")
          .starts_with("missing field `isDefault`"));
  // The text stops right before the number of failed sign-ins, so that each case adds its own
  // value and the closing brace.
  const std::string user =
      R"({"id":"0190a3c2-6a51-7cc0-8f3e-2b7d61d1c001","tenantId":"0190a3c2-6a51-7cc0-8f3e-2b7d61d1c001","email":"e","fullName":"F","allLocations":true,"roles":[],"status":"active","version":1,"createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z","failedLoginAttempts":)";
  // 2147483647 is the largest signed 32-bit number; the next one up is refused and not wrapped
  // round to a negative count.
  EXPECT_TRUE(read_text<rc::UserRecord>(user + "2147483647}").ok());
  EXPECT_TRUE(failure<rc::UserRecord>(user + "2147483648}")
                  .starts_with("invalid value: integer `2147483648`, expected i32"));
  // A number with a decimal point is refused even when it is whole: 3.0 is not turned into 3.
  EXPECT_TRUE(failure<rc::UserRecord>(user + "3.0}")
                  .starts_with("invalid type: floating point `3.0`, expected i32"));
}

}  // namespace
