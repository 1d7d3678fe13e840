// The memory and thermal checks before a load, against a scripted /proc/meminfo and a fake
// sysfs tree, with fake tools on the PATH.
#include "TestSupport.h"
#include "common/Environment.h"
#include "model/LocalModelService.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace zorvy::testing {
namespace {

class ResourceChecksTest : public ::testing::Test {
protected:
    ResourceChecksTest() {
        env.set("PATH", tools.path().string());
    }

    // /proc/meminfo as `memory`, and a `cat` on the PATH that answers anything with `limits`,
    // logging every run: the check runs no tool, so it never runs.
    void memoryInfo(const std::string& memory, const std::string& limits = "") {
        env.setMemoryInfo(memory);
        const std::string script = "#!/bin/sh\necho \"$1\" >> '" + (tools / "runs").string() + "'\nprintf '" +
                                   limits + "'\n";
        writeFile(tools / "cat", script);
        ::chmod((tools / "cat").c_str(), 0755);
    }

    // A cooling device of the fake sysfs tree.
    void coolingDevice(int index, const std::string& type, const std::string& current, const std::string& maximum) {
        const auto device = sysfs.path() / "class" / "thermal" / ("cooling_device" + std::to_string(index));
        std::filesystem::create_directories(device);
        writeFile(device / "type", type + "\n");
        writeFile(device / "cur_state", current + "\n");
        writeFile(device / "max_state", maximum + "\n");
    }
    // The frequency files of a cool processor capped by a power profile to a third of its speed.
    void powerSaverCap() {
        const auto cpufreq = sysfs.path() / "devices" / "system" / "cpu" / "cpu0" / "cpufreq";
        std::filesystem::create_directories(cpufreq);
        writeFile(cpufreq / "scaling_max_freq", "1000000\n");
        writeFile(cpufreq / "cpuinfo_max_freq", "3000000\n");
    }

    std::string checkMessage() {
        try {
            LocalModelService::checkResources(env, sysfs.path());
            return "";
        } catch (const ModelUnavailableError& error) {
            return error.message();
        }
    }

    TempDir tools;
    TempDir sysfs;
    FakeEnvironment env;
};

const std::string kMemoryMessage = "Not enough free memory to load the local model safely";
const std::string kHotMessage = "The computer is too hot. Let it cool before using the model";

TEST_F(ResourceChecksTest, MemoryThresholdAndAnswerForms) {
    struct Row {
        const char* memory;
        std::string expected;
    };
    const Row rows[] = {
        {"MemTotal:       1000 kB\nMemFree: 1 kB\nMemAvailable:    200 kB\n", ""},
        {"MemTotal: 1000 kB\nMemAvailable: 199 kB\n", kMemoryMessage},
        {"no such lines\n", ""},
        {"MemTotal: 1000 kB\nMemAvailable: 99999999999999999999999 kB\n", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.memory);
        memoryInfo(row.memory);
        EXPECT_EQ(checkMessage(), row.expected);
    }
}

TEST_F(ResourceChecksTest, HeatIsTheProcessorCoolingStateNotAPowerCap) {
    memoryInfo("MemTotal:1000 kB\nMemAvailable:450 kB\n", "1000000\\n3000000\\n");
    powerSaverCap();
    EXPECT_EQ(checkMessage(), "");  // no cooling device at all
    EXPECT_EQ(LocalModelService::thermalSpeedLimitPercent(sysfs.path()), std::nullopt);

    struct Row {
        const char* type;
        const char* current;
        const char* maximum;
        std::optional<int> limit;
    };
    const Row rows[] = {
        {"Processor", "0", "10", 100},        // cool, however low the frequency ceiling
        {"Processor", "2", "10", 80},         // the threshold itself passes
        {"Processor", "3", "10", 70},         // throttled by heat
        {"cpufreq-cpu0", "1", "2", 50},
        {"Processor", "12", "10", 0},         // a state past the maximum counts as the maximum
        {"Fan", "5", "5", std::nullopt},      // not a processor device
        {"Processor", "1", "0", std::nullopt},
        {"Processor", "warm", "10", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.current + "/" + row.maximum);
        std::filesystem::remove_all(sysfs.path() / "class");
        coolingDevice(0, row.type, row.current, row.maximum);
        EXPECT_EQ(LocalModelService::thermalSpeedLimitPercent(sysfs.path()), row.limit);
        EXPECT_EQ(checkMessage(), row.limit && *row.limit < 80 ? kHotMessage : "");
    }

    // The lowest limit of several processor devices counts.
    std::filesystem::remove_all(sysfs.path() / "class");
    coolingDevice(0, "Processor", "0", "10");
    coolingDevice(1, "Processor", "5", "10");
    coolingDevice(2, "LCD", "0", "7");
    EXPECT_EQ(LocalModelService::thermalSpeedLimitPercent(sysfs.path()), 50);
    EXPECT_EQ(checkMessage(), kHotMessage);
}

// The check runs before the first reply after a model is picked, so it reads in-process and
// starts no tool.
TEST_F(ResourceChecksTest, MemoryRefusalComesFirstAndNoToolRuns) {
    memoryInfo("MemTotal: 1000 kB\nMemAvailable: 10 kB\n");
    coolingDevice(0, "Processor", "10", "10");
    EXPECT_EQ(checkMessage(), kMemoryMessage);
    memoryInfo("MemTotal: 1000 kB\nMemAvailable: 900 kB\n");
    EXPECT_EQ(checkMessage(), kHotMessage);
    EXPECT_FALSE(std::filesystem::exists(tools / "runs"));
}

TEST_F(ResourceChecksTest, MissingToolsPass) {
    EXPECT_EQ(checkMessage(), "");
    EXPECT_EQ(LocalModelService::runCommand({"no-such-tool-here"}, 10, env), "");
}

TEST_F(ResourceChecksTest, OutputIsReadWhileTheToolRunsAndSlowToolsAreStopped) {
    writeFile(tools / "chatty", "#!/bin/sh\n/usr/bin/head -c 300000 /dev/zero | /usr/bin/tr '\\0' 'a'\n");
    ::chmod((tools / "chatty").c_str(), 0755);
    EXPECT_EQ(LocalModelService::runCommand({"chatty"}, 10, env).size(), 300000u);

    // The tool writes at once and then never ends on its own: the call returns only because it
    // stopped the tool (else the suite's hang guard ends it), keeping what was written. Five
    // seconds is ample for a shell's first line however busy the machine is.
    writeFile(tools / "stuck", "#!/bin/sh\nprintf 'partial'\nexec /bin/sleep 3600\n");
    ::chmod((tools / "stuck").c_str(), 0755);
    EXPECT_EQ(LocalModelService::runCommand({"stuck"}, 5, env), "partial");

    writeFile(tools / "binary", "#!/bin/sh\nprintf '\\377\\376'\n");
    ::chmod((tools / "binary").c_str(), 0755);
    EXPECT_EQ(LocalModelService::runCommand({"binary"}, 10, env), "");
}

}  // namespace
}  // namespace zorvy::testing
