// The real environment's machine id (/etc/machine-id, else D-Bus's copy) and memory report.
#include "TestSupport.h"
#include "common/Environment.h"

#include <gtest/gtest.h>

namespace zorvy::testing {
namespace {

TEST(ProcessEnvironment, MachineIdIsTheFirstFileWithAnId) {
    EXPECT_EQ(ProcessEnvironment::machineIdFiles(),
              (std::vector<std::filesystem::path>{"/etc/machine-id", "/var/lib/dbus/machine-id"}));

    TempDir temp;
    const auto etc = temp / "etc-machine-id";
    const auto dbus = temp / "dbus-machine-id";
    const auto missing = temp / "missing";
    writeFile(dbus, "  0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(ProcessEnvironment::machineIdFrom({missing, dbus}), "0123456789abcdef0123456789abcdef");
    writeFile(etc, "\n");  // present but empty: the next file counts
    EXPECT_EQ(ProcessEnvironment::machineIdFrom({etc, dbus}), "0123456789abcdef0123456789abcdef");
    writeFile(etc, "fedcba9876543210fedcba9876543210\n");
    EXPECT_EQ(ProcessEnvironment::machineIdFrom({etc, dbus}), "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(ProcessEnvironment::machineIdFrom({missing}), std::nullopt);
}

// The memory report is read in-process, whole: the model's memory check reads both lines.
TEST(ProcessEnvironment, MemoryInfoIsThisMachinesWholeReport) {
    const auto text = ProcessEnvironment().memoryInfo();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("MemTotal:", 0), 0u);
    EXPECT_NE(text->find("\nMemAvailable:"), std::string::npos);
    EXPECT_EQ(text->back(), '\n');
}

}  // namespace
}  // namespace zorvy::testing
