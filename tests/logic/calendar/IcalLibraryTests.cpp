// libical opened when first needed: a missing library or function is a clear error, and a
// calendar read or written without it fails with a LocalCalendarError naming it.
#include "calendar/IcalLibrary.h"
#include "calendar/LocalCalendarStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorvy::calendar {
namespace {

// The cases cover the three outcomes of loading: no such library, a library that opens but lacks
// the libical functions, and a full binding. The last two need zlib and libical installed on the
// machine.
TEST(IcalLibrary, AMissingLibraryOrFunctionIsNamed) {
    struct Case {
        const char* soname;
        std::string error;  // empty: every function bound
    } cases[] = {
        {"libzorvy-absent.so.7", "libzorvy-absent.so.7 could not be loaded: "},
        {"libz.so.1", "libz.so.1 has no icalcomponent_add_component"},
        {IcalLibrary::soname, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        try {
            const IcalFunctions f = IcalLibrary::load(c.soname);
            // Reached only when loading succeeded, so it fails any case that expected an error.
            // The assertion in the handler does the reverse.
            EXPECT_EQ(c.error, "");
            EXPECT_TRUE(f.icalparser_parse_string && f.icalcomponent_free && f.icalvalue_new_datetime);
        } catch (const RuntimeLibraryError& error) {
            ASSERT_NE(c.error, "");
            // Only the beginning is compared, because the text after the colon comes from the
            // system's loader and varies.
            EXPECT_EQ(std::string(error.what()).substr(0, c.error.size()), c.error) << error.what();
        }
    }
}

TEST(IcalLibrary, WithoutLibicalACalendarFailsNamingIt) {
    using Broken = testing::ScopedBrokenLibrary;
    struct Case {
        Broken::Kind kind;
        std::string error;
    } cases[] = {
        {Broken::Kind::damaged, "The calendar could not be opened: libical.so.3 could not be loaded: "},
        {Broken::Kind::another, "The calendar could not be opened: libical.so.3 has no icalcomponent_add_component"},
    };
    // Each case in a fresh process: the library is opened once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // The threadsafe style starts the test program again for the child, which runs this line
        // itself and so meets the broken library too.
        const Broken library(IcalLibrary::soname, c.kind);
        EXPECT_EXIT(
            {
                testing::TempDir root;
                testing::writeFile(root / "Personal" / "a.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
                const Instant from{};
                int named = 0;
                for (int step = 0; step < 2; ++step) {
                    // Parsing text and listing a folder must both fail with the named error. The
                    // second attempt also shows that the error is still reported after an earlier
                    // failed load.
                    try {
                        if (step == 0)
                            (void)LocalCalendarStore::eventsInText("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", from, from);
                        else
                            (void)LocalCalendarStore(root.path()).listing(from, from);
                    } catch (const LocalCalendarError& e) {
                        // Printed so that a failing child shows which message it really got; the
                        // parent otherwise sees only the exit code.
                        std::fprintf(stderr, "error: %s\n", e.what());
                        if (std::string(e.what()).rfind(c.error, 0) == 0) ++named;
                    }
                }
                std::exit(named == 2 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace zorvy::calendar
