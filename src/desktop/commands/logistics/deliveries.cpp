#include "desktop/commands/logistics/deliveries.hpp"

#include <utility>

#include "application/logistics/deliveries.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/trading/charge_expense_capture.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::logistics {

namespace {

namespace dl = application::logistics::deliveries;
namespace pl = persistence::logistics;
namespace rl = records::logistics;
using domain::shared::Uuid;
using sync::change_capture::ChangeCapture;
using sync::change_capture::ChildVersions;
using sync::change_capture::OutboxAction;
using sync::change_capture::SyncTable;
using trading::ChargeExpenseCapture;

constexpr FrameSpec kFrame{kDeliveriesTarget, Area::Logistics, {}, false};
constexpr FrameSpec kScoped{kDeliveriesTarget, Area::Logistics, {}, true};

std::string use_case(std::string_view name) {
  return trading::use_case_name("ferrovane_application::use_cases::logistics::deliveries::", name);
}

class DeliveryWiring {
 public:
  explicit DeliveryWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(trading::call_db(run, write)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        deliveries_(db_, clock_),
        orders_(db_, clock_),
        audit_(db_, clock_, ids_),
        money_(clock_),
        expenses_(clock_),
        categories_(clock_),
        transactions_(trading::call_transactions(run, write)) {}

  dl::DeliveryServices services(const FrameRun& run) {
    return dl::DeliveryServices{db_,
                                deliveries_,
                                orders_,
                                audit_,
                                transactions_,
                                money_,
                                expenses_,
                                categories_,
                                trading::permission_check(run),
                                [&run](const Uuid& location) {
                                  if (auto refused = check_branch_access(run.scope, location))
                                    throw *refused;
                                },
                                clock_,
                                ids_};
  }

 private:
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  pl::DeliveryRepository deliveries_;
  persistence::trading::SalesOrderRepository orders_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::finance::TransactionRepository money_;
  persistence::finance::ExpenseRepository expenses_;
  persistence::finance::ExpenseCategoryRepository categories_;
  persistence::db::TransactionProvider transactions_;
};

template <class Request>
SpanFields request_fields(std::string_view key, const Request& req) {
  SpanFields fields;
  trading::add_debug(fields, kFrame, key, req);
  return fields;
}

std::vector<records::trading::SalesOrderChargeRecord> charges_of(const dl::DeliveryServices& s,
                                                                 const Uuid& tenant_id,
                                                                 const Uuid& order_id) {
  std::vector<records::trading::SalesOrderChargeRecord> out;
  for (const auto& c : s.orders.load_charges(s.db, tenant_id, order_id)) {
    out.push_back({c.id, c.charge_kind, c.label, c.amount, c.taxable,
                   c.billed_to_company ? records::trading::BilledTo::Company
                                       : records::trading::BilledTo::Customer});
  }
  return out;
}

// What a delivery write may change besides the delivery itself, read before
// the use case: the versions of the delivery's lines, of its order's
// charges and their freight expenses, and of the order row.
class DeliveryChanges {
 public:
  DeliveryChanges(ChangeCapture& changes, const dl::DeliveryServices& s, const Uuid& tenant_id,
                  std::optional<Uuid> delivery_id, std::optional<Uuid> order_id, bool charge)
      : changes_(changes), s_(s), tenant_id_(tenant_id), delivery_(delivery_id) {
    if (delivery_) {
      items_ =
          changes_.child_versions(SyncTable::DeliveryItems, "delivery_id", delivery_->to_string());
      if (!order_id) order_id = s_.deliveries.sales_order_of(tenant_id, *delivery_);
    }
    if (charge && order_id) {
      order_ = *order_id;
      const std::string key = order_->to_string();
      order_version_ = changes_.version(SyncTable::SalesOrders, key);
      charges_ = changes_.child_versions(SyncTable::SalesOrderCharges, "sales_order_id", key);
      expenses_.emplace(changes_, s_.db, s_.categories, tenant_id_, charges_);
    }
  }

  // After the use case, for the delivery `record`: its row (unless the
  // command left it alone), its lines when they changed, its new trail
  // entries, its new audit rows, and the order's side of the charge.
  void record(const rl::DeliveryRecord& record, std::optional<OutboxAction> row, bool items,
              bool activity) {
    const std::string key = record.id.to_string();
    if (row) {
      changes_.entity(SyncTable::Deliveries, key,
                      *row == OutboxAction::Create ? 0 : record.version - 1, *row, record);
    }
    if (items) changes_.children(SyncTable::DeliveryItems, "delivery_id", key, items_);
    if (activity) changes_.new_children(SyncTable::DeliveryActivity, "delivery_id", key);
    changes_.audit_logs(key);
    if (order_) {
      const std::string order = order_->to_string();
      changes_.children(SyncTable::SalesOrderCharges, "sales_order_id", order, charges_);
      expenses_->record(charges_of(s_, tenant_id_, *order_));
      if (changes_.version(SyncTable::SalesOrders, order) != order_version_) {
        changes_.row_by_id(SyncTable::SalesOrders, order);
      }
    }
  }

 private:
  ChangeCapture& changes_;
  const dl::DeliveryServices& s_;
  Uuid tenant_id_;
  std::optional<Uuid> delivery_;
  std::optional<Uuid> order_;
  ChildVersions items_;
  ChildVersions charges_;
  std::optional<std::int64_t> order_version_;
  std::optional<ChargeExpenseCapture> expenses_;
};

template <class Body>
Answer in_write(const FrameSpec& spec, std::string_view command, const CommandState& state,
                SpanFields fields, Body&& body) {
  return run_wired_write<DeliveryWiring>(spec, command, state, std::move(fields),
                                         std::forward<Body>(body));
}

// Parses an optional id argument into `out`; the INVALID_ID answer otherwise.
std::optional<Answer> parse_optional(const Call& call, const std::optional<std::string>& text,
                                     std::optional<Uuid>& out, const SpanFields& fields) {
  if (!text) return std::nullopt;
  Uuid parsed;
  if (auto failed = invalid_id(kFrame, call.name, *text, parsed, fields)) return failed;
  out = parsed;
  return std::nullopt;
}

}  // namespace

Answer logistics_get_delivery(Engine&, const Call& call, StatePtr state, std::string id) {
  return trading::read_one_document<DeliveryWiring>(
      kFrame, call.name, *state, id,
      [&](const dl::DeliveryServices& s, FrameRun& run, const Uuid& delivery_id) {
        return execute_use_case(run, use_case("get"), [&] {
          return records::write_text(dl::get(s, run.context.tenant_id, delivery_id));
        });
      });
}

Answer logistics_list_deliveries(Engine&, const Call& call, StatePtr state,
                                 std::optional<std::string> sales_order_id,
                                 std::optional<std::string> location_id,
                                 std::optional<std::int64_t> limit,
                                 std::optional<std::int64_t> offset) {
  SpanFields fields{{"sales_order_id", sales_order_id.value_or("")},
                    {"location_id", location_id.value_or("")},
                    {"tenant_id", ""}};
  pl::DeliveryFilter filter;
  if (auto failed = parse_optional(call, sales_order_id, filter.sales_order_id, fields))
    return *failed;
  if (auto failed = parse_optional(call, location_id, filter.from_location_id, fields))
    return *failed;
  filter.limit = limit;
  filter.offset = offset.value_or(0);
  fields.pop_back();
  return run_wired<DeliveryWiring>(
      kScoped, call.name, *state, std::move(fields),
      [&](const dl::DeliveryServices& s, FrameRun& run) {
        filter.from_location_id = scoped_location_filter(run.scope, filter.from_location_id);
        return execute_use_case(run, use_case("list"), [&] {
          return records::write_text(dl::list(s, run.context.tenant_id, filter));
        });
      });
}

Answer logistics_create_delivery(Engine&, const Call& call, StatePtr state,
                                 rl::CreateDeliveryRequest req) {
  return in_write(kScoped, call.name, *state, request_fields("req", req),
                  [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture& changes) {
                    DeliveryChanges recorded(changes, s, run.context.tenant_id, std::nullopt,
                                             req.sales_order_id, true);
                    const auto created = execute_use_case(run, use_case("create"), [&] {
                      return dl::create(s, run.context.tenant_id, run.context.user_id, req);
                    });
                    recorded.record(created, OutboxAction::Create, true, false);
                    return records::write_text(created);
                  });
}

Answer logistics_update_delivery(Engine&, const Call& call, StatePtr state,
                                 rl::UpdateDeliveryRequest req) {
  return in_write(kScoped, call.name, *state, request_fields("req", req),
                  [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture& changes) {
                    DeliveryChanges recorded(changes, s, run.context.tenant_id, req.id,
                                             std::nullopt, true);
                    const auto updated = execute_use_case(run, use_case("update"), [&] {
                      return dl::update(s, run.context.tenant_id, run.context.user_id, req);
                    });
                    recorded.record(updated, OutboxAction::Update, false, false);
                    return records::write_text(updated);
                  });
}

Answer logistics_update_delivery_full(Engine&, const Call& call, StatePtr state,
                                      rl::UpdateDeliveryFullRequest req) {
  return in_write(kScoped, call.name, *state, request_fields("req", req),
                  [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture& changes) {
                    DeliveryChanges recorded(changes, s, run.context.tenant_id, req.id,
                                             std::nullopt, true);
                    const auto updated = execute_use_case(run, use_case("update_full"), [&] {
                      return dl::update_full(s, run.context.tenant_id, run.context.user_id, req);
                    });
                    recorded.record(updated, OutboxAction::Update, true, false);
                    return records::write_text(updated);
                  });
}

Answer logistics_update_delivery_items(Engine&, const Call& call, StatePtr state,
                                       rl::UpdateDeliveryItemsRequest req) {
  return in_write(kScoped, call.name, *state, request_fields("req", req),
                  [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture& changes) {
                    DeliveryChanges recorded(changes, s, run.context.tenant_id, req.id,
                                             std::nullopt, false);
                    const auto updated = execute_use_case(run, use_case("update_items"), [&] {
                      return dl::update_items(s, run.context.tenant_id, run.context.user_id, req);
                    });
                    recorded.record(updated, std::nullopt, true, false);
                    return records::write_text(updated);
                  });
}

Answer logistics_update_delivery_notes(Engine&, const Call& call, StatePtr state, std::string id,
                                       std::string notes) {
  return trading::on_document<DeliveryWiring>(
      kScoped, call.name, *state, id, {{"id", id}, {"notes", notes}},
      [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture& changes,
          const Uuid& delivery_id) {
        DeliveryChanges recorded(changes, s, run.context.tenant_id, delivery_id, std::nullopt,
                                 false);
        const auto updated = execute_use_case(run, use_case("notes"), [&] {
          return dl::update_notes(s, run.context.tenant_id, run.context.user_id, delivery_id,
                                  notes);
        });
        recorded.record(updated, OutboxAction::Update, false, false);
        return records::write_text(updated);
      });
}

Answer logistics_save_delivery_pod(Engine&, const Call& call, StatePtr state,
                                   rl::SaveDeliveryPodInput input) {
  return trading::on_document<DeliveryWiring>(
      kScoped, call.name, *state, input.id, {},
      [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture& changes,
          const Uuid& delivery_id) {
        DeliveryChanges recorded(changes, s, run.context.tenant_id, delivery_id, std::nullopt,
                                 false);
        const auto saved = execute_use_case(run, use_case("pod"), [&] {
          return dl::save_pod(s, run.context.tenant_id, run.context.user_id, run.context.full_name,
                              delivery_id, input.pod_reference, input.pod_url);
        });
        recorded.record(saved, OutboxAction::Update, false, true);
        return records::write_text(saved);
      });
}

}  // namespace ferrovane::desktop::commands::logistics
