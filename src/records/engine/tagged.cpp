/*
 * Moves a variant to and from JSON through a table with one entry per alternative, so the code
 * here never needs the variant's own type. Reading turns the tag's text into an index, constructs
 * that alternative in place and hands its address to the record reader. Writing, conversion and
 * debug output start from an index the caller passes, which has to be the one the variant holds,
 * because fetching by another index throws.
 */
#include "records/engine/tagged.hpp"

#include <fmt/format.h>

#include "records/engine/messages.hpp"

namespace ferrovane::records {

namespace {

// Reads the tag value; `index` is the variant it names.
bool read_tag(const TaggedView& t, const Node& v, std::size_t& index, ReadCtx& c) {
  if (v.kind() != NodeKind::string) return c.invalid_type(v, "variant identifier");
  const std::string_view text = v.string();
  for (std::size_t i = 0; i < t.count; ++i) {
    if (t.alts[i].text == text) {
      index = i;
      return true;
    }
  }
  std::vector<std::string_view> texts;
  for (std::size_t i = 0; i < t.count; ++i) texts.push_back(t.alts[i].text);
  return c.fail(message::unknown_variant(text, texts), ReadCtx::after(v));
}

}  // namespace

bool read_tagged(const TaggedView& t, const Node& n, void* variant, ReadCtx& c) {
  const NodeKind k = n.kind();
  if (k == NodeKind::object) {
    // The tag is examined first, whatever its place; the other members are
    // set aside and read as the variant's fields afterwards.
    std::vector<std::pair<std::string_view, Node>> rest;
    std::size_t index = 0;
    bool tagged = false;
    for (Node::Members m(n); !m.done(); m.next()) {
      if (m.key() != t.tag) {
        rest.emplace_back(m.key(), m.value());
        continue;
      }
      // Only parsed text can repeat a key; a value tree holds each key once.
      if (tagged) return c.fail(message::duplicate_field(t.tag), m.key_end());
      if (!read_tag(t, m.value(), index, c)) return false;
      tagged = true;
    }
    if (!tagged) return c.fail(message::missing_field(t.tag), ReadCtx::end_of(n));
    const TagAlt& alt = t.alts[index];
    // Emplacing destroys what the variant held, so a failure while reading the fields leaves the
    // new alternative in place, not the old value.
    void* target = alt.emplace(variant);
    // Members set aside are ignored here: with a unit alternative "remove",
    // {"type":"remove","x":1} reads without error.
    if (alt.unit) return true;
    // Put back afterwards rather than cleared, since this read may itself sit inside a buffered
    // one.
    const bool was = c.buffered;
    c.buffered = true;
    const bool ok = read_record_entries(alt.view(), rest, target, c, ReadCtx::end_of(n));
    c.buffered = was;
    return ok;
  }
  if (k == NodeKind::array) {
    if (n.size() == 0) return c.fail(message::missing_field(t.tag), ReadCtx::end_of(n));
    std::size_t index = 0;
    if (!read_tag(t, n.element(0), index, c)) return false;
    const TagAlt& alt = t.alts[index];
    void* target = alt.emplace(variant);
    if (alt.unit) {
      // The tag is not counted: ["remove",1,2] has size 3 and is reported as length 2.
      if (n.size() > 1)
        return c.fail(message::invalid_length(n.size() - 1, "0 elements in sequence"),
                      ReadCtx::end_of(n));
      return true;
    }
    const bool was = c.buffered;
    c.buffered = true;
    const bool ok = read_record_elements(alt.view(), n, 1, target, c);
    c.buffered = was;
    return ok;
  }
  return c.invalid_type(n, fmt::format("internally tagged enum {}", t.name));
}

void write_tagged(const TaggedView& t, TextWriter& w, const void* variant, std::size_t index) {
  const TagAlt& alt = t.alts[index];
  w.begin_object();
  w.key(t.tag);
  w.string(alt.text);
  if (!alt.unit) write_fields(alt.view(), w, alt.get(variant));
  w.end_object();
}

void tagged_to_value(const TaggedView& t, nlohmann::json& out, const void* variant,
                     std::size_t index) {
  const TagAlt& alt = t.alts[index];
  out = nlohmann::json::object();
  // nlohmann::json sorts object keys, so the tag need not come first here, unlike in write_tagged.
  out[std::string(t.tag)] = std::string(alt.text);
  if (!alt.unit) fields_to_value(alt.view(), out, alt.get(variant));
}

bool debug_tagged(const TaggedView& t, DebugWriter& d, const void* variant, std::size_t index) {
  const TagAlt& alt = t.alts[index];
  if (alt.unit) return d.write(alt.name);
  return debug_record(alt.view(), d, alt.get(variant));
}

}  // namespace ferrovane::records
