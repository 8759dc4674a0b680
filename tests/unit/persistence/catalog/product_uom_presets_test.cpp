// Unit presets derived from the tenant's live profiles and edges, and the
// preset labels, on both back ends.
#include <algorithm>
#include <chrono>
#include <tuple>

#include "unit/persistence/catalog/uom_fixture.hpp"

namespace ferrovane::testing::uom_test {
namespace {

using persistence::db::uuid_value;
using persistence::db::Value;
using records::catalog::UomPreset;

// Checks that products with the same units, roles and rounded factors are listed as one preset,
// and that a label can be stored for it per tenant. The tests create products with edges, build
// the expected signature text by hand with token and signature, and compare it with what
// list_uom_presets returns. That text is also the key under which a label is written, so a change
// to its format must be made in these helpers too.
class UomPresets : public UomFixture {
 protected:
  void SetUp() override {
    UomFixture::SetUp();
    // GoogleTest returns here even if the base SetUp skipped or failed, so the units must not be
    // created in that case.
    if (HasFatalFailure() || IsSkipped()) return;
    piece_ = unit("PC");
    box_ = unit("BOX");
  }

  // A product with a profile on `piece_` and the edges given as (unit, factor, stock).
  Uuid product_with(const std::string& sku,
                    const std::vector<std::tuple<Uuid, const char*, bool>>& edges,
                    const Uuid& tenant = kTenant) {
    const Uuid id = product(sku, tenant);
    // The profile takes the unit of the first edge in the list, so the list must not be empty. It
    // is written before the edges, which need a profile.
    profile(id, std::get<0>(edges.front()), tenant);
    for (const auto& [unit_id, factor, stock] : edges) edge(id, unit_id, factor, stock, tenant);
    return id;
  }

  // One part of a signature: unit id, factor and five role digits, stock first and sales second.
  // The factor is copied as given, so callers must pass it already rounded and without trailing
  // zeros, "2.5" and not "2.5000".
  std::string token(const Uuid& unit_id, const char* factor, bool stock) {
    return unit_id.to_string() + ":" + factor + ":" + (stock ? "10000" : "01000");
  }
  // Sorts its own copy of the parts and joins them with "|", so the order in which edges were
  // added has no effect on the result.
  std::string signature(std::vector<std::string> tokens) {
    std::sort(tokens.begin(), tokens.end());
    std::string out;
    for (const auto& t : tokens) out += (out.empty() ? "" : "|") + t;
    return out;
  }

  Uuid piece_, box_;
};

TEST_P(UomPresets, OnePresetPerUnitSetWithRoundedFactors) {
  EXPECT_TRUE(repo_->list_uom_presets(ex(), kTenant).empty());

  const Uuid first = product_with("A", {{piece_, "1", true}, {box_, "2.5000", false}});
  // Same set in another edge order, with a factor equal at four places.
  const Uuid second = product_with("B", {{box_, "2.50005", false}, {piece_, "1.0000", true}});
  // Gives the second product other defaults than the first, so the checks below can tell whose
  // defaults the shared preset carries.
  repo_->upsert_profile(ex(), kTenant, {second, piece_, box_, box_, {}, box_});
  product_with("C", {{piece_, "1", true}, {box_, "2.50015", false}});
  product_with("D", {{piece_, "1", true}, {box_, "0.33333", false}});
  product_with("E", {{piece_, "1", true}, {box_, "0.3333", false}});
  // A removed profile and a product of another tenant contribute nothing.
  const Uuid gone = product_with("F", {{piece_, "1", true}, {box_, "7", false}});
  ex().execute("UPDATE product_uom_profile SET deleted_at = updated_at WHERE product_id = $1",
               {uuid_value(backend(), gone)});
  const Uuid other_piece = unit("PC", kOtherTenant);
  product_with("G", {{other_piece, "1", true}}, kOtherTenant);

  const auto presets = repo_->list_uom_presets(ex(), kTenant);
  std::vector<std::string> signatures;
  for (const auto& p : presets) signatures.push_back(p.signature);
  const std::string shared_signature =
      signature({token(piece_, "1", true), token(box_, "2.5", false)});
  std::vector<std::string> expected{
      shared_signature, signature({token(piece_, "1", true), token(box_, "2.5002", false)}),
      signature({token(piece_, "1", true), token(box_, "0.3333", false)})};
  // Unit ids are generated, so the order of the signatures is not known in advance and has to be
  // computed.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(signatures, expected);  // sorted by signature

  const auto shared = std::find_if(presets.begin(), presets.end(), [&](const UomPreset& p) {
    return p.signature == shared_signature;
  });
  ASSERT_NE(shared, presets.end());
  // The first product (by id) supplies the defaults and the edge order.
  ASSERT_LT(first, second);
  EXPECT_EQ(shared->default_purchase_unit_id, piece_);
  // The second product has box as its price unit, so an empty value shows that defaults are not
  // filled in from later products of the preset.
  EXPECT_FALSE(shared->default_price_unit_id.has_value());
  ASSERT_EQ(shared->edges.size(), 2u);
  EXPECT_EQ(shared->edges[0].unit_id, piece_);
  EXPECT_EQ(shared->edges[1].unit_code, "BOX");
  EXPECT_EQ(shared->edges[1].to_stock_factor, dec("2.5"));  // as stored, unrounded
  EXPECT_TRUE(shared->edges[0].is_stock);
  EXPECT_FALSE(shared->label.has_value());
}

// Archiving a unit does not shrink a preset: both edges remain, so the signature and any label
// stored under it still match.
TEST_P(UomPresets, ArchivedUnitsStillJoin) {
  product_with("A", {{piece_, "1", true}, {box_, "12", false}});
  ex().execute("UPDATE unit_catalog SET status = 'archived' WHERE id = $1",
               {uuid_value(backend(), box_)});
  const auto presets = repo_->list_uom_presets(ex(), kTenant);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0].edges.size(), 2u);
}

TEST_P(UomPresets, LabelsAreTrimmedRewrittenAndRevived) {
  product_with("A", {{piece_, "1", true}});
  const std::string sig = signature({token(piece_, "1", true)});

  // The label is stored trimmed, which the direct read of the table confirms.
  const auto first = repo_->upsert_uom_preset_label(ex(), kTenant, sig, "  Singles ");
  EXPECT_EQ(ex().fetch_one("SELECT label AS v FROM product_uom_preset_labels WHERE id = $1",
                           {uuid_value(backend(), first.id)})
                .text("v"),
            "Singles");
  auto presets = repo_->list_uom_presets(ex(), kTenant);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0].label, "Singles");
  // Another tenant's label for the same text is not this tenant's.
  repo_->upsert_uom_preset_label(ex(), kOtherTenant, sig, "Theirs");
  EXPECT_EQ(repo_->list_uom_presets(ex(), kTenant)[0].label, "Singles");

  clock_.advance(std::chrono::minutes(1));
  // A blank label clears the name without removing the row: the id stays, the version rises, and
  // the list gives no value instead of an empty text.
  const auto second = repo_->upsert_uom_preset_label(ex(), kTenant, sig, " ");
  EXPECT_EQ(second.id, first.id);
  EXPECT_GT(second.version, first.version);
  if (local()) {
    EXPECT_EQ(first.version, 0);
    EXPECT_EQ(second.version, 1);
  }
  EXPECT_FALSE(repo_->list_uom_presets(ex(), kTenant)[0].label.has_value());

  // A soft-deleted row is ignored by the list and brought back by a write.
  repo_->upsert_uom_preset_label(ex(), kTenant, sig, "Again");
  ex().execute("UPDATE product_uom_preset_labels SET deleted_at = updated_at WHERE id = $1",
               {uuid_value(backend(), first.id)});
  EXPECT_FALSE(repo_->list_uom_presets(ex(), kTenant)[0].label.has_value());
  // The text equals the stored one, so this write has to bring the row back even though the label
  // itself does not change.
  const auto revived = repo_->upsert_uom_preset_label(ex(), kTenant, sig, "Again");
  EXPECT_EQ(revived.id, first.id);
  EXPECT_EQ(repo_->list_uom_presets(ex(), kTenant)[0].label, "Again");
  // Two live rows, one per tenant. Rewriting and reviving added none.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_preset_labels WHERE deleted_at IS NULL"),
            2);
}

INSTANTIATE_TEST_SUITE_P(Backends, UomPresets,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backend_name);

}  // namespace
}  // namespace ferrovane::testing::uom_test
