#include "platform/printing/pdf_join.hpp"

// The library's smart pointers are the standard ones.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <stdexcept>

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
      part->setSuppressWarnings(true);
      const std::string name = "part " + std::to_string(i + 1);
      part->processMemoryFile(name.c_str(), parts[i].data(), parts[i].size());
      for (auto& page : QPDFPageDocumentHelper(*part).getAllPages()) pages.addPage(page, false);
      open.push_back(std::move(part));
    }
    QPDFWriter writer(out);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    writer.write();
    const std::unique_ptr<Buffer> bytes(writer.getBuffer());
    return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the PDF parts could not be joined: ") + e.what());
  }
}

}  // namespace ferrovane::platform::printing
