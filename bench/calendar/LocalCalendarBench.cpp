// Speed of listing the local calendar: LocalCalendarStore::events over a vdir of 2,000 event
// files (two calendars; one in five a weekly series, one in four with a TZID), against
// libical reading and parsing the same files alone. The listing should stay within 2× of it.
// Then the recurrence bounds: files whose rules never finish under a plain walk (a SECONDLY
// rule whose days never come, in an event and in a zone; 100 such rules in one event; 5,000
// SECONDLY series; 100 DAILY rules whose days never come, which libical walks to its last
// year; MONTHLY, YEARLY and WEEKLY rules whose days never come, left to libical) listed over
// the same 90-day window, beside the parse of the same text.
#include "calendar/LocalCalendarStore.h"

#include "calendar/IcalLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zorvy;
namespace fs = std::filesystem;

constexpr int kEvents = 2000;

std::string eventFile(int i) {
    const int day = 1 + i % 28;
    const int month = 3 + (i / 28) % 3;
    char when[32];
    std::snprintf(when, sizeof when, "2026%02d%02dT%02d%02d00", month, day, 8 + i % 10, (i * 7) % 60);
    std::string start = std::string(i % 4 == 0 ? ";TZID=Europe/Berlin:" : ":") + when + (i % 4 == 0 ? "" : "Z");
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:bench-" +
                       std::to_string(i) + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART" + start +
                       "\r\nDURATION:PT45M\r\nSUMMARY:Meeting number " + std::to_string(i) +
                       "\r\nLOCATION:Room " + std::to_string(i % 12) +
                       "\r\nDESCRIPTION:Agenda and notes for the meeting\\, with a few lines of text.\r\n";
    if (i % 5 == 0) text += "RRULE:FREQ=WEEKLY;COUNT=10\r\n";
    text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n";
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The vdir in its own temporary folder, removed afterwards.
class BenchCalendar {
public:
    BenchCalendar() {
        std::string templ = (fs::temp_directory_path() / "zorvy-calendar-bench-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        root_ = templ;
        for (int i = 0; i < kEvents; ++i) {
            const fs::path folder = root_ / (i % 2 == 0 ? "Work" : "Home");
            fs::create_directories(folder);
            const fs::path file = folder / ("event-" + std::to_string(i) + ".ics");
            std::ofstream(file, std::ios::binary) << eventFile(i);
            files_.push_back(file);
        }
    }
    ~BenchCalendar() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }
    const std::vector<fs::path>& files() const { return files_; }

private:
    fs::path root_;
    std::vector<fs::path> files_;
};

const BenchCalendar& calendarFolder() {
    static const BenchCalendar folder;
    return folder;
}

const Instant kFrom{std::chrono::seconds(1772413200)};  // 2026-03-02T01:00:00Z
const Instant kTo = kFrom + std::chrono::hours(24 * 90);

void BM_ListLocalCalendar(benchmark::State& state) {
    const calendar::LocalCalendarStore store(calendarFolder().root());
    for (auto _ : state) {
        auto events = store.events(kFrom, kTo);
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_ListLocalCalendar)->Unit(benchmark::kMillisecond);

// The baseline: read every file and let libical parse it, nothing else.
void BM_LibicalParseOnly(benchmark::State& state) {
    for (auto _ : state) {
        for (const fs::path& file : calendarFolder().files()) {
            std::ifstream in(file, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            icalcomponent* parsed = calendar::IcalLibrary::get().icalparser_parse_string(bytes.str().c_str());
            benchmark::DoNotOptimize(parsed);
            calendar::IcalLibrary::get().icalcomponent_free(parsed);
        }
    }
}
BENCHMARK(BM_LibicalParseOnly)->Unit(benchmark::kMillisecond);

std::string hostileEvent(const std::string& start, const std::string& rules, const std::string& zone = "") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n" + zone +
           "BEGIN:VEVENT\r\nUID:hostile\r\nDTSTAMP:20260101T000000Z\r\nDTSTART" + start +
           "\r\nDURATION:PT30M\r\n" + rules + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

const std::string kNever = "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n";

std::string hostileText(int which) {
    switch (which) {
        case 0: return hostileEvent(":20260302T090000Z", kNever);
        case 1:
            return hostileEvent(";TZID=Spin:20260302T090000", "",
                                "BEGIN:VTIMEZONE\r\nTZID:Spin\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n" +
                                    kNever + "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n");
        case 2: {
            std::string rules;  // SECONDLY
            for (int i = 0; i < 100; ++i) rules += kNever;
            return hostileEvent(":20260302T090000Z", rules);
        }
        case 4: {
            std::string rules;
            for (int i = 0; i < 100; ++i)
                rules += "RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30;BYHOUR=" + std::to_string(i % 24) + "\r\n";
            return hostileEvent(":20260302T090000Z", rules);
        }
        case 5: return hostileEvent(":20260302T090000Z", "RRULE:FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30;BYHOUR=1,2,3\r\n");
        case 6: return hostileEvent(":20260302T090000Z", "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30;BYHOUR=1,2,3\r\n");
        case 7: return hostileEvent(":20260302T090000Z", "RRULE:FREQ=WEEKLY;BYMONTH=2;BYDAY=MO;BYSETPOS=9\r\n");
        default: {
            std::string many = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
            for (int i = 0; i < 5000; ++i)
                many += "BEGIN:VEVENT\r\nUID:s" + std::to_string(i) +
                        "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260302T090000Z\r\nRRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\n";
            return many + "END:VCALENDAR\r\n";
        }
    }
}

void BM_HostileRecurrence(benchmark::State& state) {
    const std::string text = hostileText(static_cast<int>(state.range(0)));
    std::size_t listed = 0;
    for (auto _ : state) {
        auto events = calendar::LocalCalendarStore::eventsInText(text, kFrom, kTo);
        listed = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_HostileRecurrence)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_HostileParseOnly(benchmark::State& state) {
    const std::string text = hostileText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        icalcomponent* parsed = calendar::IcalLibrary::get().icalparser_parse_string(text.c_str());
        benchmark::DoNotOptimize(parsed);
        calendar::IcalLibrary::get().icalcomponent_free(parsed);
    }
}
BENCHMARK(BM_HostileParseOnly)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
