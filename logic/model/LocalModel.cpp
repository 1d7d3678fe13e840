/*
 * Turns a model folder's name and size into the texts shown for it. Brand and tagline come from
 * the matching tier when `spec` finds one; otherwise the brand falls back to a name cleaned up by
 * `displayName`. Nothing is cached, so each call works from the current fields.
 */
#include "model/LocalModel.h"

#include "common/ByteCountFormat.h"
#include "common/Text.h"

namespace zorvy {

std::string LocalModel::brandName() const {
    if (auto tier = spec()) return tier->brand;
    return displayName();
}

std::string LocalModel::tagline() const {
    if (auto tier = spec()) return tier->tagline;
    return "Local model";
}

std::string LocalModel::displayName() const {
    static const char* const suffixes[] = {"-MLX-4bit", "-MLX-8bit", "-4bit", "-8bit", "-it", "-Instruct", "-instruct"};
    std::string current = name;
    // Each suffix is tried once, in list order, so several can go: "foo-it-4bit" loses "-4bit" and
    // then "-it". In "foo-4bit-it" only "-it" goes, because "-4bit" was tried earlier.
    for (const char* suffix : suffixes) {
        const std::string loweredSuffix = text::lowercased(suffix);
        if (text::endsWith(text::lowercased(current), loweredSuffix)) {
            // The match ignores case, but the cut is made on the unlowered name, counted in code
            // points, so the rest keeps its capitals.
            const std::u32string points = text::toUtf32(current);
            const std::size_t drop = text::toUtf32(suffix).size();
            current = text::fromUtf32(std::u32string_view(points).substr(0, points.size() - drop));
        }
    }
    current = text::replaceAll(text::replaceAll(current, "-", " "), "_", " ");

    static const text::Regex parameterCount("^\\d+(\\.\\d+)?b$");
    std::vector<std::string> words;
    for (const auto& piece : text::split(current, " ")) {
        // Doubled separators leave empty pieces; skipping them also guarantees that
        // `characters.front()` below exists.
        if (piece.empty()) continue;
        const std::string lowered = text::lowercased(piece);
        if (lowered == "qwen3.5") {
            words.push_back("Qwen 3.5");
        } else if (parameterCount.search(lowered)) {
            words.push_back(text::uppercased(piece));
        } else {
            const auto characters = text::graphemes(piece);
            std::string word = text::uppercased(characters.front());
            for (std::size_t i = 1; i < characters.size(); ++i) word += characters[i];
            words.push_back(std::move(word));
        }
    }
    return text::join(words, " ");
}

std::string LocalModel::sizeLabel() const { return formatFileByteCount(sizeInBytes); }

bool LocalModel::isFastTier() const {
    const std::string lowered = text::lowercased(name);
    if (lowered.find("4b") != std::string::npos) return true;
    if (lowered.find("7b") != std::string::npos || lowered.find("8b") != std::string::npos ||
        lowered.find("9b") != std::string::npos) {
        return false;
    }
    // Size decides only when the name holds none of the markers above. The bound is strict:
    // exactly 4,000,000,000 bytes is not fast.
    return sizeInBytes < 4'000'000'000;
}

}  // namespace zorvy
