// Record descriptors: one per record, a name and the fields in declared order
// (key, value form, presence class, absence rule). The generic reader, writer
// and debug printer (engine.cpp) are driven by these tables; everything that
// depends on a field's C++ type lives in one small table of functions per
// value form (ValueOps), shared by every field of that form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/debug_text.hpp"
#include "records/engine/meaning.hpp"
#include "records/engine/node.hpp"
#include "records/engine/read_context.hpp"
#include "records/engine/text_writer.hpp"

namespace ferrovane::records {

// What the generic engine needs of a value form, type-erased.
struct RecordView;
struct TaggedView;
struct ValueOps;

struct ValueOps {
  bool (*read)(const Node&, void*, ReadCtx&);
  void (*write)(TextWriter&, const void*);
  void (*to_value)(nlohmann::json&, const void*);
  // The text of the JSON value form (to_value's value dumped), written
  // without making the value.
  void (*value_text)(TextWriter&, const void*);
  bool (*debug)(DebugWriter&, const void*);
  bool (*absent)(const void*);  // an optional value that is missing
  bool (*empty)(const void*);   // a list without elements
  // What the form wraps, for the walks over a request's fields
  // (records/engine/meaning.hpp): a record's fields, the form a list's
  // elements or an optional's value take, or the shapes a tag picks among
  // (records/engine/tagged.hpp).
  RecordView (*record)() = nullptr;
  const ValueOps* inner = nullptr;
  bool list = false;
  TaggedView (*tagged)() = nullptr;
};

// Appends `value.dump()`: the compact text of a JSON value, keys in the
// value's byte order, failing (nlohmann::json::type_error) on a text that
// is not UTF-8.
void dump_value(TextWriter& w, const nlohmann::json& value);

// A JSON string as dump_value writes it: the same escapes and the same
// failure for a text that is not UTF-8.
void string_value_text(TextWriter& w, std::string_view text);

// A value form: how one C++ type (or a tag naming a second form of a type,
// such as the money form of a decimal) is read, written and printed.
// Specialisations provide value_type, read, write, to_value and debug.
template <class F, class = void>
struct Form;

template <class F>
using form_value_t = typename Form<F>::value_type;

// The text of a value's JSON value form: the form's own, or for a form
// without one its value, dumped.
template <class F>
void form_value_text(TextWriter& w, const form_value_t<F>& v) {
  if constexpr (requires(TextWriter & tw) { Form<F>::value_text(tw, v); }) {
    Form<F>::value_text(w, v);
  } else {
    nlohmann::json value;
    Form<F>::to_value(value, v);
    dump_value(w, value);
  }
}

template <class F>
struct ValueOpsOf;

// A form's record, inner form and list mark (Form<F>::record, ::inner, ::list
// where the form declares them).
template <class F>
constexpr RecordView (*form_record())() {
  if constexpr (requires { Form<F>::record; }) {
    return Form<F>::record;
  } else {
    return nullptr;
  }
}
template <class F>
constexpr const ValueOps* form_inner();
template <class F>
constexpr TaggedView (*form_tagged())() {
  if constexpr (requires { Form<F>::tagged; }) {
    return Form<F>::tagged;
  } else {
    return nullptr;
  }
}
template <class F>
constexpr bool form_is_list() {
  if constexpr (requires { Form<F>::list; }) {
    return Form<F>::list;
  } else {
    return false;
  }
}

template <class F>
inline constexpr ValueOps value_ops{
    [](const Node& n, void* p, ReadCtx& c) {
      return Form<F>::read(n, *static_cast<form_value_t<F>*>(p), c);
    },
    [](TextWriter& w, const void* p) {
      Form<F>::write(w, *static_cast<const form_value_t<F>*>(p));
    },
    [](nlohmann::json& out, const void* p) {
      Form<F>::to_value(out, *static_cast<const form_value_t<F>*>(p));
    },
    [](TextWriter& w, const void* p) {
      form_value_text<F>(w, *static_cast<const form_value_t<F>*>(p));
    },
    [](DebugWriter& d, const void* p) {
      return Form<F>::debug(d, *static_cast<const form_value_t<F>*>(p));
    },
    [](const void* p) {
      if constexpr (requires(const form_value_t<F>& v) { Form<F>::absent(v); }) {
        return Form<F>::absent(*static_cast<const form_value_t<F>*>(p));
      } else {
        (void)p;
        return false;
      }
    },
    [](const void* p) {
      if constexpr (requires(const form_value_t<F>& v) { Form<F>::empty(v); }) {
        return Form<F>::empty(*static_cast<const form_value_t<F>*>(p));
      } else {
        (void)p;
        return false;
      }
    },
    form_record<F>(),
    form_inner<F>(),
    form_is_list<F>(),
    form_tagged<F>(),
};

template <class F>
constexpr const ValueOps* form_inner() {
  if constexpr (requires { typename Form<F>::inner; }) {
    return &value_ops<typename Form<F>::inner>;
  } else {
    return nullptr;
  }
}

// Presence class of a field when it is read.
enum class Presence : std::uint8_t {
  required,         // absent key: "missing field"; array end: invalid length
  optional,         // absent key: no value; array end: invalid length (null stands for none)
  defaulted,        // absent key or array end: the default
  skipped,          // never read; not part of the array form; keeps its default
  flattened,        // a nested record whose keys sit in the enclosing object
  flattened_value,  // a JSON value written in place: an object's entries, or nothing for null
};

// What the writers do with a field whose optional value is missing.
enum class Absence : std::uint8_t { null, omitted, omitted_when_empty };

struct FieldOpts {
  Absence absence = Absence::null;
  // Debug text prints a fixed mask instead of the value (passwords).
  bool masked = false;
  // Debug-text name when it is not the snake_case form of the key.
  std::string_view name = {};
  // Optional field whose element may be left off the end of the array form.
  bool array_default = false;
  // What the value names: a record of a table, a location, a term of a
  // vocabulary (meaning.hpp).
  Meaning meaning = {};
};

// `opts` with what the field names.
constexpr FieldOpts with_meaning(FieldOpts opts, Meaning meaning) {
  opts.meaning = meaning;
  return opts;
}

struct RecordView;

// Whether a key's text is written as it is: nothing in it needs an escape.
constexpr bool plain_text(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

struct FieldDesc {
  std::string_view key;
  Presence presence = Presence::required;
  FieldOpts opts;
  const ValueOps* ops = nullptr;
  void* (*member)(void*) = nullptr;
  void (*make_default)(void*) = nullptr;  // null: keep the member's initial value
  RecordView (*flat)() = nullptr;         // flattened fields: the inner record
  // Decided once, where the descriptor is made (at compile time), so that the
  // writer does not look the key over again on every record it writes.
  bool plain_key = plain_text(key);
};

enum class RecordStyle : std::uint8_t {
  plain,           // "struct Name"; too long: "fewer elements in array" ("N elements in
                   // sequence" inside buffered content)
  struct_variant,  // a variant's fields: "struct variant Name"; too long: "N elements in sequence"
};

struct RecordView {
  std::string_view name;
  const FieldDesc* fields = nullptr;
  std::size_t count = 0;
  RecordStyle style = RecordStyle::plain;
  bool has_flatten = false;
};

template <class T, std::size_t N>
struct RecordDescriptor {
  using record_type = T;
  std::string_view name;
  std::array<FieldDesc, N> fields;
  RecordStyle style = RecordStyle::plain;
};

// The descriptor of record T: specialised beside each record's definition,
//   template <> inline constexpr auto describe<Address> = record<Address>("Address", ...);
struct NotDescribed {};
template <class T>
inline constexpr NotDescribed describe{};

template <class T>
concept Described = !std::is_same_v<std::remove_cvref_t<decltype(describe<T>)>, NotDescribed>;

template <Described T>
constexpr RecordView view_of() {
  const auto& d = describe<T>;
  bool flat = false;
  for (const auto& f : d.fields) flat = flat || f.presence == Presence::flattened;
  return RecordView{d.name, d.fields.data(), d.fields.size(), d.style, flat};
}

// ---- member access -------------------------------------------------------

template <auto M>
struct member_traits;
template <class C, class V, V C::*M>
struct member_traits<M> {
  using class_type = C;
  using value_type = V;
};

template <auto M>
void* member_ptr(void* obj) {
  return &(static_cast<typename member_traits<M>::class_type*>(obj)->*M);
}

template <auto M, auto Maker>
void assign_default(void* obj) {
  *static_cast<typename member_traits<M>::value_type*>(member_ptr<M>(obj)) = Maker();
}

template <class F, class V>
constexpr void check_form() {
  static_assert(std::is_same_v<form_value_t<F>, V>,
                "the value form does not hold the member's type");
}

// ---- field builders ------------------------------------------------------

template <auto M, class F = typename member_traits<M>::value_type>
constexpr FieldDesc req(std::string_view key, FieldOpts opts = {}) {
  check_form<F, typename member_traits<M>::value_type>();
  return FieldDesc{key, Presence::required, opts, &value_ops<F>, &member_ptr<M>, nullptr, nullptr};
}

// Optional: the member's form accepts null (std::optional, Clearable); an
// absent key leaves it without value.
template <auto M, class F = typename member_traits<M>::value_type>
constexpr FieldDesc opt(std::string_view key, FieldOpts opts = {}) {
  check_form<F, typename member_traits<M>::value_type>();
  return FieldDesc{key, Presence::optional, opts, &value_ops<F>, &member_ptr<M>, nullptr, nullptr};
}

// Defaulted: an absent key keeps the member's initial value (its default
// member initializer); null is read by the form like any other value.
template <auto M, class F = typename member_traits<M>::value_type>
constexpr FieldDesc def(std::string_view key, FieldOpts opts = {}) {
  check_form<F, typename member_traits<M>::value_type>();
  return FieldDesc{key, Presence::defaulted, opts, &value_ops<F>, &member_ptr<M>, nullptr, nullptr};
}

// Defaulted with a default made at the moment of reading (generated ids).
template <auto M, auto Maker, class F = typename member_traits<M>::value_type>
constexpr FieldDesc def_made(std::string_view key, FieldOpts opts = {}) {
  check_form<F, typename member_traits<M>::value_type>();
  return FieldDesc{key,           Presence::defaulted, opts,
                   &value_ops<F>, &member_ptr<M>,      &assign_default<M, Maker>,
                   nullptr};
}

// Held by the record and printed in its debug text, but never read or written.
template <auto M, class F = typename member_traits<M>::value_type>
constexpr FieldDesc skip(std::string_view name, FieldOpts opts = {}) {
  check_form<F, typename member_traits<M>::value_type>();
  return FieldDesc{name, Presence::skipped, opts, &value_ops<F>, &member_ptr<M>, nullptr, nullptr};
}

// A nested record whose keys are read from, and written into, the enclosing
// object. A record with a flattened field has no array form.
template <auto M>
constexpr FieldDesc flat(std::string_view name, FieldOpts opts = {}) {
  using V = typename member_traits<M>::value_type;
  return FieldDesc{name,    Presence::flattened, opts, &value_ops<V>, &member_ptr<M>,
                   nullptr, &view_of<V>};
}

// A free JSON value written in place of a key: an object's entries become
// keys of the enclosing record, null writes nothing, any other kind fails the
// write. Never read.
template <auto M>
constexpr FieldDesc flat_value(std::string_view name, FieldOpts opts = {}) {
  using V = typename member_traits<M>::value_type;
  static_assert(std::is_same_v<V, nlohmann::json>, "only a JSON value can be flattened in place");
  return FieldDesc{name,   Presence::flattened_value, opts, &value_ops<V>, &member_ptr<M>, nullptr,
                   nullptr};
}

template <class T, class... Fields>
constexpr RecordDescriptor<T, sizeof...(Fields)> record(std::string_view name, Fields... fields) {
  return RecordDescriptor<T, sizeof...(Fields)>{name, {fields...}, RecordStyle::plain};
}

// The fields of one variant of a tagged record, named "Enum::Variant".
template <class T, class... Fields>
constexpr RecordDescriptor<T, sizeof...(Fields)> struct_variant(std::string_view name,
                                                                Fields... fields) {
  return RecordDescriptor<T, sizeof...(Fields)>{name, {fields...}, RecordStyle::struct_variant};
}

// ---- the generic engine (engine.cpp) -----------------------------------------

bool read_record(const RecordView& r, const Node& n, void* obj, ReadCtx& ctx);
void write_record(const RecordView& r, TextWriter& w, const void* obj);
void record_to_value(const RecordView& r, nlohmann::json& out, const void* obj);

// The order a record's value form is written in: its keys (flattened
// records' keys among them) in ascending byte order, each with the fields
// that give it, in the order record_to_value assigns them (the last one
// written wins). Made once per record.
struct ValueLeaf {
  static constexpr std::size_t kMaxDepth = 4;
  std::string_view key;
  // The flattened fields leading to the field, then the field.
  std::array<const FieldDesc*, kMaxDepth> path{};
  std::size_t depth = 0;
};
struct ValuePlan {
  // A record this order cannot hold (a flattened JSON value, flattening
  // deeper than kMaxDepth, a key that is not UTF-8): written through its value.
  bool through_value = false;
  std::vector<ValueLeaf> leaves;
};
ValuePlan value_plan(const RecordView& r);
void record_value_text(const RecordView& r, const ValuePlan& plan, TextWriter& w, const void* obj);
bool debug_record(const RecordView& r, DebugWriter& d, const void* obj);

// The array form over the elements of `n` from `first` on, and the object form
// over members already taken out of their object (buffered content).
bool read_record_elements(const RecordView& r, const Node& n, std::size_t first, void* obj,
                          ReadCtx& ctx);
bool read_record_entries(const RecordView& r,
                         const std::vector<std::pair<std::string_view, Node>>& entries, void* obj,
                         ReadCtx& ctx, std::size_t end_offset);

// Fields of `r` written into an already open object (flattening).
void write_fields(const RecordView& r, TextWriter& w, const void* obj);
void fields_to_value(const RecordView& r, nlohmann::json& out, const void* obj);

}  // namespace ferrovane::records
