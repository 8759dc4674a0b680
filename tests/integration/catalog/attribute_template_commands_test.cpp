// The attribute template commands through the real command engine on a
// migrated SQLCipher database: create, read, list, update and delete; the
// schema stored and answered as sent; the slug duplicate check and its
// messages; versions, audit rows and outbox rows; the refusals (permission,
// identifiers, stale versions) and what each leaves behind.
#include "catalog_fixture.hpp"

#include <cctype>
#include <chrono>
#include <thread>

#include "support/log_capture.hpp"

namespace {

using ferrovane::testing::CatalogCommands;
using nlohmann::json;

// NOT_FOUND, CONFLICT and UNAUTHORIZED all carry this same text, so the tests tell those refusals
// apart by their code alone. A change to the wording has to fit all three.
constexpr std::string_view kUnexpectedAttributeTemplate =
    "An unexpected error occurred. Please contact support if this persists.";
// Goes with code INTERNAL when a statement fails in the database. A lost session also answers
// INTERNAL, but with its own text, so the code alone does not tell these two apart.
constexpr std::string_view kDatabase =
    "An unexpected database error occurred. Please try again or contact support.";

// Drives the template commands by name and checks their effects with direct SQL on the same
// database. The usual course of a test is to create a template, empty the queue with uploaded(),
// make one change, then look at the answer, the audit row and the outbox row of that change.
// Counts taken before a refused call and compared after it show that the refusal wrote nothing.
class TemplateCommands : public CatalogCommands {
 protected:
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
    grant({"attribute_template:read", "attribute_template:list", "attribute_template:create",
           "attribute_template:update", "attribute_template:delete"});
  }

  // Fills exactly the four keys the create reader insists on. The description is left out because
  // it is optional, and a test that needs it adds the key to the returned object. The default
  // schema is an empty object, which is a different request from a null schema.
  static json req(const std::string& name, const std::string& slug, json schema = json::object()) {
    return json{
        {"name", name}, {"slug", slug}, {"schema", std::move(schema)}, {"isDefault", false}};
  }
  json create(const json& r) { return ok("catalog_create_attribute_template", {{"req", r}}); }
  // The version travels inside `r`, not beside the id, so each caller states the version it
  // believes is stored. A call that succeeds raises it by one, and the next update has to send the
  // new number.
  json update(const std::string& id, const json& r) {
    return ok("catalog_update_attribute_template", {{"id", id}, {"req", r}});
  }

  std::int64_t templates() { return count("SELECT COUNT(*) AS n FROM attribute_templates"); }
  std::int64_t audits() { return count("SELECT COUNT(*) AS n FROM audit_logs"); }
  std::int64_t outbox() { return count("SELECT COUNT(*) AS n FROM sync_outbox"); }
  // The queue merges the changes of one record while they wait; the tests
  // that look at one change's row empty it first, as an upload would.
  void uploaded() { exec("DELETE FROM sync_outbox"); }
  // `base_version` is the version the change started from, not the one it produced: an update that
  // takes a template from 0 to 1 is found with 0, and a delete that takes it from 1 to 2 is found
  // with 1.
  std::int64_t outbox_rows(const std::string& record_id, const std::string& action,
                           std::int64_t base_version) {
    return count(
        "SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'attribute_templates' AND "
        "record_id = $1 "
        "AND action = $2 AND base_version = $3",
        {record_id, action, std::to_string(base_version)});
  }
  // Counts over all records, so the figure speaks of a single change only in a fresh database or
  // after uploaded().
  std::int64_t audit_outbox_rows() {
    return count(
        "SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'audit_logs' AND action = "
        "'create'");
  }
  // The audit rows about `id`: how many are queued, how many are stored.
  std::pair<std::int64_t, std::int64_t> audit_rows_queued(const std::string& id) {
    // The first number falls back to zero with uploaded(), the second never does. After a create,
    // uploaded() and one update the pair is {1, 2}: the update's audit row is queued, and both
    // audit rows are stored.
    return {count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'audit_logs' AND "
                  "action = 'create' AND "
                  "record_id IN (SELECT id FROM audit_logs WHERE resource_id = $1)",
                  {id}),
            count("SELECT COUNT(*) AS n FROM audit_logs WHERE resource_id = $1", {id})};
  }

  // The newest audit row of `action` about `id`: its two states (null when absent).
  json audit_states(const std::string& action, const std::string& id) {
    // Two rows may carry the same time, so the id settles which of them counts as the newest and
    // the answer stays the same from run to run.
    const auto row = pool_->fetch_one(
        "SELECT before_state, after_state, resource_type, user_id FROM audit_logs WHERE action = "
        "$1 AND "
        "resource_id = $2 ORDER BY performed_at DESC, id DESC LIMIT 1",
        {ferrovane::persistence::db::Value::text(action),
         ferrovane::persistence::db::Value::text(id)});
    // Checked here so that each test which reads the states also proves that the row names the
    // right kind of resource and the signed-in user.
    EXPECT_EQ(row.text("resource_type"), "attribute_template");
    EXPECT_EQ(row.text("user_id"), user.to_string());
    // A database NULL becomes JSON null, which lets a test ask is_null() for a side that was never
    // written, such as the state before a create or after a delete.
    auto read = [&](const char* column) {
      return row.is_null(column) ? json() : json::parse(row.text(column));
    };
    return json{{"before", read("before_state")}, {"after", read("after_state")}};
  }
};

TEST_F(TemplateCommands, CreateAnswersTheStoredTemplateWithItsSchemaAsSent) {
  const json schema = {
      {"fields", json::array({{{"key", "size"}, {"type", "select"}, {"options", {"S", "M", "L"}}},
                              {{"key", "weight"}, {"type", "number"}, {"min", 0.5}}})}};
  auto r = req("Shoes", "shoes", schema);
  r["description"] = "Footwear sizes";
  r["priority"] = 4;  // not a key of the request: ignored
  const auto created = create(r);

  // Keys in the record's order; the schema is a JSON value, not text.
  std::vector<std::string> keys;
  // Uses call() because the raw answer text is needed. The plain json type sorts its keys by name,
  // so the order in which the command wrote them can be seen only by parsing the text as
  // ordered_json.
  const auto answer = call("catalog_get_attribute_template", {{"id", created["id"]}});
  const auto in_order = nlohmann::ordered_json::parse(answer.json_text);
  for (auto it = in_order.begin(); it != in_order.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "tenantId", "name", "slug", "description", "schema",
                                      "isDefault", "version", "createdAt", "updatedAt"}));
  EXPECT_EQ(created["tenantId"], tenant.to_string());
  EXPECT_EQ(created["name"], "Shoes");
  EXPECT_EQ(created["description"], "Footwear sizes");
  EXPECT_EQ(created["schema"], schema);
  EXPECT_EQ(created["isDefault"], false);
  EXPECT_EQ(created["version"], 0);
  // A new template has been changed by nothing but its creation, so both times must be one and the
  // same value, not two readings of the clock.
  EXPECT_EQ(created["createdAt"], created["updatedAt"]);
  EXPECT_FALSE(created.contains("priority"));
  EXPECT_EQ(ok("catalog_get_attribute_template", {{"id", created["id"]}}), created);

  const auto states = audit_states("attribute_template:create", created["id"]);
  EXPECT_TRUE(states["before"].is_null());
  EXPECT_EQ(states["after"], created);

  // After the write: the row as a create from version 0, and its audit row.
  EXPECT_EQ(outbox_rows(created["id"], "create", 0), 1);
  EXPECT_EQ(audit_outbox_rows(), 1);
}

TEST_F(TemplateCommands, CreateStoresEveryFieldUnchecked) {
  struct Case {
    const char* what;
    json request;
    json expected_schema;
  };
  auto with = [](json r, const char* key, json value) {
    r[key] = std::move(value);
    return r;
  };
  // Takes the request by value, so the key is set on a copy and the cases stay independent of each
  // other.
  const std::vector<Case> cases{
      {"schema null", req("Null", "null-schema", nullptr), nullptr},
      {"schema number", req("Number", "number", 42), 42},
      {"schema text", req("Text", "text", "free text"), "free text"},
      {"schema array", req("Array", "array", json::array({1, "two"})), json::array({1, "two"})},
      {"empty name, slug with capitals and spaces", req("", "Not A Slug"), json::object()},
      {"description null", with(req("Described", "described"), "description", nullptr),
       json::object()},
  };
  for (const auto& c : cases) {
    const auto created = create(c.request);
    // A null schema is stored and answered as null because the key is there. Leaving the key out
    // is another matter and is refused by the reader, as CreateReaderRefusals shows.
    EXPECT_EQ(created["schema"], c.expected_schema) << c.what;
    EXPECT_EQ(created["slug"], c.request["slug"]) << c.what;
    // Holds for a description never sent and for one sent as null: in both cases the key is
    // missing from the answer instead of being there with a null value.
    EXPECT_FALSE(created.contains("description")) << c.what;
    EXPECT_EQ(ok("catalog_get_attribute_template", {{"id", created["id"]}}), created) << c.what;
  }
}

TEST_F(TemplateCommands, ListGivesTheLiveTemplatesOfTheTenantByName) {
  // With no templates the answer is an empty array, not null, so a caller can loop over it without
  // a check.
  EXPECT_EQ(ok("catalog_list_attribute_templates"), json::array());
  // Pens is created before Bags but expected after it, so an order by creation would fail the
  // test. Apparel and Aardvark would both sort ahead of Bags, which puts a removed or foreign
  // template that slipped through at the front of the list.
  const auto pens = create(req("Pens", "pens"));
  const auto bags = create(req("Bags", "bags"));
  const auto gone = create(req("Apparel", "apparel"));
  ok("catalog_delete_attribute_template", {{"id", gone["id"]}});
  exec(
      "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
      "status, "
      "status_changed_at) VALUES ($1, $1, 'Other', 'other', 'PKR', 'Asia/Karachi', 'en', '{}', "
      "'active', "
      "'2025-01-01T00:00:00Z')",
      {"0190f5a2-6c1e-7a3b-9c4d-5e6f70819299"});
  // Written with SQL because the commands work for the signed-in tenant and could not place a row
  // under another one.
  const std::string foreign = Uuid::new_v4().to_string();
  exec(
      "INSERT INTO attribute_templates (id, tenant_id, name, slug) VALUES ($1, $2, 'Aardvark', "
      "'aardvark')",
      {foreign, "0190f5a2-6c1e-7a3b-9c4d-5e6f70819299"});

  EXPECT_EQ(ok("catalog_list_attribute_templates"), json::array({bags, pens}));
  // A removed template and another tenant's template get the same answer as an id that does not
  // exist, so the caller cannot learn that either row is there.
  for (const auto& hidden : {gone["id"].get<std::string>(), foreign}) {
    EXPECT_EQ(failed("catalog_get_attribute_template", {{"id", hidden}}),
              error("NOT_FOUND", kUnexpectedAttributeTemplate));
  }
}

TEST_F(TemplateCommands, TheSlugOfALiveTemplateIsTakenWhateverTheName) {
  const auto shoes = create(req("Shoes", "shoes"));
  const std::int64_t rows = templates(), audit_rows = audits(), queued = outbox();
  struct Case {
    std::string name;
    std::string_view message;
  };
  // All five requests collide on the slug, yet the message speaks of the name. The name is quoted
  // just as it was sent, outer spaces included, while an empty name or one of blanks only has
  // nothing to quote and gets the general wording.
  for (const auto& c : std::vector<Case>{
           {"Boots", "An attribute template with name 'Boots' already exists."},
           {"Shoes", "An attribute template with name 'Shoes' already exists."},
           {" Padded ", "An attribute template with name ' Padded ' already exists."},
           {"", "An attribute template with this name already exists."},
           {" \t ", "An attribute template with this name already exists."},
       }) {
    EXPECT_EQ(failed("catalog_create_attribute_template", {{"req", req(c.name, "shoes")}}),
              error("ATTRIBUTE_TEMPLATE_NAME_DUPLICATE", c.message))
        << c.name;
  }
  // A refused create may leave neither a template nor a trace in the audit log or the queue, so
  // all three counts must stand where they were before the loop.
  EXPECT_EQ(templates(), rows);
  EXPECT_EQ(audits(), audit_rows);
  EXPECT_EQ(outbox(), queued);

  // The match is exact: another letter case is another slug.
  create(req("Upper", "SHOES"));
  // One name may serve two slugs.
  create(req("Shoes", "shoes-2"));
  // A removed template frees its slug.
  ok("catalog_delete_attribute_template", {{"id", shoes["id"]}});
  // Version 0 shows that a new row was made. The removed template went from 0 to 1 with its
  // delete, so bringing that row back would answer a higher number.
  EXPECT_EQ(create(req("Shoes again", "shoes"))["version"], 0);
}

TEST_F(TemplateCommands, DefaultFlagsNeverTouchOtherTemplates) {
  auto r = req("One", "one");
  r["isDefault"] = true;
  const auto one = create(r);
  r = req("Two", "two");
  r["isDefault"] = true;
  const auto two = create(r);
  const auto three = create(req("Three", "three"));
  // The flag is set here by an update, the two before it by a create. Neither way may clear it
  // elsewhere, so three defaults stand side by side in the list below.
  update(three["id"], {{"isDefault", true}, {"version", 0}});
  for (const auto& t : ok("catalog_list_attribute_templates"))
    EXPECT_EQ(t["isDefault"], true) << t["name"];
  // Switching one off leaves the others as they are.
  update(one["id"], {{"isDefault", false}, {"version", 0}});
  EXPECT_EQ(ok("catalog_get_attribute_template", {{"id", two["id"]}})["isDefault"], true);
  EXPECT_EQ(ok("catalog_get_attribute_template", {{"id", one["id"]}})["isDefault"], false);
}

TEST_F(TemplateCommands, UpdateWritesOnlyWhatTheRequestCarries) {
  const json schema = {{"fields", json::array({"colour"})}};
  const auto created = create(req("Paint", "paint", schema));
  const std::string id = created["id"];
  uploaded();

  // Only the version: name, schema and flag stay; version and change time move.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto touched = update(id, {{"version", 0}});
  EXPECT_EQ(touched["version"], 1);
  EXPECT_EQ(touched["name"], "Paint");
  EXPECT_EQ(touched["schema"], schema);
  EXPECT_EQ(touched["createdAt"], created["createdAt"]);
  // Needs the pause before the update: without it both changes could fall on the same time stamp
  // and this check would fail now and then.
  EXPECT_NE(touched["updatedAt"], created["updatedAt"]);
  auto states = audit_states("attribute_template:update", id);
  // The audit states of an update hold only the fields it changed. With nothing but a version in
  // the request, these are the version and the change time on both sides, which is why whole
  // objects are compared.
  EXPECT_EQ(states["before"], (json{{"version", 0}, {"updatedAt", created["updatedAt"]}}));
  EXPECT_EQ(states["after"], (json{{"version", 1}, {"updatedAt", touched["updatedAt"]}}));
  EXPECT_EQ(outbox_rows(id, "update", 0), 1);
  EXPECT_EQ(audit_rows_queued(id), (std::pair<std::int64_t, std::int64_t>{1, 2}));
  uploaded();

  // "schema": null keeps the stored schema; a new name and flag are written.
  const auto renamed = update(
      id, {{"name", "Wall paint"}, {"schema", nullptr}, {"isDefault", true}, {"version", 1}});
  EXPECT_EQ(renamed["name"], "Wall paint");
  EXPECT_EQ(renamed["schema"], schema);
  EXPECT_EQ(renamed["isDefault"], true);
  EXPECT_EQ(renamed["slug"], "paint");
  states = audit_states("attribute_template:update", id);
  EXPECT_EQ(states["before"]["name"], "Paint");
  EXPECT_EQ(states["after"]["name"], "Wall paint");
  // A null schema counts as not sent, so it must not show up in the audit row as a change either.
  EXPECT_FALSE(states["after"].contains("schema"));
  EXPECT_EQ(outbox_rows(id, "update", 1), 1);

  // A new schema replaces the whole stored one; slug and description are not keys of the update.
  const auto emptied = update(
      id,
      {{"schema", json::array()}, {"slug", "other"}, {"description", "ignored"}, {"version", 2}});
  // An empty array is a value and replaces the stored schema, unlike the null of the request
  // before it.
  EXPECT_EQ(emptied["schema"], json::array());
  EXPECT_EQ(emptied["slug"], "paint");
  EXPECT_FALSE(emptied.contains("description"));
  // Counted from the create: 0, then 1 for the bare touch, 2 for the rename and 3 here. The
  // unknown keys in the request neither stop the update nor add a step.
  EXPECT_EQ(emptied["version"], 3);
  EXPECT_EQ(ok("catalog_get_attribute_template", {{"id", id}}), emptied);

  // Renaming to another live template's name is allowed.
  create(req("Ink", "ink"));
  EXPECT_EQ(update(id, {{"name", "Ink"}, {"version", 3}})["name"], "Ink");
}

TEST_F(TemplateCommands, RefusedUpdatesChangeNothing) {
  const auto created = create(req("Paint", "paint"));
  const std::string id = created["id"];
  // Moves the template to version 1, which is what makes version 0 stale in the first refusal
  // below.
  update(id, {{"version", 0}});
  const auto gone = create(req("Gone", "gone"));
  ok("catalog_delete_attribute_template", {{"id", gone["id"]}});
  uploaded();
  const std::int64_t audit_rows = audits();

  // A stale version, an unknown id, a removed template.
  EXPECT_EQ(failed("catalog_update_attribute_template",
                   {{"id", id}, {"req", {{"name", "X"}, {"version", 0}}}}),
            error("CONFLICT", kUnexpectedAttributeTemplate));
  EXPECT_EQ(failed("catalog_update_attribute_template",
                   {{"id", Uuid::new_v4().to_string()}, {"req", {{"name", "X"}, {"version", 0}}}}),
            error("NOT_FOUND", kUnexpectedAttributeTemplate));
  // The delete raised this template from 0 to 1, so the request carries its current version. The
  // refusal therefore comes from the removal and not from a version that does not match.
  EXPECT_EQ(
      failed("catalog_update_attribute_template", {{"id", gone["id"]}, {"req", {{"version", 1}}}}),
      error("NOT_FOUND", kUnexpectedAttributeTemplate));
  EXPECT_EQ(ok("catalog_get_attribute_template", {{"id", id}})["name"], "Paint");
  EXPECT_EQ(audits(), audit_rows);
  EXPECT_EQ(outbox(), 0);

  // The reader refuses before anything runs: no version, a fractional one, a text name.
  const std::int64_t before_readers = audits();
  // A request the reader cannot take is answered with a plain string, not with an object of code
  // and message, hence is_string(). The last case has a valid version, so only its numeric name
  // can be the cause.
  for (const json& bad :
       {json{{"name", "X"}}, json{{"version", 1.5}}, json{{"name", 7}, {"version", 1}}}) {
    EXPECT_TRUE(failed("catalog_update_attribute_template", {{"id", id}, {"req", bad}}).is_string())
        << bad.dump();
  }
  EXPECT_EQ(audits(), before_readers);
  EXPECT_EQ(ok("catalog_get_attribute_template", {{"id", id}})["version"], 1);
}

TEST_F(TemplateCommands, CreateReaderRefusals) {
  // The description is absent from this list because a create without it succeeds, as the other
  // tests do throughout.
  for (const char* key : {"name", "slug", "schema", "isDefault"}) {
    auto r = req("Paint", "paint");
    r.erase(key);
    const auto answer = failed("catalog_create_attribute_template", {{"req", r}});
    ASSERT_TRUE(answer.is_string()) << key;
    EXPECT_NE(answer.get<std::string>().find(std::string("missing field `") + key + "`"),
              std::string::npos)
        << answer;
  }
  auto r = req("Paint", "paint");
  r["isDefault"] = "yes";
  EXPECT_TRUE(failed("catalog_create_attribute_template", {{"req", r}}).is_string());
  // The array form: the five values in order, every one present.
  const auto arrayed = create(json::array({"Array form", "array-form", nullptr, {{"k", 1}}, true}));
  // The third value of the array, null, stands for the description, so the object after it must
  // land in the schema. A shift by one place would show here.
  EXPECT_EQ(arrayed["schema"], (json{{"k", 1}}));
  EXPECT_EQ(arrayed["isDefault"], true);
  // Only the array form was stored; none of the five refused requests before it left a row.
  EXPECT_EQ(templates(), 1);
}

TEST_F(TemplateCommands, DeleteRemovesWithoutVersionAndAnyIdSucceeds) {
  const auto created = create(req("Paint", "paint"));
  const std::string id = created["id"];
  update(id, {{"version", 0}});
  uploaded();
  EXPECT_EQ(ok("catalog_delete_attribute_template", {{"id", id}}), nullptr);
  // The row is kept and marked with a removal time, and the removal counts as a change: 0 at the
  // create, 1 after the update, 2 now. The version is read under the alias n because count() is
  // used to fetch it.
  EXPECT_EQ(
      count("SELECT version AS n FROM attribute_templates WHERE id = $1 AND deleted_at IS NOT NULL",
            {id}),
      2);
  auto states = audit_states("attribute_template:delete", id);
  EXPECT_EQ(states["before"]["version"], 1);
  EXPECT_TRUE(states["after"].is_null());
  // The delete starts from the version read just before it.
  EXPECT_EQ(outbox_rows(id, "delete", 1), 1);
  EXPECT_EQ(audit_rows_queued(id), (std::pair<std::int64_t, std::int64_t>{1, 3}));
  uploaded();

  // Again: nothing changes, another audit row without before state, another
  // delete from the removed row's version.
  EXPECT_EQ(ok("catalog_delete_attribute_template", {{"id", id}}), nullptr);
  // Still 2: a second delete finds no live row, so it must not raise the version again.
  EXPECT_EQ(count("SELECT version AS n FROM attribute_templates WHERE id = $1", {id}), 2);
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'attribute_template:delete'"), 2);
  EXPECT_TRUE(audit_states("attribute_template:delete", id)["before"].is_null());
  EXPECT_EQ(outbox_rows(id, "delete", 2), 1);
  EXPECT_EQ(audit_rows_queued(id), (std::pair<std::int64_t, std::int64_t>{1, 4}));

  // An id no template has.
  const std::string unknown = Uuid::new_v4().to_string();
  EXPECT_EQ(ok("catalog_delete_attribute_template", {{"id", unknown}}), nullptr);
  EXPECT_TRUE(audit_states("attribute_template:delete", unknown)["before"].is_null());
  // There is no stored version to start from, so the queued delete carries 0.
  EXPECT_EQ(outbox_rows(unknown, "delete", 0), 1);
}

TEST_F(TemplateCommands, IdentifierForms) {
  const auto created = create(req("Paint", "paint"));
  std::string id = created["id"];
  std::string upper = id;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string simple;
  for (char c : id) {
    if (c != '-') simple += c;
  }
  for (const std::string& form : {upper, simple, "{" + id + "}", "urn:uuid:" + id}) {
    EXPECT_EQ(ok("catalog_get_attribute_template", {{"id", form}}), created) << form;
  }
  // Surrounding spaces are not trimmed away, and the message repeats the text as sent, which is
  // why two spaces follow the colon.
  EXPECT_EQ(failed("catalog_get_attribute_template", {{"id", " " + id + " "}}),
            error("INVALID_ID", "Invalid identifier:  " + id + " "));

  // The update works on the hyphenated lower-case form everywhere.
  uploaded();
  update("{" + upper + "}", {{"name", "Ink"}, {"version", 0}});
  EXPECT_EQ(outbox_rows(id, "update", 0), 1);
  // Two rows under the hyphenated lower-case id: the create and this update. Had the update logged
  // the id in the form it was given, only one would be found.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE resource_id = $1", {id}), 2);

  // The removal by an upper-case id: the version and audit look-ups read the
  // id as the rows store it, so the delete starts from the stored version; its
  // own audit row is queued (the earlier ones went with the uploads).
  uploaded();
  EXPECT_EQ(ok("catalog_delete_attribute_template", {{"id", upper}}), nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM attribute_templates WHERE deleted_at IS NOT NULL"), 1);
  EXPECT_EQ(outbox_rows(id, "delete", 1), 1);
  EXPECT_EQ(audit_outbox_rows(), 1);

  for (const char* name : {"catalog_get_attribute_template", "catalog_delete_attribute_template"}) {
    EXPECT_EQ(failed(name, {{"id", "abc"}}), error("INVALID_ID", "Invalid identifier: abc"))
        << name;
  }
  EXPECT_EQ(failed("catalog_update_attribute_template", {{"id", "abc"}, {"req", {{"version", 0}}}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // Without a session: get and update check the id first, delete resolves the context first.
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed("catalog_get_attribute_template", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("catalog_update_attribute_template", {{"id", "abc"}, {"req", {{"version", 0}}}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("catalog_delete_attribute_template", {{"id", "abc"}}),
            error("INTERNAL", "No active session found"));
  EXPECT_EQ(failed("catalog_list_attribute_templates"),
            error("INTERNAL", "No active session found"));
}

TEST_F(TemplateCommands, EachCommandChecksItsOwnPermission) {
  const auto created = create(req("Paint", "paint"));
  const std::string id = created["id"];
  const std::int64_t audit_rows = audits();
  struct Case {
    const char* command;
    json payload;
    const char* permission;
  };
  // The update sends version 0 and the delete removes the template, so these payloads work only
  // because the row is reset after each case.
  const std::vector<Case> cases{
      {"catalog_list_attribute_templates", json::object(), "attribute_template:list"},
      {"catalog_get_attribute_template", {{"id", id}}, "attribute_template:read"},
      {"catalog_create_attribute_template",
       {{"req", req("Ink", "ink")}},
       "attribute_template:create"},
      {"catalog_update_attribute_template",
       {{"id", id}, {"req", {{"name", "X"}, {"version", 0}}}},
       "attribute_template:update"},
      {"catalog_delete_attribute_template", {{"id", id}}, "attribute_template:delete"},
  };
  for (const auto& c : cases) {
    // Every code but the command's own.
    std::vector<std::string> others;
    for (const auto& o : cases) {
      // Comparing through string_view compares the text. Two plain char pointers would be compared
      // by address.
      if (std::string_view(o.permission) != c.permission) others.emplace_back(o.permission);
    }
    // This has to replace the codes granted earlier, not add to them, or the command would still
    // hold its own permission from SetUp. Holding the four others must not be enough.
    grant(others);
    EXPECT_EQ(failed(c.command, c.payload), error("UNAUTHORIZED", kUnexpectedAttributeTemplate))
        << c.command;
    grant({c.permission});
    EXPECT_TRUE(call(c.command, c.payload).ok) << c.command;
    // Put the template back as it was for the next case.
    exec(
        "UPDATE attribute_templates SET name = 'Paint', version = 0, deleted_at = NULL WHERE id = "
        "$1",
        {id});
  }
  // Only the granted calls wrote: ink's create, paint's update and delete.
  EXPECT_EQ(audits(), audit_rows + 3);
}

// A change, its audit row and its outbox rows are written together or not at
// all: a committed change without its outbox rows would never be uploaded.
TEST_F(TemplateCommands, AFailedAuditRowUndoesTheChangeAndQueuesNothing) {
  // Has to come before the trigger, since the create writes an audit row itself and would be
  // undone like the calls below.
  const auto created = create(req("Paint", "paint"));
  const std::string id = created["id"];
  uploaded();
  exec(
      "CREATE TRIGGER audit_down BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'audit "
      "store down'); END");

  EXPECT_EQ(failed("catalog_create_attribute_template", {{"req", req("Ink", "ink")}}),
            error("INTERNAL", kDatabase));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM attribute_templates WHERE slug = 'ink'"), 0);
  EXPECT_EQ(failed("catalog_update_attribute_template",
                   {{"id", id}, {"req", {{"name", "Wall"}, {"version", 0}}}}),
            error("INTERNAL", kDatabase));
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM attribute_templates WHERE id = $1 AND name = 'Wall'", {id}),
      0);
  EXPECT_EQ(failed("catalog_delete_attribute_template", {{"id", id}}),
            error("INTERNAL", kDatabase));
  EXPECT_EQ(
      count(
          "SELECT COUNT(*) AS n FROM attribute_templates WHERE id = $1 AND deleted_at IS NOT NULL",
          {id}),
      0);
  // The queue was emptied after the create, so zero here means that none of the three failed calls
  // left anything to upload.
  EXPECT_EQ(outbox(), 0);
}

TEST_F(TemplateCommands, EachFailureIsLoggedOnceInTheCommandSpan) {
  const auto created = create(req("Paint", "paint"));
  const std::string id = created["id"];
  struct Case {
    const char* command;
    json payload;
    std::string error;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  // The stale case sends 7 while 0 is stored: a version ahead of the stored one is a conflict just
  // like one behind it.
  const std::vector<Case> cases{
      {"catalog_update_attribute_template",
       {{"id", id}, {"req", {{"name", "Stale"}, {"version", 7}}}},
       "[CONFLICT]: " + std::string(kUnexpectedAttributeTemplate),
       {{"id", id}}},
      {"catalog_create_attribute_template",
       {{"req", req("Ink", "paint")}},
       "[ATTRIBUTE_TEMPLATE_NAME_DUPLICATE]: An attribute template with name 'Ink' already exists.",
       {}},
      {"catalog_delete_attribute_template",
       {{"id", "nope"}},
       "[INVALID_ID]: Invalid identifier: nope",
       {{"id", "nope"}}},
      {"catalog_get_attribute_template",
       {{"id", "nope"}},
       "[INVALID_ID]: Invalid identifier: nope",
       {{"id", "nope"}}},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so the records looked at belong to this one call.
    ferrovane::testing::LogCapture logs;
    failed(c.command, c.payload);
    std::vector<ferrovane::platform::logging::Record> errors;
    for (const auto& r : logs.records()) {
      if (r.level == ferrovane::platform::logging::Level::error) errors.push_back(r);
    }
    // Asserted, not merely expected, because the lines below index into the list and must not run
    // when it is empty.
    ASSERT_EQ(errors.size(), 1u) << c.command;
    EXPECT_EQ(errors[0].target, "desktop_app_lib::commands::catalog::attribute_templates");
    EXPECT_EQ(errors[0].field("error"), c.error) << c.command;
    ASSERT_EQ(errors[0].spans.size(), 1u) << c.command;
    EXPECT_EQ(errors[0].spans[0].name, c.command);
    for (const auto& [key, value] : c.fields)
      EXPECT_EQ(errors[0].spans[0].field(key), value) << c.command;
  }
  ferrovane::testing::LogCapture logs;
  failed("catalog_create_attribute_template", {{"req", req("Ink", "paint")}});
  // Copies the span out of the last record. at(0) throws when the record has no span, where an
  // index would read past the end.
  const auto span = logs.records().back().spans.at(0);
  EXPECT_NE(span.field("req").find("CreateAttributeTemplateRequest"), std::string::npos)
      << span.field("req");
  EXPECT_NE(span.field("req").find("\"paint\""), std::string::npos) << span.field("req");
}

}  // namespace
