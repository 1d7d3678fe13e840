// The Word reader and edits over fuzzed packages: the input is either a whole archive or the
// text of word/document.xml inside a fixed package, and its first byte picks the command.
// Reading fails only with OfficeError; an edit either throws OfficeError, an ArchiveError or
// a filesystem error, or leaves a file whose changed parts are well-formed.
#include "OfficeEditFuzzing.h"
#include "office/OfficeError.h"
#include "office/OfficeWordEngine.h"
#include "office/OfficeXML.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

using namespace zorvy;
using namespace zorvy::office;

namespace {

const std::filesystem::path& wordFuzzPath() {
    static const std::filesystem::path path = fuzzing::scratchFile("word", ".docx");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::pair<const char*, const char*> commands[] = {
        {"append_paragraph", R"({"text":"a&b"})"},
        {"append_section", R"({"heading":"h","bullets":["x"],"rows":[[1,null]]})"},
        {"replace_text", R"({"old_text":"a","new_text":"&"})"},
        {"replace_text", R"({"old_text":"amp","new_text":"x"})"},
        {"delete_paragraph", R"({"index":1})"},
        {"delete_paragraph", R"({"match":"a"})"},
        {"set_header", R"({"text":"h"})"},
        {"set_footer", R"({"text":"f","page_numbers":true})"},
    };
    const auto& [command, arguments] = commands[(data[0] >> 1) % (sizeof commands / sizeof *commands)];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string bytes;
    if (data[0] & 1) {
        bytes = std::string(rest);
    } else {
        Package p;
        p["[Content_Types].xml"] = R"(<?xml version="1.0"?><Types xmlns="x"></Types>)";
        p["word/_rels/document.xml.rels"] = R"(<?xml version="1.0"?><Relationships xmlns="x"></Relationships>)";
        p["word/document.xml"] = std::string(rest);
        bytes = MiniZip::archive(OfficeXML::entries(p));
    }

    try {
        (void)OfficeWordEngine::read(MiniZip::read(bytes), "f");
    } catch (const OfficeTools::OfficeError&) {
    }
    const auto edit = [command = command, arguments = arguments](const std::filesystem::path& path) {
        OfficeWordEngine::edit(path, command, Json::parse(arguments));
    };
    fuzzing::checkEdit(wordFuzzPath(), bytes, fuzzing::ArchiveErrors::allowed, edit);
    return 0;
}
