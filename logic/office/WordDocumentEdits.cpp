// Edits of an existing .docx file: body appends, text replacement, paragraph deletion,
// header and footer, document properties.
#include "office/OfficeWordEngine.h"

#include "common/Text.h"
#include "office/OfficeError.h"
#include "office/OfficeXML.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace zorvy::office::OfficeWordEngine {

namespace {

using OfficeTools::OfficeError;

constexpr std::string_view kWordEditDocumentPart = "word/document.xml";
constexpr std::string_view kWordEditRelsPart = "word/_rels/document.xml.rels";
constexpr std::string_view kWordEditDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kWordNoBodyMessage =
    "The Word document has no body (neither section properties nor </w:body>) to change.";

std::string wordUnsupportedMessage(const std::string& command) {
    return "Unsupported Word command: " + command +
           ". Use append_paragraph, append_heading, append_bullets, append_numbered, append_table, "
           "append_section, page_break, replace_text, delete_paragraph, set_header, set_footer, or set_properties.";
}

// The ranges [&, ;] of the references in an escaped text, as offsets.
std::vector<std::pair<std::size_t, std::size_t>> wordReferenceSpans(std::string_view escaped) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t amp = escaped.find('&'); amp != std::string_view::npos; amp = escaped.find('&', amp + 1)) {
        const std::size_t semicolon = escaped.find(';', amp + 1);
        if (semicolon == std::string_view::npos) break;
        if (escaped.substr(amp + 1, semicolon - amp - 1).find('&') != std::string_view::npos) continue;
        spans.emplace_back(amp, semicolon);
    }
    return spans;
}

}  // namespace

namespace {

// The offsets of the non-overlapping occurrences of `needle` in the escaped text
// `haystack` that neither begin nor end inside an entity or character reference.
std::vector<std::size_t> occurrencesOutsideReferences(std::string_view haystack, std::string_view needle) {
    std::vector<std::size_t> found;
    if (needle.empty()) return found;
    const auto spans = wordReferenceSpans(haystack);
    const auto insideReference = [&spans](std::size_t position) {
        // Strictly after an "&" and not after its ";".
        auto it = std::upper_bound(spans.begin(), spans.end(), position,
                                   [](std::size_t p, const auto& span) { return p <= span.first; });
        if (it == spans.begin()) return false;
        --it;
        return position > it->first && position <= it->second;
    };
    std::size_t from = 0;
    while (true) {
        const std::size_t at = haystack.find(needle, from);
        if (at == std::string_view::npos) break;
        const std::size_t end = at + needle.size();
        if (insideReference(at) || insideReference(end)) {
            from = at + 1;
            continue;
        }
        found.push_back(at);
        from = end;
    }
    return found;
}

// One w:t element of the document: its start tag, its content, the run of text it belongs
// to (the w:t elements of one paragraph that nothing but run markup separates) and whether
// it stands in alternative content only older readers show.
struct TextPiece {
    std::size_t tagBegin, begin, end;
    std::size_t group;
    bool fallback;
};

// Markup that ends a run of text within a paragraph: what shows between two texts (tabs,
// breaks, symbols, drawings, fields, notes) or sets a text apart (hyperlinks, content
// controls, alternative content, text boxes).
bool endsTextRun(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "w:tab",           "w:br",        "w:cr",           "w:ptab",         "w:sym",
        "w:noBreakHyphen", "w:softHyphen", "w:drawing",     "w:pict",         "w:object",
        "w:fldChar",       "w:instrText", "w:fldSimple",    "w:delText",      "w:footnoteReference",
        "w:endnoteReference", "w:hyperlink", "w:sdt",       "w:txbxContent",  "mc:AlternateContent",
        "mc:Choice",       "w:tbl",       "w:tc"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

std::vector<TextPiece> wordTextPieces(std::string_view document) {
    std::vector<TextPiece> pieces;
    std::vector<std::size_t> open;  // the current text run of each open paragraph
    std::size_t groups = 0;
    int fallback = 0;
    const auto endRun = [&] {
        if (!open.empty()) open.back() = groups++;
    };
    OfficeXML::forEachTag(document, [&](const OfficeXML::Tag& tag) {
        using Kind = OfficeXML::Tag::Kind;
        if (tag.name == "w:p") {
            if (tag.kind == Kind::start) {
                endRun();
                open.push_back(groups++);
            } else if (tag.kind == Kind::end && !open.empty()) {
                open.pop_back();
                endRun();
            }
        } else if (tag.name == "mc:Fallback") {
            if (tag.kind == Kind::start) ++fallback;
            else if (tag.kind == Kind::end && fallback > 0) --fallback;
            endRun();
        } else if (tag.name == "w:t") {
            if (tag.kind != Kind::start) return true;
            const auto element = OfficeXML::elementAt(document, tag.begin);
            if (!element) return true;
            pieces.push_back({element->begin, element->contentBegin, element->contentEnd, open.empty() ? groups++ : open.back(),
                              fallback > 0});
        } else if (endsTextRun(tag.name)) {
            endRun();
        }
        return true;
    });
    return pieces;
}

bool isBlankAt(std::string_view text, bool front) {
    if (text.empty()) return false;
    const char c = front ? text.front() : text.back();
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

int replaceOutsideReferences(std::string& haystack, std::string_view needle, std::string_view replacement) {
    const auto found = occurrencesOutsideReferences(haystack, needle);
    if (found.empty()) return 0;
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at : found) {
        out.append(haystack, copied, at - copied);
        out.append(replacement);
        copied = at + needle.size();
    }
    out.append(haystack, copied);
    haystack = std::move(out);
    return static_cast<int>(found.size());
}

namespace {

// The body's own section properties (the last child of w:body), or the body's end tag.
std::optional<std::size_t> wordBodyInsertionPoint(std::string_view document) {
    for (const OfficeXML::Element& body : OfficeXML::elements(document, "w:body", OfficeXML::EndTag::matching)) {
        if (body.selfClosing) continue;
        const std::string_view inner = body.inner(document);
        const auto sections = OfficeXML::elements(inner, "w:sectPr", OfficeXML::EndTag::matching);
        if (!sections.empty()) {
            const OfficeXML::Element& last = sections.back();
            if (text::trimWhitespaceAndNewlines(inner.substr(last.end)).empty()) return body.contentBegin + last.begin;
        }
        return body.contentEnd;
    }
    return std::nullopt;
}

std::string wordPartText(const Package& entries, std::string_view name) {
    const auto found = entries.find(std::string(name));
    return found == entries.end() ? std::string() : text::sanitizeUtf8(found->second);
}

// The part a relationship of word/document.xml points to ("header2.xml" → word/header2.xml).
std::optional<std::string> wordRelationshipTarget(std::string_view rels, std::string_view id) {
    for (const OfficeXML::Element& rel : OfficeXML::elements(rels, "Relationship")) {
        const std::string_view tag = rel.startTag(rels);
        if (OfficeXML::attribute(tag, "Id") != std::string(id)) continue;
        const auto mode = OfficeXML::attribute(tag, "TargetMode");
        if (mode && text::lowercased(*mode) == "external") return std::nullopt;
        auto target = OfficeXML::attribute(tag, "Target");
        if (!target || target->empty()) return std::nullopt;
        std::vector<std::string> path = {"word"};
        if (target->front() == '/') path.clear();
        for (const std::string& piece : text::split(*target, "/")) {
            if (piece.empty() || piece == ".") continue;
            if (piece == "..") {
                if (path.empty()) return std::nullopt;
                path.pop_back();
            } else {
                path.push_back(piece);
            }
        }
        if (path.empty()) return std::nullopt;
        return text::join(path, "/");
    }
    return std::nullopt;
}

std::string wordFreeRelationshipId(std::string_view rels, const std::string& preferred) {
    const auto used = [&rels](const std::string& id) {
        for (const OfficeXML::Element& rel : OfficeXML::elements(rels, "Relationship"))
            if (OfficeXML::attribute(rel.startTag(rels), "Id") == id) return true;
        return false;
    };
    if (!used(preferred)) return preferred;
    for (int n = 2;; ++n)
        if (!used(preferred + std::to_string(n))) return preferred + std::to_string(n);
}

std::string wordParagraphText(std::string_view paragraph) {
    std::string result;
    for (const std::string& t : OfficeXML::texts(paragraph, {"w:t"})) result += t;
    return result;
}

// Every paragraph element, nested ones included, in order of their start tags, each closed
// by its own end tag; offsets are into `document`. One pass; nesting deeper than
// kMaxParagraphNesting is refused.
void wordAllParagraphs(std::string_view document, std::size_t, std::vector<OfficeXML::Element>& out) {
    std::vector<std::size_t> open;  // indexes into `out` of the paragraphs not yet closed
    std::vector<bool> closed;
    std::vector<OfficeXML::Element> found;
    OfficeXML::forEachTag(document, [&](const OfficeXML::Tag& tag) {
        if (tag.name != "w:p") return true;
        if (tag.kind == OfficeXML::Tag::Kind::empty) {
            found.push_back({tag.begin, tag.end, tag.end, tag.end, true});
            closed.push_back(true);
        } else if (tag.kind == OfficeXML::Tag::Kind::start) {
            if (open.size() >= kMaxParagraphNesting) {
                throw OfficeError::invalidCommand("The Word document nests paragraphs more than " +
                                                  std::to_string(kMaxParagraphNesting) +
                                                  " levels deep, which Zorvy does not edit.");
            }
            open.push_back(found.size());
            found.push_back({tag.begin, tag.end, 0, 0, false});
            closed.push_back(false);
        } else if (!open.empty()) {
            OfficeXML::Element& element = found[open.back()];
            element.contentEnd = tag.begin;
            element.end = tag.end;
            closed[open.back()] = true;
            open.pop_back();
        }
        return true;
    });
    for (std::size_t i = 0; i < found.size(); ++i)
        if (closed[i]) out.push_back(found[i]);
}

void wordDeleteParagraph(std::string& document, const Json& arguments) {
    std::vector<OfficeXML::Element> paragraphs;
    wordAllParagraphs(document, 0, paragraphs);
    std::optional<OfficeXML::Element> target;
    if (const Json* index = OfficeXML::member(arguments, "index")) {
        const auto n = validParagraphIndex(index);
        if (n && *n < paragraphs.size()) target = paragraphs[*n];
    }
    if (!target) {
        const std::string match = text::trimWhitespaceAndNewlines(OfficeXML::string(OfficeXML::member(arguments, "match")));
        if (!match.empty()) {
            for (const OfficeXML::Element& p : paragraphs) {
                if (wordParagraphText(p.whole(document)).find(match) != std::string::npos) {
                    target = p;
                    break;
                }
            }
        }
    }
    if (!target)
        throw OfficeError::invalidCommand(
            "delete_paragraph requires a valid zero-based index or a non-empty matching text.");
    document.erase(target->begin, target->end - target->begin);
}

void wordInsertOrThrow(const std::string& xml, std::string& document) { insert(xml, document); }

}  // namespace

void insert(std::string_view xml, std::string& document) {
    if (const auto point = wordBodyInsertionPoint(document)) {
        document.insert(*point, xml);
        return;
    }
    const std::size_t section = document.find("<w:sectPr");
    if (section == std::string::npos) throw OfficeError::invalidCommand(std::string(kWordNoBodyMessage));
    document.insert(section, xml);
}

Replacement replaceTextNodes(std::string_view document, std::string_view oldText, std::string_view newText) {
    Replacement result{std::string(document), 0, 0};
    const std::string oldEscaped = OfficeXML::escape(oldText);
    const std::string newEscaped = OfficeXML::escape(newText);
    if (oldEscaped.empty()) return result;
    const std::vector<TextPiece> pieces = wordTextPieces(document);
    struct Change {
        std::size_t begin, end;
        std::string text;
    };
    std::vector<Change> changes;
    for (std::size_t first = 0; first < pieces.size();) {
        std::size_t last = first;
        while (last + 1 < pieces.size() && pieces[last + 1].group == pieces[first].group) ++last;
        // The run's text, its pieces joined, and where each piece starts in it.
        std::string joined;
        std::vector<std::size_t> starts;
        std::vector<std::string> texts;
        for (std::size_t k = first; k <= last; ++k) {
            starts.push_back(joined.size());
            texts.emplace_back(document.substr(pieces[k].begin, pieces[k].end - pieces[k].begin));
            joined += texts.back();
        }
        const auto found = occurrencesOutsideReferences(joined, oldEscaped);
        if (!found.empty()) {
            // The piece holding offset `at` of the run (`last`: the one holding the character
            // before it).
            auto pieceAt = [&](std::size_t at, bool before) {
                std::size_t k = 0;
                for (std::size_t m = 0; m < texts.size(); ++m) {
                    if (texts[m].empty()) continue;
                    const bool holds = before ? starts[m] < at && at <= starts[m] + texts[m].size()
                                              : starts[m] <= at && at < starts[m] + texts[m].size();
                    if (holds) k = m;
                }
                return k;
            };
            std::vector<bool> changed(texts.size(), false);
            // From the last occurrence back: each one changes text only at or after its start.
            for (auto it = found.rbegin(); it != found.rend(); ++it) {
                const std::size_t from = *it, to = *it + oldEscaped.size();
                const std::size_t i = pieceAt(from, false), j = pieceAt(to, true);
                const std::size_t head = from - starts[i], tail = to - starts[j];
                if (i == j) {
                    texts[i] = texts[i].substr(0, head) + newEscaped + texts[i].substr(tail);
                } else {
                    texts[i] = texts[i].substr(0, head) + newEscaped;
                    for (std::size_t m = i + 1; m < j; ++m) {
                        texts[m].clear();
                        changed[m] = true;
                    }
                    texts[j] = texts[j].substr(tail);
                    changed[j] = true;
                }
                changed[i] = true;
                ++result.count;
                if (pieces[first + i].fallback) ++result.hidden;
            }
            for (std::size_t m = 0; m < texts.size(); ++m) {
                if (!changed[m]) continue;
                const TextPiece& piece = pieces[first + m];
                const std::string_view tag = document.substr(piece.tagBegin, piece.begin - piece.tagBegin);
                // Spaces at either end of a text are kept only when the element says so.
                if ((isBlankAt(texts[m], true) || isBlankAt(texts[m], false)) && !OfficeXML::attribute(tag, "xml:space")) {
                    std::string start(tag);
                    start.insert(start.size() - 1, " xml:space=\"preserve\"");
                    changes.push_back({piece.tagBegin, piece.begin, std::move(start)});
                }
                changes.push_back({piece.begin, piece.end, texts[m]});
            }
        }
        first = last + 1;
    }
    // From the last change back, so earlier offsets stay valid.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) result.document.replace(it->begin, it->end - it->begin, it->text);
    return result;
}

std::optional<std::size_t> validParagraphIndex(const Json* value) {
    if (!value || value->is_boolean()) return std::nullopt;
    if (value->is_number_unsigned()) return static_cast<std::size_t>(value->get<std::uint64_t>());
    if (value->is_number_integer()) {
        const auto n = value->get<std::int64_t>();
        return n < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(n));
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 9.0e18) return std::nullopt;
        return static_cast<std::size_t>(d);
    }
    std::string s = text::trimWhitespaceAndNewlines(OfficeXML::string(value));
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    std::uint64_t n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        if (n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
    }
    if (negative && n != 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

void setHeaderOrFooter(const std::string& command, std::string_view text, bool pageNumbers, std::string& document,
                       Package& entries) {
    const bool header = command == "set_header";
    const std::string kind = header ? "header" : "footer";
    const std::string referenceTag = header ? "w:headerReference" : "w:footerReference";
    const std::string root = header ? "w:hdr" : "w:ftr";

    std::string rels = wordPartText(entries, kWordEditRelsPart);
    if (rels.empty() || rels.find("</Relationships>") == std::string::npos)
        rels = std::string(kWordEditDeclaration) +
               R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>)";

    // The section that receives the reference: the first section properties of the text.
    const std::size_t sectionAt = document.find("<w:sectPr");
    std::optional<OfficeXML::Element> section;
    if (sectionAt != std::string::npos) section = OfficeXML::elementAt(document, sectionAt);

    std::optional<std::string> part;
    if (section) {
        for (const OfficeXML::Element& ref : OfficeXML::elements(section->inner(document), referenceTag)) {
            const std::string_view tag = ref.startTag(section->inner(document));
            const std::string type = OfficeXML::attribute(tag, "w:type").value_or("default");
            if (type != "default") continue;
            if (const auto id = OfficeXML::attribute(tag, "r:id")) part = wordRelationshipTarget(rels, *id);
            if (part) break;
        }
    }
    if (!part) {
        const std::size_t bodyEnd = document.find("</w:body>");
        if (!section && bodyEnd == std::string::npos) throw OfficeError::invalidCommand(std::string(kWordNoBodyMessage));
        std::string name;
        for (int n = 1;; ++n) {
            name = kind + std::to_string(n) + ".xml";
            if (!entries.contains("word/" + name)) break;
        }
        part = "word/" + name;
        const std::string id = wordFreeRelationshipId(rels, header ? "rIdZorvyHead" : "rIdZorvyFoot");
        const std::string reference = "<" + referenceTag + " w:type=\"default\" r:id=\"" + id + "\"/>";
        if (section) {
            if (section->selfClosing) {
                const std::string_view tag = section->startTag(document);
                const std::string open = std::string(tag.substr(0, tag.size() - 2)) + ">";
                document.replace(section->begin, section->end - section->begin, open + reference + "</w:sectPr>");
            } else {
                document.insert(section->contentBegin, reference);
            }
        } else {
            document.insert(bodyEnd, "<w:sectPr>" + reference + "</w:sectPr>");
        }
        const std::string relationship = "<Relationship Id=\"" + id +
                                         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
                                         kind + "\" Target=\"" + name + "\"/>";
        rels.insert(rels.rfind("</Relationships>"), relationship);
        entries[std::string(kWordEditRelsPart)] = rels;
    }

    std::string types = wordPartText(entries, "[Content_Types].xml");
    const std::string partName = "/" + *part;
    if (types.find("\"" + partName + "\"") == std::string::npos && types.find("</Types>") != std::string::npos) {
        types.insert(types.rfind("</Types>"),
                     "<Override PartName=\"" + OfficeXML::escape(partName) +
                         "\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml." + kind +
                         "+xml\"/>");
        entries["[Content_Types].xml"] = types;
    }

    std::string xml(kWordEditDeclaration);
    xml += "<" + root + " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
    xml += R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">)" + OfficeXML::escape(text) +
           "</w:t></w:r>";
    if (!header && pageNumbers)
        xml += R"(<w:r><w:t xml:space="preserve">  Page </w:t></w:r><w:fldSimple w:instr="PAGE"><w:r><w:t>1</w:t></w:r></w:fldSimple>)";
    xml += "</w:p></" + root + ">";
    entries[*part] = xml;
}

std::string edit(const std::filesystem::path& path, const std::string& command, const Json& arguments,
                 const Environment& env) {
    std::string note;
    const std::string bytes = OfficeXML::readPackageFile(path);
    Package entries = MiniZip::readValidated(bytes);
    const Package original = entries;
    const auto found = entries.find(std::string(kWordEditDocumentPart));
    if (found == entries.end()) throw OfficeError::unreadable(path.string());
    // Edited with the engine's prefixes; a part that spells its namespaces otherwise is
    // written back with them.
    std::string document = OfficeXML::canonicalNames(text::sanitizeUtf8(found->second), OfficeXML::wordNamespaces());
    const auto arg = [&arguments](const char* key) { return OfficeXML::member(arguments, key); };

    if (command == "append_paragraph") {
        wordInsertOrThrow(paragraphXML(OfficeXML::string(arg("text")), OfficeXML::string(arg("style")),
                                       OfficeXML::boolean(arg("bold"), false), OfficeXML::boolean(arg("italic"), false),
                                       OfficeXML::string(arg("alignment"))),
                          document);
    } else if (command == "append_heading") {
        const std::int64_t level = std::clamp<std::int64_t>(OfficeXML::integer(arg("level"), 1), 1, 3);
        wordInsertOrThrow(paragraphXML(OfficeXML::string(arg("text")), "Heading" + std::to_string(level), false, false, ""),
                          document);
    } else if (command == "append_bullets" || command == "append_numbered") {
        std::vector<std::string> items = OfficeXML::strings(arg("items"));
        if (items.empty()) throw OfficeError::invalidCommand("List editing requires non-empty items.");
        wordInsertOrThrow(blockXML(Block::list(std::move(items), command == "append_numbered")), document);
    } else if (command == "append_table") {
        const std::vector<std::string> headers = OfficeXML::strings(arg("headers"));
        std::vector<std::vector<std::string>> rows;
        for (const std::vector<Json>& row : OfficeXML::rows(arg("rows"))) {
            std::vector<std::string> cells;
            for (const Json& cell : row) cells.push_back(OfficeXML::string(&cell));
            rows.push_back(std::move(cells));
        }
        if (headers.empty() && rows.empty()) throw OfficeError::invalidCommand("append_table requires headers or rows.");
        wordInsertOrThrow(tableXML(headers, rows), document);
    } else if (command == "append_section") {
        const std::vector<Block> sectionBlocks = arguments.is_object() ? blocks(arguments) : std::vector<Block>{};
        if (sectionBlocks.empty()) throw OfficeError::invalidCommand("append_section has no content.");
        std::string xml;
        for (const Block& block : sectionBlocks) xml += blockXML(block);
        wordInsertOrThrow(xml, document);
    } else if (command == "page_break" || command == "add_page_break") {
        wordInsertOrThrow(blockXML(Block::pageBreak()), document);
    } else if (command == "replace_text") {
        const std::string oldText = OfficeXML::string(arg("old_text"));
        if (oldText.empty()) throw OfficeError::invalidCommand("replace_text requires old_text.");
        Replacement replaced = replaceTextNodes(document, oldText, OfficeXML::string(arg("new_text")));
        if (replaced.count == 0)
            throw OfficeError::invalidCommand(
                "The exact Word text was not found; it may be split across formatted runs.");
        const int shown = replaced.count - replaced.hidden;
        if (shown == 0)
            throw OfficeError::invalidCommand(
                "The exact Word text stands only in the fallback copy of a text box (mc:Fallback), which word processors "
                "do not show; Zorvy did not change it.");
        document = std::move(replaced.document);
        note = std::to_string(shown) + (shown == 1 ? " occurrence" : " occurrences") + " replaced";
    } else if (command == "delete_paragraph") {
        wordDeleteParagraph(document, arguments);
    } else if (command == "set_header" || command == "set_footer") {
        setHeaderOrFooter(command, OfficeXML::string(arg("text")), OfficeXML::boolean(arg("page_numbers"), false),
                          document, entries);
    } else if (command == "set_properties") {
        std::string author = OfficeXML::string(arg("author"));
        if (author.empty()) author = "Zorvy AI";
        entries[std::string(OfficeXML::kCorePropertiesPart)] =
            OfficeXML::zuvaProperties(OfficeXML::string(arg("title")), author, env);
    } else {
        throw OfficeError::invalidCommand(wordUnsupportedMessage(command));
    }

    entries[std::string(kWordEditDocumentPart)] = std::move(document);
    OfficeXML::checkChangedParts(original, entries);
    OfficeXML::writePackage(entries, path);
    return note;
}

}  // namespace zorvy::office::OfficeWordEngine
