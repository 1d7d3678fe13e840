/*
 * Supplies the short phrases spoken at goal events, along with the names, emoji and colours of the
 * companions. Each voice has a table with one group of lines per event; a lookup finds the group
 * by the event's numeric value, and pick draws one line while avoiding the one the caller passes
 * in. The previous line is not remembered here, so avoiding repeats depends on the caller handing
 * it back. BotVoice uses the same drawing code with its own table.
 */
#include "goals/Companion.h"

#include "common/Text.h"

#include <random>

namespace zorvy {

namespace {

using LineTable = std::array<std::vector<std::string>, 7>;

// Lines of tav, by event in the order of CompanionEvent.
const LineTable& tavLines() {
    // Built on the first call and kept until the program ends, so the references handed out by
    // lines stay valid. The groups are matched by position alone: swapping two would make the
    // companion say the wrong thing without any error. Leaving one out would shift the later
    // groups and leave the last one empty.
    static const LineTable table = {{
        {
            "RAWR! New hunt begins — let's stomp it!",
            "A fresh quest?! My tiny arms are SO ready!",
            "Big goal, bigger roar. Let's GO!",
        },
        {
            "RAWR! Tiny arms, huge progress. One more!",
            "CHOMP! That task never stood a chance!",
            "You're on a rampage! Keep stompin'!",
        },
        {
            "Clock's tickin', lil' hunter — go!",
            "Deadline's close enough to bite. Move those legs!",
        },
        {
            "It got past us?! No matter — we chase it DOWN!",
            "Overdue prey is still prey. RAWR, after it!",
        },
        {
            "That streak is DINO-MITE! Keep it alive!",
            "Day after day after day — you're unstoppable, RAWR!",
        },
        {
            "GOAL DEVOURED! Loudest roar for YOU!",
            "You did the whole thing! King of the jungle stuff!",
        },
        {
            "Psst… one tiny task? For Tav?",
            "My legs are short but we still gotta move!",
        },
    }};
    return table;
}

// Lines of mira, by event in the order of CompanionEvent.
const LineTable& miraLines() {
    // This table also serves as the fallback for a companion value that lines does not recognise,
    // so it needs a group for every event.
    static const LineTable table = {{
        {
            "Ooh, a new goal~ we'll take it one step at a time, together.",
            "I believe in you already~ let's begin gently.",
            "This one suits you~ I'll be right here the whole way.",
        },
        {
            "You did it~ I'm so proud of you!",
            "See? You're better at this than you think~",
            "One more little star in your sky~ well done!",
        },
        {
            "The deadline is getting close~ shall we do a little bit now?",
            "Just a gentle reminder~ time is sneaking up on us.",
        },
        {
            "It's okay~ let's just start with one small step, okay?",
            "No guilt allowed~ today is a fresh start.",
        },
        {
            "Look at your streak~ you kept your promise to yourself!",
            "Every single day… that's real strength~",
        },
        {
            "You finished it~! I knew you could. So, so proud!",
            "All done~ let's celebrate you today!",
        },
        {
            "Missed you~ want to tick one tiny box together?",
            "Whenever you're ready~ your goals are waiting patiently.",
        },
    }};
    return table;
}

// Lines of comet, by event in the order of CompanionEvent.
const LineTable& cometLines() {
    // The 48 hours in the deadline group is fixed text, not a computed value. It has to agree with
    // the moment at which the caller raises deadlineSoon.
    static const LineTable table = {{
        {
            "Scoped. Milestones locked. Now we execute.",
            "Good. First-principles plan, zero fluff. Ship the first task today.",
            "This is your moonshot. Ignition in 3… 2…",
        },
        {
            "Ship it. Perfect is the enemy of shipped.",
            "Velocity up. Investors of your future self are pleased.",
            "Shipped. Next bottleneck, let's kill it.",
        },
        {
            "Deadlines are the algorithm of ambition. Execute.",
            "T-minus 48 hours. Cut scope or cut sleep — your call.",
        },
        {
            "We slipped the launch window. Unacceptable. Re-baseline and go.",
            "Overdue is just data. Iterate. Today.",
        },
        {
            "Consistency compounds. Your streak is the real product.",
            "Daily execution. That's how empires bootstrap.",
        },
        {
            "Launched. Payload delivered. What's the next moonshot?",
            "Done is the new IPO. Congratulations, founder.",
        },
        {
            "Standup time: what did you ship yesterday?",
            "Idle time is burn rate. One task. Now.",
        },
    }};
    return table;
}

// Lines of coach, by event in the order of CompanionEvent.
const LineTable& coachLines() {
    // Reached through BotVoice rather than through a Companion value. Its deadline group also
    // states 48 hours as fixed text. Groups may differ in length, as the three idle lines here
    // show, because pick works from the size of the group it is given.
    static const LineTable table = {{
        {
            "Mission locked in! I mapped every milestone — let's move.",
            "Plan compiled. Step one is small on purpose — start today.",
            "New mission received! I split it into checkpoints you can actually hit.",
        },
        {
            "Checkpoint cleared! Momentum looks good on you.",
            "Logged and rewarded. The next one is already in range.",
            "That's how it's done — one box at a time.",
        },
        {
            "Heads up — a deadline is inside 48 hours. Strike now.",
            "Timer's getting loud. One focused session and we're safe.",
        },
        {
            "We slipped past a deadline. No drama — restart with the smallest step.",
            "Overdue is just data. Pick one checkpoint and clear it today.",
        },
        {
            "Streak milestone! Consistency is your superpower stat.",
            "Day after day after day — this is how missions get won.",
        },
        {
            "MISSION COMPLETE! Full XP payout — you earned every point.",
            "Goal destroyed! Take the win, then tell me the next mission.",
        },
        {
            "Systems idle… one tiny checkpoint? For me?",
            "Your missions are waiting. Even five minutes moves the bar.",
            "Standup time: what are we shipping today?",
        },
    }};
    return table;
}
// The index is not range-checked, so the event must be one of the seven that the tables cover. A
// new event needs a larger LineTable, a group in every table, and a wider loop in
// companionEventFromText.
const std::vector<std::string>& linesOf(const LineTable& table, CompanionEvent event) {
    return table[static_cast<std::size_t>(event)];
}

// A line of `lines` chosen uniformly at random among those that differ from `avoiding`
// (all of them when there are fewer than two); the first line when none differs.
std::string pick(const std::vector<std::string>& lines, const std::optional<std::string>& avoiding) {
    // Pointers avoid copying each candidate; they stay valid because the lines belong to the
    // caller's list for the whole call.
    std::vector<const std::string*> pool;
    // With two lines and one of them avoided, a single candidate remains, so a caller that passes
    // back the last line gets strict alternation. With three, the choice is between the other two.
    // A lone line is kept even when it is the avoided one, since repeating it beats saying
    // nothing.
    for (const auto& l : lines)
        if (lines.size() < 2 || !avoiding || l != *avoiding) pool.push_back(&l);
    // Must come before the distribution is built, because size() - 1 on an empty pool would wrap
    // to a huge upper bound. An empty list gives an empty string; a list whose lines all equal the
    // avoided one gives its first line.
    if (pool.empty()) return lines.empty() ? std::string() : lines.front();
    // Each thread seeds its own generator once, so concurrent callers share no generator state and
    // need no lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Both bounds are inclusive, hence the minus one: three candidates give an index from 0 to 2.
    std::uniform_int_distribution<std::size_t> index(0, pool.size() - 1);
    return *pool[index(random)];
}

}  // namespace

namespace Companions {

// These texts are also what fromId compares against, so changing one makes text saved with the old
// id unrecognised. The return after the switch covers a value outside the enumeration and picks
// mira, as the other lookups do.
std::string_view id(Companion c) {
    switch (c) {
        case Companion::tav: return "tav";
        case Companion::mira: return "mira";
        case Companion::comet: return "comet";
    }
    return "mira";
}

// The match is exact and case-sensitive: "tav" is found, "Tav" is not. Unknown text gives no value
// instead of the mira fallback, leaving the choice of a default to the caller. A companion absent
// from allCompanions would not be found.
std::optional<Companion> fromId(std::string_view text) {
    for (Companion c : allCompanions)
        if (id(c) == text) return c;
    return std::nullopt;
}

std::string_view displayName(Companion c) {
    switch (c) {
        case Companion::tav: return "Tav";
        case Companion::mira: return "Mira";
        case Companion::comet: return "Comet";
    }
    return "Mira";
}

// Derived from the display name, giving "CompanionTav" for tav, so renaming a companion on screen
// also changes the asset that is looked up.
std::string artAssetName(Companion c) { return "Companion" + std::string(displayName(c)); }

std::string_view emoji(Companion c) {
    switch (c) {
        case Companion::tav: return "🦖";
        case Companion::mira: return "🌸";
        case Companion::comet: return "🚀";
    }
    return "🌸";
}

// Components are fractions from 0 to 1, not 0 to 255. The last return repeats mira's colour and
// should change together with it.
AccentRGB accentRGB(Companion c) {
    switch (c) {
        case Companion::tav: return {0.30, 0.78, 0.55};
        case Companion::mira: return {0.94, 0.53, 0.67};
        case Companion::comet: return {0.36, 0.56, 0.96};
    }
    return {0.94, 0.53, 0.67};
}

// Case is ignored but the whole text must match: "Fitness" gives tav, while "fitness plan" matches
// neither list and gives mira, as does an empty category.
Companion suggested(std::string_view category) {
    const std::string c = text::lowercased(category);
    if (c == "health" || c == "fitness" || c == "sport") return Companion::tav;
    if (c == "career" || c == "work" || c == "business" || c == "startup" || c == "finance") return Companion::comet;
    return Companion::mira;
}

const std::vector<std::string>& lines(Companion c, CompanionEvent event) {
    switch (c) {
        case Companion::tav: return linesOf(tavLines(), event);
        case Companion::comet: return linesOf(cometLines(), event);
        // Leaves the switch for the return below, so mira and an unrecognised value share one
        // path.
        case Companion::mira: break;
    }
    return linesOf(miraLines(), event);
}

// Returns a copy, which the caller can keep and pass as avoiding next time. The comparison is by
// full text, so a shortened or reformatted copy would no longer exclude the line.
std::string line(Companion c, CompanionEvent event, const std::optional<std::string>& avoiding) {
    return pick(lines(c, event), avoiding);
}

}  // namespace Companions

// The inverse lookup below compares against these texts, so each must stay distinct; with two
// alike, the later event could not be read back.
std::string_view companionEventText(CompanionEvent event) {
    switch (event) {
        case CompanionEvent::goalCreated: return "goalCreated";
        case CompanionEvent::taskCompleted: return "taskCompleted";
        case CompanionEvent::deadlineSoon: return "deadlineSoon";
        case CompanionEvent::overdue: return "overdue";
        case CompanionEvent::streakMilestone: return "streakMilestone";
        case CompanionEvent::goalCompleted: return "goalCompleted";
        case CompanionEvent::idleNudge: return "idleNudge";
    }
    return "idleNudge";
}

std::optional<CompanionEvent> companionEventFromText(std::string_view text) {
    // Tries each value through companionEventText, so the names are written in one place only. The
    // bound must equal the number of events and relies on their values running from 0 without
    // gaps.
    for (int i = 0; i < 7; ++i) {
        const auto event = static_cast<CompanionEvent>(i);
        if (companionEventText(event) == text) return event;
    }
    return std::nullopt;
}

namespace BotVoice {

const std::vector<std::string>& lines(CompanionEvent event) { return linesOf(coachLines(), event); }

// Follows the same repeat rule as the companions: the caller passes the line last shown, or no
// value to draw from the whole group.
std::string line(CompanionEvent event, const std::optional<std::string>& avoiding) {
    return pick(lines(event), avoiding);
}

}  // namespace BotVoice

}  // namespace zorvy
