// Audit-log screen entries on a migrated SQLCipher database: actor names and
// roles from the users tables, record references from the document tables,
// the title-case labels and the recorded fields.
#include "desktop/commands/sync/audit_log_labels.hpp"

#include <gtest/gtest.h>

#include "persistence/db/binders.hpp"
#include "records/record.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::desktop::commands::sync::audit_log {
namespace {

using domain::foundation::AuditLogEntry;
using domain::shared::Timestamp;
using domain::shared::Uuid;
namespace db = persistence::db;

// Two tenants, so that a lookup for the first can be shown not to reach rows of the second.
const Uuid kTenant = Uuid::parse("0190b7a2-0000-7000-8000-0000000000aa").value();
const Uuid kOther = Uuid::parse("0190b7a2-0000-7000-8000-0000000000bb").value();
// Puts n, in decimal and padded to twelve digits, in the last group, so id(30) ends in
// 000000000030. A negative n would put a minus sign there and not parse.
Uuid id(int n) {
  return Uuid::parse(fmt::format("0190b7a2-0000-7000-8000-{:012d}", n)).value();
}
db::Value text_id(int n) {
  return db::Value::text(id(n).to_string());
}

// Every row gets the same entry id and time, so results can be told apart only by their position.
// The extra 250 milliseconds make the written time end in .250.
AuditLogEntry row(std::optional<Uuid> user, std::string action, std::string type,
                  std::optional<Uuid> resource,
                  std::optional<nlohmann::json> after = std::nullopt) {
  AuditLogEntry e;
  e.id = id(9000);
  e.tenant_id = kTenant;
  e.user_id = user;
  e.action = std::move(action);
  e.resource_type = std::move(type);
  e.resource_id = resource;
  e.after_state = std::move(after);
  e.performed_at = Timestamp::from_utc(2024, 3, 5, 14, 7, 9).plus(std::chrono::milliseconds(250));
  return e;
}

TEST(AuditLogLabels, TitleFormsAndFields) {
  struct Case {
    std::string_view in, out;
  };
  // Runs of underscores and spaces part words without leaving empty ones. Only a word's first
  // character is raised, and it may grow: ßx becomes SSx, while the ß inside straße stays.
  for (auto [in, out] : std::initializer_list<Case>{{"sales_order", "Sales Order"},
                                                    {"__a  b_", "A B"},
                                                    {"", ""},
                                                    {"straße_öl", "Straße Öl"},
                                                    {"ßx", "SSx"}}) {
    EXPECT_EQ(snake_to_title(in), out) << in;
  }
  // Fixed labels are looked up by the exact code, so Advance:Cancel misses the one for
  // advance:cancel and falls back. The fallback titles what follows the last colon:
  // inventory:adjust:update_note gives Update Note.
  for (auto [in, out] :
       std::initializer_list<Case>{{"advance:cancel", "Salary Advance Cancelled"},
                                   {"evaluation:bulk_upsert_day", "Evaluation Saved"},
                                   {"product:adjust_price", "Adjust Price"},
                                   {"inventory:adjust:update_note", "Update Note"},
                                   {"stock_take", "Stock Take"},
                                   {"Advance:Cancel", "Cancel"}}) {
    EXPECT_EQ(screen_action_label(in), out) << in;
  }
  // Three bookkeeping keys are dropped, leaving two fields. They come out as amount, then name,
  // because a nlohmann::json object keeps its keys sorted, not in the order written here.
  const auto fields = entry_fields(nlohmann::json{
      {"id", "x"}, {"tenant_id", "t"}, {"version", 3}, {"name", "Cement"}, {"amount", "12.5000"}});
  ASSERT_EQ(fields.size(), 2u);
  // Only the server side is filled and changed is false, unlike the export entry, which repeats
  // the value on both sides and marks it changed.
  EXPECT_EQ(
      fields[0].dump(),
      R"({"changed":false,"label":"amount","localValue":null,"serverValue":"12.5000","type":"string"})");
  EXPECT_EQ(fields[1]["label"], "name");
  EXPECT_TRUE(entry_fields(nlohmann::json::array({1})).empty());
  EXPECT_TRUE(entry_fields(std::nullopt).empty());
}

// Seeds the tables that names, roles and references are read from. GoogleTest builds a new fixture
// for each test, so SetUp runs again before each one. The numbers passed to the helpers become row
// ids through id().
class AuditLogLabelsDb : public ::testing::Test {
 protected:
  // Rows are inserted after the ones they point to: tenants first, users and roles before their
  // links, and the customer before its quotation.
  void SetUp() override {
    testing::insert_tenant(ex(), kTenant);
    testing::insert_tenant(ex(), kOther);
    user(1, "Vovoz Doror Vuvoz");
    user(2, "Deleted Person", true);
    role(10, "Cashier");
    role(11, "Accountant");
    // User 1 holds two roles, but an entry shows one. The test below expects Accountant, not the
    // role linked first.
    assign(20, 1, 10);
    assign(21, 1, 11);
    customer(30, kTenant, "Bilal Traders");
    customer(31, kOther, "Elsewhere");
    quotation(40, kTenant, 30, "QT-2024-00012", true);
  }
  db::Executor& ex() { return *db_.pool; }
  // A deleted user keeps its row and only gets a deleted_at value. Otherwise a null typed as text
  // is bound, so the statement has five values in both cases.
  void user(int n, const std::string& name, bool deleted = false) {
    ex().execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status, deleted_at) "
        "VALUES ($1, $2, $3, 'x', $4, 'active', $5)",
        {text_id(n), db::Value::text(kTenant.to_string()),
         db::Value::text(std::to_string(n) + "@x"), db::Value::text(name),
         deleted ? db::Value::text("2025-01-01") : db::Value::null(db::ValueKind::text)});
  }
  void role(int n, const std::string& name) {
    // The third value is bound once and used twice, so the slug equals the name and three values
    // fill four columns.
    ex().execute("INSERT INTO roles (id, tenant_id, name, slug) VALUES ($1, $2, $3, $3)",
                 {text_id(n), db::Value::text(kTenant.to_string()), db::Value::text(name)});
  }
  void assign(int n, int user_n, int role_n) {
    ex().execute(
        "INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ($1, $2, $3, $4)",
        {text_id(n), db::Value::text(kTenant.to_string()), text_id(user_n), text_id(role_n)});
  }
  void customer(int n, const Uuid& tenant, const std::string& name) {
    ex().execute("INSERT INTO customers (id, tenant_id, code, name) VALUES ($1, $2, $3, $4)",
                 {text_id(n), db::Value::text(tenant.to_string()),
                  db::Value::text("C" + std::to_string(n)), db::Value::text(name)});
  }
  // The creator is fixed to user 1, who must therefore exist before any quotation is inserted.
  void quotation(int n, const Uuid& tenant, int customer_n, const std::string& number,
                 bool deleted) {
    ex().execute(
        "INSERT INTO quotations (id, tenant_id, quote_number, customer_id, quote_date, "
        "valid_until, created_by, "
        "deleted_at) VALUES ($1, $2, $3, $4, '2024-03-01', '2024-03-31', $5, $6)",
        {text_id(n), db::Value::text(tenant.to_string()), db::Value::text(number),
         text_id(customer_n), text_id(1),
         deleted ? db::Value::text("2025-01-01") : db::Value::null(db::ValueKind::text)});
  }

  testing::MigratedSqlite db_;
};

TEST_F(AuditLogLabelsDb, ActorsAndReferences) {
  std::vector<AuditLogEntry> rows{
      row(id(1), "quotation:create", "quotation",
          id(40)),  // soft-deleted quotation keeps its number
      row(std::nullopt, "customer:update", "customer", id(30)),  // no user: System
      row(id(2), "customer:update", "customer",
          id(31)),  // deleted user; customer of another tenant
      row(id(1), "delivery:dispatch", "delivery",
          id(40)),  // a label is found by id whatever the type
      row(id(1), "settings:update", "tenant_settings", std::nullopt),
  };
  // Entries come back in the order of the rows, which the checks by index below rely on.
  const auto out = resolve_resource_labels(rows, ex(), kTenant);
  ASSERT_EQ(out.size(), 5u);

  // Comparing the written text fixes the key names and their order as well as the values. The row
  // has no recorded state, so fields is an empty list and not null.
  EXPECT_EQ(
      records::write_text(out[0]),
      R"({"id":"0190b7a2-0000-7000-8000-000000009000","occurredAt":"2024-03-05 14:07:09.250 UTC",)"
      R"("actorName":"Vovoz Doror Vuvoz","actorInitials":"VD","actorRole":"Accountant",)"
      R"("actionCode":"quotation:create","actionLabel":"Create","entityType":"Quotation",)"
      R"("recordReference":"QT-2024-00012","fields":[]})");
  EXPECT_EQ(out[1].actor_name, "System");
  EXPECT_EQ(out[1].actor_initials, "SY");
  EXPECT_EQ(out[1].actor_role, std::nullopt);
  EXPECT_EQ(out[1].record_reference, "Bilal Traders");
  // A deleted user's name is not shown. An id's text has 36 characters, so cutting at 28 leaves
  // the last eight, here 00000002.
  EXPECT_EQ(out[2].actor_name, "User \u2026" + id(2).to_string().substr(28));
  // The initials are taken from the fallback name, whose two words start with U and the ellipsis.
  EXPECT_EQ(out[2].actor_initials, "U\u2026");
  // Customer 31 exists but belongs to the other tenant, so its id is shown and its name does not
  // leak into this tenant's log.
  EXPECT_EQ(out[2].record_reference, id(31).to_string());
  EXPECT_EQ(out[3].record_reference, "QT-2024-00012");
  // With no resource id there is nothing to look up. The reference keeps the raw type, while
  // entity_type gets the title form.
  EXPECT_EQ(out[4].record_reference, "tenant_settings");
  EXPECT_EQ(out[4].entity_type, "Tenant Settings");

  // Both role links gone: no role.
  ex().execute("UPDATE user_roles SET deleted_at = '2025-01-01'");
  EXPECT_EQ(resolve_resource_labels({rows[0]}, ex(), kTenant)[0].actor_role, std::nullopt);
  EXPECT_TRUE(resolve_resource_labels({}, ex(), kTenant).empty());
}

TEST_F(AuditLogLabelsDb, AFailingLabelTableFallsBackForThatTableOnly) {
  // Makes the quotation lookup fail outright instead of finding nothing. The failure must not
  // escape the call: the quotation's reference becomes its id, and the customer and actor lookups
  // still give their names.
  ex().execute("DROP TABLE quotations");
  const auto out = resolve_resource_labels({row(id(1), "quotation:create", "quotation", id(40)),
                                            row(id(1), "customer:update", "customer", id(30))},
                                           ex(), kTenant);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].record_reference, id(40).to_string());
  EXPECT_EQ(out[1].record_reference, "Bilal Traders");
  EXPECT_EQ(out[0].actor_name, "Vovoz Doror Vuvoz");
}

}  // namespace
}  // namespace ferrovane::desktop::commands::sync::audit_log
