/*
 * Builds audit entries in memory and cuts the two states of an update down to what changed.
 * AuditLogEntry::create hands a pair of states to audit_changed_fields, which walks their
 * top-level keys and asks json_strictly_equal about each shared one; that comparison recurses
 * through nested values. AuditLogEntry::created goes through create without states and then
 * attaches the finished text.
 */
#include "domain/foundation/audit_log.hpp"

namespace ferrovane::domain::foundation {

namespace {

bool is_integer(const Json& v) {
  return v.is_number_integer();
}  // signed or unsigned

// Both values must already be known to be integers, as json_strictly_equal makes sure before
// calling.
bool integers_equal(const Json& a, const Json& b) {
  const bool a_unsigned = a.is_number_unsigned();
  const bool b_unsigned = b.is_number_unsigned();
  if (a_unsigned == b_unsigned) {
    return a_unsigned ? a.get<std::uint64_t>() == b.get<std::uint64_t>()
                      : a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  // One signed, one unsigned: equal only when the signed one is not negative.
  const Json& s = a_unsigned ? b : a;
  const Json& u = a_unsigned ? a : b;
  const auto sv = s.get<std::int64_t>();
  // The sign test has to come before the cast: -1 cast to unsigned is 18446744073709551615 and
  // would equal that very number.
  return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
}

}  // namespace

bool json_strictly_equal(const Json& a, const Json& b) {
  // Integers are settled before the types are compared, because the library gives a signed and an
  // unsigned 5 different types and the test below would call them unequal. An integer against
  // anything else, such as 1 against 1.0, ends here as false.
  if (is_integer(a) || is_integer(b)) return is_integer(a) && is_integer(b) && integers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return a.get<bool>() == b.get<bool>();
    case Json::value_t::number_float:
      return a.get<double>() == b.get<double>();
    case Json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_strictly_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // Walking both objects in step relies on nlohmann::json keeping its keys sorted, so equal
      // objects list the same keys in the same order. The size check above keeps ib from running
      // past the end.
      auto ib = b.begin();
      for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !json_strictly_equal(ia.value(), ib.value())) return false;
      }
      return true;
    }
    default:
      return a == b;  // binary values: byte comparison
  }
}

ChangedFields audit_changed_fields(const Json& before, const Json& after) {
  if (!before.is_object() || !after.is_object()) return {before, after};
  Json changed_before = Json::object();
  Json changed_after = Json::object();
  // This pass finds changed and removed keys, the next one only added keys. Before {a:1, b:2} and
  // after {a:1, b:3, c:4} give {b:2} and {b:3, c:4}.
  for (auto it = before.begin(); it != before.end(); ++it) {
    auto other = after.find(it.key());
    if (other == after.end()) {
      changed_before[it.key()] = it.value();
    } else if (!json_strictly_equal(it.value(), *other)) {
      changed_before[it.key()] = it.value();
      changed_after[it.key()] = *other;
    }
  }
  for (auto it = after.begin(); it != after.end(); ++it) {
    if (!before.contains(it.key())) changed_after[it.key()] = it.value();
  }
  // Without a difference the full states are returned, so the entry still shows the record instead
  // of two empty objects.
  if (changed_before.empty() && changed_after.empty()) return {before, after};
  return {std::move(changed_before), std::move(changed_after)};
}

AuditLogEntry AuditLogEntry::create(const shared::Clock& clock, shared::IdGenerator& ids,
                                    const shared::Uuid& tenant_id,
                                    std::optional<shared::Uuid> user_id, std::string action,
                                    std::string resource_type,
                                    std::optional<shared::Uuid> resource_id,
                                    std::optional<Json> before_state,
                                    std::optional<Json> after_state) {
  AuditLogEntry e;
  e.id = ids.new_v7();
  e.tenant_id = tenant_id;
  e.user_id = user_id;
  e.action = std::move(action);
  e.resource_type = std::move(resource_type);
  e.resource_id = resource_id;
  // A state given alone has nothing to be compared with and is kept whole.
  if (before_state && after_state) {
    auto reduced = audit_changed_fields(*before_state, *after_state);
    e.before_state = std::move(reduced.before);
    e.after_state = std::move(reduced.after);
  } else {
    e.before_state = std::move(before_state);
    e.after_state = std::move(after_state);
  }
  e.success = true;
  e.performed_at = clock.now();
  return e;
}

AuditLogEntry AuditLogEntry::created(const shared::Clock& clock, shared::IdGenerator& ids,
                                     const shared::Uuid& tenant_id,
                                     std::optional<shared::Uuid> user_id, std::string action,
                                     std::string resource_type,
                                     std::optional<shared::Uuid> resource_id,
                                     std::string after_text) {
  // Passing no states skips the comparison and leaves before_state and after_state empty, so the
  // text is the entry's only record of the state; id, time and success still come from create.
  AuditLogEntry e = create(clock, ids, tenant_id, user_id, std::move(action),
                           std::move(resource_type), resource_id, std::nullopt, std::nullopt);
  e.after_text = std::move(after_text);
  return e;
}

}  // namespace ferrovane::domain::foundation
