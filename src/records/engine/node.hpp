// A read-only view of one JSON value, either a node of a nlohmann::json value
// tree (command arguments, stored settings) or a node of a parsed JSON text
// (files and cloud replies). The generic reader works on this view only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/engine/json_text.hpp"
#include "records/engine/node_kind.hpp"

namespace ferrovane::records {

class Node {
 public:
  Node() = default;
  explicit Node(const nlohmann::json& value) : json_(&value) {}
  Node(const TextDoc& doc, const TextNode& node) : doc_(&doc), text_(&node) {}

  NodeKind kind() const;
  bool is_null() const { return kind() == NodeKind::null; }
  bool boolean() const;
  std::uint64_t unsigned_int() const;
  std::int64_t signed_int() const;
  double floating() const;
  std::string_view string() const;
  // Array length or object member count.
  std::size_t size() const;
  // Element of an array.
  Node element(std::size_t index) const;
  // Walks the members of an object: in byte order of keys for a value tree,
  // in text order (repeats included) for a parsed text.
  class Members {
   public:
    explicit Members(const Node& object);
    bool done() const;
    std::string_view key() const;
    Node value() const;
    // Offset just past the member's key (parsed text only).
    std::uint32_t key_end() const;
    void next();

   private:
    const Node& owner_;
    std::size_t index_ = 0;
    nlohmann::json::object_t::const_iterator it_{};
    nlohmann::json::object_t::const_iterator end_{};
  };

  bool from_text() const { return text_ != nullptr; }
  const TextDoc* doc() const { return doc_; }
  const TextNode* text_node() const { return text_; }
  const nlohmann::json* json() const { return json_; }

  // A copy of the value as a nlohmann::json tree (free JSON value fields).
  nlohmann::json to_json() const;

  // Found text of the value for failure messages ("integer `5`", "map", ...).
  std::string found(bool buffered) const;

 private:
  const nlohmann::json* json_ = nullptr;
  const TextDoc* doc_ = nullptr;
  const TextNode* text_ = nullptr;
};

}  // namespace ferrovane::records
