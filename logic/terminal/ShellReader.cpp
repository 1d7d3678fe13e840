/*
 * Reads a shell script's text into the list of commands it would run, without running them. A
 * reader moves a cursor over the text, builds words as bytes with a mark for each byte, and then
 * applies tilde, brace and blank splitting rules by those marks, while variable values are
 * followed from command to command. Subshells, substitutions and here-document bodies go to
 * further readers with a copy of the variables but the same output. What the text cannot tell is
 * marked unknown, and reaching a limit marks the reading incomplete.
 */
#include "terminal/ShellReader.h"

#include <algorithm>
#include <cstdint>

namespace zorvy::terminal::shell {

namespace {

// Per-byte marks of a word being read.
constexpr unsigned char kActive = 1;  // unquoted text: pattern, brace and tilde characters act
constexpr unsigned char kSplit = 2;   // from an unquoted expansion: blanks split, patterns act

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool endsWord(char c) {
    return isBlank(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}

// Surrogates and values past U+10FFFF have no UTF-8 form, so they become U+FFFD. For example 0xE9
// takes the two-byte branch and gives the bytes C3 A9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A word while it is read: its bytes with their marks.
struct Piece {
    std::string text;
    // Holds one mark for each byte of text, with 0 for quoted bytes, which neither split nor act.
    // Both must keep the same length, because finish and expandBraces index them together.
    std::vector<unsigned char> mask;
    bool unknown = false;
    bool quoted = false;
    std::vector<std::string> substitutions;
    std::vector<std::string> candidates;
    int expansions = 0;  // parameter expansions in the word
    int literals = 0;    // bytes written literally
    int unknownParts = 0;
    std::size_t unknownEnd = 0;  // the text's length after the last unknown part

    // Must run before the text that follows the unknown part is added, as it takes the present
    // length as that part's end. A command substitution adds no bytes itself, so "a$(b)c" has the
    // text "ac" and unknownEnd 1.
    void markUnknown(int parts = 1) {
        unknown = true;
        unknownParts += parts;
        unknownEnd = text.size();
    }

    void literal(std::string_view t, unsigned char m) {
        text.append(t);
        mask.insert(mask.end(), t.size(), m);
        literals += static_cast<int>(t.size());
    }
    void expanded(std::string_view t, unsigned char m) {
        text.append(t);
        mask.insert(mask.end(), t.size(), m);
    }
};

enum class Mode {
    word,       // stops at an unquoted blank or operator
    quoted,     // inside "…": stops at the closing quote
    document,   // a here-document body or an expansion's word: to the end, quotes as in "…"
    paramWord,  // the word of ${name:-word}: to the end, quotes processed
};

class Reader {
public:
    // Keeps references to the variables and the reading and just a view of the text, so all three
    // must outlive the reader. Callers pass a copied map when assignments must not leak back.
    Reader(std::string_view text, Variables& variables, int depth, Reading& out, bool inSubstitution,
           bool inUnboundedLoop = false)
        : s_(text),
          vars_(variables),
          depth_(depth),
          out_(out),
          inSubstitution_(inSubstitution),
          enclosedByUnboundedLoop_(inUnboundedLoop) {}

    // Reads commands to the end of the text.
    void list(bool firstPipedIn = false, std::size_t pipelineStart = 0) {
        // A nested list runs at depth_ + 1, so this bound cuts off runaway nesting of subshells
        // and substitutions.
        if (depth_ > maxDepth) {
            out_.complete = false;
            return;
        }
        nextPiped_ = firstPipedIn;
        // A subshell on the receiving side of a pipe continues its caller's pipeline, so it takes
        // over the caller's start index; otherwise a pipeline starts at the next command to be
        // added.
        pipelineStart_ = firstPipedIn ? pipelineStart : out_.commands.size();
        while (i_ < s_.size()) {
            if (out_.commands.size() >= maxCommands) {
                out_.complete = false;
                return;
            }
            skipBlanks();
            if (i_ >= s_.size()) break;
            const char c = s_[i_];
            if (c == '#') {
                skipComment();
            } else if (c == '\n') {
                ++i_;
                // Here-document bodies start on the line after the command, so they must be
                // consumed before the next command is read, or their lines would be taken for
                // commands.
                readHereDocuments();
                nextPiped_ = false;
            } else if (c == ';') {
                while (i_ < s_.size() && (s_[i_] == ';' || s_[i_] == '&')) ++i_;
                nextPiped_ = false;
            } else if (c == '&' && peek(1) != '>') {
                if (peek(1) != '&' && !out_.commands.empty()) out_.commands.back().background = true;
                i_ += peek(1) == '&' ? 2 : 1;
                nextPiped_ = false;
            } else if (c == '|') {
                if (peek(1) == '|') {
                    i_ += 2;
                    nextPiped_ = false;
                } else {
                    i_ += peek(1) == '&' ? 2 : 1;
                    nextPiped_ = true;
                }
            } else if (c == ')') {
                ++i_;  // a case pattern's end, or a stray parenthesis
            } else if (c == '(') {
                const bool arithmetic = peek(1) == '(';
                const std::size_t open = i_ + (arithmetic ? 2 : 1);
                const std::size_t close = matchingClose(open, '(', ')');
                const std::string inner(s_.substr(open, close - open));
                i_ = std::min(s_.size(), close + 1);
                // matchingClose stops at the first of the two parentheses that close "((…))", so
                // the second one is skipped here.
                if (arithmetic && i_ < s_.size() && s_[i_] == ')') ++i_;
                // Set before the subshell is read, so that in "(a; b) | c" the command c still
                // points back to a as the first of its pipeline.
                if (!nextPiped_) pipelineStart_ = out_.commands.size();
                Variables copy = vars_;
                Reader nested(inner, copy, depth_ + 1, out_, inSubstitution_, inUnboundedLoop());
                nested.list(nextPiped_, pipelineStart_);
                nextPiped_ = false;
            } else {
                const std::size_t before = i_;
                simpleCommand();
                // Forces progress when the command consumed nothing, since the loop would
                // otherwise never end.
                if (i_ == before) ++i_;
            }
        }
        // Serves a here-document whose operator stands on the last line of the text; it gets an
        // empty body.
        readHereDocuments();
    }

    // Reads the whole text as the inside of double quotes (a here-document body).
    Piece document() {
        Piece p;
        readPiece(p, Mode::document);
        return p;
    }

    Piece paramWord() {
        Piece p;
        readPiece(p, Mode::paramWord);
        return p;
    }

private:
    struct PendingDocument {
        // Until the command is recorded this holds the redirect's index; simpleCommand then moves
        // that to the redirect field and stores the command's own index here.
        std::size_t command;
        std::size_t redirect;
        std::string delimiter;
        bool stripTabs;
        bool quotedDelimiter;
    };

    char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    void skipBlanks() {
        while (i_ < s_.size()) {
            if (isBlank(s_[i_])) {
                ++i_;
            } else if (s_[i_] == '\\' && peek(1) == '\n') {
                i_ += 2;
            } else {
                break;
            }
        }
    }

    void skipComment() {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    }

    // Index of the bracket closing the one before `from`, skipping quoted text; the end of
    // the text when there is none.
    std::size_t matchingClose(std::size_t from, char open, char close) const {
        // The opening bracket already lies before the start, hence level 1. From index 0 in "a (b)
        // c) d" the inner pair raises and lowers the level, and the result is 7.
        int level = 1;
        std::size_t j = from;
        while (j < s_.size()) {
            const char c = s_[j];
            if (c == '\\') {
                j += 2;
                continue;
            }
            if (c == '\'') {
                const auto end = s_.find('\'', j + 1);
                j = end == std::string_view::npos ? s_.size() : end + 1;
                continue;
            }
            if (c == '"') {
                ++j;
                while (j < s_.size() && s_[j] != '"') j += s_[j] == '\\' ? 2 : 1;
                ++j;
                continue;
            }
            if (c == open) ++level;
            if (c == close && --level == 0) return j;
            ++j;
        }
        return s_.size();
    }

    // The output of a substitution is not known, so the word is marked unknown, but the commands
    // inside are still read. They enter the list before the command that holds them: "echo
    // $(date)" records date first, then echo.
    void nested(const std::string& inner, Piece& p) {
        p.markUnknown();
        p.substitutions.push_back(inner);
        Variables copy = vars_;
        Reader reader(inner, copy, depth_ + 1, out_, true, inUnboundedLoop());
        reader.list();
    }

    // Quoted values get mark 0 and stay whole, while unquoted ones get kSplit and can fall apart
    // at blanks in finish: with v set to "a b", $v gives two words and "$v" gives one.
    void appendVariable(Piece& p, const std::string& name, bool quoted) {
        ++p.expansions;
        auto it = vars_.find(name);
        if (it == vars_.end()) return;  // unset: expands to nothing
        if (!it->second.known) {
            p.markUnknown();
            p.candidates = it->second.candidates;
            return;
        }
        p.expanded(it->second.value, quoted ? 0 : kSplit);
    }

    // ${…} with its inner text.
    void parameter(Piece& p, const std::string& inner, bool quoted) {
        std::size_t n = 0;
        while (n < inner.size() && isNameChar(inner[n]) && (n > 0 || isNameStart(inner[n]))) ++n;
        if (n == 0) {
            p.markUnknown();  // specials, positions, lengths, indirection, zsh flags
            ++p.expansions;
            return;
        }
        const std::string name = inner.substr(0, n);
        const std::string rest = inner.substr(n);
        if (rest.empty()) return appendVariable(p, name, quoted);
        static const char* const ops[] = {":-", ":=", ":?", ":+", "-", "=", "?", "+"};
        for (const char* op : ops) {
            const std::string_view o(op);
            if (rest.compare(0, o.size(), o) != 0) continue;
            const std::string word = rest.substr(o.size());
            auto it = vars_.find(name);
            const bool set = it != vars_.end();
            const bool known = !set || it->second.known;
            const bool nonEmpty = set && (!it->second.known || !it->second.value.empty());
            // The colon forms also treat an empty value as unset. With x set but empty, ${x:-a}
            // gives "a" and ${x-a} gives nothing.
            const bool colon = o.front() == ':';
            const char kind = o.back();
            bool useWord = false;
            if (kind == '-' || kind == '=') useWord = colon ? !nonEmpty : !set;
            if (kind == '+') useWord = colon ? nonEmpty : set;
            Variables copy = vars_;
            Reader reader(word, copy, depth_ + 1, out_, inSubstitution_);
            // The word is read even when it will not be used, so that commands substituted inside
            // it are still recorded.
            Piece w = reader.paramWord();
            for (auto& sub : w.substitutions) p.substitutions.push_back(sub);
            if (!known) {
                p.markUnknown();
                ++p.expansions;
                return;
            }
            if (useWord) {
                ++p.expansions;
                if (w.unknown) {
                    p.markUnknown(w.unknownParts);
                    // The word's own offset counts from its start, and markUnknown has just set
                    // the length before it. With x unset, "pre${x:-a$(b)c}" gets 3 + 1 = 4, which
                    // leaves "c" of "preac" as the known tail.
                    p.unknownEnd += w.unknownEnd;
                }
                p.expanded(w.text, quoted ? 0 : kSplit);
                if (kind == '=') vars_[name] = Variable{w.text, !w.unknown, {}};
                return;
            }
            if (kind == '+') {
                ++p.expansions;
                return;
            }
            return appendVariable(p, name, quoted);
        }
        p.markUnknown();  // patterns, substrings, case changes: not followed
        ++p.expansions;
    }

    // At a "$": one expansion, or a literal dollar sign.
    void dollar(Piece& p, bool quoted) {
        const char next = peek(1);
        if (next == '(') {
            // Arithmetic also goes through nested, so its result is unknown while substitutions
            // inside it are still found.
            const bool arithmetic = peek(2) == '(';
            const std::size_t open = i_ + (arithmetic ? 3 : 2);
            const std::size_t close = matchingClose(open, '(', ')');
            const std::string inner(s_.substr(open, std::min(close, s_.size()) - open));
            i_ = std::min(s_.size(), close + 1);
            if (arithmetic && i_ < s_.size() && s_[i_] == ')') ++i_;
            nested(inner, p);
            return;
        }
        if (next == '{') {
            const std::size_t open = i_ + 2;
            const std::size_t close = matchingClose(open, '{', '}');
            const std::string inner(s_.substr(open, std::min(close, s_.size()) - open));
            i_ = std::min(s_.size(), close + 1);
            parameter(p, inner, quoted);
            return;
        }
        if (next == '\'' && !quoted) {
            i_ += 2;
            p.quoted = true;
            p.literal(ansiC(), 0);
            return;
        }
        if (next == '"' && !quoted) {
            ++i_;  // $"…" reads as "…"
            return;
        }
        if (isNameStart(next)) {
            std::size_t j = i_ + 1;
            while (j < s_.size() && isNameChar(s_[j])) ++j;
            const std::string name(s_.substr(i_ + 1, j - i_ - 1));
            i_ = j;
            appendVariable(p, name, quoted);
            return;
        }
        if (isDigit(next) || (next != '\0' && std::string_view("@*#?$!-").find(next) != std::string_view::npos)) {
            i_ += 2;
            p.markUnknown();
            ++p.expansions;
            return;
        }
        ++i_;
        p.literal("$", quoted ? 0 : kActive);
    }

    // The text of $'…' from after its opening quote; consumes the closing quote.
    std::string ansiC() {
        std::string out;
        while (i_ < s_.size() && s_[i_] != '\'') {
            char c = s_[i_++];
            if (c != '\\' || i_ >= s_.size()) {
                out += c;
                continue;
            }
            c = s_[i_++];
            switch (c) {
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'e':
                case 'E':
                    out += '\x1b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'v':
                    out += '\v';
                    break;
                case 'c':
                    if (i_ < s_.size()) out += static_cast<char>(s_[i_++] & 0x1F);
                    break;
                case 'x':
                case 'u':
                case 'U': {
                    const int limit = c == 'x' ? 2 : c == 'u' ? 4 : 8;
                    std::uint32_t v = 0;
                    int n = 0;
                    while (n < limit && i_ < s_.size() && hexValue(s_[i_]) >= 0) v = v * 16 + hexValue(s_[i_++]), ++n;
                    if (n == 0) {
                        out += '\\';
                        out += c;
                    } else if (c == 'x') {
                        out += static_cast<char>(v);
                    } else {
                        appendUtf8(out, v);
                    }
                    break;
                }
                default:
                    if (c >= '0' && c <= '7') {
                        // Takes up to three octal digits, the first of them already read: \101
                        // gives 1*64 + 0*8 + 1 = 65, the letter A. The mask cuts \777, which is
                        // 511, down to one byte.
                        std::uint32_t v = static_cast<std::uint32_t>(c - '0');
                        for (int n = 1; n < 3 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++n)
                            v = v * 8 + static_cast<std::uint32_t>(s_[i_++] - '0');
                        out += static_cast<char>(v & 0xFF);
                    } else {
                        out += c;  // \\ \' \" \? and unknown escapes
                    }
            }
        }
        if (i_ < s_.size()) ++i_;
        return out;
    }

    // Inside backticks a backslash is dropped only before a backtick, a backslash or a dollar
    // sign. This yields the text the inner shell would see, and lets escaped backticks nest.
    void backtick(Piece& p) {
        std::string inner;
        ++i_;
        while (i_ < s_.size() && s_[i_] != '`') {
            if (s_[i_] == '\\' && i_ + 1 < s_.size() &&
                std::string_view("`\\$").find(s_[i_ + 1]) != std::string_view::npos) {
                inner += s_[i_ + 1];
                i_ += 2;
                continue;
            }
            inner += s_[i_++];
        }
        if (i_ < s_.size()) ++i_;
        nested(inner, p);
    }

    // Leaves the cursor on the byte that ended a word, but past a closing quote. The recursive
    // call for quotes adds to the same piece, so a"b c"d gathers one text, "ab cd", with mark 0 on
    // the quoted bytes.
    void readPiece(Piece& p, Mode mode) {
        const bool inQuotes = mode == Mode::quoted || mode == Mode::document;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (mode == Mode::word && endsWord(c)) {
                // <( and >( open a process substitution inside a word.
                if ((c == '<' || c == '>') && peek(1) == '(') {
                    const std::size_t open = i_ + 2;
                    const std::size_t close = matchingClose(open, '(', ')');
                    const std::string inner(s_.substr(open, std::min(close, s_.size()) - open));
                    i_ = std::min(s_.size(), close + 1);
                    nested(inner, p);
                    // In a shell <(…) becomes a path on the command line, so the word gets path
                    // text here, with mark 0 to keep it whole.
                    p.expanded("/dev/fd/63", 0);
                    continue;
                }
                return;
            }
            if (mode == Mode::quoted && c == '"') {
                ++i_;
                return;
            }
            if (c == '\\') {
                const char next = peek(1);
                if (next == '\0') {
                    ++i_;
                    p.literal("\\", 0);
                    continue;
                }
                if (next == '\n') {
                    i_ += 2;
                    continue;
                }
                // In double quotes a backslash escapes only these four bytes and the newline
                // handled above. Before another byte it stays, and that byte is read on the next
                // pass, so "\d" keeps both.
                if (inQuotes && std::string_view("$`\"\\").find(next) == std::string_view::npos) {
                    ++i_;
                    p.literal("\\", 0);
                    continue;
                }
                i_ += 2;
                p.quoted = true;
                p.literal(std::string(1, next), 0);
                continue;
            }
            if (c == '$') {
                dollar(p, inQuotes);
                continue;
            }
            if (c == '`') {
                backtick(p);
                continue;
            }
            if (!inQuotes && c == '\'') {
                const auto end = s_.find('\'', i_ + 1);
                const std::size_t stop = end == std::string_view::npos ? s_.size() : end;
                p.quoted = true;
                p.literal(s_.substr(i_ + 1, stop - i_ - 1), 0);
                i_ = std::min(s_.size(), stop + 1);
                continue;
            }
            if (!inQuotes && c == '"') {
                ++i_;
                p.quoted = true;
                readPiece(p, Mode::quoted);
                continue;
            }
            p.literal(std::string(1, c), inQuotes ? 0 : kActive);
            ++i_;
        }
    }

    // Brace expansion of the active braces, at most maxBraceWords words.
    static bool expandBraces(const std::string& text, const std::vector<unsigned char>& mask,
                             std::vector<std::pair<std::string, std::vector<unsigned char>>>& out) {
        // Expands the first brace group that has a comma at its own level, then recurses on each
        // result for the braces that remain. "a{b,c}d" has its cuts at 1, 3 and 5 and gives "abd"
        // and "acd".
        if (out.size() > maxBraceWords) return false;
        for (std::size_t a = 0; a < text.size(); ++a) {
            if (text[a] != '{' || !(mask[a] & kActive)) continue;
            int level = 0;
            std::vector<std::size_t> commas;
            std::size_t b = std::string::npos;
            for (std::size_t j = a; j < text.size(); ++j) {
                if (!(mask[j] & kActive)) continue;
                if (text[j] == '{') ++level;
                if (text[j] == '}' && --level == 0) {
                    b = j;
                    break;
                }
                if (text[j] == ',' && level == 1) commas.push_back(j);
            }
            // A brace with no partner or no comma is left as text and the scan goes on, so {x} and
            // {1..3} stay as written.
            if (b == std::string::npos || commas.empty()) continue;
            std::vector<std::size_t> cuts{a};
            cuts.insert(cuts.end(), commas.begin(), commas.end());
            cuts.push_back(b);
            for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
                std::string t =
                    text.substr(0, a) + text.substr(cuts[k] + 1, cuts[k + 1] - cuts[k] - 1) + text.substr(b + 1);
                std::vector<unsigned char> m(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(a));
                m.insert(m.end(), mask.begin() + static_cast<std::ptrdiff_t>(cuts[k] + 1),
                         mask.begin() + static_cast<std::ptrdiff_t>(cuts[k + 1]));
                m.insert(m.end(), mask.begin() + static_cast<std::ptrdiff_t>(b + 1), mask.end());
                if (!expandBraces(t, m, out)) return false;
            }
            return true;
        }
        out.emplace_back(text, mask);
        return out.size() <= maxBraceWords;
    }

    // The steps run in order: a leading = or ~, then braces, then splitting at blanks. A change in
    // the text's length must also be made in the marks and in unknownEnd, or later offsets would
    // point at the wrong bytes. The result can hold no word, one or several.
    std::vector<Word> finish(Piece& p) {
        std::string text = p.text;
        std::vector<unsigned char> mask = p.mask;
        int unknownParts = p.unknownParts;
        std::size_t unknownEnd = p.unknownEnd;
        // zsh: "=name" at the start is the path of the command name.
        if (text.size() > 1 && text[0] == '=' && (mask[0] & kActive) && isNameChar(text[1])) {
            text.erase(0, 1);
            mask.erase(mask.begin());
            if (unknownEnd > 0) --unknownEnd;
        }
        bool unknown = p.unknown;
        if (!text.empty() && text[0] == '~' && (mask[0] & kActive)) {
            std::size_t end = text.find('/');
            if (end == std::string::npos) end = text.size();
            // Empty for ~ and ~/x, the two forms that stand for HOME; "~user/x" has the prefix
            // "user".
            const std::string prefix = text.substr(1, end - 1);
            bool replaced = false;
            for (std::size_t j = 1; j < end; ++j)
                if (!(mask[j] & kActive)) end = 0;  // a quoted part ends the tilde prefix
            if (end > 0 && prefix.empty()) {
                auto home = vars_.find("HOME");
                if (home != vars_.end() && home->second.known) {
                    text = home->second.value + text.substr(end);
                    std::vector<unsigned char> m(home->second.value.size(), 0);
                    m.insert(m.end(), mask.begin() + static_cast<std::ptrdiff_t>(end), mask.end());
                    mask = std::move(m);
                    replaced = true;
                    // With HOME set to /root, ~ grows from 1 byte to 5, so an offset at or after
                    // its end moves by 4.
                    if (unknownEnd >= end) unknownEnd += home->second.value.size() - end;
                }
            }
            if (end > 0 && !replaced) {
                unknown = true;  // ~user, ~+, ~-, or no home known
                ++unknownParts;
                unknownEnd = std::max(unknownEnd, end);
            }
        }
        std::vector<std::pair<std::string, std::vector<unsigned char>>> braced;
        if (!expandBraces(text, mask, braced)) {
            out_.complete = false;
            // With too many alternatives the piece is kept as one unexpanded text and counted as
            // wholly unknown, so that no partial list passes for the full one.
            braced = {{text, mask}};
            unknown = true;
            ++unknownParts;
            unknownEnd = text.size();
        }
        std::vector<Word> words;
        for (const auto& [t, m] : braced) {
            Word current;
            bool started = false;
            // Ends the current field if one was begun, so several blanks in a row make no empty
            // fields.
            auto flush = [&] {
                if (!started) return;
                current.unknown = unknown;
                current.substitutions = p.substitutions;
                words.push_back(std::move(current));
                current = Word{};
                started = false;
            };
            for (std::size_t j = 0; j < t.size(); ++j) {
                const char c = t[j];
                // Only blanks from an unquoted expansion split. A blank written in the script gets
                // this far by being quoted or escaped, so it belongs to the word.
                if ((m[j] & kSplit) && (isBlank(c) || c == '\n')) {
                    flush();
                    continue;
                }
                started = true;
                current.text += c;
                if ((m[j] & (kActive | kSplit)) && (c == '*' || c == '?' || c == '[' || c == '{')) current.glob = true;
            }
            // Quotes make a word even when empty, so "" is kept as an argument, while an unset $x
            // on its own gives no word. An unknown part without text keeps an empty word so that
            // its presence shows.
            if (!started && (p.quoted || p.literals > 0 || (unknown && words.empty()))) started = true;
            flush();
        }
        // Candidates describe the expansion's whole value, so they are passed on only when the
        // word is that expansion and nothing else; for "$x.txt" they would be wrong.
        if (words.size() == 1 && p.expansions == 1 && p.literals == 0 && !p.candidates.empty())
            words.front().candidates = p.candidates;
        // The known rest after the last unknown part, only where the word is the whole field.
        const bool whole = braced.size() == 1 && words.size() == 1 && words.front().text == braced.front().first;
        for (auto& w : words) {
            w.unknownParts = unknown ? std::max(unknownParts, 1) : 0;
            w.knownTail = !unknown ? 0 : whole ? std::min(unknownEnd, w.text.size()) : w.text.size();
        }
        return words;
    }

    // A word at the reader's position, after the marks of its pieces are applied.
    std::vector<Word> word() {
        Piece p;
        readPiece(p, Mode::word);
        return finish(p);
    }

    // NAME= or NAME+= at the position, when the word is an assignment.
    std::optional<std::string> assignmentName() const {
        // Looks ahead without moving the cursor; the caller steps over the name and the operator.
        // "A+=1" gives "A", while "A-1=2" is no assignment.
        std::size_t j = i_;
        if (j >= s_.size() || !isNameStart(s_[j])) return std::nullopt;
        while (j < s_.size() && isNameChar(s_[j])) ++j;
        if (j < s_.size() && s_[j] == '=') return std::string(s_.substr(i_, j - i_));
        if (j + 1 < s_.size() && s_[j] == '+' && s_[j + 1] == '=') return std::string(s_.substr(i_, j - i_));
        return std::nullopt;
    }

    bool atRedirect() const {
        // Digits in front belong to the redirect: "2>log" is one, "2log" is a word. <( and >( are
        // left to the word reader, and &> takes no digits.
        std::size_t j = i_;
        while (j < s_.size() && isDigit(s_[j])) ++j;
        if (j < s_.size() && (s_[j] == '<' || s_[j] == '>')) return !(j + 1 < s_.size() && s_[j + 1] == '(');
        return j == i_ && j + 1 < s_.size() && s_[j] == '&' && s_[j + 1] == '>';
    }

    void redirect(Command& cmd, std::vector<PendingDocument>& documents) {
        while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
        // The first entry that fits wins, so a longer operator must come before its own prefix:
        // with "<<" ahead of "<<-", the dash would become part of the delimiter.
        static const char* const ops[] = {"<<<", "<<-", "&>>", "<<", "<>", "<&", ">>", ">|", ">&", "&>", "<", ">"};
        std::string op;
        for (const char* candidate : ops) {
            if (s_.substr(i_).substr(0, std::string_view(candidate).size()) == candidate) {
                op = candidate;
                break;
            }
        }
        i_ += op.size();
        skipBlanks();
        Redirect r;
        r.op = op;
        if (op == "<<" || op == "<<-") {
            Piece delimiter;
            readPiece(delimiter, Mode::word);
            r.target.text = delimiter.text;
            // The delimiter is read without being expanded into words. Quoting even part of it, as
            // in <<'END', keeps the body from being expanded later.
            documents.push_back({cmd.redirects.size(), 0, delimiter.text, op == "<<-", delimiter.quoted});
        } else {
            auto words = word();
            if (!words.empty()) r.target = words.front();
            if (op == "<<<") r.body = r.target.text + "\n";
        }
        cmd.redirects.push_back(std::move(r));
    }

    void readHereDocuments() {
        // Bodies follow one another in the order their operators were written, so the pending list
        // must be served front to back.
        for (const auto& pending : pendingDocuments_) {
            std::string body;
            while (i_ < s_.size()) {
                std::size_t end = s_.find('\n', i_);
                if (end == std::string_view::npos) end = s_.size();
                std::string_view line = s_.substr(i_, end - i_);
                i_ = std::min(s_.size(), end + 1);
                // With <<- the leading tabs are dropped from the closing delimiter and from the
                // body lines alike. The end of the text also closes a body.
                std::string_view compared = line;
                if (pending.stripTabs)
                    while (!compared.empty() && compared.front() == '\t') compared.remove_prefix(1);
                if (compared == pending.delimiter) break;
                body.append(compared).append("\n");
            }
            // An index stays valid while the command list grows, where a kept reference might not.
            Redirect& r = out_.commands[pending.command].redirects[pending.redirect];
            if (pending.quotedDelimiter) {
                r.body = body;
            } else {
                Variables copy = vars_;
                Reader reader(body, copy, depth_ + 1, out_, true, inUnboundedLoop());
                Piece p = reader.document();
                r.body = p.text;
                r.target.unknown = p.unknown;
                r.target.substitutions = p.substitutions;
            }
        }
        pendingDocuments_.clear();
    }

    void remember(const Command& cmd) {
        // With no command word the assignments stay in the shell. In "A=1 cmd" they concern cmd
        // alone, so the map is not changed by them.
        if (cmd.words.empty()) {
            for (const auto& [name, value] : cmd.assignments) vars_[name] = Variable{value.text, !value.unknown, {}};
            return;
        }
        const std::string& head = cmd.words.front().text;
        if (head == "export" || head == "declare" || head == "typeset" || head == "local" || head == "readonly") {
            // Options and bare names have no = and are skipped; "export A=1" stores the value 1
            // under A.
            for (std::size_t k = 1; k < cmd.words.size(); ++k) {
                const auto& w = cmd.words[k];
                const auto eq = w.text.find('=');
                if (eq == std::string::npos || eq == 0) continue;
                vars_[w.text.substr(0, eq)] = Variable{w.text.substr(eq + 1), !w.unknown, {}};
            }
        } else if (head == "read" || head == "mapfile" || head == "readarray" || head == "getopts") {
            // These builtins fill variables from input that the text does not show, so the names
            // become unknown rather than keep an old value. Options are passed over because they
            // do not start like a name.
            for (std::size_t k = 1; k < cmd.words.size(); ++k)
                if (!cmd.words[k].text.empty() && isNameStart(cmd.words[k].text[0]))
                    vars_[cmd.words[k].text] = Variable{"", false, {}};
        } else if (head == "printf") {
            for (std::size_t k = 1; k + 1 < cmd.words.size(); ++k)
                if (cmd.words[k].text == "-v") vars_[cmd.words[k + 1].text] = Variable{"", false, {}};
        } else if (head == "unset") {
            for (std::size_t k = 1; k < cmd.words.size(); ++k) vars_.erase(cmd.words[k].text);
        } else if (head == "cd" || head == "pushd" || head == "popd") {
            // The folder after a move is not worked out, so keeping the earlier values would
            // mislead later expansions.
            vars_["PWD"] = Variable{"", false, {}};
            vars_["OLDPWD"] = Variable{"", false, {}};
        }
    }

    void simpleCommand() {
        Command cmd;
        cmd.depth = depth_;
        cmd.pipedIn = nextPiped_;
        cmd.inSubstitution = inSubstitution_;
        cmd.inUnboundedLoop = inUnboundedLoop();
        std::vector<PendingDocument> documents;
        // True while the next word could still be an assignment. The first ordinary word ends
        // this, so in "echo A=1" the second word is an argument.
        bool prefix = true;
        while (i_ < s_.size()) {
            skipBlanks();
            if (i_ >= s_.size()) break;
            const char c = s_[i_];
            if (c == '(' && cmd.words.size() == 1 && cmd.assignments.empty() && cmd.redirects.empty() &&
                !cmd.words.front().unknown) {
                // NAME ( ) BODY defines a function.
                std::size_t j = i_ + 1;
                while (j < s_.size() && isBlank(s_[j])) ++j;
                // The cursor stays at the parenthesis, so the body is noted here and list then
                // goes on to read it as commands. The name itself is recorded as a command too.
                if (j < s_.size() && s_[j] == ')') functionBody(cmd.words.front().text, j + 1);
            }
            if (c == '\n' || c == ';' || c == '|' || c == '(' || c == ')' || (c == '&' && peek(1) != '>')) break;
            if (c == '#') {
                skipComment();
                break;
            }
            if (atRedirect()) {
                redirect(cmd, documents);
                continue;
            }
            if (prefix) {
                if (auto name = assignmentName()) {
                    i_ += name->size();
                    i_ += s_[i_] == '+' ? 2 : 1;
                    Word value;
                    if (i_ < s_.size() && s_[i_] == '(') {
                        const std::size_t close = matchingClose(i_ + 1, '(', ')');
                        i_ = std::min(s_.size(), close + 1);
                        value.unknown = true;
                    } else if (i_ < s_.size() && !endsWord(s_[i_])) {
                        Piece p;
                        readPiece(p, Mode::word);
                        // Assigned values are not split at blanks: with B set to "x y", A=$B
                        // stores "x y" in one piece. With kSplit cleared, more than one word can
                        // come only from braces, and the value then counts as unknown.
                        for (auto& m : p.mask) m &= static_cast<unsigned char>(~kSplit);
                        auto words = finish(p);
                        if (!words.empty()) value = words.front();
                        value.unknown = value.unknown || words.size() > 1;
                    }
                    cmd.assignments.emplace_back(*name, value);
                    continue;
                }
            }
            const std::size_t before = i_;
            auto words = word();
            if (i_ == before) ++i_;
            // A word that expands to nothing takes no place, so in "$x ls" with x unset the
            // command is ls.
            if (words.empty()) continue;
            prefix = false;
            // Reserved words that leave the next word at a command's place (never one that
            // comes out of an expansion).
            if (cmd.words.empty() && words.size() == 1 && !words.front().unknown) {
                static const std::vector<std::string> reserved = {"!",     "{",     "}",    "if",    "then",
                                                                  "elif",  "else",  "fi",   "do",    "done",
                                                                  "while", "until", "esac", "coproc"};
                const std::string& t = words.front().text;
                if (std::find(reserved.begin(), reserved.end(), t) != reserved.end()) {
                    loopWord(t);
                    // The command was set up before "do" or "done" was read, so its loop flag is
                    // brought up to date here.
                    cmd.inUnboundedLoop = inUnboundedLoop();
                    prefix = true;
                    continue;
                }
                if (t == "function") {
                    skipBlanks();
                    auto name = word();
                    if (name.size() == 1 && !name.front().unknown) {
                        std::size_t j = i_;
                        while (j < s_.size() && isBlank(s_[j])) ++j;
                        if (j < s_.size() && s_[j] == '(') {
                            ++j;
                            while (j < s_.size() && isBlank(s_[j])) ++j;
                            if (j < s_.size() && s_[j] == ')') ++j;
                        }
                        functionBody(name.front().text, j);
                    }
                    prefix = true;
                    continue;
                }
                if (t == "for" || t == "select" || t == "case") {
                    loopHeader(t);
                    return;
                }
                if (t == "[[") {
                    // Inside [[ … ]] the operators &&, ||, < and > and parentheses belong to the
                    // test and must not end the command. Words are still read so that
                    // substitutions in them are recorded, but the test itself is not.
                    while (i_ < s_.size()) {
                        skipBlanks();
                        if (i_ >= s_.size() || s_[i_] == '\n') break;
                        if (endsWord(s_[i_]) && !((s_[i_] == '<' || s_[i_] == '>') && peek(1) == '(')) {
                            ++i_;  // && || ( ) < > inside the test
                            continue;
                        }
                        auto inner = word();
                        if (!inner.empty() && inner.front().text == "]]") break;
                    }
                    prefix = true;
                    continue;
                }
            }
            for (auto& w : words) cmd.words.push_back(std::move(w));
        }
        if (cmd.words.empty() && cmd.assignments.empty() && cmd.redirects.empty()) return;
        // Taken here rather than at the start, because commands from substitutions in the words
        // have been added meanwhile and come before this one.
        if (!cmd.pipedIn) pipelineStart_ = out_.commands.size();
        cmd.pipelineFirst = pipelineStart_;
        remember(cmd);
        out_.commands.push_back(std::move(cmd));
        for (auto& d : documents) {
            d.redirect = d.command;
            d.command = out_.commands.size() - 1;
            pendingDocuments_.push_back(d);
        }
        nextPiped_ = false;
    }

    // Notes the function `name` whose body (a group, a subshell or one command) starts at or
    // after `from`; the body is read as commands where it stands.
    void functionBody(const std::string& name, std::size_t from) {
        while (from < s_.size() && (isBlank(s_[from]) || s_[from] == '\n')) ++from;
        if (from >= s_.size()) return;
        std::string body;
        if (s_[from] == '{' || s_[from] == '(') {
            const std::size_t close = matchingClose(from + 1, s_[from], s_[from] == '{' ? '}' : ')');
            body = std::string(s_.substr(from + 1, std::min(close, s_.size()) - from - 1));
        } else {
            // Without a bracket the body runs to the end of the line; when no newline follows,
            // substr cuts the count down to what is left.
            body = std::string(s_.substr(from, s_.find('\n', from) - from));
        }
        out_.functions.push_back(Function{name, std::move(body)});
    }

    // "for NAME in WORDS", "select …" and "case WORD in": the loop variable takes the words.
    void loopHeader(const std::string& keyword) {
        std::vector<Word> header;
        while (i_ < s_.size()) {
            skipBlanks();
            if (i_ >= s_.size() || endsWord(s_[i_])) break;
            auto words = word();
            const bool isIn = words.size() == 1 && words.front().text == "in";
            for (auto& w : words) header.push_back(std::move(w));
            // Stops after "in" so that the patterns and commands of the branches are left for list
            // to read.
            if (keyword == "case" && isIn) break;
        }
        if (keyword == "case") return;
        if (header.empty()) {
            pendingLoops_.push_back(false);  // for ((…;…;…)): its end is not known
            return;
        }
        Variable v{"", false, {}};
        // The header holds the variable, then "in", then the words: "for f in a b" gives the
        // candidates a and b. An unknown word clears them and makes the loop unbounded. A glob
        // word clears them too but leaves the loop bounded, as it can match only so many files.
        bool bounded = header.size() < 2 || header[1].text == "in";
        for (std::size_t k = 2; k < header.size() && header[1].text == "in"; ++k) {
            if (header[k].unknown || header[k].glob) {
                v.candidates.clear();
                bounded = bounded && !header[k].unknown;
                break;
            }
            v.candidates.push_back(header[k].text);
        }
        if (v.candidates.size() > maxBoundedLoopWords) bounded = false;
        pendingLoops_.push_back(bounded);
        vars_[header[0].text] = v;
    }

    // Loop bodies: a header waits for its "do", which opens the body that "done" closes.
    void loopWord(const std::string& t) {
        if (t == "while" || t == "until") {
            // The number of rounds is not in the text, so such a loop counts as unbounded. In
            // "while a; do b; done" this state waits during a, applies to b and is removed at
            // done.
            pendingLoops_.push_back(false);
        } else if (t == "do" && !pendingLoops_.empty()) {
            loops_.push_back(pendingLoops_.back());
            pendingLoops_.pop_back();
        } else if (t == "done" && !loops_.empty()) {
            loops_.pop_back();
        }
    }

    bool inUnboundedLoop() const {
        // One unbounded loop anywhere around the command is enough, including one outside the
        // nested text this reader was given.
        return enclosedByUnboundedLoop_ || std::find(loops_.begin(), loops_.end(), false) != loops_.end();
    }

    std::string_view s_;
    std::size_t i_ = 0;
    Variables& vars_;
    int depth_;
    Reading& out_;
    bool inSubstitution_;
    bool enclosedByUnboundedLoop_;
    std::vector<bool> pendingLoops_;  // loop headers read, their bodies not begun
    std::vector<bool> loops_;         // the loops whose bodies are being read: bounded or not
    bool nextPiped_ = false;
    std::size_t pipelineStart_ = 0;
    std::vector<PendingDocument> pendingDocuments_;
};

}  // namespace

bool Redirect::writes() const {
    // A digit or - after >& copies or closes a descriptor, so 2>&1 is no write to a file, while
    // >&log is one. <> opens the file for reading and writing, so it counts.
    return op == ">" || op == ">>" || op == ">|" || op == "<>" || op == "&>" || op == "&>>" ||
           (op == ">&" && !target.text.empty() && !isDigit(target.text[0]) && target.text != "-");
}

// Works on a copy, so the caller's variables stay as they were. When complete is false in the
// result, the list may lack commands of the script.
Reading read(std::string_view script, const Variables& variables, int depth) {
    Reading out;
    Variables copy = variables;
    Reader reader(script, copy, depth, out, false);
    reader.list();
    return out;
}

std::string commandName(std::string_view word) {
    while (word.size() > 1 && word.back() == '/') word.remove_suffix(1);
    // "/usr/bin/git" gives "git" and "bin/" gives "bin". A lone "/" is kept by the loop above and
    // gives an empty name.
    const auto slash = word.rfind('/');
    return std::string(slash == std::string_view::npos ? word : word.substr(slash + 1));
}

}  // namespace zorvy::terminal::shell
