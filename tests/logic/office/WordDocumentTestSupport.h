#pragma once
// Small .docx packages for the Word engine's tests: a document part wrapped in the parts
// an edit needs, and helpers to write, edit and read them back.
#include "office/MiniZip.h"
#include "office/OfficeXML.h"

#include "TestSupport.h"

#include <filesystem>
#include <string>

namespace zorvy::office::wordtest {

inline const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
inline const std::string kDocOpen =
    kDecl + R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)";
inline const std::string kDocClose = "</w:body></w:document>";
inline const std::string kSect = R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr>)";

inline std::string para(const std::string& text) {
    return R"(<w:p><w:r><w:t xml:space="preserve">)" + text + "</w:t></w:r></w:p>";
}

// A package of `body` inside the document element, with relationships and content types.
inline Package packageWithBody(const std::string& body, const std::string& extraRels = {}) {
    Package p;
    p["[Content_Types].xml"] =
        kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
    p["_rels/.rels"] = OfficeXML::rootRelationships("word/document.xml");
    p["word/_rels/document.xml.rels"] =
        kDecl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" + extraRels +
        "</Relationships>";
    p["word/document.xml"] = kDocOpen + body + kDocClose;
    return p;
}

inline std::filesystem::path writePackage(const testing::TempDir& dir, const Package& p,
                                          const std::string& name = "doc.docx") {
    const auto path = dir.path() / name;
    testing::writeFile(path, MiniZip::archive(OfficeXML::entries(p)));
    return path;
}

inline Package readPackage(const std::filesystem::path& path) { return MiniZip::readValidated(testing::readFile(path)); }

}  // namespace zorvy::office::wordtest
