/*
 * Finds the JSON values that carry names by walking a call's arguments beside the static
 * declarations of their fields. walk_named takes the top-level arguments and hands nested values
 * to walk_form, which goes down through walk_record and walk_tagged until a field with a meaning
 * is reached; visit_leaves then passes it to the visitor. record_names and form_names follow the
 * declarations alone, with no value in hand, to answer names_anything. check_terms is one visitor
 * on that walk. The pointers in a NamedValue lead into the caller's own JSON, so a visitor can
 * change it in place.
 */
#include "desktop/commands/context/named_fields.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "desktop/commands/command_table.hpp"
#include "records/engine/tagged.hpp"

namespace ferrovane::desktop::commands {

namespace {

using records::FieldDesc;
using records::Meaning;
using records::Names;
using records::Presence;
using records::RecordView;
using records::ValueOps;

using Visit = std::function<void(const NamedValue&)>;

// Declared ahead because walk_record and walk_form call each other for records nested in records.
void walk_form(nlohmann::json& value, const ValueOps* ops, const std::string& pointer,
               const Visit& visit);

// The leaves of a named field: the value itself, or each element of a list of ids.
void visit_leaves(NamedValue named, const ValueOps* ops, const Visit& visit) {
  while (ops != nullptr && ops->inner != nullptr && !ops->list) ops = ops->inner;
  // The loop above peels wrappers but stops at a list, so ops->list tells a list of names from a
  // single one. For a list at "/req/ids" the second element is reported at "/req/ids/1". An empty
  // list gives no visit, even for a listed field.
  if (named.value != nullptr && named.value->is_array() && ops != nullptr && ops->list) {
    auto& list = *named.value;
    const std::string at = named.pointer;
    for (std::size_t i = 0; i < list.size(); ++i) {
      named.value = &list[i];
      named.pointer = at + "/" + std::to_string(i);
      // The enclosing object holds the list and not this element, so no parent is given.
      named.parent = nullptr;
      visit(named);
    }
    return;
  }
  // A JSON null counts as a field left out, so visitors have one absent case to test: a null
  // pointer.
  if (named.value != nullptr && named.value->is_null()) named.value = nullptr;
  if (named.value == nullptr && named.meaning->names != Names::listed) return;
  visit(named);
}

// The value a record gives for `key`, in its object or its array form (its
// fields from `first` on: a tagged shape's follow its tag).
nlohmann::json* member(nlohmann::json& record, const RecordView& view, std::string_view key,
                       std::size_t first = 0) {
  if (record.is_object()) {
    const auto it = record.find(std::string(key));
    return it == record.end() ? nullptr : &*it;
  }
  if (!record.is_array()) return nullptr;
  // Array form has no keys, so a field's place is counted from the declarations, and skipped
  // fields take no place. With fields a, b (skipped), c and first = 1, a is element 1 and c is
  // element 2.
  std::size_t position = first;
  for (std::size_t i = 0; i < view.count; ++i) {
    const auto& f = view.fields[i];
    if (f.presence == Presence::skipped) continue;
    // An array shorter than the declaration leaves its last fields out, which reads the same as a
    // missing key.
    if (f.key == key) return position < record.size() ? &record[position] : nullptr;
    ++position;
  }
  return nullptr;
}

const Meaning* meaning_of(const RecordView& view, std::string_view key) {
  for (std::size_t i = 0; i < view.count; ++i)
    if (view.fields[i].key == key) return &view.fields[i].opts.meaning;
  return nullptr;
}

// Goes through the declared fields, not the members present, so unknown members are passed over
// and a missing listed field is still told. `first` matters only in array form.
void walk_record(nlohmann::json& record, const RecordView& view, const std::string& pointer,
                 const Visit& visit, std::size_t first = 0) {
  if (!record.is_object() && !record.is_array()) return;
  for (std::size_t i = 0; i < view.count; ++i) {
    const FieldDesc& f = view.fields[i];
    if (f.presence == Presence::skipped || f.presence == Presence::flattened_value) continue;
    if (f.presence == Presence::flattened) {
      // A flattened record's members lie in the outer object itself, so the same JSON value and
      // the same pointer are passed on.
      walk_record(record, f.flat(), pointer, visit, first);
      continue;
    }
    nlohmann::json* value = member(record, view, f.key, first);
    // The pointer uses the field's key in array form too, so a message names the field and not its
    // index.
    const std::string at = pointer + "/" + std::string(f.key);
    const Meaning& m = f.opts.meaning;
    if (m.names != Names::nothing) {
      NamedValue named{&m, at, f.key, value, record.is_object() ? &record : nullptr};
      if (!m.named_by.empty()) {
        // The sibling is looked up in this same record with the same `first`; named_table later
        // needs both its value and the vocabulary in its declaration.
        named.term = member(record, view, m.named_by, first);
        named.term_meaning = meaning_of(view, m.named_by);
      }
      visit_leaves(std::move(named), f.ops, visit);
      continue;
    }
    if (value != nullptr) walk_form(*value, f.ops, at, visit);
  }
}

// A value whose tag picks its shape: the fields of the shape its tag names,
// as its reader reads them (the tag a member of the object, or the array's
// first element before the shape's fields); nothing for a tag of no shape,
// which its reader refuses.
void walk_tagged(nlohmann::json& value, const records::TaggedView& tagged,
                 const std::string& pointer, const Visit& visit) {
  const nlohmann::json* tag = nullptr;
  if (value.is_object()) {
    const auto it = value.find(std::string(tagged.tag));
    if (it != value.end()) tag = &*it;
  } else if (value.is_array() && !value.empty()) {
    tag = &value[0];
  }
  if (tag == nullptr || !tag->is_string()) return;
  const auto& text = tag->get_ref<const std::string&>();
  for (std::size_t i = 0; i < tagged.count; ++i) {
    const auto& shape = tagged.alts[i];
    if (shape.text != text) continue;
    // The 1 steps over the tag in array form; in object form members are found by key and it has
    // no effect. A tag whose alternative has no view has no fields to walk.
    if (shape.view != nullptr) walk_record(value, shape.view(), pointer, visit, 1);
    return;
  }
}

// Each wrapper is peeled with a null check, since a null ends the walk there. Lists recurse for
// each element with its index added to the pointer, and a value of another kind than declared is
// passed over without an error.
void walk_form(nlohmann::json& value, const ValueOps* ops, const std::string& pointer,
               const Visit& visit) {
  while (ops != nullptr && ops->inner != nullptr && !ops->list) {
    if (value.is_null()) return;
    ops = ops->inner;
  }
  if (ops == nullptr) return;
  if (ops->list) {
    if (!value.is_array()) return;
    for (std::size_t i = 0; i < value.size(); ++i)
      walk_form(value[i], ops->inner, pointer + "/" + std::to_string(i), visit);
    return;
  }
  if (ops->record != nullptr) walk_record(value, ops->record(), pointer, visit);
  if (ops->tagged != nullptr) walk_tagged(value, ops->tagged(), pointer, visit);
}

std::string quoted_terms(std::span<const records::Term> vocabulary) {
  std::string out;
  for (const auto& t : vocabulary) {
    if (!out.empty()) out += ", ";
    out += '"';
    out += t.text;
    out += '"';
  }
  return out;
}

bool form_names(const ValueOps* ops, int depth);

// Stops at the first named field found; flattened records are searched as part of the record they
// sit in.
bool record_names(const RecordView& view, int depth) {
  for (std::size_t i = 0; i < view.count; ++i) {
    const FieldDesc& f = view.fields[i];
    if (f.presence == Presence::skipped || f.presence == Presence::flattened_value) continue;
    if (f.presence == Presence::flattened) {
      if (record_names(f.flat(), depth + 1)) return true;
      continue;
    }
    if (f.opts.meaning.names != Names::nothing || form_names(f.ops, depth + 1)) return true;
  }
  return false;
}

// Unlike walk_form this goes straight through lists, as only the declared types matter. Here no
// value bounds the recursion, so a record type that contains itself would never end without the
// depth limit; levels 0 to 16 are looked at, and anything deeper counts as naming nothing.
bool form_names(const ValueOps* ops, int depth) {
  if (depth > 16) return false;
  while (ops != nullptr && ops->inner != nullptr) ops = ops->inner;
  if (ops == nullptr) return false;
  if (ops->record != nullptr) return record_names(ops->record(), depth);
  if (ops->tagged == nullptr) return false;
  const auto tagged = ops->tagged();
  for (std::size_t i = 0; i < tagged.count; ++i)
    if (tagged.alts[i].view != nullptr && record_names(tagged.alts[i].view(), depth + 1))
      return true;
  return false;
}

}  // namespace

// The answers are worked out for the whole table on the first call and kept, so later calls cost
// one lookup. The map's keys are views of the table's names, which must therefore outlive it. An
// unknown command gives false.
bool names_anything(std::string_view command) {
  static const auto index = [] {
    std::unordered_map<std::string_view, bool> out;
    for (const auto& entry : command_table()) {
      bool any = false;
      for (const auto& f : entry.arguments)
        any = any || f.meaning.names != Names::nothing || form_names(f.ops, 0);
      out.emplace(entry.name, any);
    }
    return out;
  }();
  const auto it = index.find(command);
  return it != index.end() && it->second;
}

// Each argument is looked up afresh just before its visit, so a member that a visitor sets on an
// earlier field is seen by the later ones.
void walk_named(nlohmann::json& arguments, std::span<const ArgumentField> fields,
                const Visit& visit) {
  if (!arguments.is_object()) return;
  for (const auto& f : fields) {
    const auto it = arguments.find(std::string(f.key));
    nlohmann::json* value = it == arguments.end() ? nullptr : &*it;
    const std::string at = "/" + std::string(f.key);
    if (f.meaning.names != Names::nothing) {
      visit_leaves(NamedValue{&f.meaning, at, f.key, value, &arguments}, f.ops, visit);
      continue;
    }
    if (value != nullptr) walk_form(*value, f.ops, at, visit);
  }
}

// For an unknown command the empty span makes walk_named visit nothing, so check_terms lets the
// call pass.
std::span<const ArgumentField> arguments_of(std::string_view command) {
  static const auto index = [] {
    std::unordered_map<std::string_view, std::span<const ArgumentField>> out;
    for (const auto& entry : command_table()) out.emplace(entry.name, entry.arguments);
    return out;
  }();
  const auto it = index.find(command);
  return it == index.end() ? std::span<const ArgumentField>{} : it->second;
}

std::string_view named_table(const NamedValue& named) {
  if (named.meaning->named_by.empty()) return named.meaning->table;
  // A sibling that is missing or not a text picks no table, and the caller gets an empty view.
  if (named.term == nullptr || !named.term->is_string() || named.term_meaning == nullptr) return {};
  const auto* term =
      records::find_term(named.term_meaning->vocabulary, named.term->get_ref<const std::string&>());
  return term == nullptr ? std::string_view{} : term->table;
}

std::optional<error::CommandError> check_terms(std::string_view command,
                                               nlohmann::json& arguments) {
  std::optional<error::CommandError> refusal;
  walk_named(arguments, arguments_of(command), [&](const NamedValue& named) {
    // Once a refusal is set the remaining visits return at once, so the first bad term in declared
    // order is the one reported. Fields marked open take any text.
    if (refusal || named.meaning->names != Names::term || named.meaning->open ||
        named.value == nullptr || !named.value->is_string())
      return;
    const auto& text = named.value->get_ref<const std::string&>();
    if (records::find_term(named.meaning->vocabulary, text) != nullptr) return;
    // With a vocabulary of "a" and "b" and the text "c" at /req/kind this reads: validation
    // failed: kind must be one of "a", "b", not "c" (at /req/kind).
    refusal = error::CommandError{
        "VALIDATION", "validation failed: " + std::string(named.key) + " must be one of " +
                          quoted_terms(named.meaning->vocabulary) + ", not \"" + text + "\" (at " +
                          named.pointer + ")"};
  });
  return refusal;
}

}  // namespace ferrovane::desktop::commands
