// The package property parts of new documents and the step from parts to a file.
#include "office/OfficeXML.h"

#include "files/FileSystemItems.h"
#include "office/OfficeError.h"

#include <fstream>
#include <iterator>

#include <chrono>
#include <algorithm>
#include <ctime>

namespace zorvy::office::OfficeXML {

using OfficeTools::OfficeError;

namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// "2026-03-14T09:26:53Z": whole seconds in UTC.
std::string internetDateTime(std::chrono::system_clock::time_point instant) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(instant));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

}  // namespace

std::string rootRelationships(std::string_view officeTarget) {
    std::string xml(kDeclaration);
    xml += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    xml += R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target=")";
    xml += officeTarget;
    xml += R"("/>)";
    xml += R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)";
    xml += R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)";
    xml += "</Relationships>";
    return xml;
}

std::string zuvaProperties(std::string_view title, std::string_view author, const Environment& env) {
    const std::string timestamp = internetDateTime(env.now());
    std::string xml(kDeclaration);
    xml += R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
           R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/")"
           R"( xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)";
    xml += "<dc:title>" + escape(title) + "</dc:title>";
    xml += "<dc:creator>" + escape(author) + "</dc:creator>";
    xml += "<cp:lastModifiedBy>Zorvy AI</cp:lastModifiedBy>";
    xml += R"(<dcterms:created xsi:type="dcterms:W3CDTF">)" + timestamp + "</dcterms:created>";
    xml += R"(<dcterms:modified xsi:type="dcterms:W3CDTF">)" + timestamp + "</dcterms:modified>";
    xml += "</cp:coreProperties>";
    return xml;
}

std::string withModifiedTime(std::string_view coreXml, const Environment& env) {
    const std::string timestamp = internetDateTime(env.now());
    std::string xml(coreXml);
    const auto found = elements(xml, "dcterms:modified");
    if (!found.empty()) {
        const Element& modified = found.front();
        if (modified.selfClosing) {
            std::string start(modified.startTag(xml));
            start.erase(start.size() - 2);
            while (!start.empty() && (start.back() == ' ' || start.back() == '\t' || start.back() == '\n' || start.back() == '\r'))
                start.pop_back();
            xml.replace(modified.begin, modified.end - modified.begin, start + ">" + timestamp + "</dcterms:modified>");
        } else {
            xml.replace(modified.contentBegin, modified.contentEnd - modified.contentBegin, timestamp);
        }
        return xml;
    }
    // No modified time yet: add one before the root's end tag.
    const std::size_t close = xml.rfind("</");
    if (close == std::string::npos) return xml;
    xml.insert(close, R"(<dcterms:modified xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="dcterms:W3CDTF">)" +
                          timestamp + "</dcterms:modified>");
    return xml;
}

std::string appProperties(std::string_view application, std::optional<int> slides, std::optional<int> sheets) {
    std::string xml(kDeclaration);
    xml += R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties")"
           R"( xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)";
    xml += "<Application>" + escape(application) + "</Application>";
    xml += "<AppVersion>1.0</AppVersion>";
    if (slides) {
        xml += "<Slides>" + std::to_string(*slides) + "</Slides>";
        xml += "<PresentationFormat>Widescreen</PresentationFormat>";
    }
    if (sheets) {
        const int count = std::max(*sheets, 0);
        xml += R"(<TitlesOfParts><vt:vector size=")" + std::to_string(count) + R"(" baseType="lpstr">)";
        for (int i = 0; i < count; ++i) xml += "<vt:lpstr></vt:lpstr>";
        xml += "</vt:vector></TitlesOfParts>";
    }
    xml += "</Properties>";
    return xml;
}

std::vector<MiniZip::Entry> entries(const Package& parts) {
    // A std::map already orders its names by byte comparison.
    std::vector<MiniZip::Entry> result;
    result.reserve(parts.size());
    for (const auto& [name, data] : parts) result.push_back({name, data});
    return result;
}

std::string readPackageFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OfficeError::unreadable(path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw OfficeError::unreadable(path.string());
    return bytes;
}

void checkChangedParts(const Package& before, const Package& after) {
    for (const auto& [name, data] : after) {
        const auto old = before.find(name);
        if (old != before.end() && old->second == data) continue;
        if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
        if (auto problem = wellFormednessError(data))
            throw OfficeError::invalidCommand("The edit was not saved because it would leave " + name +
                                              " malformed: " + *problem + ".");
    }
}

void writePackage(const Package& parts, const std::filesystem::path& path) {
    const std::string bytes = MiniZip::archive(entries(parts));
    files::atomicReplaceFile(path, files::scratchPathFor(path), bytes);
}

}  // namespace zorvy::office::OfficeXML
