// A JSON text parsed into a flat tree that keeps what the text readers need
// and a JSON value tree would lose: the members of each object in the order
// of the text (repeated keys included) and the byte position of every value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/engine/node_kind.hpp"

namespace ferrovane::records {

struct TextNode {
  NodeKind kind = NodeKind::null;
  bool boolean = false;
  std::uint32_t start = 0;  // offset of the value's first byte
  std::uint32_t end = 0;    // offset just past its last byte
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  std::uint32_t str_off = 0, str_len = 0;  // decoded text of a string
  std::uint32_t key_off = 0, key_len = 0;  // decoded key of an object member
  std::uint32_t key_end = 0;               // offset just past the member key
  std::uint32_t first = 0, count = 0;      // children in TextDoc::children
};

struct TextError {
  std::string message;
  std::size_t offset = 0;  // bytes read so far when the failure was found
};

class TextDoc {
 public:
  // Parses a whole document (one value, whitespace around it). Never throws
  // for bad input; nesting depth is bounded only by memory (no recursion).
  static TextDoc parse(std::string_view source);

  bool ok() const { return !error_.has_value(); }
  // A tree to read: the whole document, or after a syntax failure the part
  // before it (see TextParser::keep_partial_tree).
  bool has_root() const { return root_set_; }
  const std::optional<TextError>& error() const { return error_; }
  std::string_view source() const { return source_; }
  const TextNode& root() const { return nodes_[root_]; }
  const TextNode& node(std::uint32_t index) const { return nodes_[index]; }
  const TextNode& child(const TextNode& parent, std::uint32_t k) const {
    return nodes_[children_[parent.first + k]];
  }
  std::string_view text(const TextNode& n) const {
    return std::string_view(strings_).substr(n.str_off, n.str_len);
  }
  std::string_view key(const TextNode& n) const {
    return std::string_view(strings_).substr(n.key_off, n.key_len);
  }

 private:
  std::string_view source_;
  std::vector<TextNode> nodes_;
  std::vector<std::uint32_t> children_;
  std::string strings_;
  std::uint32_t root_ = 0;
  bool root_set_ = false;
  std::optional<TextError> error_;
  friend class TextParser;
};

// " at line L column C" for a byte offset: line 1 plus the line feeds before
// it, column the bytes after the last line feed up to it.
std::string position_suffix(std::string_view source, std::size_t offset);

}  // namespace ferrovane::records
