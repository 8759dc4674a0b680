// The command frame on a real SQLCipher database with the real migrations:
// command context, branch scope, permission lookup and check, and the
// failure answers and events of a command.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "../../unit/desktop/commands/support.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/identity/permission_repository.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace cmd = ferrovane::desktop::commands;
namespace db = ferrovane::persistence::db;
namespace de = ferrovane::domain::errors;
using ferrovane::desktop::logging::Level;
using ferrovane::domain::shared::Uuid;
using ferrovane::testing::CapturedEvents;

namespace {

// The ids differ only in their last two digits, so a mix-up of tenant, user and branch shows in a
// comparison instead of passing by chance.
const Uuid kTenant = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819203").value();
const Uuid kUser = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819204").value();
const Uuid kBranch = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819205").value();
const Uuid kOtherBranch = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819206").value();

// One cached sign-in, as sign_in stores it. The defaults describe a user of kTenant who may act in
// every branch and holds no permission code. Tests override single fields with designated
// initializers, which C++ accepts only in declaration order, so moving a field here breaks the
// callers.
struct Profile {
  // Ids are kept as text, not as Uuid, so that a test can store upper-case digits or text that is
  // no id.
  std::string tenant_id = kTenant.to_string();
  std::string user_id = kUser.to_string();
  std::string permissions_json = "[]";
  // An int, not a bool: BranchScopeTable also stores 5 to show that a value other than 0 and 1
  // counts as all branches.
  int all_locations = 1;
  // No value is stored as SQL NULL, while an empty string stays text. The branch scope answers the
  // two with different failures.
  std::optional<std::string> default_location_id;
};

// Base of all three suites. Each test gets its own folder, migrated database and command state,
// and starts signed out: nothing is in the profile cache until the test calls sign_in.
class LocalDatabase : public ::testing::Test {
 protected:
  // The state must exist and know its file path before write_device_file runs, because that helper
  // takes the path from state_. The pool is shared between the fixture and the state, so what a
  // test writes through pool_ is what the commands read.
  void SetUp() override {
    db::SqliteOptions o;
    o.path = dir_ / "local.db";
    o.key_hex = std::string(64, 'a');
    pool_ = ferrovane::testing::open_migrated_sqlite(o, ferrovane::testing::Schema::SharedLocal);
    state_ = std::make_shared<cmd::CommandState>();
    state_->device_id_file = dir_ / "device_id";
    // The copy in memory equals the id in the file. It matters when the file cannot be read:
    // resolve_branch_scope then goes on with this value, while resolve_command_context fails.
    state_->device_id = "device-1";
    state_->db = pool_;
    write_device_file("device-1\n");
  }

  // Opening for output cuts the file to nothing first, so the content is replaced and not
  // appended. The stream is a temporary that closes at the end of the statement, so the text is on
  // disk before the next call reads it.
  void write_device_file(const std::string& content) {
    std::ofstream(state_->device_id_file, std::ios::binary) << content;
  }

  // Replaces whatever sign-in there was: the table is emptied first, so it holds exactly one row
  // afterwards. Later statements that read or update user_profile_cache without a WHERE clause
  // rely on that.
  void sign_in(const Profile& p) {
    pool_->execute("DELETE FROM user_profile_cache");
    // The row belongs to 'device-1', whatever the profile says. A session is therefore found only
    // while the device id file holds that id; with 'device-2' in the file the user counts as
    // signed out.
    pool_->execute(
        "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
        "full_name, role, "
        "roles_json, permissions_json, all_locations, default_location_id, "
        "access_token_expires_at, created_at, "
        "updated_at) VALUES ('device-1', $1, 'Shop', $2, 'a@b.c', 'Ayesha Khan', 'admin', '[]', "
        "$3, $4, $5, "
        "'2030-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {db::Value::text(p.tenant_id), db::Value::text(p.user_id),
         db::Value::text(p.permissions_json), db::Value::i64(p.all_locations),
         p.default_location_id ? db::Value::text(*p.default_location_id) : db::Value::null()});
  }

  // The e-mail is built from the user id, so users added with different ids also get different
  // addresses.
  void add_user(const Uuid& tenant, const Uuid& user) {
    pool_->execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
        "$2, $3, 'x', 'U', "
        "'active')",
        {db::Value::uuid(user), db::Value::uuid(tenant), db::Value::text(user.to_string() + "@x")});
  }

  // A role held by the user in `tenant` granting `codes`; returns the role id.
  Uuid grant(const Uuid& tenant, const Uuid& user, const std::vector<std::string>& codes,
             const Uuid& grant_tenant = Uuid{}) {
    // Every call makes a new role, even for the same user and codes. Two calls with role:read thus
    // give one user the same code through two roles. The role id doubles as the slug, which keeps
    // the slugs apart.
    const Uuid role = Uuid::new_v4();
    pool_->execute(
        "INSERT INTO roles (id, tenant_id, name, slug) VALUES ($1, $2, 'r', $3)",
        {db::Value::uuid(role), db::Value::uuid(tenant), db::Value::text(role.to_string())});
    pool_->execute(
        "INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ($1, $2, $3, $4)",
        {db::Value::uuid(Uuid::new_v4()), db::Value::uuid(tenant), db::Value::uuid(user),
         db::Value::uuid(role)});
    for (const auto& code : codes) {
      // A permission row that already has this code is reused, so roles granting the same code
      // share one permission id. Statements in the tests that soft-delete or select a permission
      // by its code then reach every role granting it.
      Uuid permission;
      if (auto row = pool_->fetch_optional("SELECT id FROM permissions WHERE code = $1",
                                           {db::Value::text(code)})) {
        permission = Uuid::parse(row->text("id")).value();
      } else {
        permission = Uuid::new_v4();
        pool_->execute(
            "INSERT INTO permissions (id, code, resource, action, description, category) VALUES "
            "($1, $2, 'r', 'a', "
            "'d', 'c')",
            {db::Value::uuid(permission), db::Value::text(code)});
      }
      // A nil grant_tenant means the role's own tenant. With another id only this link row carries
      // the foreign tenant, while the role and its assignment stay in `tenant`, which is the state
      // RoleTables needs for a grant that must not count.
      pool_->execute(
          "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) VALUES ($1, $2, "
          "$3, $4)",
          {db::Value::uuid(Uuid::new_v4()),
           db::Value::uuid(grant_tenant.is_nil() ? tenant : grant_tenant), db::Value::uuid(role),
           db::Value::uuid(permission)});
    }
    return role;
  }

  // Declared first and so destroyed last: the state and the pool, which use files in this folder,
  // are gone by then.
  ferrovane::testing::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  std::shared_ptr<cmd::CommandState> state_;
};

using CommandContextTest = LocalDatabase;
using PermissionLookup = LocalDatabase;
using CommandFrame = LocalDatabase;

TEST_F(CommandContextTest, SignedInUserWithAndWithoutLineBreak) {
  sign_in({});
  // Blanks, tabs and line breaks around the id are trimmed on both sides, so all three texts name
  // the same device and find the same profile row.
  for (const char* content : {"device-1", "device-1\n", "  device-1\r\n\t"}) {
    write_device_file(content);
    auto context = cmd::resolve_command_context(*state_);
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->tenant_id, kTenant);
    EXPECT_EQ(context->user_id, kUser);
    EXPECT_EQ(context->full_name, "Ayesha Khan");
  }
}

// The steps build on one another and their order matters. The profile table is renamed last,
// because sign_in would fail from then on.
TEST_F(CommandContextTest, Failures) {
  // No profile row: signed out.
  auto context = cmd::resolve_command_context(*state_);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error(), "No active session found");
  auto scope = cmd::resolve_branch_scope(*state_);
  ASSERT_FALSE(scope);
  EXPECT_EQ(scope.error(), "No active session found");

  // Upper-case hexadecimal digits are a valid id; text that is no id fails with the parser's text.
  sign_in({.tenant_id = "0190F5A2-6C1E-7A3B-9C4D-5E6F70819203"});
  EXPECT_TRUE(cmd::resolve_command_context(*state_));
  sign_in({.user_id = "not-a-uuid"});
  context = cmd::resolve_command_context(*state_);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error(), Uuid::parse("not-a-uuid").error());
  // Without this, the comparison above would also pass if the parser gave an empty text and the
  // user saw no reason at all.
  EXPECT_FALSE(context.error().empty());

  // Without the device-id file the context fails, the branch scope falls back to the id in memory.
  sign_in({});
  std::filesystem::remove(state_->device_id_file);
  context = cmd::resolve_command_context(*state_);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error(), "Failed to read device id");
  scope = cmd::resolve_branch_scope(*state_);
  ASSERT_TRUE(scope) << scope.error();
  // Two layers: the lookup succeeded, and the scope it gave is empty, which means no limit to one
  // branch. The default profile has all_locations = 1.
  EXPECT_FALSE(scope.value().has_value());

  // A device-id file that is not UTF-8 cannot be read either.
  write_device_file("device-1\xff");
  // The byte 0xff never occurs in valid UTF-8. The profile row for device-1 is still there, so the
  // failure comes from reading the file and not from the lookup.
  EXPECT_EQ(cmd::resolve_command_context(*state_).error(), "Failed to read device id");

  // A database that cannot be read.
  write_device_file("device-1");
  // Renaming the table makes the profile query itself fail, while the device id file and the
  // connection stay usable. This is a different failure from an empty table, which answers that
  // there is no session.
  pool_->execute("ALTER TABLE user_profile_cache RENAME TO profile_gone");
  context = cmd::resolve_command_context(*state_);
  ASSERT_FALSE(context);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the text
  // starts with this prefix. The rest is the database's own message, which the test does not pin
  // down.
  EXPECT_EQ(context.error().rfind("failed to read user profile cache: ", 0), 0u) << context.error();
}

// The device id is kept between calls, yet every change of its file is seen
// by the very next call: rewritten in place (also with a text of the same
// length, back to back), replaced by a renamed file as the program writes
// it, removed and made again, its folder moved away or removed and made again.
TEST_F(CommandContextTest, EveryChangeOfTheDeviceFileIsSeenByTheNextCall) {
  namespace fs = std::filesystem;
  // The id file gets a folder of its own, because the cases move and delete that folder while the
  // database, which lies directly in dir_, must stay in place.
  const fs::path folder = dir_ / "config";
  fs::create_directories(folder);
  state_->device_id_file = folder / "device_id";
  // Keeps the file and changes its content. 'device-1' and 'device-2' are both eight bytes long,
  // so a rewrite from one to the other does not show in the file size.
  const auto write = [&](const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  };
  // Puts a different file under the old name: the content is written beside it first and the
  // rename then takes the place of the existing file.
  const auto replace = [&](const std::string& content) {
    write(folder / "device_id.tmp", content);
    fs::rename(folder / "device_id.tmp", state_->device_id_file);
  };
  write(state_->device_id_file, "device-1");
  // One sign-in, for device-1, serves every case. The answer therefore tells which id was read:
  // device-1 gives the session, device-2 gives none, and a file that cannot be opened gives the
  // read failure.
  sign_in({});
  const std::string in = "signed in";
  const std::string out = "No active session found";
  const std::string unreadable = "Failed to read device id";
  struct Case {
    const char* change;
    std::function<void()> act;
    // A reference to one of the three texts above, which must outlive the table.
    const std::string& answer;
  };
  // A sequence, not independent cases: each change starts from what the one before left on disk.
  // Moving or dropping a row changes what the later ones test.
  const Case cases[] = {
      {"as it was", [] {}, in},
      {"rewritten in place", [&] { write(state_->device_id_file, "device-2"); }, out},
      {"rewritten back at once", [&] { write(state_->device_id_file, "device-1"); }, in},
      {"replaced by a renamed file", [&] { replace("device-2"); }, out},
      {"replaced back", [&] { replace(" device-1\n"); }, in},
      {"removed", [&] { fs::remove(state_->device_id_file); }, unreadable},
      {"made again", [&] { write(state_->device_id_file, "device-1"); }, in},
      {"folder moved away",
       [&] {
         // The old file still exists with device-1 in it, but under config-old. An id kept on the
         // strength of that file would still answer as signed in; the path itself now leads to an
         // empty folder.
         fs::rename(folder, dir_ / "config-old");
         fs::create_directories(folder);
       },
       unreadable},
      {"made in the new folder", [&] { write(state_->device_id_file, "device-2"); }, out},
      {"folder removed", [&] { fs::remove_all(folder); }, unreadable},
      {"folder and file made again",
       [&] {
         fs::create_directories(folder);
         write(state_->device_id_file, "device-1");
       },
       in},
      {"rewritten in the new folder", [&] { write(state_->device_id_file, "device-2"); }, out},
  };
  for (const auto& c : cases) {
    c.act();
    // The first call after the change, and one more from what it kept.
    for (int call = 0; call < 2; ++call) {
      const auto context = cmd::resolve_command_context(*state_);
      // A success is mapped to the text "signed in", so that one comparison covers both outcomes.
      // The second round must give the same answer as the first, failures included.
      EXPECT_EQ(context ? in : context.error(), c.answer) << c.change << ", call " << call;
    }
  }
}

TEST_F(CommandContextTest, BranchScopeTable) {
  struct Case {
    int all_locations;
    std::optional<std::string> default_location_id;
    std::optional<std::string> failure;
    std::optional<Uuid> scope;
  };
  // With all_locations other than 0 the default branch is not even parsed: "garbage" succeeds, and
  // 5 with a valid branch still gives no limit. With 0 a branch is required; NULL means none is
  // assigned, while an empty or unreadable text is an invalid assignment.
  const Case cases[] = {
      {1, std::nullopt, std::nullopt, std::nullopt},
      {1, "garbage", std::nullopt, std::nullopt},
      {0, std::nullopt, "This user has no branch assigned", std::nullopt},
      {0, "", "This user has an invalid branch assignment", std::nullopt},
      {0, "branch-7", "This user has an invalid branch assignment", std::nullopt},
      {0, kBranch.to_string(), std::nullopt, kBranch},
      {5, kBranch.to_string(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    sign_in({.all_locations = c.all_locations, .default_location_id = c.default_location_id});
    auto scope = cmd::resolve_branch_scope(*state_);
    if (c.failure) {
      ASSERT_FALSE(scope);
      EXPECT_EQ(scope.error(), *c.failure);
    } else {
      ASSERT_TRUE(scope) << scope.error();
      // Both sides are optionals, so an empty scope must match an expected empty one, and a branch
      // must match by its id.
      EXPECT_EQ(scope.value(), c.scope);
    }
  }
  // The result is an optional error, so an empty one means access is granted: either the user has
  // no branch limit, or the record is for the user's own branch.
  EXPECT_FALSE(cmd::check_branch_access(std::nullopt, kOtherBranch));
  EXPECT_FALSE(cmd::check_branch_access(kBranch, kBranch));
  EXPECT_EQ(cmd::check_branch_access(kBranch, kOtherBranch),
            (ferrovane::desktop::error::CommandError{
                "FORBIDDEN", "You can only create records for your own branch."}));
  // The user's own branch replaces the one asked for, without an error: asking for kOtherBranch
  // with scope kBranch filters by kBranch. Only a user without a limit gets the filter that was
  // requested.
  EXPECT_EQ(cmd::scoped_location_filter(kBranch, kOtherBranch), kBranch);
  EXPECT_EQ(cmd::scoped_location_filter(std::nullopt, kOtherBranch), kOtherBranch);
}

// The check asks for its one code; it must answer as looking the code up in
// the user's list of codes does, in every state of the role tables and the
// sign-in cache.
void expect_check_follows_the_codes(db::Executor& db, const Uuid& tenant, const Uuid& user,
                                    const char* state) {
  namespace id = ferrovane::persistence::identity;
  const auto codes = id::user_permission_codes(db, tenant, user);
  // The list mixes codes that some states grant with near misses: a cut-off code, one with a
  // trailing blank and one in upper case. These would show a check that matches by prefix, trims
  // its input or ignores case.
  for (const char* code : {"role:read", "audit:read", "tenant:delete", "cache:only", "role:rea",
                           "role:read ", "ROLE:READ"}) {
    const bool listed = std::find(codes.begin(), codes.end(), code) != codes.end();
    // The list is the reference and the single check is measured against it, so this helper needs
    // no expected values of its own. The callers verify the list separately.
    EXPECT_EQ(id::user_holds_permission(db, tenant, user, code), listed) << state << ": " << code;
  }
}

TEST_F(PermissionLookup, RoleTables) {
  namespace id = ferrovane::persistence::identity;
  expect_check_follows_the_codes(*pool_, kTenant, kUser, "no user");
  const Uuid other_tenant = Uuid::new_v4();
  add_user(kTenant, kUser);
  // Of the three roles made here this is the one with two codes. The withdrawal further down finds
  // it by count(*) = 2, so adding or removing a code in these grants would make that statement hit
  // a different role or none.
  grant(kTenant, kUser, {"role:read", "audit:read"});
  grant(kTenant, kUser, {"role:read"});
  // A grant recorded under another tenant does not count.
  grant(kTenant, kUser, {"tenant:delete"}, other_tenant);
  auto codes = id::user_permission_codes(*pool_, kTenant, kUser);
  // Sorted because the test sets no order for the codes. role:read comes from two roles but is
  // expected once, so codes from the role tables are free of duplicates.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"audit:read", "role:read"}));
  expect_check_follows_the_codes(*pool_, kTenant, kUser, "two roles");

  // A soft-deleted permission grants nothing.
  pool_->execute(
      "UPDATE permissions SET deleted_at = '2026-01-01T00:00:00Z' WHERE code = 'audit:read'");
  EXPECT_EQ(id::user_permission_codes(*pool_, kTenant, kUser),
            (std::vector<std::string>{"role:read"}));
  expect_check_follows_the_codes(*pool_, kTenant, kUser, "deleted permission");

  // With codes in the role tables, the sign-in cache is never read.
  sign_in({.permissions_json = R"(["cache:only"])"});
  EXPECT_EQ(id::user_permission_codes(*pool_, kTenant, kUser),
            (std::vector<std::string>{"role:read"}));
  expect_check_follows_the_codes(*pool_, kTenant, kUser, "codes and a cache");

  // A withdrawn grant: the other role still grants its code.
  pool_->execute(
      "UPDATE role_permissions SET deleted_at = '2026-01-01T00:00:00Z' WHERE permission_id = "
      "(SELECT id FROM permissions WHERE code = 'role:read') AND role_id = (SELECT role_id FROM "
      "role_permissions GROUP BY role_id HAVING count(*) = 2)");
  EXPECT_EQ(id::user_permission_codes(*pool_, kTenant, kUser),
            (std::vector<std::string>{"role:read"}));
  expect_check_follows_the_codes(*pool_, kTenant, kUser, "one grant withdrawn");

  // Soft-deleted assignments: the cached codes stand in, duplicates kept.
  pool_->execute("UPDATE user_roles SET deleted_at = '2026-01-01T00:00:00Z'");
  sign_in({.permissions_json = R"(["audit:read","audit:read"])"});
  // The cached list is returned as it stands. audit:read counts here although its permission row
  // was soft-deleted above: cached codes are not compared with the permissions table.
  EXPECT_EQ(id::user_permission_codes(*pool_, kTenant, kUser),
            (std::vector<std::string>{"audit:read", "audit:read"}));
  expect_check_follows_the_codes(*pool_, kTenant, kUser, "cache only");
}

TEST_F(PermissionLookup, CacheFallbackThatHoldsNothingUsable) {
  namespace id = ferrovane::persistence::identity;
  // An empty array, an object, null, an array of a number, a cut-off array, text after a complete
  // array and a bare string. None of them may throw or give a code; the user simply has no
  // permissions.
  for (const char* cached : {"[]", "{}", "null", "[1]", "[\"a\"", "[\"a\"] x", "\"a\""}) {
    sign_in({.permissions_json = cached});
    EXPECT_TRUE(id::user_permission_codes(*pool_, kTenant, kUser).empty()) << cached;
  }
  // No cache row for this user.
  EXPECT_TRUE(id::user_permission_codes(*pool_, kTenant, Uuid::new_v4()).empty());
}

// The cache holds exactly the code that is asked for, so falling back on it would let the check
// pass. An error in the role tables must therefore surface as an error and not be taken for a user
// without roles.
TEST_F(PermissionLookup, FailingRoleQueryIsARepositoryError) {
  sign_in({.permissions_json = R"(["role:read"])"});
  pool_->execute("ALTER TABLE permissions RENAME TO permissions_gone");
  try {
    ferrovane::persistence::identity::user_permission_codes(*pool_, kTenant, kUser);
    // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
    FAIL() << "expected a repository error";
  } catch (const de::AccessError& e) {
    EXPECT_EQ(e.variant(), de::AccessError::Variant::Repository);
    EXPECT_EQ(e.message().rfind("repository error: ", 0), 0u) << e.message();
  }
  // The check fails the same way, and does not fall back on the cache.
  try {
    ferrovane::application::rbac::check(*pool_, kTenant, kUser, "role:read");
    FAIL() << "expected a repository error";
  } catch (const de::AccessError& e) {
    EXPECT_EQ(e.variant(), de::AccessError::Variant::Repository);
  }
}

TEST_F(PermissionLookup, CheckComparesCodesByteForByte) {
  namespace rbac = ferrovane::application::rbac;
  // No role is granted, so these cached codes are the ones that count. One differs from the code
  // asked for in its first letter, one by a trailing blank, and system:admin does not stand for
  // other codes.
  sign_in({.permissions_json =
               R"(["system:admin","Expense_category:create","expense_category:create "])"});
  try {
    rbac::check(*pool_, kTenant, kUser, "expense_category:create");
    FAIL() << "expected a refusal";
  } catch (const de::AccessError& e) {
    EXPECT_EQ(e.variant(), de::AccessError::Variant::PermissionDenied);
    EXPECT_EQ(e.message(), "permission denied: requires expense_category:create");
  }
  // Shows that the cached list was really in use, so the refusal above came from the comparison
  // and not from an unread cache.
  EXPECT_NO_THROW(rbac::check(*pool_, kTenant, kUser, "system:admin"));
}

// The permission and the branch limit are settled by the frame before the use case runs, so
// create_customer finds its branch in run.scope and has no permission check of its own.
constexpr cmd::FrameSpec kCreateCustomer{"desktop_app_lib::commands::trading::customers",
                                         cmd::Area::Trading, "customer:create", true};

// A small command that can end in each way the frame must answer: a refusal by branch, a domain
// error, or a result. It reports failures by throwing, and run_frame turns them into the answer
// and the event.
cmd::Answer create_customer(cmd::Engine& engine, const cmd::Call& call,
                            std::shared_ptr<const cmd::CommandState> state, Uuid location_id) {
  (void)engine;
  return cmd::run_frame(kCreateCustomer, call.name, *state, [&](cmd::FrameRun& run) -> std::string {
    // Throws the CommandError itself, whose code and message reach the caller unchanged. A domain
    // error such as the one below is translated by area first: "name is required" becomes
    // "Validation error: name is required".
    if (auto refused = cmd::check_branch_access(run.scope, location_id)) throw *refused;
    if (location_id == kOtherBranch)
      throw de::TradingError(de::TradingError::Variant::Validation, "name is required");
    // The body returns finished JSON text, not a plain string, so dump adds the quotation marks:
    // the answer is "Ayesha Khan" with the quotes included.
    return nlohmann::json(run.context.full_name).dump();
  });
}

// Binds the command name to the function and says where its later arguments come from: the state
// from the engine's services, and location_id from the required key locationId, parsed as a Uuid.
// A failure in this binding ends the call before create_customer is entered.
constexpr std::array kFrameTable{
    cmd::task<&create_customer, cmd::State<"state">, cmd::Req<"locationId", Uuid>>(
        "trading_create_customer"),
};

TEST_F(CommandFrame, AnswersAndFailureEvents) {
  cmd::Engine engine(kFrameTable, cmd::EngineServices{[this] { return state_; }}, 2);
  // Sends one command through the engine, with a collector of its own, so that one() can refer
  // only to the answer of this call.
  auto call = [&](const Uuid& location) {
    ferrovane::testing::Answers answers;
    EXPECT_TRUE(engine.invoke_dispatcher(answers.call(
        "trading_create_customer", nlohmann::json{{"locationId", location.to_string()}})));
    return answers.one();
  };
  struct Case {
    std::function<void()> arrange;
    Uuid location;
    std::string answer;
    bool ok;
  };
  // Sign-ins carry over from case to case. Case 3 grants the code and limits the user to kBranch,
  // then asks for kOtherBranch and is refused; case 4 changes nothing, asks for kBranch and
  // succeeds. Case 1 lacks both branch and permission and gets the branch failure, so the branch
  // is settled before the permission.
  const Case cases[] = {
      {[] {}, kBranch, R"({"code":"INTERNAL","message":"No active session found"})", false},
      {[&] { sign_in({.all_locations = 0}); }, kBranch,
       R"({"code":"INTERNAL","message":"This user has no branch assigned"})", false},
      {[&] { sign_in({.all_locations = 0, .default_location_id = kBranch.to_string()}); }, kBranch,
       R"({"code":"FORBIDDEN","message":"Unauthorized: customer:create"})", false},
      {[&] {
         sign_in({.permissions_json = R"(["customer:create"])",
                  .all_locations = 0,
                  .default_location_id = kBranch.to_string()});
       },
       kOtherBranch,
       R"({"code":"FORBIDDEN","message":"You can only create records for your own branch."})",
       false},
      {[] {}, kBranch, R"("Ayesha Khan")", true},
      {[&] { sign_in({.permissions_json = R"(["customer:create"])"}); }, kOtherBranch,
       R"({"code":"VALIDATION","message":"Validation error: name is required"})", false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    cases[i].arrange();
    // Starts after the arrangement, so only what the command itself writes is counted.
    CapturedEvents events;
    auto a = call(cases[i].location);
    EXPECT_EQ(a.ok, cases[i].ok) << "case " << i;
    EXPECT_EQ(a.json_text, cases[i].answer) << "case " << i;
    auto errors = events.at(Level::error);
    if (cases[i].ok) {
      EXPECT_TRUE(errors.empty()) << "case " << i;
      continue;
    }
    ASSERT_EQ(errors.size(), 1u) << "case " << i;
    EXPECT_EQ(errors[0].target, "desktop_app_lib::commands::trading::customers");
    EXPECT_EQ(errors[0].span, "trading_create_customer");
    // The event has no message text; the failure is carried by its field "error".
    EXPECT_EQ(errors[0].message, "");
    const auto record = nlohmann::json::parse(cases[i].answer);
    // The expected text is derived from the answer, which ties the event to what the caller was
    // told. Case 2, for instance, gives "[FORBIDDEN]: Unauthorized: customer:create".
    EXPECT_EQ(errors[0].field("error"), "[" + record["code"].get<std::string>() +
                                            "]: " + record["message"].get<std::string>());
  }
}

// Nobody is signed in here, yet the answer speaks of the argument: arguments are bound before the
// frame looks for a session. The answer is a bare JSON string and not a record with code and
// message, and no event is written at any level.
TEST_F(CommandFrame, ArgumentFailureWritesNoEvent) {
  cmd::Engine engine(kFrameTable, cmd::EngineServices{[this] { return state_; }}, 1);
  CapturedEvents events;
  ferrovane::testing::Answers answers;
  ASSERT_TRUE(
      engine.invoke_dispatcher(answers.call("trading_create_customer", nlohmann::json::object())));
  EXPECT_EQ(
      answers.one().json_text,
      nlohmann::json("invalid args `locationId` for command `trading_create_customer`: command "
                     "trading_create_customer missing required key locationId")
          .dump());
  EXPECT_TRUE(events.all().empty());
}

TEST_F(CommandFrame, PermissionDeniedTextPerArea) {
  sign_in({});  // signed in, no codes granted anywhere
  struct Case {
    cmd::Area area;
    std::string code;
    std::string message;
  };
  const std::string unexpected =
      "An unexpected error occurred. Please contact support if this persists.";
  // The same refusal for the same code, told apart only by the area of the command. Two areas hide
  // it behind a general text, App passes the permission check's own message on, and the others
  // differ in the capital letter of "unauthorized", which is part of the expected answer.
  const Case cases[] = {
      {cmd::Area::Foundation, "UNAUTHORIZED", unexpected},
      {cmd::Area::Catalog, "UNAUTHORIZED", unexpected},
      {cmd::Area::Inventory, "FORBIDDEN", "Unauthorized: x:do"},
      {cmd::Area::Trading, "FORBIDDEN", "Unauthorized: x:do"},
      {cmd::Area::Hr, "FORBIDDEN", "unauthorized: x:do"},
      {cmd::Area::Finance, "FORBIDDEN", "unauthorized: x:do"},
      {cmd::Area::Returns, "FORBIDDEN", "Unauthorized: x:do"},
      {cmd::Area::Logistics, "FORBIDDEN", "Unauthorized: x:do"},
      {cmd::Area::Governance, "FORBIDDEN", "unauthorized: x:do"},
      {cmd::Area::CustomerPrograms, "FORBIDDEN", "unauthorized: x:do"},
      {cmd::Area::App, "FORBIDDEN", "permission denied: requires x:do"},
  };
  for (const auto& c : cases) {
    const cmd::FrameSpec spec{"desktop_app_lib::commands::test", c.area, "x:do"};
    bool ran = false;
    auto answer = cmd::run_frame(spec, "test_command", *state_, [&](cmd::FrameRun&) -> std::string {
      ran = true;
      return "null";
    });
    // The body sets this flag as its first act, so a false value proves that the refusal came
    // before any of the use case ran.
    EXPECT_FALSE(ran);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json_text,
              ferrovane::desktop::error::serialize_command_error({c.code, c.message}))
        << static_cast<int>(c.area);
  }
}

// A write opens its frame inside its own transaction: the session, the
// branch and the permission are read there, yet it answers every refusal as
// the read frame does, before the recovery flag and before its body runs,
// and a refused write leaves nothing written and the database free.
TEST_F(CommandFrame, AWriteRefusesAsTheReadFrameDoesAndWritesNothing) {
  const cmd::FrameSpec spec{"desktop_app_lib::commands::trading::customers", cmd::Area::Trading,
                            "customer:create", true};
  // Inserts the row on first use and flips the flag afterwards, since tenant and device form the
  // key of the conflict. Both must match the signed-in session for the write to see the flag.
  const auto recovering = [&](bool on) {
    pool_->execute(
        "INSERT INTO device_sync_state (tenant_id, device_id, updated_at, recovery_active) VALUES "
        "($1, 'device-1', '2026-01-01T00:00:00Z', $2) ON CONFLICT (tenant_id, device_id) DO "
        "UPDATE SET recovery_active = excluded.recovery_active",
        {db::Value::text(kTenant.to_string()), db::Value::i64(on ? 1 : 0)});
  };
  struct Case {
    std::function<void()> arrange;
    std::string answer;  // "" when the body runs
  };
  // State carries over again. In case 2 recovery is already on but the code is not granted, and
  // the permission refusal wins. Case 3 grants the code and meets the flag; case 4 only clears the
  // flag, and the write goes through with the sign-in of case 3.
  const Case cases[] = {
      {[] {}, R"({"code":"INTERNAL","message":"No active session found"})"},
      {[&] { sign_in({.all_locations = 0}); },
       R"({"code":"INTERNAL","message":"This user has no branch assigned"})"},
      {[&] {
         sign_in({});
         recovering(true);
       },
       R"({"code":"FORBIDDEN","message":"Unauthorized: customer:create"})"},
      {[&] { sign_in({.permissions_json = R"(["customer:create"])"}); },
       R"({"code":"SYNC_RECOVERY_ACTIVE","message":")" + std::string(cmd::kRecoveryActiveText) +
           R"("})"},
      {[&] { recovering(false); }, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    cases[i].arrange();
    bool ran = false;
    const auto written = cmd::run_write(
        spec, "trading_create_customer", *state_,
        [&](cmd::FrameRun& run, cmd::CommandWrite& write) -> std::string {
          ran = true;
          // The mark that the checks below look for. It goes through the write's own transaction,
          // so it is visible afterwards only if that transaction was committed.
          write.tx().execute("UPDATE user_profile_cache SET tenant_name = 'Changed'");
          return nlohmann::json(run.context.full_name).dump();
        });
    const bool refused = !cases[i].answer.empty();
    EXPECT_EQ(ran, !refused) << "case " << i;
    EXPECT_EQ(written.json_text, refused ? cases[i].answer : R"("Ayesha Khan")") << "case " << i;
    if (refused) {
      const auto read = cmd::run_frame(spec, "trading_create_customer", *state_,
                                       [](cmd::FrameRun&) -> std::string { return "null"; });
      // The recovery flag is the write's own refusal: the read frame has none.
      if (i < 3) {
        EXPECT_EQ(read.json_text, written.json_text) << "case " << i;
      }
      // Nothing written, and the write lock is free for the next writer.
      auto next = pool_->begin();
      EXPECT_EQ(next.fetch_one("SELECT COUNT(*) AS n FROM user_profile_cache WHERE tenant_name "
                               "= 'Changed'")
                    .i64("n"),
                0)
          << "case " << i;
      // Ends the transaction before the next case, whose arrangement writes through the same pool.
      next.commit();
    }
  }
  // The last case ran its body, and its change is read here outside the write: a successful write
  // commits on its own, without the body asking for it.
  EXPECT_EQ(pool_->fetch_one("SELECT tenant_name FROM user_profile_cache").text("tenant_name"),
            "Changed");
}

// A read frame reads the session, the permission and the use case's own
// statements in one read transaction: a change committed meanwhile by
// another connection is not seen inside it, and is seen by the next command
// (the transaction ended with the frame). It refuses exactly as the plain
// frame does, without a database too, and a use case that writes through
// it fails rather than answering as if its change were kept.
TEST_F(CommandFrame, AReadFrameReadsOneStateOfTheFileAndRefusesAsTheFrameDoes) {
  const cmd::FrameSpec spec{"desktop_app_lib::commands::test", cmd::Area::CustomerPrograms,
                            "x:read"};
  // Run through both kinds of frame, it tells them apart: run.reads is null in a plain frame and
  // points to the open transaction in a read frame. It queries the name afresh instead of taking
  // it from run.context, which was filled before the body started.
  const auto body = [](cmd::FrameRun& run) -> std::string {
    if (run.reads == nullptr) return "\"no transaction\"";
    return nlohmann::json(
               run.reads->fetch_one("SELECT full_name FROM user_profile_cache").text("full_name"))
        .dump();
  };
  struct Case {
    std::function<void()> arrange;
    std::string answer;
  };
  const Case cases[] = {
      {[] {}, R"({"code":"INTERNAL","message":"No active session found"})"},
      {[&] { sign_in({}); }, R"({"code":"FORBIDDEN","message":"unauthorized: x:read"})"},
      {[&] { sign_in({.permissions_json = R"(["x:read"])"}); }, R"("Ayesha Khan")"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    cases[i].arrange();
    EXPECT_EQ(cmd::run_read(spec, "test_command", *state_, body).json_text, cases[i].answer)
        << "case " << i;
    // The first two cases are refused before the body runs, so both frames must give the same
    // text. In the third the body runs, and the plain frame reports that it has no transaction.
    EXPECT_EQ(cmd::run_frame(spec, "test_command", *state_, body).json_text,
              i < 2 ? cases[i].answer : R"("no transaction")")
        << "case " << i;
  }

  // Another connection renames the user after the frame has read the session
  // (on a file in the program's journal mode, where a reader and a writer
  // do not wait for each other).
  db::SqliteOptions o;
  o.path = dir_ / "wal.db";
  o.key_hex = std::string(64, 'a');
  o.journal_mode = "WAL";
  // The pool and the state's copy of it must be changed together: sign_in writes through pool_,
  // while the frames read through state_->db. The new file starts without a profile, hence the
  // sign-in that follows.
  pool_ = ferrovane::testing::open_migrated_sqlite(o, ferrovane::testing::Schema::SharedLocal);
  state_->db = pool_;
  sign_in({.permissions_json = R"(["x:read"])"});
  // A connection outside the pool, opened on the same file with the same key, so its change comes
  // from a separate writer.
  auto other = db::SqliteConnection::open(o);
  std::string inside;
  const auto read = cmd::run_read(spec, "test_command", *state_, [&](cmd::FrameRun& run) {
    // Committed at once, while the read transaction is open. In WAL mode a reader keeps the state
    // of its first read, and the frame has already read the session by now, so the query on the
    // next line still finds the old name.
    other->execute("UPDATE user_profile_cache SET full_name = 'Renamed'");
    inside = run.reads->fetch_one("SELECT full_name FROM user_profile_cache").text("full_name");
    return nlohmann::json(run.context.full_name).dump();
  });
  EXPECT_EQ(read.json_text, R"("Ayesha Khan")");
  // This is the real proof of one consistent state. The answer checked above comes from
  // run.context, which was read before the rename and would hold the old name in any case.
  EXPECT_EQ(inside, "Ayesha Khan");
  EXPECT_EQ(cmd::run_read(spec, "test_command", *state_, body).json_text, R"("Renamed")");

  // A use case that writes through the read transaction fails the command,
  // and nothing of its write is kept.
  const auto wrote = cmd::run_read(spec, "test_command", *state_, [](cmd::FrameRun& run) {
    // The body goes on to return normally, so the failure expected below is raised by the frame,
    // which notices the write, and not by the use case.
    run.reads->execute("UPDATE user_profile_cache SET full_name = 'Written'");
    return std::string("null");
  });
  EXPECT_FALSE(wrote.ok);
  EXPECT_EQ(wrote.json_text, ferrovane::desktop::error::serialize_command_error(
                                 {"INTERNAL", std::string(cmd::kReadFrameWroteText)}));
  // Still the name from the other connection: the attempted 'Written' was rolled back, and the
  // pool is usable for the next command.
  EXPECT_EQ(cmd::run_read(spec, "test_command", *state_, body).json_text, R"("Renamed")");

  // Without a database.
  auto no_db = std::make_shared<cmd::CommandState>(*state_);
  // Only the copy loses its database; the fixture's state keeps its own pointer to the pool.
  no_db->db.reset();
  EXPECT_EQ(cmd::run_read(spec, "test_command", *no_db, body).json_text,
            cmd::run_frame(spec, "test_command", *no_db, body).json_text);
  // The comparison above would also hold if both frames succeeded, so the failure is asserted
  // separately.
  EXPECT_FALSE(cmd::run_read(spec, "test_command", *no_db, body).ok);
}

TEST_F(CommandFrame, OnlineGuardWithoutCloudClientIsOffline) {
  // The user holds the code the command asks for, so the refusal can only come from the online
  // guard. The fixture never gives the state a cloud client.
  sign_in({.permissions_json = R"(["user:create"])"});
  CapturedEvents events;
  const cmd::FrameSpec spec{"desktop_app_lib::commands::foundation::users",
                            cmd::Area::App,
                            "user:create",
                            false,
                            true,
                            true};
  bool ran = false;
  auto answer =
      cmd::run_frame(spec, "foundation_create_user", *state_, [&](cmd::FrameRun&) -> std::string {
        ran = true;
        return "null";
      });
  EXPECT_FALSE(ran);
  EXPECT_EQ(
      answer.json_text,
      R"({"code":"OFFLINE","message":"This action requires an active internet connection and valid session."})");
  auto warnings = events.at(Level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  // The caller gets a general text about the connection; the actual cause is written only to the
  // log, as a warning and not as an error.
  EXPECT_EQ(warnings[0].message,
            "ensure_online failed: Internal(\"cloud client not available in this build\")");
}

TEST_F(CommandFrame, UseCaseRunsInItsExecuteSpanInsideTheCommandSpan) {
  sign_in({.permissions_json = R"(["customer:create"])"});
  constexpr cmd::FrameSpec spec{"desktop_app_lib::commands::trading::customers",
                                cmd::Area::Trading};
  ferrovane::testing::LogCapture logs;
  const auto answer = cmd::run_frame(
      spec, "trading_update_customer", *state_,
      [&](cmd::FrameRun& run) -> std::string {
        // Opens the "execute" span for the length of the inner function. The throw stands after
        // this call on purpose: by then that span is closed and the command's span is still open.
        cmd::execute_use_case(
            run, "ferrovane_application::use_cases::trading::customers::update", [] {
              ferrovane::desktop::logging::write(
                  Level::info, "ferrovane_application::use_cases::trading::customers::update",
                  "inside");
            });
        throw de::TradingError(de::TradingError::Variant::Validation, "name is required");
      },
      {{"id", "c-1"}, {"tenant_id", ""}});
  EXPECT_FALSE(answer.ok);

  const auto inside = logs.with_message("inside");
  ASSERT_EQ(inside.size(), 1u);
  const auto& spans = inside[0].spans;
  // Spans are listed from the outermost to the innermost: index 0 is the command, index 1 the use
  // case.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].name, "trading_update_customer");
  EXPECT_EQ(spans[0].target, "desktop_app_lib::commands::trading::customers");
  EXPECT_EQ(spans[0].field("id"), "c-1");
  EXPECT_EQ(spans[1].name, "execute");
  EXPECT_EQ(spans[1].target, "ferrovane_application::use_cases::trading::customers::update");
  // The caller of execute_use_case passes no ids. The span takes tenant and user from the context
  // that the frame resolved at the start of the command.
  EXPECT_EQ(spans[1].field("tenant_id"), kTenant.to_string());
  EXPECT_EQ(spans[1].field("user_id"), kUser.to_string());
  EXPECT_EQ(inside[0].field("span"), "execute");

  // The failure is written once, in the command's span, after the use case's span has closed.
  std::vector<ferrovane::platform::logging::Record> failures;
  for (const auto& r : logs.records()) {
    if (r.level == ferrovane::platform::logging::Level::error) failures.push_back(r);
  }
  ASSERT_EQ(failures.size(), 1u);
  // One span instead of two shows that the failure was written outside the use case's span but
  // before the command's span closed.
  ASSERT_EQ(failures[0].spans.size(), 1u);
  EXPECT_EQ(failures[0].spans[0].name, "trading_update_customer");
  EXPECT_EQ(failures[0].field("error"), "[VALIDATION]: Validation error: name is required");
  // The body left by an exception, and still no span remains open that later log records would be
  // filed under.
  EXPECT_TRUE(ferrovane::platform::logging::current_spans().empty());
}

}  // namespace
