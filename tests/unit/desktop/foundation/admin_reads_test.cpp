// The local administration reads on a migrated SQLCipher database: the
// permission catalogue, roles, users, tenant settings and the audit-log use
// cases, with the caller's permission check standing in for the command
// context's.
#include "application/foundation/admin_reads.hpp"

#include <gtest/gtest.h>

#include <set>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "records/record.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::application::foundation {
namespace {

using domain::errors::AccessError;
using domain::errors::FoundationError;
using domain::shared::BusinessDate;
using domain::shared::Timestamp;
namespace db = persistence::db;

// The two tenants end in the hex letters aa and bb, while id() writes decimal digits only, so no
// row id made by id() can equal a tenant id.
const Uuid kTenantAdminReads = Uuid::parse("0190b7a2-0000-7000-8000-0000000000aa").value();
const Uuid kOtherAdminReads = Uuid::parse("0190b7a2-0000-7000-8000-0000000000bb").value();

// Pads n with zeros to fill the last group of twelve digits, so id(13) ends in 000000000013. The
// decimal digits stay readable in the JSON texts that the tests compare.
Uuid id(int n) {
  return Uuid::parse(fmt::format("0190b7a2-0000-7000-8000-{:012d}", n)).value();
}

// Grants exactly the codes given; "!" as a code makes the lookup itself fail.
PermissionCheck holding(std::set<std::string> codes) {
  // The set is moved into the closure, so the check stays usable after the temporary argument of
  // holding() has ended.
  return [codes = std::move(codes)](std::string_view code) {
    // Tested before the code itself, so a set with "!" fails for whichever code is asked, as a
    // lookup that never got an answer.
    if (codes.contains("!"))
      throw AccessError(AccessError::Variant::Repository, "database is locked");
    // Codes match whole and by case: holding "role:lists" or "ROLE:READ" does not grant
    // "role:list" or "role:read".
    if (!codes.contains(std::string(code)))
      throw AccessError(AccessError::Variant::PermissionDenied, code);
  };
}

// Runs f and returns a copy of the FoundationError it throws, so that a test can look at both
// variant and message. An exception of another type is not caught here and fails the test through
// the framework.
template <class F>
FoundationError foundation_error(F&& f) {
  try {
    f();
  } catch (const FoundationError& e) {
    return e;
  }
  // ADD_FAILURE records the failure and carries on, which a function with a return value needs:
  // FAIL would return without one. The error returned below is only a filler, since the test has
  // already failed even if the caller expects Internal.
  ADD_FAILURE() << "no FoundationError";
  return FoundationError(FoundationError::Variant::Internal, "none");
}

// Each test gets its own fixture object and with it its own database, so tests can reuse the same
// small row numbers. The helpers write rows directly in SQL, which lets a test store deleted or
// unusual rows before it calls the use case.
class AdminReads : public ::testing::Test {
 protected:
  // Both tenants exist before any test adds roles or users to them. The first one starts with a
  // stored tenantOwnerEmail, which the settings test later sees replaced by the real owner's
  // address.
  void SetUp() override {
    testing::insert_tenant(ex(), kTenantAdminReads,
                           R"({"offline_grace_days": 7, "tenantOwnerEmail": "old@x"})");
    testing::insert_tenant(ex(), kOtherAdminReads);
  }
  db::Executor& ex() { return *db_.pool; }

  // Only the slug "owner" makes a system role. The two timestamps are stored in different forms,
  // one with a space and no zone, one with T, milliseconds and Z, so the JSON check covers reading
  // both: they come back as 03:04:05Z and 03:04:05.250Z.
  void role(int n, const Uuid& tenant, const std::string& name, const std::string& slug,
            bool deleted = false, const char* description = nullptr) {
    ex().execute(
        "INSERT INTO roles (id, tenant_id, name, slug, description, is_system, is_default, "
        "version, created_at, "
        "updated_at, deleted_at) VALUES ($1, $2, $3, $4, $5, $6, 0, 3, '2025-01-02 03:04:05', "
        "'2025-01-02T03:04:05.250Z', $7)",
        {db::Value::text(id(n).to_string()), db::Value::text(tenant.to_string()),
         db::Value::text(name), db::Value::text(slug),
         description ? db::Value::text(description) : db::Value::null(db::ValueKind::text),
         db::Value::boolean(slug == "owner"),
         deleted ? db::Value::text("2025-02-01 00:00:00") : db::Value::null(db::ValueKind::text)});
  }
  // The attempts are 64-bit so that a test can store a count beyond the 32-bit range. Columns left
  // out here, such as phone and last login, keep the schema's defaults and show as null in the
  // JSON.
  void user(int n, const Uuid& tenant, const std::string& email, const std::string& name,
            const std::string& status = "active", bool deleted = false, std::int64_t attempts = 0) {
    ex().execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status, "
        "failed_login_attempts, "
        "created_at, updated_at, deleted_at) VALUES ($1, $2, $3, 'x', $4, $5, $6, '2025-01-01 "
        "00:00:00', "
        "'2025-01-01 00:00:00', $7)",
        {db::Value::text(id(n).to_string()), db::Value::text(tenant.to_string()),
         db::Value::text(email), db::Value::text(name), db::Value::text(status),
         db::Value::i64(attempts),
         deleted ? db::Value::text("2025-02-01 00:00:00") : db::Value::null(db::ValueKind::text)});
  }
  // The link row has its own deletion mark, apart from those of the user and the role, so a test
  // can end an assignment while both sides stay live.
  void assign(int n, const Uuid& tenant, int user_n, int role_n, bool deleted = false) {
    ex().execute(
        "INSERT INTO user_roles (id, tenant_id, user_id, role_id, deleted_at) VALUES ($1, $2, $3, "
        "$4, $5)",
        {db::Value::text(id(n).to_string()), db::Value::text(tenant.to_string()),
         db::Value::text(id(user_n).to_string()), db::Value::text(id(role_n).to_string()),
         deleted ? db::Value::text("2025-02-01 00:00:00") : db::Value::null(db::ValueKind::text)});
  }
  // The permission id is looked up by code, so the permission must be inserted first: an unknown
  // code selects nothing and adds no grant, without an error. The lookup ignores deleted_at, so a
  // deleted permission can be granted too.
  void grant(int n, const Uuid& tenant, int role_n, const std::string& code, bool deleted = false) {
    ex().execute(
        "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id, deleted_at) "
        "SELECT $1, $2, $3, id, $5 FROM permissions WHERE code = $4",
        {db::Value::text(id(n).to_string()), db::Value::text(tenant.to_string()),
         db::Value::text(id(role_n).to_string()), db::Value::text(code),
         deleted ? db::Value::text("2025-02-01 00:00:00") : db::Value::null(db::ValueKind::text)});
  }
  // The fixed resource, action, description, category and version 4 are the values the catalogue's
  // JSON check expects back.
  void permission(int n, const std::string& code, bool deleted = false) {
    ex().execute(
        "INSERT INTO permissions (id, code, resource, action, description, category, version, "
        "deleted_at) "
        "VALUES ($1, $2, 'zz', 'act', 'd', 'c', 4, $3)",
        {db::Value::text(id(n).to_string()), db::Value::text(code),
         deleted ? db::Value::text("2025-02-01 00:00:00") : db::Value::null(db::ValueKind::text)});
  }

  testing::MigratedSqlite db_;
};

TEST_F(AdminReads, PermissionCatalogueGroupsLiveRoleNames) {
  // Cashier goes in before Accountant, so the sorted role names expected below cannot come from
  // insertion order.
  role(1, kTenantAdminReads, "Cashier", "cashier");
  role(2, kTenantAdminReads, "Accountant", "accountant");
  role(3, kOtherAdminReads, "Cashier", "cashier");
  role(4, kTenantAdminReads, "Gone", "gone", /*deleted=*/true);
  permission(10, "zz:granted");
  permission(11, "zz:granted_more");  // a code that extends another comes after it
  permission(12, "zz:deleted", /*deleted=*/true);
  permission(13, "zz:none");
  grant(20, kTenantAdminReads, 1, "zz:granted");
  grant(21, kTenantAdminReads, 2, "zz:granted");
  grant(22, kOtherAdminReads, 3, "zz:granted");   // the same name in another tenant counts once
  grant(23, kTenantAdminReads, 4, "zz:granted");  // deleted role: no name
  grant(24, kTenantAdminReads, 1, "zz:granted_more", /*deleted=*/true);
  // A live grant by a live role does not bring a deleted permission back into the list.
  grant(25, kTenantAdminReads, 1, "zz:deleted");

  const auto list = permissions::list_permissions(ex(), holding({"permission:list"}));
  std::vector<std::string> codes;
  for (const auto& p : list) codes.push_back(p.code);
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "zz:deleted"), 0);
  // Returns a copy of the entry with this code, which has to be in the list.
  auto find = [&](std::string_view code) {
    return *std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.code == code; });
  };
  // Four grants give two names: Cashier from both tenants merges into one, Accountant follows from
  // role 2, and the deleted role adds nothing. The catalogue takes no tenant, so names are
  // gathered across tenants.
  EXPECT_EQ(find("zz:granted").roles, (std::vector<std::string>{"Accountant", "Cashier"}));
  // Its only grant is deleted, yet the permission itself stays listed with an empty role list.
  EXPECT_TRUE(find("zz:granted_more").roles.empty());
  EXPECT_TRUE(find("zz:none").roles.empty());
  EXPECT_EQ(std::find(codes.begin(), codes.end(), "zz:granted") + 1,
            std::find(codes.begin(), codes.end(), "zz:granted_more"));
  // Compared as text, so the order of the members and the empty array in place of null are part of
  // what is checked.
  EXPECT_EQ(
      records::write_text(find("zz:none")),
      R"({"id":"0190b7a2-0000-7000-8000-000000000013","code":"zz:none","resource":"zz","action":"act",)"
      R"("description":"d","category":"c","roles":[],"version":4})");
}

TEST_F(AdminReads, PermissionCatalogueFailsWholeOnAMistypedColumn) {
  // The schema refuses NULL, so store a value of the wrong type (a blob keeps its type under TEXT
  // affinity).
  ex().execute("UPDATE permissions SET category = X'01' WHERE code = 'role:read'");
  const auto e =
      foundation_error([&] { permissions::list_permissions(ex(), holding({"permission:list"})); });
  // One unreadable row fails the whole call instead of being left out. It is reported as
  // Repository, unlike a failed permission lookup, which becomes Internal.
  EXPECT_EQ(e.variant(), FoundationError::Variant::Repository);
}

TEST_F(AdminReads, DenialsAndFailedLookups) {
  // Wraps each use case as a function of the check alone, so that calls with different parameters
  // go through the same two failures.
  struct Case {
    std::function<void(const PermissionCheck&)> call;
    std::string code;
  };
  const std::vector<Case> cases{
      {[&](const PermissionCheck& c) { permissions::list_permissions(ex(), c); },
       "permission:list"},
      {[&](const PermissionCheck& c) { roles::list_roles(ex(), c, kTenantAdminReads); },
       "role:list"},
      {[&](const PermissionCheck& c) { roles::get_role(ex(), c, kTenantAdminReads, id(999)); },
       "role:read"},
      {[&](const PermissionCheck& c) { users::list_users(ex(), c, kTenantAdminReads, {}); },
       "user:list"},
      {[&](const PermissionCheck& c) { users::get_user(ex(), c, kTenantAdminReads, id(999)); },
       "user:read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Holding every other code is not enough; a missing id is never looked at before the check.
    auto denied = foundation_error([&] {
      // These are near misses for the role codes: one is longer by a letter, the other differs in
      // case only.
      c.call(holding({"audit:read", "role:lists", "ROLE:READ"}));
    });
    EXPECT_EQ(denied.variant(), FoundationError::Variant::Unauthorized);
    // The lookup's own error is turned into Internal and not Unauthorized, so a locked database is
    // not mistaken for a refusal. Its text is kept behind the prefix "Internal error: ".
    auto failed = foundation_error([&] { c.call(holding({"!"})); });
    EXPECT_EQ(failed.variant(), FoundationError::Variant::Internal);
    EXPECT_EQ(failed.message(), "Internal error: repository error: database is locked");
  }
}

TEST_F(AdminReads, RolesOfTheTenantOnly) {
  role(1, kTenantAdminReads, "Owner", "owner", false, "Everything");
  role(2, kTenantAdminReads, "Gone", "gone", /*deleted=*/true);
  role(3, kOtherAdminReads, "Other", "other");
  const auto list = roles::list_roles(ex(), holding({"role:list"}), kTenantAdminReads);
  // Of the three roles, one is deleted and one belongs to the other tenant.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(
      records::write_text(list[0]),
      R"({"id":"0190b7a2-0000-7000-8000-000000000001","tenantId":"0190b7a2-0000-7000-8000-0000000000aa",)"
      R"("name":"Owner","slug":"owner","description":"Everything","isSystem":true,"isDefault":false,)"
      R"("version":3,"createdAt":"2025-01-02T03:04:05Z","updatedAt":"2025-01-02T03:04:05.250Z"})");

  const auto check = holding({"role:read"});
  EXPECT_EQ(roles::get_role(ex(), check, kTenantAdminReads, id(1)).name, "Owner");
  // A deleted role and another tenant's role give the same answer as a missing one, so the caller
  // cannot learn that the id exists.
  for (int n : {2, 3}) {
    const auto e =
        foundation_error([&] { roles::get_role(ex(), check, kTenantAdminReads, id(n)); });
    EXPECT_EQ(e.variant(), FoundationError::Variant::NotFound);
    EXPECT_EQ(e.message(), "Not found: Role not found: " + id(n).to_string());
  }
  // A tenant id with no row gives an empty list, not an error.
  EXPECT_TRUE(roles::list_roles(ex(), holding({"role:list"}),
                                Uuid::parse("0190b7a2-0000-7000-8000-0000000000cc").value())
                  .empty());
}

TEST_F(AdminReads, UsersWithFiltersAndRoleNames) {
  user(1, kTenantAdminReads, "ana@x.pk", "Ana Khan");
  // The count of 5000000000 does not fit in 32 bits, and the name holds a percent sign for the
  // search checks below.
  user(2, kTenantAdminReads, "bilal@x.pk", "Bilal 50% off", "suspended", false, 5000000000);
  user(3, kTenantAdminReads, "cara@x.pk", "Cara_Jones");
  user(4, kTenantAdminReads, "dead@x.pk", "Dead", "active", /*deleted=*/true);
  user(5, kOtherAdminReads, "other@x.pk", "Ana Other");
  role(10, kTenantAdminReads, "Cashier", "cashier");
  role(11, kTenantAdminReads, "Gone", "gone", /*deleted=*/true);
  role(12, kTenantAdminReads, "Clerk", "clerk");
  assign(20, kTenantAdminReads, 1, 10);
  assign(21, kTenantAdminReads, 1, 11);
  assign(22, kTenantAdminReads, 1, 12, /*deleted=*/true);
  assign(23, kTenantAdminReads, 2, 10);

  const auto check = holding({"user:list"});
  // A multiset leaves the order open but keeps duplicates, so a user returned twice, for instance
  // once per assigned role, would fail the comparison.
  auto emails = [&](persistence::identity::UserListFilter f) {
    std::multiset<std::string> out;
    for (const auto& u : users::list_users(ex(), check, kTenantAdminReads, f)) out.insert(u.email);
    return out;
  };
  using S = std::multiset<std::string>;
  EXPECT_EQ(emails({}), (S{"ana@x.pk", "bilal@x.pk", "cara@x.pk"}));
  EXPECT_EQ(emails({"suspended", std::nullopt}), (S{"bilal@x.pk"}));
  EXPECT_EQ(emails({"", std::nullopt}), S{});  // an empty status is still a condition
  // Unlike the empty status, an empty search text does not narrow the list.
  EXPECT_EQ(emails({std::nullopt, ""}), (S{"ana@x.pk", "bilal@x.pk", "cara@x.pk"}));
  EXPECT_EQ(emails({std::nullopt, "50%"}), (S{"bilal@x.pk"}));
  // No email or name contains 500. The stored attempt count does, so that column is not part of
  // the search.
  EXPECT_EQ(emails({std::nullopt, "500"}), S{});
  // Found through the full name Cara_Jones, as the email has no underscore.
  EXPECT_EQ(emails({std::nullopt, "a_J"}), (S{"cara@x.pk"}));
  EXPECT_EQ(emails({std::nullopt, "ANA"}), (S{"ana@x.pk"}));  // LIKE folds ASCII case
  // Both conditions must hold: all three emails contain x.pk, and the status then drops the
  // suspended user.
  EXPECT_EQ(emails({"active", "x.pk"}), (S{"ana@x.pk", "cara@x.pk"}));

  const auto ana = users::get_user(ex(), holding({"user:read"}), kTenantAdminReads, id(1));
  // Of Ana's three assignments only one counts: role 11 is deleted, and the assignment to role 12
  // is.
  EXPECT_EQ(ana.roles, std::vector<std::string>{"Cashier"});
  const auto bilal = users::get_user(ex(), holding({"user:read"}), kTenantAdminReads, id(2));
  // A count too large for the 32-bit field is held at its maximum of 2147483647 instead of
  // wrapping or failing the read.
  EXPECT_EQ(bilal.failed_login_attempts, 2147483647);
  EXPECT_EQ(
      records::write_text(users::get_user(ex(), holding({"user:read"}), kTenantAdminReads, id(3))),
      R"({"id":"0190b7a2-0000-7000-8000-000000000003","tenantId":"0190b7a2-0000-7000-8000-0000000000aa",)"
      R"("email":"cara@x.pk","fullName":"Cara_Jones","phone":null,"avatarUrl":null,"allLocations":false,)"
      R"("defaultLocationId":null,"roles":[],"status":"active","emailVerifiedAt":null,"lastLoginAt":null,)"
      R"("failedLoginAttempts":0,"lockedUntil":null,"version":0,"createdAt":"2025-01-01T00:00:00Z",)"
      R"("updatedAt":"2025-01-01T00:00:00Z"})");
  // Deleted, in another tenant and never inserted: all three give the same message.
  for (int n : {4, 5, 999}) {
    const auto e = foundation_error(
        [&] { users::get_user(ex(), holding({"user:read"}), kTenantAdminReads, id(n)); });
    EXPECT_EQ(e.message(), "Not found: User not found: " + id(n).to_string());
  }
}

TEST_F(AdminReads, TenantSettingsWithTheOwner) {
  // This read takes no permission check, unlike the other reads here.
  const auto read = [&] { return tenant::get_settings(ex(), kTenantAdminReads); };
  auto t = read();
  // Without an owner the stored settings come back as they are, including the old
  // tenantOwnerEmail, and no owner name is added.
  EXPECT_EQ(t.settings, (nlohmann::json{{"offline_grace_days", 7}, {"tenantOwnerEmail", "old@x"}}));
  EXPECT_TRUE(t.location_options.empty());

  user(1, kTenantAdminReads, "owner@x.pk", "Olive Owner");
  role(2, kTenantAdminReads, "Owner", "owner");
  assign(3, kTenantAdminReads, 1, 2);
  t = read();
  // The owner found through the role assignment wins over the stored address.
  EXPECT_EQ(t.settings["tenantOwnerEmail"], "owner@x.pk");
  EXPECT_EQ(t.settings["tenantOwnerName"], "Olive Owner");
  EXPECT_EQ(t.name, "Acme");

  // Settings that are not an object come back unchanged, owner or not.
  for (const char* stored : {"null", "[1,2]", "7", "\"text\""}) {
    ex().execute("UPDATE tenants SET settings = $1 WHERE id = $2",
                 {db::Value::text(stored), db::Value::text(kTenantAdminReads.to_string())});
    EXPECT_EQ(read().settings, nlohmann::json::parse(stored)) << stored;
  }

  // The owner's assignment deleted: no owner members.
  ex().execute("UPDATE tenants SET settings = '{}' WHERE id = $1",
               {db::Value::text(kTenantAdminReads.to_string())});
  // No condition is needed, as the assignment above is the only one in this test's database. The
  // user and the role stay live, so the missing link alone removes the owner members.
  ex().execute("UPDATE user_roles SET deleted_at = '2025-03-01 00:00:00'");
  EXPECT_EQ(read().settings, nlohmann::json::object());

  ex().execute("UPDATE tenants SET deleted_at = '2025-03-01 00:00:00' WHERE id = $1",
               {db::Value::text(kTenantAdminReads.to_string())});
  const auto e = foundation_error(read);
  EXPECT_EQ(e.variant(), FoundationError::Variant::NotFound);
  EXPECT_EQ(e.message(), "Not found: Tenant not found: " + kTenantAdminReads.to_string());
}

TEST_F(AdminReads, AuditLogUseCasesCheckFirstThenValidate) {
  domain::shared::ManualClock clock{Timestamp::from_utc(2024, 3, 5)};
  domain::shared::SystemIdGenerator ids;
  persistence::foundation::AuditLogRepository repo(ex(), clock, ids);
  // Day and hour of four entries: the first and the last second of 1 March, the start of 2 March
  // and noon on 4 March. They sit on the edges of a day to test where a date range begins and
  // ends.
  for (auto [d, h] : {std::pair{1u, 0u}, {1u, 23u}, {2u, 0u}, {4u, 12u}}) {
    auto e = domain::foundation::AuditLogEntry::create(clock, ids, kTenantAdminReads, std::nullopt,
                                                       "driver:update", "driver", std::nullopt,
                                                       std::nullopt, std::nullopt);
    // Set after creation, because the clock stands still at 5 March and each entry needs its own
    // time. Hour 23 becomes 23:59:59.
    e.performed_at = Timestamp::from_utc(2024, 3, d, h, h == 23 ? 59 : 0, h == 23 ? 59 : 0);
    repo.insert_on_connection(e);
  }
  const auto day = [](unsigned d) { return BusinessDate::from_ymd(2024, 3, d).value(); };
  const auto reader = holding({"audit:read"});

  // Both dates are inclusive: the single day takes in 00:00:00 and 23:59:59 but not midnight of 2
  // March, giving two entries.
  EXPECT_EQ(audit_logs::export_entries(repo, reader, kTenantAdminReads, day(1), day(1)).size(), 2u);
  EXPECT_EQ(
      audit_logs::export_entries(repo, reader, kTenantAdminReads, std::nullopt, day(2)).size(), 3u);
  EXPECT_EQ(
      audit_logs::export_entries(repo, reader, kTenantAdminReads, day(2), std::nullopt).size(), 2u);
  EXPECT_EQ(audit_logs::export_entries(repo, reader, kTenantAdminReads, std::nullopt, std::nullopt)
                .size(),
            4u);

  auto bad_range = foundation_error(
      [&] { audit_logs::export_entries(repo, reader, kTenantAdminReads, day(10), day(1)); });
  EXPECT_EQ(bad_range.message(), "Validation error: Invalid date range");
  // The range reaches to the end of its last day, and 9999-12-31 has no following day to bound it,
  // so it is refused as a validation error.
  auto no_next = foundation_error([&] {
    audit_logs::export_entries(repo, reader, kTenantAdminReads, std::nullopt,
                               BusinessDate::from_ymd(9999, 12, 31).value());
  });
  EXPECT_EQ(no_next.message(), "Validation error: Invalid end date");
  // The permission comes before the dates.
  auto denied = foundation_error(
      [&] { audit_logs::export_entries(repo, holding({}), kTenantAdminReads, day(10), day(1)); });
  EXPECT_EQ(denied.variant(), FoundationError::Variant::Unauthorized);

  persistence::foundation::AuditLogFilter filter;
  // One less than the four stored entries, so a further page remains and the cursor must be set.
  filter.limit = 3;
  const auto page = audit_logs::list(repo, reader, kTenantAdminReads, filter);
  ASSERT_EQ(page.entries.size(), 3u);
  // The newest entry comes first.
  EXPECT_EQ(page.entries[0].performed_at, Timestamp::from_utc(2024, 3, 4, 12));
  EXPECT_TRUE(page.next_cursor.has_value());
  // Listing checks the permission as well, even with a filter that was just accepted.
  EXPECT_EQ(foundation_error([&] {
              audit_logs::list(repo, holding({}), kTenantAdminReads, filter);
            }).variant(),
            FoundationError::Variant::Unauthorized);
}

}  // namespace
}  // namespace ferrovane::application::foundation
