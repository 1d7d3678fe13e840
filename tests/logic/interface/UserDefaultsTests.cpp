#include "interface/UserDefaults.h"

#include "common/DamagedFiles.h"
#include "common/Environment.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

TEST(UserDefaults, KeepsEmptyAndOneItemListsAcrossReopening) {
    testing::TempDir dir;
    const auto file = dir / "Zorvy AI" / "defaults.json";
    {
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.setStringList("empty", {}));
        EXPECT_TRUE(defaults.setStringList("one", {"google"}));
        EXPECT_TRUE(defaults.set("appearance", "dark"));
        EXPECT_TRUE(defaults.set("flag", true));
    }
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.stringList("empty"), std::vector<std::string>{});
    EXPECT_EQ(reopened.stringList("one"), std::vector<std::string>{"google"});
    EXPECT_EQ(reopened.string("appearance"), "dark");
    EXPECT_EQ(reopened.boolean("flag"), true);
    // A value of another type reads as missing, never as a converted value.
    EXPECT_FALSE(reopened.string("one"));
    EXPECT_FALSE(reopened.stringList("appearance"));
    EXPECT_TRUE(reopened.remove("one"));
    EXPECT_FALSE(UserDefaults(file).value("one"));
}

TEST(UserDefaults, ReplacesTheFileWholeAndLeavesNoScratchFiles) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    UserDefaults defaults(file);
    for (int i = 0; i < 20; ++i) defaults.set("n", i);
    EXPECT_EQ(JSONText::parse(testing::readFile(file))->at("n"), 19);
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(UserDefaults, ReadsAFileThatIsNotOneObjectAsEmpty) {
    testing::TempDir dir;
    for (const char* content : {"", "[1,2]", "{\"a\":", "\"text\""}) {
        testing::writeFile(dir / "defaults.json", content);
        UserDefaults defaults(dir / "defaults.json");
        EXPECT_FALSE(defaults.value("a")) << content;
        EXPECT_TRUE(defaults.set("a", 1)) << content;
        EXPECT_EQ(UserDefaults(dir / "defaults.json").value("a"), Json(1)) << content;
    }
}

// A damaged defaults file is kept byte for byte under a dated name before the first write
// replaces it, with one notice for the interface; an empty file holds nothing to keep.
TEST(UserDefaults, KeepsADamagedFileAsideBeforeWritingANewOne) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    DamagedFiles::takeNotices();
    const std::vector<std::string> damaged = {"[1,2]", "{\"language\": \"uz\"", std::string("\xff\xfe{}", 4), "\"text\""};
    for (const std::string& content : damaged) {
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        testing::writeFile(file, content);
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.value("language")) << content;
        const auto notices = DamagedFiles::takeNotices();
        ASSERT_EQ(notices.size(), 1u) << content;
        EXPECT_EQ(notices[0].file, file);
        EXPECT_EQ(notices[0].keptAs.parent_path(), dir.path());
        EXPECT_TRUE(notices[0].keptAs.filename().string().starts_with("defaults.json.damaged-")) << content;
        EXPECT_EQ(testing::readFile(notices[0].keptAs), content);
        EXPECT_TRUE(defaults.set("language", "ru"));
        EXPECT_EQ(testing::readFile(notices[0].keptAs), content);
        EXPECT_EQ(UserDefaults(file).string("language"), "ru");
        EXPECT_TRUE(DamagedFiles::takeNotices().empty());
    }
    testing::writeFile(file, "");
    UserDefaults empty(file);
    EXPECT_TRUE(DamagedFiles::takeNotices().empty());
}

TEST(UserDefaults, ReportsAFileThatCannotBeWritten) {
    testing::TempDir dir;
    testing::writeFile(dir / "blocker", "a file where the folder should be");
    UserDefaults defaults(dir / "blocker" / "defaults.json");
    EXPECT_FALSE(defaults.set("a", 1));
    EXPECT_EQ(defaults.value("a"), Json(1));
}

TEST(UserDefaults, LivesUnderTheUsersConfigFolder) {
    FakeEnvironment env;
    env.setHome("/home/ada");
    EXPECT_EQ(UserDefaults::standardFile(env), "/home/ada/.config/Zorvy AI/defaults.json");
    env.set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(UserDefaults::standardFile(env), "/home/ada/.config/Zorvy AI/defaults.json");
    env.set("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(UserDefaults::standardFile(env), "/srv/config/Zorvy AI/defaults.json");
}

}  // namespace
}  // namespace zorvy
