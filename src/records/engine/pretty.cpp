// Pretty layout of a compact JSON text, keeping its key order: a line feed
// before each member or element, two spaces per level, ": " after keys.
#include <string>

#include "records/engine/json_text.hpp"
#include "records/record.hpp"

namespace ferrovane::records {

namespace {
void emit(const TextDoc& doc, const TextNode& n, int depth, std::string& out) {
  auto indent = [&](int d) { out.append(static_cast<std::size_t>(d) * 2, ' '); };
  if (n.kind == NodeKind::array || n.kind == NodeKind::object) {
    const bool object = n.kind == NodeKind::object;
    out.push_back(object ? '{' : '[');
    if (n.count == 0) {
      out.push_back(object ? '}' : ']');
      return;
    }
    for (std::uint32_t k = 0; k < n.count; ++k) {
      out.append(k == 0 ? "\n" : ",\n");
      indent(depth + 1);
      const TextNode& c = doc.child(n, k);
      if (object) {
        TextWriter w;
        w.string(doc.key(c));
        out.append(w.buffer());
        out.append(": ");
      }
      emit(doc, c, depth + 1, out);
    }
    out.push_back('\n');
    indent(depth);
    out.push_back(object ? '}' : ']');
    return;
  }
  out.append(doc.source().substr(n.start, n.end - n.start));
}
}  // namespace

std::string pretty_text(std::string_view compact) {
  const TextDoc doc = TextDoc::parse(compact);
  if (!doc.ok()) return std::string(compact);
  std::string out;
  out.reserve(compact.size() * 2);
  emit(doc, doc.root(), 0, out);
  return out;
}

}  // namespace ferrovane::records
