#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

// Pins the time zone for the whole test process before any test runs (CTest sets TZ; a
// direct run gets the same zone).
int main(int argc, char** argv) {
    if (!std::getenv("TZ")) setenv("TZ", "Asia/Tashkent", 1);
    tzset();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
