#pragma once
// The stream gate written straight from its rules, checking the whole held text on every
// delta (quadratic, for tests and fuzzing only). Expects whole code points per delta.
#include "agent/ToolParsing.h"
#include "common/Text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <string>

namespace zorvy::testing {

class ReferenceStreamGate {
public:
    // Where a tool-call payload may begin: the marker word, a tool-call tag, "{" or "```",
    // whichever comes first. Written from the rules, apart from the gate's own code.
    static std::optional<std::size_t> payloadStart(const std::string& t) {
        static const text::Regex marker(R"re(\breriz_ododi_tool\b)re", text::Regex::CaseInsensitive);
        return earliest(matchStart(marker, t), structureStart(t));
    }
    // Where tool-call structure may begin: a tool-call tag, "{" or "```".
    static std::optional<std::size_t> structureStart(const std::string& t) {
        static const text::Regex tag(R"re(<\s*(?:tool|function)[_-]?call\b)re", text::Regex::CaseInsensitive);
        return earliest(matchStart(tag, t), earliest(found(t, "{"), found(t, "```")));
    }

    std::string receive(const std::string& chunk) {
        if (found_) return {};
        held_ += chunk;
        if (ToolParsing::containsPrivateToolSyntax(held_)) {
            auto s = payloadStart(held_).value_or(0);
            std::string out = held_.substr(0, s);
            held_.clear();
            found_ = true;
            return out;
        }
        if (auto c = structureStart(held_)) {
            std::string out = held_.substr(0, *c);
            held_ = held_.substr(*c);
            return out;
        }
        std::u32string u = text::toUtf32(held_);
        const std::u32string marker = U"RERIZ_ODODI_TOOL";
        std::size_t m = std::min<std::size_t>(15, u.size()), L = 0;
        for (std::size_t n = m; n >= 1 && L == 0; --n) {
            bool same = true;
            for (std::size_t k = 0; k < n; ++k)
                same = same && static_cast<char32_t>(u_toupper(static_cast<UChar32>(u[u.size() - n + k]))) == marker[k];
            if (same) L = n;
        }
        if (text::endsWith(held_, "``")) L = std::max<std::size_t>(L, 2);
        else if (text::endsWith(held_, "`")) L = std::max<std::size_t>(L, 1);
        if (u.size() <= L) return {};
        std::string out = text::fromUtf32(u.substr(0, u.size() - L));
        held_ = text::fromUtf32(u.substr(u.size() - L));
        return out;
    }
    std::string finish() {
        if (found_ || ToolParsing::containsPrivateToolSyntax(held_)) return {};
        return held_;
    }

private:
    static std::optional<std::size_t> earliest(std::optional<std::size_t> a, std::optional<std::size_t> b) {
        if (a && b) return std::min(*a, *b);
        return a ? a : b;
    }
    static std::optional<std::size_t> matchStart(const text::Regex& r, const std::string& t) {
        if (auto m = r.firstMatch(t)) return m->begin;
        return std::nullopt;
    }
    static std::optional<std::size_t> found(const std::string& t, const char* needle) {
        auto p = t.find(needle);
        if (p == std::string::npos) return std::nullopt;
        return p;
    }

    std::string held_;
    bool found_ = false;
};

}  // namespace zorvy::testing
