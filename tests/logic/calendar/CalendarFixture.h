#pragma once
// Shared by the calendar tool tests: a fake Google (GoogleClientFixture), a local calendar
// folder in the temporary home, a scripted access answer, the Tashkent zone (+05:00, no
// daylight saving) and the en_US locale for listing lines.
#include "calendar/LocalCalendarTools.h"
#include "calendar/CalendarTools.h"
#include "logic/google/GoogleFake.h"

#include <unicode/locid.h>

#include <atomic>
#include <stdexcept>

namespace zorvy::testing {

// The access answer of a test; counts how often it was asked.
class ScriptedCalendarAccess final : public LocalCalendarAccess {
public:
    bool granted() const override {
        ++asked;
        if (failure) throw std::runtime_error(*failure);
        return allowed;
    }
    bool allowed = true;
    std::optional<std::string> failure;
    mutable std::atomic<int> asked{0};
};

class ScopedDefaultLocale {
public:
    explicit ScopedDefaultLocale(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedDefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }

private:
    icu::Locale previous_;
};

class CalendarToolFixture : public GoogleClientFixture {
protected:
    CalendarToolFixture() {
        env.set("ZORVY_CALENDAR_DIR", root().string());
        // 2026-03-02 06:00 in Tashkent, a Monday.
        env.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1772413200)));
    }

    // A client of a user who never connected Google.
    std::unique_ptr<GoogleService> disconnectedClient() {
        return std::make_unique<GoogleService>(8, env, CurlHttpTransport::shared(), GoogleEndpoints::allAt(fake.url()));
    }

    std::filesystem::path root() const { return temp.path() / "Calendars"; }
    LocalCalendarContext local() const { return LocalCalendarContext{access, env}; }

    // Runs a call as the dispatcher would: normalised first, then executed.
    Json run(const Json& arguments, const std::string& request = "", GoogleService* client = nullptr) {
        const ToolCall call = LocalCalendarTools::normalize("calendar_action", arguments);
        std::unique_ptr<GoogleService> owned;
        if (client == nullptr) {
            owned = disconnectedClient();
            client = owned.get();
        }
        return CalendarTools::execute(call, *client, request, local());
    }
    std::string failure(const Json& arguments, const std::string& request = "", GoogleService* client = nullptr) {
        return errorMessage([&] { run(arguments, request, client); });
    }

    ScopedTimeZone zone{"Asia/Tashkent"};
    ScopedDefaultLocale locale{"en_US"};
    ScriptedCalendarAccess access;
};

}  // namespace zorvy::testing
