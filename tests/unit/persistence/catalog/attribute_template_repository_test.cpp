// The attribute template store on both back ends: the schema column is TEXT
// on SQLite and JSONB on PostgreSQL, the flag INTEGER or BOOLEAN, and only
// PostgreSQL checks the slug's pattern. Every JSON kind must come back as it
// went in on both. The server's sync triggers move versions on their own, so
// exact versions are compared on SQLite only.
#include <gtest/gtest.h>

#include "domain/errors/area_errors.hpp"
#include "persistence/catalog/attribute_template_repository.hpp"
#include "unit/persistence/catalog/catalog_failure.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::persistence::catalog {
namespace {

using domain::errors::CatalogError;
using domain::shared::ManualClock;
using domain::shared::SystemIdGenerator;
using domain::shared::Timestamp;
using nlohmann::json;
using testing::Backend;
using testing::MigratedDb;

const Uuid kTenant = Uuid::parse("0190b7a2-0000-7000-8000-0000000000ab").value();

class TemplateStore : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres) FV_REQUIRE_PG();
    db_ = MigratedDb::open(GetParam());
    testing::insert_tenant(*db_.pool, kTenant);
    store_ = std::make_unique<AttributeTemplateRepository>(*db_.pool, clock_, ids_);
  }

  AttributeTemplateRecord create(const std::string& name, const std::string& slug,
                                 json schema = json::object()) {
    return store_->create(kTenant, CreateAttributeTemplateRequest{name, slug, std::nullopt,
                                                                  std::move(schema), false});
  }

  template <class Call>
  std::string failure(Call&& call) {
    return testing::catalog_failure(std::forward<Call>(call));
  }

  bool on_sqlite() const { return GetParam() == Backend::Sqlite; }

  MigratedDb db_;
  ManualClock clock_{Timestamp::from_utc(2025, 5, 5, 10, 0, 0)};
  SystemIdGenerator ids_;
  std::unique_ptr<AttributeTemplateRepository> store_;
};

TEST_P(TemplateStore, EveryJsonKindComesBackAsStored) {
  const std::vector<json> schemas{
      json{{"fields", json::array({{{"key", "size"}, {"min", 0.25}, {"big", 9007199254740993LL}}})},
           {"on", true}},
      json(nullptr),
      json(17),
      json("text with \"quotes\""),
      json::array({1, json::object(), nullptr}),
      json::object()};
  int n = 0;
  for (const auto& schema : schemas) {
    const std::string slug = "s" + std::to_string(n++);
    const auto created = create("T " + slug, slug, schema);
    EXPECT_EQ(created.schema, schema) << schema.dump();
    EXPECT_EQ(store_->find_by_id(kTenant, created.id)->schema, schema) << schema.dump();
  }
}

TEST_P(TemplateStore, CreateFindListUpdateAndDelete) {
  CreateAttributeTemplateRequest r{"Shoes", "shoes", "Footwear", json{{"a", 1}}, true};
  const auto shoes = store_->create(kTenant, r);
  EXPECT_EQ(shoes.tenant_id, kTenant);
  EXPECT_EQ(shoes.description, "Footwear");
  EXPECT_TRUE(shoes.is_default);
  if (on_sqlite()) {  // the server stamps its own change time
    EXPECT_EQ(shoes.version, 0);
    EXPECT_EQ(shoes.created_at, clock_.now());
    EXPECT_EQ(shoes.updated_at, clock_.now());
  }
  create("Bags", "bags");
  create("Apparel", "apparel");

  // The slug matches exactly.
  EXPECT_EQ(store_->find_by_slug(kTenant, "shoes")->id, shoes.id);
  EXPECT_FALSE(store_->find_by_slug(kTenant, "SHOES").has_value());
  EXPECT_FALSE(store_->find_by_slug(kTenant, "shoes ").has_value());

  // A live slug again: the error names the request's name.
  r.name = "Boots";
  EXPECT_EQ(failure([&] { store_->create(kTenant, r); }),
            "Duplicate attribute template name: Boots");

  // Only the fields given change; the version still rises.
  clock_.advance(std::chrono::seconds(3));
  UpdateAttributeTemplateRequest patch{std::nullopt, std::nullopt, std::nullopt, shoes.version};
  const auto touched = store_->update(kTenant, shoes.id, patch);
  EXPECT_GT(touched.version, shoes.version);
  EXPECT_EQ(touched.name, "Shoes");
  EXPECT_EQ(touched.schema, (json{{"a", 1}}));
  EXPECT_TRUE(touched.is_default);
  if (on_sqlite()) {
    EXPECT_EQ(touched.updated_at, clock_.now());
  }
  EXPECT_EQ(failure([&] { store_->update(kTenant, shoes.id, patch); }),
            "Conflict: Version mismatch or template not found");
  const auto changed = store_->update(
      kTenant, shoes.id,
      UpdateAttributeTemplateRequest{"Sandals", json::array(), false, touched.version});
  EXPECT_EQ(changed.name, "Sandals");
  EXPECT_EQ(changed.schema, json::array());
  EXPECT_FALSE(changed.is_default);
  EXPECT_EQ(changed.slug, "shoes");

  std::vector<std::string> names;
  for (const auto& t : store_->list(kTenant)) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Apparel", "Bags", "Sandals"}));

  store_->soft_delete(kTenant, shoes.id);
  EXPECT_FALSE(store_->find_by_id(kTenant, shoes.id).has_value());
  EXPECT_FALSE(store_->find_by_slug(kTenant, "shoes").has_value());
  store_->soft_delete(kTenant, shoes.id);        // no live row: nothing, no error
  store_->soft_delete(kTenant, Uuid::now_v7());  // no row at all
  EXPECT_EQ(failure([&] {
              store_->update(kTenant, shoes.id, UpdateAttributeTemplateRequest{"X", {}, {}, 99});
            }),
            "Conflict: Version mismatch or template not found");
  // The slug is free again.
  EXPECT_EQ(create("Shoes", "shoes").slug, "shoes");
  EXPECT_TRUE(store_->list(Uuid::now_v7()).empty());
}

TEST_P(TemplateStore, OnlyTheServerChecksTheSlugPattern) {
  const std::string outcome = failure([&] { create("Odd", "Not A Slug"); });
  if (on_sqlite()) {
    EXPECT_EQ(outcome, "no failure");
    EXPECT_TRUE(store_->find_by_slug(kTenant, "Not A Slug").has_value());
  } else {
    EXPECT_EQ(outcome.rfind("Repository error: ", 0), 0u) << outcome;
    EXPECT_NE(outcome.find("slug"), std::string::npos) << outcome;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, TemplateStore,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         testing::backend_name);

}  // namespace
}  // namespace ferrovane::persistence::catalog
