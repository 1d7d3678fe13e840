// Arbitrary UTF-8 (or any bytes) through the recipient resolver: the first line is the query,
// every further line a candidate "title\tusername". Normalised text holds only single-spaced
// words, and a best match is one of the candidates at an accepted score.
#include "common/Text.h"
#include "dispatch/MessageRecipientResolver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zorvy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines = text::split(input, "\n");
    const std::string query = lines.empty() ? "" : lines.front();

    const std::string normalized = MessageRecipientResolver::normalize(query);
    if (!normalized.empty() && (normalized.front() == ' ' || normalized.back() == ' ')) std::abort();
    if (normalized.find("  ") != std::string::npos) std::abort();
    if (MessageRecipientResolver::normalize(normalized) != normalized) std::abort();

    std::vector<MessageRecipientCandidate> candidates;
    for (std::size_t i = 1; i < lines.size() && i <= 16; ++i) {
        const auto tab = lines[i].find('\t');
        candidates.push_back(MessageRecipientCandidate{
            i % 2 ? MessagingPlatform::telegram : MessagingPlatform::instagram, std::to_string(i),
            lines[i].substr(0, tab), tab == std::string::npos ? "" : lines[i].substr(tab + 1),
            static_cast<std::int64_t>(i) - 1});
    }
    if (const auto match = MessageRecipientResolver::bestMatch(query, candidates)) {
        if (match->score < MessageRecipientResolver::minimumScore || match->score > 160) std::abort();
        if (std::find(candidates.begin(), candidates.end(), match->candidate) == candidates.end()) std::abort();
        const auto rivals = MessageRecipientResolver::contenders(query, candidates);
        if (rivals.empty() || !(rivals.front() == *match)) std::abort();
    }
    if (MessageRecipientResolver::closestMatches(query, candidates, {}, 3).size() > 3) std::abort();
    return 0;
}
