/*
 * Gives readers one view of a value that is backed either by a node of a parsed TextDoc or by an
 * nlohmann JSON value. A non-null `text_` selects the first, and each accessor branches on it.
 * Callers ask kind() first and then use the accessor that fits, as found() and to_json() do here.
 * Nodes refer to their backing without copying it, so the document or JSON value has to outlive
 * them.
 */
#include "records/engine/node.hpp"

#include <nlohmann/json.hpp>

#include "records/engine/messages.hpp"

namespace ferrovane::records {

NodeKind Node::kind() const {
  if (text_ != nullptr) return text_->kind;
  switch (json_->type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      return NodeKind::null;
    case nlohmann::json::value_t::boolean:
      return NodeKind::boolean;
    case nlohmann::json::value_t::number_unsigned:
      return NodeKind::unsigned_int;
    case nlohmann::json::value_t::number_integer:
      // The library can store a non-negative number as signed, for instance one built from an int.
      // Sorting by value makes 5 unsigned_int however it is stored, leaving signed_int for
      // negatives.
      return json_->get_ref<const nlohmann::json::number_integer_t&>() >= 0 ? NodeKind::unsigned_int
                                                                            : NodeKind::signed_int;
    case nlohmann::json::value_t::number_float:
      return NodeKind::floating;
    case nlohmann::json::value_t::string:
      return NodeKind::string;
    case nlohmann::json::value_t::array:
      return NodeKind::array;
    case nlohmann::json::value_t::object:
      return NodeKind::object;
  }
  return NodeKind::null;
}

bool Node::boolean() const {
  return text_ != nullptr ? text_->boolean : json_->get<bool>();
}

std::uint64_t Node::unsigned_int() const {
  if (text_ != nullptr) return text_->u;
  if (json_->is_number_unsigned())
    return json_->get_ref<const nlohmann::json::number_unsigned_t&>();
  // kind() reports unsigned_int for a signed value only when it is at least 0, so after that check
  // the cast keeps the number unchanged.
  return static_cast<std::uint64_t>(json_->get_ref<const nlohmann::json::number_integer_t&>());
}

std::int64_t Node::signed_int() const {
  return text_ != nullptr ? text_->i : json_->get_ref<const nlohmann::json::number_integer_t&>();
}

double Node::floating() const {
  return text_ != nullptr ? text_->d : json_->get_ref<const nlohmann::json::number_float_t&>();
}

// The view points into the document's decoded strings or the JSON string itself and is valid only
// as long as that storage is unchanged.
std::string_view Node::string() const {
  return text_ != nullptr ? doc_->text(*text_)
                          : std::string_view(json_->get_ref<const std::string&>());
}

// Meant for arrays and objects: for JSON the library also answers 1 for a scalar and 0 for null.
std::size_t Node::size() const {
  if (text_ != nullptr) return text_->count;
  return json_->size();
}

// `index` must be below size(); the text lookup does no range check.
Node Node::element(std::size_t index) const {
  if (text_ != nullptr) return Node(*doc_, doc_->child(*text_, static_cast<std::uint32_t>(index)));
  return Node((*json_)[index]);
}

// Text members are walked by index, in text order with repeated keys kept; JSON members by map
// iterators, in the map's order with each key once. key(), value(), key_end() and next() may be
// called only while done() is false.
Node::Members::Members(const Node& object) : owner_(object) {
  if (object.text_ == nullptr) {
    const auto& map = object.json_->get_ref<const nlohmann::json::object_t&>();
    it_ = map.begin();
    end_ = map.end();
  }
}

bool Node::Members::done() const {
  return owner_.text_ != nullptr ? index_ >= owner_.text_->count : it_ == end_;
}

std::string_view Node::Members::key() const {
  if (owner_.text_ != nullptr)
    return owner_.doc_->key(owner_.doc_->child(*owner_.text_, static_cast<std::uint32_t>(index_)));
  return it_->first;
}

Node Node::Members::value() const {
  if (owner_.text_ != nullptr) {
    return Node(*owner_.doc_,
                owner_.doc_->child(*owner_.text_, static_cast<std::uint32_t>(index_)));
  }
  return Node(it_->second);
}

std::uint32_t Node::Members::key_end() const {
  // A JSON value has no source text, so 0 here means no position.
  if (owner_.text_ == nullptr) return 0;
  return owner_.doc_->child(*owner_.text_, static_cast<std::uint32_t>(index_)).key_end;
}

void Node::Members::next() {
  if (owner_.text_ != nullptr) {
    ++index_;
  } else {
    ++it_;
  }
}

nlohmann::json Node::to_json() const {
  if (text_ == nullptr) return *json_;
  switch (text_->kind) {
    case NodeKind::null:
      return nullptr;
    case NodeKind::boolean:
      return text_->boolean;
    case NodeKind::unsigned_int:
      return text_->u;
    case NodeKind::signed_int:
      return text_->i;
    case NodeKind::floating:
      return text_->d;
    case NodeKind::string:
      return std::string(string());
    case NodeKind::array: {
      nlohmann::json out = nlohmann::json::array();
      for (std::size_t k = 0; k < size(); ++k) out.push_back(element(k).to_json());
      return out;
    }
    case NodeKind::object: {
      // The later of two equal keys wins, as in any parsed value.
      nlohmann::json out = nlohmann::json::object();
      // Assigning through operator[] overwrites, so {"a":1,"a":2} becomes {"a":2}; an emplace
      // would keep the 1.
      for (Members m(*this); !m.done(); m.next()) out[std::string(m.key())] = m.value().to_json();
      return out;
    }
  }
  return nullptr;
}

std::string Node::found(bool buffered) const {
  switch (kind()) {
    case NodeKind::null:
      // `buffered` affects only the wording for null. Before `::` the compiler looks up only
      // namespaces and types, so `found` means the namespace here and not this method.
      return found::null_value(buffered);
    case NodeKind::boolean:
      return found::boolean(boolean());
    case NodeKind::unsigned_int:
      return found::integer(unsigned_int());
    case NodeKind::signed_int:
      return found::integer(signed_int());
    case NodeKind::floating:
      return found::floating(floating());
    case NodeKind::string:
      return found::string(string());
    case NodeKind::array:
      return std::string(found::sequence);
    case NodeKind::object:
      return std::string(found::map);
  }
  return "null";
}

}  // namespace ferrovane::records
