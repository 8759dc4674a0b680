/*
 * Checks how one audit-log row becomes an export entry, and how a queue row becomes a queue item.
 * The entry tests start from a bare row with no user, resource id or recorded state, then add
 * these one at a time to see which fallback gives way to which real value. User names and record
 * labels are passed in as maps keyed by the id's text, so no database is needed. The label and
 * initials helpers are also called directly for their edge cases.
 */
#include "desktop/commands/sync/audit_log_entries.hpp"

#include <gtest/gtest.h>

#include "desktop/commands/sync/queue_item.hpp"

namespace ferrovane::desktop::commands::sync::audit_log {
namespace {

using domain::foundation::AuditLogEntry;
using domain::foundation::Json;
using domain::shared::Timestamp;
using domain::shared::Uuid;

AuditLogEntry row() {
  AuditLogEntry e;
  e.id = Uuid::parse("0190b7a2-1111-7000-8000-000000000001").value();
  e.tenant_id = Uuid::parse("0190b7a2-1111-7000-8000-000000000002").value();
  e.action = "so:confirm";
  e.resource_type = "sales_order";
  e.performed_at = Timestamp::from_utc(2024, 1, 2, 3, 4, 5);
  return e;
}

TEST(AuditExportEntry, ActorReferenceAndFields) {
  const Uuid user = Uuid::parse("0190b7a2-2222-7000-8000-0000000000ff").value();
  const Uuid order = Uuid::parse("0190b7a2-3333-7000-8000-000000000001").value();
  const UserLabels users{{user.to_string(), {"Sana Khan", "Manager"}}};

  // With no user id the actor is the system itself and has no role. With no resource id the
  // reference falls back to the raw resource type, while entity_type shows the same word with its
  // underscore turned into a space.
  auto system = to_export_entry(row(), users, {});
  EXPECT_EQ(system.actor_name, "System");
  EXPECT_EQ(system.actor_initials, "SY");
  EXPECT_FALSE(system.actor_role);
  EXPECT_EQ(system.record_reference, "sales_order");
  EXPECT_EQ(system.entity_type, "sales order");
  EXPECT_EQ(system.occurred_at, "2024-01-02 03:04:05 UTC");
  EXPECT_EQ(system.id, "0190b7a2-1111-7000-8000-000000000001");
  EXPECT_EQ(system.action_code, "so:confirm");
  EXPECT_EQ(system.action_label, "confirm");
  EXPECT_TRUE(system.fields.empty());

  auto r = row();
  r.user_id = user;
  r.resource_id = order;
  // A single microsecond is enough to bring out the fraction, written with six digits. The
  // unchanged row above has none, so a zero fraction is left out of the text.
  r.performed_at = r.performed_at.plus(std::chrono::microseconds(1));
  // The id, tenant_id and version keys are bookkeeping and are dropped, so of these four keys only
  // name becomes a field.
  r.after_state = Json{{"id", 1}, {"tenant_id", 2}, {"version", 3}, {"name", "Bolt"}};
  auto known = to_export_entry(r, users, {});
  EXPECT_EQ(known.actor_name, "Sana Khan");
  EXPECT_EQ(known.actor_initials, "SK");
  EXPECT_EQ(known.actor_role, "Manager");
  // Unnamed: the whole id, never a part that records made together share.
  EXPECT_EQ(known.record_reference, order.to_string());
  EXPECT_EQ(known.occurred_at, "2024-01-02 03:04:05.000001 UTC");
  ASSERT_EQ(known.fields.size(), 1u);
  EXPECT_EQ(known.fields[0], (Json{{"label", "name"},
                                   {"localValue", "Bolt"},
                                   {"serverValue", "Bolt"},
                                   {"type", "string"},
                                   {"changed", true}}));

  // With no entry in the users map, the name is built from the last eight characters of the user
  // id, here 000000ff. The record label is found by the resource id's text and replaces the whole
  // id seen above.
  auto labelled = to_export_entry(r, {}, {{order.to_string(), "SO-2024-0007"}});
  EXPECT_EQ(labelled.record_reference, "SO-2024-0007");
  EXPECT_EQ(labelled.actor_name, "User \u2026000000ff");
  EXPECT_FALSE(labelled.actor_role);

  // An empty object, a null and an array all give no fields and no error, so a row with an
  // unexpected state can still be exported.
  for (const Json& empty : {Json::object(), Json(nullptr), Json::array({1})}) {
    r.after_state = empty;
    EXPECT_TRUE(to_export_entry(r, users, {}).fields.empty()) << empty.dump();
  }
}

TEST(AuditExportEntry, LabelsAndInitials) {
  // A known code gets its fixed label. Other codes show the part after the colon with spaces for
  // underscores, and a code without a colon stays as it is.
  EXPECT_EQ(action_label("advance:create"), "Salary Advance Created");
  EXPECT_EQ(action_label("evaluation_grade_band:delete"), "Evaluation Grade Band Deleted");
  EXPECT_EQ(action_label("driver:bulk_import"), "bulk import");
  EXPECT_EQ(action_label("noaction"), "noaction");
  EXPECT_EQ(actor_name(std::string("system:admin"), {}), "System Administrator");
  EXPECT_EQ(actor_name(std::string("system:sync_worker"), {}), "System sync worker");
  // A second colon keeps the text from being read as a system actor's name, so it comes back
  // unchanged.
  EXPECT_EQ(actor_name(std::string("system:a:b"), {}), "system:a:b");
  EXPECT_EQ(actor_initials("  "), "??");
  EXPECT_EQ(actor_initials("ali"), "AL");
  EXPECT_EQ(actor_initials("a"), "A");
  // Leading and repeated spaces make no empty words, and only the first two words count, so khan
  // adds nothing. A single word gives its first two letters instead, as with ali.
  EXPECT_EQ(actor_initials(" élan  bashir khan"), "ÉB");
  EXPECT_EQ(actor_initials("\u00dfen"),
            "SSE");  // full upper-case mapping: one character may become two
}

TEST(SyncQueueItem, FixedRouteAndMaxAttempts) {
  // The limit stays 10 whatever the row's own count is, even at 25, where the attempts already
  // exceed it.
  for (std::int64_t attempts : {0, 3, 10, 25}) {
    queue::QueueRow row{"id",     "customers",  "update", "CUS-1", "failed",
                        attempts, "2025-01-01", "E1",     "boom"};
    auto item = queue::to_queue_item(row);
    EXPECT_EQ(item.max_attempts, 10);
    EXPECT_FALSE(item.route);
    EXPECT_EQ(item.attempts, attempts);
    EXPECT_EQ(item.last_error, "boom");
    EXPECT_EQ(item.record_reference, "CUS-1");
  }
}

}  // namespace
}  // namespace ferrovane::desktop::commands::sync::audit_log
