// Personalised plan creation: the planning model borrowed through the model lane, the
// drafting requests (in windows for long plans), storing, and the plan's daily reminders.
// Everything here runs on the plan lane; state is reached through jobs on the executor.
#include "runtime/NativeAgentRuntime.h"

#include "common/AgentSettings.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "goals/DesktopNotificationCenter.h"
#include "goals/GoalPlanningEngine.h"
#include "goals/LocalCalendar.h"
#include "goals/ReminderTools.h"
#include "model/ModelCatalog.h"
#include "state/ZorvyServerClient.h"

#include <algorithm>

namespace zorvy {

namespace {

constexpr const char* kReminderSuffix = " \u2014 open today's plan";
constexpr const char* kReminderRequest = "Schedule the selected daily goal reminders";

// Quotes the validator's reason and repeats the expected number of days. For a window that is the
// window's length, not the length of the whole plan.
std::string retryMessage(const std::string& rejection, std::int64_t days) {
    return "Your response failed validation: " + rejection +
           " Retry from the original user answers. Return only one corrected JSON object, preserve the exact goal, "
           "constraints, minutes, and " +
           std::to_string(days) + "-day count, and do not use generic or example plan content.";
}

}  // namespace

std::string NativeAgentRuntime::planRequestId() { return "goal-plan-" + makeUuid(); }

std::future<NativeAgentRuntime::GoalPlanCreationResult> NativeAgentRuntime::questCreatePlan(GoalSetupAnswers setup) {
    // Runs on the plan lane because the work below blocks on executor_.run and on model loads;
    // from a job on the executor itself, run would throw.
    return planLane_.call([this, setup = std::move(setup)] { return createPlanOnLane(setup); });
}

// Borrows the planning model, drafts, puts the former model back, and then reports a failure or
// stores the goal. The failures are thrown after the model has been put back, so a plan that
// cannot be made does not leave the user with a different model.
NativeAgentRuntime::GoalPlanCreationResult NativeAgentRuntime::createPlanOnLane(const GoalSetupAnswers& setup) {
    const LocalAccount account = executor_.run([this] { return accountOnExecutor(); });

    // Both sides of the comparison are lower-cased, so the case of a model's name does not matter.
    // An unknown memory size counts as 0.
    const std::string key = text::lowercased(GoalPlanningEngine::recommendedModelKey(
        environment().physicalMemory().value_or(0)));
    const std::vector<std::filesystem::path> roots =
        options_.modelSearchRoots ? *options_.modelSearchRoots
                                  : ModelCatalog::searchRoots(ModelBundle::main(), environment());
    std::optional<LocalModel> planning;
    for (auto& model : ModelCatalog::discover(roots)) {
        if (text::lowercased(model.name) == key) {
            planning = std::move(model);
            break;
        }
    }

    // Has to be read before loadModel replaces the current model.
    const std::optional<LocalModel> previous = currentModel();
    std::optional<GoalPlanDraft> draft;
    if (planning && !planCancel_->isCancelled()) {
        bool loaded = true;
        try {
            loadModel(*planning).get();
        } catch (const std::exception&) {
            // A failed load leaves the draft empty, so it ends in the general planning failure
            // below, after the former model has been restored.
            loaded = false;
        }
        std::shared_ptr<LocalModelService> service;
        {
            // Copies the shared pointer under the lock and releases the lock before drafting. The
            // copy keeps the service alive through the long generation, even if modelService_ is
            // replaced meanwhile.
            std::lock_guard lock(modelMutex_);
            service = modelService_;
        }
        if (loaded && service) draft = draftPlan(*service, setup);
    }
    // Nothing is reloaded when the planning model was already the current one. Without a previous
    // model the planning model stays loaded. A failed reload is swallowed, so it does not cost the
    // user a finished draft.
    if (previous && previous != planning) {
        try {
            loadModel(*previous).get();
        } catch (const std::exception&) {
        }
    }
    if (!planning)
        throw GoalPlanningError::invalid(
            GoalPlanningEngine::missingModelMessage(environment().physicalMemory().value_or(0)));
    if (!draft) throw GoalPlanningError::invalid(planFailureMessage);

    // The planning model by the label the user knows it by ("Zorvy Lark 4B"), not its folder.
    const std::string label = GoalPlanningEngine::modelLabel(environment().physicalMemory().value_or(0));
    GoalPlanCreationResult result;
    // Capturing locals by reference works because run waits until the job has finished.
    result.goal = executor_.run([&] { return questsOnExecutor().createPlan(account.id, setup, *draft, label); });
    result.planningModel = label;
    result.usedAIPersonalization = true;
    if (setup.appReminders || setup.telegramReminders) schedulePlanReminders(result, setup, account.id);
    return result;
}

// Short plans take a single request; longer ones are drafted window by window and joined. If
// planWindowDays were 7, a plan of 16 days would be asked for as days 1 to 7, 8 to 14 and 15 to
// 16.
std::optional<GoalPlanDraft> NativeAgentRuntime::draftPlan(LocalModelService& service, const GoalSetupAnswers& setup) {
    const std::int64_t total = setup.timelineDays;
    if (total <= planWindowDays) return draftWindow(service, GoalPlanningEngine::planningPrompt(setup), total);

    GoalPlanDraft joined;
    for (std::int64_t first = 1; first <= total; first += planWindowDays) {
        // Shortens the last window: with 16 days, windows of 7 and first at 15, this is min(7, 2),
        // so 2.
        const std::int64_t length = std::min(planWindowDays, total - first + 1);
        GoalSetupAnswers window = setup;
        window.timelineDays = length;
        const std::string prompt = GoalPlanningEngine::planningPrompt(window) + "\nThese are days " +
                                   std::to_string(first) + " to " + std::to_string(first + length - 1) + " of a " +
                                   std::to_string(total) + "-day plan.";
        auto part = draftWindow(service, prompt, length);
        // One failed window gives up the whole plan, so a draft with a gap in its days is never
        // returned.
        if (!part) return std::nullopt;
        // Title, summary and category come from the first window; later windows contribute their
        // days alone.
        if (first == 1) {
            joined.title = part->title;
            joined.summary = part->summary;
            joined.category = part->category;
        }
        for (auto& day : part->days) {
            // Each window is drafted as a plan of its own counting from day 1, so its days are
            // shifted into place: day 2 of the window that starts at 15 becomes day 16.
            day.dayNumber += first - 1;
            joined.days.push_back(std::move(day));
        }
    }
    try {
        // The windows were each checked against their own length; this checks the joined days
        // against the full count.
        GoalPlanningEngine::validate(joined, total);
    } catch (const GoalPlanningError&) {
        return std::nullopt;
    }
    return joined;
}

// Allows two attempts. A reply that fails validation goes back into the conversation with the
// reason, so the second attempt can correct it; an error while streaming ends the drafting at
// once.
std::optional<GoalPlanDraft> NativeAgentRuntime::draftWindow(LocalModelService& service, const std::string& prompt,
                                                             std::int64_t expectedDays) {
    std::vector<ModelMessage> conversation{ModelMessage{"user", prompt, std::nullopt}};
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string reply;
        try {
            auto stream = service.streamChat(conversation, "", planRequestId(), planMaxTokens,
                                             planningInstruction, {}, LocalModelService::contextLength, true,
                                             planCancel_);
            while (auto event = stream.next())
                if (const auto* delta = std::get_if<ModelStreamEvent::Delta>(&event->value)) reply += delta->text;
        } catch (const std::exception&) {
            // Busy slot, engine failure or cancellation: no further attempt.
            return std::nullopt;
        }
        try {
            return GoalPlanningEngine::decodeModelDraft(reply, expectedDays);
        } catch (const std::exception& rejection) {
            if (attempt == 1) return std::nullopt;
            conversation.push_back(ModelMessage{"assistant", reply, std::nullopt});
            conversation.push_back(ModelMessage{"user", retryMessage(rejection.what(), expectedDays), std::nullopt});
        }
    }
    return std::nullopt;
}

// Created on first use and then kept, so plan reminders, account deletion and reminder undo all
// work on the same center. One supplied through the options takes precedence.
std::shared_ptr<NotificationCenter> NativeAgentRuntime::notificationsOnExecutor() {
    if (!notifications_)
        notifications_ = options_.notifications ? options_.notifications
                                                : std::make_shared<DesktopNotificationCenter>(
                                                      AgentPaths::defaults(environment()).stateDirectory, environment());
    return notifications_;
}

void NativeAgentRuntime::schedulePlanReminders(GoalPlanCreationResult& result, const GoalSetupAnswers& setup,
                                               std::int64_t accountId) {
    const Goal& goal = result.goal;
    try {
        std::shared_ptr<files::LocalAgent> agent;
        std::shared_ptr<NotificationCenter> notifications;
        // The members are read in an executor job, but the tool call below runs on the plan lane.
        // The shared pointers keep both objects alive there, even if a change of account replaces
        // localAgent_ in the meantime.
        executor_.run([&] {
            agent = localAgentOnExecutor(accountId);
            notifications = notificationsOnExecutor();
        });

        const std::string zone = LocalCalendar::currentTimeZoneId();
        // The tool's occurrence limit caps the reminders: if it were 30, a plan of 90 days would
        // get moments for days 1 to 30.
        const std::int64_t count = std::min<std::int64_t>(setup.timelineDays,
                                                          static_cast<std::int64_t>(ReminderTools::maxOccurrences));
        std::vector<Instant> moments;
        Json times = Json::array();
        for (std::int64_t day = 1; day <= count; ++day) {
            moments.push_back(GoalPlanningEngine::reminderDate(day, setup, zone));
            times.push_back(AgentDate::isoString(moments.back()));
        }
        const ToolCall call("reminder_action", Json{{"text", goal.title + kReminderSuffix}, {"times", times}});

        const ZorvyServer server(environment());
        // An empty user leaves Telegram out of the call, so the reminders then stay within the
        // app.
        const std::optional<std::int64_t> telegramUser =
            setup.telegramReminders ? std::optional<std::int64_t>(accountId) : std::nullopt;
        const Json answer = ReminderTools::execute(call, {*agent, *notifications, server, environment()},
                                                   telegramUser, kReminderRequest);
        const auto message = JSONText::string(answer, "message");
        result.reminderMessage = message.value_or("");
        // The tool drops the moments already past, the earliest ones: those scheduled are the
        // last `count` of the ascending days.
        const auto scheduled = answer.is_object() && answer.contains("count") && answer["count"].is_number_integer()
                                   ? answer["count"].get<std::int64_t>()
                                   : 0;
        // Both bounds protect the index below: a count above the number of moments would make the
        // unsigned subtraction wrap, and 0 would point past the end. In either case the reminder
        // details keep their defaults.
        if (scheduled > 0 && scheduled <= static_cast<std::int64_t>(moments.size())) {
            PlanReminders& reminders = result.reminders;
            reminders.count = scheduled;
            // With 10 moments and 8 scheduled, the index is 2: the first two had passed, and the
            // third is the first still to come.
            reminders.first = moments[moments.size() - static_cast<std::size_t>(scheduled)];
            reminders.last = moments.back();
            std::string_view text = result.reminderMessage;
            // Cut off first, because it would hide the Telegram suffix from ends_with and end up
            // in the failure text. The view alone is shortened; the message in the result keeps
            // its full wording.
            if (text.ends_with(ReminderTools::whileRunningSuffix))
                text.remove_suffix(std::string_view(ReminderTools::whileRunningSuffix).size());
            if (const auto at = text.find(ReminderTools::telegramFailurePrefix); at != std::string::npos) {
                reminders.telegram = PlanReminders::Telegram::failed;
                reminders.telegramFailure = std::string(text.substr(at + std::string_view(ReminderTools::telegramFailurePrefix).size()));
            } else if (text.ends_with(ReminderTools::telegramScheduledSuffix)) {
                reminders.telegram = PlanReminders::Telegram::scheduled;
            }
        }
    } catch (const std::exception& error) {
        // The goal is already stored, so a reminder failure is reported in the result instead of
        // thrown, and the caller still gets the plan.
        result.reminderMessage = planRemindersFailedPrefix + std::string(error.what());
    }
}

}  // namespace zorvy
