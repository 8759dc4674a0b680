#include "sync_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "crypto.hpp"
#include "domain/customer_programs/loyalty.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/governance/ledger.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"
#include "domain/trading/purchase_order.hpp"
#include "domain/trading/trading_rules.hpp"
#include "persistence/local/sync_outbox/column_text.hpp"
#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/sync_tables.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "persistence/schema/numbered_tables.hpp"
#include "persistence/schema/server_keys.hpp"
#include "persistence/schema/totalled_lines.hpp"

namespace ferrovane::standin::sync_rules {
namespace {

using nlohmann::json;

// The synchronised tables of the schema, parents first: the desktop's own
// list, so a table the devices synchronise is one the server takes.
constexpr auto kSyncTables = [] {
  std::array<std::string_view, persistence::local::sync_outbox::kSyncedTableList.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i)
    names[i] = persistence::local::sync_outbox::kSyncedTableList[i].name;
  return names;
}();

// Rows of these tables come only from the administration state; a pushed
// change of them is refused. They are the tables a device only pulls.
constexpr const auto& kServerOwnedTables = persistence::local::sync_outbox::kPullOnlyTables;

// The terms of a key's condition, read once per condition.
const std::vector<persistence::schema::KeyConditionTerm>& condition_terms(
    std::string_view condition) {
  static const auto kTerms = [] {
    std::map<std::string_view, std::vector<persistence::schema::KeyConditionTerm>> terms;
    for (const auto& unique : persistence::schema::server_unique_keys()) {
      auto read = persistence::schema::key_condition_terms(unique.condition);
      // A condition the terms cannot say is a schema the stand-in does not
      // know how to hold: better to stop than to refuse good rows.
      if (!read)
        throw std::logic_error("unreadable condition of a unique key of " +
                               std::string(unique.table) + ": " + std::string(unique.condition));
      terms.emplace(unique.condition, std::move(*read));
    }
    return terms;
  }();
  return kTerms.at(condition);
}

}  // namespace

std::span<const std::string_view> sync_tables() {
  return kSyncTables;
}

bool is_sync_table(std::string_view name) {
  return std::find(kSyncTables.begin(), kSyncTables.end(), name) != kSyncTables.end();
}

std::span<const std::string_view> server_owned_tables() {
  return kServerOwnedTables;
}

bool is_server_owned(std::string_view name) {
  return std::find(kServerOwnedTables.begin(), kServerOwnedTables.end(), name) !=
         kServerOwnedTables.end();
}

std::string key_column(std::string_view table) {
  // The devices' own declaration of the synchronised tables.
  return std::string(persistence::local::sync_outbox::declared_key_column(table));
}

std::optional<std::string_view> number_column(std::string_view table) {
  // The numbered tables, declared with the schema, which the desktop reads too.
  return persistence::schema::numbered_column(table);
}

std::optional<std::string> change_id_of(const json& change) {
  if (!change.is_object()) return std::nullopt;
  const auto it = change.find("change_id");
  if (it == change.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

std::variant<Change, Refusal> check_change(const json& change, const std::string& change_id,
                                           const std::string& tenant_id) {
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = change.find(key);
    if (it == change.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto same_tenant = [&](const std::string& id) {
    return is_uuid_text(id) && lower_uuid(id) == tenant_id;
  };

  if (const auto tenant = text("tenant_id");
      change.contains("tenant_id") && (!tenant || !same_tenant(*tenant))) {
    return Refusal{"SYNC_TENANT_MISMATCH", "The change belongs to another workspace"};
  }
  const auto table = text("table");
  if (!table || !is_sync_table(*table) || is_server_owned(*table))
    return Refusal{"SYNC_INVALID_TABLE", "Table " + table.value_or("") + " cannot be pushed"};
  const auto action = text("action");
  if (!action || (*action != "create" && *action != "update" && *action != "delete"))
    return Refusal{"SYNC_INVALID_ACTION", "Unknown action " + action.value_or("")};
  // The audit trail is written once and never changed.
  if (*table == "audit_logs" && *action == "delete")
    return Refusal{"SYNC_INVALID_ACTION", "Audit rows cannot be deleted"};
  const auto raw_id = text("id");
  if (!raw_id || !is_uuid_text(*raw_id))
    return Refusal{"MISSING_REQUIRED_FIELD", "id (a UUID) is required"};
  if (!change.contains("base_version") || !change["base_version"].is_number_integer())
    return Refusal{"MISSING_REQUIRED_FIELD", "base_version (an integer) is required"};
  json data = change.value("data", json());
  if (*action != "delete" && !data.is_object())
    return Refusal{"MISSING_REQUIRED_FIELD", "data (an object) is required for " + *action};
  if (data.is_object() && data.contains("tenant_id") &&
      (!data["tenant_id"].is_string() || !same_tenant(data["tenant_id"].get<std::string>()))) {
    return tenant_mismatch_of_row();
  }
  return Change{change_id,
                *table,
                *action,
                lower_uuid(*raw_id),
                change["base_version"].get<std::int64_t>(),
                std::move(data),
                change.contains("step") && change["step"].is_string()
                    ? change["step"].get<std::string>()
                    : std::string()};
}

std::optional<std::string> number_of(const Change& change) {
  const auto column = number_column(change.table);
  if (!column || !change.data.is_object()) return std::nullopt;
  // A deleted row holds its number only where the server's index counts
  // deleted rows too.
  if (!leaves_row_live(change) &&
      !persistence::schema::unique_over_all_rows(change.table, std::string(*column)))
    return std::nullopt;
  const auto number = change.data.find(std::string(*column));
  if (number == change.data.end() || !number->is_string()) return std::nullopt;
  return number->get<std::string>();
}

json result_row(std::size_t index, const std::string& change_id, const char* status) {
  return {{"index", index},        {"change_id", change_id},
          {"status", status},      {"server_version", nullptr},
          {"server_row", nullptr}, {"error", nullptr}};
}

json accepted_result(std::size_t index, const std::string& change_id, std::int64_t version,
                     json server_row) {
  json r = result_row(index, change_id, "accepted");
  r["server_version"] = version;
  r["server_row"] = std::move(server_row);
  return r;
}

json error_result(std::size_t index, const std::string& change_id, const std::string& code,
                  const std::string& message) {
  json r = result_row(index, change_id, "error");
  r["error"] = {{"code", code}, {"message", message}};
  return r;
}

json conflict_result(std::size_t index, const std::string& change_id, std::int64_t version,
                     json server_row) {
  json r = result_row(index, change_id, "conflict");
  r["server_version"] = version;
  r["server_row"] = std::move(server_row);
  r["error"] = {{"code", "SYNC_CONFLICT"},
                {"message", "The server holds a newer version of this row"},
                {"server_version", version}};
  return r;
}

bool holds_as_pushed(const json& held, const json& pushed) {
  if (!held.is_object() || !pushed.is_object()) return false;
  const auto content = [](json row) {
    for (const char* stamp : {"version", "updated_at", "created_at"}) row.erase(stamp);
    return row;
  };
  return content(held) == content(pushed);
}

std::set<std::pair<std::string, std::string>> named_by_push(const std::vector<Change>& changes) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes) {
    if (!c.data.is_object()) continue;
    for (const auto& key : persistence::schema::server_foreign_keys_of(c.table)) {
      if (key.column == "tenant_id" || !is_sync_table(key.parent_table) ||
          is_server_owned(key.parent_table) || key.parent_column != key_column(key.parent_table))
        continue;
      const auto it = c.data.find(std::string(key.column));
      if (it == c.data.end() || !it->is_string() || it->get<std::string>().empty()) continue;
      std::string value = it->get<std::string>();
      if (is_uuid_text(value)) value = lower_uuid(value);
      if (key.parent_table == c.table && value == c.id) continue;
      out.emplace(std::string(key.parent_table), std::move(value));
    }
  }
  return out;
}

std::span<const NaturalKey> natural_keys(std::string_view table) {
  // The server's own unique keys (persistence/schema/server_keys.inc), but
  // for the record's key and the document number, which the store checks
  // on their own (an id is the row's place; a number is answered
  // SYNC_DUPLICATE_NUMBER).
  static const std::map<std::string_view, std::vector<NaturalKey>> kKeys = [] {
    std::map<std::string_view, std::vector<NaturalKey>> keys;
    for (const auto& unique : persistence::schema::server_unique_keys()) {
      if (!is_sync_table(unique.table)) continue;
      NaturalKey key;
      key.condition = unique.condition;
      std::string_view rest = unique.columns;
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view column = rest.substr(0, comma);
        if (column != "tenant_id") key.columns.push_back(column);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
      const auto number = number_column(unique.table);
      const bool own_key =
          key.columns.size() == 1 &&
          (key.columns.front() == key_column(unique.table) || key.columns.front() == "id" ||
           (number && key.columns.front() == *number));
      if (own_key) continue;
      if (const auto* words = persistence::schema::server_key_words_of(unique.table, unique.columns,
                                                                       unique.condition))
        key.words = words->words;
      keys[unique.table].push_back(std::move(key));
    }
    return keys;
  }();
  const auto it = kKeys.find(table);
  if (it == kKeys.end()) return {};
  return it->second;
}

std::string key_value_text(const json& value) {
  if (!value.is_string()) return value.dump();
  const std::string& text = value.get_ref<const std::string&>();
  // A plain decimal: sign, digits, optional fraction. Anything else is text.
  std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  const std::size_t digits_from = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
  std::size_t int_end = i;
  std::size_t frac_end = i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
    frac_end = i;
  }
  if (i != text.size() || int_end == digits_from) return value.dump();
  std::string whole = text.substr(digits_from, int_end - digits_from);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  std::string frac =
      frac_end > int_end ? text.substr(int_end + 1, frac_end - int_end - 1) : std::string();
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (whole.empty()) whole = "0";
  const bool negative = text[0] == '-' && !(whole == "0" && frac.empty());
  return std::string("#") + (negative ? "-" : "") + whole + (frac.empty() ? "" : "." + frac);
}

std::vector<HeldKey> held_keys(std::string_view table, const json& data, bool live) {
  std::vector<HeldKey> out;
  if (!data.is_object()) return out;
  std::size_t number = 0;
  for (const auto& key : natural_keys(table)) {
    std::string text = std::string(table) + '\x1f' + std::to_string(number++);
    const auto& terms = condition_terms(key.condition);
    const bool met = std::all_of(terms.begin(), terms.end(), [&](const auto& term) {
      // Whether the row is deleted is the store's to say.
      if (term.column == "deleted_at") {
        using Test = persistence::schema::KeyConditionTerm::Test;
        return term.test == Test::IsNull ? live : term.test == Test::IsNotNull ? !live : false;
      }
      return persistence::schema::row_meets(term, data);
    });
    if (!met) continue;
    auto refusal = duplicate_key_text(table, key, data);
    if (!refusal) continue;
    for (const auto column : key.columns)
      text += '\x1f' + key_value_text(data.at(std::string(column)));
    out.push_back(HeldKey{&key, std::move(text), std::move(*refusal)});
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> natural_key_texts(std::string_view table,
                                                                   const json& data, bool live) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& held : held_keys(table, data, live))
    out.emplace_back(std::move(held.text), std::move(held.refusal));
  return out;
}

std::optional<std::string> duplicate_key_text(std::string_view table, const NaturalKey& key,
                                              const json& data) {
  if (!data.is_object()) return std::nullopt;
  std::string what;
  for (const auto column : key.columns) {
    const auto it = data.find(std::string(column));
    if (it == data.end() || it->is_null()) return std::nullopt;
    what += (what.empty() ? "" : ", ") + std::string(column) + " " + it->dump();
  }
  if (!key.words.empty()) return std::string(key.words);
  return duplicate_key_text(std::string(table),
                            what.empty() ? std::string("the workspace's one record") : what);
}

Refusal duplicate_key(std::string text) {
  return Refusal{"SYNC_DUPLICATE_KEY", std::move(text)};
}

std::string duplicate_key_text(const std::string& table, const std::string& what) {
  return "Another " + table + " record already holds " + what + " on the server";
}

json error_result_with_row(std::size_t index, const std::string& change_id, const Refusal& refusal,
                           json server_row) {
  json r = error_result(index, change_id, refusal.code, refusal.message);
  if (!server_row.is_null()) r["server_row"] = std::move(server_row);
  return r;
}

Refusal duplicate_number(const std::string& number) {
  return Refusal{"SYNC_DUPLICATE_NUMBER", "Number " + number + " is held by another record"};
}

namespace {

// A member's text, empty where it is none (defined below).
std::string text_member(const json& data, std::string_view key);
// A truth value as either store holds it (defined below).
std::optional<bool> truth_of(const json& data, std::string_view column);

// Whether the change is of a row `made` declares made of its record: of its
// table, where it names a kind, of that kind (money whose reference type is
// a sales return's), and where only derived rows are made, of a derived
// identity (an expense's payment, not money a person named it by).
bool is_made_row(const domain::shared::lifecycle::MadeInto& made, const Change& c) {
  if (c.table != made.table ||
      (!made.kind_column.empty() && text_member(c.data, made.kind_column) != made.kind))
    return false;
  if (!made.derived_only) return true;
  const auto id = domain::shared::Uuid::parse(c.id);
  return id && persistence::schema::is_computed_row(c.table, id.value());
}

// Adds to `out` the push's rows of records made of a refused one in its
// move's step (`Lifecycle::made_into`: the order of a quotation's
// conversion, the commission of a delivery delivered), which name it
// without a key of the server's, or not at all (a return's taking back of
// commission, written in its completion's step): only where the push moves
// the refused one to the state that makes them, and the server does not
// hold it moved so already (`moved_already`), when the made rows are
// another device's step over again, judged on their own (a second order of
// the quotation, by its one-order limit).
void with_made_rows(const std::vector<Change>& changes,
                    std::map<std::pair<std::string, std::string>, Refusal>& out,
                    const std::set<std::pair<std::string, std::string>>& moved_already) {
  for (const auto* life : domain::shared::lifecycle::lifecycles())
    for (const auto& made : life->made_into)
      for (const auto& c : changes) {
        if (!is_made_row(made, c) || !c.data.is_object() || out.contains({c.table, c.id})) continue;
        if (made.column.empty()) {
          // Tied by the step alone: a made row of the step that moved a
          // refused record so goes with it.
          if (c.step.empty()) continue;
          for (const auto& m : changes) {
            if (m.table != life->table || m.step != c.step ||
                text_member(m.data, life->column) != made.state)
              continue;
            const auto refused = out.find({m.table, m.id});
            if (refused == out.end() || moved_already.contains({m.table, m.id})) continue;
            out.emplace(std::pair{c.table, c.id}, refused->second);
            break;
          }
          continue;
        }
        const auto it = c.data.find(std::string(made.column));
        if (it == c.data.end() || !it->is_string() || !is_uuid_text(it->get<std::string>()))
          continue;
        const std::pair<std::string, std::string> maker{std::string(life->table),
                                                        lower_uuid(it->get<std::string>())};
        const auto refused = out.find(maker);
        if (refused == out.end() || moved_already.contains(maker)) continue;
        const bool moves = std::any_of(changes.begin(), changes.end(), [&](const Change& m) {
          if (m.table != maker.first || m.id != maker.second || !m.data.is_object()) return false;
          const auto state = m.data.find(std::string(life->column));
          return state != m.data.end() && state->is_string() &&
                 state->get<std::string>() == made.state;
        });
        if (moves) out.emplace(std::pair{c.table, c.id}, refused->second);
      }
}

}  // namespace

std::map<std::pair<std::string, std::string>, Refusal> stale_move_refusals(
    const std::vector<Change>& changes, const std::string& device,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  // The moves that make another record (a quotation's conversion), judged
  // apart: their made rows go with them.
  std::map<std::pair<std::string, std::string>, Refusal> making;
  const auto rules = domain::shared::limits::within_rules();
  for (const auto& c : changes) {
    if (c.action == "delete" || !c.data.is_object()) continue;
    const auto* life = domain::shared::lifecycle::lifecycle_of(c.table);
    if (life == nullptr) continue;
    // A record held in a state that closes its lines (a paid payroll run)
    // is not changed over the server's copy either: no device writes its
    // row once it is there, so a change built on the server's own version
    // is a copy kept over it (another device's payment made apart on its
    // own copy of the run, overwritten), which would change a paid run. A
    // row built on an older copy loses to the server's anyway, and the
    // device that moved it there sending that again (an answer it lost)
    // builds on the copy it moved.
    if (!life->lines_closed.empty() && leaves_row_live(c)) {
      const auto server = held(c.table, c.id);
      if (server && server->version == c.base_version &&
          std::find(life->lines_closed.begin(), life->lines_closed.end(), server->state) !=
              life->lines_closed.end()) {
        const std::string record(life->record);
        out.emplace(std::pair{c.table, c.id},
                    Refusal{std::string(kStateConflict),
                            "The server holds this " + record + " " + server->state +
                                ": another device moved it on first, and a " + server->state + " " +
                                record + " is not changed"});
        continue;
      }
    }
    const auto state = c.data.find(std::string(life->column));
    if (state == c.data.end() || !state->is_string()) continue;
    const std::string to = state->get<std::string>();
    const bool makes = std::any_of(life->made_into.begin(), life->made_into.end(),
                                   [&](const auto& made) { return made.state == to; });
    if (!makes && std::none_of(rules.begin(), rules.end(), [&](const auto& r) {
          return !r.step_table.empty() && r.step_table == c.table;
        }))
      continue;
    const auto server = held(c.table, c.id);
    if (!server || server->version == c.base_version) continue;
    if (server->last_device == device && server->last_base == c.base_version) continue;
    if (to == server->state) continue;
    const std::string record(life->record);
    (makes ? making : out)
        .emplace(std::pair{c.table, c.id},
                 Refusal{std::string(kStateConflict),
                         "The server holds this " + record + " " + server->state +
                             " as another device changed it since this device read it: it is " +
                             to + " only from the copy the server holds"});
  }
  with_made_rows(changes, making, {});
  with_rows_naming(changes, making);
  out.merge(making);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> waiting_step_refusals(
    const json& changes, const std::string& tenant_id,
    const std::function<bool(const Change&)>& number_taken) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  if (!changes.is_array()) return out;
  std::vector<std::pair<std::string, Change>> stepped;  // each change with its step
  std::map<std::string, std::string> waiting;           // step -> the number it waits for
  std::set<std::pair<std::string, std::string>> renumbered;
  std::set<std::string> held_steps;  // the steps holding a step record
  for (const auto& change : changes) {
    if (!change.is_object()) continue;
    const auto step = change.find("step");
    if (step == change.end() || !step->is_string() || step->get_ref<const std::string&>().empty())
      continue;
    const auto change_id = change_id_of(change);
    if (!change_id) continue;
    auto checked = check_change(change, *change_id, tenant_id);
    auto* c = std::get_if<Change>(&checked);
    if (c == nullptr) continue;
    // A step record, or a record whose items a within limit judges (a
    // delivery, whose dispatch's stock names it by its reference alone).
    const auto rules = domain::shared::limits::within_rules();
    const bool step_record = std::any_of(rules.begin(), rules.end(), [&](const auto& r) {
      return (!r.step_table.empty() && r.step_table == c->table) || r.parent_table == c->table;
    });
    if (step_record && c->action != "delete") {
      held_steps.insert(step->get<std::string>());
      if (const auto number = number_of(*c); number && number_taken(*c)) {
        waiting.try_emplace(step->get<std::string>(), *number);
        renumbered.emplace(c->table, c->id);
      }
    }
    stepped.emplace_back(step->get<std::string>(), std::move(*c));
  }
  // So does a step record's step holding another record whose number is
  // taken that any other row of the step names: a line of it (the expense
  // of an advance given and recovered by the run's payment, both in one
  // step), or any other row (a payroll run's payment's transaction, named by
  // its allocation to the run; a damage case's credit to its supplier, named
  // by its allocation to the order). The row naming it cannot go without it,
  // and the step record's move went on ahead of it: a run paid with nothing
  // recovered of what its items deduct, a run and its expense paid with
  // nothing paid out, or a case completed, its goods written off and its
  // order line's damaged figure raised, with nothing credited, which stayed
  // so were the record refused or given up once renumbered. Each record of
  // the step whose number is taken is renumbered, the rest wait. A record
  // of the step no other row names is renumbered alone, as before.
  // Worked out once for each such step not waiting already: its records
  // whose number is taken, and its rows that may name them.
  std::map<std::string, std::vector<std::pair<const Change*, std::string>>> taken_in;
  std::map<std::string, std::vector<const Change*>> rows_in;
  const auto rules = domain::shared::limits::within_rules();
  for (const auto& [step, c] : stepped) {
    if (!held_steps.contains(step) || waiting.contains(step) || c.action == "delete") continue;
    if (c.data.is_object()) rows_in[step].push_back(&c);
    if (const auto number = number_of(c); number && number_taken(c))
      taken_in[step].emplace_back(&c, *number);
  }
  const auto names = [](const Change& row, const Change& record) {
    if (row.table == record.table && row.id == record.id) return false;
    for (const auto& by : persistence::local::sync_outbox::naming_columns(row.table))
      if (by.parent_table == record.table &&
          lower_uuid(text_member(row.data, std::string(by.column))) == record.id)
        return true;
    return false;
  };
  for (const auto& [step, taken] : taken_in) {
    const auto& rows = rows_in[step];
    const auto named = std::find_if(taken.begin(), taken.end(), [&](const auto& record) {
      return std::any_of(rows.begin(), rows.end(),
                         [&](const Change* row) { return names(*row, *record.first); });
    });
    if (named == taken.end()) continue;
    waiting.try_emplace(step, named->second);
    for (const auto& [record, number] : taken) renumbered.emplace(record->table, record->id);
  }
  // A record made with another's move (the order of a quotation's
  // conversion) whose number is taken holds that move back, and the move's
  // step with it: taken alone, the quotation would stand converted naming an
  // order the server never took, which, renumbered, may lose to another
  // device's conversion by its one-order limit. So does an expense's payment
  // its move to paid: taken alone, the expense stood paid with nothing paid
  // out, and a cancel made on it reversed nothing. A record the push creates
  // in that state with the row in a step record's step (a payroll run's
  // expense, written paid with the run's payment) was not moved: the row is
  // renumbered alone, as the step it belongs to is its own step record's to
  // hold back. In a step of no step record (a salary advance given, its
  // expense written paid with its money) nothing else holds it back, and
  // taken alone the advance stood given and its expense paid with nothing
  // paid out: the step waits with the row.
  for (const auto* life : domain::shared::lifecycle::lifecycles())
    for (const auto& made : life->made_into)
      for (const auto& [step, c] : stepped) {
        if (!is_made_row(made, c) || c.action == "delete") continue;
        const std::string named = text_member(c.data, made.column);
        if (!is_uuid_text(named)) continue;
        const std::string maker = lower_uuid(named);
        const auto number = number_of(c);
        if (!number || !number_taken(c)) continue;
        if (held_steps.contains(step) &&
            std::any_of(stepped.begin(), stepped.end(), [&](const auto& entry) {
              return entry.second.table == life->table && entry.second.id == maker &&
                     entry.second.action == "create";
            }))
          continue;
        renumbered.emplace(c.table, c.id);
        waiting.try_emplace(step, *number);
        for (const auto& [maker_step, m] : stepped) {
          if (m.table != life->table || m.id != maker ||
              text_member(m.data, life->column) != made.state)
            continue;
          waiting.try_emplace(maker_step, *number);
        }
      }
  // A made row naming a record whose number is taken (a damage case's
  // write-off at a shop drawn the number another device's shop holds) holds
  // back the move that made it, and the move's step with it: sent on ahead,
  // the row is refused for want of its parent while the record stands moved
  // without it (a case completed that writes nothing off). So does a made
  // row of a record whose own number is taken, which it names by its
  // reference alone (an expense paid by its step, drawn the number another
  // device's expense holds): sent on ahead, the money is paid out for an
  // expense the server does not hold, and stays so were the expense given
  // up once renumbered. Rows naming such a record that no move made are
  // left to go or fail on their own.
  std::map<std::pair<std::string, std::string>, std::string> numbered;  // -> its taken number
  const auto taken_number = [&](const std::string& table,
                                const std::string& id) -> std::optional<std::string> {
    for (const auto& [step, c] : stepped) {
      if (c.table != table || c.id != id || c.action == "delete") continue;
      if (const auto number = number_of(c); number && number_taken(c)) return number;
    }
    return std::nullopt;
  };
  for (const auto* life : domain::shared::lifecycle::lifecycles())
    for (const auto& made : life->made_into)
      for (const auto& [step, c] : stepped) {
        if (c.table != made.table || c.action == "delete" || !c.data.is_object() ||
            waiting.contains(step))
          continue;
        const std::string maker =
            made.column.empty() ? std::string() : lower_uuid(text_member(c.data, made.column));
        const bool made_here = std::any_of(stepped.begin(), stepped.end(), [&](const auto& entry) {
          const auto& [maker_step, m] = entry;
          return maker_step == step && m.table == life->table && (maker.empty() || m.id == maker) &&
                 text_member(m.data, life->column) == made.state;
        });
        if (!made_here) continue;
        // The step waits for `parent` where its number is taken.
        const auto waits_for = [&](const std::pair<std::string, std::string>& parent) {
          auto held = numbered.find(parent);
          if (held == numbered.end()) {
            const auto number = taken_number(parent.first, parent.second);
            if (!number) return false;
            held = numbered.emplace(parent, *number).first;
          }
          renumbered.insert(parent);
          waiting.try_emplace(step, held->second);
          return true;
        };
        if (!maker.empty() && is_made_row(made, c) && waits_for({std::string(life->table), maker}))
          continue;
        for (const auto& by : persistence::local::sync_outbox::naming_columns(c.table)) {
          const std::string value = text_member(c.data, std::string(by.column));
          if (!is_uuid_text(value)) continue;
          if (waits_for({std::string(by.parent_table), lower_uuid(value)})) break;
        }
      }
  // A row the push creates that moves a record's goods as its life declares
  // them (`Lifecycle::goods`: a count's correction, naming the stock take by
  // its reference alone), in the step of that record whose number is taken,
  // holds the step back whole with it: sent on ahead, the stock moves on the
  // server by a document it does not hold, and stays so were the document
  // given up once renumbered.
  for (const auto* life : domain::shared::lifecycle::lifecycles())
    for (const auto& goods : life->goods) {
      if (!goods.through.empty()) continue;
      for (const auto& [step, c] : stepped) {
        if (c.table != goods.table || c.action != "create" || !c.data.is_object() ||
            waiting.contains(step) ||
            (!goods.kind_column.empty() && text_member(c.data, goods.kind_column) != goods.kind))
          continue;
        const std::string named = lower_uuid(text_member(c.data, goods.column));
        for (const auto& [record_step, m] : stepped) {
          if (record_step != step || m.table != life->table || m.id != named ||
              m.action == "delete")
            continue;
          const auto number = number_of(m);
          if (!number || !number_taken(m)) continue;
          renumbered.emplace(m.table, m.id);
          waiting.try_emplace(step, *number);
          break;
        }
      }
    }
  // An allocation naming a document whose number is taken (a receipt of the
  // order's money allocated to an order drawn the number another device's
  // order holds) holds its step back with it, the money and the allocation
  // together: sent on ahead, the money settles a document the server does
  // not hold, and stays so were the document given up once renumbered.
  for (const auto& [step, c] : stepped) {
    if (c.table != "transaction_allocations" || c.action == "delete" || !c.data.is_object() ||
        waiting.contains(step))
      continue;
    const auto kind = domain::shared::from_text_exact<domain::shared::AllocationKind>(
        text_member(c.data, "applies_to_type"));
    const std::string document = text_member(c.data, "applies_to_id");
    if (!kind || !is_uuid_text(document)) continue;
    const std::pair<std::string, std::string> settled{
        std::string(domain::finance::transaction::allocation_rule(*kind).table),
        lower_uuid(document)};
    const auto number = taken_number(settled.first, settled.second);
    if (!number) continue;
    renumbered.insert(settled);
    waiting.try_emplace(step, *number);
  }
  // A step holding a step record whose row names a row another step of the
  // push waits to create (a purchase return's line naming the line of an
  // order renumbered, received in a step of its own) waits with it, down the
  // chain: sent on ahead, its row is refused for want of its parent while the
  // record and what its move wrote are taken (a return completed listing
  // nothing, its goods taken out of stock), and its row, sent again, meets
  // the record moved on.
  // The rows the waiting steps create, each with the number its step waits
  // for: worked out once, and grown by the creates of each step found to
  // wait at the end of the round that found it.
  std::map<std::pair<std::string, std::string>, std::string> waits_to_create;
  const auto add_creates = [&](const std::set<std::string>& steps) {
    for (const auto& [step, c] : stepped) {
      if (c.action != "create" || (!steps.empty() && !steps.contains(step))) continue;
      const auto number = waiting.find(step);
      if (number == waiting.end()) continue;
      waits_to_create.emplace(std::pair{c.table, c.id}, number->second);
    }
  };
  add_creates({});
  for (bool grew = true; grew;) {
    std::set<std::string> found;
    for (const auto& [step, c] : stepped) {
      if (waiting.contains(step) || !held_steps.contains(step) || c.action == "delete" ||
          !c.data.is_object())
        continue;
      for (const auto& by : persistence::local::sync_outbox::naming_columns(c.table)) {
        const std::string value = text_member(c.data, std::string(by.column));
        if (!is_uuid_text(value)) continue;
        const auto parent = waits_to_create.find({std::string(by.parent_table), lower_uuid(value)});
        if (parent == waits_to_create.end()) continue;
        waiting.try_emplace(step, parent->second);
        found.insert(step);
        break;
      }
    }
    grew = !found.empty();
    if (grew) add_creates(found);
  }
  for (const auto& [step, c] : stepped) {
    const auto number = waiting.find(step);
    if (number == waiting.end() || renumbered.contains({c.table, c.id})) continue;
    out.emplace(std::pair{c.table, c.id},
                Refusal{std::string(kStepWaiting),
                        "Waits for the record of its step whose number " + number->second +
                            " the server holds on another record: it is given a new number and "
                            "the step sent again"});
  }
  return out;
}

std::vector<Change> lines_taken_now(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, Refusal>& waiting,
    const std::function<bool(const Change&)>& refused) {
  const auto rules = domain::shared::limits::within_rules();
  std::vector<Change> out;
  for (const auto& c : changes) {
    const bool line = std::any_of(rules.begin(), rules.end(),
                                  [&](const auto& r) { return r.line_table == c.table; });
    if (line && waiting.contains({c.table, c.id})) continue;
    const bool record = std::any_of(rules.begin(), rules.end(),
                                    [&](const auto& r) { return r.parent_table == c.table; });
    if ((record || line) && refused && refused(c)) continue;
    out.push_back(c);
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> waiting_lines_refused(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, Refusal>& waiting,
    const std::map<std::pair<std::string, std::string>, Refusal>& refused) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  for (const auto& rule : domain::shared::limits::within_rules())
    for (const auto& record : changes) {
      if (record.table != rule.parent_table || record.step.empty()) continue;
      const auto refusal = refused.find({record.table, record.id});
      if (refusal == refused.end()) continue;
      // Its items are the server's: the push moved it into taking them.
      if (std::any_of(changes.begin(), changes.end(), [&](const Change& item) {
            return item.table == rule.table &&
                   lower_uuid(text_member(item.data, rule.item_parent)) == record.id;
          }))
        continue;
      for (const auto& line : changes)
        if (line.table == rule.line_table && line.step == record.step &&
            waiting.contains({line.table, line.id}) && !refused.contains({line.table, line.id}))
          out.emplace(std::pair{line.table, line.id}, refusal->second);
    }
  return out;
}

std::function<bool(const Change&)> left_out_now(
    const std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>&
        refused,
    const json& changes, const std::string& tenant_id,
    const std::function<bool(const Change&)>& number_taken) {
  auto waits_now = waiting_step_refusals(changes, tenant_id, [&](const Change& c) {
    return !refused.contains({c.table, c.id}) && number_taken(c);
  });
  return [&refused, waits = std::move(waits_now), number_taken](const Change& c) {
    return refused.contains({c.table, c.id}) || waits.contains({c.table, c.id}) || number_taken(c);
  };
}

Refusal tenant_mismatch_of_row() {
  return Refusal{"SYNC_TENANT_MISMATCH", "The row belongs to another workspace"};
}

bool keeps_a_life_of_its_own(std::string_view table) {
  return persistence::local::sync_outbox::keeps_a_life_of_its_own(table);
}

std::vector<ParentRef> named_parents(std::string_view table, const json& data) {
  std::vector<ParentRef> out;
  if (!data.is_object() || keeps_a_life_of_its_own(table)) return out;
  for (const auto& key : persistence::local::sync_outbox::naming_columns(table)) {
    if (key.column == "tenant_id" || !is_sync_table(key.parent_table) ||
        is_server_owned(key.parent_table))
      continue;
    const auto it = data.find(std::string(key.column));
    if (it == data.end() || !it->is_string() || it->get<std::string>().empty()) continue;
    std::string value = it->get<std::string>();
    if (is_uuid_text(value)) value = lower_uuid(value);
    out.push_back({std::string(key.column), std::string(key.parent_table),
                   std::string(key.parent_column), std::move(value), key.server_key});
  }
  return out;
}

bool leaves_row_live(const Change& change) {
  if (change.action == "delete") return false;
  const auto it = change.data.is_object() ? change.data.find("deleted_at") : change.data.end();
  return it == change.data.end() || !it->is_string();
}

bool holds_children_back(std::string_view parent_table, const json& parent_row) {
  if (!parent_row.is_object()) return false;
  const auto deleted = parent_row.find("deleted_at");
  if (deleted == parent_row.end() || !deleted->is_string()) return false;
  const auto status = parent_row.find("status");
  return persistence::local::sync_outbox::deleted_holds_back(
      parent_table, status != parent_row.end() && status->is_string()
                        ? std::optional<std::string>(status->get<std::string>())
                        : std::nullopt);
}

std::optional<std::pair<std::string, std::string>> archived_by_delete(const std::string& table) {
  const auto* rule = domain::shared::lifecycle::archived_by_delete(table);
  if (rule == nullptr) return std::nullopt;
  return std::make_pair(std::string(rule->column), std::string(rule->state));
}

void leave_archived(const std::string& table, json& deleted_row) {
  const auto left = archived_by_delete(table);
  if (left && deleted_row.is_object()) deleted_row[left->first] = left->second;
}

bool names_as_held(const ParentRef& parent, const json& held_row) {
  if ((parent.server_key && domain::shared::lifecycle::in_use_of(parent.parent_table) == nullptr) ||
      parent.parent_column != "id" || !held_row.is_object())
    return false;
  const auto deleted = held_row.find("deleted_at");
  if (deleted != held_row.end() && deleted->is_string()) return false;
  const auto named = held_row.find(parent.column);
  if (named == held_row.end() || !named->is_string()) return false;
  const auto normal = [](const std::string& value) {
    return is_uuid_text(value) ? lower_uuid(value) : value;
  };
  return normal(named->get<std::string>()) == normal(parent.value);
}

Refusal parent_deleted(const std::string& table, const ParentRef& parent) {
  return Refusal{std::string(kParentDeleted),
                 "The " + parent.parent_table + " record this " + table + " record belongs to (" +
                     parent.column + " " + parent.value + ") is deleted on the server"};
}

bool gone_with_its_parent(const Change& change, bool held,
                          const std::function<bool(const ParentRef&)>& parent_live) {
  if (held || leaves_row_live(change)) return false;
  const auto parents = named_parents(change.table, change.data);
  return std::any_of(parents.begin(), parents.end(),
                     [&](const ParentRef& parent) { return !parent_live(parent); });
}

std::set<std::pair<std::string, std::string>> carried_records(const std::vector<Change>& changes) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes) out.emplace(c.table, lower_uuid(c.id));
  return out;
}

std::optional<std::string> missing_parent_of_device_key(
    const Change& change, const json& stored,
    const std::set<std::pair<std::string, std::string>>& carried,
    const std::function<bool(const std::string& table, const std::string& id)>& held) {
  if (!leaves_row_live(change) || !change.data.is_object()) return std::nullopt;
  for (const auto& key : persistence::local::sync_outbox::keys_the_server_leaves_out()) {
    if (key.table != change.table ||
        persistence::local::sync_outbox::declared_key_column(key.parent_table) != "id")
      continue;
    const std::string value = text_member(change.data, key.column);
    if (!is_uuid_text(value)) continue;
    const std::string parent = lower_uuid(value);
    if (!carried.contains({std::string(key.parent_table), parent})) continue;
    if (stored.is_object() && lower_uuid(text_member(stored, key.column)) == parent) continue;
    if (held(std::string(key.parent_table), parent)) continue;
    return "insert or update on table \"" + change.table +
           "\" violates foreign key constraint: Key (" + std::string(key.column) + ")=(" + value +
           ") is not present in table \"" + std::string(key.parent_table) + "\".";
  }
  return std::nullopt;
}

std::optional<std::string> points_customer(const Change& change) {
  if (change.table != "customer_points_ledger" || !leaves_row_live(change)) return std::nullopt;
  const auto it = change.data.find("customer_id");
  if (it == change.data.end() || !it->is_string()) return std::nullopt;
  const std::string id = it->get<std::string>();
  return is_uuid_text(id) ? lower_uuid(id) : id;
}

std::optional<Refusal> points_balance_refusal(const Change& change,
                                              const std::vector<json>& other_points,
                                              const json& held_row) {
  using domain::shared::Decimal;
  const auto points_of = [](const json& row) -> std::optional<Decimal> {
    if (!row.is_object() || !row.contains("points")) return Decimal{};
    const auto value = Decimal::from_json(row["points"]);
    if (!value) return std::nullopt;
    return value.value();
  };
  // The entries one device keeps within the balance: a redemption and an
  // expiry (an adjustment may take it below zero on purpose).
  const auto type = change.data.find("entry_type");
  if (type == change.data.end() || !type->is_string() || (*type != "redeem" && *type != "expire"))
    return std::nullopt;
  const auto now = points_of(change.data);
  const auto before =
      held_row.is_object() ? points_of(held_row) : std::optional<Decimal>(Decimal{});
  // Figures the store cannot read are the column's to refuse.
  if (!now || !before || !(*now < *before)) return std::nullopt;
  Decimal balance = *now;
  for (const auto& points : other_points) {
    const auto value = Decimal::from_json(points);
    if (!value) return std::nullopt;
    balance += value.value();
  }
  if (!(balance < Decimal{})) return std::nullopt;
  return Refusal{"SYNC_BALANCE_CONFLICT",
                 "This points entry would take the customer's points balance to " +
                     balance.to_string() +
                     " on the server: another device used or expired the same points first"};
}

namespace {

// The points of a row or of a points figure; none when unreadable.
std::optional<domain::shared::Decimal> points_in(const json& row) {
  const json& value = row.is_object() ? row.value("points", json("0")) : row;
  const auto points = domain::shared::Decimal::from_json(value);
  if (!points) return std::nullopt;
  return points.value();
}

bool is_points_return(const Change& c) {
  const auto points = points_in(c.data);
  return c.data.value("entry_type", json()) == "adjust" &&
         c.data.value("reference_type", json()) ==
             domain::customer_programs::kReturnedExpiryReference &&
         points && *points > domain::shared::Decimal{};
}

bool lowers_points(const Change& c) {
  const auto type = c.data.value("entry_type", json());
  return type == "redeem" || type == "expire";
}

}  // namespace

PointsSteps points_steps(const json& changes, const std::string& tenant_id) {
  PointsSteps out;
  if (!changes.is_array()) return out;
  // (step, customer) -> the members' indices.
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> groups;
  std::map<std::size_t, Change> checked;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const json& change = changes[i];
    if (!change.is_object()) continue;
    const auto step = change.find("step");
    if (step == change.end() || !step->is_string() || step->get<std::string>().empty()) continue;
    const auto change_id = change_id_of(change);
    if (!change_id) continue;
    auto judged = check_change(change, *change_id, tenant_id);
    auto* c = std::get_if<Change>(&judged);
    if (c == nullptr) continue;
    const auto customer = points_customer(*c);
    if (!customer || !(is_points_return(*c) || lowers_points(*c))) continue;
    groups[{step->get<std::string>(), *customer}].push_back(i);
    checked.emplace(i, std::move(*c));
  }
  for (const auto& [key, members] : groups) {
    const auto has = [&](bool (*what)(const Change&)) {
      return std::any_of(members.begin(), members.end(),
                         [&](std::size_t i) { return what(checked.at(i)); });
    };
    if (!has(is_points_return) || !has(lowers_points)) continue;
    auto step = std::make_shared<PointsStep>();
    step->step = key.first;
    step->customer = key.second;
    for (const auto i : members) step->members.push_back(checked.at(i));
    for (const auto i : members) out.emplace(i, step);
  }
  return out;
}

std::optional<Refusal> points_step_refusal(const PointsStep& step,
                                           const std::vector<std::pair<std::string, json>>& held) {
  using domain::shared::Decimal;
  std::set<std::string> own;
  for (const auto& m : step.members) own.insert(m.id);
  Decimal balance;
  for (const auto& [id, row] : held) {
    if (own.contains(id)) continue;
    const auto points = points_in(row);
    if (!points) return std::nullopt;  // the column's to refuse
    balance += *points;
  }
  for (const auto& m : step.members)
    if (is_points_return(m)) balance += *points_in(m.data);
  for (const auto& m : step.members) {
    if (is_points_return(m)) continue;
    const auto points = points_in(m.data);
    if (!points) return std::nullopt;
    balance += *points;
    if (balance < Decimal{})
      return Refusal{"SYNC_BALANCE_CONFLICT",
                     "This points entry would take the customer's points balance to " +
                         balance.to_string() +
                         " on the server: another device used or expired the same points first"};
  }
  return std::nullopt;
}

std::vector<Change> checked_changes(const json& changes, const std::string& tenant_id) {
  std::vector<Change> out;
  if (!changes.is_array()) return out;
  for (const auto& change : changes) {
    const auto change_id = change_id_of(change);
    if (!change_id) continue;
    auto checked = check_change(change, *change_id, tenant_id);
    if (auto* c = std::get_if<Change>(&checked)) out.push_back(std::move(*c));
  }
  return out;
}

namespace {

std::optional<std::string> uuid_member(const json& data, const char* key) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(key);
  if (it == data.end() || !it->is_string() || !is_uuid_text(it->get<std::string>()))
    return std::nullopt;
  return lower_uuid(it->get<std::string>());
}

// The investment of a ledger entry's change that leaves it live, or none.
std::optional<std::string> entry_investment(const Change& c) {
  if (c.table != "investment_ledger_entries" || !leaves_row_live(c)) return std::nullopt;
  return uuid_member(c.data, "investment_id");
}

// Whether a ledger entry's row is a payout the payout command wrote (a
// hand-made entry never names a transaction).
bool is_payout(const json& data) {
  return data.value("entry_type", json()) == "payout" &&
         data.value("reference_type", json()) == "financial_transaction";
}

// Whether a ledger entry's row is an accrual of an earning plan the accrual
// run wrote, which it writes for an active investment alone.
bool is_plan_accrual(const json& data) {
  return data.value("entry_type", json()) == "accrual" &&
         data.value("reference_type", json()) == "investment_plan";
}

// The entry's movement of the balance; none when the amount cannot be read
// (the column refuses it).
std::optional<domain::shared::Decimal> movement_of(const json& data) {
  namespace ledger = domain::governance::ledger;
  if (!data.is_object() || !data.contains("amount")) return std::nullopt;
  const auto amount = domain::shared::Decimal::from_json(data["amount"]);
  if (!amount) return std::nullopt;
  const auto type = data.value("entry_type", json());
  return ledger::balance_movement(
      ledger::type_from_text(type.is_string() ? type.get<std::string>() : std::string()),
      amount.value());
}

}  // namespace

std::set<std::string> payout_investments(const std::vector<Change>& changes) {
  std::set<std::string> out;
  for (const auto& c : changes)
    if (const auto investment = entry_investment(c);
        investment && (is_payout(c.data) || is_plan_accrual(c.data)))
      out.insert(*investment);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> payout_refusals(
    const std::vector<Change>& changes,
    const std::function<HeldInvestment(const std::string& investment_id)>& held,
    const std::function<bool(const Change&)>& left_out) {
  using domain::shared::Decimal;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto investments = payout_investments(changes);
  if (investments.empty()) return out;
  const auto counted_out = [&](const Change& c) { return left_out && left_out(c); };
  std::set<std::string> pushed_investments;
  for (const auto& c : changes)
    if (c.table == "investments" && !counted_out(c)) pushed_investments.insert(c.id);
  for (const auto& investment : investments) {
    const HeldInvestment server = held(investment);
    // The server's entries count until the push's own change of one comes,
    // in the push's order, which then stands in for it: a payout made
    // before its device deleted or rewrote an entry (a period accrued
    // again) is judged on the entry as it stood when it was made.
    Decimal balance;
    std::map<std::string, Decimal> counted;
    std::set<std::string> held_ids;
    for (const auto& [id, row] : server.entries) {
      held_ids.insert(id);
      if (const auto movement = movement_of(row)) {
        balance += *movement;
        counted.emplace(id, *movement);
      }
    }
    const bool open =
        pushed_investments.contains(investment) || !server.status || *server.status == "active";
    for (const auto& c : changes) {
      if (c.table != "investment_ledger_entries" || counted_out(c)) continue;
      if (const auto was = counted.find(c.id); was != counted.end()) {
        balance -= was->second;
        counted.erase(was);
      }
      if (entry_investment(c) != investment) continue;
      const auto movement = movement_of(c.data);
      if (!movement) continue;
      if (is_plan_accrual(c.data) && !held_ids.contains(c.id) && !open) {
        // A new accrual of an investment the server holds closed: one
        // device accrues nothing once it is closed.
        out.emplace(std::pair{c.table, c.id},
                    Refusal{"SYNC_BALANCE_CONFLICT",
                            "This accrual is on an investment the server holds " + *server.status +
                                ": another device changed the investment first"});
        continue;
      }
      if (!is_payout(c.data) || held_ids.contains(c.id)) {
        balance += *movement;
        continue;
      }
      const Decimal after = Decimal::add(balance, *movement);
      if (open && !(after < Decimal{})) {
        balance = after;
        continue;
      }
      const Refusal refusal{
          "SYNC_BALANCE_CONFLICT",
          open ? "This payout would take the investment's balance to " + after.to_string() +
                     " on the server: another device paid out of the same balance first"
               : "This payout is on an investment the server holds " + *server.status +
                     ": another device changed the investment first"};
      // The payout's rows go together: its entry, the transaction it names
      // and that transaction's allocations.
      out.emplace(std::pair{c.table, c.id}, refusal);
      if (const auto transaction = uuid_member(c.data, "reference_id")) {
        out.emplace(std::pair{std::string("transactions"), *transaction}, refusal);
        for (const auto& a : changes)
          if (a.table == "transaction_allocations" &&
              uuid_member(a.data, "transaction_id") == transaction)
            out.emplace(std::pair{a.table, a.id}, refusal);
      }
    }
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> payouts_taken_back(
    const std::vector<Change>& changes, const std::vector<json>& results,
    const std::map<std::pair<std::string, std::string>, Refusal>& taken_back,
    const std::function<HeldInvestment(const std::string& investment_id)>& held) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  if (payout_investments(changes).empty()) return out;
  std::set<std::string> written;  // the change ids the pass wrote
  for (const auto& result : results)
    if (result.is_object() && result.value("status", json()) == "accepted" &&
        result.value("change_id", json()).is_string())
      written.insert(result["change_id"].get<std::string>());
  const auto not_taken = [&](const Change& c) {
    return !written.contains(c.change_id) || taken_back.contains({c.table, c.id});
  };
  std::map<std::pair<std::string, std::string>, const Change*> by_key;
  for (const auto& c : changes) by_key.emplace(std::pair{c.table, c.id}, &c);
  for (const auto& entry : payout_refusals(changes, held, not_taken)) {
    const auto c = by_key.find(entry.first);
    if (c == by_key.end() || not_taken(*c->second)) continue;
    const bool accrual = is_plan_accrual(c->second->data);
    out.emplace(entry.first,
                Refusal{"SYNC_APPLY_FAILED",
                        std::string(accrual ? "This accrual is made on what rows of its push "
                                            : "This payout is paid out of what rows of its push ") +
                            "brought the investment, which the server could not take now: it is "
                            "sent again after them"});
  }
  return out;
}

namespace {

std::string text_member(const json& data, std::string_view key) {
  if (!data.is_object()) return {};
  const auto it = data.find(std::string(key));
  if (it == data.end() || !it->is_string()) return {};
  const std::string value = it->get<std::string>();
  return is_uuid_text(value) ? lower_uuid(value) : value;
}

// The rows of `table` as the push leaves them, given the server's (id ->
// row): each of the push's changes of the table puts its row in where it
// leaves it live and `keeps` it (any, without `keeps`), else takes it out.
void as_pushed(const std::vector<Change>& changes, std::string_view table,
               std::map<std::string, json>& rows,
               const std::function<bool(const json& data)>& keeps = {}) {
  for (const auto& c : changes) {
    if (c.table != table) continue;
    if (leaves_row_live(c) && c.data.is_object() && (!keeps || keeps(c.data))) {
      rows[c.id] = c.data;
    } else {
      rows.erase(c.id);
    }
  }
}

// The live rows of `table` naming the record in one of `columns` as the
// push leaves them: the server's (`naming`), each as the push's last change
// of it leaves it, and the push's own.
std::map<std::string, json> rows_as_pushed(const std::vector<Change>& changes,
                                           const RowsNaming& naming, std::string_view table,
                                           std::initializer_list<std::string_view> columns,
                                           const std::string& id) {
  std::map<std::string, json> out;
  for (const auto column : columns)
    if (!column.empty())
      for (auto& [row_id, data] : naming(table, column, id)) out[row_id] = std::move(data);
  as_pushed(changes, table, out, [&](const json& data) {
    return std::any_of(columns.begin(), columns.end(), [&](std::string_view column) {
      return !column.empty() && text_member(data, column) == id;
    });
  });
  return out;
}

// The records a live row keeps from their delete (`Lifecycle::kept_by`: the
// plan of a posted accrual): each with its life and the declaration.
struct KeptRecord {
  const domain::shared::lifecycle::Lifecycle* life;
  const domain::shared::lifecycle::KeptBy* kept;
  std::string id;
};
std::vector<KeptRecord> kept_records(const Change& c) {
  std::vector<KeptRecord> out;
  if (!leaves_row_live(c) || !c.data.is_object()) return out;
  for (const auto* life : domain::shared::lifecycle::lifecycles()) {
    for (const auto& kept : life->kept_by) {
      if (kept.table != c.table ||
          (!kept.kind_column.empty() && text_member(c.data, kept.kind_column) != kept.kind))
        continue;
      if (auto record = uuid_member(c.data, std::string(kept.column).c_str()))
        out.push_back({life, &kept, std::move(*record)});
    }
  }
  return out;
}

// An amount sent as a text or a number; nothing for anything else.
domain::shared::Decimal amount_of(const json& data, std::string_view column) {
  if (!data.is_object()) return {};
  const auto it = data.find(std::string(column));
  if (it == data.end()) return {};
  const std::string text = it->is_string()   ? it->get<std::string>()
                           : it->is_number() ? it->dump()
                                             : std::string();
  const auto parsed = domain::shared::Decimal::parse_text(text);
  return parsed ? *parsed : domain::shared::Decimal();
}

// Whether the pushed row of a line or charge (`line` its declaration) adds
// to its document's sums other than the server's row `held` does: a charge
// in anything, a line in its figure or a column its document's sums read
// (persistence/schema/totalled_lines.hpp), a column neither row holds a
// figure of reading the same (a line kept in stock units holds no entry).
bool moves_its_documents_sums(const persistence::schema::TotalledLine& line, const json& pushed,
                              const json& held) {
  if (line.charge) return true;
  if (amount_of(pushed, line.figure) != amount_of(held, line.figure)) return true;
  const auto read = [](const json& data, std::string_view column) {
    std::optional<domain::shared::Decimal> out;
    if (!data.is_object()) return out;
    const auto it = data.find(std::string(column));
    if (it == data.end() || it->is_null()) return out;
    const std::string text = it->is_string()   ? it->get<std::string>()
                             : it->is_number() ? it->dump()
                                               : std::string();
    if (const auto parsed = domain::shared::Decimal::parse_text(text)) out = *parsed;
    return out;
  };
  for (const auto column : line.summed) {
    const auto before = read(held, column);
    const auto after = read(pushed, column);
    if (before.has_value() != after.has_value() || (before && (*before <=> *after) != 0))
      return true;
  }
  return false;
}

// The records a live line holds back from some of their moves
// (`Lifecycle::held_back`: the order of a line shipped in part): each with
// its life and the declaration.
struct HeldBackRecord {
  const domain::shared::lifecycle::Lifecycle* life;
  const domain::shared::lifecycle::HeldBack* held;
  std::string id;
};
std::vector<HeldBackRecord> held_back_records(const Change& c) {
  std::vector<HeldBackRecord> out;
  if (!leaves_row_live(c) || !c.data.is_object()) return out;
  for (const auto* life : domain::shared::lifecycle::lifecycles()) {
    for (const auto& held : life->held_back) {
      if (held.table != c.table || !amount_of(c.data, held.figure).is_positive()) continue;
      if (auto record = uuid_member(c.data, std::string(held.column).c_str()))
        out.push_back({life, &held, std::move(*record)});
    }
  }
  return out;
}

// The record a row names whose life closes it (a stock take a line counts
// for): (table, id) of each such parent the row's data names.
std::vector<std::pair<std::string, std::string>> closing_parents(const Change& c) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!c.data.is_object()) return out;
  for (const auto& key : persistence::schema::server_foreign_keys_of(c.table)) {
    const auto* life = domain::shared::lifecycle::lifecycle_of(key.parent_table);
    if (life == nullptr || (life->closed.empty() && life->lines_closed.empty()) ||
        key.parent_column != "id" ||
        std::find(life->open_lines.begin(), life->open_lines.end(), c.table) !=
            life->open_lines.end())
      continue;
    const auto it = c.data.find(std::string(key.column));
    if (it == c.data.end() || !it->is_string() || !is_uuid_text(it->get<std::string>())) continue;
    out.emplace_back(std::string(key.parent_table), lower_uuid(it->get<std::string>()));
  }
  return out;
}

}  // namespace

std::set<std::pair<std::string, std::string>> lifecycle_records(
    const std::vector<Change>& changes) {
  namespace lifecycle = domain::shared::lifecycle;
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes) {
    if (lifecycle::lifecycle_of(c.table) != nullptr) out.emplace(c.table, c.id);
    for (auto& parent : closing_parents(c)) out.insert(std::move(parent));
    // A live row that keeps a record from its delete (a plan's posted
    // accrual): the record's lock orders the row against a delete pushed
    // beside it, which then counts it.
    for (auto& kept : kept_records(c)) out.emplace(std::string(kept.life->table), kept.id);
    // A line holding its record back from a move (an order line shipped in
    // part) is ordered the same way against the move pushed beside it.
    for (auto& held : held_back_records(c)) out.emplace(std::string(held.life->table), held.id);
    // A record made with another's move (a quotation's order): the record it
    // is made of, whose state the row is judged against.
    for (const auto* life : lifecycle::lifecycles())
      for (const auto& made : life->made_into)
        if (is_made_row(made, c))
          if (const auto maker = uuid_member(c.data, std::string(made.column).c_str()))
            out.emplace(std::string(life->table), *maker);
  }
  // A payment's document too, of every kind an allocation names (an
  // order, whose payments keep it from its cancel; a payroll run or an
  // investment, which takes no money once cancelled): the document's lock
  // orders the allocation against a move pushed beside it before either
  // reads the document, so a payment arriving as its order's delete or its
  // run's cancel is judged against the deleted order or the cancelled run.
  for (const auto& c : changes) {
    if (c.table != "transaction_allocations" || !c.data.is_object()) continue;
    const auto kind_text = c.data.find("applies_to_type");
    const auto document = uuid_member(c.data, "applies_to_id");
    if (kind_text == c.data.end() || !kind_text->is_string() || !document) continue;
    const auto kind = domain::shared::from_text_exact<domain::shared::AllocationKind>(
        kind_text->get<std::string>());
    if (!kind) continue;
    const std::string_view table = domain::finance::transaction::allocation_rule(*kind).table;
    if (lifecycle::lifecycle_of(table) != nullptr) out.emplace(std::string(table), *document);
  }
  return out;
}

std::string_view made_names_column(std::string_view table) {
  if (const auto* life = domain::shared::lifecycle::lifecycle_of(table))
    for (const auto& made : life->made_into)
      if (!made.names.empty()) return made.names;
  return {};
}

std::map<std::pair<std::string, std::string>, Refusal> revived_refusals(
    const std::vector<Change>& changes,
    const std::function<bool(const std::string& table, const std::string& id)>& held_deleted) {
  namespace lifecycle = domain::shared::lifecycle;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  for (const auto& c : changes) {
    if (c.table == "audit_logs" || !leaves_row_live(c) ||
        lifecycle::lifecycle_of(c.table) != nullptr ||
        lifecycle::brought_back_by_key(c.table) != nullptr)
      continue;
    if (c.action == "create" && persistence::schema::holds_computed_rows(c.table)) {
      const auto id = domain::shared::Uuid::parse(c.id);
      if (id && persistence::schema::is_computed_row(c.table, id.value())) continue;
    }
    if (!held_deleted(c.table, c.id)) continue;
    std::string record(c.table);
    std::replace(record.begin(), record.end(), '_', ' ');
    record = "row of " + record;
    out.emplace(std::pair{c.table, c.id},
                Refusal{std::string(kStateConflict),
                        "The server holds this " + record +
                            " deleted: another device deleted it first, and a deleted " + record +
                            " is not brought back"});
  }
  // The push's rows naming a refused row by its type (the freight expense of
  // an order's charge, by its source document) go with it, as the rows
  // naming it through the server's keys do.
  for (std::size_t before = 0; before != out.size();) {
    before = out.size();
    for (const auto& c : changes) {
      if (out.contains({c.table, c.id}) || !leaves_row_live(c) || !c.data.is_object()) continue;
      for (const auto& ref : persistence::local::sync_outbox::typed_references()) {
        if (ref.table != c.table || text_member(c.data, ref.type_column) != ref.type) continue;
        const std::string named = text_member(c.data, ref.id_column);
        if (!is_uuid_text(named)) continue;
        const auto refused = out.find({std::string(ref.parent_table), lower_uuid(named)});
        if (refused == out.end()) continue;
        out.emplace(std::pair{c.table, c.id}, refused->second);
        break;
      }
    }
    with_rows_naming(changes, out);
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> state_refusals(
    const std::vector<Change>& changes,
    const std::function<std::optional<HeldState>(const std::string& table, const std::string& id)>&
        held,
    const std::function<bool(const std::string& table, const std::string& id)>& holds_live) {
  namespace lifecycle = domain::shared::lifecycle;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  // The records the server holds in the state the push moves them to.
  std::set<std::pair<std::string, std::string>> moved_already;
  for (const auto& c : changes) {
    const auto* life = lifecycle::lifecycle_of(c.table);
    if (life == nullptr) continue;
    const auto server = held(c.table, c.id);
    if (!server) continue;
    const std::string record(life->record);
    const std::string from = server->deleted ? std::string(lifecycle::kDeleted) : server->state;
    if (!server->deleted && text_member(c.data, life->column) == from)
      moved_already.emplace(c.table, c.id);
    if (!server->deleted && !lifecycle::knows(*life, from)) continue;
    const bool live = leaves_row_live(c);
    // The state the device left the record in: its pushed column, or the
    // server's where a delete carries none.
    std::string to = from;
    if (c.data.is_object()) {
      const auto it = c.data.find(std::string(life->column));
      if (it != c.data.end()) {
        if (!it->is_string() || !lifecycle::knows(*life, it->get<std::string>())) continue;
        to = it->get<std::string>();
      }
    }
    std::optional<std::string> refused;
    if (!server->deleted && lifecycle::closes(*life, from) &&
        !(!live && lifecycle::closed_takes_delete(*life, from))) {
      // A closed record takes no change, even one that keeps its state,
      // but the delete a life that declares so lists from there.
      refused = "The server holds this " + record + " " + from +
                ": another device moved it on first, and a " + from + " " + record +
                " is not changed";
    } else if (server->deleted) {
      if (live)
        refused = "The server holds this " + record +
                  " deleted: another device deleted it first, and a deleted " + record +
                  " is not brought back";
    } else if (live ? !lifecycle::reaches(*life, from, to)
                    : !(lifecycle::reaches(*life, from, to) &&
                        (c.action == "delete" && !c.data.is_object()
                             ? lifecycle::allows(*life, from, lifecycle::kDeleted)
                             : lifecycle::allows(*life, to, lifecycle::kDeleted)))) {
      refused = "The server holds this " + record + " " + from +
                ": another device moved it on first, and " +
                (live ? "it cannot go from " + from + " to " + to
                      : "a " + from + " " + record + " cannot be deleted");
    }
    if (refused)
      out.emplace(std::pair{c.table, c.id}, Refusal{std::string(kStateConflict), *refused});
  }
  // A row naming a record the server holds closed (a line of a completed
  // count) is not changed either.
  for (const auto& c : changes) {
    if (out.contains({c.table, c.id})) continue;
    for (const auto& [table, id] : closing_parents(c)) {
      const auto* life = lifecycle::lifecycle_of(table);
      const auto server = held(table, id);
      if (!server || server->deleted || !lifecycle::closes_lines(*life, server->state)) continue;
      const std::string record(life->record);
      out.emplace(std::pair{c.table, c.id},
                  Refusal{std::string(kStateConflict),
                          "The server holds this " + record + " " + server->state +
                              ": another device moved it on first, and the lines of a " +
                              server->state + " " + record + " are not changed"});
      break;
    }
  }
  // A new row that would keep a record from its delete (a posted accrual of
  // a plan) is not added to a record the server holds deleted: one device
  // deletes only a record without such rows and adds none to a deleted one.
  for (const auto& c : changes) {
    if (out.contains({c.table, c.id})) continue;
    const auto parents = named_parents(c.table, c.data);
    for (const auto& kept : kept_records(c)) {
      // A row naming the record by a key the parent rule judges (a pool's
      // member, which keeps no life of its own) is that rule's to refuse,
      // SYNC_PARENT_DELETED, as any child.
      if (std::any_of(parents.begin(), parents.end(), [&](const ParentRef& p) {
            return p.parent_table == kept.life->table && p.column == kept.kept->column;
          }))
        continue;
      const auto server = held(std::string(kept.life->table), kept.id);
      // A row the server holds live already is not new.
      if (!server || !server->deleted || holds_live(c.table, c.id)) continue;
      const std::string name(kept.life->record);
      out.emplace(std::pair{c.table, c.id},
                  Refusal{std::string(kStateConflict),
                          "The server holds this " + name +
                              " deleted: another device deleted it first, and no " +
                              std::string(kept.kept->rows) + " are added to a deleted " + name});
      break;
    }
  }
  // A record made with another's move (the order of a quotation's
  // conversion, the commission of a delivery delivered) is new to the
  // server only with that move, or once the server holds the record it is
  // made of so moved: sent without it (the move waiting refused in review
  // while its device wrote the made record again), it names a record the
  // server holds in another state, or, where made rows come only with the
  // move (`MadeInto::with_move_only`), never took (a delivery refused past
  // its line, whose commission went again linked by a payroll run's
  // payment), which one device never does. Nor is it made of a record the
  // server holds so moved naming another made of it that is gone (another
  // device's conversion, whose order was deleted since, which no one-order
  // limit counts), with its move or without.
  for (const auto* life : lifecycle::lifecycles())
    for (const auto& made : life->made_into) {
      // The goods rows of a record whose goods move with its own moves
      // alone (a production order's posting) are its goods rule's to judge,
      // in its words (goods_refusals): it takes none without a move made on
      // the server's copy.
      if (life->goods_with_moves && std::any_of(life->goods.begin(), life->goods.end(),
                                                [&](const lifecycle::MovesGoods& goods) {
                                                  return goods.through.empty() &&
                                                         goods.table == made.table &&
                                                         goods.column == made.column &&
                                                         goods.kind_column == made.kind_column &&
                                                         goods.kind == made.kind;
                                                }))
        continue;
      for (const auto& c : changes) {
        if (!is_made_row(made, c) || out.contains({c.table, c.id}) || !leaves_row_live(c) ||
            !c.data.is_object() || holds_live(c.table, c.id))
          continue;
        const std::string named = text_member(c.data, made.column);
        if (!is_uuid_text(named)) continue;
        const std::string maker = lower_uuid(named);
        const std::string record(life->record);
        const bool moves = std::any_of(changes.begin(), changes.end(), [&](const Change& m) {
          return m.table == life->table && m.id == maker &&
                 text_member(m.data, life->column) == made.state;
        });
        const auto server = held(std::string(life->table), maker);
        if (!server) {
          if (moves || !made.with_move_only) continue;
          out.emplace(
              std::pair{c.table, c.id},
              Refusal{std::string(kStateConflict),
                      "The server holds no " + record +
                          " this is made of: it is made only with the " + record + "'s move to " +
                          std::string(made.state) + ", which the server has not taken"});
          continue;
        }
        if (!server->deleted && server->state == made.state) {
          // One it names that the server holds live is the one-order
          // limit's to judge.
          if (made.names.empty() || !is_uuid_text(server->names) ||
              lower_uuid(server->names) == c.id ||
              holds_live(std::string(made.table), lower_uuid(server->names)))
            continue;
          const auto* other = lifecycle::lifecycle_of(made.table);
          const std::string made_record = other != nullptr ? std::string(other->record) : "record";
          out.emplace(
              std::pair{c.table, c.id},
              Refusal{std::string(kStateConflict),
                      "The server holds the " + record + " this is made of " +
                          std::string(made.state) + " into another " + made_record +
                          ": another device made it first, and a " + record + " is made into one"});
          continue;
        }
        if (moves) continue;
        const std::string state =
            server->deleted ? std::string(lifecycle::kDeleted) : server->state;
        out.emplace(std::pair{c.table, c.id},
                    Refusal{std::string(kStateConflict),
                            "The server holds the " + record + " this is made of " + state +
                                ": it is made only with the " + record + "'s move to " +
                                std::string(made.state) + ", which the server has not taken"});
      }
    }
  with_made_rows(changes, out, moved_already);
  // The rows of the refused move go with it: those naming it through the
  // server's foreign keys, and the stock and money it booked, which name it
  // as their reference (a posting's movements, an activation's principal).
  // A row the server holds live already is the other device's booking of
  // the same step (the same computed identity), which the device takes.
  for (std::size_t before = 0; before != out.size();) {
    before = out.size();
    for (const auto& c : changes) {
      if (c.table == "audit_logs" || out.contains({c.table, c.id})) continue;
      const auto reference = uuid_member(c.data, "reference_id");
      if (!reference || holds_live(c.table, c.id)) continue;
      const auto named = std::find_if(out.begin(), out.end(), [&](const auto& refused) {
        return refused.first.second == *reference;
      });
      if (named != out.end()) out.emplace(std::pair{c.table, c.id}, named->second);
    }
    with_rows_naming(changes, out);
  }
  return out;
}

namespace {

// Whether a unique key of the server's holds a group-wise one-per rule's
// value once in each group of live rows: its columns are the group's and
// the value's (and the workspace's), and it counts every live row.
bool held_by_a_key(const domain::shared::limits::OnePer& rule) {
  if (rule.within.empty()) return false;
  std::set<std::string> wanted(rule.within.begin(), rule.within.end());
  wanted.emplace(rule.column);
  wanted.emplace("tenant_id");
  for (const auto& unique : persistence::schema::server_unique_keys()) {
    if (unique.table != rule.table) continue;
    std::set<std::string> columns;
    std::string_view rest = unique.columns;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      columns.emplace(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (columns != wanted) continue;
    const auto terms = persistence::schema::key_condition_terms(unique.condition);
    if (terms && std::all_of(terms->begin(), terms->end(), [](const auto& term) {
          return term.column == "deleted_at" &&
                 term.test == persistence::schema::KeyConditionTerm::Test::IsNull;
        }))
      return true;
  }
  return false;
}

}  // namespace

std::optional<OnePerClaim> one_per_claim(const Change& change) {
  if (!leaves_row_live(change) || !change.data.is_object()) return std::nullopt;
  const auto rules = domain::shared::limits::one_per_rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].table != change.table) continue;
    const auto it = change.data.find(std::string(rules[i].column));
    if (it == change.data.end() || !it->is_string() || it->get<std::string>().empty()) continue;
    const std::string value = it->get<std::string>();
    // A keyed value is held by its key: a phone without digits holds none.
    const std::string held = rules[i].key          ? rules[i].key(value)
                             : is_uuid_text(value) ? lower_uuid(value)
                                                   : value;
    if (held.empty()) continue;
    OnePerClaim claim{i, held, {}};
    for (const auto& column : rules[i].within)
      claim.group.push_back(text_member(change.data, column));
    // A group none of whose values is empty is the server key's to hold,
    // where one does (a bill of its own, not the whole order): its refusal
    // names the row that holds the value.
    static const auto keyed = [] {
      std::vector<bool> out;
      for (const auto& rule : domain::shared::limits::one_per_rules())
        out.push_back(held_by_a_key(rule));
      return out;
    }();
    if (keyed[i] && std::none_of(claim.group.begin(), claim.group.end(),
                                 [](const std::string& v) { return v.empty(); }))
      continue;
    return claim;
  }
  return std::nullopt;
}

std::map<std::pair<std::string, std::string>, Refusal> one_per_refusals(
    const std::vector<Change>& changes,
    const std::function<std::vector<std::string>(const OnePerClaim& claim, const std::string& id)>&
        holders,
    const LiveRow& row) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  // The claims of the push's rows, and the rows it leaves holding none.
  std::map<std::pair<std::string, std::string>, std::optional<OnePerClaim>> pushed;
  for (const auto& c : changes) pushed[{c.table, c.id}] = one_per_claim(c);
  const auto same = [](const OnePerClaim& a, const OnePerClaim& b) {
    return a.rule == b.rule && a.value == b.value && a.group == b.group;
  };
  // The values the push's rows claim, with each row's id and data.
  std::vector<std::tuple<OnePerClaim, std::string, const json*>> claimed;
  for (const auto& c : changes) {
    const auto claim = one_per_claim(c);
    if (!claim) continue;
    const auto& rule = domain::shared::limits::one_per_rules()[claim->rule];
    // A keyed value a row the server holds live keeps is not judged: old
    // data may hold it twice.
    if (rule.key) {
      const auto held = row(c.table, c.id);
      if (held && rule.key(text_member(*held, rule.column)) == claim->value) {
        claimed.emplace_back(*claim, c.id, &c.data);
        continue;
      }
    }
    // Whether another record holds the value, and its name (a keyed value's
    // refusal names it).
    bool taken = false;
    std::string holder_name;
    for (const auto& [earlier, id, data] : claimed) {
      if (id == c.id || !same(earlier, *claim)) continue;
      taken = true;
      holder_name = text_member(*data, rule.name);
      break;
    }
    // A row the server holds with the value counts, unless the push lets it
    // go (deletes it or gives it another value: a bill's salesmen saved
    // again).
    for (const auto& holder : taken ? std::vector<std::string>() : holders(*claim, c.id)) {
      const auto own = pushed.find({c.table, holder});
      if (own == pushed.end() || (own->second && same(*own->second, *claim))) {
        taken = true;
        if (const auto held = rule.key ? row(c.table, holder) : std::nullopt)
          holder_name = text_member(*held, rule.name);
        break;
      }
    }
    if (!taken) {
      claimed.emplace_back(*claim, c.id, &c.data);
      continue;
    }
    const std::string message =
        rule.key ? domain::shared::limits::holder_refusal(rule, holder_name) +
                       ": the server holds this " + std::string(rule.per) +
                       " on it, given first on another device"
        : rule.refusal.empty()
            ? "Another " + std::string(rule.record) + " on the server is made from the " +
                  std::string(rule.per) + " " + claim->value +
                  ": another device made it first, and a " + std::string(rule.per) +
                  " is made into one " + std::string(rule.record)
            : std::string(rule.refusal) + ": the server holds another " + std::string(rule.record) +
                  " of the " + std::string(rule.per) + " " + claim->value + " to this " +
                  std::string(rule.group) + ", made first on another device";
    out.emplace(std::pair{c.table, c.id}, Refusal{std::string(kLimitConflict), message});
  }
  with_rows_naming(changes, out);
  return out;
}

namespace {

// The values of a shares limit's group a row names, from its data.
std::vector<std::string> shares_group_of(const domain::shared::limits::SharesWithin& rule,
                                         const json& data) {
  std::vector<std::string> out;
  for (const auto& column : rule.group) out.push_back(text_member(data, column));
  return out;
}

// A decimal member sent as a text or a number; none otherwise.
std::optional<domain::shared::Decimal> decimal_member(const json& data, std::string_view column) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(std::string(column));
  if (it == data.end() || !(it->is_string() || it->is_number())) return std::nullopt;
  const auto parsed =
      domain::shared::Decimal::parse_text(it->is_string() ? it->get<std::string>() : it->dump());
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace

std::set<SharesGroup> shares_groups(const std::vector<Change>& changes) {
  std::set<SharesGroup> out;
  const auto rules = domain::shared::limits::shares_rules();
  for (std::size_t i = 0; i < rules.size(); ++i)
    for (const auto& c : changes)
      if (c.table == rules[i].table && c.data.is_object())
        out.emplace(i, shares_group_of(rules[i], c.data));
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> shares_refusals(
    const std::vector<Change>& changes, const HeldShares& held) {
  using domain::shared::Decimal;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto rules = domain::shared::limits::shares_rules();
  const auto number = [](const Decimal& d) { return Decimal::to_text(d.normalized()); };
  for (const auto& [rule_index, group] : shares_groups(changes)) {
    const auto& rule = rules[rule_index];
    const Decimal bound = Decimal::parse_text(rule.bound).value();
    // The push's rows of the group, as it leaves them.
    std::vector<const Change*> pushed;
    std::set<std::string> pushed_ids;
    for (const auto& c : changes) {
      if (c.table != rule.table) continue;
      pushed_ids.insert(c.id);
      if (c.data.is_object() && shares_group_of(rule, c.data) == group) pushed.push_back(&c);
    }
    const auto gives = [&](const json& data) {
      return text_member(data, rule.state) == rule.counted_state
                 ? decimal_member(data, rule.share).value_or(Decimal())
                 : Decimal();
    };
    // What the server's rows give, those the push leaves alone and all.
    Decimal others;
    Decimal before;
    for (const auto& row : held(rule_index, group)) {
      if (!row.counted) continue;
      const auto parsed = Decimal::parse_text(row.share);
      const Decimal share = parsed ? parsed.value() : Decimal();
      before += share;
      if (!pushed_ids.contains(row.id)) others += share;
    }
    Decimal after = others;
    for (const auto* c : pushed)
      if (leaves_row_live(*c)) after += gives(c->data);
    // Within the bound, or no further past it than the server's rows went.
    if (!(after > bound) || !(after > before)) continue;
    Decimal available = bound - others;
    if (available.is_negative()) available = Decimal();
    const Refusal refusal{std::string(kLimitConflict),
                          domain::shared::limits::shares_refusal(rule, number(available)) +
                              ": the server holds " + number(others) + std::string(rule.unit) +
                              " of this " + std::string(rule.of) +
                              " given first on another device, and with this push it would "
                              "hold " +
                              number(after) + std::string(rule.unit)};
    // The group's rows the push carries go together: one save of them.
    for (const auto* c : pushed) out.emplace(std::pair{c->table, c->id}, refusal);
  }
  with_rows_naming(changes, out);
  return out;
}

std::vector<std::size_t> claims_touched(const std::vector<Change>& changes) {
  std::vector<std::size_t> out;
  const auto rules = domain::shared::limits::claims_rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const bool touched = std::any_of(changes.begin(), changes.end(), [&](const Change& c) {
      return std::any_of(rules[i].claimants.begin(), rules[i].claimants.end(),
                         [&](const auto& claimant) {
                           return c.table == claimant.table || c.table == claimant.product_table;
                         });
    });
    if (touched) out.push_back(i);
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> claims_refusals(
    const std::vector<Change>& changes, const ClaimRowsOf& held,
    const std::function<std::optional<Refusal>(const std::string& table, const std::string& id)>&
        refused_before,
    std::map<std::pair<std::string, std::string>, std::optional<Refusal>>& judged) {
  using domain::shared::Decimal;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto number = [](const Decimal& d) { return Decimal::to_text(d.normalized()); };
  const auto rules = domain::shared::limits::claims_rules();
  for (const std::size_t rule_index : claims_touched(changes)) {
    const auto& rule = rules[rule_index];
    const Decimal bound = Decimal::parse_text(rule.bound).value();
    struct Claim {
      std::size_t claimant = 0;
      std::string id;
      std::string name;
      std::string scope;
      std::string location;
      std::set<std::string> products;
      Decimal share;
    };
    // The claims before the push and as it leaves them, and those it changes.
    std::vector<Claim> before;
    std::vector<Claim> after;
    std::set<std::pair<std::size_t, std::string>> changed;
    for (std::size_t k = 0; k < rule.claimants.size(); ++k) {
      const auto& claimant = rule.claimants[k];
      const HeldClaimRows rows = held(rule_index, k);
      std::map<std::string, json> records_before(rows.records.begin(), rows.records.end());
      std::map<std::string, json> products_before(rows.products.begin(), rows.products.end());
      auto records_after = records_before;
      auto products_after = products_before;
      as_pushed(changes, claimant.table, records_after);
      as_pushed(changes, claimant.product_table, products_after);
      for (const auto& c : changes) {
        if (c.table == claimant.table) {
          changed.emplace(k, c.id);
        } else if (c.table == claimant.product_table) {
          if (const auto held_row = products_before.find(c.id); held_row != products_before.end())
            changed.emplace(k, text_member(held_row->second, claimant.product_parent));
          if (leaves_row_live(c) && c.data.is_object())
            changed.emplace(k, text_member(c.data, claimant.product_parent));
        }
      }
      const auto claims_of = [&](const std::map<std::string, json>& records,
                                 const std::map<std::string, json>& products,
                                 std::vector<Claim>& into) {
        for (const auto& [id, data] : records) {
          if (text_member(data, claimant.state) != claimant.counted_state) continue;
          if (!claimant.kind.empty() && text_member(data, claimant.kind) != claimant.kind_value)
            continue;
          if (!claimant.basis.empty() && text_member(data, claimant.basis).empty()) continue;
          Decimal share = decimal_member(data, claimant.share).value_or(Decimal());
          if (claimant.share_left) share = bound - share;
          Claim claim{k,
                      id,
                      text_member(data, claimant.name),
                      text_member(data, claimant.scope),
                      text_member(data, claimant.location),
                      {},
                      share};
          for (const auto& [product_row, product] : products)
            if (text_member(product, claimant.product_parent) == id)
              claim.products.insert(text_member(product, claimant.product));
          into.push_back(std::move(claim));
        }
      };
      claims_of(records_before, products_before, before);
      const std::size_t first = after.size();
      claims_of(records_after, products_after, after);
      // The pushed claims: judged here, but one of products that holds none
      // (sent again without them) is refused as it was, if it was.
      for (std::size_t i = first; i < after.size(); ++i) {
        const auto& claim = after[i];
        if (!changed.contains({k, claim.id})) continue;
        const std::pair key{std::string(claimant.table), claim.id};
        const bool pushed = std::any_of(changes.begin(), changes.end(), [&](const Change& c) {
          return c.table == key.first && c.id == claim.id;
        });
        if (!pushed) continue;
        if (claim.scope == rule.product_scope && claim.products.empty()) {
          if (const auto before_refusal =
                  refused_before ? refused_before(key.first, key.second) : std::optional<Refusal>())
            out.emplace(key, *before_refusal);
          continue;
        }
        judged.try_emplace(key, std::nullopt);
      }
    }
    // The points the claims as the push leaves them cover.
    struct Point {
      std::string scope;
      std::string at;
      auto operator<=>(const Point&) const = default;
    };
    const std::string whole(rule.whole_scope);
    const std::string location(rule.location_scope);
    const std::string product(rule.product_scope);
    std::set<Point> points{{whole, ""}};
    for (const auto& claim : after) {
      if (claim.scope == location) points.insert({location, claim.location});
      if (claim.scope == product)
        for (const auto& p : claim.products) points.insert({product, p});
    }
    const auto covers = [&](const Claim& claim, const Point& point) {
      if (claim.scope == whole) return true;
      if (claim.scope == location)
        return point.scope == location && !claim.location.empty() && claim.location == point.at;
      if (claim.scope == product)
        return point.scope == product && claim.products.contains(point.at);
      return false;
    };
    std::set<std::pair<std::size_t, std::string>> refused;
    for (const auto& point : points) {
      Decimal was;
      for (const auto& claim : before)
        if (covers(claim, point)) was += claim.share;
      Decimal now;
      Decimal kept;
      std::string pushed_names;
      std::string kept_names;
      std::vector<const Claim*> raising;
      for (const auto& claim : after) {
        if (!covers(claim, point)) continue;
        now += claim.share;
        std::string& names =
            changed.contains({claim.claimant, claim.id}) ? pushed_names : kept_names;
        names += (names.empty() ? "" : ", ") + claim.name;
        if (changed.contains({claim.claimant, claim.id})) {
          raising.push_back(&claim);
        } else {
          kept += claim.share;
        }
      }
      if (!(now > bound) || !(now > was) || raising.empty()) continue;
      const Refusal refusal{std::string(kLimitConflict),
                            std::string(rule.refusal) + " for " + pushed_names +
                                ": the server holds " + number(kept) + std::string(rule.unit) +
                                (kept_names.empty() ? "" : " with " + kept_names) +
                                " given first on another device, and with this push it would "
                                "hold " +
                                number(now) + std::string(rule.unit)};
      for (const auto* claim : raising) {
        if (!refused.emplace(claim->claimant, claim->id).second) continue;
        const auto& claimant = rule.claimants[claim->claimant];
        if (const auto it = judged.find({std::string(claimant.table), claim->id});
            it != judged.end())
          it->second = refusal;
        for (const auto& c : changes)
          if ((c.table == claimant.table && c.id == claim->id) ||
              (c.table == claimant.product_table &&
               text_member(c.data, claimant.product_parent) == claim->id))
            out.emplace(std::pair{c.table, c.id}, refusal);
      }
    }
  }
  // The rows naming a refused claim go with it: through the server's keys,
  // or as their reference (an accrual of a refused plan).
  for (std::size_t size = 0; size != out.size();) {
    size = out.size();
    with_rows_naming(changes, out);
    for (const auto& c : changes) {
      const auto reference = uuid_member(c.data, "reference_id");
      if (!reference || out.contains({c.table, c.id})) continue;
      const auto named = std::find_if(out.begin(), out.end(), [&](const auto& refused) {
        return refused.first.second == *reference;
      });
      if (named != out.end()) out.emplace(std::pair{c.table, c.id}, named->second);
    }
  }
  return out;
}

namespace {

// Whether the text is a day as "YYYY-MM-DD".
bool is_day(const std::string& text) {
  if (text.size() != 10) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : std::isdigit(static_cast<unsigned char>(text[i])) == 0)
      return false;
  }
  return true;
}

// The first ten characters of a date or time text: its day.
std::string day_of(const std::string& text) {
  return text.substr(0, std::min<std::size_t>(text.size(), 10));
}

// Adds the money a refused step booked: a push row naming a refused record
// by any of its ids (an allocation to a refused run), and the row a refused
// row of money is booked with (limits::booked_with_rules: the transaction of
// a refused allocation, the record a refused transaction is for, the advance
// a refused recovery lowers); and the rows naming those.
void with_step_money(const std::vector<Change>& changes,
                     std::map<std::pair<std::string, std::string>, Refusal>& out) {
  std::map<std::string, std::string> table_of;  // the push's record ids
  for (const auto& c : changes) table_of.emplace(c.id, c.table);
  for (bool grew = true; grew;) {
    grew = false;
    with_rows_naming(changes, out);
    std::map<std::string, Refusal> refused_ids;
    for (const auto& [key, refusal] : out) refused_ids.emplace(key.second, refusal);
    const auto refuse = [&](const std::string& id, std::string_view of, const Refusal& why) {
      const auto table = table_of.find(id);
      if (table == table_of.end() || table->second == "audit_logs" ||
          (!of.empty() && table->second != of))
        return;
      grew = out.emplace(std::pair{table->second, id}, why).second || grew;
    };
    for (const auto& c : changes) {
      if (c.table == "audit_logs" || !c.data.is_object()) continue;
      const auto own = out.find({c.table, c.id});
      if (own == out.end()) {
        for (const auto& [column, value] : c.data.items()) {
          if (!value.is_string() || !is_uuid_text(value.get<std::string>())) continue;
          const auto named = refused_ids.find(lower_uuid(value.get<std::string>()));
          if (named != refused_ids.end() && named->first != c.id) {
            refuse(c.id, {}, named->second);
            break;
          }
        }
        continue;
      }
      for (const auto& booked : domain::shared::limits::booked_with_rules())
        if (c.table == booked.table)
          refuse(text_member(c.data, booked.column), booked.parent_table, own->second);
    }
  }
}

// What the push's rows refused for a parent the server holds deleted
// (`out`, each under its refusal) take along, as their steps wrote them:
// the documents such a row names (a damage case of its line counted in a
// unit deleted; of one it was made of or against, only what its own step
// wrote of it, sync_outbox::documents_named), and
// the document a refused row moving goods moves them for (the order of a
// receipt's movement into a shop deleted), where the push carries them;
// the push's rows moving the goods of a record of a life refused so (a
// completion's write-off); and the money of the step (with_step_money: the
// credit a case's completion booked, its allocation) with the rows naming
// all of those. One device writes none of them without the row refused,
// so the server takes none of them alone: taken, they would keep money or
// goods for a record no holder holds once the refused row is given up.
// Every judgement of a row naming a parent the server holds deleted passes
// through here; one that chose the records its rows belong to itself
// (`documents` false: a dispatch refused with its item only where it takes
// the line's share) takes their goods and money alone.
void with_step_of_rows_of_deleted_parents(
    const std::vector<Change>& changes, std::map<std::pair<std::string, std::string>, Refusal>& out,
    bool documents = true) {
  namespace lc = domain::shared::lifecycle;
  if (out.empty()) return;
  // The push's rows, each with the device's step that wrote it.
  std::map<std::pair<std::string, std::string>, std::string> pushed;
  for (const auto& c : changes) pushed.emplace(std::pair{c.table, c.id}, c.step);
  const auto children = documents ? out : std::map<std::pair<std::string, std::string>, Refusal>();
  for (const auto& c : changes) {
    const auto child = children.find({c.table, c.id});
    if (child == children.end() || !c.data.is_object()) continue;
    const auto with = [&](const std::string& table, const std::string& record_id,
                          bool of_its_step = false) {
      const std::string id = is_uuid_text(record_id) ? lower_uuid(record_id) : record_id;
      const auto at = pushed.find({table, id});
      if (at != pushed.end() && (!of_its_step || (!c.step.empty() && at->second == c.step)))
        out.emplace(std::pair{table, id}, child->second);
    };
    // The documents the row names (sync_outbox::documents_named): of one
    // it belongs to, the push's row goes along; of one it was made of or
    // against (a return's order, judged against it by the limits), only
    // what the row's own step wrote of it (a damage case's completion
    // receiving its order), not a change made in a step of its own (the
    // order's prices adjusted).
    for (const auto& document : persistence::local::sync_outbox::documents_named(c.table))
      with(std::string(document.table), text_member(c.data, document.column),
           document.own_step_only);
    for (const auto* life : lc::lifecycles())
      for (const auto& goods : life->goods) {
        if (goods.table != c.table ||
            (!goods.kind_column.empty() && text_member(c.data, goods.kind_column) != goods.kind))
          continue;
        with(std::string(goods.through.empty() ? life->table : goods.through),
             text_member(c.data, goods.column));
      }
  }
  for (bool grew = true; grew;) {
    const std::size_t before = out.size();
    for (const auto& c : changes) {
      if (out.contains({c.table, c.id}) || !c.data.is_object()) continue;
      for (const auto* life : lc::lifecycles())
        for (const auto& goods : life->goods) {
          if (goods.table != c.table || !goods.through.empty() ||
              (!goods.kind_column.empty() && text_member(c.data, goods.kind_column) != goods.kind))
            continue;
          const auto document =
              out.find({std::string(life->table), lower_uuid(text_member(c.data, goods.column))});
          if (document != out.end()) out.emplace(std::pair{c.table, c.id}, document->second);
        }
    }
    with_step_money(changes, out);
    grew = out.size() != before;
  }
}

}  // namespace

std::set<std::pair<std::size_t, std::string>> period_records(const std::vector<Change>& changes) {
  std::set<std::pair<std::size_t, std::string>> out;
  const auto rules = domain::shared::limits::one_per_period_rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    for (const auto& c : changes) {
      if (!leaves_row_live(c)) continue;
      if (c.table == rules[i].table) out.emplace(i, c.id);
      if (c.table == rules[i].item_table) {
        const std::string parent = text_member(c.data, rules[i].item_parent);
        if (!parent.empty()) out.emplace(i, parent);
      }
    }
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> period_refusals(
    const std::vector<Change>& changes, const PeriodHolders& held,
    std::map<std::pair<std::size_t, std::string>, std::optional<Refusal>>& judged) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto rules = domain::shared::limits::one_per_period_rules();
  for (const auto& [rule_index, id] : period_records(changes)) {
    const auto& rule = rules[rule_index];
    const std::string table(rule.table);
    // The record as the push leaves it, else as the server holds it.
    std::optional<HeldPeriodRecord> record;
    bool pushed = false;
    for (const auto& c : changes) {
      if (c.table != table || c.id != id) continue;
      pushed = true;
      record = HeldPeriodRecord{!leaves_row_live(c),
                                day_of(text_member(c.data, rule.start)),
                                day_of(text_member(c.data, rule.end)),
                                text_member(c.data, rule.state),
                                {}};
    }
    const auto server = held.record(rule_index, id);
    if (!record) record = server;
    // A period the columns cannot hold is theirs to refuse.
    if (!record || record->deleted || record->state == rule.void_state || !is_day(record->start) ||
        !is_day(record->end))
      continue;
    // Its items: the push's, and the server's the push leaves alone.
    std::map<std::string, std::string> items;
    std::set<std::string> pushed_items;
    for (const auto& c : changes) {
      if (c.table != rule.item_table || text_member(c.data, rule.item_parent) != id) continue;
      pushed_items.insert(c.id);
      if (leaves_row_live(c)) items[c.id] = text_member(c.data, rule.item_key);
    }
    if (server)
      for (const auto& [item, value] : server->items)
        if (!pushed_items.contains(item)) items.emplace(item, value);
    if (items.empty()) {
      // Sent again without its items: refused as it was, if it was.
      if (const auto before =
              held.refused_before ? held.refused_before(rule_index, id) : std::optional<Refusal>();
          before && pushed)
        out.emplace(std::pair{table, id}, *before);
      continue;
    }
    judged[{rule_index, id}] = std::nullopt;
    // A value held by two live items of the record itself is held twice
    // for its period as surely as by two records (a run generated again on
    // one device while the other, apart, kept its first items): the push's
    // items are the later ones.
    std::map<std::string, int> holding;
    for (const auto& [item, value] : items)
      if (!value.empty()) ++holding[value];
    for (const auto& [item, value] : items) {
      if (value.empty()) continue;
      const bool twice = holding[value] > 1 && pushed_items.contains(item);
      const auto other = twice
                             ? std::optional<std::string>()
                             : held.overlapping(rule_index, value, record->start, record->end, id);
      if (!other && !twice) continue;
      const Refusal refusal{
          std::string(kLimitConflict),
          twice ? "The " + std::string(rule.per) + " " + value + " is already in this " +
                      std::string(rule.record) + " on the server: another device made its " +
                      std::string(rule.per) + "'s item first"
                : "The " + std::string(rule.per) + " " + value + " is already in " +
                      std::string(rule.record) + " " + *other +
                      " on the server, whose period overlaps this one: another device made it "
                      "first"};
      if (pushed) out.emplace(std::pair{table, id}, refusal);
      judged[{rule_index, id}] = refusal;
      for (const auto& c : changes)
        if (c.table == rule.item_table && text_member(c.data, rule.item_parent) == id)
          out.emplace(std::pair{c.table, c.id}, refusal);
      break;
    }
  }
  with_step_money(changes, out);
  return out;
}

std::set<std::pair<std::size_t, std::string>> within_lines(
    const std::vector<Change>& changes,
    const std::function<std::vector<std::string>(std::size_t rule, const std::string& parent)>&
        lines_of) {
  std::set<std::pair<std::size_t, std::string>> out;
  const auto rules = domain::shared::limits::within_rules();
  // The lines of a record the push moves to the one state that takes its
  // share, or into a state its items count in the line's kept figure in (a
  // planned delivery dispatched).
  for (std::size_t i = 0; lines_of && i < rules.size(); ++i) {
    if (rules[i].taking_state.empty() && rules[i].kept_states.empty()) continue;
    for (const auto& c : changes)
      if (c.table == rules[i].parent_table && leaves_row_live(c) &&
          (rules[i].taking_state.empty() ? domain::shared::limits::counts_in_kept(
                                               rules[i], text_member(c.data, rules[i].state))
                                         : domain::shared::limits::takes_share(
                                               rules[i], text_member(c.data, rules[i].state))))
        for (const auto& line : lines_of(i, c.id))
          if (is_uuid_text(line)) out.emplace(i, line);
  }
  for (std::size_t i = 0; i < rules.size(); ++i)
    for (const auto& c : changes) {
      if (c.table != rules[i].table || !c.data.is_object()) continue;
      const std::string line = text_member(c.data, rules[i].item_line);
      if (is_uuid_text(line)) out.emplace(i, line);
    }
  // A line it removes too, where the rule keeps a line its kept figure
  // holds from its removal.
  for (std::size_t i = 0; i < rules.size(); ++i)
    for (const auto& c : changes)
      if (c.table == rules[i].line_table &&
          (leaves_row_live(c) || !rules[i].removed_refusal.empty()))
        out.emplace(i, c.id);
  // A line judged under a rule whose quantity another rule's records take
  // from is settled under that rule's too: a purchase return and a damage
  // case of one order line pushed at once are judged one after the other.
  std::set<std::pair<std::size_t, std::string>> less;
  for (const auto& [i, line] : out)
    if (const auto* other = domain::shared::limits::less_rule_of(rules[i]))
      less.emplace(static_cast<std::size_t>(other - rules.data()), line);
  out.merge(less);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> within_refusals(
    const std::vector<Change>& changes, const WithinHolders& held,
    std::map<std::pair<std::string, std::string>, std::optional<Refusal>>& judged) {
  using domain::shared::Decimal;
  using domain::shared::limits::Kept;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto rules = domain::shared::limits::within_rules();
  const auto parse = [](const std::string& text) -> std::optional<Decimal> {
    const auto parsed = Decimal::parse_text(text);
    if (!parsed) return std::nullopt;
    return *parsed;
  };
  const auto quantity_of = [&](const std::string& text) { return parse(text).value_or(Decimal()); };
  // A decimal member sent as a text or a number.
  const auto decimal_text = [](const json& data, std::string_view column) {
    if (!data.is_object()) return std::string();
    const auto it = data.find(std::string(column));
    if (it == data.end()) return std::string();
    return it->is_string() ? it->get<std::string>() : it->is_number() ? it->dump() : std::string();
  };
  const auto number = [](const Decimal& d) { return Decimal::to_text(d.normalized()); };
  // The step record of a rule's record (a payroll item's run): the push's
  // own row's, else the server's; empty for a rule without one.
  const auto step_of = [&](const domain::shared::limits::Within& rule, std::size_t rule_index,
                           const std::string& parent) {
    if (rule.step_table.empty() || parent.empty()) return std::string();
    std::optional<std::string> step;
    for (const auto& c : changes)
      if (c.table == rule.parent_table && c.id == parent)
        step = text_member(c.data, rule.step_column);
    if (!step && held.step_of) step = held.step_of(rule_index, parent);
    return step.value_or(std::string());
  };
  // Whether a record takes its items' share under a rule as the push leaves
  // it.
  const auto counts_in = [&](std::size_t rule_index, const std::string& parent) {
    const auto& rule = rules[rule_index];
    std::optional<bool> taken;
    for (const auto& c : changes) {
      if (c.table != rule.parent_table || c.id != parent) continue;
      taken = leaves_row_live(c) &&
              domain::shared::limits::takes_share(rule, text_member(c.data, rule.state));
    }
    if (!taken) taken = held.parent_counts(rule_index, parent);
    return taken.value_or(true);  // a record the server lacks is the keys' to refuse
  };
  // The live items of a rule naming a line as the push leaves them, the
  // server's (`server`) and the push's: item -> (record, quantity), and the
  // push's own.
  const auto items_after = [&](std::size_t rule_index, const std::string& line,
                               const HeldWithinLine& server) {
    const auto& rule = rules[rule_index];
    std::map<std::string, std::pair<std::string, Decimal>> after;
    for (const auto& item : server.items)
      after[item.id] = {item.parent, quantity_of(item.quantity)};
    std::vector<const Change*> pushed;
    for (const auto& c : changes) {
      if (c.table != rule.table) continue;
      const bool names = c.data.is_object() && text_member(c.data, rule.item_line) == line;
      if (!names && !after.contains(c.id)) continue;
      after.erase(c.id);
      if (!names || !leaves_row_live(c)) continue;
      after[c.id] = {text_member(c.data, rule.item_parent),
                     quantity_of(decimal_text(c.data, rule.item_quantity))};
      pushed.push_back(&c);
    }
    return std::pair{std::move(after), std::move(pushed)};
  };
  for (const auto& [rule_index, line] : within_lines(changes, held.lines_of)) {
    const auto& rule = rules[rule_index];
    const auto server = held.line(rule_index, line);
    // What the line's records in the states its kept figure counts take of
    // it as the push leaves them (its deliveries dispatched or delivered):
    // the server's kept figure can say less (two dispatches made apart, the
    // line of one refused as built on an older copy, the other device's raise
    // of it waiting with its own delivery in review), and a line is not cut
    // below what they take, as one device, whose figure is what its records
    // take, refuses it.
    Decimal taking;
    if (!rule.kept_states.empty() && held.parent_state) {
      const auto counted = [&](const std::string& parent) {
        for (const auto& c : changes)
          if (c.table == rule.parent_table && c.id == parent)
            return leaves_row_live(c) &&
                   domain::shared::limits::counts_in_kept(rule, text_member(c.data, rule.state));
        const auto state = held.parent_state(rule_index, parent);
        return state && domain::shared::limits::counts_in_kept(rule, *state);
      };
      for (const auto& [item, by] : items_after(rule_index, line, server).first)
        if (counted(by.first)) taking += by.second;
    }
    // What the server's records took of the line before the push, as it
    // holds them: a step of the push is judged by what stood before it, as
    // its device judged it, and what the push's own records take came after
    // any change of the line it carries that this figure allows (one device
    // prices again no line it shipped of; a line priced again and then
    // dispatched on one PC is its device's order of steps). Shipping only
    // ever rises, so a cut or a removal judged by the push's end is judged
    // by no less than what stood before it; a change fixed once anything is
    // taken is judged by what stood before it alone.
    Decimal taken_before = quantity_of(server.kept);
    if (!rule.kept_states.empty() && held.parent_state) {
      Decimal held_taking;
      for (const auto& item : server.items)
        if (const auto state = held.parent_state(rule_index, item.parent);
            state && domain::shared::limits::counts_in_kept(rule, *state))
          held_taking += quantity_of(item.quantity);
      taken_before = std::max(taken_before, held_taking);
    }
    // A pushed line changed as what the server's line says is taken keeps it
    // from (an order line shipped in part on another device, cut below that
    // on a save made apart, removed, or priced again), or what its records
    // take where that is more, unless the server's went past its quantity
    // first: refused with the command's text and the row of its document,
    // the rest of that save going with it.
    if (const auto held_limit = server.limit ? parse(*server.limit) : std::nullopt;
        held_limit && !(quantity_of(server.kept) > *held_limit))
      for (const auto& c : changes) {
        if (c.table != rule.line_table || c.id != line) continue;
        const Decimal held_kept = std::max(quantity_of(server.kept), taking);
        Decimal kept = held_kept;
        const bool live = leaves_row_live(c);
        std::string refused;
        std::string_view code = kStateConflict;
        // The whole text, where the refusal says more than what is taken.
        std::string said;
        if (!live) {
          if (kept.is_positive()) {
            refused = rule.removed_refusal;
          } else if (!rule.on_record_refusal.empty()) {
            // A line on a record of the rule that takes nothing of it yet
            // (a planned delivery), as the push leaves the records.
            Decimal on;
            for (const auto& [item, by] : items_after(rule_index, line, server).first)
              if (counts_in(rule_index, by.first)) on += by.second;
            if (on.is_positive()) {
              refused = rule.on_record_refusal;
              said = "This " + std::string(rule.line) + " is not removed: the server holds " +
                     number(on) + " of it on its " + std::string(rule.records) +
                     ", made first on another device. " + std::string(rule.on_record_refusal);
            }
          }
        } else {
          // What the line is pushed with says more where its device holds more.
          if (const auto pushed = parse(decimal_text(c.data, rule.line_kept));
              pushed && *pushed > kept)
            kept = *pushed;
          const auto quantity = parse(decimal_text(c.data, rule.line_quantity));
          const auto was = parse(server.fixed);
          const auto now = parse(decimal_text(c.data, rule.line_fixed));
          if (!rule.lowered_refusal.empty() && quantity && *quantity < kept &&
              *quantity < *held_limit) {
            refused = std::string(rule.lowered_refusal) + " (" + number(kept) + ")";
            code = kLimitConflict;
          } else if (taken_before.is_positive() && was && now && (*was <=> *now) != 0) {
            refused = rule.fixed_refusal;
            kept = taken_before;
          }
        }
        if (refused.empty()) continue;
        const Refusal refusal{std::string(code),
                              !said.empty() ? said
                                            : refused + ": the server holds " + number(kept) +
                                                  " of this " + std::string(rule.line) +
                                                  " taken by its " + std::string(rule.records) +
                                                  ", made first on another device"};
        out.emplace(std::pair{c.table, c.id}, refusal);
        const std::string document =
            live ? text_member(c.data, rule.line_document) : server.document;
        for (const auto& d : changes)
          if (!document.empty() && d.table == rule.line_document_table && d.id == document)
            out.emplace(std::pair{d.table, d.id}, refusal);
      }
    // The line's quantity as the push leaves it, else as the server holds it:
    // a pushed line built on an older copy than the server's loses to it
    // (a line cut to 3 on another device while this one dispatched 4 of its
    // 10), so what its items take is judged by the server's.
    std::optional<std::string> limit = server.limit;
    std::string less = server.less;
    for (const auto& c : changes) {
      if (c.table != rule.line_table || c.id != line) continue;
      if (server.limit && c.base_version < server.version) continue;
      limit = leaves_row_live(c) ? std::optional(decimal_text(c.data, rule.line_quantity))
                                 : std::nullopt;
      if (!rule.line_less.empty() && c.data.is_object() &&
          c.data.contains(std::string(rule.line_less)))
        less = decimal_text(c.data, rule.line_less);
    }
    // A quantity the column cannot hold is its to refuse.
    auto of = limit ? parse(*limit) : std::nullopt;
    if (!of) continue;
    // What is not there to take: the line's figure of it, or what another
    // rule's records take of the line (as the push leaves them) where that
    // is more.
    Decimal off;
    if (!rule.line_less.empty()) off = quantity_of(less);
    // Said in the refusal where the other rule's records are what is taken
    // off: "(10 received, less 8 its purchase returns take)".
    std::string less_said;
    if (const auto* other = domain::shared::limits::less_rule_of(rule)) {
      const auto other_index = static_cast<std::size_t>(other - rules.data());
      Decimal taken;
      const auto other_items = items_after(other_index, line, held.line(other_index, line));
      for (const auto& [item, by] : other_items.first)
        if (counts_in(other_index, by.first)) taken += by.second;
      if (taken > off) {
        off = taken;
        less_said = " (" + number(*of) + " " + std::string(rule.limit) + ", less " + number(taken) +
                    " its " + std::string(other->records) + " take)";
      }
    }
    *of -= off;
    const auto counts = [&](const std::string& parent) { return counts_in(rule_index, parent); };
    Decimal before;
    for (const auto& item : server.items)
      if (item.parent_counts) before += quantity_of(item.quantity);
    auto items = items_after(rule_index, line, server);
    auto& after = items.first;  // item -> (record, quantity)
    const auto& pushed = items.second;
    Decimal total;
    for (const auto& [item, taken] : after)
      if (counts(taken.first)) total += taken.second;
    // A pushed line cut below what its items take as the push leaves them,
    // where the server's line held more (a purchase order line corrected
    // on a device that had not seen another's return of it), as one device
    // refuses the correction: with the command's text, the push's row of
    // its document and the goods the document's save moved of the line (its
    // items under the rules whose records are that document: the
    // correction's stock movement).
    if (!rule.cut_refusal.empty())
      for (const auto& c : changes) {
        if (c.table != rule.line_table || c.id != line || !leaves_row_live(c)) continue;
        const auto quantity = parse(decimal_text(c.data, rule.line_quantity));
        const auto held_quantity = server.limit ? parse(*server.limit) : std::nullopt;
        if (!quantity || !(total > *quantity) || (held_quantity && !(*held_quantity > *quantity)))
          continue;
        const Refusal refusal{std::string(kLimitConflict),
                              std::string(rule.cut_refusal) + ": the server holds " +
                                  number(total) + " of this " + std::string(rule.line) +
                                  " taken by its " + std::string(rule.records) +
                                  ", made first on another device"};
        out.emplace(std::pair{c.table, c.id}, refusal);
        const std::string document = text_member(c.data, rule.line_document);
        if (document.empty()) continue;
        for (const auto& d : changes) {
          if (d.table == rule.line_document_table && d.id == document)
            out.emplace(std::pair{d.table, d.id}, refusal);
          for (const auto& other : rules)
            if (other.line_table == rule.line_table &&
                other.parent_table == rule.line_document_table && d.table == other.table &&
                text_member(d.data, other.item_line) == line &&
                text_member(d.data, other.item_parent) == document)
              out.emplace(std::pair{d.table, d.id}, refusal);
        }
      }
    // A refused item takes its record along, and the step that wrote it
    // (the run whose payment recovered it, and so the payment's money).
    const auto take_along = [&](const Change& c, const Refusal& refusal) {
      out.emplace(std::pair{c.table, c.id}, refusal);
      const std::string parent = text_member(c.data, rule.item_parent);
      if (parent.empty()) return;
      out.emplace(std::pair{std::string(rule.parent_table), parent}, refusal);
      if (!rule.lives_on) judged[{std::string(rule.parent_table), parent}] = refusal;
      if (const std::string step = step_of(rule, rule_index, parent); !step.empty()) {
        out.emplace(std::pair{std::string(rule.step_table), step}, refusal);
        judged[{std::string(rule.step_table), step}] = refusal;
      }
    };
    // Whether a pushed item takes more of the line than the server holds of
    // it, under a record that takes its share.
    const auto raises = [&](const Change& c) {
      const auto held_item = std::find_if(server.items.begin(), server.items.end(),
                                          [&](const HeldWithinItem& i) { return i.id == c.id; });
      const Decimal was =
          held_item == server.items.end() ? Decimal() : quantity_of(held_item->quantity);
      return counts(text_member(c.data, rule.item_parent)) &&
             quantity_of(decimal_text(c.data, rule.item_quantity)) > was;
    };
    // The line's own state, where it keeps one: a line the server holds void
    // (an advance cancelled) takes nothing more, and is not brought back;
    // a line whose items take something is not moved there.
    if (!rule.line_state.empty() && server.limit) {
      const Change* moved_line = nullptr;
      for (const auto& c : changes)
        if (c.table == rule.line_table && c.id == line && leaves_row_live(c)) moved_line = &c;
      const std::string void_state(rule.line_void_state);
      const auto voids = [&](const Change& c) {
        return text_member(c.data, rule.line_state) == void_state;
      };
      if (server.state == void_state) {
        const std::string name(rule.line);
        const Refusal refusal{std::string(kStateConflict),
                              "The server holds this " + name + " " + void_state +
                                  ": another device moved it on first, and a " + void_state + " " +
                                  name + " takes no " + std::string(rule.records)};
        // An item the server holds as much of already is the other
        // device's same row (the same computed identity).
        for (const auto* c : pushed)
          if (raises(*c)) take_along(*c, refusal);
        if (moved_line != nullptr && !voids(*moved_line))
          out.emplace(std::pair{moved_line->table, moved_line->id}, refusal);
        continue;
      }
      if (moved_line != nullptr && voids(*moved_line) && total.is_positive()) {
        const Refusal refusal{std::string(kStateConflict), std::string(rule.line_refusal)};
        out.emplace(std::pair{moved_line->table, moved_line->id}, refusal);
        const std::string step = text_member(moved_line->data, rule.line_step_column);
        for (const auto& c : changes)
          if (!step.empty() && c.table == rule.line_step_table && c.id == step)
            out.emplace(std::pair{c.table, c.id}, refusal);
        continue;
      }
    }
    // The records the push moves to the state that takes their share, whose
    // items the server holds (a draft damage case completed): the move takes
    // them, and is judged by them, with the line the step writes.
    std::set<std::string> moved_in;
    for (const auto& item : server.items) {
      if (item.parent_counts || item.parent.empty() || !after.contains(item.id) ||
          !counts(item.parent))
        continue;
      const bool moved = std::any_of(changes.begin(), changes.end(), [&](const Change& c) {
        return c.table == rule.parent_table && c.id == item.parent;
      });
      if (!moved) continue;
      moved_in.insert(item.parent);
      if (!rule.lives_on) judged.try_emplace({std::string(rule.parent_table), item.parent});
    }
    // A record the push moves from a state whose items the line's kept
    // figure does not count into one it counts them in (a planned delivery
    // dispatched, or delivered at once), while the line's items take more
    // than its quantity (the line cut on another device below what its
    // deliveries take): refused with its step, the stock its move took out
    // among it, and the push's row of the line, whose kept figure it raised,
    // as one device refuses the dispatch.
    if (!rule.kept_states.empty() && held.parent_state && total > *of)
      for (const auto& r : changes) {
        if (r.table != rule.parent_table || !leaves_row_live(r) ||
            !domain::shared::limits::counts_in_kept(rule, text_member(r.data, rule.state)) ||
            std::none_of(after.begin(), after.end(),
                         [&](const auto& item) { return item.second.first == r.id; }))
          continue;
        const auto was = held.parent_state(rule_index, r.id);
        if (!was || domain::shared::limits::counts_in_kept(rule, *was)) continue;
        const Refusal refusal{
            std::string(kLimitConflict),
            "The " + std::string(rule.records) + " on the server take " + number(total) +
                " of the " + number(*of) + " " + std::string(rule.limit) + " of this " +
                std::string(rule.line) + less_said + ", and this " + std::string(rule.record) +
                " would take its share out past it once " + text_member(r.data, rule.state) +
                ": another device cut the " + std::string(rule.line) +
                " or took its share first, " + "and the " + std::string(rule.records) +
                " of this " + std::string(rule.line) + " take no more than is " +
                std::string(rule.limit)};
        out.emplace(std::pair{r.table, r.id}, refusal);
        for (const auto* item : pushed)
          if (text_member(item->data, rule.item_parent) == r.id)
            out.emplace(std::pair{item->table, item->id}, refusal);
        for (const auto& c : changes)
          if (c.table == rule.line_table && c.id == line)
            out.emplace(std::pair{c.table, c.id}, refusal);
      }
    // The kept figure of a pushed line. What it says is taken (raised by a
    // device to what the records it holds take, its refused one among them)
    // stays within the quantity, unless the server's went past it first;
    // what it says is left is no less than the items leave (a device lowers
    // it to what the records it holds leave), unless the server's said less.
    // A line so refused for what it says left takes along the push's items
    // that lowered it, with their steps (an advance saying nothing left,
    // lowered by a run's recovery on a device still holding an earlier
    // recovery the server refused: the run's payment goes with it, as one
    // device never pays a run without recovering what its items deduct).
    for (const auto& c : changes) {
      if (rule.line_kept.empty() || c.table != rule.line_table || c.id != line ||
          !leaves_row_live(c))
        continue;
      const auto kept = parse(decimal_text(c.data, rule.line_kept));
      if (!kept) continue;
      std::optional<std::string> refused;
      if (rule.kept == Kept::Taken) {
        if (server.limit && *kept > *of && *kept > quantity_of(server.kept))
          refused = "This " + std::string(rule.line) + " would say " + number(*kept) +
                    " taken of the " + number(*of) + " " + std::string(rule.limit) +
                    ": another device's " + std::string(rule.record) +
                    " took its share first, and the " + std::string(rule.records) + " of this " +
                    std::string(rule.line) + " take no more than is " + std::string(rule.limit);
        else if (rule.kept_is_taken && server.limit && *kept > total &&
                 *kept > quantity_of(server.kept))
          refused = "This " + std::string(rule.line) + " would say " + number(*kept) +
                    " taken by its " + std::string(rule.records) + ", which take " + number(total) +
                    " on the server: its " + std::string(rule.record) + " was refused, and a " +
                    std::string(rule.line) + " says taken what its " + std::string(rule.records) +
                    " take";
      } else {
        const Decimal left = total > *of ? Decimal() : *of - total;
        if (*kept < left && (!server.limit || *kept < quantity_of(server.kept)))
          refused = "This " + std::string(rule.line) + " would say " + number(*kept) +
                    " left of the " + number(*of) + " " + std::string(rule.limit) + ", but its " +
                    std::string(rule.records) + " on the server take " + number(total) +
                    " and leave " + number(left) + ": its " + std::string(rule.record) +
                    " was refused, or another device's " + std::string(rule.record) + " came first";
      }
      if (!refused) continue;
      const Refusal refusal{std::string(kLimitConflict), *refused};
      out.emplace(std::pair{c.table, c.id}, refusal);
      if (rule.kept != Kept::Left) continue;
      for (const auto* item : pushed)
        if (raises(*item)) take_along(*item, refusal);
    }
    if (!(total > *of) || !(total > before)) continue;
    const Refusal refusal{
        std::string(kLimitConflict),
        "The " + std::string(rule.records) + " on the server already take " + number(before) +
            " of the " + number(*of) + " " + std::string(rule.limit) + " of this " +
            std::string(rule.line) + less_said + ", and with this " + std::string(rule.record) +
            " they would take " + number(total) + ": another device made one first, and the " +
            std::string(rule.records) + " of this " + std::string(rule.line) +
            " take no more than is " + std::string(rule.limit)};
    for (const auto& parent : moved_in) {
      out.emplace(std::pair{std::string(rule.parent_table), parent}, refusal);
      if (!rule.lives_on) judged[{std::string(rule.parent_table), parent}] = refusal;
      for (const auto& c : changes)
        if (c.table == rule.line_table && c.id == line)
          out.emplace(std::pair{c.table, c.id}, refusal);
    }
    for (const auto* c : pushed)
      if (counts(text_member(c->data, rule.item_parent))) take_along(*c, refusal);
  }
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& rule = rules[i];
    std::set<std::string> with_items;  // the records the push's items name
    std::set<std::string> steps_with_items;
    for (const auto& c : changes)
      if (c.table == rule.table) {
        const std::string parent = text_member(c.data, rule.item_parent);
        with_items.insert(parent);
        if (const std::string step = step_of(rule, i, parent); !step.empty())
          steps_with_items.insert(step);
      }
    for (const auto& c : changes) {
      const bool record = c.table == rule.parent_table && !rule.lives_on;
      const bool step = !rule.step_table.empty() && c.table == rule.step_table;
      if (!record && !step) continue;
      const std::pair key{c.table, c.id};
      // A deleted or void record takes nothing; one whose items were judged
      // is settled by them.
      if (!leaves_row_live(c) ||
          (record && !domain::shared::limits::takes_share(rule, text_member(c.data, rule.state)))) {
        judged.try_emplace(key, std::nullopt);
        continue;
      }
      if ((record && with_items.contains(c.id)) || (step && steps_with_items.contains(c.id))) {
        judged.try_emplace(key, std::nullopt);
        continue;
      }
      // Judged by the items the server holds, moved to take their share.
      if (record && judged.contains(key)) continue;
      // Sent again without its items (its number redrawn after the pull):
      // refused as it was, if it was.
      const auto before = !held.refused_before       ? std::optional<Refusal>()
                          : record                   ? held.refused_before(i, c.id)
                          : held.step_refused_before ? held.step_refused_before(i, c.id)
                                                     : std::optional<Refusal>();
      if (before) {
        out.emplace(key, *before);
        continue;
      }
      // Taking its share without an item anywhere (its items refused at an
      // earlier push, as a draft's line in a unit another device deleted),
      // where the rule's records take only with them: refused, with the
      // stock and money its step moved, as one device never holds it so.
      if (record && !rule.itemless_refusal.empty() && held.lines_of &&
          held.lines_of(i, c.id).empty()) {
        const Refusal refusal{std::string(kLimitConflict),
                              std::string(rule.itemless_refusal) +
                                  ": the server holds none of this " + std::string(rule.record) +
                                  "'s items (refused at an earlier push), and a " +
                                  std::string(rule.record) + " takes nothing without them"};
        out.emplace(key, refusal);
        judged[key] = refusal;
      }
    }
  }
  // The rows made with a refused record's move go with it (the commission
  // a delivery refused past its line earned as it was delivered), before
  // the rules after this one count them; the money of the step goes with
  // it, and the rows naming what is refused, the records the push does not
  // carry among them (a commission entry linked to a refused run's item); a
  // refused record the push does not carry is the server's to keep.
  with_made_rows(changes, out, {});
  with_step_money(changes, out);
  std::set<std::pair<std::string, std::string>> carried;
  for (const auto& c : changes) carried.emplace(c.table, c.id);
  std::erase_if(out, [&](const auto& entry) { return !carried.contains(entry.first); });
  return out;
}

namespace {

using CreditRule = domain::shared::limits::CreditSettled;

// An instant as a key that orders the texts of both stores and of the
// devices alike ("...T10:00:00.000Z", "...T10:00:00+00:00").
std::string instant_key(std::string text) {
  if (text.ends_with("Z")) {
    text.pop_back();
  } else if (text.ends_with("+00:00")) {
    text.resize(text.size() - 6);
  }
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  return text;
}

// The record a money row's data names under the rule (empty: none).
std::string credit_record_of(const CreditRule& rule, const json& data) {
  if (text_member(data, rule.reference_type) != rule.reference) return {};
  const std::string record = text_member(data, rule.reference_id);
  return is_uuid_text(record) ? record : std::string();
}

struct CreditFigures {
  domain::shared::Decimal credit;
  domain::shared::Decimal settled;
  std::string note;  // the credit note's id (empty: none)
};

// A record's credit and what settles it, over its live money and the live
// allocations (id -> row).
CreditFigures credit_figures(const CreditRule& rule, const std::map<std::string, json>& money,
                             const std::map<std::string, json>& allocations) {
  CreditFigures out;
  std::optional<std::pair<std::string, std::string>> oldest;  // (created, id)
  for (const auto& [id, row] : money) {
    if (text_member(row, rule.state) != rule.counted_state) continue;
    const std::string type = text_member(row, rule.type);
    if (type == rule.credit_type) {
      std::pair key{instant_key(text_member(row, "created_at")), id};
      if (!oldest || key < *oldest) {
        oldest = std::move(key);
        out.credit = amount_of(row, rule.amount);
        out.note = id;
      }
    } else if (type == rule.settle_type) {
      out.settled += amount_of(row, rule.amount);
    }
  }
  if (out.note.empty()) return out;
  for (const auto& [id, row] : allocations)
    if (text_member(row, rule.allocation_money) == out.note)
      out.settled += amount_of(row, rule.allocation_amount);
  return out;
}

}  // namespace

std::set<std::pair<std::size_t, std::string>> credit_records(const std::vector<Change>& changes,
                                                             const CreditHolders& held) {
  std::set<std::pair<std::size_t, std::string>> out;
  const auto rules = domain::shared::limits::credit_rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& rule = rules[i];
    // The money rows of the push: the record each names. (A row deleted or
    // taken off a record only lowers what settles it.)
    std::map<std::string, std::string> pushed_money;
    for (const auto& c : changes) {
      if (c.table != rule.money_table || !c.data.is_object()) continue;
      const std::string record = credit_record_of(rule, c.data);
      if (record.empty()) continue;
      pushed_money[c.id] = record;
      out.emplace(i, record);
    }
    for (const auto& c : changes) {
      if (c.table != rule.allocation_table || !leaves_row_live(c)) continue;
      const std::string money = text_member(c.data, rule.allocation_money);
      if (!is_uuid_text(money)) continue;
      if (const auto it = pushed_money.find(money); it != pushed_money.end()) {
        out.emplace(i, it->second);
      } else if (const auto record = held.record_of(i, money)) {
        out.emplace(i, *record);
      }
    }
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> credit_refusals(
    const std::vector<Change>& changes, const CreditHolders& held) {
  using domain::shared::Decimal;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto rules = domain::shared::limits::credit_rules();
  for (const auto& [rule_index, record] : credit_records(changes, held)) {
    const auto& rule = rules[rule_index];
    const HeldCredit server = held.held(rule_index, record);
    const std::map<std::string, json> money_before(server.money.begin(), server.money.end());
    const std::map<std::string, json> allocations_before(server.allocations.begin(),
                                                         server.allocations.end());
    // The record's money and allocations as the push leaves them.
    auto money_after = money_before;
    auto allocations_after = allocations_before;
    for (const auto& c : changes) {
      if (c.table == rule.money_table) {
        if (leaves_row_live(c) && c.data.is_object() && credit_record_of(rule, c.data) == record) {
          money_after[c.id] = c.data;
        } else {
          money_after.erase(c.id);
        }
      } else if (c.table == rule.allocation_table) {
        if (leaves_row_live(c) && c.data.is_object()) {
          allocations_after[c.id] = c.data;
        } else {
          allocations_after.erase(c.id);
        }
      }
    }
    const auto before = credit_figures(rule, money_before, allocations_before);
    const auto after = credit_figures(rule, money_after, allocations_after);
    if (!(after.settled > after.credit) || !(after.settled > before.settled)) continue;
    const std::string name(rule.record);
    const Refusal refusal{std::string(kLimitConflict),
                          "This " + name + "'s credit of " +
                              Decimal::to_text(after.credit.normalized()) + " is already settled " +
                              Decimal::to_text(before.settled.normalized()) +
                              " on the server, and with this change it would be settled " +
                              Decimal::to_text(after.settled.normalized()) +
                              ": another device settled it first, and a " + name +
                              "'s credit settles no more than it holds"};
    // The push's settling rows the server does not hold so.
    const auto held_so = [](const std::map<std::string, json>& rows, const Change& c,
                            std::string_view column) {
      const auto it = rows.find(c.id);
      return it != rows.end() && amount_of(it->second, column) == amount_of(c.data, column);
    };
    for (const auto& c : changes) {
      if (!leaves_row_live(c) || !c.data.is_object()) continue;
      if (c.table == rule.money_table && credit_record_of(rule, c.data) == record &&
          text_member(c.data, rule.state) == rule.counted_state &&
          text_member(c.data, rule.type) == rule.settle_type &&
          !(held_so(money_before, c, rule.amount) &&
            text_member(money_before.at(c.id), rule.type) == rule.settle_type &&
            text_member(money_before.at(c.id), rule.state) == rule.counted_state)) {
        out.emplace(std::pair{c.table, c.id}, refusal);
      } else if (c.table == rule.allocation_table && !after.note.empty() &&
                 text_member(c.data, rule.allocation_money) == after.note &&
                 !(held_so(allocations_before, c, rule.allocation_amount) &&
                   text_member(allocations_before.at(c.id), rule.allocation_money) == after.note)) {
        out.emplace(std::pair{c.table, c.id}, refusal);
        // The note's own row the allocation's step wrote goes with it.
        for (const auto& n : changes)
          if (n.table == rule.money_table && n.id == after.note)
            out.emplace(std::pair{n.table, n.id}, refusal);
      }
    }
  }
  with_rows_naming(changes, out);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> deleted_line_refusals(
    const std::vector<Change>& changes, const HeldDeleted& held_deleted) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto rules = domain::shared::limits::within_rules();
  const auto deleting = deleted_records(changes);
  for (const auto& rule : rules) {
    for (const auto& c : changes) {
      if (c.table != rule.table || !leaves_row_live(c)) continue;
      const std::string line = text_member(c.data, rule.item_line);
      const std::string line_table(rule.line_table);
      if (line.empty() || deleting.contains({line_table, line}) || !held_deleted(line_table, line))
        continue;
      const Refusal refusal =
          parent_deleted(c.table, ParentRef{std::string(rule.item_line), line_table, "id", line});
      out.emplace(std::pair{c.table, c.id}, refusal);
      const std::string parent = text_member(c.data, rule.item_parent);
      for (const auto& r : changes) {
        if (r.table != rule.parent_table || r.id != parent || !leaves_row_live(r) ||
            !domain::shared::limits::takes_share(rule, text_member(r.data, rule.state)))
          continue;
        out.emplace(std::pair{r.table, r.id}, refusal);
        const std::string step =
            rule.step_column.empty() ? std::string() : text_member(r.data, rule.step_column);
        if (!step.empty()) out.emplace(std::pair{std::string(rule.step_table), step}, refusal);
      }
    }
  }
  if (out.empty()) return out;
  with_step_of_rows_of_deleted_parents(changes, out, false);
  std::set<std::pair<std::string, std::string>> carried;
  for (const auto& c : changes) carried.emplace(c.table, c.id);
  std::erase_if(out, [&](const auto& entry) { return !carried.contains(entry.first); });
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> deleted_parent_refusals(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, ParentRef>& named_deleted) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  for (const auto& c : changes) {
    if (!leaves_row_live(c) || c.table == "audit_logs") continue;
    const auto parent = named_deleted.find({c.table, c.id});
    if (parent != named_deleted.end())
      out.emplace(std::pair{c.table, c.id}, parent_deleted(c.table, parent->second));
  }
  with_step_of_rows_of_deleted_parents(changes, out);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> step_refusals(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, Refusal>& refused,
    const std::function<std::optional<std::string>(std::size_t rule, const std::string& record)>&
        step_of) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto rules = domain::shared::limits::within_rules();
  // The refused step records (a run): a document's other rows that live on
  // their own (the stock a status change moved) are the document's rules'.
  for (const auto& [key, refusal] : refused)
    if ((refusal.code == kStateConflict || refusal.code == kLimitConflict ||
         refusal.code == "SYNC_BALANCE_CONFLICT") &&
        std::any_of(rules.begin(), rules.end(), [&](const auto& r) {
          return !r.step_table.empty() && r.step_table == key.first;
        }))
      out.emplace(key, refusal);
  if (out.empty()) return {};
  // The device's steps of the refused records' changes.
  std::map<std::string, Refusal> refused_steps;
  for (const auto& c : changes)
    if (const auto r = out.find({c.table, c.id}); r != out.end() && !c.step.empty())
      refused_steps.emplace(c.step, r->second);
  // The other step records the device moved in that step go with it, and
  // their rows below: a row one step wrote and a later one wrote again (the
  // advance two runs' payments lowered in turn) makes the two one step on
  // the device, and the advance's row, refused with the first run, carries
  // what the second run's payment recovered of it.
  for (const auto& c : changes)
    if (!c.step.empty() && std::any_of(rules.begin(), rules.end(), [&](const auto& r) {
          return !r.step_table.empty() && r.step_table == c.table;
        }))
      if (const auto s = refused_steps.find(c.step); s != refused_steps.end())
        out.emplace(std::pair{c.table, c.id}, s->second);
  // The step of a rule's record: the push's own row's, else the server's.
  const auto step_named = [&](std::size_t rule, const std::string& record) {
    std::optional<std::string> step;
    for (const auto& c : changes)
      if (c.table == rules[rule].parent_table && c.id == record)
        step = text_member(c.data, rules[rule].step_column);
    if (!step && step_of) step = step_of(rule, record);
    return step.value_or(std::string());
  };
  for (bool grew = true; grew;) {
    const std::size_t before = out.size();
    with_step_money(changes, out);
    for (const auto& c : changes) {
      if (c.table == "audit_logs" || !c.data.is_object() || out.contains({c.table, c.id})) continue;
      for (const auto& key : persistence::schema::server_foreign_keys_of(c.table)) {
        const auto rule = std::find_if(rules.begin(), rules.end(), [&](const auto& r) {
          return !r.step_table.empty() && r.parent_table == key.parent_table;
        });
        if (rule == rules.end()) continue;
        const std::string record = text_member(c.data, key.column);
        if (record.empty()) continue;
        const std::string step = step_named(static_cast<std::size_t>(rule - rules.begin()), record);
        if (step.empty()) {
          // A record neither the push nor the server holds (an item refused
          // at an earlier push): a row naming it goes with the refused step
          // the device wrote it in (a recovery sent with its run's payment),
          // else the advance it lowers is taken alone.
          const auto written_in = refused_steps.find(c.step);
          if (c.step.empty() || written_in == refused_steps.end()) continue;
          out.emplace(std::pair{c.table, c.id}, written_in->second);
          break;
        }
        const auto held = out.find({std::string(rule->step_table), step});
        if (held == out.end()) continue;
        out.emplace(std::pair{c.table, c.id}, held->second);
        break;
      }
    }
    grew = out.size() != before;
  }
  std::set<std::pair<std::string, std::string>> carried;
  for (const auto& c : changes) carried.emplace(c.table, c.id);
  std::erase_if(out, [&](const auto& entry) {
    return refused.contains(entry.first) || !carried.contains(entry.first);
  });
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> taken_by_refused_refusals(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>&
        refusals,
    const LiveRow& row) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  for (const auto& rule : domain::shared::limits::within_rules()) {
    // A line whose kept figure counts its records in some states alone (an
    // order line's shipped figure, its dispatched and delivered deliveries).
    const bool counts_some = !rule.kept_is_taken && !rule.kept_states.empty() &&
                             rule.kept == domain::shared::limits::Kept::Taken &&
                             !rule.line_kept.empty();
    if (!rule.kept_is_taken && !counts_some) continue;
    // The push's records of the rule as it leaves them, taking their share
    // (or, for such a line, counted in its figure).
    std::set<std::string> taking;
    for (const auto& c : changes)
      if (c.table == rule.parent_table && leaves_row_live(c) &&
          (counts_some
               ? domain::shared::limits::counts_in_kept(rule, text_member(c.data, rule.state))
               : domain::shared::limits::takes_share(rule, text_member(c.data, rule.state))))
        taking.insert(c.id);
    // line -> the refusal of a taking record of it the push carries.
    std::map<std::string, Refusal> refused_of;
    for (const auto& c : changes) {
      if (c.table != rule.table || !leaves_row_live(c)) continue;
      const std::string parent = text_member(c.data, rule.item_parent);
      const std::string line = lower_uuid(text_member(c.data, rule.item_line));
      if (!taking.contains(parent) || line.empty()) continue;
      auto it = refusals.find({c.table, c.id});
      if (it == refusals.end()) it = refusals.find({std::string(rule.parent_table), parent});
      if (it == refusals.end()) continue;
      refused_of.try_emplace(line, Refusal{it->second.first, it->second.second});
    }
    // step -> the refusal of such a record moved in it, for a line whose
    // figure counts its records in some states alone: the move's step wrote
    // the figure it raised (a dispatch, its order line's shipped figure),
    // the record's items, which the server holds already, not pushed with it.
    std::map<std::string, Refusal> refused_in;
    for (const auto& c : changes) {
      if (!counts_some || c.step.empty() || c.table != rule.parent_table || !taking.contains(c.id))
        continue;
      if (const auto it = refusals.find({c.table, c.id}); it != refusals.end())
        refused_in.try_emplace(c.step, Refusal{it->second.first, it->second.second});
    }
    for (const auto& c : changes) {
      if (c.table != rule.line_table || !leaves_row_live(c) || refusals.contains({c.table, c.id}))
        continue;
      const Refusal* refusal = nullptr;
      if (const auto of = refused_of.find(c.id); of != refused_of.end())
        refusal = &of->second;
      else if (const auto in = refused_in.find(c.step); in != refused_in.end())
        refusal = &in->second;
      if (refusal == nullptr) continue;
      // Such a line goes with the refused record where the push raised its
      // figure over the server's line (a dispatch of a delivery another
      // device cancelled first): the server's line may lag what its records
      // take (two dispatches apart, one refused), but never says more taken.
      if (counts_some) {
        const auto server = row(c.table, c.id);
        const auto pushed = decimal_member(c.data, rule.line_kept);
        const auto held = server ? decimal_member(*server, rule.line_kept) : std::nullopt;
        if (!pushed || !server || !(*pushed > held.value_or(domain::shared::Decimal()))) continue;
      }
      out.emplace(std::pair{c.table, c.id}, *refusal);
    }
  }
  // A line refused so whose row the push changed in what it adds to its
  // document (cut on the device before its dispatch, the save and the
  // dispatch one step) takes the push's row of its document along, and the
  // rows naming that: this rule speaks after the one that judges a
  // document's sums, and the document's row taken alone would keep a total
  // made of the line the server does not take (an order of 40 over lines
  // of 60).
  std::map<std::pair<std::string, std::string>, Refusal> along;
  for (const auto& c : changes) {
    const auto* line = persistence::schema::totalled_line_of(c.table);
    if (line == nullptr || line->charge || !c.data.is_object() || !leaves_row_live(c)) continue;
    const auto it = out.find({c.table, c.id});
    if (it == out.end()) continue;
    const auto server = row(c.table, c.id);
    if (!server || !moves_its_documents_sums(*line, c.data, *server)) continue;
    const std::string document = lower_uuid(text_member(c.data, line->parent_column));
    for (const auto& d : changes)
      if (d.table == line->parent_table && d.id == document &&
          !refusals.contains({d.table, d.id}) && !out.contains({d.table, d.id}))
        along.emplace(std::pair{d.table, d.id}, it->second);
  }
  if (!along.empty()) {
    with_rows_naming(changes, along);
    for (auto& [key, refusal] : along)
      if (!refusals.contains(key)) out.try_emplace(key, std::move(refusal));
  }
  return out;
}

namespace {

// Adds to `out` the push's rows new to the server that move the goods of a
// refused record of `table` the push carries, as its life declares them
// (lifecycle::MovesGoods): those naming it, or naming it as the record they
// move another's goods through (a dispatch's movement, its delivery).
// Whether it added any.
bool with_goods_moved(const std::vector<Change>& changes, std::string_view table,
                      std::map<std::pair<std::string, std::string>, Refusal>& out) {
  bool grew = false;
  for (const auto* life : domain::shared::lifecycle::lifecycles())
    for (const auto& goods : life->goods) {
      if ((goods.through.empty() ? life->table : goods.through) != table) continue;
      for (const auto& c : changes) {
        if (c.table != table) continue;
        const auto refused = out.find({c.table, c.id});
        if (refused == out.end()) continue;
        const Refusal refusal = refused->second;
        const std::string record = lower_uuid(c.id);
        for (const auto& d : changes)
          if (d.table == goods.table && d.action == "create" && d.data.is_object() &&
              (goods.kind_column.empty() || text_member(d.data, goods.kind_column) == goods.kind) &&
              lower_uuid(text_member(d.data, goods.column)) == record &&
              out.emplace(std::pair{d.table, d.id}, refusal).second)
            grew = true;
      }
    }
  return grew;
}

}  // namespace

void with_rows_naming(const std::vector<Change>& changes,
                      std::map<std::pair<std::string, std::string>, Refusal>& out) {
  if (out.empty()) return;
  // A document's lines and charges, which its stored total adds up
  // (persistence/schema/totalled_lines.hpp): the step that changes a
  // charge, or adds a line to its document or takes one off, wrote the
  // document's total with it (a delivery's charge billed to the customer
  // raises its order's), so such a refused row takes the push's row of its
  // document along, and the rest of that save; a row a record's own save
  // writes (a delivery's charge) takes that record's row along too, with the
  // stock its dispatch moved, rather than leave it billing a charge its
  // order does not carry. A line changed in place (its
  // shipped figure raised by a dispatch, its tax rate) is left to the rule
  // that refused it, which knows whether its money moved
  // (moved_total_refusals, stale_save_refusals).
  // The rows of the refused step go with it: the push's rows that name a
  // refused record, and the rows that name those.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& c : changes) {
      const auto* line = persistence::schema::totalled_line_of(c.table);
      if (line == nullptr || !c.data.is_object() ||
          (!line->charge && c.action != "create" && leaves_row_live(c)))
        continue;
      const auto refused = out.find({c.table, c.id});
      if (refused == out.end()) continue;
      const std::string document = lower_uuid(text_member(c.data, line->parent_column));
      const std::string source = line->source_column.empty()
                                     ? std::string()
                                     : lower_uuid(text_member(c.data, line->source_column));
      for (const auto& d : changes)
        if (((d.table == line->parent_table && d.id == document) ||
             (!source.empty() && d.table == line->source_table && d.id == source)) &&
            out.emplace(std::pair{d.table, d.id}, refused->second).second)
          grew = true;
    }
    // An item new to the server, refused, takes its record along where the
    // record lives no longer than the step that wrote its items (a return's
    // line refused with the order line it names: the return, completed
    // without it, would have taken out stock it lists nothing of).
    for (const auto& rule : domain::shared::limits::within_rules()) {
      if (rule.lives_on) continue;
      for (const auto& c : changes) {
        if (c.table != rule.table || c.action != "create" || !c.data.is_object() ||
            !out.contains({c.table, c.id}))
          continue;
        const std::string parent = lower_uuid(text_member(c.data, rule.item_parent));
        const auto refused = out.find({c.table, c.id});
        bool taken_along = false;
        for (const auto& d : changes)
          if (d.table == rule.parent_table && d.id == parent &&
              out.emplace(std::pair{d.table, d.id}, refused->second).second)
            taken_along = true;
        if (taken_along) grew = true;
      }
      // A refused record of the rule takes the goods its steps moved, which
      // may name it as their reference alone (a delivery refused with its
      // order's save, dispatched since and sent again without its items):
      // taken alone, they would leave goods out for a record no holder keeps
      // once the device gives the refused one up.
      if (with_goods_moved(changes, rule.parent_table, out)) grew = true;
    }
    for (const auto& c : changes) {
      if (c.table == "audit_logs" || out.contains({c.table, c.id}) || !c.data.is_object()) continue;
      for (const auto& by : persistence::local::sync_outbox::naming_columns(c.table)) {
        const auto it = c.data.find(std::string(by.column));
        if (it == c.data.end() || !it->is_string() || !is_uuid_text(it->get<std::string>()))
          continue;
        const auto parent =
            out.find({std::string(by.parent_table), lower_uuid(it->get<std::string>())});
        if (parent == out.end()) continue;
        out.emplace(std::pair{c.table, c.id}, parent->second);
        grew = true;
        break;
      }
    }
  }
}

std::map<std::pair<std::string, std::string>, Refusal> held_key_refusals(
    const std::vector<Change>& changes, const KeyHeldBy& held_by) {
  std::set<std::pair<std::string, std::string>> pushed;
  // Only a record another row of the push names is asked after.
  std::set<std::pair<std::string, std::string>> named;
  for (const auto& c : changes) {
    pushed.emplace(c.table, c.id);
    if (c.table == "audit_logs" || !c.data.is_object()) continue;
    for (const auto& by : persistence::local::sync_outbox::naming_columns(c.table)) {
      const std::string value = text_member(c.data, by.column);
      if (is_uuid_text(value)) named.emplace(std::string(by.parent_table), lower_uuid(value));
    }
  }
  std::map<std::pair<std::string, std::string>, Refusal> kept_out;
  for (const auto& c : changes) {
    if (c.action == "delete" || c.table == "audit_logs" || !c.data.is_object() ||
        !named.contains({c.table, c.id}))
      continue;
    const auto holder = held_by(c);
    if (!holder || pushed.contains({c.table, holder->first})) continue;
    kept_out.emplace(std::pair{c.table, c.id}, duplicate_key(holder->second));
  }
  auto out = kept_out;
  with_rows_naming(changes, out);
  // A row naming one of them through a server's key is left to that key,
  // which refuses it on its own for its parent not held (a product's box
  // of a unit refused so), as before.
  std::set<std::pair<std::string, std::string>> own_answer;
  for (const auto& c : changes) {
    if (!out.contains({c.table, c.id}) || kept_out.contains({c.table, c.id})) continue;
    for (const auto& key : persistence::schema::server_foreign_keys_of(c.table)) {
      const std::string value = text_member(c.data, key.column);
      if (key.parent_column == key_column(key.parent_table) && is_uuid_text(value) &&
          out.contains({std::string(key.parent_table), lower_uuid(value)})) {
        own_answer.emplace(c.table, c.id);
        break;
      }
    }
  }
  for (const auto& [record, refusal] : kept_out) out.erase(record);
  for (const auto& record : own_answer) out.erase(record);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> moved_total_refusals(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, Refusal>& refused, const LiveRow& row,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  for (const auto& c : changes) {
    const auto* line = persistence::schema::totalled_line_of(c.table);
    if (line == nullptr || line->charge || !c.data.is_object() || c.action == "create" ||
        !leaves_row_live(c))
      continue;
    const auto it = refused.find({c.table, c.id});
    if (it == refused.end()) continue;
    const auto server = row(c.table, c.id);
    const auto version = held(c.table, c.id);
    if (!server || !version || version->version != c.base_version ||
        !moves_its_documents_sums(*line, c.data, *server))
      continue;
    const std::string document = lower_uuid(text_member(c.data, line->parent_column));
    for (const auto& d : changes)
      if (d.table == line->parent_table && d.id == document && !refused.contains({d.table, d.id}))
        out.emplace(std::pair{d.table, d.id}, it->second);
  }
  with_rows_naming(changes, out);
  std::erase_if(out, [&](const auto& entry) { return refused.contains(entry.first); });
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> stale_save_refusals(
    const std::vector<Change>& changes, const std::string& device,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held,
    const LiveRow& row) {
  const auto meets_newer_copy = [&](const Change& c) {
    const auto server = held(c.table, c.id);
    return server && c.base_version != server->version &&
           !(server->last_device == device && server->last_base == c.base_version);
  };
  std::map<std::pair<std::string, std::string>, Refusal> out;
  // The documents whose row the push builds on an older copy than the
  // server's.
  std::set<std::pair<std::string, std::string>> stale;
  for (const auto& c : changes) {
    const bool document = std::any_of(
        persistence::schema::kTotalledLines.begin(), persistence::schema::kTotalledLines.end(),
        [&](const auto& line) { return line.parent_table == c.table; });
    if (document && meets_newer_copy(c)) stale.emplace(c.table, c.id);
  }
  // The lines and charges of `documents` that the save added, took off or
  // changed in what they add, but those meeting a newer copy of their own
  // (which meet their own conflict), go with their document's row, each
  // refused with `why`.
  const auto save_goes_whole =
      [&](const std::set<std::pair<std::string, std::string>>& documents,
          const std::function<std::string(const std::string& name, bool charge)>& why) {
        for (const auto& c : changes) {
          const auto* line = persistence::schema::totalled_line_of(c.table);
          if (line == nullptr || !c.data.is_object()) continue;
          const std::pair document{std::string(line->parent_table),
                                   lower_uuid(text_member(c.data, line->parent_column))};
          if (!documents.contains(document) || meets_newer_copy(c) || out.contains({c.table, c.id}))
            continue;
          if (!line->charge && c.action != "create" && leaves_row_live(c)) {
            const auto server = row(c.table, c.id);
            if (server && !moves_its_documents_sums(*line, c.data, *server)) continue;
          }
          std::string name(line->parent_table);
          std::replace(name.begin(), name.end(), '_', ' ');
          if (name.ends_with('s')) name.pop_back();
          out.emplace(std::pair{c.table, c.id},
                      Refusal{std::string(kStateConflict), why(name, line->charge)});
        }
      };
  save_goes_whole(stale, [](const std::string& name, bool charge) {
    return "The server holds a newer copy of this " + name +
           ", saved on another device since this device read it: this " +
           (charge ? "charge" : "line") + " was changed in the same save of it, which goes whole";
  });
  // And the other way: a line of the save meeting a newer copy of its own,
  // taken off or changed in what it adds, takes the push's row of its
  // document along, which meets that copy as the line does (SYNC_CONFLICT,
  // with the server's copy), for its user to keep his save over or leave;
  // and so the rest of that save's lines, as above (a line the save added,
  // taken alone, would stand under the total another device's save wrote,
  // which the server holds at the version this save read where that save
  // left the document's row as it was, its total the same).
  std::set<std::pair<std::string, std::string>> met;
  for (const auto& c : changes) {
    const auto* line = persistence::schema::totalled_line_of(c.table);
    if (line == nullptr || !c.data.is_object() || !meets_newer_copy(c)) continue;
    if (leaves_row_live(c) && !line->charge) {
      const auto server = row(c.table, c.id);
      if (server && !moves_its_documents_sums(*line, c.data, *server)) continue;
    }
    const std::pair document{std::string(line->parent_table),
                             lower_uuid(text_member(c.data, line->parent_column))};
    if (stale.contains(document)) continue;
    for (const auto& d : changes)
      if (d.table == document.first && d.id == document.second && leaves_row_live(d)) {
        out.try_emplace(document,
                        Refusal{std::string(kConflict),
                                "The server holds a newer copy of a " +
                                    std::string(line->charge ? "charge" : "line") +
                                    " this save changed, made on another device since this "
                                    "device read it: the save goes whole"});
        met.insert(document);
      }
  }
  save_goes_whole(met, [](const std::string& name, bool charge) {
    return "The server holds a newer copy of a line of this " + name +
           " that the same save changed, made on another device since this device read it: "
           "this " +
           std::string(charge ? "charge" : "line") + " goes with the save, whole";
  });
  // A record moved to another state than the server's copy holds, on an
  // older copy than that (a delivery dispatched on the copy read before
  // another device changed its notes), in a step that moves goods through
  // it (the stock the dispatch took out, beside its order line's shipped
  // figure): the move is refused with the rest of its step, whole, each
  // with the server's copy, for its user to make it again over that copy
  // or leave, rather than the rest stand for a move the server does not
  // hold. A change of a record with nothing else in its step is left to
  // meet its conflict alone.
  for (const auto& c : changes) {
    const auto* life = domain::shared::lifecycle::lifecycle_of(c.table);
    // A document (its lines' save judged above) and a record whose goods
    // move with its own moves alone (judged by its goods rule) are left out.
    if (life == nullptr || life->goods_with_moves ||
        std::any_of(persistence::schema::kTotalledLines.begin(),
                    persistence::schema::kTotalledLines.end(),
                    [&](const auto& line) { return line.parent_table == c.table; }))
      continue;
    if (c.step.empty() || c.action != "update" || !c.data.is_object() ||
        !c.data.contains(std::string(life->column)) || out.contains({c.table, c.id}) ||
        !meets_newer_copy(c))
      continue;
    const auto server = row(c.table, c.id);
    if (!server) continue;
    const std::string from = text_member(*server, life->column);
    const std::string to = text_member(c.data, life->column);
    // A record the server holds in the pushed state, or where the life does
    // not lead from there to it (another device moved it on first: a
    // delivery cancelled), is the record's life's and the limits' to judge,
    // with their own words.
    if (from == to || !domain::shared::lifecycle::knows(*life, from) ||
        !domain::shared::lifecycle::knows(*life, to) ||
        domain::shared::lifecycle::closes(*life, from) ||
        !domain::shared::lifecycle::reaches(*life, from, to))
      continue;
    // The step moves goods through the record: a new row of a goods
    // declaration naming it (a dispatch's sale movement naming its delivery).
    const bool moves_goods = std::any_of(changes.begin(), changes.end(), [&](const Change& d) {
      if (d.step != c.step || d.action != "create" || !d.data.is_object()) return false;
      for (const auto* l : domain::shared::lifecycle::lifecycles())
        for (const auto& g : l->goods)
          if (d.table == g.table &&
              (g.through.empty() ? l->table == c.table : g.through == c.table) &&
              (g.kind_column.empty() || text_member(d.data, g.kind_column) == g.kind) &&
              lower_uuid(text_member(d.data, g.column)) == c.id)
            return true;
      return false;
    });
    // Or books money for it: a new row naming it as the record it is booked
    // for by its type (limits::booked_with_rules: a transaction's reference,
    // an activation's principal). A move the stale-move judgement refuses (a
    // payroll run's, or one that makes another record: an expense paid) is
    // left to it, with its step.
    const bool books_money =
        !moves_goods &&
        std::none_of(life->made_into.begin(), life->made_into.end(),
                     [&](const auto& made) { return made.state == to; }) &&
        std::none_of(domain::shared::limits::within_rules().begin(),
                     domain::shared::limits::within_rules().end(),
                     [&](const auto& rule) { return rule.step_table == c.table; }) &&
        std::any_of(changes.begin(), changes.end(), [&](const Change& d) {
          if (d.step != c.step || d.action != "create" || !d.data.is_object()) return false;
          for (const auto& booked : domain::shared::limits::booked_with_rules())
            if (d.table == booked.table && !booked.type_column.empty() &&
                lower_uuid(text_member(d.data, booked.column)) == c.id)
              return true;
          return false;
        });
    if (!moves_goods && !books_money) continue;
    // One refusal for every row of the step, which makes them one step the
    // device retries, or gives up, together.
    const Refusal whole{std::string(kStateConflict),
                        "The server holds a newer copy of this " + std::string(life->record) +
                            ", saved on another device since this device read it: its move "
                            "goes whole with the rows written with it"};
    for (const auto& d : changes)
      if (d.step == c.step && d.table != "audit_logs")
        out.try_emplace(std::pair{d.table, d.id}, whole);
  }
  // A refused row another record's own save writes (a delivery's charge)
  // takes that record's row along, and the rows of its step naming either
  // (the delivery's activity, the stock its dispatch moved, the freight
  // expense of a charge billed to the company); the documents are left out
  // of that walk, to meet their conflict as above.
  std::map<std::pair<std::string, std::string>, Refusal> along;
  for (const auto& c : changes) {
    const auto* line = persistence::schema::totalled_line_of(c.table);
    if (line == nullptr || line->source_column.empty()) continue;
    if (const auto refused = out.find({c.table, c.id}); refused != out.end())
      along.emplace(refused->first, refused->second);
  }
  if (along.empty()) return out;
  std::vector<Change> without_documents;
  for (const auto& c : changes)
    if (!stale.contains({c.table, c.id}) && !met.contains({c.table, c.id}))
      without_documents.push_back(c);
  with_step_money(without_documents, along);
  for (auto& [key, refusal] : along) out.try_emplace(key, std::move(refusal));
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> refit_refusals(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, Refusal>& refused) {
  namespace df = domain::finance;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  for (std::size_t k = 0; k < df::transaction::kAllocationRules.size(); ++k) {
    const auto& rule = df::transaction::kAllocationRules[k];
    if (!rule.keeps_total() || rule.total.empty()) continue;
    const std::string kind(domain::shared::kAllocationKindTexts[k]);
    for (const auto& d : changes) {
      if (d.table != rule.table || d.step.empty()) continue;
      const auto refusal = refused.find({d.table, d.id});
      if (refusal == refused.end()) continue;
      for (const auto& c : changes)
        if (c.table == "transaction_allocations" && c.step == d.step && c.data.is_object() &&
            text_member(c.data, "applies_to_type") == kind &&
            text_member(c.data, "applies_to_id") == d.id && !refused.contains({c.table, c.id}))
          out.emplace(std::pair{c.table, c.id}, refusal->second);
    }
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> allocation_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const AllocationsOf& held,
    const HeldDeleted& held_deleted) {
  namespace df = domain::finance;
  using domain::shared::AllocationKind;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  // The push's own last change of a record stands in for the store's copy.
  std::map<std::pair<std::string, std::string>, const Change*> pushed;
  for (const auto& c : changes) pushed[{c.table, c.id}] = &c;
  const auto live = [&](std::string_view table,
                        const std::optional<std::string>& id) -> std::optional<json> {
    if (!id) return std::nullopt;
    if (const auto it = pushed.find({std::string(table), *id}); it != pushed.end()) {
      if (!leaves_row_live(*it->second)) return std::nullopt;
      return it->second->data;
    }
    return row(table, *id);
  };
  // The refusal of a live allocation (its data), none when it names a
  // document it can settle.
  const auto judged = [&](const json& data) -> std::optional<Refusal> {
    const auto invalid = [](std::string message) {
      return Refusal{std::string(kAllocationInvalid), std::move(message)};
    };
    // A transaction the server does not hold is its foreign key's to refuse,
    // a deleted one its parent rule's.
    const auto transaction = live("transactions", uuid_member(data, "transaction_id"));
    if (!transaction) return std::nullopt;
    const json type = data.value("applies_to_type", json());
    const auto kind = type.is_string()
                          ? domain::shared::from_text_exact<AllocationKind>(type.get<std::string>())
                          : std::nullopt;
    if (!kind)
      return invalid("invalid appliesToType: " +
                     (type.is_string() ? type.get<std::string>() : type.dump()));
    const auto& rule = df::transaction::allocation_rule(*kind);
    const auto named = uuid_member(data, "applies_to_id");
    if (named && held_deleted(rule.table, *named))
      return invalid("The server holds this " + std::string(rule.document) +
                     " deleted: another device deleted it first, and no money settles a "
                     "deleted " +
                     std::string(rule.document));
    const auto document = live(rule.table, named);
    if (!document)
      return invalid("This allocation names a " + std::string(rule.document) +
                     " the server does not hold");
    // A document the server holds in a state that takes no money (a
    // cancelled order, a draft expense), by the state column its life
    // declares. Pushed with the document, the allocation goes as the
    // document does: taken where the push moves it on to a state that takes
    // money (a draft run approved and paid with its payment), refused with
    // the document where its life refuses the move. A document the server
    // holds in a state that takes money, or does not hold yet, was judged by
    // the device as it stood when the allocation was written (an allocation
    // of a draft and then the order's cancel, in one push, as one device
    // takes them).
    if (const auto* life = domain::shared::lifecycle::lifecycle_of(rule.table)) {
      const auto id = *uuid_member(data, "applies_to_id");
      const auto state_of = [&](const std::optional<json>& r) -> std::optional<std::string> {
        if (!r || !r->is_object()) return std::nullopt;
        const auto it = r->find(std::string(life->column));
        if (it == r->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
      };
      const auto held_state = state_of(row(rule.table, id));
      if (held_state && df::transaction::takes_no_allocation(*kind, *held_state)) {
        const auto it = pushed.find({std::string(rule.table), id});
        const auto now = it == pushed.end() ? held_state : state_of(it->second->data);
        const auto text = [&](const std::string& state) {
          return "allocation to a " + state + " " + std::string(rule.document) + " is not allowed";
        };
        if (now && *now != *held_state &&
            !domain::shared::lifecycle::reaches(*life, *held_state, *now))
          return Refusal{"SYNC_STATE_CONFLICT", text(*held_state)};
        if (!now || df::transaction::takes_no_allocation(*kind, *now))
          return invalid(text(now ? *now : *held_state));
      }
    }
    const auto party_text = transaction->value("party_type", json());
    std::optional<domain::shared::PartyType> party_type;
    if (party_text.is_string())
      party_type =
          domain::shared::from_text_exact<domain::shared::PartyType>(party_text.get<std::string>());
    std::optional<domain::shared::Uuid> party_id;
    if (const auto id = uuid_member(*transaction, "party_id"))
      party_id = domain::shared::Uuid::parse(*id).value();
    std::optional<domain::shared::Uuid> document_party;
    if (!rule.party_column.empty()) {
      if (const auto id = uuid_member(*document, std::string(rule.party_column).c_str()))
        document_party = domain::shared::Uuid::parse(*id).value();
    }
    const json tx_type_text = transaction->value("tx_type", json());
    const auto tx_type = df::tx_type_from_text(
        tx_type_text.is_string() ? tx_type_text.get<std::string>() : std::string());
    if (!df::transaction::allocation_fits(*kind, tx_type, party_type, party_id, document_party))
      return invalid(std::string(rule.refusal));
    return std::nullopt;
  };
  for (const auto& c : changes) {
    if (c.table != "transaction_allocations" || !leaves_row_live(c)) continue;
    if (auto refusal = judged(c.data)) out.emplace(std::pair{c.table, c.id}, std::move(*refusal));
  }
  // A draft the server holds, posted by the push, is posted with the
  // allocations it will then hold: the server's, as the push leaves them
  // (one whose change the push refuses stays as the server holds it), and
  // the push's new ones it takes. Each is judged as a new one is, as one device judges a
  // draft's allocations when it posts it, so a draft allocated to an order
  // another device cancelled meanwhile is not posted onto the allocation the
  // server took while it was a draft; its step goes with it.
  std::map<std::pair<std::string, std::string>, Refusal> posts;
  for (const auto& c : changes) {
    if (c.table != "transactions" || !leaves_row_live(c) ||
        text_member(c.data, "status") != "posted")
      continue;
    const auto server = row("transactions", c.id);
    if (!server || text_member(*server, "status") != "draft") continue;
    std::map<std::string, json> allocations;
    for (auto& [id, data] : held(c.id)) allocations[id] = std::move(data);
    for (const auto& a : changes) {
      if (a.table != "transaction_allocations") continue;
      const bool names = a.data.is_object() && text_member(a.data, "transaction_id") == c.id;
      if (!names || !leaves_row_live(a)) {
        allocations.erase(a.id);
      } else if (!out.contains({a.table, a.id})) {
        allocations[a.id] = a.data;
      }
    }
    for (const auto& [id, data] : allocations) {
      if (auto refusal = judged(data)) {
        posts.emplace(std::pair{c.table, c.id}, std::move(*refusal));
        break;
      }
    }
  }
  with_rows_naming(changes, posts);
  for (auto& [key, refusal] : posts) out.try_emplace(key, std::move(refusal));
  return out;
}

std::set<std::pair<std::string, std::string>> posted_draft_records(
    const std::vector<Change>& changes, const LiveRow& row, const AllocationsOf& held) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes) {
    if (c.table != "transactions" || !leaves_row_live(c) ||
        text_member(c.data, "status") != "posted")
      continue;
    const auto server = row("transactions", c.id);
    if (!server || text_member(*server, "status") != "draft") continue;
    for (const auto& [id, data] : held(c.id)) {
      const json type = data.value("applies_to_type", json());
      const auto kind = type.is_string()
                            ? domain::shared::from_text_exact<domain::shared::AllocationKind>(
                                  type.get<std::string>())
                            : std::nullopt;
      const auto document = uuid_member(data, "applies_to_id");
      if (!kind || !document) continue;
      const std::string_view table = domain::finance::transaction::allocation_rule(*kind).table;
      if (domain::shared::lifecycle::lifecycle_of(table) != nullptr)
        out.emplace(std::string(table), *document);
    }
  }
  return out;
}

namespace {

// The allocation rule of a kind that keeps a total, or none.
const domain::finance::transaction::AllocationRule* total_rule(const json& kind_text) {
  if (!kind_text.is_string()) return nullptr;
  const auto kind =
      domain::shared::from_text_exact<domain::shared::AllocationKind>(kind_text.get<std::string>());
  if (!kind) return nullptr;
  const auto& rule = domain::finance::transaction::allocation_rule(*kind);
  return rule.keeps_total() ? &rule : nullptr;
}

// A record's row as the push leaves it: its last change in the push (none
// when that leaves it deleted or holds no row), else the server's live row.
class AfterPush {
 public:
  AfterPush(const std::vector<Change>& changes, const LiveRow& row) : row_(row) {
    for (const auto& c : changes) pushed_[{c.table, c.id}] = &c;
  }
  std::optional<json> operator()(std::string_view table, const std::string& id) const {
    if (const auto it = pushed_.find({std::string(table), id}); it != pushed_.end()) {
      if (!leaves_row_live(*it->second) || !it->second->data.is_object()) return std::nullopt;
      return it->second->data;
    }
    return row_(table, id);
  }
  // Whether the push holds a change of the record.
  bool pushes(const std::string& table, const std::string& id) const {
    return pushed_.contains({table, id});
  }

 private:
  const LiveRow& row_;
  std::map<std::pair<std::string, std::string>, const Change*> pushed_;
};

}  // namespace

std::set<std::pair<std::string, std::string>> allocated_documents(
    const std::vector<Change>& changes) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes) {
    if (c.table != "transaction_allocations" || !leaves_row_live(c)) continue;
    const auto* rule = total_rule(c.data.value("applies_to_type", json()));
    const auto document = uuid_member(c.data, "applies_to_id");
    if (rule != nullptr && document) out.emplace(std::string(rule->table), *document);
  }
  // And those a push's transactions name by the reference their own money
  // names them by (an expense's payment by its pay step).
  for (const auto& rule : domain::finance::transaction::kAllocationRules) {
    if (!rule.keeps_total() || rule.paid_by_reference.empty()) continue;
    for (const auto& c : changes) {
      if (c.table != "transactions" || !leaves_row_live(c) ||
          text_member(c.data, "reference_type") != rule.paid_by_reference)
        continue;
      if (const auto document = uuid_member(c.data, "reference_id"))
        out.emplace(std::string(rule.table), *document);
    }
  }
  return out;
}

std::set<std::pair<std::string, std::string>> posted_documents(const std::vector<Change>& changes,
                                                               const LiveRow& row,
                                                               const RowsNaming& naming) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes) {
    if (c.table != "transactions" || !leaves_row_live(c) ||
        text_member(c.data, "status") != "posted")
      continue;
    const auto server = row("transactions", c.id);
    if (!server || text_member(*server, "status") == "posted") continue;
    for (const auto& [id, data] : naming("transaction_allocations", "transaction_id", c.id)) {
      const auto* rule = total_rule(data.value("applies_to_type", json()));
      const auto document = uuid_member(data, "applies_to_id");
      if (rule != nullptr && document) out.emplace(std::string(rule->table), *document);
    }
  }
  return out;
}

std::set<std::pair<std::string, std::string>> totalled_documents(
    const std::vector<Change>& changes) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& rule : domain::finance::transaction::kAllocationRules) {
    if (!rule.keeps_total()) continue;
    for (const auto& c : changes) {
      if ((!rule.pay_step.empty() || !rule.under_total.empty()) && c.table == rule.table)
        out.emplace(c.table, c.id);
      if (!rule.items.table.empty() && c.table == rule.items.table && c.data.is_object())
        if (const auto document = uuid_member(c.data, std::string(rule.items.parent).c_str()))
          out.emplace(std::string(rule.table), *document);
    }
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> total_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const AllocatedTo& allocated,
    const RowsNaming& items, const RefusedBefore& refused_before, const HeldVersion& held_version,
    std::map<std::pair<std::string, std::string>, std::optional<Refusal>>& judged) {
  using domain::shared::Decimal;
  namespace df = domain::finance;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const AfterPush after_push(changes, row);
  const auto posted = [](const std::optional<json>& transaction) {
    return transaction && text_member(*transaction, "status") == "posted";
  };
  // The documents judged: those the push's allocations name, those the
  // server's allocations of a draft it posts name, and those it moves by
  // their pay step from another state the server holds.
  auto named = allocated_documents(changes);
  for (auto& document : posted_documents(changes, row, items)) named.insert(std::move(document));
  auto documents = named;
  for (const auto& c : changes) {
    const auto* life = domain::shared::lifecycle::lifecycle_of(c.table);
    if (life == nullptr || !leaves_row_live(c) || !c.data.is_object()) continue;
    const auto rule = std::find_if(df::transaction::kAllocationRules.begin(),
                                   df::transaction::kAllocationRules.end(),
                                   [&](const auto& r) { return r.table == c.table; });
    if (rule == df::transaction::kAllocationRules.end() || !rule->keeps_total() ||
        rule->pay_step.empty() || text_member(c.data, life->column) != rule->pay_step)
      continue;
    const auto server = row(c.table, c.id);
    if (server && text_member(*server, life->column) != rule->pay_step)
      documents.emplace(c.table, c.id);
  }
  // And those whose own total the push lowers, where one device refuses a
  // total below what the payments settle (an order saved with fewer pieces).
  std::set<std::pair<std::string, std::string>> lowered;
  for (const auto& rule : df::transaction::kAllocationRules) {
    if (rule.under_total.empty() || rule.total.empty()) continue;
    for (const auto& c : changes) {
      if (c.table != rule.table || !leaves_row_live(c) || !c.data.is_object()) continue;
      const auto server = row(c.table, c.id);
      if (server && amount_of(c.data, rule.total) < amount_of(*server, rule.total)) {
        lowered.emplace(c.table, c.id);
        documents.emplace(c.table, c.id);
      }
    }
  }
  // And those the push writes off as bad debt that the server holds not
  // written off: one device writes off only what is left unpaid.
  std::set<std::pair<std::string, std::string>> written_off;
  for (const auto& rule : df::transaction::kAllocationRules) {
    if (rule.written_off.empty() || rule.total.empty()) continue;
    for (const auto& c : changes) {
      if (c.table != rule.table || !leaves_row_live(c) || !c.data.is_object() ||
          !amount_of(c.data, rule.written_off).is_positive())
        continue;
      const auto server = row(c.table, c.id);
      if (!server || !amount_of(*server, rule.written_off).is_positive()) {
        written_off.emplace(c.table, c.id);
        documents.emplace(c.table, c.id);
      }
    }
  }
  std::map<std::pair<std::string, std::string>, Refusal> lowerings;
  std::map<std::pair<std::string, std::string>, Refusal> posts;
  for (const auto& [table, document] : documents) {
    const auto kind = std::find_if(df::transaction::kAllocationRules.begin(),
                                   df::transaction::kAllocationRules.end(),
                                   [&](const auto& r) { return r.table == table; });
    const auto& rule = *kind;
    const std::string kind_text(domain::shared::kAllocationKindTexts[static_cast<std::size_t>(
        kind - df::transaction::kAllocationRules.begin())]);
    // A document the server does not hold live is the allocation rule's to refuse.
    const auto held_document = after_push(rule.table, document);
    if (!held_document) continue;
    // Its total: its own column's, else the shares of its live items as the
    // push leaves them (the server's, the push's own rows standing in).
    Decimal total;
    if (!rule.total.empty()) {
      total = amount_of(*held_document, rule.total);
      // A pushed copy built on an older one than the server's loses to it
      // (an order cut to 1 piece on another device, whose 4 this device
      // dispatched and took a payment for): the server's total holds.
      const auto held_row = row(rule.table, document);
      const auto version = held_row && held_version ? held_version(table, document) : std::nullopt;
      for (const auto& c : changes)
        if (c.table == table && c.id == document && version && c.base_version < *version)
          total = amount_of(*held_row, rule.total);
    } else {
      for (const auto& [id, data] :
           rows_as_pushed(changes, items, rule.items.table, {rule.items.parent}, document))
        total += amount_of(data, rule.items.amount);
    }
    const auto names_document = [&](const json& data) {
      return text_member(data, "applies_to_type") == kind_text &&
             text_member(data, "applies_to_id") == document;
    };
    // The server's allocations of the document: what it counts of each.
    std::map<std::string, Decimal> counted_before;
    Decimal before;
    std::map<std::string, json> allocations;
    for (auto& [id, data] : allocated(kind_text, document)) {
      if (posted(row("transactions", text_member(data, "transaction_id")))) {
        counted_before[id] = amount_of(data, "amount");
        before += counted_before[id];
      }
      allocations[id] = std::move(data);
    }
    // Each as the push leaves it, but for a change of an allocation the
    // server holds built on an older copy than the server's, which loses to
    // it (its removal with a receipt's money moved on one device, while the
    // other's save of the document raised it): the server's allocation
    // stays, and is counted.
    const auto held_allocations = allocations;
    for (const auto& c : changes) {
      if (c.table != "transaction_allocations") continue;
      if (held_allocations.contains(c.id) && held_version) {
        const auto version = held_version(c.table, c.id);
        if (version && c.base_version < *version) continue;
      }
      if (leaves_row_live(c) && c.data.is_object() && names_document(c.data)) {
        allocations[c.id] = c.data;
      } else {
        allocations.erase(c.id);
      }
    }
    // Where the rule declares it, the document's own money, the posted
    // transactions naming it by their reference, settles it beside them.
    const auto references_document = [&](const json& data) {
      return text_member(data, "reference_type") == rule.paid_by_reference &&
             text_member(data, "reference_id") == document;
    };
    std::map<std::string, Decimal> own_before;
    std::map<std::string, json> own;
    if (!rule.paid_by_reference.empty()) {
      for (auto& [id, data] : items("transactions", "reference_id", document)) {
        if (!references_document(data)) continue;
        if (posted(data)) {
          own_before[id] = amount_of(data, "amount");
          before += own_before[id];
        }
        own[id] = std::move(data);
      }
      const auto held_own = own;
      as_pushed(changes, "transactions", own, references_document);
      // A payment the server holds, sent again as new (the step's one
      // payment of the document, which a device that paid it apart writes
      // as the same row), is not written over: it meets the server's copy.
      for (const auto& c : changes)
        if (c.table == "transactions" && c.base_version == 0)
          if (const auto it = held_own.find(c.id); it != held_own.end()) own[c.id] = it->second;
    }
    Decimal after;
    // What settles more than the server counts, by (table, id).
    std::vector<std::pair<std::string, std::string>> taken;
    const auto settles = [&](const std::string& table_of, const std::string& id, const json& data,
                             const std::map<std::string, Decimal>& held_before) {
      const Decimal amount = amount_of(data, "amount");
      after += amount;
      const auto held = held_before.find(id);
      if (held == held_before.end() || amount > held->second) taken.emplace_back(table_of, id);
    };
    for (const auto& [id, data] : allocations)
      if (posted(after_push("transactions", text_member(data, "transaction_id"))))
        settles("transaction_allocations", id, data, counted_before);
    for (const auto& [id, data] : own)
      if (posted(data)) settles("transactions", id, data, own_before);
    // The document's pay step, where the push moves it so.
    const auto* life = domain::shared::lifecycle::lifecycle_of(rule.table);
    const auto server_document = row(rule.table, document);
    const bool moved = life != nullptr && !rule.pay_step.empty() && server_document &&
                       after_push.pushes(table, document) &&
                       text_member(*held_document, life->column) == rule.pay_step &&
                       text_member(*server_document, life->column) != rule.pay_step;
    const std::pair key{table, document};
    // Its total lowered below what the server's payments settle, where the
    // server's total held them: refused with the command's text, and the
    // rest of the save with it (its lines); what the push's own money
    // settles is then judged against the total the server holds.
    if (lowered.contains(key) && server_document) {
      const Decimal held_total = amount_of(*server_document, rule.total);
      if (before > total && !(before > held_total)) {
        const std::string paid = Decimal::to_text(before.normalized());
        lowerings.emplace(key, Refusal{std::string(kLimitConflict),
                                       df::transaction::under_total_refusal(rule, paid) +
                                           ": the server holds it paid " + paid +
                                           ", by payments another device took first"});
        total = held_total;
      }
    }
    // Written off past what the server's payments leave unpaid (paid in
    // full on another device, or in part, while this one wrote off what it
    // saw unpaid): refused with the command's text and the rest of the
    // write-off with it (the commission it clawed back).
    if (written_off.contains(key)) {
      const Decimal written = amount_of(*held_document, rule.written_off);
      if (before + written > total) {
        lowerings.emplace(
            key, Refusal{std::string(kLimitConflict),
                         std::string(rule.written_off_refusal) + ": the server holds it paid " +
                             Decimal::to_text(before.normalized()) + " of its " +
                             Decimal::to_text(total.normalized()) +
                             ", by payments another device took first"});
      }
    }
    if (!named.contains(key)) {
      // Moved with none of its money: a pay step refused before with its
      // payment past the total, retried without the rows it booked, is
      // refused again while what is settled stays short of the total, as the
      // step would have settled it; settled, it is taken.
      const auto before_move = refused_before ? refused_before(table, document) : std::nullopt;
      if (before_move && after < total) {
        out.emplace(key, *before_move);
      } else {
        judged[key] = std::nullopt;
      }
      continue;
    }
    if (!(after > total) || !(after > before)) {
      if (moved) judged[key] = std::nullopt;
      continue;
    }
    const Refusal refusal{std::string(kLimitConflict),
                          "This " + std::string(rule.document) + "'s total of " +
                              Decimal::to_text(total.normalized()) + " is already paid " +
                              Decimal::to_text(before.normalized()) +
                              " on the server, and with this change it would be paid " +
                              Decimal::to_text(after.normalized()) +
                              ": another device took a payment for it first, and no more is "
                              "paid than the total"};
    // An allocation so refused leaves its transaction, money that settles
    // nothing; the document's own money is refused itself. An allocation
    // the server holds of a draft, counted as the push posts it (another
    // device allocated the draft while this one posted it as it held it),
    // refuses the post, as one device refuses posting a draft so
    // allocated: the draft stays as the server holds it, with its step's
    // allocations.
    bool refused = false;
    for (const auto& at : taken) {
      if (after_push.pushes(at.first, at.second)) {
        out.emplace(at, refusal);
        refused = true;
        // A refused change of an allocation the server holds leaves the
        // server's allocation as it is, under the transaction's own change
        // of the same step, which was written with the allocation changed (a
        // draft posted at a lower amount, its allocation cut): that change
        // goes with it, the transaction staying as the server holds it.
        if (at.first == "transaction_allocations" && held_allocations.contains(at.second)) {
          const std::string transaction = text_member(allocations.at(at.second), "transaction_id");
          for (const auto& a : changes) {
            if (a.table != at.first || a.id != at.second || a.step.empty()) continue;
            for (const auto& c : changes)
              if (c.table == "transactions" && c.id == transaction && c.step == a.step)
                posts.emplace(std::pair{c.table, c.id}, refusal);
          }
        }
        continue;
      }
      if (at.first != "transaction_allocations") continue;
      const std::string transaction = text_member(allocations.at(at.second), "transaction_id");
      if (!after_push.pushes("transactions", transaction)) continue;
      posts.emplace(
          std::pair{std::string("transactions"), transaction},
          Refusal{std::string(kLimitConflict),
                  "Posted with what another device allocated of it while it was a draft, this "
                  "transaction would pay " +
                      Decimal::to_text(after.normalized()) + " of the " +
                      std::string(rule.document) + "'s total of " +
                      Decimal::to_text(total.normalized()) +
                      ", and no more is paid than the total: allocate it again"});
    }
    // The document's move pushed beside a refused allocation is the step
    // that paid it (a run paid by its own step, which booked what this
    // device saw open): refused with it, the document stays as the server
    // holds it, to be paid again for what is open there.
    if (refused && moved) {
      out.emplace(key, refusal);
      judged[key] = refusal;
    }
  }
  // The rest of the step that lowered it or wrote it off: the goods a
  // line's correction moved with it name the order only by their reference,
  // as the commission a write-off clawed back does by its order.
  for (const auto& [key, refusal] : std::map(lowerings))
    for (const auto& c : changes)
      if (c.table == key.first && c.id == key.second && !c.step.empty())
        for (const auto& r : changes)
          if (r.step == c.step && r.table != "audit_logs")
            lowerings.emplace(std::pair{r.table, r.id}, refusal);
  with_rows_naming(changes, lowerings);
  for (auto& [key, refusal] : lowerings) out.try_emplace(key, std::move(refusal));
  with_rows_naming(changes, posts);
  for (auto& [key, refusal] : posts) out.try_emplace(key, std::move(refusal));
  return out;
}

std::vector<std::string> moved_through(const domain::shared::lifecycle::Lifecycle& life,
                                       const Change& c) {
  namespace lc = domain::shared::lifecycle;
  if (leaves_row_live(c)) return {text_member(c.data, life.column)};
  std::vector<std::string> out{std::string(lc::kDeleted)};
  if (const auto before = text_member(c.data, life.column);
      lc::knows(life, before) && lc::allows(life, before, lc::kDeleted))
    out.push_back(before);
  return out;
}

std::set<std::pair<std::string, std::string>> paid_records(const std::vector<Change>& changes) {
  namespace lc = domain::shared::lifecycle;
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes) {
    if (const auto* life = lc::lifecycle_of(c.table); life != nullptr)
      for (const auto& to : moved_through(*life, c))
        if (lc::paid_back_from(*life, to) != nullptr) out.emplace(c.table, c.id);
    if (c.table != "transaction_allocations" || !c.data.is_object()) continue;
    const auto document = uuid_member(c.data, "applies_to_id");
    if (!document) continue;
    for (const auto* life : lc::lifecycles())
      for (const auto& paid : life->paid_back)
        if (text_member(c.data, "applies_to_type") == paid.kind)
          out.emplace(std::string(life->table), *document);
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> paid_back_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const AllocatedTo& allocated,
    const HeldVersion& held_version) {
  namespace lc = domain::shared::lifecycle;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  // A change built on an older copy than the server's loses to it: the
  // server's row stands (a payment reversed on a device that had not seen
  // another allocate it to the order that device then cancelled).
  const auto loses = [&](const Change& c) {
    if (!held_version) return false;
    const auto version = held_version(c.table, c.id);
    return version && c.base_version < *version;
  };
  std::map<std::pair<std::string, std::string>, const Change*> pushed;
  for (const auto& c : changes)
    if (!loses(c)) pushed[{c.table, c.id}] = &c;
  // A transaction as the push leaves it: its last change the server takes,
  // else the server's.
  const auto posted = [&](const std::string& id) {
    if (const auto it = pushed.find({"transactions", id}); it != pushed.end())
      return leaves_row_live(*it->second) && text_member(it->second->data, "status") == "posted";
    const auto held = row("transactions", id);
    return held && text_member(*held, "status") == "posted";
  };
  for (const auto& c : changes) {
    const auto* life = lc::lifecycle_of(c.table);
    if (life == nullptr) continue;
    // A record the server does not hold live is not moved by this change;
    // nor is it moved to a state the server holds it in already.
    const auto held = row(life->table, c.id);
    if (!held) continue;
    for (const auto& to : moved_through(*life, c)) {
      const auto* rule = lc::paid_back_from(*life, to);
      if (rule == nullptr || text_member(*held, life->column) == to) continue;
      const std::string kind(rule->kind);
      std::map<std::string, json> allocations;
      for (auto& [id, data] : allocated(kind, c.id)) allocations[id] = std::move(data);
      for (const auto& r : changes) {
        if (r.table != "transaction_allocations" || loses(r)) continue;
        if (leaves_row_live(r) && r.data.is_object() &&
            text_member(r.data, "applies_to_type") == kind &&
            text_member(r.data, "applies_to_id") == c.id) {
          allocations[r.id] = r.data;
        } else {
          allocations.erase(r.id);
        }
      }
      const bool paid = std::any_of(allocations.begin(), allocations.end(), [&](const auto& a) {
        return amount_of(a.second, "amount").is_positive() &&
               posted(text_member(a.second, "transaction_id"));
      });
      if (paid) {
        out.emplace(std::pair{c.table, c.id},
                    Refusal{std::string(kStateConflict), std::string(rule->refusal)});
        break;
      }
    }
  }
  with_rows_naming(changes, out);
  return out;
}

std::set<std::string> allocating_transactions(const std::vector<Change>& changes) {
  const auto& rule = domain::finance::transaction::kAllocatedWithinAmount;
  std::set<std::string> out;
  for (const auto& c : changes) {
    if (c.table == rule.allocation_table && c.data.is_object())
      if (const auto transaction = uuid_member(c.data, std::string(rule.allocation_money).c_str()))
        out.insert(*transaction);
    if (c.table == rule.table && leaves_row_live(c)) out.insert(c.id);
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> amount_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const AllocationsOf& held,
    const HeldVersion& held_version) {
  using domain::shared::Decimal;
  const auto& rule = domain::finance::transaction::kAllocatedWithinAmount;
  const std::string table(rule.table);
  const std::string allocation_table(rule.allocation_table);
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto number = [](const Decimal& d) { return Decimal::to_text(d.normalized()); };
  for (const auto& transaction : allocating_transactions(changes)) {
    // The transaction as the server holds it, and as the push leaves it.
    const auto server = row(rule.table, transaction);
    std::optional<json> after_push = server;
    bool carried = false;
    for (const auto& c : changes) {
      if (c.table != table || c.id != transaction) continue;
      carried = true;
      // A change of the transaction built on an older copy than the
      // server's loses to it, as its allocations' do: the server's amount
      // stands (two devices activating one investment write its principal's
      // transaction under one id, and the later one's conflicts).
      if (server && held_version) {
        const auto version = held_version(table, transaction);
        if (version && c.base_version < *version) continue;
      }
      after_push = leaves_row_live(c) && c.data.is_object() ? std::optional(c.data) : std::nullopt;
    }
    // A transaction not live is its parent rule's to judge.
    if (!after_push) continue;
    const Decimal amount = amount_of(*after_push, rule.amount);
    // The server's allocations of it, then the push's changes of them.
    std::map<std::string, Decimal> allocated;
    Decimal before;
    for (const auto& [id, data] : held(transaction)) {
      allocated[id] = amount_of(data, rule.allocation_amount);
      before += allocated[id];
    }
    std::vector<std::string> step;  // the push's changes of its allocations
    for (const auto& c : changes) {
      if (c.table != allocation_table) continue;
      const bool names =
          c.data.is_object() && text_member(c.data, rule.allocation_money) == transaction;
      if (!names && !allocated.contains(c.id)) continue;
      step.push_back(c.id);
      // A change of an allocation the server holds, built on an older copy
      // than the server's, loses to it (a receipt's allocation moved to
      // another order on one device while the other saved it anew): the
      // server's allocation stays, and is counted.
      if (allocated.contains(c.id) && held_version) {
        const auto version = held_version(allocation_table, c.id);
        if (version && c.base_version < *version) continue;
      }
      if (names && leaves_row_live(c)) {
        allocated[c.id] = amount_of(c.data, rule.allocation_amount);
      } else {
        allocated.erase(c.id);
      }
    }
    Decimal after;
    for (const auto& [id, amount_allocated] : allocated) after += amount_allocated;
    // How far past its amount the allocations go, after the push and on the
    // server alone (which a push that does not go further leaves alone).
    const Decimal over = after - amount;
    const Decimal over_before = server ? before - amount_of(*server, rule.amount) : Decimal();
    if (!over.is_positive() || !(over > over_before)) continue;
    const Refusal refusal{std::string(kLimitConflict),
                          "This transaction's amount of " + number(amount) +
                              " is already allocated " + number(before) +
                              " on the server, and with this change its allocations would "
                              "settle " +
                              number(after) +
                              ": another device allocated it first, and a transaction's "
                              "allocations settle no more than its amount"};
    if (carried) out.emplace(std::pair{table, transaction}, refusal);
    for (const auto& id : step) out.emplace(std::pair{allocation_table, id}, refusal);
  }
  with_rows_naming(changes, out);
  return out;
}

namespace {

namespace lc = domain::shared::lifecycle;

// Whether a row's data is in one of the declaration's states (any, where it
// names no state column). Declared states "true" or "false" are those of a
// truth value, however the store holds it (a product's display status,
// displayed or not).
bool in_states(std::string_view state_column, std::span<const std::string_view> states,
               const json& data) {
  if (state_column.empty()) return true;
  std::string state = text_member(data, state_column);
  if (std::any_of(states.begin(), states.end(),
                  [](std::string_view s) { return s == "true" || s == "false"; }))
    if (const auto truth = truth_of(data, state_column)) state = *truth ? "true" : "false";
  return std::find(states.begin(), states.end(), state) != states.end();
}

// Whether a row's data names the record as the declaration's row does (for
// one with states, in one of them: the caller takes live rows alone).
bool names_in_use(const lc::NamedBy& by, const json& data, const std::string& id) {
  return data.is_object() && text_member(data, by.column) == id &&
         (by.kind_column.empty() || text_member(data, by.kind_column) == by.kind) &&
         in_states(by.state_column, by.states, data);
}

// How many of the holding's sums keep the record (above zero, or below it
// where the holding says so).
std::size_t sums_holding(const lc::Holding& holding, const std::map<std::string, json>& rows,
                         const std::string& id) {
  std::map<std::string, domain::shared::Decimal> sums;
  for (const auto& [row_id, data] : rows) {
    if (!in_states(holding.state_column, holding.states, data)) continue;
    const auto figure = amount_of(data, holding.figure);
    auto& sum = sums[holding.per.empty() ? std::string() : text_member(data, holding.per)];
    if (text_member(data, holding.column) == id) sum += figure;
    if (!holding.less_column.empty() && text_member(data, holding.less_column) == id) sum -= figure;
  }
  return static_cast<std::size_t>(std::count_if(sums.begin(), sums.end(), [&](const auto& entry) {
    return entry.second.is_positive() || (holding.below_zero && entry.second.is_negative());
  }));
}

// The records (table, id) a live row counts for under an in-use rule (one
// its declaration's rows keep), each with the column naming it.
std::vector<std::pair<const lc::InUse*, std::pair<std::string, std::string>>> counted_by(
    const std::string& table, const json& data) {
  std::vector<std::pair<const lc::InUse*, std::pair<std::string, std::string>>> out;
  if (!data.is_object()) return out;
  for (const auto* rule : lc::in_use_rules()) {
    for (const auto& by : rule->by) {
      if (by.table != table) continue;
      const std::string id = text_member(data, by.column);
      if (is_uuid_text(id) && names_in_use(by, data, id))
        out.push_back({rule, {std::string(by.column), id}});
    }
    for (const auto& holding : rule->holds) {
      if (holding.table != table || !in_states(holding.state_column, holding.states, data))
        continue;
      for (const auto column : {holding.column, holding.less_column}) {
        if (column.empty()) continue;
        const std::string id = text_member(data, column);
        if (is_uuid_text(id)) out.push_back({rule, {std::string(column), id}});
      }
    }
  }
  return out;
}

// The push's rows the server does not take with it: those `left_out`
// (refused on another count, waiting for their step, bearing a number
// another record holds), those its copy wins over (built on another version
// than the server's, but for the device's own change sent again), and those
// naming, through the server's keys, one of them that the server does not
// hold either (the movements of a transfer whose number another transfer
// holds), and theirs in turn.
std::set<std::pair<std::string, std::string>> not_taken(
    const std::vector<Change>& changes, const std::string& device,
    const std::function<bool(const Change& change)>& left_out,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held_write) {
  std::set<std::pair<std::string, std::string>> gone;
  std::set<std::pair<std::string, std::string>> missing;
  const auto leave_out = [&](const Change& c) {
    gone.emplace(c.table, c.id);
    if (!held_write(c.table, c.id)) missing.emplace(c.table, c.id);
  };
  for (const auto& c : changes) {
    const auto server = held_write(c.table, c.id);
    const bool over_held = !server || server->version == c.base_version ||
                           (server->last_device == device && server->last_base == c.base_version);
    if (left_out(c) || !over_held) leave_out(c);
  }
  for (bool grew = !missing.empty(); grew;) {
    grew = false;
    for (const auto& c : changes) {
      if (gone.contains({c.table, c.id}) || !c.data.is_object()) continue;
      for (const auto& key : persistence::schema::server_foreign_keys_of(c.table)) {
        if (key.parent_column != "id") continue;
        const std::string parent = lower_uuid(text_member(c.data, std::string(key.column)));
        if (parent.empty() || !missing.contains({std::string(key.parent_table), parent})) continue;
        leave_out(c);
        grew = true;
        break;
      }
    }
  }
  return gone;
}

}  // namespace

std::set<std::pair<std::string, std::string>> in_use_records(const std::vector<Change>& changes) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes) {
    if (lc::in_use_of(c.table) != nullptr && !leaves_row_live(c)) out.emplace(c.table, c.id);
    if (!c.data.is_object()) continue;
    // A row that names the record in a declaration's column, in any state:
    // its move into one that counts is judged under the record's lock.
    for (const auto* rule : lc::in_use_rules()) {
      const auto add = [&](std::string_view column) {
        if (column.empty()) return;
        if (const auto id = uuid_member(c.data, std::string(column).c_str()))
          out.emplace(std::string(rule->table), *id);
      };
      for (const auto& by : rule->by)
        if (by.table == c.table) add(by.column);
      for (const auto& holding : rule->holds)
        if (holding.table == c.table) {
          add(holding.column);
          add(holding.less_column);
        }
    }
    // A record of a rule's table the row names (by any of its naming
    // columns): a row naming one the server holds deleted is refused with
    // its step.
    for (const auto& key : persistence::local::sync_outbox::naming_columns(c.table))
      if (lc::in_use_of(key.parent_table) != nullptr && key.parent_column == "id")
        if (const auto id = uuid_member(c.data, std::string(key.column).c_str()))
          out.emplace(std::string(key.parent_table), *id);
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> in_use_refusals(
    const std::vector<Change>& all, const std::string& device, const LiveRow& row,
    const NamedRows& named, const RowsNaming& naming, const HeldDeleted& held_deleted,
    const std::function<bool(const Change& change)>& refused,
    const std::function<bool(const Change& change)>& left_out,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held_write) {
  std::vector<Change> changes;
  for (const auto& c : all)
    if (!refused(c)) changes.push_back(c);
  // What a delete is judged by: the rows the server takes with this push
  // and its own, the server's copy standing for a row it does not take (a
  // unit's edge removed on a copy older than the server's still counts in
  // it; a shop's stock moved out by a transfer whose number another holds
  // stays in it).
  const auto gone = not_taken(
      changes, device, [&](const Change& c) { return left_out(c); }, held_write);
  std::vector<Change> judged_by;
  for (const auto& c : changes)
    if (!gone.contains({c.table, c.id})) judged_by.push_back(c);
  std::map<std::pair<std::string, std::string>, Refusal> out;
  for (const auto& c : changes) {
    const auto* rule = lc::in_use_of(c.table);
    if (rule == nullptr || leaves_row_live(c) || !row(rule->table, c.id)) continue;
    const std::string record(rule->record);
    const auto refuse = [&](std::string message) {
      out.emplace(std::pair{c.table, c.id},
                  Refusal{std::string(kStateConflict), std::move(message)});
    };
    // The record the workspace's settings name (its default location).
    if (!rule->setting.key.empty()) {
      const auto held = row(rule->table, c.id);
      const auto workspace = row("tenants", text_member(*held, "tenant_id"));
      json settings = workspace ? workspace->value("settings", json()) : json();
      if (settings.is_string()) settings = json::parse(settings.get<std::string>(), nullptr, false);
      if (text_member(settings, rule->setting.key) == lower_uuid(c.id)) {
        refuse(std::string(rule->setting.refusal));
        continue;
      }
    }
    // What its rows hold (a holder's shares, a location's stock).
    for (const auto& holding : rule->holds) {
      const auto held = sums_holding(holding,
                                     rows_as_pushed(judged_by, naming, holding.table,
                                                    {holding.column, holding.less_column}, c.id),
                                     c.id);
      if (held == 0) continue;
      std::string message(holding.refusal);
      if (const auto at = message.find("{}"); at != std::string::npos)
        message.replace(at, 2, std::to_string(held));
      refuse(std::move(message));
      break;
    }
    if (out.contains({c.table, c.id})) continue;
    for (const auto& by : rule->by) {
      bool used = false;
      if (by.state_column.empty() && !by.live_only) {
        // Deleted rows among them: the server's, or the push's own.
        used = named(by, c.id);
        for (const auto& r : judged_by)
          used = used || (r.table == by.table && names_in_use(by, r.data, c.id));
      } else {
        // Live rows in a state that counts, as the push leaves them (a
        // delivery this push delivers keeps its driver no more).
        const auto rows = rows_as_pushed(judged_by, naming, by.table, {by.column}, c.id);
        used = std::any_of(rows.begin(), rows.end(),
                           [&](const auto& entry) { return names_in_use(by, entry.second, c.id); });
      }
      if (!used) continue;
      std::string rows(by.table);
      std::replace(rows.begin(), rows.end(), '_', ' ');
      refuse(by.refusal.empty() ? "This " + record + " is in use on the server (its " + rows +
                                      " name it): another device used it first, and a " + record +
                                      " in use is not deleted"
                                : std::string(by.refusal));
      break;
    }
  }
  // The other order: a row that would keep a record the server holds
  // deleted (stock received into a location another device deleted, shares
  // posted to a holder deleted so) is refused as the child of a deleted
  // parent, with the rows of its step (with_step_of_rows_of_deleted_parents:
  // the documents it is booked on that the push changes, their goods and
  // money, and their rows).
  std::map<std::pair<std::string, std::string>, Refusal> used;
  const auto deleting = deleted_records(changes);
  for (const auto& c : changes) {
    if (!leaves_row_live(c) || used.contains({c.table, c.id})) continue;
    // The records the row names that a rule keeps from their delete: those
    // it counts for, and those it names by one of its naming columns
    // (sync_outbox::naming_columns: a production line's unit, which its
    // product's units keep, by the server's key; a sales order's shop, by a
    // key the server's schema leaves out): (record's table, column, id,
    // counted, named through one of the server's keys).
    std::vector<std::tuple<std::string, std::string, std::string, bool, bool>> names;
    for (const auto& [rule, named_record] : counted_by(c.table, c.data))
      names.emplace_back(std::string(rule->table), named_record.first, named_record.second, true,
                         true);
    for (const auto& key : persistence::local::sync_outbox::naming_columns(c.table)) {
      if (lc::in_use_of(key.parent_table) == nullptr || key.parent_column != "id") continue;
      const std::string id = text_member(c.data, key.column);
      if (is_uuid_text(id))
        names.emplace_back(std::string(key.parent_table), std::string(key.column), id, false,
                           key.server_key);
    }
    for (const auto& [parent_table, column, id, counted, server_key] : names) {
      if (deleting.contains({parent_table, id}) || !held_deleted(parent_table, id)) continue;
      const ParentRef parent{column, parent_table, "id", id, server_key};
      // A row the server holds counting so, or naming it so, already is no
      // new use.
      if (const auto held = row(c.table, c.id); held && counted) {
        const auto again = counted_by(c.table, *held);
        if (std::any_of(again.begin(), again.end(), [&](const auto& entry) {
              return entry.first->table == parent_table && entry.second.first == column &&
                     entry.second.second == id;
            }))
          continue;
      } else if (held && names_as_held(parent, *held)) {
        continue;
      }
      used.emplace(std::pair{c.table, c.id}, parent_deleted(c.table, parent));
      break;
    }
  }
  with_step_of_rows_of_deleted_parents(changes, used);
  for (auto& [key, refusal] : used) out.try_emplace(key, std::move(refusal));
  return out;
}

namespace {

// The records a row takes from under a taken-within limit: (rule, id).
std::vector<std::pair<const domain::shared::limits::TakenWithin*, std::string>> taking(
    const Change& c) {
  std::vector<std::pair<const domain::shared::limits::TakenWithin*, std::string>> out;
  if (!leaves_row_live(c) || !c.data.is_object()) return out;
  for (const auto& rule : domain::shared::limits::taken_within_rules()) {
    if (rule.table != c.table || !in_states(rule.state_column, rule.states, c.data)) continue;
    if (!rule.kind.empty() && text_member(c.data, rule.kind) != rule.less_kind) continue;
    if (const auto id = uuid_member(c.data, std::string(rule.less_column).c_str()))
      out.emplace_back(&rule, *id);
  }
  return out;
}

}  // namespace

std::set<std::pair<std::string, std::string>> taken_within_records(
    const std::vector<Change>& changes) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes)
    for (const auto& [rule, id] : taking(c)) out.emplace(std::string(rule->record_table), id);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> taken_within_refusals(
    const std::vector<Change>& changes, const RowsNaming& naming,
    const std::function<bool(const Change& change)>& refused) {
  using domain::shared::Decimal;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  std::set<std::pair<const domain::shared::limits::TakenWithin*, std::string>> records;
  for (const auto& c : changes)
    for (auto& taken : taking(c)) records.insert(std::move(taken));
  for (const auto& [rule, id] : records) {
    // The rows as the server holds them, then the push's in its order: a
    // row the push refuses otherwise stays as the server holds it.
    std::map<std::string, json> rows;
    for (const auto column : {rule->column, rule->less_column})
      for (auto& [row_id, data] : naming(rule->table, column, id)) rows[row_id] = std::move(data);
    // What the rows give the record of `per`.
    const auto held_of = [&](const std::string& per) {
      Decimal sum;
      for (const auto& [row_id, data] : rows) {
        if (!in_states(rule->state_column, rule->states, data) ||
            text_member(data, rule->per) != per)
          continue;
        // A row of a kind gives or takes as its kind says.
        const bool takes = rule->kind.empty() || text_member(data, rule->kind) == rule->less_kind;
        const bool gives = rule->kind.empty() || !takes;
        if (gives && text_member(data, rule->column) == id) sum += amount_of(data, rule->figure);
        if (takes && text_member(data, rule->less_column) == id)
          sum -= amount_of(data, rule->figure);
      }
      return sum;
    };
    for (const auto& c : changes) {
      if (c.table != rule->table || refused(c) || out.contains({c.table, c.id})) continue;
      const auto was = rows.find(c.id);
      const std::optional<json> before =
          was == rows.end() ? std::nullopt : std::optional<json>(was->second);
      const auto takings = taking(c);
      const bool takes = std::any_of(takings.begin(), takings.end(), [&](const auto& t) {
        return t.first == rule && t.second == id;
      });
      if (!takes) {
        if (leaves_row_live(c) && c.data.is_object())
          rows[c.id] = c.data;
        else
          rows.erase(c.id);
        continue;
      }
      const std::string per = text_member(c.data, rule->per);
      const Decimal held = held_of(per);
      rows[c.id] = c.data;
      const Decimal after = held_of(per);
      if (!(after < Decimal{}) || !(after < held)) continue;
      // Refused: the row stays as the server holds it.
      if (before)
        rows[c.id] = *before;
      else
        rows.erase(c.id);
      const Decimal taken = held - after;
      out.emplace(std::pair{c.table, c.id},
                  Refusal{"SYNC_LIMIT_CONFLICT", domain::shared::limits::taken_refusal(
                                                     *rule, Decimal::to_text(held.normalized()),
                                                     Decimal::to_text(taken.normalized())) +
                                                     " on the server: " + std::string(rule->why)});
    }
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> entry_refusals(
    const std::vector<Change>& changes, const UnitFactor& factor) {
  using domain::shared::Decimal;
  namespace dt = domain::trading;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto present = [](const json& data, const char* key) {
    const auto it = data.find(key);
    return it != data.end() && !it->is_null();
  };
  // A figure as a decimal; none when the row holds none the store can read
  // (the column's to refuse).
  const auto figure = [](const json& data, std::string_view key) -> std::optional<Decimal> {
    const auto it = data.find(std::string(key));
    if (it == data.end() || it->is_null()) return std::nullopt;
    const auto parsed = Decimal::from_json(*it);
    if (!parsed) return std::nullopt;
    return parsed.value();
  };
  const auto number = [](const Decimal& d) { return Decimal::to_text(d.normalized()); };
  const auto unit_factor = [&](const std::optional<std::string>& product,
                               const std::optional<std::string>& unit) -> std::optional<Decimal> {
    if (!product || !unit) return std::nullopt;
    std::optional<std::string> text;
    bool pushed = false;
    for (const auto& c : changes) {
      if (c.table != "product_uom_edge" || uuid_member(c.data, "product_id") != product ||
          uuid_member(c.data, "unit_id") != unit)
        continue;
      pushed = true;
      text.reset();
      if (!leaves_row_live(c)) continue;
      const auto it = c.data.find("to_stock_factor");
      if (it != c.data.end() && it->is_string()) text = it->get<std::string>();
      if (it != c.data.end() && it->is_number()) text = it->dump();
    }
    if (!pushed) text = factor(*product, *unit);
    if (!text) return std::nullopt;
    const auto parsed = Decimal::parse_text(*text);
    if (!parsed) return std::nullopt;
    return *parsed;
  };
  for (const auto& c : changes) {
    if (!leaves_row_live(c) || !c.data.is_object()) continue;
    const auto* lines = [&]() -> const dt::EnteredLineTable* {
      for (const auto& t : dt::kEnteredLineTables)
        if (t.table == c.table) return &t;
      return nullptr;
    }();
    if (lines == nullptr) continue;
    const bool has_quantity = present(c.data, "entered_quantity");
    const bool has_price = present(c.data, "entered_price");
    if (!has_quantity && !has_price) continue;
    const auto product = uuid_member(c.data, "product_id");
    const auto unit = uuid_member(c.data, "unit_id");
    std::optional<std::string> refusal = dt::entry_refusal(
        has_quantity, has_price, product.has_value(), unit.has_value(), unit_factor(product, unit));
    if (!refusal) {
      const auto quantity = figure(c.data, "entered_quantity");
      const auto price = figure(c.data, "entered_price");
      const auto stock = figure(c.data, "stock_quantity");
      if (!quantity || !price || !stock) continue;
      const auto rate = [&](std::string_view column) {
        return column.empty() ? Decimal{} : figure(c.data, column).value_or(Decimal{});
      };
      const auto worked = dt::entered_figures({*quantity, *price}, *unit_factor(product, unit),
                                              rate(lines->tax_rate), rate(lines->discount_rate));
      const auto total =
          lines->line_total.empty() ? std::nullopt : figure(c.data, lines->line_total);
      // The price per stock unit costs the stock: a line without one, or
      // with another than its entry's, would move the stock at a price the
      // line was not sold or bought at.
      const auto per_piece = figure(c.data, lines->unit_price);
      if ((*stock <=> worked.quantity) != 0) {
        refusal = "stock_quantity " + number(*stock) + " is not the entered quantity " +
                  number(*quantity) + " in its unit (" + number(worked.quantity) + ")";
      } else if (!per_piece || (*per_piece <=> worked.unit_price) != 0) {
        refusal = std::string(lines->unit_price) + " " +
                  (per_piece ? number(*per_piece) : std::string("none")) +
                  " is not the entered price " + number(*price) + " per stock unit (" +
                  number(worked.unit_price) + ")";
      } else if (total && (*total <=> worked.line_total) != 0) {
        refusal = "line_total " + number(*total) + " is not the entered quantity " +
                  number(*quantity) + " at the entered price " + number(*price) + " (" +
                  number(worked.line_total) + ")";
      }
    }
    if (!refusal) continue;
    const Refusal refused{std::string(kEntryInvalid), *refusal};
    out.emplace(std::pair{c.table, c.id}, refused);
    // The line's document, when the push carries it, goes with the line.
    if (const auto document = uuid_member(c.data, std::string(lines->parent).c_str())) {
      for (const auto& key : persistence::schema::server_foreign_keys_of(c.table)) {
        if (key.column != lines->parent) continue;
        for (const auto& d : changes)
          if (d.table == key.parent_table && d.id == *document)
            out.emplace(std::pair{d.table, d.id}, refused);
      }
    }
  }
  with_rows_naming(changes, out);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> kept_refusals(
    const std::vector<Change>& changes, const KeptRows& live) {
  namespace lc = domain::shared::lifecycle;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  for (const auto& c : changes) {
    if (leaves_row_live(c)) continue;
    const auto* life = lc::lifecycle_of(c.table);
    if (life == nullptr) continue;
    for (const auto& kept : life->kept_by) {
      std::set<std::string> rows;
      for (auto& id : live(kept, c.id)) rows.insert(std::move(id));
      // The push's own rows of the declaration, in the push's order.
      for (const auto& r : changes) {
        if (r.table != kept.table) continue;
        const bool keeps =
            leaves_row_live(r) && r.data.is_object() && text_member(r.data, kept.column) == c.id &&
            (kept.kind_column.empty() || text_member(r.data, kept.kind_column) == kept.kind);
        if (keeps) {
          rows.insert(r.id);
        } else {
          rows.erase(r.id);
        }
      }
      if (rows.empty()) continue;
      out.emplace(std::pair{c.table, c.id},
                  Refusal{std::string(kStateConflict), lc::kept_refusal(kept, rows.size())});
      break;
    }
  }
  return out;
}

std::set<std::pair<std::string, std::string>> deleted_records(const std::vector<Change>& changes) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes)
    if (!leaves_row_live(c)) out.emplace(c.table, c.id);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> held_back_refusals(
    const std::vector<Change>& changes, const HeldBackRows& held, const NamingRows& naming,
    const LiveRow& row) {
  namespace lc = domain::shared::lifecycle;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  // Whether a row of the record's own goods rows that a state moves goods
  // (a delivery of the order dispatched or delivered) holds it so, on the
  // server or in the push: a line's figure may lag what its deliveries ship
  // (its raise refused while the dispatch was taken), the goods out do not.
  const auto goods_out = [&](const lc::Lifecycle& life, const std::string& record) {
    for (const auto& goods : life.goods) {
      if (!goods.through.empty() || goods.state.empty()) continue;
      const std::string table(goods.table);
      const std::string state(goods.state);
      const auto moves = [&](const json& data) {
        const auto value = data.find(state);
        return value != data.end() && value->is_string() &&
               std::find(goods.moved.begin(), goods.moved.end(), value->get<std::string>()) !=
                   goods.moved.end();
      };
      for (const auto& id : naming(goods.table, goods.column, record)) {
        const auto stored = row(goods.table, id);
        if (stored && stored->is_object() && moves(*stored)) return true;
      }
      for (const auto& r : changes)
        if (r.table == table && leaves_row_live(r) && r.data.is_object() &&
            uuid_member(r.data, std::string(goods.column).c_str()) == record && moves(r.data))
          return true;
    }
    return false;
  };
  for (const auto& c : changes) {
    const auto* life = lc::lifecycle_of(c.table);
    if (life == nullptr || life->held_back.empty()) continue;
    for (const auto& to : moved_through(*life, c)) {
      const auto* rule = lc::held_back_from(*life, to);
      if (rule == nullptr) continue;
      // The server's lines that hold goods moved, and the push's own: a line
      // the push sends without them (the other device's stale copy) does not
      // take back what the server holds.
      bool kept = !held(*rule, c.id).empty() || goods_out(*life, c.id);
      for (const auto& r : changes)
        for (const auto& line : held_back_records(r))
          kept = kept || (line.held == rule && line.id == c.id);
      if (kept) {
        out.emplace(std::pair{c.table, c.id},
                    Refusal{std::string(kStateConflict), std::string(rule->refusal)});
        break;
      }
    }
  }
  with_rows_naming(changes, out);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> filled_refusals(
    const std::vector<Change>& changes, const NamingRows& naming, const LiveRow& row) {
  namespace lc = domain::shared::lifecycle;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const AfterPush after_push(changes, row);
  // A pushed copy of a row built on an older one than the server's loses to
  // it: the server's row holds (a line this device raised from the receipts
  // it pulled while the other device's raise came in first).
  std::set<std::pair<std::string, std::string>> losing;
  for (const auto& c : changes) {
    if (std::none_of(lc::kFilledBy.begin(), lc::kFilledBy.end(), [&](const lc::FilledBy* rule) {
          return c.table == rule->lines || (!rule->rows.empty() && c.table == rule->rows);
        }))
      continue;
    const auto held = row(c.table, c.id);
    if (!held) continue;
    const auto version = held->find("version");
    if (version != held->end() && version->is_number_integer() &&
        c.base_version < version->get<std::int64_t>())
      losing.emplace(c.table, c.id);
  }
  // The rows of `table` naming `record` in `column` as the push leaves
  // them: the server's and the push's own.
  const auto naming_after_push = [&](std::string_view table, std::string_view column,
                                     const std::string& record) {
    std::set<std::string> ids;
    for (auto& id : naming(table, column, record)) ids.insert(std::move(id));
    for (const auto& r : changes)
      if (r.table == table && uuid_member(r.data, std::string(column).c_str()) == record)
        ids.insert(r.id);
    std::vector<json> live;
    for (const auto& id : ids) {
      auto held =
          losing.contains({std::string(table), id}) ? row(table, id) : after_push(table, id);
      if (held && uuid_member(*held, std::string(column).c_str()) == record)
        live.push_back(std::move(*held));
    }
    return live;
  };
  for (const auto& c : changes) {
    if (!leaves_row_live(c) || !c.data.is_object()) continue;
    for (const auto* rule : lc::kFilledBy) {
      const std::string state(rule->record.column);
      if (c.table != rule->record.table || c.data.value(state, json()) != rule->to) continue;
      // Already there: no move.
      if (const auto held = row(c.table, c.id); held && held->value(state, json()) == rule->to)
        continue;
      const std::string record = is_uuid_text(c.id) ? lower_uuid(c.id) : c.id;
      bool counted = false;
      bool short_of = false;
      for (const auto& line : naming_after_push(rule->lines, rule->column, record)) {
        if (!rule->counted.empty() && line.value(std::string(rule->counted), json()).is_null())
          continue;
        counted = true;
        short_of = short_of || amount_of(line, rule->figure) < amount_of(line, rule->whole);
      }
      if (!rule->rows.empty()) {
        for (const auto& r : naming_after_push(rule->rows, rule->rows_column, record)) {
          const json status = r.value("status", json());
          short_of = short_of || std::none_of(rule->rows_final.begin(), rule->rows_final.end(),
                                              [&](std::string_view s) { return status == s; });
        }
      }
      if (!counted || !short_of) continue;
      const Refusal refusal{std::string(kStateConflict), std::string(rule->refusal)};
      out.emplace(std::pair{c.table, c.id}, refusal);
      // The rest of the step the move was made in: the goods a receipt or a
      // correction moved with it name the order only by their reference.
      if (c.step.empty()) continue;
      for (const auto& r : changes)
        if (r.step == c.step && r.table != "audit_logs")
          out.emplace(std::pair{r.table, r.id}, refusal);
    }
  }
  with_rows_naming(changes, out);
  return out;
}

void tell_instead(
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>& refusals,
    const std::set<std::pair<std::string, std::string>>& filled,
    const std::pair<std::string, std::string>& key, Refusal refusal) {
  auto [held, made] = refusals.try_emplace(key, refusal.code, refusal.message);
  if (!made && filled.contains(key))
    held->second = {std::move(refusal.code), std::move(refusal.message)};
}

namespace {

// A row of the push that moves the goods of a record's lines: the change,
// the record's life and its id, and whether the row names it through a
// server foreign key (a line its order, not a movement its delivery's).
struct GoodsMove {
  const Change* change;
  const domain::shared::lifecycle::Lifecycle* life;
  std::string record;
  bool by_key = false;
};
bool names_by_key(const std::string& table, std::string_view column, std::string_view parent) {
  const auto keys = persistence::schema::server_foreign_keys_of(table);
  return std::any_of(keys.begin(), keys.end(), [&](const auto& key) {
    return key.column == column && key.parent_table == parent;
  });
}
std::vector<GoodsMove> goods_moves(const std::vector<Change>& changes, const LiveRow& row) {
  namespace lc = domain::shared::lifecycle;
  const AfterPush after_push(changes, row);
  std::vector<GoodsMove> out;
  for (const auto& c : changes) {
    if (!leaves_row_live(c) || !c.data.is_object()) continue;
    for (const auto* life : lc::lifecycles()) {
      // A line whose figure rises above the server's (more shipped).
      for (const auto& held : life->held_back) {
        if (held.table != c.table) continue;
        const auto server = row(c.table, c.id);
        const auto before = server ? amount_of(*server, held.figure) : domain::shared::Decimal();
        const auto record = uuid_member(c.data, std::string(held.column).c_str());
        if (record && amount_of(c.data, held.figure) > before) {
          out.push_back({&c, life, *record, names_by_key(c.table, held.column, life->table)});
          break;
        }
      }
      for (const auto& goods : life->goods) {
        if (goods.table != c.table) continue;
        if (!goods.kind_column.empty() && text_member(c.data, goods.kind_column) != goods.kind)
          continue;
        const auto server = row(c.table, c.id);
        if (goods.state.empty()) {
          // A row the server holds live already moved its goods there.
          if (server) continue;
        } else {
          const auto moving = [&](const json& data) {
            const std::string state = text_member(data, goods.state);
            return std::find(goods.moved.begin(), goods.moved.end(), state) != goods.moved.end();
          };
          if (!moving(c.data) || (server && moving(*server))) continue;
        }
        auto record = uuid_member(c.data, std::string(goods.column).c_str());
        if (record && !goods.through.empty()) {
          const auto via = after_push(goods.through, *record);
          record.reset();
          if (via) record = uuid_member(*via, std::string(goods.through_column).c_str());
        }
        if (record) {
          out.push_back(
              {&c, life, *record,
               goods.through.empty() && names_by_key(c.table, goods.column, life->table)});
          break;
        }
      }
    }
  }
  return out;
}

// Whether the push moves the record on from the state the server holds to
// one its goods move in, by a change built on the server's copy.
bool moved_on(const std::vector<Change>& changes, const domain::shared::lifecycle::Lifecycle& life,
              const std::string& record, const HeldState& server) {
  namespace lc = domain::shared::lifecycle;
  return std::any_of(changes.begin(), changes.end(), [&](const Change& c) {
    if (c.table != life.table || c.id != record || !leaves_row_live(c) || !c.data.is_object() ||
        c.base_version != server.version)
      return false;
    const std::string to = text_member(c.data, life.column);
    return to != server.state && lc::reaches(life, server.state, to) &&
           !lc::moves_no_goods(life, to);
  });
}

}  // namespace

std::set<std::pair<std::string, std::string>> goods_records(const std::vector<Change>& changes,
                                                            const LiveRow& row) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& move : goods_moves(changes, row))
    out.emplace(std::string(move.life->table), move.record);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> goods_refusals(
    const std::vector<Change>& changes,
    const std::function<std::optional<HeldState>(const std::string& table, const std::string& id)>&
        held,
    const LiveRow& row) {
  namespace lc = domain::shared::lifecycle;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  for (const auto& move : goods_moves(changes, row)) {
    const auto server = held(std::string(move.life->table), move.record);
    // A row naming a record the server holds deleted through its key is
    // the parent rule's to refuse (SYNC_PARENT_DELETED), as any child.
    if (!server || (server->deleted && move.by_key)) continue;
    const std::string state = server->deleted ? std::string(lc::kDeleted) : server->state;
    if (!lc::moves_no_goods(*move.life, state)) {
      // A record whose goods move with its own moves alone takes none
      // without one made on the server's copy (a posting made on a draft
      // another device posted and cancelled since).
      if (!move.life->goods_with_moves || server->deleted ||
          moved_on(changes, *move.life, move.record, *server))
        continue;
      out.emplace(
          std::pair{move.change->table, move.change->id},
          Refusal{std::string(kStateConflict),
                  "The server holds this " + std::string(move.life->record) + " " + state +
                      ": another device moved it first, and a " + std::string(move.life->record) +
                      "'s goods move only with its own moves"});
      continue;
    }
    const bool held_back = lc::held_back_from(*move.life, state) != nullptr;
    // A state the record leaves by a move (a draft confirmed) takes the
    // goods of the push that moves it on, built on the server's copy so
    // that it is taken: one device confirmed and then received.
    if (!held_back && moved_on(changes, *move.life, move.record, *server)) continue;
    const std::string record(move.life->record);
    out.emplace(std::pair{move.change->table, move.change->id},
                Refusal{std::string(kStateConflict),
                        "The server holds this " + record + " " + state + ": another device " +
                            (server->deleted ? "deleted it"
                             : held_back     ? "moved it on"
                                             : "changed it") +
                            " first, and no goods of a " + state + " " + record + " are moved"});
  }
  with_rows_naming(changes, out);
  return out;
}

namespace {

using SetFromRule = domain::shared::limits::SetFrom;

// The values of a set-from rule's `per` columns a row names (none where one
// is not an id).
std::optional<std::vector<std::string>> set_from_per(const SetFromRule& rule, const json& data) {
  std::vector<std::string> out;
  for (const auto column : rule.per) {
    const auto value = uuid_member(data, std::string(column).c_str());
    if (!value) return std::nullopt;
    out.push_back(*value);
  }
  return out;
}

// Where a movement stands in the order its device wrote it: its creation
// instant, then its id (a version-7 id grows with time).
std::pair<std::string, std::string> written_at(const json& data, const std::string& id) {
  return {instant_key(text_member(data, "created_at")), id};
}

}  // namespace

std::set<SetFromKey> set_from_keys(const std::vector<Change>& changes) {
  std::set<SetFromKey> out;
  const auto rules = domain::shared::limits::set_from_rules();
  for (std::size_t index = 0; index < rules.size(); ++index) {
    const auto& rule = rules[index];
    for (const auto& c : changes) {
      if (c.table != rule.table && c.table != rule.entry_table) continue;
      if (const auto per = set_from_per(rule, c.data)) out.emplace(index, *per);
    }
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> set_from_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const RowsWhere& rows,
    const HeldVersion& held_version) {
  using domain::shared::Decimal;
  using domain::shared::limits::CountedAgainst;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto rules = domain::shared::limits::set_from_rules();
  const auto number = [](const Decimal& d) { return Decimal::to_text(d.normalized()); };
  // The push's last change of each record, by table and id.
  std::map<std::pair<std::string, std::string>, const Change*> last;
  for (const auto& c : changes) last[{c.table, c.id}] = &c;
  for (std::size_t index = 0; index < rules.size(); ++index) {
    const auto& rule = rules[index];
    const std::string entries(rule.entry_table);
    for (const auto& m : changes) {
      // A movement new to the server, as the push leaves it.
      if (m.table != entries || last.at({m.table, m.id}) != &m || !leaves_row_live(m) ||
          !m.data.is_object() || row(entries, m.id))
        continue;
      if (!rule.entry_kind.empty() && text_member(m.data, rule.entry_kind) != rule.entry_kind_value)
        continue;
      const auto per = set_from_per(rule, m.data);
      const auto difference = decimal_member(m.data, rule.entry_quantity);
      if (!per || !difference) continue;
      // Its record: the values the links give, the push's record holding
      // them, or else the server's.
      std::vector<std::string_view> columns;
      std::vector<std::string> values;
      for (const auto& link : rule.entry) {
        const auto value = link.movement == "id"
                               ? std::optional<std::string>(m.id)
                               : uuid_member(m.data, std::string(link.movement).c_str());
        if (!value) break;
        columns.push_back(link.record);
        values.push_back(*value);
      }
      if (values.size() != rule.entry.size()) continue;
      const auto holds_values = [&](const json& data) {
        for (std::size_t i = 0; i < columns.size(); ++i)
          if (uuid_member(data, std::string(columns[i]).c_str()) != values[i]) return false;
        return true;
      };
      std::optional<std::string> record_id;
      json record;
      bool pushed_record = false;
      // The push's record built on an older copy than the server's, which
      // loses to it.
      bool stale = false;
      for (const auto& c : changes) {
        if (c.table != rule.table || last.at({c.table, c.id}) != &c || !c.data.is_object() ||
            !holds_values(c.data))
          continue;
        record_id = leaves_row_live(c) ? std::optional<std::string>(c.id) : std::nullopt;
        record = c.data;
        pushed_record = true;
        const auto version = held_version(c.table, c.id);
        stale = version && c.base_version < *version;
      }
      // A record naming its movement comes with it.
      const bool names_its_movement =
          std::any_of(rule.entry.begin(), rule.entry.end(),
                      [](const auto& link) { return link.movement == "id"; });
      if (!pushed_record && !names_its_movement) {
        for (auto& [id, data] : rows(rule.table, columns, values)) {
          if (last.contains({std::string(rule.table), id})) continue;
          record_id = id;
          record = std::move(data);
          break;
        }
      }
      if (!record_id) continue;
      // So does a record whose document the push carries built on an older
      // copy than the server's: the document's row loses to the server's
      // and the record goes with it (an order priced again on another device
      // at the price its line held, which the server stores as the line's
      // row was, keeping its version).
      if (pushed_record && !stale && !rule.document_table.empty()) {
        const std::string table(rule.document_table);
        if (const auto document = uuid_member(record, std::string(rule.document_column).c_str());
            document && last.contains({table, *document})) {
          const auto version = held_version(table, *document);
          stale = version && last.at({table, *document})->base_version < *version;
        }
      }
      if (!rule.kind.empty()) {
        std::string kind = text_member(record, rule.kind);
        std::transform(kind.begin(), kind.end(), kind.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        if (kind != rule.kind_value) continue;
      }
      std::optional<Decimal> based_on;
      if (rule.from.empty()) {
        if (const auto balance = decimal_member(record, rule.balance))
          based_on = *balance - *difference;
      } else {
        based_on = decimal_member(record, rule.from);
      }
      if (!based_on) continue;
      // The balance it was set from as the server holds it: its movements
      // as the push leaves them, but for the record's own and those written
      // after it (by its device, pushed with it, or by any device, as the
      // rule counts them).
      std::map<std::string, json> held;
      for (auto& [id, data] : rows(rule.entry_table, rule.per, *per)) held[id] = std::move(data);
      as_pushed(changes, rule.entry_table, held,
                [&](const json& data) { return set_from_per(rule, data) == per; });
      const bool everything = rule.against == CountedAgainst::EverythingHeld;
      const auto own = written_at(m.data, m.id);
      const std::string counted = instant_key(text_member(record, "created_at"));
      Decimal holds;
      for (const auto& [id, data] : held) {
        if (id == m.id) continue;
        if (everything ? last.contains({entries, id}) && written_at(data, id) > own
                       : instant_key(text_member(data, "created_at")) > counted) {
          // A balance that follows its movements was pushed past them.
          if (rule.running) *based_on -= amount_of(data, rule.entry_quantity);
          continue;
        }
        holds += amount_of(data, rule.entry_quantity);
      }
      // Set from the balance the server holds, but on a copy of the record
      // that loses to the server's (its line priced again on another
      // device): taken alone, the movement would move goods the record the
      // server keeps never says it moved.
      if (holds == *based_on && !stale) continue;
      const Refusal refusal{
          std::string(kStateConflict),
          holds == *based_on
              ? domain::shared::limits::set_from_changed_refusal(rule)
              : domain::shared::limits::set_from_refusal(rule, number(*based_on), number(holds))};
      if (pushed_record) out.emplace(std::pair{std::string(rule.table), *record_id}, refusal);
      out.emplace(std::pair{entries, m.id}, refusal);
      // The rest of its document's step: the document as pushed and every
      // movement the push carries for it.
      if (rule.document_table.empty()) continue;
      const auto document = uuid_member(record, std::string(rule.document_column).c_str());
      if (!document) continue;
      const std::string table(rule.document_table);
      if (last.contains({table, *document})) out.emplace(std::pair{table, *document}, refusal);
      for (const auto& link : rule.entry) {
        if (link.record != rule.document_column) continue;
        for (const auto& other : changes)
          if (other.table == entries &&
              uuid_member(other.data, std::string(link.movement).c_str()) == document)
            out.emplace(std::pair{entries, other.id}, refusal);
      }
    }
  }
  with_rows_naming(changes, out);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> takes_back_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const RowsWhere& rows) {
  using domain::shared::Decimal;
  std::map<std::pair<std::string, std::string>, Refusal> out;
  const auto number = [](const Decimal& d) { return Decimal::to_text(d.normalized()); };
  // The push's last change of each record, by table and id.
  std::map<std::pair<std::string, std::string>, const Change*> last;
  for (const auto& c : changes) last[{c.table, c.id}] = &c;
  for (const auto& rule : domain::shared::limits::takes_back_rules()) {
    const std::string entries(rule.entry_table);
    for (const auto& c : changes) {
      // A move of a record the server holds elsewhere, as the push leaves it.
      if (c.table != rule.table || last.at({c.table, c.id}) != &c || !leaves_row_live(c) ||
          text_member(c.data, rule.state) != rule.to)
        continue;
      const auto held = row(c.table, c.id);
      if (!held || text_member(*held, rule.state) == rule.to) continue;
      std::vector<const Change*> moved;  // the push's movements of the record
      for (const auto& m : changes)
        if (m.table == entries && last.at({m.table, m.id}) == &m && leaves_row_live(m) &&
            text_member(m.data, rule.reference_type_column) == rule.reference_type &&
            lower_uuid(text_member(m.data, rule.reference_column)) == c.id)
          moved.push_back(&m);
      std::optional<std::string> refused;
      for (const Change* m : moved) {
        const auto quantity = decimal_member(m->data, rule.quantity);
        if (text_member(m->data, rule.kind_column) != rule.kind || !quantity ||
            !quantity->is_negative() || row(entries, m->id))
          continue;
        std::vector<std::string> per;
        for (const auto column : rule.per) per.push_back(text_member(m->data, column));
        // The stock as the server holds it, with the movements of it its
        // device wrote before this one.
        std::map<std::string, Decimal> stock;
        for (const auto& [id, data] : rows(entries, rule.per, per))
          stock[id] = decimal_member(data, rule.quantity).value_or(Decimal());
        for (const auto& [key, p] : last) {
          if (key.first != entries || p == m ||
              written_at(p->data, p->id) >= written_at(m->data, m->id))
            continue;
          bool of_stock = true;
          for (std::size_t i = 0; i < rule.per.size() && of_stock; ++i)
            of_stock = text_member(p->data, rule.per[i]) == per[i];
          if (!of_stock) continue;
          if (leaves_row_live(*p)) {
            stock[p->id] = decimal_member(p->data, rule.quantity).value_or(Decimal());
          } else {
            stock.erase(p->id);
          }
        }
        Decimal there;
        for (const auto& [id, q] : stock) there += q;
        if (there + *quantity < Decimal()) {
          refused = domain::shared::limits::takes_back_refusal(rule, number(quantity->negated()),
                                                               number(there));
          break;
        }
      }
      if (!refused) continue;
      const Refusal refusal{std::string(kStateConflict), *refused};
      out.emplace(std::pair{c.table, c.id}, refusal);
      for (const Change* m : moved) out.emplace(std::pair{m->table, m->id}, refusal);
    }
  }
  with_rows_naming(changes, out);
  return out;
}

namespace {

// What the rows of a paid-once rule linked to `item` add up to (their
// amount, less where their kind is the rule's `less`) as the push leaves
// them: the server's live rows naming it, the push's last change of each
// row (`pushed`) standing in for the server's copy, but for those it
// passes over (`passed_over`: rows the server does not take from it),
// whose copy on the server stands.
domain::shared::Decimal paid_once_linked_sum(
    const domain::shared::limits::PaidOnce& rule, const RowsNaming& naming,
    const std::map<std::string, const Change*>& pushed, const std::string& item,
    const std::function<bool(const std::string& id)>& passed_over) {
  using domain::shared::Decimal;
  const std::string link_column(rule.link);
  std::map<std::string, json> linked;
  for (auto& [id, data] : naming(rule.table, rule.link, item)) linked[id] = std::move(data);
  for (const auto& [id, c] : pushed) {
    if (passed_over(id)) continue;
    linked.erase(id);
    if (leaves_row_live(*c) &&
        uuid_member(c->data, link_column.c_str()) == std::optional<std::string>(item))
      linked[id] = c->data;
  }
  Decimal sum;
  for (const auto& [id, data] : linked) {
    const Decimal amount = amount_of(data, rule.amount);
    sum = !rule.kind.empty() && text_member(data, rule.kind) == rule.less ? sum - amount
                                                                          : sum + amount;
  }
  return sum;
}

// Each run the push pays that the server holds unpaid or not at all
// (`passed_over`, when set, leaving out rows of the push the caller does not
// count), with the server's copy of it and its items as the push leaves
// them: the server's, each overlaid by the push's live change of it.
template <class Each>
void for_each_run_paid(const domain::shared::limits::PaidOnce& rule,
                       const std::vector<Change>& changes, const LiveRow& row,
                       const RowsNaming& naming,
                       const std::function<bool(const Change&)>& passed_over, Each&& each) {
  const std::string step_column(rule.step_column);
  const auto counted = [&](const Change& c) {
    return leaves_row_live(c) && !(passed_over && passed_over(c));
  };
  for (const auto& m : changes) {
    if (m.table != rule.step_table || !counted(m) ||
        text_member(m.data, rule.status) != rule.paid_value)
      continue;
    const auto held = row(rule.step_table, m.id);
    if (held && text_member(*held, rule.status) == rule.paid_value) continue;
    std::map<std::string, json> items;
    for (auto& [id, data] : naming(rule.link_table, rule.step_column, m.id))
      items[id] = std::move(data);
    // An item the push deletes (an employee taken off the run) pays
    // nothing, whatever the server's copy of it says.
    for (const auto& c : changes) {
      if (c.table != rule.link_table || (passed_over && passed_over(c))) continue;
      if (!leaves_row_live(c))
        items.erase(c.id);
      else if (uuid_member(c.data, step_column.c_str()) == std::optional<std::string>(m.id))
        items[c.id] = c.data;
    }
    each(m, held, items);
  }
}

}  // namespace

std::set<std::pair<std::size_t, std::string>> paid_once_keys(const std::vector<Change>& changes) {
  std::set<std::pair<std::size_t, std::string>> out;
  const auto rules = domain::shared::limits::paid_once_rules();
  for (std::size_t index = 0; index < rules.size(); ++index)
    for (const auto& c : changes)
      if (c.table == rules[index].table && leaves_row_live(c) &&
          uuid_member(c.data, std::string(rules[index].link).c_str()))
        out.emplace(index, c.id);
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> paid_once_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const RowsNaming& naming) {
  std::map<std::pair<std::string, std::string>, Refusal> out;
  for (const auto& rule : domain::shared::limits::paid_once_rules()) {
    const std::string link_column(rule.link);
    const Refusal refusal{std::string(kLimitConflict), std::string(rule.refusal)};
    // The push's last change of each linking row, and those of them that
    // link a row the server holds linked to another item. One the push
    // refuses on another count (an entry earned by a delivery the server
    // never took) no other run paid: the payment it leaves short is
    // `paid_short_refusals`' to judge, once every rule has spoken.
    std::map<std::string, const Change*> pushed;
    for (const auto& c : changes)
      if (c.table == rule.table) pushed[c.id] = &c;
    std::set<std::string> taken_elsewhere;
    for (const auto& [id, c] : pushed) {
      if (!leaves_row_live(*c)) continue;
      const auto link = uuid_member(c->data, link_column.c_str());
      if (!link) continue;
      const auto held = row(rule.table, id);
      const auto held_link =
          held ? uuid_member(*held, link_column.c_str()) : std::optional<std::string>();
      if (!held_link || *held_link == *link) continue;
      taken_elsewhere.insert(id);
      out.emplace(std::pair{c->table, id}, refusal);
    }
    // What the rows linked to an item add up to, as the push leaves them.
    const auto linked_sum = [&](const std::string& item) {
      return paid_once_linked_sum(rule, naming, pushed, item, [&](const std::string& id) {
        return taken_elsewhere.contains(id);
      });
    };
    // A record the server holds paid already, another device's payment of
    // it first: a payment of it made apart on another copy links rows of
    // its own to its items where they are not the first payment's (each
    // device recovering of the advances it holds outstanding, one of them
    // cancelled on the other), and would pay the item twice. A link new to
    // the server that leaves an item of such a record paying other than
    // what the rows linked to it add up to is refused, and the push's row
    // of the record with it, which takes the rest of its step along; the
    // device that paid first sending its payment again links nothing new.
    for (const auto& [id, c] : pushed) {
      if (taken_elsewhere.contains(id) || !leaves_row_live(*c)) continue;
      const auto link = uuid_member(c->data, link_column.c_str());
      if (!link) continue;
      const auto held = row(rule.table, id);
      if (held && uuid_member(*held, link_column.c_str()) == link) continue;
      const auto item = row(rule.link_table, *link);
      if (!item) continue;
      const auto record = uuid_member(*item, std::string(rule.step_column).c_str());
      if (!record) continue;
      const auto paying = row(rule.step_table, *record);
      if (!paying || text_member(*paying, rule.status) != rule.paid_value ||
          amount_of(*item, rule.paid) == linked_sum(*link))
        continue;
      const Refusal first{std::string(kLimitConflict), std::string(rule.paid_first_refusal)};
      out.emplace(std::pair{c->table, id}, first);
      const auto step = std::find_if(changes.begin(), changes.end(), [&](const Change& m) {
        return m.table == rule.step_table && m.id == *record && leaves_row_live(m);
      });
      if (step != changes.end()) out.emplace(std::pair{step->table, step->id}, first);
    }
    // A record new to the server is judged by its links alone; one it
    // holds in another state by what its items pay too (a run whose
    // payment is sent again without the entries it linked).
    for_each_run_paid(rule, changes, row, naming, nullptr,
                      [&](const Change& m, const std::optional<json>& held,
                          const std::map<std::string, json>& items) {
                        for (const auto& [item, data] : items) {
                          const bool taken = std::any_of(
                              taken_elsewhere.begin(), taken_elsewhere.end(),
                              [&](const std::string& id) {
                                return uuid_member(pushed.at(id)->data, link_column.c_str()) ==
                                       std::optional<std::string>(item);
                              });
                          if (!taken && (!held || amount_of(data, rule.paid) == linked_sum(item)))
                            continue;
                          out.emplace(std::pair{m.table, m.id}, refusal);
                          break;
                        }
                      });
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> paid_short_refusals(
    const std::vector<Change>& changes, const std::string& device, const LiveRow& row,
    const RowsNaming& naming, const std::function<bool(const Change&)>& left_out,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held_write) {
  using Key = std::pair<std::string, std::string>;
  std::map<Key, Refusal> out;
  // Only a push paying a record is judged.
  const auto rules = domain::shared::limits::paid_once_rules();
  if (std::none_of(changes.begin(), changes.end(), [&](const Change& c) {
        return leaves_row_live(c) && std::any_of(rules.begin(), rules.end(), [&](const auto& r) {
                 return c.table == r.step_table && text_member(c.data, r.status) == r.paid_value;
               });
      }))
    return out;
  // The push's rows the server does not take with this push (`not_taken`:
  // those left out, those its copy wins over, and those naming one of them
  // it does not hold either, an entry of an order whose number another
  // order holds), a linking row among them that names a record the server
  // holds not at all and the push does not carry either (a salesman's
  // assignment refused at an earlier push).
  std::set<Key> carried;
  for (const auto& c : changes) carried.emplace(c.table, c.id);
  const auto names_a_record_held_nowhere = [&](const Change& c) {
    if (!c.data.is_object() ||
        std::none_of(rules.begin(), rules.end(), [&](const auto& r) { return r.table == c.table; }))
      return false;
    for (const auto& key : persistence::schema::server_foreign_keys_of(c.table)) {
      if (key.parent_column != "id" || key.parent_table == "tenants" || key.parent_table == "users")
        continue;
      const std::string parent = lower_uuid(text_member(c.data, std::string(key.column)));
      if (parent.empty() || carried.contains({std::string(key.parent_table), parent}) ||
          held_write(std::string(key.parent_table), parent))
        continue;
      return true;
    }
    return false;
  };
  const std::set<Key> gone = not_taken(
      changes, device,
      [&](const Change& c) { return left_out(c) || names_a_record_held_nowhere(c); }, held_write);
  for (const auto& rule : rules) {
    if (rule.short_refusal.empty()) continue;
    // The push's last change of each linking row.
    std::map<std::string, const Change*> pushed;
    for (const auto& c : changes)
      if (c.table == rule.table) pushed[c.id] = &c;
    // What the rows linked to an item add up to as the push leaves them,
    // the server's copy standing for a row it does not take.
    const auto linked_sum = [&](const std::string& item) {
      return paid_once_linked_sum(rule, naming, pushed, item, [&](const std::string& id) {
        return gone.contains({std::string(rule.table), id});
      });
    };
    const auto is_gone = [&](const Change& c) { return gone.contains({c.table, c.id}); };
    for_each_run_paid(
        rule, changes, row, naming, is_gone,
        [&](const Change& m, const std::optional<json>&, const std::map<std::string, json>& items) {
          for (const auto& [item, data] : items) {
            // Every item is judged, not only one a row of this push the
            // server does not take links: a row of the pay step refused at
            // an earlier push (an entry earned by a delivery another device
            // moved on first, kept in review) is not sent with the step
            // again, and the step's rows come without it.
            if (amount_of(data, rule.paid) == linked_sum(item)) continue;
            out.emplace(Key{m.table, m.id},
                        Refusal{std::string(kLimitConflict), std::string(rule.short_refusal)});
            break;
          }
        });
  }
  std::erase_if(out, [&](const auto& entry) { return !carried.contains(entry.first); });
  return out;
}

namespace {

// A step of a push's refused rows: its name and its rows.
struct RefusedStep {
  std::string step_id;
  std::set<std::pair<std::string, std::string>> rows;
};

// The steps of a push's refused rows (`steps`: the rows the rules refused
// by refusal, code and text), by row: the rows refused together with one
// refusal, with every row refused with the same code that names one of them
// or that one of them names (a damage case's order line, refused in words of
// its own with the case's rows), are one step, which a device retries
// together and the server takes only together; two rows or more. Named by
// the change id of its first row in the push, one of its own.
std::map<std::pair<std::string, std::string>, RefusedStep> refused_step_members(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, const Change*>& pushed,
    const std::map<std::pair<std::string, std::string>,
                   std::set<std::pair<std::string, std::string>>>& steps,
    const std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>&
        refusals) {
  using Key = std::pair<std::string, std::string>;
  std::map<Key, Key> joined;
  std::map<std::string, Key> by_id;
  for (const auto& [refusal, rows] : steps)
    for (const auto& row : rows) {
      joined[row] = row;
      by_id.emplace(row.second, row);
    }
  const std::function<Key(const Key&)> root = [&](const Key& k) {
    Key& up = joined.at(k);
    if (up != k) up = root(up);
    return up;
  };
  const auto join = [&](const Key& x, const Key& y) { joined[root(x)] = root(y); };
  for (const auto& [refusal, rows] : steps) {
    for (const auto& key : rows) {
      if (key != *rows.begin()) join(key, *rows.begin());
      const Change& c = *pushed.at(key);
      if (!c.data.is_object()) continue;
      for (const auto& [column, value] : c.data.items()) {
        if (!value.is_string()) continue;
        const auto other = by_id.find(value.get<std::string>());
        if (other == by_id.end() || other->second == key ||
            refusals.at(other->second).first != refusal.first)
          continue;
        join(key, other->second);
      }
    }
  }
  std::map<Key, std::set<Key>> together;
  for (const auto& [key, up] : joined) together[root(key)].insert(key);
  std::map<Key, RefusedStep> out;
  for (auto& [up, rows] : together) {
    if (rows.size() < 2) continue;
    std::string step_id;
    for (const auto& c : changes)
      if (rows.contains(Key{c.table, c.id})) {
        step_id = c.change_id;
        break;
      }
    for (const auto& key : rows) out[key] = {step_id, rows};
  }
  return out;
}

}  // namespace

NamedSteps hold_refused_steps(
    const std::vector<Change>& changes, const std::set<std::pair<std::string, std::string>>& given,
    const std::set<std::pair<std::string, std::string>>& let_go,
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>& refusals,
    const HeldVersion& held_version, RefusedPieces& kept) {
  using Key = std::pair<std::string, std::string>;
  // The push's last change of each record.
  std::map<Key, const Change*> pushed;
  for (const auto& c : changes)
    if (c.table != "audit_logs") pushed[{c.table, c.id}] = &c;
  // The steps the rules refused in this push: their rows by refusal.
  std::map<std::pair<std::string, std::string>, std::set<Key>> steps;
  for (const auto& [key, change] : pushed) {
    const auto it = refusals.find(key);
    if (it == refusals.end() || given.contains(key)) continue;
    steps[it->second].insert(key);
  }
  // The same change as refused: its number aside, which the device redraws
  // for a create whose number the server gave another record meanwhile; on
  // the base it was refused on, or on a server copy of the record.
  const auto as_refused = [&](const Change& c, const RefusedPiece& piece) {
    const bool on_copy =
        (piece.server_version && c.base_version == *piece.server_version) ||
        (held_version && held_version(c.table, c.id) == std::optional(c.base_version));
    if (c.base_version != piece.base_version && !on_copy) return false;
    if (!c.data.is_object() || !piece.data.is_object()) return c.data == piece.data;
    json now = c.data;
    json was = piece.data;
    if (const auto number = number_column(c.table)) {
      now.erase(std::string(*number));
      was.erase(std::string(*number));
    }
    return same_content(std::move(now), std::move(was));
  };
  // record -> the step it is refused as one row of in this push, and the
  // refusal's code.
  std::map<Key, NamedStep> named;
  // The records refused again only for the step they were held with.
  std::map<Key, RefusedPiece> held_again;
  for (const auto& [key, change] : pushed) {
    const auto held = kept.find(key);
    if (held == kept.end()) continue;
    if (!as_refused(*change, held->second) || let_go.contains(key)) {
      kept.erase(held);
      continue;
    }
    // Refused again in this push in the same words' kind (a line sent alone
    // still saying what the refused step's case raised it by): it is still
    // a row of the held step, answered with its first words.
    if (const auto again = refusals.find(key); again != refusals.end()) {
      if (again->second.first != held->second.refusal.code) continue;
      again->second.second = held->second.refusal.message;
      named[key] = {held->second.step_id, held->second.refusal.code};
      continue;
    }
    const bool whole = std::all_of(held->second.step.begin(), held->second.step.end(),
                                   [&](const Key& other) { return pushed.contains(other); });
    if (whole) {
      kept.erase(held);
      continue;
    }
    refusals[key] = {held->second.refusal.code, held->second.refusal.message};
    named[key] = {held->second.step_id, held->second.refusal.code};
    held_again.emplace(key, held->second);
  }
  // A line or charge held so takes the push's row of its document along, and
  // the rows naming that, as a line a rule refuses does: the document's row
  // sent changed beside it is judged afresh, and taken alone it would keep a
  // total made of the line the server does not take (an order saved again
  // with a new customer over a repricing held back, its total 45 over a line
  // of 36). So does an item of a record written in the record's own steps
  // under a within rule (a purchase return's line): taken alone, the record
  // would stand without it, a return completed listing nothing with the
  // goods its completion took out.
  {
    std::map<Key, Refusal> along;
    for (const auto& [key, piece] : held_again) {
      const Change& c = *pushed.at(key);
      if (!c.data.is_object()) continue;
      std::optional<Key> document;
      if (const auto* line = persistence::schema::totalled_line_of(c.table)) {
        document = Key{std::string(line->parent_table),
                       lower_uuid(text_member(c.data, line->parent_column))};
      } else if (const auto* rule = domain::shared::limits::within_rule_of(c.table);
                 rule != nullptr && !rule->lives_on && rule->step_table.empty()) {
        document = Key{std::string(rule->parent_table),
                       lower_uuid(text_member(c.data, rule->item_parent))};
      }
      if (document && pushed.contains(*document) && !refusals.contains(*document))
        along.emplace(*document, piece.refusal);
    }
    with_rows_naming(changes, along);
    for (const auto& [key, refusal] : along) {
      if (refusals.contains(key) || !pushed.contains(key)) continue;
      refusals[key] = {refusal.code, refusal.message};
      const auto source = std::find_if(held_again.begin(), held_again.end(), [&](const auto& h) {
        return h.second.refusal.code == refusal.code && h.second.refusal.message == refusal.message;
      });
      if (source != held_again.end()) named[key] = {source->second.step_id, refusal.code};
    }
  }
  // The steps the push's refused rows are refused as rows of, named and
  // held alike: what a device retries together is what the server takes
  // only together, each row of it held with its own refusal (the order line
  // refused in words of its own with a damage case's rows is held too).
  for (const auto& [key, step] : refused_step_members(changes, pushed, steps, refusals)) {
    const auto& refusal = refusals.at(key);
    named[key] = {step.step_id, refusal.first};
    const Change& c = *pushed.at(key);
    RefusedPiece piece{{refusal.first, refusal.second},
                       c.base_version,
                       held_version ? held_version(c.table, c.id) : std::nullopt,
                       c.data,
                       step.rows,
                       step.step_id};
    piece.step.erase(key);
    kept.insert_or_assign(key, std::move(piece));
  }
  NamedSteps out;
  for (const auto& c : changes)
    if (const auto it = named.find({c.table, c.id}); it != named.end())
      out.emplace(c.change_id, it->second);
  return out;
}

void name_refused_step(json& result, const NamedSteps& named) {
  if (!result.is_object() || result.value("status", json()) != "error") return;
  const auto change_id = result.find("change_id");
  if (change_id == result.end() || !change_id->is_string()) return;
  const auto it = named.find(change_id->get<std::string>());
  if (it == named.end()) return;
  auto error = result.find("error");
  if (error == result.end() || !error->is_object() ||
      error->value("code", json()) != it->second.code)
    return;
  (*error)["step"] = it->second.step_id;
}

std::map<std::size_t, StepAudit> audit_rows_of_steps(const json& changes,
                                                     const std::string& tenant_id) {
  std::map<std::size_t, StepAudit> out;
  if (!changes.is_array()) return out;
  // The steps holding a row other than an audit row, whatever its form.
  std::set<std::string> with_others;
  for (std::size_t index = 0; index < changes.size(); ++index) {
    const json& change = changes[index];
    if (!change.is_object()) continue;
    const auto step = change.find("step");
    if (step == change.end() || !step->is_string() || step->get_ref<const std::string&>().empty())
      continue;
    if (change.value("table", json()) != "audit_logs") {
      with_others.insert(step->get<std::string>());
      continue;
    }
    const auto change_id = change_id_of(change);
    if (!change_id) continue;
    const auto checked = check_change(change, *change_id, tenant_id);
    const auto* c = std::get_if<Change>(&checked);
    if (c == nullptr) continue;
    out.emplace(index, StepAudit{c->step, c->change_id, c->id});
  }
  std::erase_if(out, [&](const auto& entry) { return !with_others.contains(entry.second.step); });
  return out;
}

namespace {

// Whether a change answered SYNC_CONFLICT stands all the same, as its device
// takes the answer: the server's copy of a computed row (one any device
// computes alike) that the change creates, or deletes where the server holds
// it deleted too, or a copy holding every column the change updates as it
// was pushed (its version and time stamps apart), each column read as the
// device reads it (sync_outbox/column_text.hpp).
bool conflict_holds_the_change(const json& change, const json& result) {
  if (result.value("status", json()) != "conflict") return false;
  const auto server = result.find("server_row");
  if (server == result.end() || !server->is_object() || !server->contains("tenant_id"))
    return false;
  const std::string action = change.value("action", std::string());
  const std::string table = change.value("table", std::string());
  const auto id = domain::shared::Uuid::parse(change.value("id", std::string()));
  const auto deleted = server->find("deleted_at");
  const bool held_deleted = deleted != server->end() && !deleted->is_null();
  if (action == "create" || action == "delete") {
    if (!id || !persistence::schema::is_computed_row(table, id.value())) return false;
    const auto server_id = domain::shared::Uuid::parse(server->value("id", std::string()));
    if (!server_id || server_id.value() != id.value()) return false;
    return action == "create" || (deleted != server->end() && deleted->is_string());
  }
  const auto data = change.find("data");
  if (action != "update" || data == change.end() || !data->is_object() || held_deleted)
    return false;
  for (const auto& [column, value] : data->items()) {
    if (column == "version" || column == "updated_at" || column == "created_at") continue;
    const auto held = server->find(column);
    if (persistence::local::sync_outbox::column_text(value) !=
        persistence::local::sync_outbox::column_text(held == server->end() ? json() : *held))
      return false;
  }
  return true;
}

}  // namespace

std::optional<json> refused_with_its_step(const json& changes, const std::vector<json>& results,
                                          std::size_t index, const StepAudit& audit) {
  // The refusal the audit row takes: the first of its step's rows refused as
  // one row of a step the server holds refused (a rule's, which takes the
  // step's rows along), else the first refused. A refusal the device settles
  // by itself holds nothing back: a number drawn again (the step sent again
  // renumbered) and points given back by its own reconcile.
  std::optional<std::size_t> first;
  std::optional<std::size_t> named;
  const auto code_of = [&](std::size_t at) {
    const auto error = results[at].find("error");
    return error != results[at].end() && error->is_object() && error->contains("code") &&
                   (*error)["code"].is_string()
               ? (*error)["code"].get<std::string>()
               : std::string();
  };
  for (std::size_t other = 0; other < changes.size() && other < results.size(); ++other) {
    const json& change = changes[other];
    if (other == index || !change.is_object() || change.value("table", json()) == "audit_logs" ||
        change.value("step", json()) != json(audit.step))
      continue;
    const json& result = results[other];
    if (!result.is_object() || result.value("status", json()) == "accepted" ||
        conflict_holds_the_change(change, result))
      continue;
    const std::string code = code_of(other);
    if (code == kStepWaiting || code == "SYNC_DUPLICATE_NUMBER" || code == "SYNC_BALANCE_CONFLICT")
      continue;
    if (!first) first = other;
    const auto error = result.find("error");
    if (!named && error != result.end() && error->is_object() &&
        error->value("step", json()).is_string())
      named = other;
  }
  if (!first) return std::nullopt;
  if (named) first = named;
  const json error = results[*first].value("error", json::object());
  const auto message = error.find("message");
  const auto step = error.find("step");
  const std::string code = code_of(*first);
  json answer = error_result(index, audit.change_id, code.empty() ? "SYNC_ERROR" : code,
                             message != error.end() && message->is_string()
                                 ? message->get<std::string>()
                                 : std::string("The rest of its step was refused"));
  answer["error"]["step"] =
      step != error.end() && step->is_string() ? step->get<std::string>() : audit.step;
  return answer;
}

UnappliedSteps unapplied_steps(const json& changes, const std::vector<json>& results,
                               const std::string& tenant_id,
                               const std::function<bool(std::size_t)>& judged,
                               const std::function<bool(std::size_t)>& written_now) {
  UnappliedSteps out;
  if (!changes.is_array()) return out;
  const auto step_of = [&](std::size_t index) -> std::string {
    const json& change = changes[index];
    if (!change.is_object() || change.value("table", json()) == "audit_logs") return {};
    const auto step = change.find("step");
    return step != change.end() && step->is_string() ? step->get<std::string>() : std::string();
  };
  const auto error_of = [&](std::size_t index) -> const json* {
    if (index >= results.size() || !results[index].is_object() ||
        results[index].value("status", json()) != "error")
      return nullptr;
    const auto error = results[index].find("error");
    return error != results[index].end() && error->is_object() ? &*error : nullptr;
  };
  // The rows of each step the store could not write, and those it wrote.
  std::map<std::string, std::vector<std::size_t>> failed_in;
  std::map<std::string, std::vector<std::size_t>> written_in;
  for (std::size_t index = 0; index < changes.size() && index < results.size(); ++index) {
    const std::string step = step_of(index);
    if (step.empty()) continue;
    if (results[index].is_object() && results[index].value("status", json()) == "accepted") {
      if (written_now(index)) written_in[step].push_back(index);
      continue;
    }
    const json* error = error_of(index);
    if (error == nullptr || judged(index)) continue;
    const std::string code = error->value("code", std::string());
    if (code == kStepWaiting || code == "SYNC_DUPLICATE_NUMBER" || code == "SYNC_BALANCE_CONFLICT")
      continue;
    failed_in[step].push_back(index);
  }
  for (const auto& [step, failed] : failed_in) {
    const auto written = written_in.find(step);
    if (written == written_in.end()) continue;
    const json& first = *error_of(failed.front());
    const Refusal refusal{first.value("code", std::string("SYNC_APPLY_FAILED")),
                          first.value("message", std::string("The rest of its step failed"))};
    for (const std::size_t index : failed) {
      out.failed.emplace(index, results[index]);
      if (const auto change_id = change_id_of(changes[index]))
        out.named[*change_id] = {step, error_of(index)->value("code", std::string())};
    }
    for (const std::size_t index : written->second) {
      const auto change_id = change_id_of(changes[index]);
      if (!change_id) continue;
      const auto checked = check_change(changes[index], *change_id, tenant_id);
      const auto* c = std::get_if<Change>(&checked);
      if (c == nullptr) continue;
      out.refusals.try_emplace(std::pair{c->table, c->id}, refusal);
      out.named[*change_id] = {step, refusal.code};
    }
  }
  return out;
}

namespace {

// A figure of a row as a decimal; none when the row holds none the store
// can read (a column's to refuse, or a row of a build that wrote none).
std::optional<domain::shared::Decimal> figure_of(const json& data, std::string_view column) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(std::string(column));
  if (it == data.end() || it->is_null()) return std::nullopt;
  const auto parsed = domain::shared::Decimal::from_json(*it);
  if (!parsed) return std::nullopt;
  return parsed.value();
}

// A truth value as either store holds it (true, 1, "true", "1").
std::optional<bool> truth_of(const json& data, std::string_view column) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(std::string(column));
  if (it == data.end() || it->is_null()) return std::nullopt;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number_integer()) return it->get<std::int64_t>() != 0;
  if (it->is_string()) {
    const auto& text = it->get_ref<const std::string&>();
    if (text == "true" || text == "1" || text == "t") return true;
    if (text == "false" || text == "0" || text == "f") return false;
  }
  return std::nullopt;
}

// One line as domain::trading::line_sums works it.
struct SummedLine {
  domain::shared::Decimal stock_quantity;
  domain::shared::Decimal unit_price;
  std::optional<domain::trading::UnitEntry> entered;
  domain::shared::Decimal tax_rate;
  domain::shared::Decimal discount_rate;
};

// A stored line's own figures; none when it holds a quantity or price the
// store cannot read, which is not judged.
std::optional<SummedLine> summed_line_of(const json& line) {
  using domain::shared::Decimal;
  const auto quantity = figure_of(line, "stock_quantity");
  const auto price = figure_of(line, "unit_price");
  if (!quantity || !price) return std::nullopt;
  return SummedLine{*quantity, *price,
                    domain::trading::unit_entry_of(figure_of(line, "entered_quantity"),
                                                   figure_of(line, "entered_price")),
                    figure_of(line, "tax_rate").value_or(Decimal()),
                    figure_of(line, "discount_rate").value_or(Decimal())};
}

// The figure a line of `line`'s table holds and the one its own quantity,
// price and discount make (domain::trading::line_figures, as its save
// writes it), when they differ; none when they agree, the line's figure is
// not made of its own columns, or it holds one the store cannot read.
std::optional<std::pair<domain::shared::Decimal, domain::shared::Decimal>> line_figure_differs(
    const persistence::schema::TotalledLine& line, const json& data) {
  if (!persistence::schema::figure_made_of_its_own(line)) return std::nullopt;
  const auto held = figure_of(data, line.figure);
  const auto one = summed_line_of(data);
  if (!held || !one) return std::nullopt;
  const auto made = domain::trading::line_figures(one->stock_quantity, one->unit_price,
                                                  one->entered, one->tax_rate, one->discount_rate)
                        .line_total;
  if ((*held <=> made) == 0) return std::nullopt;
  return std::pair{*held, made};
}

// The stored sums a document's row holds (column -> figure) and those its
// lines and charges make, in the declaration's columns; none when a row
// holds a figure the store cannot read, which is not judged.
struct MadeSums {
  std::vector<std::pair<std::string_view, domain::shared::Decimal>> held;
  std::vector<std::pair<std::string_view, domain::shared::Decimal>> made;
};
std::optional<MadeSums> made_sums(const persistence::schema::TotalledDocument& document,
                                  const json& row, const std::vector<json>& lines,
                                  const std::vector<json>& charges) {
  namespace dt = domain::trading;
  using domain::shared::Decimal;
  using persistence::schema::DocumentSums;
  MadeSums out;
  const auto held = [&](std::string_view column) {
    const auto value = figure_of(row, column);
    if (value) out.held.emplace_back(column, *value);
    return value.has_value();
  };
  if (document.sums == DocumentSums::LineTotals) {
    if (!held("refund_total")) return std::nullopt;
    Decimal total;
    for (const auto& line : lines) {
      const auto line_total = figure_of(line, "line_total");
      if (!line_total) return std::nullopt;
      total += *line_total;
    }
    out.made.emplace_back("refund_total", total);
    return out;
  }
  const bool shipped = document.sums != DocumentSums::Charged;
  const bool charged = document.sums != DocumentSums::Shipped;
  for (const auto column : {"subtotal", "discount_amount", "tax_amount"})
    if (!held(column)) return std::nullopt;
  if (document.sums == DocumentSums::ChargedAndShipped && !held("shipping_amount"))
    return std::nullopt;
  if (!held("total_amount")) return std::nullopt;
  std::vector<SummedLine> summed;
  for (const auto& line : lines) {
    const auto one = summed_line_of(line);
    if (!one) return std::nullopt;
    summed.push_back(*one);
  }
  const auto sums = dt::line_sums(summed);
  const Decimal shipping =
      shipped ? figure_of(row, "shipping_amount").value_or(Decimal()) : Decimal();
  if (!charged) {
    const auto amounts = dt::purchase_amounts(sums, shipping);
    out.made = {{"subtotal", amounts.subtotal},
                {"discount_amount", amounts.discount_amount},
                {"tax_amount", amounts.tax_amount},
                {"total_amount", amounts.total_amount}};
    return out;
  }
  std::vector<dt::ChargeLine> charge_lines;
  for (const auto& charge : charges) {
    const auto kind = domain::shared::from_text_exact<domain::shared::ChargeKind>(
        text_member(charge, "charge_kind"));
    const auto amount = figure_of(charge, "amount");
    const std::string billed = text_member(charge, "billed_to");
    if (!kind || !amount || (billed != "company" && billed != "customer")) return std::nullopt;
    charge_lines.push_back(
        {*kind, *amount, truth_of(charge, "taxable").value_or(false), billed == "company"});
  }
  const auto amounts = dt::document_amounts(sums, dt::charge_totals(charge_lines), shipping);
  out.made = {{"subtotal", dt::stored_amount(amounts.subtotal)},
              {"discount_amount", dt::stored_amount(amounts.discount_amount)},
              {"tax_amount", dt::stored_amount(amounts.tax_amount)}};
  if (shipped) out.made.emplace_back("shipping_amount", dt::stored_amount(amounts.shipping_amount));
  out.made.emplace_back("total_amount", dt::stored_amount(amounts.total_amount));
  return out;
}

// The first of the document's stored sums its lines do not make: (column,
// held, made); none when they all agree.
std::optional<std::tuple<std::string_view, domain::shared::Decimal, domain::shared::Decimal>>
sums_differ(const MadeSums& sums) {
  for (const auto& [column, made] : sums.made)
    for (const auto& [held_column, held] : sums.held)
      if (held_column == column && (held <=> made) != 0) return std::tuple{column, held, made};
  return std::nullopt;
}

}  // namespace

std::set<std::pair<std::string, std::string>> lines_total_records(
    const std::vector<Change>& changes, const LiveRow& row) {
  namespace schema = persistence::schema;
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : changes) {
    if (schema::totalled_document_of(c.table) != nullptr) {
      out.emplace(c.table, c.id);
      continue;
    }
    const auto* line = schema::totalled_line_of(c.table);
    if (line == nullptr || schema::totalled_document_of(line->parent_table) == nullptr) continue;
    const std::string column(line->parent_column);
    if (const auto parent = uuid_member(c.data, column.c_str()))
      out.emplace(std::string(line->parent_table), *parent);
    if (const auto held = row(c.table, c.id))
      if (const auto parent = uuid_member(*held, column.c_str()))
        out.emplace(std::string(line->parent_table), *parent);
  }
  return out;
}

std::map<std::pair<std::string, std::string>, Refusal> lines_total_refusals(
    const std::vector<Change>& changes, const std::string& device, const LiveRow& row,
    const RowsNaming& naming, const std::function<bool(const Change&)>& left_out,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held_write) {
  namespace schema = persistence::schema;
  using Key = std::pair<std::string, std::string>;
  std::map<Key, Refusal> out;
  // The push's changes the server writes, as it writes them in the push's
  // order: none left out, and none built on another copy than the one it
  // holds then (answered SYNC_CONFLICT, its own copy standing), but the
  // device's own change sent again on the base it last wrote. Each
  // record's last such change.
  struct Written {
    std::int64_t version = 0;
    std::string device;
    std::int64_t base = 0;
  };
  std::map<Key, std::optional<Written>> writes;
  std::map<Key, const Change*> taken;
  std::int64_t next = -1;
  for (const auto& c : changes) {
    const Key key{c.table, c.id};
    if (!schema::totalled_document_of(c.table) && !schema::totalled_line_of(c.table)) continue;
    if (left_out(c)) continue;
    auto write = writes.find(key);
    if (write == writes.end()) {
      std::optional<Written> held;
      if (const auto h = held_write(c.table, c.id))
        held = Written{h->version, h->last_device, h->last_base};
      write = writes.emplace(key, held).first;
    }
    if (write->second && c.base_version != write->second->version &&
        !(write->second->device == device && write->second->base == c.base_version))
      continue;
    write->second = Written{next--, device, c.base_version};
    taken[key] = &c;
  }
  // The documents the push's taken rows leave changed: its own rows of
  // them, and those its lines and charges name, as pushed and as held.
  std::set<Key> documents;
  for (const auto& [key, c] : taken) {
    if (schema::totalled_document_of(c->table)) {
      documents.insert(key);
      continue;
    }
    const auto* line = schema::totalled_line_of(c->table);
    if (!schema::totalled_document_of(line->parent_table)) continue;
    const std::string column(line->parent_column);
    if (const auto parent = uuid_member(c->data, column.c_str()))
      documents.emplace(std::string(line->parent_table), *parent);
    if (const auto held = row(c->table, c->id))
      if (const auto parent = uuid_member(*held, column.c_str()))
        documents.emplace(std::string(line->parent_table), *parent);
  }
  for (const auto& [table, id] : documents) {
    const auto& document = *schema::totalled_document_of(table);
    const auto held_row = row(table, id);
    std::optional<json> after_row = held_row;
    if (const auto it = taken.find({table, id}); it != taken.end()) {
      after_row.reset();
      if (leaves_row_live(*it->second) && it->second->data.is_object())
        after_row = it->second->data;
    }
    // A document the push leaves deleted, or the server does not hold,
    // keeps no total to judge.
    if (!after_row) continue;
    // Its lines and charges, as the server holds them and as the push
    // leaves them.
    std::vector<json> held_lines, held_charges, lines, charges;
    std::vector<const Change*> rows_of_it;
    if (const auto it = taken.find({table, id}); it != taken.end())
      rows_of_it.push_back(it->second);
    for (const auto& line : schema::kTotalledLines) {
      if (line.parent_table != table) continue;
      std::map<std::string, json> rows;
      for (auto& [line_id, line_row] : naming(line.table, line.parent_column, id))
        rows.emplace(line_id, std::move(line_row));
      auto& held_of = line.charge ? held_charges : held_lines;
      for (const auto& [line_id, line_row] : rows) held_of.push_back(line_row);
      for (const auto& [key, c] : taken) {
        if (c->table != line.table) continue;
        const bool names_it = uuid_member(c->data, std::string(line.parent_column).c_str()) == id;
        if (leaves_row_live(*c) && c->data.is_object() && names_it) {
          rows[c->id] = c->data;
        } else if (!rows.erase(c->id) && !names_it) {
          continue;
        }
        rows_of_it.push_back(c);
      }
      auto& of = line.charge ? charges : lines;
      for (auto& [line_id, line_row] : rows) of.push_back(std::move(line_row));
    }
    const auto number = [](const domain::shared::Decimal& d) {
      return domain::shared::Decimal::to_text(d.normalized());
    };
    // Each line the push leaves holding a line_total its own figures do not
    // make (the same rule as a document's sums: only a push that leaves a
    // line the server holds right, or a new one, wrong), with its document.
    std::optional<Refusal> line_refusal;
    for (const auto* c : rows_of_it) {
      const auto* line = schema::totalled_line_of(c->table);
      if (line == nullptr || !leaves_row_live(*c) || !c->data.is_object() ||
          uuid_member(c->data, std::string(line->parent_column).c_str()) != id)
        continue;
      const auto differ = line_figure_differs(*line, c->data);
      if (!differ) continue;
      if (const auto held_line = row(c->table, c->id))
        if (line_figure_differs(*line, *held_line)) continue;
      line_refusal = Refusal{
          std::string(kLimitConflict),
          std::string(line->figure) + " " + number(differ->first) + " is not what this " +
              std::string(document.name) + " line's quantity, price and discount make (" +
              number(differ->second) + "): the server keeps a " + std::string(document.name) +
              " line only with the " + std::string(line->figure) + " its own figures make"};
      break;
    }
    if (line_refusal) {
      for (const auto* c : rows_of_it) out.emplace(std::pair{c->table, c->id}, *line_refusal);
      continue;
    }
    const auto after = made_sums(document, *after_row, lines, charges);
    if (!after) continue;
    const auto differ = sums_differ(*after);
    if (!differ) continue;
    // A document the server holds with sums its own lines do not make (one
    // an older build wrote) is not the push's to mend: only a push that
    // leaves a document the server holds right, or a new one, wrong is
    // refused.
    if (held_row) {
      const auto before = made_sums(document, *held_row, held_lines, held_charges);
      if (!before || sums_differ(*before)) continue;
    }
    const auto& [column, held, made] = *differ;
    const std::string what = document.sums == schema::DocumentSums::LineTotals ? "lines"
                             : document.sums == schema::DocumentSums::Shipped ? "lines and shipping"
                                                                              : "lines and charges";
    const Refusal refusal{std::string(kLimitConflict),
                          std::string(column) + " " + number(held) + " is not what this " +
                              std::string(document.name) + "'s " + what + " add up to (" +
                              number(made) + "): the server keeps a " + std::string(document.name) +
                              " only with the sums its lines make"};
    for (const auto* c : rows_of_it) out.emplace(std::pair{c->table, c->id}, refusal);
  }
  if (out.empty()) return out;
  // The rest of each refused save: the rows of its steps, and those naming
  // them.
  std::set<std::string> steps;
  for (const auto& c : changes)
    if (!c.step.empty() && out.contains({c.table, c.id})) steps.insert(c.step);
  std::map<Key, Refusal> by_step;
  for (const auto& c : changes) {
    if (c.step.empty() || c.table == "audit_logs" || !steps.contains(c.step) ||
        out.contains({c.table, c.id}))
      continue;
    for (const auto& d : changes)
      if (d.step == c.step) {
        const auto it = out.find({d.table, d.id});
        if (it == out.end()) continue;
        by_step.emplace(std::pair{c.table, c.id}, it->second);
        break;
      }
  }
  out.merge(by_step);
  with_rows_naming(changes, out);
  std::erase_if(out, [&](const auto& entry) {
    return std::any_of(changes.begin(), changes.end(), [&](const Change& c) {
      return c.table == entry.first.first && c.id == entry.first.second && left_out(c);
    });
  });
  return out;
}

bool same_content(json a, json b) {
  a.erase("version");
  b.erase("version");
  return a == b;
}

}  // namespace ferrovane::standin::sync_rules
