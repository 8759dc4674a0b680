// State of one reading pass and the failure it ends with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records/engine/node.hpp"

namespace ferrovane::records {

struct ReadError {
  std::string message;
};

class ReadCtx {
 public:
  // Nulls are named "unit value" while reading buffered content (flattened
  // and tagged records).
  bool buffered = false;
  // Nesting still allowed for records and lists read from JSON text.
  int depth_left = 128;

  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  std::size_t offset() const { return offset_; }

  // Records a failure; `offset` is the text position (bytes read so far) and
  // is ignored for value trees. Always returns false for `return ctx.fail(...)`.
  bool fail(std::string message, std::size_t offset = 0) {
    if (!failed_) {
      failed_ = true;
      message_ = std::move(message);
      offset_ = offset;
    }
    return false;
  }
  // Failures raised for a value: the value has been read (scalars) or its
  // opening bracket looked at (containers).
  static std::size_t after(const Node& n) {
    const TextNode* t = n.text_node();
    if (t == nullptr) return 0;
    return (t->kind == NodeKind::array || t->kind == NodeKind::object) ? t->start : t->end;
  }
  static std::size_t end_of(const Node& n) {
    return n.text_node() != nullptr ? n.text_node()->end : 0;
  }
  bool invalid_type(const Node& n, std::string_view expected);
  bool invalid_value(const Node& n, std::string_view expected);

 private:
  bool failed_ = false;
  std::string message_;
  std::size_t offset_ = 0;
};

}  // namespace ferrovane::records
