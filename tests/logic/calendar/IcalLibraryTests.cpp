// libical opened when first needed: a missing library or function is a clear error.
#include "calendar/IcalLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvy::calendar {
namespace {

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
            EXPECT_EQ(c.error, "");
            EXPECT_TRUE(f.icalparser_parse_string && f.icalcomponent_free && f.icalvalue_new_datetime);
        } catch (const RuntimeLibraryError& error) {
            ASSERT_NE(c.error, "");
            EXPECT_EQ(std::string(error.what()).substr(0, c.error.size()), c.error) << error.what();
        }
    }
}

}  // namespace
}  // namespace zorvy::calendar
