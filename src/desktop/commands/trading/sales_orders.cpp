#include "desktop/commands/trading/sales_orders.hpp"

#include <utility>

#include "application/trading/sales_orders.hpp"
#include "desktop/auth/trading_admin_api.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "desktop/commands/trading/sales_order_wiring.hpp"
#include "persistence/db/binders.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::trading {

namespace {

namespace as = application::trading::sales_orders;
namespace rt = records::trading;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kSalesOrdersFrame{kSalesOrdersTarget, Area::Trading, {}, false};
constexpr FrameSpec kSalesOrdersScoped{kSalesOrdersTarget, Area::Trading, {}, true};
constexpr FrameSpec kOnline{kSalesOrdersTarget, Area::Trading, {}, false, true};

std::string sales_orders_use_case(std::string_view name) {
  return use_case_name("ferrovane_application::use_cases::trading::sales_orders::", name);
}

}  // namespace

Answer trading_create_sales_order(Engine&, const Call& call, StatePtr state,
                                  rt::SalesOrderRequest req) {
  SpanFields fields;
  add_debug(fields, kSalesOrdersFrame, "req", req);
  return run_wired_write<SalesOrderWiring>(
      kSalesOrdersScoped, call.name, *state, std::move(fields),
      [&](const as::SalesOrderServices& s, FrameRun& run, ChangeCapture&) {
        if (auto refused = check_branch_access(run.scope, req.location_id)) throw *refused;
        const auto created = execute_use_case(run, sales_orders_use_case("create"), [&] {
          return as::create(s, run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(created);
      });
}

Answer trading_update_sales_order(Engine&, const Call& call, StatePtr state, std::string id,
                                  rt::UpdateSalesOrderRequest req) {
  SpanFields fields{{"id", id}};
  add_debug(fields, kSalesOrdersFrame, "req", req);
  return run_wired_write<SalesOrderWiring>(
      kSalesOrdersScoped, call.name, *state, std::move(fields),
      [&](const as::SalesOrderServices& s, FrameRun& run, ChangeCapture&) {
        if (auto refused = check_branch_access(run.scope, req.order.location_id)) throw *refused;
        const Uuid order_id = parse_document_id(id);
        const auto updated = execute_use_case(run, sales_orders_use_case("update"), [&] {
          return as::update(s, run.context.tenant_id, run.context.user_id, order_id, req);
        });
        return records::write_text(updated);
      });
}

Answer trading_confirm_sales_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_document<SalesOrderWiring>(
      kSalesOrdersFrame, call.name, *state, id, {{"id", id}},
      [&](const as::SalesOrderServices& s, FrameRun& run, ChangeCapture&, const Uuid& order_id) {
        const auto confirmed = execute_use_case(run, sales_orders_use_case("confirm"), [&] {
          return as::confirm(s, run.context.tenant_id, run.context.user_id, order_id);
        });
        return records::write_text(confirmed);
      });
}

Answer trading_cancel_sales_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_document<SalesOrderWiring>(
      kSalesOrdersFrame, call.name, *state, id, {{"id", id}},
      [&](const as::SalesOrderServices& s, FrameRun& run, ChangeCapture&, const Uuid& order_id) {
        const auto cancelled = execute_use_case(run, sales_orders_use_case("cancel"), [&] {
          return as::cancel(s, run.context.tenant_id, run.context.user_id, order_id);
        });
        return records::write_text(cancelled);
      });
}

Answer trading_delete_sales_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_document<SalesOrderWiring>(
      kSalesOrdersFrame, call.name, *state, id, {{"id", id}},
      [&](const as::SalesOrderServices& s, FrameRun& run, ChangeCapture& changes,
          const Uuid& order_id) {
        const std::string key = order_id.to_string();
        const auto before = changes.version(SyncTable::SalesOrders, key);
        execute_use_case(run, sales_orders_use_case("delete"), [&] {
          as::remove(s, run.context.tenant_id, run.context.user_id, order_id);
        });
        changes.deletion(SyncTable::SalesOrders, key, before);
        return std::string("null");
      });
}

Answer trading_reorder_sales_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_document<SalesOrderWiring>(
      kSalesOrdersFrame, call.name, *state, id, {{"id", id}},
      [&](const as::SalesOrderServices& s, FrameRun& run, ChangeCapture&, const Uuid& order_id) {
        const auto created = execute_use_case(run, sales_orders_use_case("reorder"), [&] {
          return as::reorder(s, run.context.tenant_id, run.context.user_id, order_id);
        });
        return records::write_text(created);
      });
}

Answer trading_write_off_bad_debt(Engine&, const Call& call, StatePtr state,
                                  std::string sales_order_id, std::int64_t version) {
  SpanFields fields{{"sales_order_id", sales_order_id}, {"version", std::to_string(version)}};
  return run_wired_write<SalesOrderWiring>(
      kOnline, call.name, *state, std::move(fields),
      [&](const as::SalesOrderServices& s, FrameRun& run, ChangeCapture&) {
        const Uuid order_id = parse_document_id(sales_order_id);
        const auto written_off =
            execute_use_case(run, sales_orders_use_case("write_off_bad_debt"), [&] {
              return as::write_off_bad_debt(s, run.context.tenant_id, run.context.user_id, order_id,
                                            version);
            });
        return records::write_text(written_off);
      });
}

Answer trading_correct_sales_order_line(Engine&, const Call& call, StatePtr state, std::string id,
                                        rt::CorrectSalesOrderLineRequest req) {
  SpanFields fields{{"id", id}};
  add_debug(fields, kSalesOrdersFrame, "req", req);
  fields.push_back({"tenant_id", ""});
  platform::logging::SpanScope span(platform::logging::Level::info, kSalesOrdersTarget,
                                    std::string(call.name), std::move(fields));
  std::optional<error::CommandError> failure = ensure_online(*state);
  std::string result;
  if (!failure) {
    try {
      const std::string order = parse_document_id(id).to_string();
      // The local version before and after the first sync cycle: a screen
      // that matched the local row sends the version the row has after it.
      const auto local_version = [&]() -> std::optional<std::int64_t> {
        if (!state->db) return std::nullopt;
        try {
          const auto row =
              state->db->fetch_optional("SELECT version FROM sales_orders WHERE id = $1",
                                        {persistence::db::Value::text(order)});
          if (!row) return std::nullopt;
          return row->i64("version");
        } catch (const std::exception&) {
          return std::nullopt;
        }
      };
      const auto first = local_version();
      run_post_admin_sync(*state);
      if (first && *first == req.version) {
        if (const auto second = local_version()) req.version = *second;
      }
      if (!state->cloud_client) throw error::internal("cloud client not available");
      const auto corrected = desktop::auth::trading_admin_api::correct_sales_order_line(
          desktop::auth::trading_admin_api::AdminClient{*state->cloud_client, state->device_id},
          order, req);
      run_post_admin_sync(*state);
      result = records::write_text(corrected);
    } catch (const error::CommandError& e) {
      failure = e;
    } catch (const std::exception& e) {
      failure = error::map_failure(e);
    }
  }
  if (failure) {
    detail::write_failure_event(kSalesOrdersFrame, call.name, *failure);
    return Answer::failure(*failure);
  }
  return Answer::success(std::move(result));
}

Answer trading_get_sales_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return read_one_document<SalesOrderWiring>(
      kSalesOrdersFrame, call.name, *state, id,
      [&](const as::SalesOrderServices& s, FrameRun& run, const Uuid& order_id) {
        return execute_use_case(run, sales_orders_use_case("get"), [&] {
          return records::write_text(as::get(s, run.context.tenant_id, order_id));
        });
      });
}

Answer trading_get_sales_orders_by_ids(Engine&, const Call& call, StatePtr state,
                                       std::vector<Uuid> ids) {
  if (ids.size() > persistence::trading::kMaxOrderIds) {
    platform::logging::SpanScope span(platform::logging::Level::info, kSalesOrdersTarget,
                                      std::string(call.name), {{"tenant_id", ""}});
    const error::CommandError failure{"VALIDATION", std::string(persistence::trading::kTooManyIds)};
    detail::write_failure_event(kSalesOrdersFrame, call.name, failure);
    return Answer::failure(failure);
  }
  return run_wired<SalesOrderWiring>(
      kSalesOrdersScoped, call.name, *state, {},
      [&](const as::SalesOrderServices& s, FrameRun& run) {
        return execute_use_case(run, sales_orders_use_case("get_many"), [&] {
          return records::write_text(as::get_many(s, run.context.tenant_id, run.scope, ids));
        });
      });
}

Answer trading_list_sales_orders_page(Engine&, const Call& call, StatePtr state,
                                      rt::SalesOrderPageFilter filter) {
  return run_wired<SalesOrderWiring>(
      kSalesOrdersScoped, call.name, *state, {},
      [&](const as::SalesOrderServices& s, FrameRun& run) {
        filter.location_id = scoped_location_filter(run.scope, filter.location_id);
        return execute_use_case(run, sales_orders_use_case("list_page"), [&] {
          return records::write_text(as::list_page(s, run.context.tenant_id, filter));
        });
      });
}

Answer trading_list_sales_order_options(Engine&, const Call& call, StatePtr state,
                                        rt::SalesOrderOptionsFilter filter) {
  return run_wired<SalesOrderWiring>(
      kSalesOrdersScoped, call.name, *state, {},
      [&](const as::SalesOrderServices& s, FrameRun& run) {
        filter.location_id = scoped_location_filter(run.scope, filter.location_id);
        return execute_use_case(run, sales_orders_use_case("list_options"), [&] {
          return records::write_text(as::list_options(s, run.context.tenant_id, filter));
        });
      });
}

Answer trading_sales_order_status_counts(Engine&, const Call& call, StatePtr state,
                                         rt::SalesOrderPageFilter filter) {
  return run_wired<SalesOrderWiring>(
      kSalesOrdersScoped, call.name, *state, {},
      [&](const as::SalesOrderServices& s, FrameRun& run) {
        const auto location = scoped_location_filter(run.scope, filter.location_id);
        return execute_use_case(run, sales_orders_use_case("status_counts"), [&] {
          return records::write_text(
              as::status_counts(s, run.context.tenant_id, location, filter.customer_id));
        });
      });
}

Answer trading_customer_sales_summary(Engine&, const Call& call, StatePtr state,
                                      std::string customer_id,
                                      std::optional<std::string> location_id) {
  SpanFields fields{{"customer_id", customer_id}, {"location_id", location_id.value_or("")}};
  return run_wired<SalesOrderWiring>(
      kSalesOrdersScoped, call.name, *state, std::move(fields),
      [&](const as::SalesOrderServices& s, FrameRun& run) {
        const Uuid customer = parse_document_id(customer_id);
        std::optional<Uuid> requested;
        if (location_id) requested = parse_document_id(*location_id);
        const auto location = scoped_location_filter(run.scope, requested);
        return execute_use_case(run, sales_orders_use_case("customer_summary"), [&] {
          return records::write_text(
              as::customer_summary(s, run.context.tenant_id, customer, location));
        });
      });
}

Answer trading_list_customer_line_items(Engine&, const Call& call, StatePtr state,
                                        rt::PartyLineItemFilter filter) {
  SpanFields fields;
  add_debug(fields, kSalesOrdersFrame, "filter", filter);
  return run_wired<SalesOrderWiring>(
      kSalesOrdersScoped, call.name, *state, std::move(fields),
      [&](const as::SalesOrderServices& s, FrameRun& run) {
        filter.location_id = scoped_location_filter(run.scope, filter.location_id);
        return execute_use_case(run, sales_orders_use_case("list_party_items"), [&] {
          return records::write_text(
              as::list_customer_line_items(s, run.context.tenant_id, filter));
        });
      });
}

}  // namespace ferrovane::desktop::commands::trading

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::trading::SalesOrderRequest>;
template struct ArgumentReader<records::trading::UpdateSalesOrderRequest>;
template struct ArgumentReader<records::trading::CorrectSalesOrderLineRequest>;
template struct ArgumentReader<records::trading::SalesOrderPageFilter>;
template struct ArgumentReader<records::trading::SalesOrderOptionsFilter>;
template struct ArgumentReader<records::trading::PartyLineItemFilter>;

}  // namespace ferrovane::desktop::commands
