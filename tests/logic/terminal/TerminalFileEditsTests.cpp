/*
 * Runs the terminal tool's file writes and edits in a temporary home folder, checking the reported
 * result, the bytes on disk and the undo records, then tests the line diff behind the change
 * previews by itself. The fixture hands its grants and fake environment to the tool and keeps the
 * followup part of the answer. Undo and summary open a new FileBackupStore on the same
 * environment, so they see what a call left in storage. Bad arguments surface as exceptions, read
 * through errorText, while an edit that cannot be applied returns a result with exit code 1.
 */
#include "files/FileBackupStore.h"
#include "terminal/TerminalTools.h"
#include "terminal/UnifiedDiff.h"

#include "TerminalTestSupport.h"

#include <random>

namespace zorvy::terminal {
namespace {

using testing::errorText;
namespace T = TerminalTools;
namespace fs = std::filesystem;
using zorvy::testing::readFile;
using zorvy::testing::writeFile;

// The base fixture issues its grants to user 1, so summary and undo must ask for that same id to
// find the records of these calls.
class TerminalFileEdits : public testing::TerminalTest {
protected:
    Json write(const Json& arguments) { return T::writeFile(arguments, home, grants, env)["followup"]; }
    Json edit(const Json& arguments) { return T::editFile(arguments, home, grants, env)["followup"]; }
    files::Summary summary() { return files::FileBackupStore(env).summary(1); }
    // Takes back the newest change; the callback answers true whatever paths it is handed, so it
    // holds up no undo here.
    files::UndoResult undo() {
        return files::FileBackupStore(env).undo(1, std::nullopt, [](const std::vector<fs::path>&) { return true; });
    }
};

TEST_F(TerminalFileEdits, AWriteCreatesFoldersAndIsUndone) {
    // The 11 characters are 5 + 1 + 5, the line feed included; the preview shows a new file as
    // added lines under the two headers.
    Json r = write({{"path", "notes/list.txt"}, {"content", "hello\nworld"}});
    EXPECT_EQ(r["stdout"], "Created notes/list.txt (11 chars, 2 lines).");
    EXPECT_EQ(r["command"], "write notes/list.txt");
    EXPECT_EQ(r["operation"], "write");
    EXPECT_EQ(r["exit_code"], 0);
    EXPECT_EQ(r["change_preview"], "--- a/notes/list.txt\n+++ b/notes/list.txt\n+hello\n+world");
    EXPECT_EQ(readFile(home / "notes/list.txt"), "hello\nworld");

    // Writing identical text gives an empty preview but still leaves an undo record, which is why
    // two undos are needed below.
    Json again = write({{"path", "notes/list.txt"}, {"content", "hello\nworld"}});
    EXPECT_EQ(again["stdout"], "Overwrote notes/list.txt (11 chars, 2 lines).");
    EXPECT_EQ(again["change_preview"], "");

    // The first undo puts back the same text from before the overwrite; the second removes the
    // file and also the folder that the first write had to create.
    EXPECT_EQ(undo().operation, "terminal_write");
    EXPECT_EQ(undo().operation, "terminal_write");
    EXPECT_FALSE(fs::exists(home / "notes"));

    // The carriage return and line feed count as one character, so these 4 bytes are reported as 3
    // chars. Below, the number 42 is stored as its text, and a path given with ~ is reported
    // relative to the home folder.
    EXPECT_EQ(write({{"path", "crlf.txt"}, {"content", "a\r\nb"}})["stdout"], "Created crlf.txt (3 chars, 2 lines).");
    EXPECT_EQ(write({{"path", "~/n.txt"}, {"content", 42}})["stdout"], "Created n.txt (2 chars, 1 lines).");
}

TEST_F(TerminalFileEdits, AWriteOverAHugeFileReadsOnlyItsStartForThePreview) {
    std::string huge;
    while (huge.size() < (std::size_t(9) << 20)) huge += "old line " + std::to_string(huge.size()) + "\n";
    writeFile(home / "huge.log", huge);
    Json r = write({{"path", "huge.log"}, {"content", "old line 0\nnew"}});
    EXPECT_EQ(r["stdout"], "Overwrote huge.log (14 chars, 2 lines).");
    const std::string preview = r["change_preview"];
    // rfind with position 0 is a prefix test. The shared first line appears as context, and the
    // removed lines follow it.
    EXPECT_EQ(preview.rfind("--- a/huge.log\n+++ b/huge.log\n old line 0\n-old line 11\n", 0), 0u);
    // The ellipsis takes 3 bytes in UTF-8 and the rest of the marker 15, hence 18.
    EXPECT_EQ(preview.substr(preview.size() - 18), "\u2026 diff truncated");
    EXPECT_EQ(readFile(home / "huge.log"), "old line 0\nnew");
}

TEST_F(TerminalFileEdits, WriteArgumentsAndPathsAreChecked) {
    fs::create_directories(home / "dir");
    // Pairs of arguments and the exact error text. A path of blanks counts as missing, as does a
    // null content, and 200001 characters is one over the limit.
    const std::pair<Json, std::string> cases[] = {
        {{{"content", "x"}}, "A file path is required for write/edit"},
        {{{"path", "  "}, {"content", "x"}}, "A file path is required for write/edit"},
        {{{"path", "a.txt"}}, "write requires \"content\" (the full file body)"},
        {{{"path", "a.txt"}, {"content", nullptr}}, "write requires \"content\" (the full file body)"},
        {{{"path", "a.txt"}, {"content", std::string(200001, 'x')}}, "file content is limited to 200000 characters"},
        {{{"path", "dir"}, {"content", "x"}}, "path is a folder, not a file: " + (home / "dir").string()},
        {{{"path", "../outside.txt"}, {"content", "x"}}, "file path must stay inside " + home.string()},
    };
    for (const auto& row : cases) {
        const auto& arguments = row.first;
        EXPECT_EQ(errorText([&] { write(arguments); }), row.second) << arguments.dump();
    }
    // A link inside the root that points outside it is not followed out.
    fs::create_symlink(tmp.path() / "victim.txt", home / "link.txt");
    // The link's target does not exist, so the containment check has to look at where the link
    // points and cannot rely on finding a file there.
    EXPECT_EQ(errorText([&] { write({{"path", "link.txt"}, {"content", "x"}}); }),
              "file path must stay inside " + home.string());
    EXPECT_FALSE(fs::exists(tmp.path() / "victim.txt"));
    // Exactly 200000 characters is still accepted. It is also the single committed record, which
    // shows that the refused calls above left none.
    EXPECT_EQ(write({{"path", "a.txt"}, {"content", std::string(200000, 'x')}})["exit_code"], 0);
    EXPECT_EQ(summary().committed, 1);
}

TEST_F(TerminalFileEdits, AnEditReplacesExactlyOneOccurrence) {
    writeFile(home / "app/settings.py", "DEBUG = True\nNAME = 'x'\n");
    // The old text covers just part of a line, yet the preview shows the whole line as removed and
    // added, with the untouched second line as context.
    Json r = edit({{"path", "app/settings.py"}, {"old_text", "DEBUG = True"}, {"new_text", "DEBUG = False"}});
    EXPECT_EQ(r["stdout"], "Edited app/settings.py (replaced 1 occurrence).");
    EXPECT_EQ(r["exit_code"], 0);
    EXPECT_EQ(r["change_preview"], "--- a/app/settings.py\n+++ b/app/settings.py\n-DEBUG = True\n+DEBUG = False\n NAME = 'x'");
    EXPECT_EQ(readFile(home / "app/settings.py"), "DEBUG = False\nNAME = 'x'\n");
    EXPECT_EQ(undo().operation, "terminal_edit");
    EXPECT_EQ(readFile(home / "app/settings.py"), "DEBUG = True\nNAME = 'x'\n");
}

TEST_F(TerminalFileEdits, RefusedEditsChangeNothingAndLeaveNoRecord) {
    writeFile(home / "twice.txt", "a x a");
    // The explicit length 5 keeps the bytes after the NUL; built from the literal alone, the
    // string would end at "ab".
    writeFile(home / "binary.bin", std::string("ab\0cd", 5));
    // The byte E9 followed by a space is not valid UTF-8. The old text "old" does occur exactly
    // once, so the refusal comes from the encoding and not from the match.
    writeFile(home / "latin1.txt", "caf\xe9 old");
    // In this file "x" occurs 2000001 times, yet the expected message is about size: the size
    // check has to win over the match count.
    writeFile(home / "big.txt", std::string(2000001, 'x'));
    const std::tuple<const char*, const char*, std::string> cases[] = {
        {"twice.txt", "a",
         "\"old_text\" appears 2 times in twice.txt; it must match exactly once. Include more surrounding context to "
         "make it unique."},
        {"twice.txt", "",
         "\"old_text\" was not found in twice.txt, so nothing was changed. Read the file and pass an exact snippet that "
         "occurs once."},
        {"binary.bin", "ab", "binary.bin is a binary file, so a text edit would corrupt it. Nothing was changed."},
        {"latin1.txt", "old",
         "latin1.txt is not valid UTF-8 text, so a text edit would corrupt its other bytes. Nothing was changed."},
        {"big.txt", "x",
         "big.txt is 2000001 bytes \u2014 too large to text-edit safely. Use a targeted shell command instead, or "
         "rewrite only the file you need."},
    };
    for (const auto& [path, oldText, message] : cases) {
        // The bytes are compared before and after, since a refusal must leave the file exactly as
        // it was.
        const std::string before = readFile(home / path);
        Json r = edit({{"path", path}, {"old_text", oldText}, {"new_text", "new"}});
        EXPECT_EQ(r["exit_code"], 1) << path;
        EXPECT_EQ(r["stderr"], message);
        EXPECT_EQ(r["stdout"], "");
        EXPECT_EQ(r["change_preview"], "");
        EXPECT_EQ(readFile(home / path), before);
    }
    EXPECT_EQ(errorText([&] { edit({{"path", "none.txt"}, {"old_text", "a"}, {"new_text", "b"}}); }),
              "file does not exist: " + (home / "none.txt").string());
    EXPECT_EQ(errorText([&] { edit({{"path", "twice.txt"}, {"old_text", "a"}}); }),
              "edit requires \"old_text\" and \"new_text\"");
    // A default Summary means that neither the refused edits nor the two calls that threw left a
    // record behind.
    EXPECT_EQ(summary(), files::Summary{});
}

TEST(UnifiedDiff, LinesAroundTheCommonSubsequence) {
    // Where two common subsequences are equally long the choice is fixed: from "A B" to "B A" the
    // B is kept, so A is removed before it and added after it. From "A B A" to "A" the first A is
    // kept. A final line feed does not add an empty line.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"A", "B\nA", "+B\n A"},
        {"A\nB", "B\nA", "-A\n B\n+A"},
        {"x\ny\n", "x\nz\n", " x\n-y\n+z"},
        // A line feed ends a line also after a carriage return, which stays part of the line.
        {"a\r\nb", "a\r\nc", " a\r\n-b\n+c"},
        {"A\nB\nA", "A", " A\n-B\n-A"},
    };
    for (const auto& [before, after, body] : cases)
        EXPECT_EQ(UnifiedDiff::make(before, after, "f"), std::string("--- a/f\n+++ b/f\n") + body) << before;
    // Equal texts give an empty result without even the two header lines.
    EXPECT_EQ(UnifiedDiff::make("same\n", "same\n", "f"), "");
    EXPECT_EQ(UnifiedDiff::lcs({"A", "B"}, {"B", "A"}), std::vector<std::string>{"B"});
}

TEST(UnifiedDiff, APreviewIsCutAtItsCharacterLimit) {
    std::string after;
    for (int i = 0; i < 90; ++i) after += std::string(49, 'a' + i % 26) + "\n";  // 4500 characters of "+" lines
    const std::string preview = T::changePreview("", after, "f");
    const std::string marker = "\n\u2026 diff truncated";
    ASSERT_GT(preview.size(), marker.size());
    EXPECT_EQ(preview.substr(preview.size() - marker.size()), marker);
    const std::string full = UnifiedDiff::make("", after, "f");
    // The limit of 4000 counts the whole diff, including the 16 characters of the two headers, and
    // the marker is added on top of it.
    std::string cut = full.substr(0, 4000);
    while (cut.back() == ' ' || cut.back() == '\t') cut.pop_back();
    EXPECT_EQ(preview, cut + marker);
    // Trailing blanks of the cut are removed.
    const std::string blanks = std::string(3970, 'x') + "\n" + std::string(40, ' ') + "\nend";
    // Headers (16), the plus sign, 3970 x and a line feed make 3988 characters, the next plus sign
    // 3989. The cut thus falls after 11 of the 40 blanks; these go, and the bare plus sign stays.
    EXPECT_EQ(T::changePreview("", blanks, "f"), "--- a/f\n+++ b/f\n+" + std::string(3970, 'x') + "\n+" + marker);
}

// Old and new texts taken back out of a diff body.
std::pair<std::string, std::string> sides(const std::string& diff) {
    std::string before, after;
    // Skips the two header lines, whose own minus and plus signs would otherwise be taken for
    // changes.
    std::size_t at = diff.find('\n', diff.find('\n') + 1) + 1;
    while (at <= diff.size()) {
        std::size_t end = diff.find('\n', at);
        if (end == std::string::npos) end = diff.size();
        const std::string line = diff.substr(at, end - at);
        // A context line goes to both sides, a minus line to the old one and a plus line to the
        // new one. Each gets a line feed back, also the last, so a side ends in one even where the
        // text did not.
        if (!line.empty() && line[0] != '+') before += line.substr(1) + "\n";
        if (!line.empty() && line[0] != '-') after += line.substr(1) + "\n";
        at = end + 1;
    }
    return {before, after};
}

TEST(UnifiedDiff, LargeTextsGiveAValidDiffInBoundedWork) {
    // The fixed seed gives the same texts on every run. With just 50 different lines, a line has
    // many possible partners, which makes the matching hard.
    std::mt19937 random(7);
    std::string before, after;
    for (int i = 0; i < 6000; ++i) {
        const std::string line = "line " + std::to_string(random() % 50);
        before += line + "\n";
        if (random() % 4 != 0) after += line + "\n";
        if (random() % 5 == 0) after += "new " + std::to_string(i) + "\n";
    }
    before += "end";
    after += "end";
    const std::string diff = UnifiedDiff::make(before, after, "f");
    auto [oldSide, newSide] = sides(diff);
    // Rebuilding both texts proves the diff valid but not that it is the shortest. The added line
    // feed is the one that sides() puts after "end".
    EXPECT_EQ(oldSide, before + "\n");
    EXPECT_EQ(newSide, after + "\n");
    // The preview is the start of the same diff.
    const std::string preview = T::changePreview(before, after, "f");
    // 3000 characters stay well below the cut at 4000, so the marker cannot disturb the
    // comparison.
    EXPECT_EQ(preview.substr(0, 3000), diff.substr(0, 3000));
}

}  // namespace
}  // namespace zorvy::terminal
