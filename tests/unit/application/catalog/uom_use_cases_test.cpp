// The unit catalogue, profile and cascade-group use cases on a real database.
#include "application/catalog/uom/uom_use_cases.hpp"

#include <chrono>
#include <set>

#include "unit/persistence/catalog/uom_fixture.hpp"

namespace ferrovane::testing::uom_test {
namespace {

namespace uc = application::catalog::uom;
using domain::foundation::Json;
using persistence::db::uuid_value;
using persistence::foundation::AuditLogRepository;
using records::catalog::CreateCascadeGroupInput;
using records::catalog::UpdateCascadeGroupInput;

// A fixed actor id, so the audit rows can be compared with the very user that was passed to the
// use case.
const Uuid kUser = Uuid::parse("0190b7a2-0000-7000-8000-0000000000cc").value();

// Runs the use cases on the repositories and database that UomFixture prepares. Tests act through
// the use cases but often read back through the repositories or plain SQL, so a result is checked
// against stored state and not just against what the call returned.
class UomUseCases : public UomFixture {
 protected:
  void SetUp() override {
    UomFixture::SetUp();
    // A fatal failure or a skip in the base set-up only returns from that function. Without this
    // check the lines below would go on to dereference repositories that may never have been made.
    if (HasFatalFailure() || IsSkipped()) return;
    audit_ = std::make_unique<AuditLogRepository>(ex(), clock_, ids_);
    services_ = std::make_unique<uc::UomServices>(
        uc::UomServices{*units_, *repo_, *audit_, ex(), clock_, ids_});
  }

  const uc::UomServices& s() { return *services_; }

  // Builds a request that is valid by default, so a test changes just the field it is about. Name
  // and symbol are padded with blanks on purpose: they show that a create keeps the text as given,
  // while an update trims it.
  CreateUomUnitRequest request(std::string code, std::string kind = "count",
                               std::int16_t scale = 2) {
    return CreateUomUnitRequest{std::move(code), " Piece ", " pc ",
                                std::move(kind), "active",  scale};
  }

  std::vector<domain::foundation::AuditLogEntry> audits() {
    return audit_->list(kTenant, {}).entries;
  }

  // Declared before services_, which is built from it, and so destroyed after it.
  std::unique_ptr<AuditLogRepository> audit_;
  std::unique_ptr<uc::UomServices> services_;
};

TEST_P(UomUseCases, CreateStoresTheRequestAsGivenAndAudits) {
  auto u = uc::create_unit(s(), kTenant, kUser, request(" PC "));
  EXPECT_EQ(u.code, " PC ");
  EXPECT_EQ(u.name, " Piece ");
  EXPECT_EQ(u.symbol, " pc ");
  // The request sets no factor, so 1 is what a new unit starts with.
  EXPECT_EQ(u.base_factor, dec("1"));
  EXPECT_EQ(u.precision_scale, 2);
  EXPECT_EQ(u.status, "active");
  // Exact versions and times are pinned only where local() holds. Elsewhere the tests ask for
  // less, such as a version that grows.
  if (local()) {
    EXPECT_EQ(u.version, 0);
    EXPECT_EQ(u.created_at, u.updated_at);
  }
  auto entries = audits();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, "uom:create");
  EXPECT_EQ(entries[0].resource_type, "uom");
  EXPECT_EQ(entries[0].resource_id, u.id);
  EXPECT_EQ(entries[0].user_id, kUser);
  EXPECT_FALSE(entries[0].before_state);
  ASSERT_TRUE(entries[0].after_state);
  EXPECT_EQ((*entries[0].after_state)["code"], " PC ");
}

TEST_P(UomUseCases, CreateRefusals) {
  // OLD is archived and PC stays live, so the duplicate cases below cover both states: archiving a
  // unit does not free its code.
  auto archived = uc::create_unit(s(), kTenant, kUser, request("OLD"));
  uc::delete_unit(s(), kTenant, kUser, archived.id);
  uc::create_unit(s(), kTenant, kUser, request("PC"));
  struct Case {
    const char* name;
    CreateUomUnitRequest req;
    CatalogError::Variant variant;
    const char* text;
  };
  const Case cases[] = {
      {"a code in use", request("PC"), CatalogError::Variant::DuplicateUnitCode,
       "Duplicate unit code: PC"},
      {"the code of an archived unit", request("OLD"), CatalogError::Variant::DuplicateUnitCode,
       "Duplicate unit code: OLD"},
      {"precision scale 11", request("P11", "count", 11), CatalogError::Variant::Repository,
       "Repository error: "},
      {"negative precision scale", request("PN", "count", -1), CatalogError::Variant::Repository,
       "Repository error: "},
      {"an unknown dimension kind", request("PX", "mass"), CatalogError::Variant::Repository,
       "Repository error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = catalog_failure([&] { uc::create_unit(s(), kTenant, kUser, c.req); });
    EXPECT_EQ(e.variant(), c.variant) << e.what();
    // A search from position 0 backwards can match only at the start, so this is a prefix test.
    // The duplicate cases spell out the code as well, while the repository cases leave open what
    // follows the colon.
    EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
  }
  // The two rows are OLD, still stored though archived, and PC, so none of the five refused
  // requests left a row. The query does not filter by tenant and must run before the other
  // tenant's unit is added.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM unit_catalog"), 2);
  // The same code in another tenant is fine.
  EXPECT_NO_THROW(uc::create_unit(s(), kOtherTenant, kUser, request("PC")));
}

TEST_P(UomUseCases, UpdateTrimsAndAuditsOnlyTheChange) {
  auto u = uc::create_unit(s(), kTenant, kUser, request("PC"));
  // Moves the time on, so that an update which failed to set updated_at would show.
  clock_.advance(std::chrono::minutes(1));
  auto changed = uc::update_unit(s(), kTenant, kUser, u.id, "  Pieces\t", "   ");
  EXPECT_EQ(changed.name, "Pieces");
  EXPECT_EQ(changed.symbol, "");  // an empty text, not NULL
  // Reads the column itself, so the check rests on what was stored and not on the returned unit.
  EXPECT_TRUE(
      ex().fetch_one("SELECT symbol FROM unit_catalog WHERE id = $1", {uuid_value(backend(), u.id)})
          .optional_text("symbol")
          .has_value());
  EXPECT_EQ(changed.code, u.code);
  EXPECT_EQ(changed.created_at, u.created_at);
  EXPECT_GT(changed.version, u.version);
  if (local()) {
    EXPECT_EQ(changed.version, 1);
    EXPECT_EQ(changed.updated_at, kStart.plus(std::chrono::minutes(1)));
  }
  auto entries = audits();
  ASSERT_EQ(entries.size(), 2u);
  // Picks the update by its action, so the order of the two entries does not matter. If neither is
  // an update, the second is taken and the next check fails.
  const auto& update = entries[0].action == "uom:update" ? entries[0] : entries[1];
  EXPECT_EQ(update.action, "uom:update");
  ASSERT_TRUE(update.before_state && update.after_state);
  EXPECT_EQ(update.before_state->value("name", Json()), " Piece ");
  EXPECT_EQ(update.after_state->value("name", Json()), "Pieces");
  // The images hold only fields that differ. The code is PC before and after, so it appears in
  // neither, while the name went from " Piece " to "Pieces" and appears in both.
  EXPECT_FALSE(update.before_state->contains("code"));
  EXPECT_FALSE(update.after_state->contains("code"));
}

TEST_P(UomUseCases, UpdateRefusals) {
  auto u = uc::create_unit(s(), kTenant, kUser, request("PC"));
  // The name mixes a space, a no-break space and a tab, so the blank test must know more than
  // ASCII blanks. The symbol is valid, which leaves the name as the sole reason to refuse.
  auto blank =
      catalog_failure([&] { uc::update_unit(s(), kTenant, kUser, u.id, " \u00a0\t", "x"); });
  EXPECT_STREQ(blank.what(), "Validation error: unit name is required");
  // Compares the whole record, so a refused update that still changed the symbol or the version
  // would be caught.
  EXPECT_EQ(units_->find(kTenant, u.id), u);

  uc::delete_unit(s(), kTenant, kUser, u.id);
  // Counted after the delete, which writes an entry of its own, so that only the two refused
  // updates are measured.
  const auto audits_before = audits().size();
  // An archived unit and an id that was never stored get the same answer.
  for (const Uuid& id : {u.id, ids_.new_v7()}) {
    auto e = catalog_failure([&] { uc::update_unit(s(), kTenant, kUser, id, "Name", ""); });
    EXPECT_EQ(e.variant(), CatalogError::Variant::NotFound);
    EXPECT_EQ(std::string(e.what()), "Not found: " + id.to_string());
  }
  EXPECT_EQ(audits().size(), audits_before);
}

TEST_P(UomUseCases, DeleteArchivesUnlessInUse) {
  auto used = uc::create_unit(s(), kTenant, kUser, request("PC"));
  auto price_only = uc::create_unit(s(), kTenant, kUser, request("PRICE"));
  const Uuid p = product("P-1");
  // One unit fills the three leading unit fields and the other only the last one. A reference of
  // the first kind blocks a delete, and one in the last field does not.
  repo_->upsert_profile(ex(), kTenant,
                        ProductUomProfileInput{p, used.id, used.id, used.id, {}, price_only.id});

  auto e = catalog_failure([&] { uc::delete_unit(s(), kTenant, kUser, used.id); });
  EXPECT_EQ(e.variant(), CatalogError::Variant::UnitInUse);
  EXPECT_EQ(std::string(e.what()), "Unit is in use and cannot be deleted: " + used.id.to_string());
  EXPECT_TRUE(units_->find(kTenant, used.id));

  clock_.advance(std::chrono::minutes(1));
  uc::delete_unit(s(), kTenant, kUser, price_only.id);
  EXPECT_FALSE(units_->find(kTenant, price_only.id));
  // The repository's find no longer returns the archived unit, so its row is read with SQL.
  auto row = ex().fetch_one(
      "SELECT status, version, updated_at, deleted_at FROM unit_catalog WHERE id = $1",
      {uuid_value(backend(), price_only.id)});
  EXPECT_EQ(row.text("status"), "archived");
  EXPECT_FALSE(row.is_null("deleted_at"));
  // The clock moved on a minute before the delete, yet updated_at keeps its old value: archiving
  // raises the version by one without touching that time.
  if (local()) {
    EXPECT_EQ(row.i64("version"), price_only.version + 1);
    EXPECT_EQ(updated_at_of(row), price_only.updated_at);
  }
  const auto version = row.i64("version");

  // A second delete changes nothing but writes another audit row, without a before image.
  uc::delete_unit(s(), kTenant, kUser, price_only.id);
  EXPECT_EQ(ex().fetch_one("SELECT version FROM unit_catalog WHERE id = $1",
                           {uuid_value(backend(), price_only.id)})
                .i64("version"),
            version);
  // Counts entries instead of indexing them, so their order is free. Three deletes were called but
  // only 2 entries are expected, which also shows that the refused one wrote none.
  int deletes = 0, without_before = 0;
  for (const auto& a : audits()) {
    if (a.action != "uom:delete") continue;
    ++deletes;
    EXPECT_FALSE(a.after_state);
    if (!a.before_state) ++without_before;
  }
  EXPECT_EQ(deletes, 2);
  EXPECT_EQ(without_before, 1);
}

TEST_P(UomUseCases, ListIsByNameAndLeavesArchivedUnitsOut) {
  EXPECT_TRUE(uc::list_units(s(), kTenant, kUser).empty());
  // Added out of name order, so a list in order of insertion would fail the final comparison.
  for (const char* name : {"Metre", "Box", "Kilogram"}) {
    units_->create(kTenant, CreateUomUnitRequest{name, name, "", "count", "active", 0});
  }
  auto gone =
      units_->create(kTenant, CreateUomUnitRequest{"Crate", "Crate", "", "count", "active", 0});
  units_->archive(kTenant, gone.id);
  units_->create(kOtherTenant, CreateUomUnitRequest{"Other", "Other", "", "count", "active", 0});
  // Created with status "archived", a unit is still live.
  units_->create(kTenant, CreateUomUnitRequest{"Aged", "Aged", "", "count", "archived", 0});
  std::vector<std::string> names;
  for (const auto& u : uc::list_units(s(), kTenant, kUser)) names.push_back(u.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Aged", "Box", "Kilogram", "Metre"}));
}

TEST_P(UomUseCases, CascadeGroupValidation) {
  const Uuid piece = unit("PC");
  const Uuid box = unit("BOX");
  const Uuid p = product("P-1");
  profile(p, piece);
  edge(p, piece, "1", true);
  edge(p, box, "12");
  struct Case {
    const char* name;
    std::string label;
    std::vector<Uuid> units;
    const char* text;
  };
  const Case cases[] = {
      {"blank label and one unit: the label is tested first",
       " \t",
       {piece},
       "Validation error: cascade group label is required"},
      {"empty label", "", {piece, box}, "Validation error: cascade group label is required"},
      {"one unit", "g", {piece}, "Validation error: cascade group requires at least two units"},
      {"no unit", "g", {}, "Validation error: cascade group requires at least two units"},
  };
  // The label is trimmed from " g " to "g". This group also gives the updates below a real id, so
  // they are refused for their input and not for a missing group.
  auto existing =
      uc::create_cascade_group(s(), kTenant, CreateCascadeGroupInput{p, " g ", {box, piece}});
  EXPECT_EQ(existing.label, "g");
  // Each bad input goes through create and update and must give the same text, so the two have to
  // keep the same rules in the same order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = catalog_failure([&] {
      uc::create_cascade_group(s(), kTenant, CreateCascadeGroupInput{p, c.label, c.units});
    });
    EXPECT_STREQ(created.what(), c.text);
    auto updated = catalog_failure([&] {
      uc::update_cascade_group(s(), kTenant,
                               UpdateCascadeGroupInput{existing.id, c.label, c.units});
    });
    EXPECT_STREQ(updated.what(), c.text);
  }
  // Only the valid group is stored; the refused creates inserted nothing.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_cascade_group"), 1);
  auto updated = uc::update_cascade_group(s(), kTenant,
                                          UpdateCascadeGroupInput{existing.id, "h", {piece, box}});
  EXPECT_EQ(updated.label, "h");
  uc::delete_cascade_group(s(), kTenant, existing.id);
  // Deleting a group that is already deleted passes without an error.
  uc::delete_cascade_group(s(), kTenant, existing.id);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_cascade_group WHERE deleted_at IS NULL"),
            0);
}

TEST_P(UomUseCases, ProfileUseCases) {
  const Uuid piece = unit("PC");
  const Uuid box = unit("BOX");
  const Uuid p = product("P-1");
  const Uuid q = product("P-2");
  EXPECT_FALSE(uc::get_product_uom(s(), kTenant, p));
  auto created =
      uc::create_profile(s(), kTenant, ProductUomProfileInput{p, piece, box, piece, box, box});
  // A second create for the same product replaces its profile: the version grows, created_at
  // stays, and optional units left out are cleared instead of kept from the first call.
  auto replaced =
      uc::create_profile(s(), kTenant, ProductUomProfileInput{p, box, box, box, {}, {}});
  EXPECT_GT(replaced.version, created.version);
  EXPECT_EQ(replaced.created_at, created.created_at);
  EXPECT_FALSE(replaced.default_loose_unit_id);
  uc::create_profile(s(), kTenant, ProductUomProfileInput{q, piece, piece, piece, {}, {}});

  auto one = uc::get_product_uom(s(), kTenant, p);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->profile, replaced);
  EXPECT_TRUE(uc::execute_many(s(), kTenant, {}).empty());
  // Four ids give two results: the repeated product is returned once and the unknown id is left
  // out without an error. The size is checked first because the set below would hide a duplicate.
  auto many = uc::execute_many(s(), kTenant, {p, q, p, ids_.new_v7()});
  ASSERT_EQ(many.size(), 2u);
  std::set<Uuid> products;
  for (const auto& d : many) products.insert(d.profile.product_id);
  EXPECT_EQ(products, (std::set<Uuid>{p, q}));
}

// Every test above runs once for each backend named here.
INSTANTIATE_TEST_SUITE_P(Backends, UomUseCases,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backend_name);

}  // namespace
}  // namespace ferrovane::testing::uom_test
