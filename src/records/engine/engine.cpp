// The generic reader, writer and debug printer driven by record descriptors.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "records/engine/forms.hpp"
#include "records/engine/messages.hpp"

namespace ferrovane::records {

namespace {

constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Takes one level of nesting for a record or list read from JSON text.
bool enter(const Node& n, ReadCtx& c) {
  if (!n.from_text()) return true;
  if (--c.depth_left <= 0) {
    ++c.depth_left;
    return c.fail(std::string(kRecursionLimit), n.text_node()->start + 1);
  }
  return true;
}
// Must get the same node as the matching `enter`, because the node's origin decides whether a
// level was taken.
void leave(const Node& n, ReadCtx& c) {
  if (n.from_text()) ++c.depth_left;
}

std::string struct_text(const RecordView& r) {
  return fmt::format("{} {}", r.style == RecordStyle::struct_variant ? "struct variant" : "struct",
                     r.name);
}

// Counts the fields that own a position in the array form. `read_array` skips the other kinds in
// its loop; the two tests must agree, or the count of surplus elements goes wrong.
std::size_t array_fields(const RecordView& r) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < r.count; ++i) {
    if (r.fields[i].presence == Presence::required || r.fields[i].presence == Presence::optional ||
        r.fields[i].presence == Presence::defaulted) {
      ++n;
    }
  }
  return n;
}

// Gives the declared index of the field for `key`, or -1. Flattened fields are passed over, so an
// object member that happens to carry such a field's key counts as unknown and can end up in
// `rest`.
int match(const RecordView& r, std::string_view key) {
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldDesc& f = r.fields[i];
    if (f.presence == Presence::skipped || f.presence == Presence::flattened ||
        f.presence == Presence::flattened_value) {
      continue;
    }
    if (f.key.size() == key.size() && f.key == key) return static_cast<int>(i);
  }
  return -1;
}

// One member of an object kept for a later reading (flattened records).
struct Entry {
  // Only a view: the storage behind the key has to outlive the entry.
  std::string_view key;
  Node value;
  std::uint32_t key_end;
};

// Offers the same calls as `Node::Members`, so that `walk` can run over buffered entries as well
// as over a node. It refers to the vector without copying it, and the vector must outlive the
// list.
class EntryList {
 public:
  explicit EntryList(const std::vector<Entry>& entries) : entries_(entries) {}
  bool done() const { return i_ >= entries_.size(); }
  std::string_view key() const { return entries_[i_].key; }
  Node value() const { return entries_[i_].value; }
  std::uint32_t key_end() const { return entries_[i_].key_end; }
  void next() { ++i_; }

 private:
  const std::vector<Entry>& entries_;
  std::size_t i_ = 0;
};

// The object form over any walk of members: read every known key, skip the
// others (or keep them for a flattened field), then settle absent fields in
// declared order. `end_offset` is where "missing field" is reported in text.
template <class Members>
bool walk(const RecordView& r, Members& members, void* obj, ReadCtx& c, std::size_t end_offset,
          std::vector<Entry>* rest) {
  // One bit for each of the first 64 fields; a shift by 64 or more would be undefined, so field 70
  // uses `seen_more[70]`.
  std::uint64_t seen = 0;
  std::vector<bool> seen_more;  // records beyond 64 fields
  if (r.count > 64) seen_more.assign(r.count, false);
  auto is_seen = [&](std::size_t i) {
    return i < 64 ? ((seen >> i) & 1u) != 0 : static_cast<bool>(seen_more[i]);
  };
  auto mark = [&](std::size_t i) {
    if (i < 64) {
      seen |= std::uint64_t{1} << i;
    } else {
      seen_more[i] = true;
    }
  };
  for (; !members.done(); members.next()) {
    const std::string_view key = members.key();
    const int idx = match(r, key);
    if (idx < 0) {
      if (rest != nullptr) rest->push_back(Entry{key, members.value(), members.key_end()});
      continue;
    }
    const auto i = static_cast<std::size_t>(idx);
    // Tested before the value is read, so a duplicate fails without overwriting the first value.
    if (is_seen(i)) return c.fail(message::duplicate_field(key), members.key_end());
    const FieldDesc& f = r.fields[i];
    // Stopping here leaves the fields read so far in `obj`; after a failure the object is only
    // partly filled.
    if (!f.ops->read(members.value(), f.member(obj), c)) return false;
    mark(i);
  }
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldDesc& f = r.fields[i];
    if (f.presence == Presence::skipped || f.presence == Presence::flattened ||
        f.presence == Presence::flattened_value || is_seen(i)) {
      continue;
    }
    // The scan follows the declared order, so with several required fields absent the first
    // declared one is reported, wherever the others would have stood in the input.
    if (f.presence == Presence::required) return c.fail(message::missing_field(f.key), end_offset);
    // Without a default maker the member keeps whatever value it had before the read.
    if (f.make_default != nullptr) f.make_default(f.member(obj));
  }
  return true;
}

bool read_flattened(const RecordView& r, const std::vector<Entry>& rest, void* obj, ReadCtx& c,
                    std::size_t end_offset) {
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldDesc& f = r.fields[i];
    if (f.presence != Presence::flattened) continue;
    // Every flattened field walks all the leftover entries from the start, so one key can fill two
    // flattened records. The inner walk gets no `rest`, so keys unknown to it are ignored.
    EntryList entries(rest);
    const RecordView inner = f.flat();
    if (!walk(inner, entries, f.member(obj), c, end_offset, nullptr)) return false;
  }
  return true;
}

bool read_object(const RecordView& r, const Node& n, void* obj, ReadCtx& c) {
  Node::Members members(n);
  const std::size_t end = ReadCtx::end_of(n);
  if (!r.has_flatten) return walk(r, members, obj, c, end, nullptr);
  // Flattened records are read through buffered content.
  const bool was_buffered = c.buffered;
  c.buffered = true;
  std::vector<Entry> rest;
  // The record's own fields come first, since that walk fills `rest`. The result is held in `ok`
  // so that the flag is restored on failure too.
  bool ok = walk(r, members, obj, c, end, &rest) && read_flattened(r, rest, obj, c, end);
  c.buffered = was_buffered;
  return ok;
}

// The array form over the elements of `n` from `first` on.
bool read_array(const RecordView& r, const Node& n, std::size_t first, void* obj, ReadCtx& c) {
  // `first` must not exceed the size, or this unsigned subtraction wraps around. With three
  // elements and `first` at 1, two are left for the fields.
  const std::size_t len = n.size() - first;
  const std::size_t fields = array_fields(r);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldDesc& f = r.fields[i];
    if (f.presence == Presence::skipped || f.presence == Presence::flattened ||
        f.presence == Presence::flattened_value) {
      continue;
    }
    // Fields take elements by position in declared order. Once the elements run out, a defaulted
    // field always gets its default, but an optional one only with `array_default`; any other
    // field fails.
    if (pos < len) {
      if (!f.ops->read(n.element(first + pos), f.member(obj), c)) return false;
    } else if (f.presence == Presence::defaulted ||
               (f.presence == Presence::optional && f.opts.array_default)) {
      if (f.make_default != nullptr) f.make_default(f.member(obj));
    } else {
      const std::string prefix =
          r.style == RecordStyle::struct_variant ? "struct variant" : "struct";
      // `pos` also counts fields settled by default, so it can be larger than the number of
      // elements: with one element for a required, a defaulted and a required field, the reported
      // length is 2.
      return c.fail(
          message::invalid_length(pos, message::struct_with_elements(prefix, r.name, fields)),
          ReadCtx::end_of(n));
    }
    ++pos;
  }
  // Surplus elements are noticed only after all fields were read, so a bad value in an earlier
  // element is reported first.
  if (len > fields) {
    if (n.from_text()) {
      return c.fail("trailing characters", n.element(first + fields).text_node()->start + 1);
    }
    // Arrays inside buffered content (flattened and tagged records) are
    // sequences of a known length.
    if (r.style == RecordStyle::plain && !c.buffered) {
      return c.fail(message::invalid_length(len, "fewer elements in array"));
    }
    return c.fail(message::invalid_length(len, fmt::format("{} elements in sequence", fields)));
  }
  return true;
}

// The caller has already dealt with null and objects, so what none of the tests match is an array.
// Floats are tested before `is_number`, which holds for them too.
std::string flatten_failure(const nlohmann::json& v) {
  std::string_view kind = "a sequence";
  if (v.is_boolean())
    kind = "a boolean";
  else if (v.is_number_float())
    kind = "a float";
  else if (v.is_number())
    kind = "an integer";
  else if (v.is_string())
    kind = "a string";
  return fmt::format("can only flatten structs and maps (got {})", kind);
}

}  // namespace

// `buffered` is passed on because it affects how the found value is described.
bool ReadCtx::invalid_type(const Node& n, std::string_view expected) {
  return fail(message::invalid_type(n.found(buffered), expected), after(n));
}

bool ReadCtx::invalid_value(const Node& n, std::string_view expected) {
  return fail(message::invalid_value(n.found(buffered), expected), after(n));
}

// Objects are matched by key and arrays by position. A record with flattened fields refuses
// arrays, because flattened members can only be found by key.
bool read_record(const RecordView& r, const Node& n, void* obj, ReadCtx& c) {
  const NodeKind k = n.kind();
  if (k == NodeKind::object) {
    if (!enter(n, c)) return false;
    // The result is kept so that `leave` also runs after a failed read; otherwise the lost level
    // would shrink the limit for the rest of the input.
    const bool ok = read_object(r, n, obj, c);
    leave(n, c);
    return ok;
  }
  if (k == NodeKind::array && !r.has_flatten) {
    if (!enter(n, c)) return false;
    const bool ok = read_array(r, n, 0, obj, c);
    leave(n, c);
    return ok;
  }
  return c.invalid_type(n, struct_text(r));
}

// Lets a caller that has used the leading elements itself read the remaining ones as the record.
// No nesting level is taken here, unlike in `read_record`.
bool read_record_elements(const RecordView& r, const Node& n, std::size_t first, void* obj,
                          ReadCtx& c) {
  return read_array(r, n, first, obj, c);
}

bool read_record_entries(const RecordView& r,
                         const std::vector<std::pair<std::string_view, Node>>& entries, void* obj,
                         ReadCtx& c, std::size_t end_offset) {
  std::vector<Entry> list;
  list.reserve(entries.size());
  for (const auto& [k, v] : entries) {
    // Entries without a text node have no position, so 0 stands in for it.
    const std::uint32_t key_end = v.text_node() != nullptr ? v.text_node()->key_end : 0;
    list.push_back(Entry{k, v, key_end});
  }
  EntryList walker(list);
  return walk(r, walker, obj, c, end_offset, nullptr);
}

// ---- writing ---------------------------------------------------------------------

void write_fields(const RecordView& r, TextWriter& w, const void* cobj) {
  // `FieldDesc::member` takes a mutable pointer; the object is only read through it here.
  void* obj = const_cast<void*>(cobj);
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldDesc& f = r.fields[i];
    if (f.presence == Presence::skipped) continue;
    const void* p = f.member(obj);
    if (f.presence == Presence::flattened) {
      // Writes the inner fields into the object already open, with no braces of its own, so they
      // appear beside the outer ones at this field's declared place.
      write_fields(f.flat(), w, p);
      continue;
    }
    if (f.presence == Presence::flattened_value) {
      const auto& v = *static_cast<const nlohmann::json*>(p);
      if (v.is_null()) continue;
      if (!v.is_object()) {
        // A null adds nothing, but any other value that is not an object has no keys to merge and
        // is recorded as a failure on the writer. The loop still goes on to the remaining fields.
        w.fail(flatten_failure(v));
        continue;
      }
      for (const auto& [k, e] : v.items()) {
        w.key(k);
        w.value(e);
      }
      continue;
    }
    if (f.opts.absence == Absence::omitted && f.ops->absent(p)) continue;
    if (f.opts.absence == Absence::omitted_when_empty && f.ops->empty(p)) continue;
    if (f.plain_key) {
      w.plain_key(f.key);
    } else {
      w.key(f.key);
    }
    f.ops->write(w, p);
  }
}

void write_record(const RecordView& r, TextWriter& w, const void* obj) {
  w.begin_object();
  write_fields(r, w, obj);
  w.end_object();
}

void fields_to_value(const RecordView& r, nlohmann::json& out, const void* cobj) {
  void* obj = const_cast<void*>(cobj);
  // `out` must already hold an object, since `get_ref` throws for other types; `record_to_value`
  // sees to that.
  auto& map = out.get_ref<nlohmann::json::object_t&>();
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldDesc& f = r.fields[i];
    if (f.presence == Presence::skipped) continue;
    const void* p = f.member(obj);
    if (f.presence == Presence::flattened) {
      fields_to_value(f.flat(), out, p);
      continue;
    }
    if (f.presence == Presence::flattened_value) {
      const auto& v = *static_cast<const nlohmann::json*>(p);
      if (v.is_object()) {
        // Assignment replaces an entry with the same key, here and for ordinary fields below, so
        // the last field wins. `record_value_text` has to follow the same rule.
        for (const auto& [k, e] : v.items()) map[k] = e;
      }
      continue;
    }
    if (f.opts.absence == Absence::omitted && f.ops->absent(p)) continue;
    if (f.opts.absence == Absence::omitted_when_empty && f.ops->empty(p)) continue;
    f.ops->to_value(map[std::string(f.key)], p);
  }
}

void record_to_value(const RecordView& r, nlohmann::json& out, const void* obj) {
  out = nlohmann::json::object();
  fields_to_value(r, out, obj);
}

// ---- value texts ---------------------------------------------------------------------

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF): the texts a JSON value's dump writes rather than refuses.
bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Skips eight ASCII bytes at once: a byte below 0x80 has its top bit clear. `memcpy` allows
    // the load from any alignment.
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Only the second byte has a range that depends on the lead byte. ED A0 80 would encode the
    // surrogate U+D800 and fails because A0 is above the 9F allowed after ED.
    std::size_t len = 0;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The length test comes first, so `p[i + 1]` is read only when the whole sequence fits.
    if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Gathers every field that can appear in the value text, going down through flattened records.
// `path` is passed by value, so each branch extends its own copy. False means that the record
// cannot be planned this way.
bool collect_leaves(const RecordView& r, ValuePlan& plan,
                    std::array<const FieldDesc*, ValueLeaf::kMaxDepth> path, std::size_t depth) {
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldDesc& f = r.fields[i];
    if (f.presence == Presence::skipped) continue;
    // The keys of a flattened value are known only once an object is at hand, so they cannot be
    // sorted in advance.
    if (f.presence == Presence::flattened_value || depth >= ValueLeaf::kMaxDepth) return false;
    path[depth] = &f;
    if (f.presence == Presence::flattened) {
      if (!collect_leaves(f.flat(), plan, path, depth + 1)) return false;
      continue;
    }
    if (!is_utf8(f.key)) return false;
    // For an outer flattened field A holding b, the path is A, b and the depth 2. The path points
    // at the field descriptors, which must outlive the plan.
    plan.leaves.push_back(ValueLeaf{f.key, path, depth + 1});
  }
  return true;
}

}  // namespace

void dump_value(TextWriter& w, const nlohmann::json& value) {
  w.raw(value.dump());
}

void string_value_text(TextWriter& w, std::string_view text) {
  // Valid text goes straight to the writer without building a JSON value.
  if (is_utf8(text)) {
    w.string(text);
  } else {
    // Refused with the value's own failure.
    dump_value(w, nlohmann::json(std::string(text)));
  }
}

// The plan depends on the descriptor alone and not on an object, so one plan serves any number of
// objects of that record.
ValuePlan value_plan(const RecordView& r) {
  ValuePlan plan;
  if (!collect_leaves(r, plan, {}, 0)) {
    plan.through_value = true;
    // A collection that gave up halfway may have left some leaves behind.
    plan.leaves.clear();
    return plan;
  }
  // Equal keys keep the order they are assigned in.
  std::stable_sort(plan.leaves.begin(), plan.leaves.end(),
                   [](const ValueLeaf& a, const ValueLeaf& b) { return a.key < b.key; });
  return plan;
}

// Writes what dumping the result of `record_to_value` would give, with keys in sorted order, but
// without building the value tree. `plan` must have been made from the same `r`.
void record_value_text(const RecordView& r, const ValuePlan& plan, TextWriter& w,
                       const void* cobj) {
  if (plan.through_value) {
    nlohmann::json value;
    record_to_value(r, value, cobj);
    dump_value(w, value);
    return;
  }
  void* obj = const_cast<void*>(cobj);
  const auto& leaves = plan.leaves;
  w.raw('{');
  bool first = true;
  // Handles one run of equal keys at a time. For leaves a, a, b the first run is 0 to 2: index 1
  // is tried first, then index 0 if the later field is omitted. An omitted field assigns nothing
  // in `fields_to_value`, so the earlier one must show here as well.
  for (std::size_t i = 0; i < leaves.size();) {
    std::size_t end = i + 1;
    while (end < leaves.size() && leaves[end].key == leaves[i].key) ++end;
    // Of fields giving the same key, the last one written holds it.
    for (std::size_t k = end; k-- > i;) {
      const ValueLeaf& leaf = leaves[k];
      void* p = obj;
      // Each step moves from a record to the member inside it; after the last one `p` is the
      // field's own value.
      for (std::size_t d = 0; d < leaf.depth; ++d) p = leaf.path[d]->member(p);
      const FieldDesc& f = *leaf.path[leaf.depth - 1];
      if (f.opts.absence == Absence::omitted && f.ops->absent(p)) continue;
      if (f.opts.absence == Absence::omitted_when_empty && f.ops->empty(p)) continue;
      // The comma depends on what was written and not on `i`, because a whole run may be omitted.
      if (!first) w.raw(',');
      first = false;
      if (f.plain_key) {
        w.plain_string(f.key);
      } else {
        w.string(f.key);
      }
      w.raw(':');
      f.ops->value_text(w, p);
      break;
    }
    i = end;
  }
  w.raw('}');
}

// ---- debug texts -------------------------------------------------------------------

bool debug_record(const RecordView& r, DebugWriter& d, const void* cobj) {
  void* obj = const_cast<void*>(cobj);
  std::string_view name = r.name;
  // Variants print under their own name ("Edit", not "Action::Edit").
  if (const auto sep = name.rfind("::"); sep != std::string_view::npos) name = name.substr(sep + 2);
  if (!d.begin_record(name, r.count > 0)) return false;
  // All fields are printed, including skipped and omitted ones. A flattened record appears as one
  // field under its own name and is not merged.
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldDesc& f = r.fields[i];
    const std::string field_name =
        f.opts.name.empty() ? snake_case(f.key) : std::string(f.opts.name);
    if (!d.field(field_name)) return false;
    // The field's name still appears, but its value is not passed to the writer.
    if (f.opts.masked) {
      if (!d.write("\"[redacted]\"")) return false;
      continue;
    }
    if (!f.ops->debug(d, f.member(obj))) return false;
  }
  // Without fields, `begin_record` was told so and there is nothing to close.
  return r.count > 0 ? d.end_record() : true;
}

// ---- plain value forms ---------------------------------------------------------------

bool read_integer(const Node& n, std::int64_t min, std::uint64_t max, std::string_view expected,
                  std::int64_t& s, std::uint64_t& u, bool& negative, ReadCtx& c) {
  // `negative` tells the caller which output holds the number: `u` when false, `s` when true. With
  // bounds -128 and 127, 200 is an invalid value and -5 gives `s` = -5. A floating number is an
  // invalid type even when it is whole.
  switch (n.kind()) {
    case NodeKind::unsigned_int:
      u = n.unsigned_int();
      if (u > max) return c.invalid_value(n, expected);
      negative = false;
      return true;
    case NodeKind::signed_int:
      s = n.signed_int();
      if (s < min) return c.invalid_value(n, expected);
      negative = true;
      return true;
    default:
      return c.invalid_type(n, expected);
  }
}

bool Form<double>::read(const Node& n, double& v, ReadCtx& c) {
  switch (n.kind()) {
    case NodeKind::unsigned_int:
      // Integers beyond 2^53 may be rounded to the nearest double.
      v = static_cast<double>(n.unsigned_int());
      return true;
    case NodeKind::signed_int:
      v = static_cast<double>(n.signed_int());
      return true;
    case NodeKind::floating:
      v = n.floating();
      return true;
    default:
      return c.invalid_type(n, expected);
  }
}

bool Form<double>::debug(DebugWriter& d, double v) {
  if (std::isnan(v)) return d.write("NaN");
  if (std::isinf(v)) return d.write(v > 0 ? "inf" : "-inf");
  return d.write(format_float(v));
}

namespace {
// Whether a value tree nests deeper than `limit` levels, found without recursion.
bool deeper_than(const nlohmann::json& root, int limit) {
  // The root counts as level 1 and scalars add no level: with a limit of 1, [1] passes and [[1]]
  // does not.
  std::vector<std::pair<const nlohmann::json*, int>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [j, depth] = stack.back();
    stack.pop_back();
    if (!j->is_structured()) continue;
    if (depth > limit) return true;
    for (const auto& child : *j) stack.emplace_back(&child, depth + 1);
  }
  return false;
}
}  // namespace

bool Form<nlohmann::json>::read(const Node& n, nlohmann::json& v, ReadCtx& c) {
  if (!n.from_text()) {
    // Copying a value tree recurses once per level; a tree parsed from an
    // untrusted payload without a depth limit could exhaust the stack.
    if (deeper_than(*n.json(), 128)) return c.fail(std::string(kRecursionLimit));
  }
  if (n.from_text()) {
    // Bound the nesting copied out of a text, like any record or list.
    struct Depth {
      // Returns the smallest limit left anywhere in the tree, where 0 means too deep. Starting
      // from 2, [1] gives 1 and [[1]] gives 0. The limit drops with each call, so this recursion
      // is bounded too.
      static int of(const Node& x, int limit) {
        if (limit <= 0) return 0;
        int worst = limit;
        if (x.kind() == NodeKind::array) {
          for (std::size_t i = 0; i < x.size(); ++i)
            worst = std::min(worst, of(x.element(i), limit - 1));
        } else if (x.kind() == NodeKind::object) {
          for (Node::Members m(x); !m.done(); m.next())
            worst = std::min(worst, of(m.value(), limit - 1));
        }
        return worst;
      }
    };
    // Checked before `to_json` builds the copy; `depth_left` itself is not changed.
    if (Depth::of(n, c.depth_left) <= 0)
      return c.fail(std::string(kRecursionLimit), ReadCtx::after(n) + 1);
  }
  v = n.to_json();
  return true;
}

bool Form<nlohmann::json>::debug(DebugWriter& d, const nlohmann::json& v) {
  TextWriter w;
  w.value(v);
  return d.write(w.buffer());
}

// On success with a text node one level remains taken when this returns; on failure none is.
bool enter_list(const Node& n, ReadCtx& c) {
  if (n.kind() != NodeKind::array) return c.invalid_type(n, "a sequence");
  return enter(n, c);
}

// Accepts a variant as its text or as an object with that text as its only key and null as the
// value, so "a" and {"a": null} give the same index. Texts must match exactly, including case.
bool read_enum(const EnumView& e, const Node& n, std::size_t& index, ReadCtx& c) {
  auto find = [&](std::string_view text) -> bool {
    for (std::size_t i = 0; i < e.count; ++i) {
      if (e.texts[i] == text) {
        index = i;
        return true;
      }
    }
    return false;
  };
  const NodeKind k = n.kind();
  if (k == NodeKind::string) {
    if (find(n.string())) return true;
    return c.fail(message::unknown_variant(n.string(), {e.texts, e.count}), ReadCtx::after(n));
  }
  if (k == NodeKind::object) {
    // Also turns away the empty object, which has no first member to look at below.
    if (n.size() != 1)
      return c.fail(message::invalid_value("map", "map with a single key"), ReadCtx::end_of(n));
    Node::Members m(n);
    if (!find(m.key()))
      return c.fail(message::unknown_variant(m.key(), {e.texts, e.count}), m.key_end());
    const Node value = m.value();
    if (!value.is_null()) return c.invalid_type(value, "unit");
    return true;
  }
  return c.invalid_type(n, "string or map");
}

}  // namespace ferrovane::records
