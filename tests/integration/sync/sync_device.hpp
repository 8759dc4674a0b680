#pragma once
// One device of a workspace for the sync tests: its own SQLCipher file, a
// sync context pointed at the stand-in, and local price-level changes made
// the way a command makes them (the row and its outbox row in one write).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../unit/desktop/commands/support.hpp"
#include "desktop/commands/auth/auth_entries.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/commands/foundation/admin_changes.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "desktop/sync/change_capture/change_set.hpp"
#include "desktop/sync/cycle/cycle.hpp"
#include "integration/cloud/cloud_fixture.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "support/pg.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {

class Device {
  using Uuid = domain::shared::Uuid;
  using json = nlohmann::json;

 public:
  Device(const CloudStandin& standin, std::string device_id)
      : Device(standin.base_url(), std::move(device_id)) {}
  // A device whose database is the file at `db_path` (kept after the device
  // is gone, so another process can open it again), or a file of its own.
  Device(const std::string& base_url, std::string device_id, std::filesystem::path db_path = {})
      : id_(std::move(device_id)) {
    persistence::db::SqliteOptions o;
    o.path = db_path.empty() ? dir_ / "ferrovane.sqlite" : db_path;
    o.key_hex = std::string(64, 'd');
    o.journal_mode = "WAL";
    // A file that is there already was migrated by the device that made it.
    pool_ = open_migrated_sqlite(o, Schema::SharedLocal);
    desktop::config::DesktopConfig config;
    config.api_base_url = base_url;
    auto credentials = std::make_shared<platform::credentials::Credentials>(
        std::make_shared<platform::credentials::MemoryCredentialStore>());
    auto http = std::make_shared<desktop::auth::client::CurlHttpClient>();
    ctx_ = std::make_shared<desktop::sync::SyncContext>();
    ctx_->config = config;
    ctx_->device_id = id_;
    ctx_->database_path = o.path;
    ctx_->pool = pool_;
    ctx_->http = http;
    ctx_->cloud = std::make_shared<desktop::auth::client::CloudClient>(
        desktop::auth::client::CloudClientParts{config, http, pool_, credentials,
                                                std::make_shared<domain::shared::SystemClock>()});
    ctx_->emit = [this](std::string_view event, const json& payload) {
      std::lock_guard lock(events_mutex_);
      events_.emplace_back(std::string(event), payload);
    };
    // As the program wires it: after each pull the marks of the default
    // location follow the settings this device holds.
    ctx_->follow_default_location = [this] {
      desktop::commands::foundation::follow_pulled_default_location(*command_state());
    };
  }
  ~Device() {
    if (engine_) engine_->join();
    pool_->close();
  }

  // The device's own folder (its file when it was given none, its device id file), removed with
  // the device; a process about to be killed removes it itself.
  const std::filesystem::path& folder() const { return dir_.path(); }

  // A command of this device through the real command engine (the sync
  // queue's retry and discard).
  Answered command(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
    if (!engine_) {
      command_state();
      engine_ = std::make_unique<desktop::commands::Engine>(
          desktop::commands::command_table(),
          desktop::commands::EngineServices{[this] { return state_; }}, 1);
    }
    Answers answers;
    EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(payload))));
    return answers.one();
  }

  // The commands of this device reach the server through its sync context
  // (a discard that fetches the server's copy of a record) and its cloud
  // client (the settings); call before the first command.
  void let_commands_reach_the_server() {
    commands_reach_the_server_ = true;
    if (state_) reach_the_server(*state_);
  }

  // The command state of this device's commands, made at the first need (a
  // command, or the sync's following of the pulled default location).
  const std::shared_ptr<desktop::commands::CommandState>& command_state() {
    if (!state_) {
      state_ = std::make_shared<desktop::commands::CommandState>();
      state_->device_id_file = dir_ / "device_id";
      state_->device_id = id_;
      state_->db = pool_;
      if (commands_reach_the_server_) reach_the_server(*state_);
      std::ofstream(state_->device_id_file) << id_ << "\n";
    }
    return state_;
  }

  // The queue entry of a record: (status, last error code), or none.
  std::optional<std::pair<std::string, std::string>> entry(const std::string& record) {
    const auto r = pool_->fetch_optional(
        "SELECT id, status, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE "
        "record_id = $1",
        {persistence::db::Value::text(record)});
    if (!r) return std::nullopt;
    return std::make_pair(r->text("status"), r->text("code"));
  }
  std::string entry_id(const std::string& record) {
    return pool_
        ->fetch_one("SELECT id FROM sync_outbox WHERE record_id = $1",
                    {persistence::db::Value::text(record)})
        .text("id");
  }
  std::int64_t queue_size() {
    return pool_->fetch_one("SELECT COUNT(*) AS n FROM sync_outbox").i64("n");
  }

  // A unit of measure, as the unit commands record it.
  void create_unit(const std::string& id, const std::string& code) {
    namespace db = persistence::db;
    namespace so = persistence::local::sync_outbox;
    auto tx = pool_->begin(db::TransactionMode::Immediate);
    tx.execute(
        "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
        "'count', $3, $3)",
        {db::Value::text(id), db::Value::text(tenant_.to_string()), db::Value::text(code)});
    capture(tx).entity(so::SyncTable::UnitCatalog, id, 0, so::OutboxAction::Create);
    tx.commit();
  }

  // A product with its unit profile and stock-unit edge, recorded as the
  // product command records them.
  void create_product(const std::string& id, const std::string& sku, const std::string& unit,
                      const std::string& edge) {
    namespace db = persistence::db;
    namespace so = persistence::local::sync_outbox;
    auto tx = pool_->begin(db::TransactionMode::Immediate);
    const auto tenant = db::Value::text(tenant_.to_string());
    tx.execute("INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, $3, $3)",
               {db::Value::text(id), tenant, db::Value::text(sku)});
    tx.execute(
        "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
        "default_purchase_unit_id, default_sales_unit_id) VALUES ($1, $2, $3, $3, $3)",
        {db::Value::text(id), tenant, db::Value::text(unit)});
    tx.execute(
        "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, "
        "is_stock) VALUES ($1, $2, $3, $4, '1', 1)",
        {db::Value::text(edge), tenant, db::Value::text(id), db::Value::text(unit)});
    auto changes = capture(tx);
    changes.entity(so::SyncTable::Products, id, 0, so::OutboxAction::Create);
    changes.entity(so::SyncTable::ProductUomProfile, id, 0, so::OutboxAction::Create);
    changes.entity(so::SyncTable::ProductUomEdge, edge, 0, so::OutboxAction::Create);
    tx.commit();
  }

  // A soft delete of a row of `table` (by id) as the archive commands make it.
  void archive(persistence::local::sync_outbox::SyncTable table, const std::string& id) {
    namespace db = persistence::db;
    const std::string name(persistence::local::sync_outbox::table_name(table));
    auto tx = pool_->begin(db::TransactionMode::Immediate);
    const auto row =
        tx.fetch_one("SELECT version FROM " + name + " WHERE id = $1", {db::Value::text(id)});
    tx.execute("UPDATE " + name +
                   " SET deleted_at = '2026-03-01T10:00:00.000Z', version = version + 1 WHERE id "
                   "= $1",
               {db::Value::text(id)});
    capture(tx).deletion(table, id, row.i64("version"));
    tx.commit();
  }

  // A price rule of (product, level, unit, minimum quantity).
  void create_price(const std::string& id, const std::string& product, const std::string& level,
                    const std::string& unit, const std::string& min_quantity,
                    const std::string& price) {
    namespace db = persistence::db;
    namespace so = persistence::local::sync_outbox;
    auto tx = pool_->begin(db::TransactionMode::Immediate);
    tx.execute(
        "INSERT INTO product_prices (id, tenant_id, product_id, price_level_id, unit_id, price, "
        "min_quantity) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {db::Value::text(id), db::Value::text(tenant_.to_string()), db::Value::text(product),
         db::Value::text(level), db::Value::text(unit), db::Value::text(price),
         db::Value::text(min_quantity)});
    capture(tx).entity(so::SyncTable::ProductPrices, id, 0, so::OutboxAction::Create);
    tx.commit();
  }

  // id -> {version, deleted, the named columns} of every row of `table`.
  std::map<std::string, json> rows(const std::string& table,
                                   const std::vector<std::string>& columns) {
    std::map<std::string, json> out;
    std::string select = "SELECT id, version, deleted_at IS NOT NULL AS deleted";
    for (const auto& c : columns) select += ", " + c;
    for (const auto& r : pool_->fetch_all(select + " FROM " + table)) {
      json row = {{"version", r.i64("version")}, {"deleted", r.i64("deleted") == 1}};
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& cell = r.cell(3 + i);
        row[columns[i]] = cell.storage == persistence::db::Storage::Integer ? json(cell.integer)
                          : cell.storage == persistence::db::Storage::Null  ? json()
                                                                            : json(cell.text);
      }
      out[r.text("id")] = row;
    }
    return out;
  }

  void sign_in(const std::string& email, const std::string& password) {
    const auto result = ctx_->cloud->login(email, password, id_, std::nullopt);
    ASSERT_TRUE(result.success);
    tenant_ = Uuid::parse(result.user->tenant_id).value();
    user_ = Uuid::parse(result.user->id).value();
  }

  // One guarded cycle; a failure is returned as its text.
  std::optional<std::string> cycle() {
    try {
      desktop::sync::run_sync_cycle(*ctx_);
      return std::nullopt;
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }

  // A local change of a price level as a command makes it: the row, its
  // version and its outbox row in one write transaction.
  void upsert_level(const std::string& id, const std::string& name, int priority) {
    auto tx = pool_->begin(persistence::db::TransactionMode::Immediate);
    const auto row = tx.fetch_optional("SELECT version, deleted_at FROM price_levels WHERE id = $1",
                                       {persistence::db::Value::text(id)});
    if (row && !row->is_null("deleted_at")) return;  // deleted records stay deleted
    tx.execute(
        "INSERT INTO price_levels (id, tenant_id, name, slug, priority, version) VALUES ($1, $2, "
        "$3, $4, $5, 0) ON CONFLICT (id) DO UPDATE SET name = excluded.name, priority = "
        "excluded.priority, version = price_levels.version + 1, updated_at = CURRENT_TIMESTAMP",
        {persistence::db::Value::text(id), persistence::db::Value::text(tenant_.to_string()),
         persistence::db::Value::text(name), persistence::db::Value::text("slug-" + id),
         persistence::db::Value::i64(priority)});
    capture(tx).entity(persistence::local::sync_outbox::SyncTable::PriceLevels, id,
                       row ? row->i64("version") : 0,
                       row ? persistence::local::sync_outbox::OutboxAction::Update
                           : persistence::local::sync_outbox::OutboxAction::Create);
    tx.commit();
  }

  // A command that changes a price level twice in its one write, recorded
  // as a command's write records it: by the change set alone, nothing named.
  void rename_level_twice(const std::string& id, const std::string& first,
                          const std::string& second) {
    namespace db = persistence::db;
    auto tx = pool_->begin(db::TransactionMode::Immediate);
    desktop::sync::change_capture::start(tx);
    desktop::sync::change_capture::ChangeCapture changes(tx, {tenant_, user_, id_}, true);
    for (const auto& name : {first, second}) {
      tx.execute(
          "UPDATE price_levels SET name = $1, version = version + 1, updated_at = "
          "CURRENT_TIMESTAMP WHERE id = $2",
          {db::Value::text(name), db::Value::text(id)});
    }
    changes.record_change_set();
    tx.commit();
  }

  // A write recorded as a command's write records it: by the change set of
  // its transaction, nothing named.
  void write_captured(const std::string& sql, const persistence::db::Values& values) {
    namespace db = persistence::db;
    auto tx = pool_->begin(db::TransactionMode::Immediate);
    desktop::sync::change_capture::start(tx);
    desktop::sync::change_capture::ChangeCapture changes(tx, {tenant_, user_, id_}, true);
    tx.execute(sql, values);
    changes.record_change_set();
    tx.commit();
  }

  void delete_level(const std::string& id) {
    auto tx = pool_->begin(persistence::db::TransactionMode::Immediate);
    const auto row = tx.fetch_optional("SELECT version, deleted_at FROM price_levels WHERE id = $1",
                                       {persistence::db::Value::text(id)});
    if (!row || !row->is_null("deleted_at")) return;
    tx.execute(
        "UPDATE price_levels SET deleted_at = '2026-03-01T10:00:00.000Z', version = version + 1 "
        "WHERE id = $1",
        {persistence::db::Value::text(id)});
    capture(tx).deletion(persistence::local::sync_outbox::SyncTable::PriceLevels, id,
                         row->i64("version"));
    tx.commit();
  }

  // A customer with the next code of this device's counter, as the customer
  // command numbers it; the code.
  std::string create_customer(const std::string& id, const std::string& name) {
    auto tx = pool_->begin(persistence::db::TransactionMode::Immediate);
    const std::string code = persistence::utils::next_document_number(
        tx, tenant_, "customer", domain::shared::SystemClock());
    tx.execute("INSERT INTO customers (id, tenant_id, code, name) VALUES ($1, $2, $3, $4)",
               {persistence::db::Value::text(id), persistence::db::Value::text(tenant_.to_string()),
                persistence::db::Value::text(code), persistence::db::Value::text(name)});
    capture(tx).entity(persistence::local::sync_outbox::SyncTable::Customers, id, 0,
                       persistence::local::sync_outbox::OutboxAction::Create);
    tx.commit();
    return code;
  }

  // A number of this device's counter of `doc_type` drawn and given up, so
  // that its next record's code differs from another device's next one.
  void draw_document_number(std::string_view doc_type) {
    auto tx = pool_->begin(persistence::db::TransactionMode::Immediate);
    persistence::utils::next_document_number(tx, tenant_, doc_type, domain::shared::SystemClock());
    tx.commit();
  }

  // A location, a product and stock received into it, recorded for the push
  // as the stock commands record them; the snapshot is left to the devices
  // that pull the ledger.
  void receive_stock(const std::string& location, const std::string& product,
                     const std::string& entry, const std::string& quantity) {
    namespace db = persistence::db;
    namespace so = persistence::local::sync_outbox;
    auto tx = pool_->begin(db::TransactionMode::Immediate);
    const auto tenant = db::Value::text(tenant_.to_string());
    tx.execute(
        "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', $3) ON "
        "CONFLICT DO NOTHING",
        {db::Value::text(location), tenant, db::Value::text("L-" + location.substr(30))});
    tx.execute(
        "INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, $3, 'Tea') ON CONFLICT "
        "DO NOTHING",
        {db::Value::text(product), tenant, db::Value::text("SKU-" + product.substr(30))});
    tx.execute(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', $5, $6)",
        {db::Value::text(entry), tenant, db::Value::text(product), db::Value::text(location),
         db::Value::text(quantity), db::Value::text(user_.to_string())});
    auto changes = capture(tx);
    changes.entity(so::SyncTable::Locations, location, 0, so::OutboxAction::Create);
    changes.entity(so::SyncTable::Products, product, 0, so::OutboxAction::Create);
    changes.entity(so::SyncTable::InventoryLedger, entry, 0, so::OutboxAction::Create);
    tx.commit();
  }

  // The on-hand quantity of (product, location), or none without a snapshot.
  std::optional<std::string> on_hand(const std::string& product, const std::string& location) {
    const auto row = pool_->fetch_optional(
        "SELECT quantity_on_hand FROM stock_snapshots WHERE product_id = $1 AND location_id = $2",
        {persistence::db::Value::text(product), persistence::db::Value::text(location)});
    if (!row) return std::nullopt;
    return row->text("quantity_on_hand");
  }

  // Live customers: id -> code.
  std::map<std::string, std::string> customer_codes() {
    std::map<std::string, std::string> out;
    for (const auto& r :
         pool_->fetch_all("SELECT id, code FROM customers WHERE deleted_at IS NULL"))
      out[r.text("id")] = r.text("code");
    return out;
  }

  desktop::sync::change_capture::ChangeCapture capture(persistence::db::Executor& tx) {
    return desktop::sync::change_capture::ChangeCapture(tx, {tenant_, user_, id_});
  }

  // id -> the row's synchronised content.
  std::map<std::string, json> levels() {
    std::map<std::string, json> out;
    for (const auto& r : pool_->fetch_all(
             "SELECT id, name, priority, version, deleted_at IS NOT NULL AS deleted FROM "
             "price_levels")) {
      out[r.text("id")] = {{"name", r.text("name")},
                           {"priority", r.i64("priority")},
                           {"version", r.i64("version")},
                           {"deleted", r.i64("deleted") == 1}};
    }
    return out;
  }

  std::vector<std::pair<std::string, std::string>> outbox() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : pool_->fetch_all(
             "SELECT record_id, status || ':' || COALESCE(last_error_code, '') AS s FROM "
             "sync_outbox WHERE table_name = 'price_levels'"))
      out.emplace_back(r.text("record_id"), r.text("s"));
    return out;
  }

  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  persistence::db::Pool& pool() { return *pool_; }
  const std::shared_ptr<persistence::db::Pool>& shared_pool() const { return pool_; }
  const Uuid& tenant() const { return tenant_; }
  const Uuid& user() const { return user_; }
  desktop::sync::SyncContext& ctx() { return *ctx_; }

 private:
  TempDir dir_;
  std::string id_;
  std::shared_ptr<persistence::db::Pool> pool_;
  std::shared_ptr<desktop::sync::SyncContext> ctx_;
  Uuid tenant_;
  Uuid user_;
  std::mutex events_mutex_;
  std::vector<std::pair<std::string, json>> events_;
  void reach_the_server(desktop::commands::CommandState& state) {
    state.sync = std::make_shared<desktop::sync::SyncCycleService>(ctx_);
    state.cloud_client = ctx_->cloud;
    state.cloud = std::make_shared<desktop::commands::CloudTokenSource>(ctx_->cloud);
  }

  std::shared_ptr<desktop::commands::CommandState> state_;
  std::unique_ptr<desktop::commands::Engine> engine_;
  bool commands_reach_the_server_ = false;
};

// The server's rows of `table` in the form Device::rows gives them.
inline std::map<std::string, nlohmann::json> server_rows_of(
    const nlohmann::json& dump, const std::string& table, const std::vector<std::string>& columns) {
  std::map<std::string, nlohmann::json> out;
  for (const auto& row : dump["tenants"][0]["rows"]) {
    if (row["table"] != table) continue;
    const nlohmann::json& d = row["data"];
    nlohmann::json r = {{"version", d["version"]}, {"deleted", row["deleted"]}};
    for (const auto& c : columns) r[c] = d.contains(c) ? d[c] : nlohmann::json();
    out[row["id"].get<std::string>()] = r;
  }
  return out;
}

// The server's price levels in the form Device::levels gives them, from the
// stand-in's dump of its rows (/__standin/sync/rows).
inline std::map<std::string, nlohmann::json> levels_of_server_rows(const nlohmann::json& dump) {
  std::map<std::string, nlohmann::json> out;
  for (const auto& row : dump["tenants"][0]["rows"]) {
    if (row["table"] != "price_levels") continue;
    const nlohmann::json& d = row["data"];
    out[row["id"].get<std::string>()] = {{"name", d["name"]},
                                         {"priority", d["priority"]},
                                         {"version", d["version"]},
                                         {"deleted", row["deleted"]}};
  }
  return out;
}

// The answer of a command on `d`, parsed; a refusal fails the test.
inline nlohmann::json answered(Device& d, const std::string& name,
                               nlohmann::json payload = nlohmann::json::object()) {
  const auto answer = d.command(name, std::move(payload));
  EXPECT_TRUE(answer.ok) << name << ": " << answer.json_text;
  return nlohmann::json::parse(answer.json_text, nullptr, false);
}

// March's payroll run paying `employee` 30,000, a draft made on `d`: its id.
inline std::string march_payroll_run(Device& d, const std::string& employee) {
  return answered(d, "finance_create_payroll_run",
                  {{"req",
                    {{"periodStart", "2026-03-01"},
                     {"periodEnd", "2026-03-31"},
                     {"payDate", "2026-04-01"},
                     {"items",
                      {{{"userId", employee},
                        {"grossAmount", "30000"},
                        {"allowancesAmount", "0"},
                        {"deductionsAmount", "0"},
                        {"advanceDeductionAmount", "0"},
                        {"netAmount", "30000"}}}}}}})["id"]
      .get<std::string>();
}

// Loyalty turned on by `d`, a point worth 1.
inline void loyalty_on(Device& d) {
  const nlohmann::json settings = answered(d, "customer_programs_loyalty_get_settings");
  answered(d, "customer_programs_loyalty_update_settings",
           {{"req",
             {{"enabled", true},
              {"conversionMode", "fixed_value"},
              {"conversionValue", "1"},
              {"earnBasis", "post_discount_pre_tax"},
              {"version", settings["version"]}}}});
}

// A points entry of `customer` made on `d`, expiring on `expires` (none
// when empty): the entry.
inline nlohmann::json points_entry(Device& d, const std::string& customer, const std::string& type,
                                   const std::string& points, const std::string& date,
                                   const std::string& expires = "") {
  nlohmann::json req = {
      {"customerId", customer}, {"entryDate", date}, {"points", points}, {"entryType", type}};
  if (!expires.empty()) req["expiresAt"] = expires;
  return answered(d, "customer_programs_points_create_entry", {{"req", req}});
}

// A store named `name` made on `d` as its locations page makes it: its id.
inline std::string store_location(Device& d, const std::string& name, bool is_default = false) {
  return answered(d, "inv_create_location",
                  {{"req",
                    {{"name", name},
                     {"code", ""},
                     {"locationType", "store"},
                     {"isActive", true},
                     {"isDefault", is_default}}}})["id"]
      .get<std::string>();
}

// An order of `quantity` pieces of `product` at 5 for `customer` at
// `location`, made on `d`: the draft order.
inline nlohmann::json draft_sales_order(Device& d, const std::string& customer,
                                        const std::string& location, const std::string& product,
                                        const std::string& quantity, const std::string& bill) {
  return answered(d, "trading_create_sales_order",
                  {{"req",
                    {{"customerId", customer},
                     {"locationId", location},
                     {"orderDate", "2026-03-01"},
                     {"shippingAmount", "0"},
                     {"items",
                      {{{"productId", product},
                        {"quantity", quantity},
                        {"unitPrice", "5"},
                        {"taxRate", "0"},
                        {"discountRate", "0"},
                        {"billReference", bill}}}},
                     {"charges", nlohmann::json::array()}}}});
}

// `product` counted in `unit` too on `d`, `factor` of its stock unit to
// one, bought and sold in it, its stock kept in the other: the edge's id.
inline std::string product_unit_edge(Device& d, const std::string& product, const std::string& unit,
                                     const std::string& factor) {
  return answered(d, "catalog_add_product_uom_edge",
                  {{"productId", product},
                   {"unitId", unit},
                   {"toStockFactor", factor},
                   {"isStock", false},
                   {"isSales", true},
                   {"isPurchase", true},
                   {"isLoose", false},
                   {"isReporting", false}})["id"]
      .get<std::string>();
}

// A stock take named `name` at `location` begun on `d`, its one line of
// `product` counted 0: the take as its create command answers it.
inline nlohmann::json stock_take_of(Device& d, const std::string& name, const std::string& location,
                                    const std::string& product) {
  return answered(
      d, "inv_create_stock_take",
      {{"req",
        {{"name", name},
         {"locationId", location},
         {"lines", nlohmann::json::array({{{"productId", product}, {"countedQuantity", "0"}}})}}}});
}

// The request of a purchase order from `supplier` into `location` of 10
// pieces of `product` at 3, dated 1 March 2026, as its create command takes
// it.
inline nlohmann::json purchase_order_of(const std::string& supplier, const std::string& location,
                                        const std::string& product) {
  return {{"supplierId", supplier},
          {"locationId", location},
          {"orderDate", "2026-03-01"},
          {"shippingAmount", "0"},
          {"items",
           {{{"productId", product},
             {"quantity", "10"},
             {"unitPrice", "3"},
             {"taxRate", "0"},
             {"discountRate", "0"}}}}};
}

// That order made on `d`, confirmed and received whole: the order as `d`
// then holds it.
inline nlohmann::json received_purchase_order(Device& d, const std::string& supplier,
                                              const std::string& location,
                                              const std::string& product) {
  const nlohmann::json made = answered(d, "trading_create_purchase_order",
                                       {{"req", purchase_order_of(supplier, location, product)}});
  answered(d, "trading_confirm_purchase_order", {{"id", made["id"]}});
  const nlohmann::json line = made["items"][0]["id"];
  answered(d, "trading_receive_purchase_order",
           {{"id", made["id"]}, {"req", {{"items", {{{"itemId", line}, {"quantity", "10"}}}}}}});
  return answered(d, "trading_get_purchase_order", {{"id", made["id"]}});
}

// Every permission code `d` knows but the owner's own ("system:"): a role
// that may write every table, so that only a clerk's branch refuses him.
inline nlohmann::json every_code_but_the_owners(Device& d) {
  nlohmann::json codes = nlohmann::json::array();
  for (const auto& row : d.pool().fetch_all("SELECT code FROM permissions", {}))
    if (!row.text("code").starts_with("system:")) codes.push_back(row.text("code"));
  return codes;
}

// The update request of sales order `order` as a PC reads it back (its lines
// with their ids), `changes` merged in.
inline nlohmann::json sales_order_update(const nlohmann::json& order,
                                         const nlohmann::json& changes) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& i : order["items"])
    items.push_back({{"id", i["id"]},
                     {"productId", i["productId"]},
                     {"quantity", i["quantity"]},
                     {"unitPrice", i["unitPrice"]},
                     {"taxRate", i["taxRate"]},
                     {"discountRate", i["discountRate"]},
                     {"billReference", i["billReference"]}});
  nlohmann::json req = {{"customerId", order["customerId"]},
                        {"locationId", order["locationId"]},
                        {"orderDate", order["orderDate"]},
                        {"shippingAmount", order["amounts"]["shipping_amount"]},
                        {"items", items},
                        {"charges", order.value("charges", nlohmann::json::array())},
                        {"version", order["version"]}};
  req.merge_patch(changes);
  return req;
}

// The same order, confirmed on `d`: the confirmed order.
inline nlohmann::json confirmed_sales_order(Device& d, const std::string& customer,
                                            const std::string& location, const std::string& product,
                                            const std::string& quantity, const std::string& bill) {
  const nlohmann::json created = draft_sales_order(d, customer, location, product, quantity, bill);
  return answered(d, "trading_confirm_sales_order", {{"id", created["id"]}});
}

// The request of a receipt of `amount` in cash from `customer` at
// `location` on 2 March 2026, posted, settling `settles` of sales order
// `order` where one is given, as the transaction command takes it.
inline nlohmann::json customer_receipt(const std::string& customer, const std::string& location,
                                       const std::string& amount, const std::string& order = {},
                                       const std::string& settles = {}) {
  nlohmann::json req = {{"txType", "in"},         {"partyType", "customer"},
                        {"partyId", customer},    {"locationId", location},
                        {"txDate", "2026-03-02"}, {"amount", amount},
                        {"method", "cash"},       {"post", true}};
  if (!order.empty())
    req["allocations"] = nlohmann::json::array(
        {{{"appliesToType", "sales_order"}, {"appliesToId", order}, {"amount", settles}}});
  return req;
}

// Amina Capital's investment of `principal` from `start`, made and
// activated on `d`: the investment as made (its id and version then).
inline nlohmann::json active_investment(Device& d, const std::string& principal,
                                        const std::string& start) {
  const nlohmann::json investor = answered(
      d, "investor_create", {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}});
  const nlohmann::json draft = answered(
      d, "investment_create",
      {{"req",
        {{"investorId", investor["id"]}, {"principalAmount", principal}, {"startDate", start}}}});
  answered(d, "investment_activate",
           {{"req", {{"id", draft["id"]}, {"version", draft["version"]}}}});
  return draft;
}

// An earning plan `name` of the investment made on `d`, sharing 60 % of the
// gross profit of `product` a month from 1 January 2026: the plan's id.
inline std::string product_profit_share_plan(Device& d, const nlohmann::json& investment,
                                             const std::string& product, const std::string& name) {
  return answered(d, "investment_plan_create",
                  {{"req",
                    {{"investmentId", investment["id"]},
                     {"displayName", name},
                     {"method", "profit_share"},
                     {"period", "monthly"},
                     {"scope", "product"},
                     {"productIds", {product}},
                     {"profitBasis", "gross"},
                     {"profitSharePercent", "60"},
                     {"targetAmount", "0"},
                     {"startDate", "2026-01-01"}}}})["id"]
      .get<std::string>();
}

// An investor's active investment of 1,000 from 1 January 2024 with an
// earning plan of 1 % of the principal a month for January 2024, made on
// `d`: the plan's id.
inline std::string january_earning_plan(Device& d) {
  const nlohmann::json draft = active_investment(d, "1000", "2024-01-01");
  const nlohmann::json plan = answered(d, "investment_plan_create",
                                       {{"req",
                                         {{"investmentId", draft["id"]},
                                          {"displayName", "January rate"},
                                          {"method", "percent_principal"},
                                          {"ratePercent", "1"},
                                          {"period", "monthly"},
                                          {"scope", "company"},
                                          {"targetAmount", "0"},
                                          {"startDate", "2024-01-01"},
                                          {"endDate", "2024-01-31"}}}});
  return plan["id"].get<std::string>();
}

// Deletes earning plan `id` on `a` at the version it holds there and runs
// the accruals on `b`, which has not heard of the delete.
inline void plan_deleted_on_one_and_accrued_on_other(Device& a, Device& b, const std::string& id) {
  const auto version = a.pool()
                           .fetch_one("SELECT version FROM investment_earning_plans WHERE id = $1",
                                      {persistence::db::Value::text(id)})
                           .i64("version");
  answered(a, "investment_plan_delete", {{"id", id}, {"version", version}});
  answered(b, "investment_plan_process_accruals", nlohmann::json::object());
}

// Outbox rows waiting for their next attempt are due at once.
inline void due_now(Device& d) {
  d.pool().execute("UPDATE sync_outbox SET next_attempt_at = NULL WHERE status = 'pending'");
}

// The two row stores of the stand-in.
enum class StandinStore { Memory, Postgres };

inline std::string standin_store_name(const ::testing::TestParamInfo<StandinStore>& info) {
  return info.param == StandinStore::Memory ? "Memory" : "Postgres";
}

// A base listed before StandinTest: with the PostgreSQL store, a fresh
// database of the test cluster and the stand-in's option naming it (no
// options when the cluster is unavailable; such tests skip themselves).
class StandinStoreHolder {
 protected:
  explicit StandinStoreHolder(StandinStore store) {
    if (store == StandinStore::Postgres && !pg_admin_conninfo().empty()) {
      store_database_ = std::make_unique<PgTestDatabase>(PgSchema::Migrated);
      store_args_ = {"--pg", store_database_->conninfo()};
    }
  }

  std::unique_ptr<PgTestDatabase> store_database_;
  std::vector<std::string> store_args_;
};

// Two devices of one owner against a stand-in of the store the test's
// parameter names, each signed in on its own SQLCipher file, neither synced
// yet. Tests of what devices do apart derive from it.
class TwoDeviceTest : public StandinStoreHolder,
                      public StandinTest,
                      public ::testing::WithParamInterface<StandinStore> {
 protected:
  TwoDeviceTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
    // On PostgreSQL, when a test asks for it, B reaches the server through a
    // second process of the stand-in sharing its database, as the processes
    // of one server do.
    if (GetParam() == StandinStore::Postgres && b_on_second_process_)
      second_process_ = std::make_unique<CloudStandin>(store_args_);
    a_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    b_ = std::make_unique<Device>(second_process_ ? *second_process_ : standin_,
                                  "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2");
    a_->sign_in("owner@acme.test", "pass-owner");
    b_->sign_in("owner@acme.test", "pass-owner");
    if (synced_at_set_up_) {
      EXPECT_EQ(a_->cycle(), std::nullopt);
      EXPECT_EQ(b_->cycle(), std::nullopt);
    }
  }

  // `d` synced once, what waits in its queue due at once.
  void cycle(Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  }

  // `rounds` rounds of A synced, then B.
  void cycle_both(int rounds = 3) {
    for (int round = 0; round < rounds; ++round) {
      cycle(*a_);
      cycle(*b_);
    }
  }

  // The live rows of `table` on the server, those matching `keep` where it
  // is given.
  std::vector<nlohmann::json> server_live(
      const std::string& table, const std::function<bool(const nlohmann::json&)>& keep = {}) {
    std::vector<nlohmann::json> out;
    const nlohmann::json dump = get("/__standin/sync/rows").body;
    for (const auto& row : dump["tenants"][0]["rows"]) {
      if (row["table"] != table || row["deleted"] == true) continue;
      if (!keep || keep(row["data"])) out.push_back(row["data"]);
    }
    return out;
  }

  bool b_on_second_process_ = false;  // set before SetUp
  bool synced_at_set_up_ = false;     // set before SetUp: A and B each sync once, signed in
  std::unique_ptr<CloudStandin> second_process_;
  std::unique_ptr<Device> a_;
  std::unique_ptr<Device> b_;
};

// A record id of the tests' own series.
inline std::string level_id(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190a3c2-0000-7000-8000-%012d", n);
  return buf;
}

}  // namespace ferrovane::testing
