// A document line keeps the quantity and the price as they were entered in
// the line's own unit, beside the stock-unit quantity and price: the line's
// figures are worked from them, so a box of 12 at 1,700 is 1,700 and not
// 12 x 141.6667. Lines written before (and lines of a peer that does not send
// them) leave both NULL and keep their stored figures.
#include <array>
#include <string>
#include <string_view>

#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0072 {
namespace {

constexpr std::array<std::string_view, 5> kLineTables = {"quotation_items", "purchase_order_items",
                                                         "sales_order_items", "sales_return_items",
                                                         "purchase_return_items"};
constexpr std::array<std::string_view, 2> kColumns = {"entered_quantity", "entered_price"};

void up(MigrationContext& ctx) {
  for (const auto table : kLineTables) {
    for (const auto column : kColumns) {
      const std::string add =
          "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column);
      steps::per_backend(ctx, add + " DECIMAL(19,4) NULL", add + " TEXT NULL");
    }
  }
}

void down(MigrationContext& ctx) {
  for (const auto table : kLineTables) {
    for (const auto column : kColumns) {
      steps::common(ctx,
                    "ALTER TABLE " + std::string(table) + " DROP COLUMN " + std::string(column));
      steps::postgres_only(ctx, "UPDATE sync_row_state SET row_data = (row_data::jsonb - '" +
                                    std::string(column) + "')::json WHERE table_name = '" +
                                    std::string(table) + "'");
    }
  }
}

}  // namespace
}  // namespace m0072

std::unique_ptr<const SchemaMigration> make_m0072_line_entered_prices() {
  return make_migration("m0072_line_entered_prices", m0072::up, m0072::down);
}

}  // namespace ferrovane::migrations::shared
