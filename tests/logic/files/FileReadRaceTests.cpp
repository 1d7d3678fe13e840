// Reads of a granted folder that is swapped for a link to an outside folder after the path
// was checked: nothing outside may be read, listed, found or searched, in either way of
// reaching a folder below the root (openat2 and the O_NOFOLLOW walk).
#include "files/FileActionMutations.h"
#include "files/FileActionReader.h"
#include "files/FileSystemItems.h"
#include "files/FileTextSearch.h"
#include "files/PathResolver.h"

#include "logic/files/FilesTestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace zorvy;
using namespace zorvy::files;
using namespace zorvy::files::testing;

namespace {

// Document readers that answer the bytes of the file they are given, so a read that
// reached the outside file shows its text.
std::string bytesOf(const fs::path& file) { return zorvy::testing::readFile(file); }

// `work/race` is a folder holding "inside" files; `spare` is a link to `outside`, whose
// files of the same names say "outside". One rename exchanges the two.
class RaceReads : public JournalTest {
protected:
    RaceReads() {
        store.folders[1] = {work.string()};
        for (const fs::path& folder : {work / "race", outside}) {
            const std::string word = folder == outside ? "outside" : "inside";
            fs::create_directories(folder / "sub");
            write(folder / "target", word + " text\n");
            write(folder / "doc.docx", word + " docx");
            write(folder / "doc.pdf", word + " pdf");
            write(folder / "sub" / "deep.txt", word + " deep\n");
        }
        write(outside / "secret.txt", "outside secret\n");
        fs::create_directory_symlink(outside, work / "spare");
    }
    ~RaceReads() override { useComponentWalkForTesting(false); }

    void swap() {
        ASSERT_EQ(::renameat2(AT_FDCWD, (work / "race").c_str(), AT_FDCWD, (work / "spare").c_str(), RENAME_EXCHANGE),
                  0);
    }
    bool raceIsLink() { return fs::is_symlink(work / "race"); }

    // The operation's answer as text, or the text of its error.
    template <typename Operation>
    static std::string outcome(Operation&& operation) {
        try {
            return operation().dump();
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
    }

    Json search(const fs::path& target, const std::string& query) {
        return FileTextSearch::searchTextOperation(target, work, Json{{"query", query}}, readers);
    }

    MemoryFolderStore store;
    FolderGrants grants{store, 1, env};
    fs::path outside = tmp.path() / "outside";
    DocumentTextReaders readers{bytesOf, bytesOf};
    FileActionReader reader{readers};
};

}  // namespace

TEST_F(RaceReads, NoReadFollowsALinkSwappedInAfterTheCheck) {
    const fs::path race = work / "race";  // every path resolved while `race` was a folder
    struct Case {
        const char* name;
        std::function<Json()> run;
    };
    const std::vector<Case> cases = {
        {"read", [&] { return reader.readOperation(race / "target", work, Json::object()); }},
        {"read window", [&] { return reader.readOperation(race / "target", work, Json{{"start_line", 1}}); }},
        {"read office", [&] { return reader.readOperation(race / "doc.docx", work, Json::object()); }},
        {"read pdf", [&] { return reader.readOperation(race / "doc.pdf", work, Json::object()); }},
        {"read folder", [&] { return reader.readOperation(race, work, Json::object()); }},
        {"list", [&] { return reader.listOperation(race, work); }},
        {"find", [&] { return reader.findOperation(race, work, Json("secre")); }},
        {"stat", [&] { return FileActionReader::statOperation(race / "secret.txt", work); }},
        {"text check", [&] { return Json(FileActionReader::readText(work, race / "target")); }},
        {"edit check", [&] { return Json(FileActionMutations::readTextForEdit(work, race / "target")); }},
        {"search folder", [&] { return search(race, "deep"); }},
        {"search file", [&] { return search(race / "target", "text"); }},
        {"search document", [&] { return search(race / "doc.docx", "docx"); }},
    };
    for (bool walk : {false, true}) {
        useComponentWalkForTesting(walk);
        for (const auto& c : cases) {
            const std::string context = std::string(c.name) + (walk ? " (walk)" : " (openat2)");
            // Before the swap the same call reads what is inside.
            const std::string before = outcome(c.run);
            EXPECT_EQ(before.find("outside"), std::string::npos) << context << ": " << before;
            swap();
            const std::string after = outcome(c.run);
            swap();
            EXPECT_EQ(after.find("outside"), std::string::npos) << context << ": " << after;
            // Neither found nor suggested as a similar name.
            EXPECT_EQ(after.find("\"secret.txt\""), std::string::npos) << context << ": " << after;
            EXPECT_EQ(after.find("`secret.txt`"), std::string::npos) << context << ": " << after;
        }
        // Links that stay inside the root still work.
        fs::create_symlink("race", work / "inner");
        const Json through = reader.readOperation(work / "inner" / "target", work, Json::object());
        EXPECT_EQ(through["followup"]["content"], "inside text\n") << walk;
        EXPECT_EQ(search(work / "inner", "inside")["followup"]["matches"].size(), 4u) << walk;
        fs::remove(work / "inner");
    }
    // The document readers were given a private copy, removed afterwards.
    std::vector<fs::path> given;
    FileActionReader recording{DocumentTextReaders{{}, [&](const fs::path& file) {
                                                       given.push_back(file);
                                                       return bytesOf(file);
                                                   }}};
    EXPECT_EQ(recording.readOperation(race / "doc.docx", work, Json::object())["followup"]["content"], "inside docx");
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].filename(), "doc.docx");
    EXPECT_NE(given[0], race / "doc.docx");
    EXPECT_FALSE(fs::exists(given[0].parent_path()));
}

TEST_F(RaceReads, AReaderErrorNamesTheUsersFileNotTheCopy) {
    FileActionReader failing{DocumentTextReaders{{}, [](const fs::path& file) -> std::string {
                                                     throw std::runtime_error("Could not read Office document: " +
                                                                              file.string());
                                                 }}};
    const std::string text = outcome([&] { return failing.readOperation(work / "race" / "doc.docx", work, {}); });
    EXPECT_EQ(text, "error: Could not read Office document: " + (work / "race" / "doc.docx").string());
}

TEST_F(RaceReads, ReadsRacingAFlippingFolderNeverReturnAnythingOutside) {
    PathResolver resolver(grants);
    std::atomic<bool> stop{false};
    std::atomic<int> flips{0};
    std::thread flipper([&] {
        while (!stop.load()) {
            ::renameat2(AT_FDCWD, (work / "race").c_str(), AT_FDCWD, (work / "spare").c_str(), RENAME_EXCHANGE);
            flips.fetch_add(1);
        }
    });
    // Bounded in attempts and in time, so a slow (sanitizer) build stays quick.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int leaks = 0;
    int answered = 0;
    for (int i = 0; i < 600 && std::chrono::steady_clock::now() < deadline; ++i) {
        useComponentWalkForTesting(i % 2 == 1);
        const bool searching = (i / 2) % 2 == 1;
        fs::path target;
        try {
            target = resolver.resolvePath(Json((searching ? work / "race" : work / "race" / "target").string()),
                                          searching ? "search_text" : "read", false, {});
        } catch (const FileAccessNotGrantedError&) {
            continue;  // the link was in place at the check
        }
        const std::string text = outcome([&] {
            return searching ? search(target, "text") : reader.readOperation(target, work, Json::object());
        });
        if (text.find("outside") != std::string::npos) ++leaks;
        if (text.find("inside") != std::string::npos) ++answered;
    }
    stop.store(true);
    flipper.join();
    useComponentWalkForTesting(false);
    EXPECT_EQ(leaks, 0);
    EXPECT_GT(flips.load(), 0);
    EXPECT_GT(answered, 0);
}
