// libzip opened when first needed: a missing library or function is a clear error.
#include "update_support/ZipLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvy::update {
namespace {

TEST(ZipLibrary, AMissingLibraryOrFunctionIsNamed) {
    struct Case {
        const char* soname;
        std::string error;  // empty: every function bound
    } cases[] = {
        {"libzorvy-absent.so.7", "libzorvy-absent.so.7 could not be loaded: "},
        {"libz.so.1", "libz.so.1 has no zip_open"},
        {ZipLibrary::soname, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        try {
            const ZipFunctions f = ZipLibrary::load(c.soname);
            EXPECT_EQ(c.error, "");
            EXPECT_TRUE(f.zip_open && f.zip_fread && f.zip_fclose);
        } catch (const RuntimeLibraryError& error) {
            ASSERT_NE(c.error, "");
            EXPECT_EQ(std::string(error.what()).substr(0, c.error.size()), c.error) << error.what();
        }
    }
}

}  // namespace
}  // namespace zorvy::update
