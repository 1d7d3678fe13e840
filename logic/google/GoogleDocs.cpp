// Google Docs operations of GoogleService, over requestJSON.
#include "google/GoogleCoding.h"
#include "google/GoogleService.h"

#include <algorithm>

namespace zorvy {

namespace {

// A single batchUpdate request that puts text in front of the given document index. Docs counts
// these indexes in UTF-16 code units, and the first writable position of a body is 1.
Json insertAt(std::int64_t index, const std::string& text) {
    return Json{{"insertText", {{"location", {{"index", index}}}, {"text", text}}}};
}

// Reads an index that may arrive as an integer or a floating number; 12.0 becomes 12. A missing
// key or another type gives nothing, which makes formatText skip that run.
std::optional<std::int64_t> integerIndex(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}

}  // namespace

// All requests travel in one call, which Docs applies in order and as a unit: one invalid request
// means that none of them takes effect.
Json GoogleService::docsBatch(const std::string& id, const std::vector<Json>& requests) {
    return requestJSON("POST", endpoints_.docs + "/v1/documents/" + percent(id) + ":batchUpdate",
                       Json{{"requests", requests}});
}

Json GoogleService::createDocument(const std::string& title, const std::string& content) {
    const Json answer =
        requestJSON("POST", endpoints_.docs + "/v1/documents", Json{{"title", title.empty() ? "Untitled" : title}});
    const std::string documentId = JSONText::string(answer, "documentId").value_or("");
    // The create call carries only the title, so content needs a second request addressed by the
    // returned id. Index 1 is the start of the still empty body.
    if (!content.empty()) (void)docsBatch(documentId, {insertAt(1, content)});
    return Json{{"id", documentId},
                {"name", title},
                {"link", endpoints_.docsWeb + "/document/d/" + documentId + "/edit"}};
}

Json GoogleService::readDocument(const std::string& id) {
    const Json answer = requestJSON("GET", endpoints_.docs + "/v1/documents/" + percent(id));
    return Json{{"id", id},
                {"title", JSONText::string(answer, "title").value_or("")},
                {"text", GoogleCoding::documentText(answer)},
                {"raw", answer}};
}

// Needs a read before the write, because the insertion point depends on the current length. The
// end index is exclusive and the body closes with a newline that nothing may follow, so the text
// goes one position earlier: an end of 25 inserts at 24. When no end index is found,
// documentEndIndex gives 1, and the clamp keeps the result at 1 instead of 0.
void GoogleService::appendDocument(const std::string& id, const std::string& text) {
    const Json answer = requestJSON("GET", endpoints_.docs + "/v1/documents/" + percent(id));
    const std::int64_t end = GoogleCoding::documentEndIndex(answer);
    (void)docsBatch(id, {insertAt(std::max<std::int64_t>(end - 1, 1), text)});
}

// Inserting at the start needs no knowledge of the document and costs one request; the other
// branch first fetches it to find the end.
void GoogleService::insertText(const std::string& id, const std::string& text, bool atStart) {
    if (atStart) (void)docsBatch(id, {insertAt(1, text)});
    else appendDocument(id, text);
}

// Docs itself does the search over the document, so no indexes are computed here and no prior read
// is needed.
void GoogleService::replaceText(const std::string& id, const std::string& find, const std::string& replacement,
                                bool matchCase) {
    (void)docsBatch(id, {Json{{"replaceAllText",
                               {{"containsText", {{"text", find}, {"matchCase", matchCase}}},
                                {"replaceText", replacement}}}}});
}

void GoogleService::deleteText(const std::string& id, const std::string& target, bool matchCase) {
    replaceText(id, target, "", matchCase);
}

// Reads the document, finds the target locally and sends one style request per match. Returns the
// number of styled ranges; 0 means that no batch was sent, because no style was usable, the target
// was empty or nothing matched.
std::int64_t GoogleService::formatText(const std::string& id, const std::string& target, std::optional<bool> bold,
                                       std::optional<bool> italic, std::optional<bool> underline,
                                       std::optional<double> fontSize, const std::optional<std::string>& colorHex) {
    const Json document = requestJSON("GET", endpoints_.docs + "/v1/documents/" + percent(id));

    Json style = Json::object();
    // Every property set in the style must also be named here, since Docs writes just the
    // properties in the field mask. Bold true with size 12 gives "bold,fontSize". An explicit
    // false removes the format, while an absent option leaves it as it is.
    std::vector<std::string> fields;
    if (bold) style["bold"] = *bold, fields.push_back("bold");
    if (italic) style["italic"] = *italic, fields.push_back("italic");
    if (underline) style["underline"] = *underline, fields.push_back("underline");
    if (fontSize) style["fontSize"] = Json{{"magnitude", *fontSize}, {"unit", "PT"}}, fields.push_back("fontSize");
    if (colorHex) {
        // An unrecognised colour is left out without an error; if it was the sole option, the
        // field list stays empty and the method returns 0.
        if (auto colour = GoogleCoding::rgb(*colorHex)) {
            style["foregroundColor"] = Json{{"color", {{"rgbColor", *colour}}}};
            fields.push_back("foregroundColor");
        }
    }
    if (fields.empty() || target.empty()) return 0;
    std::string fieldList;
    for (const auto& field : fields) fieldList += (fieldList.empty() ? "" : ",") + field;

    // Measured in UTF-16 units to match Docs indexes: an emoji outside the basic plane counts as
    // 2.
    const std::size_t length = GoogleCoding::utf16Length(target);
    std::vector<Json> requests;
    const auto body = document.find("body");
    if (body != document.end() && body->is_object()) {
        const auto content = body->find("content");
        if (content != body->end() && content->is_array()) {
            // Walks the paragraphs directly in the body; text inside table cells is not searched.
            for (const auto& element : *content) {
                if (!element.is_object()) continue;
                const auto paragraph = element.find("paragraph");
                if (paragraph == element.end() || !paragraph->is_object()) continue;
                const auto elements = paragraph->find("elements");
                if (elements == paragraph->end() || !elements->is_array()) continue;
                // Each run is searched by itself, so a target that crosses a style change, and
                // therefore two runs, is not matched.
                for (const auto& piece : *elements) {
                    if (!piece.is_object()) continue;
                    const auto run = piece.find("textRun");
                    if (run == piece.end() || !run->is_object()) continue;
                    const auto text = JSONText::string(*run, "content");
                    const auto start = integerIndex(piece, "startIndex");
                    if (!text || text->empty() || !start) continue;
                    for (std::size_t offset : GoogleCoding::occurrences(*text, target)) {
                        // A run starting at 10 with a match at offset 4 and length 3 gives the
                        // range 14 to 17, end exclusive. Styling moves no text, so ranges from one
                        // read stay valid through the whole batch.
                        const std::int64_t from = *start + static_cast<std::int64_t>(offset);
                        requests.push_back(Json{{"updateTextStyle",
                                                 {{"range",
                                                   {{"startIndex", from},
                                                    {"endIndex", from + static_cast<std::int64_t>(length)}}},
                                                  {"textStyle", style},
                                                  {"fields", fieldList}}}});
                    }
                }
            }
        }
    }
    if (requests.empty()) return 0;
    (void)docsBatch(id, requests);
    return static_cast<std::int64_t>(requests.size());
}

// Places the table just before the body's final newline, like appendDocument, and raises row or
// column counts below 1 to 1.
void GoogleService::insertTable(const std::string& id, std::int64_t rows, std::int64_t columns) {
    const Json answer = requestJSON("GET", endpoints_.docs + "/v1/documents/" + percent(id));
    const std::int64_t end = GoogleCoding::documentEndIndex(answer);
    (void)docsBatch(id, {Json{{"insertTable",
                               {{"rows", std::max<std::int64_t>(rows, 1)},
                                {"columns", std::max<std::int64_t>(columns, 1)},
                                {"location", {{"index", std::max<std::int64_t>(end - 1, 1)}}}}}}});
}

}  // namespace zorvy
