// The outbox rows of the expenses that mirror an order's company-billed
// charges: saving an order's charges creates, updates or removes a draft
// DELIVERY_FREIGHT expense per charge (and the category itself the first
// time), all synchronised rows the command must record with the order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "application/finance/services/posting.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/finance/expense_repository.hpp"
#include "records/trading/sales_order_record.hpp"

namespace ferrovane::desktop::commands::trading {

class ChargeExpenseCapture {
 public:
  using ChangeCapture = sync::change_capture::ChangeCapture;
  using ChildVersions = sync::change_capture::ChildVersions;
  using SyncTable = sync::change_capture::SyncTable;

  // Before the use case: whether the tenant has the category, and the
  // versions of the expenses of `charges` (the stored charges; none for a
  // new order).
  ChargeExpenseCapture(ChangeCapture& changes, persistence::db::Executor& db,
                       const persistence::finance::ExpenseCategoryRepository& categories,
                       const domain::shared::Uuid& tenant_id, const ChildVersions& charges = {})
      : changes_(changes),
        db_(db),
        categories_(categories),
        tenant_id_(tenant_id),
        had_category_(find_category().has_value()) {
    for (const auto& [charge_id, version] : charges) {
      before_[charge_id] = changes_.child_versions(SyncTable::Expenses, kSourceColumn, charge_id);
    }
  }

  // After it: every expense of the charges before and after the change, and
  // the category when the change created it.
  void record(const std::vector<records::trading::SalesOrderChargeRecord>& charges_after) {
    if (!had_category_) {
      if (const auto category = find_category()) {
        changes_.created_by_id(SyncTable::ExpenseCategories, category->id.to_string());
      }
    }
    std::map<std::string, ChildVersions> all = before_;
    for (const auto& c : charges_after) all.try_emplace(c.id.to_string());
    for (const auto& [charge_id, before] : all) {
      changes_.children(SyncTable::Expenses, kSourceColumn, charge_id, before);
    }
  }

 private:
  static constexpr std::string_view kSourceColumn = "source_document_id";

  std::optional<domain::finance::ExpenseCategory> find_category() const {
    return categories_.find_by_code(db_, tenant_id_,
                                    application::finance::services::kFreightCategoryCode);
  }

  ChangeCapture& changes_;
  persistence::db::Executor& db_;
  const persistence::finance::ExpenseCategoryRepository& categories_;
  domain::shared::Uuid tenant_id_;
  bool had_category_ = false;
  std::map<std::string, ChildVersions> before_;
};

}  // namespace ferrovane::desktop::commands::trading
