// Levels of XP totals, companions and the coach's line picks.
#include "goals/Companion.h"
#include "goals/QuestMath.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace zorvy {
namespace {

// Going from level l to l + 1 costs 100 + 50 * (l - 1) XP, and a floor is the sum of the steps
// before it: 100 + 150 + 200 + 250 = 700 for level 5. One XP short keeps the lower level, as 2699
// shows, and a negative total counts as level 1.
TEST(QuestMath, LevelsFollowTheCurve) {
    const struct {
        std::int64_t xp, level;
    } cases[] = {{-20, 1}, {0, 1}, {99, 1}, {100, 2}, {249, 2}, {250, 3}, {449, 3}, {450, 4}, {700, 5}, {2700, 10}, {2699, 9}};
    for (const auto& c : cases) EXPECT_EQ(QuestMath::level(c.xp), c.level) << c.xp;

    const std::int64_t floors[] = {0, 100, 250, 450, 700, 1000, 1350, 1750, 2200, 2700};
    for (int l = 1; l <= 10; ++l) {
        EXPECT_EQ(QuestMath::xpFloor(l), floors[l - 1]) << l;
        EXPECT_EQ(QuestMath::xpToAdvance(l), 100 + 50 * (l - 1)) << l;
        EXPECT_EQ(QuestMath::level(floors[l - 1]), l);
    }
    // Levels below 1 are treated as level 1 and do not lead to a negative or shrunken step.
    EXPECT_EQ(QuestMath::xpToAdvance(0), 100);
    EXPECT_EQ(QuestMath::xpToAdvance(-5), 100);
    EXPECT_EQ(QuestMath::xpFloor(0), 0);
    EXPECT_EQ(QuestMath::xpFloor(1), 0);
}

TEST(QuestMath, ProgressInsideALevel) {
    // 260 XP is level 3, whose floor is 250 and whose step is 200, so 10 of 200 are earned. A
    // total exactly on a floor starts at 0 of the next step.
    EXPECT_EQ(QuestMath::levelProgress(260), (QuestMath::LevelProgress{10, 200}));
    EXPECT_EQ(QuestMath::levelProgress(100), (QuestMath::LevelProgress{0, 150}));
    EXPECT_EQ(QuestMath::levelProgress(0), (QuestMath::LevelProgress{0, 100}));
}

TEST(QuestMath, HugeTotalsStayInRange) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t l = QuestMath::level(max);
    EXPECT_LE(QuestMath::xpFloor(l), max);
    // Says that the next level lies out of reach of max. It is written with a subtraction because
    // adding a step to max would overflow, and it also holds when xpFloor(l + 1) is itself held at
    // max.
    EXPECT_GT(QuestMath::xpFloor(l + 1), max - QuestMath::xpToAdvance(l));
    const auto p = QuestMath::levelProgress(max);
    EXPECT_GE(p.earned, 0);
    EXPECT_LT(p.earned, p.needed);
    // As level numbers, max would overflow both formulas, so the results are held at the largest
    // value.
    EXPECT_EQ(QuestMath::xpToAdvance(max), max);
    EXPECT_EQ(QuestMath::xpFloor(max), max);
}

TEST(Companion, IdsNamesAndSuggestions) {
    EXPECT_EQ(Companions::fromId("tav"), Companion::tav);
    EXPECT_EQ(Companions::fromId("comet"), Companion::comet);
    EXPECT_EQ(Companions::fromId("Mira"), std::nullopt);
    EXPECT_EQ(Companions::artAssetName(Companion::comet), "CompanionComet");
    EXPECT_EQ(Companions::emoji(Companion::tav), "🦖");

    // Categories match in any letter case, but spaces are not trimmed, so " fitness" falls back to
    // mira like any unknown or empty category. Companion ids and event names, by contrast, must
    // match exactly.
    const struct {
        const char* category;
        Companion expected;
    } cases[] = {{"fitness", Companion::tav}, {"FiTnEsS", Companion::tav}, {"SPORT", Companion::tav},
                 {"Finance", Companion::comet}, {"startup", Companion::comet}, {"personal", Companion::mira},
                 {" fitness", Companion::mira}, {"", Companion::mira}};
    for (const auto& c : cases) EXPECT_EQ(Companions::suggested(c.category), c.expected) << c.category;

    EXPECT_EQ(companionEventFromText("streakMilestone"), CompanionEvent::streakMilestone);
    EXPECT_EQ(companionEventFromText("StreakMilestone"), std::nullopt);
}

TEST(Companion, LinePicksAvoidThePreviousLine) {
    const auto& deadline = BotVoice::lines(CompanionEvent::deadlineSoon);
    ASSERT_EQ(deadline.size(), 2u);
    // With two lines and one excluded, only the other can be picked, so the result is certain
    // despite the random choice. The repeats would catch a pick that ignores the previous line.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(BotVoice::line(CompanionEvent::deadlineSoon, deadline[0]), deadline[1]);

    const auto& idle = BotVoice::lines(CompanionEvent::idleNudge);
    ASSERT_EQ(idle.size(), 3u);
    EXPECT_EQ(idle[2], "Standup time: what are we shipping today?");
    std::set<std::string> seen;
    // No previous line is given here, so all three lines must be able to come up. If they are
    // equally likely, missing one in 300 picks is practically impossible.
    for (int i = 0; i < 300; ++i) seen.insert(BotVoice::line(CompanionEvent::idleNudge));
    EXPECT_EQ(seen.size(), 3u);

    for (Companion c : allCompanions)
        for (int e = 0; e < 7; ++e) {
            // The cast covers event values 0 to 6. An event added after them is not tested until
            // the loop's bound is raised.
            const auto event = static_cast<CompanionEvent>(e);
            const auto& lines = Companions::lines(c, event);
            // At least two lines are needed so that one remains once the previous line is
            // excluded. The ASSERT also guards the lines[0] below.
            ASSERT_GE(lines.size(), 2u);
            for (int i = 0; i < 20; ++i) EXPECT_NE(Companions::line(c, event, lines[0]), lines[0]);
        }
    EXPECT_EQ(Companions::lines(Companion::mira, CompanionEvent::streakMilestone)[1],
              "Every single day\u2026 that's real strength~");
}

}  // namespace
}  // namespace zorvy
