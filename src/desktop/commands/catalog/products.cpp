/*
 * Answers the product and product price commands through one wiring and one frame target. Reads
 * run over the shared pool and writes over the command's transaction, and the use cases run in
 * "execute" spans. The product list is the special case: its use case writes rows straight into
 * the reply instead of returning records to be turned into text. Ids are parsed before the frame
 * opens, except when a price is deleted, where the version lookup comes first. Archiving a product
 * and deleting a price report a deletion to the change capture after the use case has returned;
 * the other writes leave the capture unused.
 */
#include "desktop/commands/catalog/products.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/permission_check.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "application/catalog/products.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/list_reply.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/pool.hpp"
#include "records/catalog/product_records.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::catalog {

namespace rc = records::catalog;

namespace {

namespace ac = application::catalog;
namespace db = persistence::db;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

// The price commands use this frame too, so their failures and spans appear under the products
// target.
constexpr FrameSpec kProductsFrame{kProductsTarget, Area::Catalog};

// More than a listed product's text usually takes (a longer one simply grows
// the buffer again).
constexpr std::size_t kRoomPerProduct = 4096;
// Room reserved per product when the list knows its length: a little more
// than a product without a description takes (about 420 bytes).
constexpr std::size_t kExpectedPerProduct = 640;

// The repositories and services of one call, over the shared handle or,
// for a write, over the command's transaction.
class ProductsWiring {
 public:
  // Two handles are needed: the stores take an executor, while transactions_ needs a pool or the
  // command's transaction. In a read, a handle that is not a pool therefore passes shared_db and
  // fails only at the last member, with the same error text as a null handle. In a write the
  // shared handle is not touched here.
  explicit ProductsWiring(const FrameRun& run, db::Transaction* write = nullptr)
      : db_(write != nullptr ? *write : shared_db(run.state)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        products_(db_, clock_, ids_),
        prices_(db_, clock_, ids_),
        audit_(db_, clock_, ids_),
        transactions_(write != nullptr ? db::TransactionProvider(*write)
                                       : db::TransactionProvider(shared_pool(run.state))) {}

  // One set of services covers products and prices, so both kinds of use case work over the same
  // executor, audit log and transaction provider.
  ac::CatalogServices services(const FrameRun& run) {
    return ac::CatalogServices{
        products_, prices_, audit_, transactions_, permission_check(run, db_), clock_, ids_};
  }

 private:
  // Checks for null only, as the stores are content with any executor.
  static db::Executor& shared_db(const CommandState& state) {
    if (!state.db) throw error::internal("database not available");
    return *state.db;
  }
  // The cast gives null for a null handle as well as for one of another type, so one test covers
  // both.
  static std::shared_ptr<db::Pool> shared_pool(const CommandState& state) {
    auto pool = std::dynamic_pointer_cast<db::Pool>(state.db);
    if (!pool) throw error::internal("database not available");
    return pool;
  }

  // The order matters: db_, clock_ and ids_ are passed to the constructors of the stores below and
  // must be initialised before them.
  db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::catalog::ProductRepository products_;
  persistence::catalog::ProductPriceRepository prices_;
  persistence::foundation::AuditLogRepository audit_;
  // In a write this wraps the command's own transaction instead of the pool, so a use case that
  // asks for a transaction is not handed one from a separate connection source.
  db::TransactionProvider transactions_;
};

// Module paths of the use cases, the targets of their "execute" spans.
constexpr std::string_view kProductsUseCases =
    "ferrovane_application::use_cases::catalog::products::";
// Complete as it stands: the price use cases share this one target, while a product use case has
// its own name appended to the path above.
constexpr std::string_view kPricesUseCase =
    "ferrovane_application::use_cases::catalog::product_prices";

// Joins path and name without adding a separator, because the prefix already ends in "::". "get"
// gives "ferrovane_application::use_cases::catalog::products::get".
std::string products_use_case(std::string_view name) {
  return std::string(kProductsUseCases) + std::string(name);
}

// The command's frame with this file's wiring (see wired_frame.hpp).
template <class Body>
Answer products_in_frame(std::string_view command, const CommandState& state, SpanFields fields,
                         Body&& body) {
  return run_wired<ProductsWiring>(kProductsFrame, command, state, std::move(fields),
                                   std::forward<Body>(body));
}

// The same for a command that records its changes (see wired_frame.hpp).
template <class Body>
Answer products_in_write(std::string_view command, const CommandState& state, SpanFields fields,
                         Body&& body) {
  // The wiring gets the command's transaction here, and the body receives a ChangeCapture as its
  // third argument.
  return run_wired_write<ProductsWiring>(kProductsFrame, command, state, std::move(fields),
                                         std::forward<Body>(body));
}

// Serves the create, update and price upsert requests alike; the result is a list, so update can
// add it to the id field.
template <class Request>
SpanFields products_req_field(const Request& req) {
  return req_span_field(kProductsFrame, req);
}

}  // namespace

// ---- products ---------------------------------------------------------------------

Answer catalog_get_product(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid product_id;
  // On success product_id is filled for the lambda below. On failure the answer is returned before
  // a context exists, which is why tenant_id is empty.
  if (auto failed =
          invalid_id(kProductsFrame, call.name, id, product_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return products_in_frame(call.name, *state, {{"id", id}},
                           [&](const ac::CatalogServices& services, FrameRun& run) {
                             return execute_use_case(run, products_use_case("get"), [&] {
                               return records::write_text(
                                   ac::products::get(services, run.context.tenant_id, product_id));
                             });
                           });
}

Answer catalog_list_products(Engine&, const Call& call, StatePtr state,
                             rc::ProductListFilter filter) {
  SpanFields fields;
  // Writing out the filter costs work that is wasted when the span is off, so the field is then
  // left out.
  if (span_enabled(kProductsFrame)) fields.push_back(request_field("filter", filter));
  return products_in_frame(
      call.name, *state, std::move(fields),
      [&](const ac::CatalogServices& services, FrameRun& run) {
        return execute_use_case(run, products_use_case("list"), [&] {
          // Each product is written to the reply as its row is read: the
          // reply text is the only copy of the list, sent in pieces where
          // the channel takes them.
          ListReply reply(kRoomPerProduct, &call.reply);
          // The first callback supplies the writer for the next product, the second passes on the
          // number of products once it is known. For 100 products, expect is told 640 bytes
          // apiece, 64000 in total. The explicit TextWriter& return type is needed: a deduced one
          // would drop the reference, and the rows would not go to the reply's own writer.
          ac::products::write_list(
              services, run.context.tenant_id, filter,
              [&]() -> records::TextWriter& { return reply.next(); },
              [&](std::size_t products) { reply.expect(products, kExpectedPerProduct); });
          // The reply may be taken only after write_list has returned, since the callbacks refer
          // to this local object until then.
          return reply.take();
        });
      });
}

Answer catalog_create_product(Engine&, const Call& call, StatePtr state,
                              rc::CreateProductRequest req) {
  return products_in_write(
      call.name, *state, products_req_field(req),
      [&](const ac::CatalogServices& services, FrameRun& run, ChangeCapture&) {
        // The created record leaves the span's call as a value and is turned into text afterwards,
        // so the "execute" span covers the use case but not the writing of the reply.
        const auto created = execute_use_case(run, products_use_case("create"), [&] {
          return ac::products::create(services, run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(created);
      });
}

Answer catalog_update_product(Engine&, const Call& call, StatePtr state, std::string id,
                              rc::UpdateProductRequest req) {
  Uuid product_id;
  SpanFields fields{{"id", id}};
  // Moves the request's fields behind the id; the loop keeps the temporary list alive while its
  // elements are moved out.
  for (auto& f : products_req_field(req)) fields.push_back(std::move(f));
  // Uses the frame's own fields unchanged, so this failure carries the id and the request but no
  // tenant_id.
  if (auto failed = invalid_id(kProductsFrame, call.name, id, product_id, fields)) return *failed;
  return products_in_write(
      call.name, *state, fields,
      [&](const ac::CatalogServices& services, FrameRun& run, ChangeCapture&) {
        const auto updated = execute_use_case(run, products_use_case("update"), [&] {
          return ac::products::update(services, run.context.tenant_id, run.context.user_id,
                                      product_id, req);
        });
        return records::write_text(updated);
      });
}

Answer catalog_archive_product(Engine&, const Call& call, StatePtr state, std::string id,
                               std::int64_t version) {
  Uuid product_id;
  // Built once for both uses, the early failure and the frame. The version is logged as text, so 3
  // appears as "3".
  const SpanFields fields{{"id", id}, {"version", std::to_string(version)}};
  if (auto failed = invalid_id(kProductsFrame, call.name, id, product_id, fields)) return *failed;
  return products_in_write(
      call.name, *state, fields,
      [&](const ac::CatalogServices& services, FrameRun& run, ChangeCapture& changes) {
        // The caller's version goes both to the use case and into the recorded deletion, so there
        // is no lookup beforehand as there is for a price: a call with version 3 records the
        // deletion with 3. If the archive throws, nothing is recorded.
        execute_use_case(run, products_use_case("archive"), [&] {
          ac::products::archive(services, run.context.tenant_id, run.context.user_id, product_id,
                                version);
        });
        // The archive is a soft deletion the server takes as a delete; the id as
        // the caller sent it.
        changes.deletion(SyncTable::Products, id, version);
        return std::string("null");
      });
}

// ---- product prices -----------------------------------------------------------------

Answer catalog_get_product_price(Engine&, const Call& call, StatePtr state, std::string id) {
  // This id names the price row itself, whereas the list command below takes the id of a product.
  Uuid price_id;
  if (auto failed =
          invalid_id(kProductsFrame, call.name, id, price_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return products_in_frame(
      call.name, *state, {{"id", id}}, [&](const ac::CatalogServices& services, FrameRun& run) {
        return execute_use_case(run, kPricesUseCase, [&] {
          return records::write_text(
              ac::product_prices::get(services, run.context.tenant_id, price_id));
        });
      });
}

Answer catalog_list_product_prices(Engine&, const Call& call, StatePtr state,
                                   std::string product_id) {
  Uuid parsed;
  // The field is called product_id in the failure and the frame alike, so a log entry does not
  // pass a product's id off as a price's.
  if (auto failed = invalid_id(kProductsFrame, call.name, product_id, parsed,
                               {{"product_id", product_id}, {"tenant_id", ""}}))
    return *failed;
  return products_in_frame(call.name, *state, {{"product_id", product_id}},
                           [&](const ac::CatalogServices& services, FrameRun& run) {
                             return execute_use_case(run, kPricesUseCase, [&] {
                               return records::write_text(ac::product_prices::list_for_product(
                                   services, run.context.tenant_id, parsed));
                             });
                           });
}

// There is no id to parse and nothing to put in the span; the tenant of the run's context is what
// limits the result.
Answer catalog_list_all_product_prices(Engine&, const Call& call, StatePtr state) {
  return products_in_frame(
      call.name, *state, {}, [&](const ac::CatalogServices& services, FrameRun& run) {
        return execute_use_case(run, kPricesUseCase, [&] {
          return records::write_text(ac::product_prices::list_all(services, run.context.tenant_id));
        });
      });
}

Answer catalog_upsert_product_price(Engine&, const Call& call, StatePtr state,
                                    rc::UpsertProductPriceRequest req) {
  // The request is the sole input and no separate id is sent, so there is no id check before the
  // frame. Whether a price is added or changed is left to the use case, and the reply is the
  // stored record it returns.
  return products_in_write(call.name, *state, products_req_field(req),
                           [&](const ac::CatalogServices& services, FrameRun& run, ChangeCapture&) {
                             const auto stored = execute_use_case(run, kPricesUseCase, [&] {
                               return ac::product_prices::upsert(services, run.context.tenant_id,
                                                                 run.context.user_id, req);
                             });
                             return records::write_text(stored);
                           });
}

Answer catalog_delete_product_price(Engine&, const Call& call, StatePtr state, std::string id) {
  return products_in_write(
      call.name, *state, {{"id", id}},
      [&](const ac::CatalogServices& services, FrameRun& run, ChangeCapture& changes) {
        // The version the deletion starts from, read before the id is even checked.
        const std::int64_t before = changes.version(SyncTable::ProductPrices, id).value_or(0);
        // Parsing happens inside the frame, after the context and the version lookup, so a failure
        // there is reported ahead of a malformed id. The throw skips the removal and the
        // recording.
        auto parsed = Uuid::parse(id);
        if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
        // The version is read ahead of this call because the row may no longer hold it afterwards.
        // A price at version 2 has its deletion recorded with 2; if no version was found, before
        // is 0.
        execute_use_case(run, kPricesUseCase, [&] {
          ac::product_prices::remove(services, run.context.tenant_id, run.context.user_id,
                                     parsed.value());
        });
        // Records the id text as sent, not the parsed value, and is reached only when the removal
        // did not throw.
        changes.deletion(SyncTable::ProductPrices, id, before);
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::catalog

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::catalog::ProductListFilter>;
// Instantiated here because the template's definition is included above; a request type without
// such a line would have no reader emitted by this translation unit.
template struct ArgumentReader<records::catalog::CreateProductRequest>;
template struct ArgumentReader<records::catalog::UpdateProductRequest>;
template struct ArgumentReader<records::catalog::UpsertProductPriceRequest>;

}  // namespace ferrovane::desktop::commands
