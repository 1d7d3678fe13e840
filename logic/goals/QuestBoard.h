#pragma once
// What the goals screen shows: the profile, the goals and the user's reminders.
#include "files/LocalAgent.h"
#include "goals/GoalRecords.h"

#include <vector>

namespace zorvy {

struct QuestBoard {
    PlayerProfile profile;
    std::vector<Goal> goals;
    std::vector<files::Reminder> reminders;
    bool operator==(const QuestBoard&) const = default;
};

}  // namespace zorvy
