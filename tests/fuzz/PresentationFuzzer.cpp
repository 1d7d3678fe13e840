// The presentation reader and edits over fuzzed packages: the input is either a whole
// archive or the text of one slide inside a fixed two-slide deck (its first byte picks the
// command and which). Reading fails only with OfficeError; an edit either throws
// OfficeError or a filesystem error, or leaves a file whose changed parts are well-formed.
#include "OfficeEditFuzzing.h"
#include "office/OfficeError.h"
#include "office/OfficePresentationEngine.h"
#include "office/OfficeXML.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

using namespace zorvy;
using namespace zorvy::office;

namespace {

const std::filesystem::path& deckFuzzPath() {
    static const std::filesystem::path path = fuzzing::scratchFile("deck", ".pptx");
    return path;
}

const Package& deckFuzzBase() {
    static const Package base = [] {
        const Json content = Json::parse(R"({"slides":[{"title":"A&B","bullets":["one"]},{"title":"C","bullets":["x","y"]}]})");
        return MiniZip::readValidated(OfficePresentationEngine::create(&content, "T", "Zorvy AI"));
    }();
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::pair<const char*, const char*> commands[] = {
        {"add_slide", R"({"title":"n","position":1})"},
        {"duplicate_slide", R"({"slide":1})"},
        {"delete_slide", R"({})"},
        {"move_slide", R"({"from":2,"to":1})"},
        {"set_title", R"({"slide":1,"title":"t&"})"},
        {"set_body", R"({"slide":1,"bullets":["b"],"title":"t","subtitle":"s"})"},
        {"replace_text", R"({"old_text":"amp","new_text":"x"})"},
        {"replace_text", R"({"old_text":"&","new_text":"<"})"},
    };
    const auto& [command, arguments] = commands[(data[0] >> 2) % (sizeof commands / sizeof *commands)];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string bytes;
    if (data[0] & 1) {
        bytes = std::string(rest);
    } else {
        Package p = deckFuzzBase();
        p[(data[0] & 2) ? "ppt/presentation.xml" : "ppt/slides/slide1.xml"] = std::string(rest);
        bytes = MiniZip::archive(OfficeXML::entries(p));
    }

    try {
        (void)OfficePresentationEngine::read(MiniZip::read(bytes), "f");
    } catch (const OfficeTools::OfficeError&) {
    }
    const auto edit = [command = command, arguments = arguments](const std::filesystem::path& path) {
        OfficePresentationEngine::edit(path, command, Json::parse(arguments));
    };
    fuzzing::checkEdit(deckFuzzPath(), bytes, fuzzing::ArchiveErrors::refused, edit);
    return 0;
}
