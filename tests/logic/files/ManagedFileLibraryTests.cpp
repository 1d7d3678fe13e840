// The managed output folder: where a new file goes when the request names no place.
#include "files/ManagedFileLibrary.h"

#include "logic/files/FilesTestSupport.h"

#include <gmock/gmock.h>

namespace zorvy::files::testing {
namespace {

namespace library = ManagedFileLibrary;

// Calls the library directly with the managed folder and environment of the base fixture; no agent
// takes part.
class ManagedFileLibraryTest : public JournalTest {
protected:
    // Hides the base class's write(), which creates files. Keys in extra replace the defaults, so
    // a test can also override the operation itself.
    ToolCall write(const Json& extra, const std::string& name = "file_action") const {
        Json arguments{{"operation", "write"}};
        arguments.update(extra);
        return ToolCall(name, arguments);
    }
    // Passes no granted folders, so only the wording of the request can keep a call as it is.
    ToolCall apply(const ToolCall& call, const std::string& request) const {
        return library::applyingDefaultDestination(call, request, managed, env);
    }
    // Gives the new path only when the library marked the arguments as managed. A call left alone
    // yields nullopt even if it carries a path, so a path that merely happens to match cannot
    // pass.
    std::optional<std::string> placedPath(const ToolCall& call, const std::string& request) const {
        const Json arguments = apply(call, request).arguments();
        if (JSONText::boolean(arguments, library::managedDestinationKey) != true) return std::nullopt;
        return JSONText::string(arguments, "path");
    }
};

TEST_F(ManagedFileLibraryTest, WriteWithoutANamedPlaceGoesIntoTheManagedFolderByFileName) {
    // Only the last path component survives, and surrounding white space goes first: "
    // /home/x/packing.txt\n" becomes packing.txt in the managed folder.
    for (const std::string path : {"packing.txt", "~/Desktop/Trips/packing.txt", " /home/x/packing.txt\n"})
        EXPECT_EQ(placedPath(write({{"path", path}}), "make a packing list"), (managed / "packing.txt").string())
            << path;
    EXPECT_EQ(placedPath(write({{"path", "x.docx"}}, "office_action"), "a report"), (managed / "x.docx").string());
    // The operation is matched without regard to case, so "Write" is redirected like "write".
    EXPECT_EQ(placedPath(write({{"operation", "Write"}, {"path", "a.txt"}}), "a list"), (managed / "a.txt").string());
    const Json arguments = apply(write({{"path", "a.txt"}, {"content", "hi"}}), "a list").arguments();
    // Only the destination is rewritten; other arguments such as the content pass through.
    EXPECT_EQ(arguments["content"], "hi");
}

TEST_F(ManagedFileLibraryTest, RequestThatNamesAPlaceKeepsTheCall) {
    struct Case {
        std::string request;
        bool names;
    };
    // Place words match whole words, ignoring case and accents: "Desktóp" counts, "mydesktop" and
    // "refolder" do not. A slash alone is not a path either, so "half/half" names no place while
    // "./out/list.txt" and "/tmp/x" do.
    const std::vector<Case> cases = {
        {"save it on my Desktop", true},  {"save it on my Desktóp", true}, {"DESKTOP please", true},
        {"put it in my mydesktop", false}, {"write it to ./out/list.txt", true}, {"put it in /tmp/x", true},
        {"use ~/notes", true},             {"half/half of it", false},      {"in the folder called Trips", true},
        {"into my workspace", true},       {"make a packing list", false},
        // A folder named in any of the interface's languages, in any inflected form.
        {"write note.txt in my Work folder", true}, {"put them into my folders", true},
        {"запиши note.txt в мою папку Work", true}, {"сохрани в каталоге Work", true},
        {"note.txt faylini Work jildiga yoz", true}, {"refolder", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(library::userSpecifiedDestination(c.request), c.names) << c.request;
        const ToolCall call = write({{"path", "p.txt"}});
        // Checks both directions: a named place leaves the call equal to the original, and
        // anything else must change it.
        EXPECT_EQ(apply(call, c.request) == call, c.names) << c.request;
    }
}

TEST_F(ManagedFileLibraryTest, PathInAGrantedFolderTheRequestNamesKeepsTheCall) {
    const fs::path work = env.homeDirectory() / "Work";
    // Two grants, so the match has to find the right one and not simply take the first.
    const std::vector<fs::path> granted{env.homeDirectory() / "Notes", work};
    struct Case {
        std::string request;
        std::string path;
        bool kept;
    };
    // A call is kept only when both halves agree: the request contains the granted folder's name
    // as a whole word, in any case, and the path lies inside that folder. "Workshop" therefore
    // does not name Work, and a bare "note.txt" is not inside any grant.
    const std::vector<Case> cases = {
        {"write note.txt in Work", "~/Work/note.txt", true},
        {"write note.txt in work", (work / "sub/note.txt").string(), true},
        {"запиши note.txt в Work", "~/Work/note.txt", true},
        // The request names the folder, but the path lies elsewhere; or the other way round.
        {"write note.txt in Work", "~/Other/note.txt", false},
        {"write note.txt for Workshop", "~/Work/note.txt", false},
        {"write a note", "~/Work/note.txt", false},
        {"write note.txt in Work", "note.txt", false},
    };
    for (const Case& c : cases) {
        const ToolCall call = write({{"path", c.path}});
        EXPECT_EQ(library::applyingDefaultDestination(call, c.request, managed, env, granted) == call, c.kept)
            << c.request << " / " << c.path;
    }
    // Same request and path as the first case, but without grants the word "Work" means nothing
    // and the file is redirected.
    EXPECT_NE(apply(write({{"path", "~/Work/note.txt"}}), "write note.txt in Work"), write({{"path", "~/Work/note.txt"}}))
        << "without the grant the request names no place";
}

TEST_F(ManagedFileLibraryTest, OtherOperationsAndToolsAreNeverChanged) {
    for (const std::string operation : {"append", "edit", "move", "office_edit", "office_export"}) {
        const ToolCall call("file_action", Json{{"operation", operation}, {"path", "a.txt"}});
        EXPECT_EQ(apply(call, "a list"), call) << operation;
    }
    // The tool name is checked as well as the operation: a write under another tool stays as it
    // was.
    const ToolCall other = write({{"path", "a.txt"}}, "terminal_action");
    EXPECT_EQ(apply(other, "a list"), other);
    // Arguments that are valid JSON but not an object cannot hold a path, so the call comes back
    // unchanged instead of raising an error.
    const ToolCall notObject("file_action", "[1, 2]");
    EXPECT_EQ(apply(notObject, "a list"), notObject);
}

TEST_F(ManagedFileLibraryTest, FallbackNameComesFromTheTitleAndTheContentKind) {
    const std::string title = "Q3/Q4 Plan: notes";
    struct Case {
        Json content;
        std::string name;
    };
    // The extension follows from which key the content has, not from its value: "slides" set to
    // null still gives .pptx. Slash and colon each become a dash, so "Q3/Q4 Plan: notes" turns
    // into "Q3-Q4 Plan- notes". A title that already has an extension, such as "Report.final",
    // gets no second one, and a number is used as its text.
    const std::vector<Case> cases = {
        {{{"title", title}, {"sheets", Json::array()}}, "Q3-Q4 Plan- notes.xlsx"},
        {{{"title", title}, {"slides", nullptr}}, "Q3-Q4 Plan- notes.pptx"},
        {{{"title", title}, {"sections", 1}}, "Q3-Q4 Plan- notes.docx"},
        {{{"title", title}}, "Q3-Q4 Plan- notes.txt"},
        {Json::object(), "Untitled.txt"},
        {{{"title", "Report.final"}}, "Report.final"},
        {{{"title", 42}}, "42.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placedPath(write({{"content", c.content}}), "a plan"), (managed / c.name).string()) << c.name;
    EXPECT_EQ(library::fallbackFilename(Json{{"title", "Top level"}}), "Top level.txt");
    // A title inside the content wins over the one beside it.
    EXPECT_EQ(library::fallbackFilename(Json{{"title", "Top"}, {"content", {{"title", "Inner"}}}}), "Inner.txt");
    // The title is cut to 180 characters before the extension is added, so 300 letters give a name
    // of 184 characters.
    EXPECT_EQ(library::fallbackFilename(Json{{"title", std::string(300, 'a')}}), std::string(180, 'a') + ".txt");
}

TEST_F(ManagedFileLibraryTest, NameCannotLeaveTheManagedFolder) {
    // None of these ends in a usable file name, so the name comes from the title, as if no path
    // had been given.
    for (const std::string path : {"..", "notes/..", "./", "/"})
        EXPECT_EQ(placedPath(write({{"path", path}, {"content", {{"title", "Plan"}}}}), "a plan"),
                  (managed / "Plan.txt").string())
            << path;
    // A run of control characters and separators collapses into one dash: \x01, \x02 and the slash
    // give the first, the colon and backslash the second. Outer spaces are trimmed.
    EXPECT_EQ(library::sanitizedFilename(" a\x01\x02/b:\\c  "), "a-b-c");
    EXPECT_EQ(library::sanitizedFilename("two\nlines"), "two-lines");
}

TEST_F(ManagedFileLibraryTest, PrepareCreatesTheFolderAndReportsWhatIsInTheWay) {
    EXPECT_EQ(library::directory(env), managed);
    EXPECT_EQ(library::prepare(env), managed);
    EXPECT_TRUE(fs::is_directory(managed));
    // Preparing a folder that already exists is not an error, so callers may do it before every
    // write.
    EXPECT_EQ(library::prepare(env), managed);
    // A plain remove is enough because the folder is still empty; the file then takes its place
    // under the same name.
    fs::remove(managed);
    // Qualified because this fixture's own write() builds a tool call and hides the one that makes
    // a file.
    this->JournalTest::write(managed, "a file");
    EXPECT_THROW(library::prepare(env), fs::filesystem_error);
}

}  // namespace
}  // namespace zorvy::files::testing
