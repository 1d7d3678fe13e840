/*
 * Pins the fixed texts and lookup tables that FileTools hands out: the prompt, operation names
 * with their aliases, suffix sets, the delete-intent pattern and the notices built from paths. The
 * tests call FileTools directly, without a fixture and without creating files, so they share no
 * state of their own and need no order. Exact sizes and strings mean that an edit to a table or
 * message must be matched here.
 */
#include "files/FileTools.h"

#include "tools/ToolContractError.h"
#include "common/Text.h"

#include <gtest/gtest.h>

namespace zorvy::files {
namespace {

TEST(FileToolsVocabulary, FileSystemPrompt) {
    const std::string& prompt = FileTools::fileSystemToolsPrompt();
    const auto lines = text::split(prompt, "\n");
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[0], "FILE SYSTEM FUNCTION:");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "FUNCTION file_action");
    // Continuation lines keep a two-space indent, which sets them apart from lines that begin a
    // new entry.
    for (std::size_t continued : {10u, 12u, 19u}) EXPECT_TRUE(text::startsWith(lines[continued], "  ")) << continued;
    EXPECT_EQ(lines[22], "RERIZ_ODODI_TOOL: {\"name\":\"file_action\",\"arguments\":{<arguments>}}");
    EXPECT_EQ(lines[30], "create the file in ~/Documents/Zorvy AI Files with a descriptive filename.");
    // toolsPrompt puts "\n\n" between the sections itself, so a newline at the end here would give
    // two blank lines instead of one.
    EXPECT_NE(prompt.back(), '\n');

    EXPECT_EQ(FileTools::toolsPrompt("OFFICE FUNCTIONS:\nFUNCTION office_create"),
              prompt + "\n\nOFFICE FUNCTIONS:\nFUNCTION office_create");
    EXPECT_EQ(FileTools::toolsPrompt(""), prompt);
}

TEST(FileToolsVocabulary, OperationsAndAliases) {
    EXPECT_EQ(FileTools::operations().size(), 17u);
    EXPECT_EQ(FileTools::operationAliases().size(), 58u);
    // An alias must lead straight to a listed operation, not to another alias that is itself
    // unlisted.
    for (const auto& [alias, operation] : FileTools::operationAliases())
        EXPECT_TRUE(FileTools::operations().count(operation)) << alias;

    // Case, outer blanks and underscores, and the choice of separator don't matter: "  LS "
    // becomes "ls" and then "list", while "__history__" is looked up as "history". A name that is
    // already an operation, such as "write", comes back unchanged.
    const std::pair<const char*, const char*> rows[] = {
        {"search", "find"},        {"restore", "undo"},     {"replace", "edit"},        {"update", "edit"},
        {"Read-File", "read"},     {"  LS ", "list"},       {"grep", "search_text"},    {"search text", "search_text"},
        {"make directory", "mkdir"}, {"office-convert", "office_export"}, {"__history__", "backup_status"},
        {"rename", "move"},        {"write", "write"},      {"cp", "copy"},
    };
    for (const auto& [raw, expected] : rows) EXPECT_EQ(FileTools::normalizedOperation(raw), expected) << raw;
}

TEST(FileToolsVocabulary, OperationErrors) {
    // Input that has nothing left after normalizing counts as missing, not as unsupported; "ü"
    // shows that this includes text made only of a dropped character.
    for (const char* empty : {"", "  ", "__", "ü"}) {
        try {
            FileTools::normalizedOperation(empty);
            ADD_FAILURE() << empty;
        } catch (const ToolContractError& e) {
            EXPECT_EQ(e.message(), "File action is missing an operation");
        }
    }
    try {
        FileTools::normalizedOperation("Launch Rocket");
        ADD_FAILURE();
    } catch (const ToolContractError& e) {
        // The message quotes the normalized name, not the raw input, and lists the operations
        // alphabetically, so a new operation changes this text as well as the count of 17.
        EXPECT_EQ(e.message(),
                  "Unsupported file operation \"launch_rocket\". Use one of: append, backup_status, copy, delete, "
                  "edit, find, list, mkdir, move, office_edit, office_export, read, redo, search_text, stat, undo, "
                  "write.");
    }
}

TEST(FileToolsVocabulary, ExtensionTables) {
    EXPECT_EQ(FileTools::lowercasedExtension("/x/Photo.JPG"), "jpg");
    EXPECT_TRUE(FileTools::imageSuffixes().count(FileTools::lowercasedExtension("/x/Photo.JPG")));
    // A leading dot starts a hidden file's name, not an extension. In the next two cases a dot in
    // a folder name is ignored, and only the part after the last dot counts.
    EXPECT_EQ(FileTools::lowercasedExtension("/x/.bashrc"), "");
    EXPECT_EQ(FileTools::lowercasedExtension("/x.d/README"), "");
    EXPECT_EQ(FileTools::lowercasedExtension("archive.tar.GZ"), "gz");
    EXPECT_EQ(FileTools::officeReadableSuffixes().size(), 13u);
    // Whatever can be written as an office file must also be readable.
    for (const auto& s : FileTools::officeWriteSuffixes()) EXPECT_TRUE(FileTools::officeReadableSuffixes().count(s));
    EXPECT_EQ(FileTools::rasterImageSuffixes().size(), 10u);
    EXPECT_EQ(FileTools::mediaSuffixes().size(), 12u);
    EXPECT_EQ(FileTools::archiveSuffixes().size(), 10u);
    EXPECT_EQ(FileTools::iworkAlternatives().at("key"), (std::pair<std::string, std::string>{"pptx", "Keynote"}));
    EXPECT_EQ(FileTools::findSkipDirs().size(), 19u);
    EXPECT_TRUE(FileTools::findSkipDirs().count("Library"));
    // Folder names are matched with their case, so "library" is not covered by the "Library"
    // entry.
    EXPECT_FALSE(FileTools::findSkipDirs().count("library"));
    EXPECT_EQ(FileTools::maxFileReadChars, 50000u);
    EXPECT_EQ(FileTools::maxTextSearchFileBytes, 2000000u);
}

TEST(FileToolsVocabulary, DeleteIntent) {
    // The Uzbek stem is accepted with a straight or curly apostrophe, a hyphen or nothing, and
    // with endings; Russian matches in either case. English needs the whole word: "deleted" and
    // "undelete" both contain "delete" but must not count as a request.
    const std::pair<const char*, bool> rows[] = {
        {"please DELETE the draft", true},   {"Remove old logs", true},     {"wipe it", true},
        {"drop the file", true},             {"erase notes.txt", true},    {"trash that", true},
        {"faylni o'chir", true},             {"faylni o’chiring", true},    {"ochirib tashla", true},
        {"o-chirish", true},                 {"удали файл", true},          {"Удалить отчёт", true},
        {"сотри это", true},                 {"уберите файлы", true},       {"deleted yesterday", false},
        {"undelete it", false},              {"keep everything", false},    {"", false},
    };
    for (const auto& [request, expected] : rows) EXPECT_EQ(FileTools::deleteIntent().search(request), expected) << request;
}

TEST(FileToolsPathHelpers, UnsupportedKindsAndCollisionNotices) {
    // The suffix is matched without regard to case and shown in lower case, so "NUMBERS" appears
    // as "numbers".
    EXPECT_EQ(FileTools::unsupportedWriteMessage("/w/Table.NUMBERS"),
              "I can't build a real numbers file. I'll make a xlsx instead — it opens in LibreOffice Calc on your "
              "computer and I can build it properly. Want that?");
    // An empty result means there is no objection; names without an extension and dotfiles pass
    // too.
    for (const char* writable : {"/w/logo.svg", "/w/notes.txt", "/w/Makefile", "/w/.env"})
        EXPECT_FALSE(FileTools::unsupportedWriteMessage(writable)) << writable;
    // The text starts with a space and shows bare file names without their folders. With the flag
    // false and both paths equal, it is empty.
    EXPECT_EQ(FileTools::collisionNotice("/w/a.txt", "/w/a 2.txt", true),
              " `a.txt` already existed, so I preserved it and used `a 2.txt` instead.");
    EXPECT_EQ(FileTools::collisionNotice("/w/a.txt", "/w/a.txt", false), "");
}

}  // namespace
}  // namespace zorvy::files
