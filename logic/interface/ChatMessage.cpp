/*
 * Turns stored JSON into chat messages and back. `fromStored` takes an already parsed value;
 * `fromStoredText` takes raw text and tries a quick scanner first, then, if that gives up, a SAX
 * reader that starts afresh. Scanner and SAX reader fill the same set of fields, so one block of
 * role, body, id and date rules serves both. The parsed route, the SAX reader and the scanner each
 * spell out the member names for themselves, so a change to one must be made in the others or the
 * same stored message will read differently.
 */
#include "interface/ChatMessage.h"

#include "common/Uuid.h"

namespace zorvy {
namespace {

// One item that is no text empties the whole list: ["a", 1] gives nothing, not "a". The caller
// can't tell this from a missing list.
std::vector<std::string> textList(const Json& stored, const char* key) {
    auto it = stored.find(key);
    if (it == stored.end() || !it->is_array()) return {};
    std::vector<std::string> list;
    for (const auto& item : *it) {
        if (!item.is_string()) return {};
        list.push_back(item.get<std::string>());
    }
    return list;
}

// A missing member and one of another type both give nothing, so fromStored can fall back to
// another name or a default in either case.
std::optional<std::string> storedText(const Json& stored, const char* key) {
    auto it = stored.find(key);
    if (it == stored.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A stored id in its upper-case form, or a new one when it is missing or no UUID.
std::string storedId(std::optional<std::string> id) {
    if (!id || !isUuid(*id)) return makeUuid();
    // Digits and hyphens have no case, so a to f are the letters to change: "3fa8" becomes "3FA8".
    // Ids that differ in case alone come out equal.
    for (auto& c : *id)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    // The move is needed because `*id` is a part of the optional and would otherwise be copied on
    // return.
    return std::move(*id);
}

}  // namespace

std::string_view ChatMessage::roleRawValue(Role role) { return role == Role::assistant ? "assistant" : "user"; }

std::optional<ChatMessage::Role> ChatMessage::roleFromRawValue(std::string_view raw) {
    if (raw == "user") return Role::user;
    if (raw == "assistant") return Role::assistant;
    return std::nullopt;
}

std::optional<ChatMessage> ChatMessage::fromStored(const Json& stored, Instant now) {
    if (!stored.is_object()) return std::nullopt;
    const auto roleText = storedText(stored, "role");
    const auto role = roleText ? roleFromRawValue(*roleText) : std::nullopt;
    // Role and body are settled before a message is built, so an unusable object costs no new id.
    if (!role) return std::nullopt;
    auto body = storedText(stored, "text");
    // "text" wins when both are there, and a "text" of another type counts as absent. storedValue
    // writes "content", so messages saved by it come in through this line.
    if (!body) body = storedText(stored, "content");
    if (!body) return std::nullopt;

    ChatMessage message;
    message.role = *role;
    message.text = std::move(*body);
    message.id = storedId(storedText(stored, "id"));
    const auto created = storedText(stored, "createdAt");
    const auto instant = created ? AgentDate::parse(*created) : std::nullopt;
    message.createdAt = instant.value_or(now);
    message.imagePaths = textList(stored, "imagePaths");
    message.filePaths = textList(stored, "filePaths");
    return message;
}

namespace {

// The fields fromStored reads, taken from the events of one JSON text: only the top object's
// own members count (the last of a repeated name, as in the parsed object), a member that is
// not a text reads as none, a list that holds anything but texts as empty. Reading stops at
// once when the text is no object.
class StoredMessageReader final : public nlohmann::json_sax<Json> {
public:
    // Set at the opening brace, so it is no proof that the rest parsed; fromStoredText clears it
    // after a failed parse.
    bool isObject = false;
    std::optional<std::string> id, role, text, content, createdAt;
    std::vector<std::string> imagePaths, filePaths;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    // Depth 1 is a member of the top object, since a top array is refused; depth 2 while
    // collecting is an item of a wanted list. Other texts are dropped: in {"text": {"text": "x"}}
    // the inner one arrives at depth 2 with nothing being collected.
    bool string(string_t& value) override {
        if (depth_ == 1) {
            if (auto* slot = textSlot()) *slot = std::move(value);
        } else if (depth_ == 2 && collecting_) {
            items_.push_back(std::move(value));
        }
        // False makes the parser stop, here for a text that stands alone at the top.
        return depth_ > 0;
    }
    bool start_object(std::size_t) override {
        if (depth_ == 0) isObject = true;
        return open();
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false;
        // Collecting starts only for an array that is itself the value of a wanted list member; an
        // array under another name is just counted in the depth.
        if (depth_ == 1 && listSlot()) {
            collecting_ = true;
            itemsReadable_ = true;
            items_.clear();
            ++depth_;
            return true;
        }
        return open();
    }
    bool end_array() override {
        // The depth drops first, so that 1 means the wanted list itself has closed. For
        // "imagePaths": ["a", ["b"]] the inner array goes from depth 2 to 3, marks the list
        // unreadable and returns to 2; the outer end then stores an empty list.
        --depth_;
        if (depth_ == 1 && collecting_) {
            *listSlot() = itemsReadable_ ? std::move(items_) : std::vector<std::string>{};
            items_.clear();
            collecting_ = false;
        }
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ != 1) return true;
        // Both targets are set anew for each top member, to null when the name is not wanted, so a
        // value can't land in the field of the member before it.
        field_ = name == "id"           ? &id
                 : name == "role"       ? &role
                 : name == "text"       ? &text
                 : name == "content"    ? &content
                 : name == "createdAt"  ? &createdAt
                                        : nullptr;
        list_ = name == "imagePaths" ? &imagePaths : name == "filePaths" ? &filePaths : nullptr;
        // A repeated name replaces what came before it, whatever its value turns out to be.
        if (field_) field_->reset();
        if (list_) list_->clear();
        return true;
    }
    // Makes sax_parse return false instead of throwing on malformed text.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::optional<std::string>* textSlot() const { return field_; }
    std::vector<std::string>* listSlot() const { return list_; }
    // A value that is no text: a list member's item that makes the list unreadable; at the
    // top, no object.
    bool scalar() {
        if (depth_ == 2 && collecting_) itemsReadable_ = false;
        return depth_ > 0;
    }
    bool open() {
        // Must come before the depth rises, as it asks about the list's own level. A nested
        // container spoils the list just as a number does.
        if (depth_ == 2 && collecting_) itemsReadable_ = false;
        ++depth_;
        return true;
    }

    int depth_ = 0;  // containers open
    std::optional<std::string>* field_ = nullptr;  // the text member whose value comes next
    std::vector<std::string>* list_ = nullptr;     // the list member whose value comes next
    bool collecting_ = false;                      // inside that list member's own array
    bool itemsReadable_ = false;
    std::vector<std::string> items_;
};

// The same reading for the form this program writes (members whose values are texts, lists
// of texts, true, false or null; texts without \u escapes), scanned directly: false for
// anything else (a number, an object inside, a \u escape, a byte that is no well-formed
// UTF-8, a text that is no JSON at all), which the reader above then reads. Whatever it
// accepts is JSON that the reader would read the same.
class PlainStoredMessageScanner {
public:
    // Keeps pointers into the text, which must outlive the scan. The position only moves forward,
    // so one scanner serves one scan.
    explicit PlainStoredMessageScanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    // A false result can leave `into` partly filled, so the caller must not use that reader
    // afterwards.
    bool scan(StoredMessageReader& into) {
        skipSpace();
        if (!take('{')) return false;
        skipSpace();
        if (take('}')) return finish(into);
        for (;;) {
            std::string name;
            if (!text(name)) return false;
            skipSpace();
            if (!take(':')) return false;
            skipSpace();
            if (!member(name, into)) return false;
            skipSpace();
            // A name must follow a comma, so {"a":null,} fails in `text` at the closing brace.
            if (take(',')) {
                skipSpace();
                continue;
            }
            if (take('}')) return finish(into);
            return false;
        }
    }

private:
    bool finish(StoredMessageReader& into) {
        // Nothing but white space may follow the closing brace; otherwise the result is false
        // although `isObject` has been set.
        skipSpace();
        into.isObject = true;
        return at_ == end_;
    }
    void skipSpace() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    }
    bool take(char c) {
        // A mismatch consumes nothing, which lets the callers try one character after another.
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }
    bool word(std::string_view w) {
        // The length is compared first so that the view can't run past the end. "truex" passes
        // here and fails at the caller, which wants a comma or a closing mark next.
        if (std::size_t(end_ - at_) < w.size() || std::string_view(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }
    // One member's value, into the reader's field of that name.
    bool member(const std::string& name, StoredMessageReader& into) {
        std::optional<std::string>* field = name == "id"          ? &into.id
                                            : name == "role"      ? &into.role
                                            : name == "text"      ? &into.text
                                            : name == "content"   ? &into.content
                                            : name == "createdAt" ? &into.createdAt
                                                                  : nullptr;
        std::vector<std::string>* list = name == "imagePaths"  ? &into.imagePaths
                                         : name == "filePaths" ? &into.filePaths
                                                               : nullptr;
        // Cleared before the value is read, so {"text":"a","text":null} ends without a text and
        // the body comes from "content".
        if (field) field->reset();
        if (list) list->clear();
        if (at_ == end_) return false;
        if (*at_ == '"') {
            std::string value;
            if (!text(value)) return false;
            // A text under an unknown name is still read through, since a fault in it makes the
            // whole no JSON, and is then dropped.
            if (field) *field = std::move(value);
            return true;
        }
        if (*at_ == '[') {
            ++at_;
            std::vector<std::string> items;
            bool readable = true;
            skipSpace();
            if (!take(']')) {
                for (;;) {
                    if (at_ != end_ && *at_ == '"') {
                        std::string item;
                        if (!text(item)) return false;
                        items.push_back(std::move(item));
                    } else if (literal()) {
                        // A literal spoils the list, but reading goes on because the syntax of the
                        // rest must still be checked. A number or a nested container matches
                        // neither branch and leaves the text to the SAX reader.
                        readable = false;
                    } else {
                        return false;
                    }
                    skipSpace();
                    if (take(']')) break;
                    if (!take(',')) return false;
                    skipSpace();
                }
            }
            // An unreadable list needs no step here, having been emptied above.
            if (list && readable) *list = std::move(items);
            return true;
        }
        return literal();
    }
    bool literal() { return word("true") || word("false") || word("null"); }
    // A JSON text at `at_`, into `out`.
    bool text(std::string& out) {
        if (!take('"')) return false;
        for (;;) {
            // Plain ASCII is gathered as one run and appended at once, which saves an append per
            // character.
            const char* run = at_;
            while (at_ < end_) {
                const auto c = static_cast<unsigned char>(*at_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++at_;
            }
            out.append(run, std::size_t(at_ - run));
            if (at_ == end_) return false;
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                ++at_;
                return true;
            }
            // JSON allows no raw control character inside a text; it has to be escaped.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++at_ == end_) return false;
                switch (*at_) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    default: return false;  // \u and anything else: the reader's part
                }
                ++at_;
                continue;
            }
            const std::size_t length = wellFormedSequence();
            if (length == 0) return false;
            out.append(at_, length);
            at_ += length;
        }
    }
    // The length of the well-formed UTF-8 sequence at `at_` (a byte of 0x80 or above), or 0.
    std::size_t wellFormedSequence() const {
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(at_[i]); };
        const std::size_t left = std::size_t(end_ - at_);
        const unsigned char lead = byte(0);
        const auto follows = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
            // The bound is tested first, so a sequence cut off by the end is refused without
            // reading past it.
            return i < left && byte(i) >= low && byte(i) <= high;
        };
        // C0 and C1 are left out because they could only begin an over-long form. The bytes C3 A9
        // give 2.
        if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
        if (lead == 0xE0) return follows(1, 0xA0) && follows(2) ? 3 : 0;
        if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return follows(1) && follows(2) ? 3 : 0;
        // A second byte above 9F would encode a surrogate, so ED A0 80 gives 0. The raised lower
        // bounds after E0 and F0 shut out over-long forms.
        if (lead == 0xED) return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
        if (lead == 0xF0) return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
        if (lead >= 0xF1 && lead <= 0xF3) return follows(1) && follows(2) && follows(3) ? 4 : 0;
        // The limit of 8F keeps the value within U+10FFFF.
        if (lead == 0xF4) return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
        return 0;
    }

    const char* at_;
    const char* end_;
};

}  // namespace

StoredMessageText ChatMessage::fromStoredText(std::string_view text, Instant now) {
    // Two readers, because a scan that gives up midway leaves fields behind that the parser must
    // not inherit.
    StoredMessageReader scanned;
    StoredMessageReader parsed;
    StoredMessageReader& reader = PlainStoredMessageScanner(text).scan(scanned) ? scanned : parsed;
    // Text such as {"role":"user" sets `isObject` at its brace and fails later, so the flag has to
    // be taken back.
    if (&reader == &parsed && !Json::sax_parse(text.begin(), text.end(), &parsed)) parsed.isObject = false;
    StoredMessageText read;
    read.isObject = reader.isObject;
    if (!read.isObject) return read;
    const auto role = reader.role ? roleFromRawValue(*reader.role) : std::nullopt;
    // A reference into the reader, so that the move below takes the text without copying it.
    auto& body = reader.text ? reader.text : reader.content;
    // `isObject` stays true with no message, which sets an unusable object apart from broken JSON.
    if (!role || !body) return read;

    ChatMessage& message = read.message.emplace();
    message.role = *role;
    message.text = std::move(*body);
    message.id = storedId(std::move(reader.id));
    const auto instant = reader.createdAt ? AgentDate::parse(*reader.createdAt) : std::nullopt;
    message.createdAt = instant.value_or(now);
    message.imagePaths = std::move(reader.imagePaths);
    message.filePaths = std::move(reader.filePaths);
    return read;
}

Json ChatMessage::storedValue() const {
    const std::string time = AgentDate::isoString(createdAt);
    return Json{{"id", id},
                {"role", std::string(roleRawValue(role))},
                {"content", text},
                {"createdAt", time},
                {"updatedAt", time},
                {"imagePaths", imagePaths},
                {"filePaths", filePaths}};
}

// Messages without a readable date all get the same `now`, and their order in the list is kept.
std::vector<ChatMessage> chatMessagesFromStored(const std::vector<Json>& stored, Instant now) {
    std::vector<ChatMessage> messages;
    messages.reserve(stored.size());
    for (const auto& element : stored)
        if (auto message = ChatMessage::fromStored(element, now)) messages.push_back(std::move(*message));
    return messages;
}

std::string chatMessagesJSON(const std::vector<ChatMessage>& messages) {
    // Starting from an explicit array makes an empty transcript encode as [] and not as null.
    Json array = Json::array();
    for (const auto& message : messages) array.push_back(message.storedValue());
    return JSONText::encode(array);
}

}  // namespace zorvy
