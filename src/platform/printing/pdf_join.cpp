/*
 * Joins PDFs held in memory and sets a document title by reading with read_pdf, editing the
 * library's objects and serializing with write_pdf, with failures rethrown as std::runtime_error
 * under a prefix naming the operation.
 */
#include "platform/printing/pdf_join.hpp"

// The library's smart pointers are the standard ones.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <memory>
#include <stdexcept>

#include "platform/printing/pdf_memory.hpp"

namespace ferrovane::platform::printing {

std::string join_pdfs(const std::vector<std::string>& parts) {
  if (parts.size() == 1) return parts.front();
  try {
    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper pages(out);
    // The parts stay open until the joined file is written: its pages are
    // copied from them then.
    std::vector<std::unique_ptr<QPDF>> open;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      auto part = std::make_unique<QPDF>();
      // Numbering starts at 1, so a failure in parts[0] is reported against "part 1". The bytes
      // stay in the caller's vector, which outlives the readers kept in `open`.
      read_pdf(*part, "part " + std::to_string(i + 1), parts[i]);
      // False appends after the pages already added, so loop order becomes page order.
      for (auto& page : QPDFPageDocumentHelper(*part).getAllPages()) pages.addPage(page, false);
      open.push_back(std::move(part));
    }
    return write_pdf(out);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the PDF parts could not be joined: ") + e.what());
  }
}

std::string with_title(const std::string& pdf, const std::string& title) {
  try {
    QPDF doc;
    read_pdf(doc, "printed document", pdf);
    QPDFObjectHandle trailer = doc.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    // A PDF may lack an information dictionary. The trailer has to refer to it indirectly, so a
    // new one is made an indirect object; an existing one keeps its other entries.
    if (!info.isDictionary()) {
      info = doc.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
    doc.getRoot().removeKey("/Metadata");
    return write_pdf(doc);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the PDF's title could not be set: ") + e.what());
  }
}

}  // namespace ferrovane::platform::printing
