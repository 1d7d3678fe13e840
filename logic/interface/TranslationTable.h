#pragma once
// The interface's translation table as written in the source: English keys in the design's
// own wording (the lookup passes keys and texts through `platformWording` once when it
// builds the table), Uzbek in Latin script and Russian.
#include <span>
#include <string_view>

namespace zorvy {

struct TranslationSourceRow {
    std::string_view english;
    std::string_view uz;
    std::string_view ru;
};

std::span<const TranslationSourceRow> translationSource();

}  // namespace zorvy
