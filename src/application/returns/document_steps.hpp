// The use-case steps sales returns and purchase returns take alike: reading
// a return with its lines and history, its history and audit rows, the ids
// its lines keep across an edit, the status moves of approval and
// cancellation, and who may see the returnable lines.
//
// A return kind describes itself once:
//   struct Kind {
//     using Services, Actor, Detail, Activity, Record;
//     static constexpr std::string_view kResource;          // audit resource type
//     static constexpr ReturnsError::Variant kNotFound;     // a return not there
//     static constexpr Uuid Activity::*kParent;             // the history row's return
//     static constexpr std::string_view kApprove, kCancel;  // permission and audit codes
//     static Record to_record(const Detail&);
//     static void as_move_answer(Record&);  // optional: what a status move answers
//   };
// and its services hold the kind's repository as `returns`.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "application/returns/returns_steps.hpp"
#include "domain/returns/return_lines.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/transaction.hpp"
#include "records/record.hpp"

namespace ferrovane::application::returns::steps {

// The ids a draft's lines keep across an edit: a stored line's id goes to
// the first new line with the same key (its order line, else its product),
// in line order; other lines take new ids.
class LineIds {
 public:
  static domain::shared::Uuid key(const std::optional<domain::shared::Uuid>& order_line,
                                  const domain::shared::Uuid& product) {
    return order_line.value_or(product);
  }
  void keep(const std::optional<domain::shared::Uuid>& order_line,
            const domain::shared::Uuid& product, const domain::shared::Uuid& id) {
    reuse_[key(order_line, product)].push_back(id);
  }
  domain::shared::Uuid next(const std::optional<domain::shared::Uuid>& order_line,
                            const domain::shared::Uuid& product, domain::shared::IdGenerator& ids) {
    auto& queue = reuse_[key(order_line, product)];
    if (queue.empty()) return ids.new_v7();
    const domain::shared::Uuid id = queue.front();
    queue.pop_front();
    return id;
  }

 private:
  std::map<domain::shared::Uuid, std::deque<domain::shared::Uuid>> reuse_;
};

// Either permission lets a user see a party's returnable lines (whoever may
// draft or edit a return); the refusal names the second.
template <class Services>
void require_either(const Services& s, std::string_view first, std::string_view second) {
  try {
    s.check(first);
  } catch (const domain::errors::AccessError&) {
    require(s, second);
  }
}

template <class Kind>
struct Document {
  using Services = typename Kind::Services;
  using Actor = typename Kind::Actor;
  using Detail = typename Kind::Detail;
  using Activity = typename Kind::Activity;
  using Record = typename Kind::Record;

  static void audit(const Services& s, persistence::db::Transaction& tx, const Actor& actor,
                    std::string_view action, const domain::shared::Uuid& id,
                    std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
    steps::audit(s, tx, actor.tenant_id, actor.user_id, std::string(action),
                 std::string(Kind::kResource), id, std::move(before), std::move(after));
  }

  static Detail read_detail(const Services& s, persistence::db::Executor& on,
                            const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& id) {
    auto detail = s.returns.find_detail(on, tenant_id, id);
    if (!detail) throw ReturnsError(Kind::kNotFound);
    return std::move(*detail);
  }

  static void insert_activity(const Services& s, persistence::db::Transaction& tx,
                              const Actor& actor, const domain::shared::Uuid& id,
                              std::string action, std::optional<std::string> reason) {
    Activity a;
    a.id = s.ids.new_v7();
    a.tenant_id = actor.tenant_id;
    a.*Kind::kParent = id;
    a.action = std::move(action);
    a.actor_id = actor.user_id;
    a.actor_name = actor.name;
    a.occurred_at = s.clock.now();
    a.reason = std::move(reason);
    s.returns.insert_activity(tx, a);
  }

  // A status move of a loaded return: the move, its history row and audit
  // row (the state after, before and after alike).
  static Record move_status(const Services& s, persistence::db::Transaction& tx, const Actor& actor,
                            const Detail& loaded, domain::returns::ReturnStatus to,
                            std::string action, std::optional<std::string> reason,
                            std::string_view code) {
    const domain::shared::Uuid& id = loaded.header.id;
    s.returns.update_status(tx, actor.tenant_id, id, to, loaded.header.version, s.clock.now());
    insert_activity(s, tx, actor, id, std::move(action), std::move(reason));
    auto record = Kind::to_record(read_detail(s, tx, actor.tenant_id, id));
    if constexpr (requires { Kind::as_move_answer(record); }) Kind::as_move_answer(record);
    const auto state = records::to_value(record);
    audit(s, tx, actor, code, id, state, state);
    return record;
  }

  static Record approve(const Services& s, const Actor& actor, const domain::shared::Uuid& id) {
    require(s, Kind::kApprove);
    auto tx = begin(s);
    const auto loaded = read_detail(s, tx, actor.tenant_id, id);
    refuse_move(loaded.header.status, domain::returns::ReturnStatus::Approved);
    auto record = move_status(s, tx, actor, loaded, domain::returns::ReturnStatus::Approved,
                              "approved", std::nullopt, Kind::kApprove);
    commit(tx);
    return record;
  }

  static Record cancel(const Services& s, const Actor& actor, const domain::shared::Uuid& id,
                       const std::optional<std::string>& reason) {
    require(s, Kind::kCancel);
    require_text("reason", reason);
    auto tx = begin(s);
    const auto loaded = read_detail(s, tx, actor.tenant_id, id);
    refuse_move(loaded.header.status, domain::returns::ReturnStatus::Cancelled);
    auto record = move_status(s, tx, actor, loaded, domain::returns::ReturnStatus::Cancelled,
                              "cancelled", reason, Kind::kCancel);
    commit(tx);
    return record;
  }
};

}  // namespace ferrovane::application::returns::steps
