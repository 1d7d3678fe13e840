/*
 * Checks how the words a user says for a person or group become a Telegram chat or an Instagram
 * conversation, and how that choice is remembered. A remembered alias is tried before the fuzzy
 * search over the listed chats, and an alias from the other platform only supplies better words to
 * search for. Changes such as forwards and sends refuse an ambiguous name, while plain lookups
 * keep the best match. Aliases are written only after the action has succeeded. The resolver is
 * made anew for each step, so what lasts between steps lives in the store and the scripted fakes.
 */
#include "dispatch/RecipientResolution.h"

#include "DispatchTestSupport.h"
#include "MessagingFakes.h"
#include "state/SQLiteDatabase.h"

#include <chrono>

namespace zorvy::testing {
namespace {

using dispatch::InstagramConversation;
using dispatch::RecipientResolution;

// The two fakes record the listing limits and the messages sent, so a test can also prove that
// nothing was asked for or sent.
class RecipientResolutionTest : public DispatchFixture {
protected:
    RecipientResolution resolution() { return RecipientResolution(*store, userId, &telegram, &instagram); }
    // The clock moves on by a second after each alias, so two remembered in a row do not fall on
    // the same moment.
    void rememberTelegram(const std::string& alias, const std::string& id, const std::string& title) {
        resolution().rememberRecipient({MessagingPlatform::telegram, id, title, "", 0}, alias);
        env.advance(std::chrono::seconds(1));
    }
    void rememberInstagram(const std::string& alias, const std::string& id, const std::string& title,
                           const std::string& username) {
        resolution().rememberRecipient({MessagingPlatform::instagram, id, title, username, 0}, alias);
        env.advance(std::chrono::seconds(1));
    }
    std::int64_t rows(const std::string& table) {
        // Opens the database file a second time to count what was really written. SQLite cannot
        // bind a table name as a parameter, hence the joined text; callers pass fixed names. A
        // count that is no integer gives -1, so it cannot pass for an empty table.
        SQLiteDatabase db((temp / "app.db").string());
        return SQLiteDatabase::cell(db.query("SELECT COUNT(*) AS n FROM " + table).front(), "n").intValue().value_or(-1);
    }

    ScriptedTelegram telegram;
    ScriptedInstagram instagram;
};

TEST_F(RecipientResolutionTest, TelegramChatsBecomeCandidatesByTheirFullListPosition) {
    // The first three chats are dropped: the user's own chat, one without an id and one with an
    // empty id. They still count for the position, so Team keeps 3 and does not become 0. A title
    // that is not text becomes "Telegram chat", a null username becomes empty, and is_self set to
    // 1 is not true, so that chat stays.
    const auto candidates = RecipientResolution::telegramCandidates(R"([
        {"id": 1, "title": "Saved Messages", "is_self": true},
        {"title": "No id"},
        {"id": "", "title": "Empty id"},
        {"id": -100123, "title": "Team", "username": "team_chat"},
        {"id": 42, "title": 7, "username": null},
        {"id": "abc", "title": "Text id", "is_self": 1}])");
    const std::vector<MessageRecipientCandidate> expected = {
        {MessagingPlatform::telegram, "-100123", "Team", "team_chat", 3},
        {MessagingPlatform::telegram, "42", "Telegram chat", "", 4},
        {MessagingPlatform::telegram, "abc", "Text id", "", 5},
    };
    EXPECT_EQ(candidates, expected);
    // An object in place of the list, or entries that are not objects, give no candidates and do
    // not throw.
    EXPECT_TRUE(RecipientResolution::telegramCandidates(R"({"id": 1})").empty());
    EXPECT_TRUE(RecipientResolution::telegramCandidates("[1, 2]").empty());
}

TEST_F(RecipientResolutionTest, AliasesComeBeforeTheFuzzySearch) {
    // The chat mom_tg_user is a decoy: by its words it is far closer to "mom" than Gulnora
    // Karimova is, so only the alias can explain chat 42 winning below.
    telegram.dialogsJSON = R"([{"id": 42, "title": "Gulnora Karimova"}, {"id": 7, "title": "Momo Club"},
                               {"id": 9, "title": "mom_tg_user", "username": "mom_ig"}])";
    // No alias: the fuzzy search decides; one listing of 100 chats.
    EXPECT_EQ(resolution().resolveTelegramRecipient("Momo").match->candidate.id, "7");
    EXPECT_EQ(telegram.limits, std::vector<int>{100});

    // A Telegram alias wins at 200 while its chat is listed, whatever the words.
    rememberTelegram("mom", "42", "Gulnora Karimova");
    // The exclamation mark and the capital are normalised away before the alias lookup, so "Mom!"
    // finds "mom".
    const auto mom = resolution().resolveTelegramRecipient("Mom!");
    EXPECT_EQ(mom.match->candidate.id, "42");
    EXPECT_EQ(mom.match->score, 200);
    // Other chats resemble the word too, but an alias match reports no rivals and so can never
    // count as ambiguous.
    EXPECT_TRUE(mom.contenders.empty());
    // Gone from the list: the words decide again.
    telegram.dialogsJSON = R"([{"id": 7, "title": "Momo Club"}])";
    // The alias is still stored here, yet its chat 42 is not listed, so the old id is not
    // returned.
    EXPECT_EQ(resolution().resolveTelegramRecipient("mom").match->candidate.id, "7");
}

TEST_F(RecipientResolutionTest, AnAliasOfTheOtherPlatformSearchesItsUserNameOrTitle) {
    // The alias fits both chats, one by username and one by title. The username is searched first,
    // so chat 5 wins over chat 6.
    telegram.dialogsJSON = R"([{"id": 5, "title": "Someone", "username": "mom_ig"}, {"id": 6, "title": "Mother"}])";
    rememberInstagram("mom", "ig-1", "Mother", "mom_ig");
    const auto byUsername = resolution().resolveTelegramRecipient("mom");
    EXPECT_EQ(byUsername.match->candidate.id, "5");
    EXPECT_LT(byUsername.match->score, 200);  // no preferred id from another platform

    rememberInstagram("ma", "ig-2", "Mother", "");  // short words, found only through the alias
    EXPECT_EQ(resolution().resolveTelegramRecipient("ma").match->candidate.id, "6");
    // No alias exists for "m" and the search finds nothing, which gives an empty match and not a
    // weak guess.
    EXPECT_FALSE(resolution().resolveTelegramRecipient("m").match);

    // Instagram resolution the other way round: a Telegram alias's title is searched.
    instagram.listed = {{"c1", "p1", "Anna K", "anna.k", ""}, {"c2", "p2", "Mother Dear", "", ""}};
    rememberTelegram("mama", "6", "Mother Dear");
    const auto conversation = resolution().resolveInstagramConversation("mama");
    EXPECT_EQ(conversation.conversation->id, "c2");
    // The match carries the id of the person, p2, while the conversation has its own id, c2.
    // Messages are sent to the person's id.
    EXPECT_EQ(conversation.match->candidate.id, "p2");
}

TEST_F(RecipientResolutionTest, RememberingWritesNormalisedAliasesPerPlatform) {
    // Nothing is left of "!!!" after normalising, so no row is written at all.
    rememberTelegram("!!!", "1", "Nobody");
    EXPECT_EQ(rows("message_recipient_aliases"), 0);
    // An Instagram alias goes only into the shared table; a Telegram alias goes into both.
    rememberInstagram("Anna", "p1", "Anna K", "anna.k");
    EXPECT_EQ(rows("message_recipient_aliases"), 1);
    EXPECT_EQ(rows("telegram_recipient_aliases"), 0);
    // Both spellings normalise to "the team", so the second replaces the first. The shared table
    // then holds 1 Instagram and 1 Telegram row, 2 in all, and Team Two is the one remembered.
    rememberTelegram("  The_Team ", "1", "Team One");
    rememberTelegram("the team", "2", "Team Two");
    EXPECT_EQ(rows("message_recipient_aliases"), 2);
    EXPECT_EQ(rows("telegram_recipient_aliases"), 1);
    EXPECT_EQ(store->telegramAlias(userId, "the team")->chatId, "2");
    EXPECT_EQ(store->messageRecipientAlias(userId, "the team", MessagingPlatform::telegram)->recipientTitle, "Team Two");
}

TEST_F(RecipientResolutionTest, ForwardTargetsResolveBothEndsAndRememberOnlyWhenAsked) {
    telegram.dialogsJSON = R"([{"id": 11, "title": "Work Group"}, {"id": 22, "title": "Family"}])";
    const Json base = {{"from_recipient", " Work group\n"}, {"to_recipient", "family"}, {"message_ids", {3}}};
    // With one end missing or blank there is nothing to resolve: neither arguments nor a refusal
    // come back, and the chats are not even listed.
    for (const Json& partial : {Json{{"from_recipient", "Work"}}, Json{{"from_recipient", "  "}, {"to_recipient", "family"}}}) {
        const auto none = resolution().resolveTelegramForwardTargets(partial);
        EXPECT_FALSE(none.arguments || none.refusal);
    }
    EXPECT_TRUE(telegram.limits.empty());
    // An unresolved "from" lists the chats once and stops.
    EXPECT_FALSE(resolution().resolveTelegramForwardTargets({{"from_recipient", "zzqx"}, {"to_recipient", "family"}}).arguments);
    EXPECT_EQ(telegram.limits.size(), 1u);

    const auto targets = resolution().resolveTelegramForwardTargets(base);
    // The given fields stay exactly as they were, spaces and line break included; four are added.
    // The ids are text even though the listing has them as numbers.
    Json expected = base;
    expected["from_chat_id"] = "11";
    expected["to_chat_id"] = "22";
    expected["from_chat_title"] = "Work Group";
    expected["to_chat_title"] = "Family";
    EXPECT_EQ(targets.arguments, expected);
    EXPECT_EQ(rows("message_recipient_aliases"), 0);  // nothing before the forward ran
    resolution().rememberForwardTargets(targets);
    // The alias is stored under the normalised words the user said, so " Work group\n" is found as
    // "work group".
    EXPECT_EQ(store->telegramAlias(userId, "work group")->chatId, "11");
    EXPECT_EQ(store->telegramAlias(userId, "family")->chatId, "22");
}

TEST_F(RecipientResolutionTest, AnAmbiguousNameRefusesChangesButNotReads) {
    telegram.dialogsJSON = R"([{"id": 1, "title": "Ali Karimov"}, {"id": 2, "title": "Ali Valiyev"},
                               {"id": 3, "title": "Family"}])";
    const auto read = resolution().resolveTelegramRecipient("Ali");
    EXPECT_EQ(read.match->candidate.id, "1");  // reads keep the best match
    EXPECT_TRUE(read.ambiguous());
    const auto forward = resolution().resolveTelegramForwardTargets({{"from_recipient", "Ali"}, {"to_recipient", "family"}});
    EXPECT_FALSE(forward.arguments);
    EXPECT_EQ(forward.refusal, "I found more than one Telegram conversation for Ali: Ali Karimov, Ali Valiyev. "
                               "Which one did you mean?");
    // One listing is from the plain lookup and one from the "from" end of the forward.
    EXPECT_EQ(telegram.limits.size(), 2u);  // "to" was never listed
    // Remembered words are never ambiguous.
    rememberTelegram("ali", "2", "Ali Valiyev");
    // The alias decides for chat 2, although the words alone put chat 1 first, so the same name
    // that was refused above now goes through.
    EXPECT_EQ(resolution().resolveTelegramForwardTargets({{"from_recipient", "family"}, {"to_recipient", "ali"}})
                  .arguments->at("to_chat_id"),
              "2");
}

TEST_F(RecipientResolutionTest, InstagramSendResolvesSendsThenRemembers) {
    instagram.listed = {{"c1", "p1", "Anna K", "anna.k", ""}, {"c2", "p2", "Bob", "bobby_b", ""},
                        {"c3", "p3", "Ali One", "", ""}, {"c4", "p4", "Ali Two", "", ""}};
    EXPECT_EQ(resolution().executeInstagramSend("Zed ", "hi"),
              (Json{{"message", "I couldn't find Zed  in your Instagram conversations."}}));
    EXPECT_EQ(resolution().executeInstagramSend("Ali", "hi"),
              (Json{{"message", "I found more than one Instagram conversation for Ali: Ali One, Ali Two. "
                                "Which one did you mean?"}}));
    EXPECT_TRUE(instagram.sent.empty());

    instagram.sendFailure = "Instagram send failed";
    // A failed send reaches the caller as an exception, not as a message, and skips the
    // remembering that would follow it.
    EXPECT_THROW(resolution().executeInstagramSend("anna", "hello"), std::runtime_error);
    // Passing no platform looks for the alias on either one.
    EXPECT_FALSE(store->messageRecipientAlias(userId, "anna", std::nullopt));  // failed: nothing pinned
    instagram.sendFailure.clear();

    EXPECT_EQ(resolution().executeInstagramSend("anna", "hello"),
              (Json{{"message", "Sent the Instagram message to Anna K."},
                    {"direct_reply", "I sent the message to Anna K on Instagram."}}));
    EXPECT_EQ(instagram.sent.back(), (std::pair<std::string, std::string>{"p1", "hello"}));
    EXPECT_EQ(store->messageRecipientAlias(userId, "anna", MessagingPlatform::instagram)->recipientId, "p1");
    // Each of the four attempts, the refused and the failed ones included, lists up to 100
    // conversations exactly once.
    EXPECT_EQ(instagram.limits, (std::vector<int>{100, 100, 100, 100}));
}

}  // namespace
}  // namespace zorvy::testing
