// The memory and CPU-limit checks before a load, against fake tools on the PATH.
#include "TestSupport.h"
#include "common/Environment.h"
#include "model/LocalModelService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zorvy::testing {
namespace {

class ResourceChecksTest : public ::testing::Test {
protected:
    ResourceChecksTest() {
        env.set("PATH", tools.path().string());
    }

    // A `cat` that answers /proc/meminfo with `memory` and the two frequency files with
    // `limits`, logging every run.
    void fakeCat(const std::string& memory, const std::string& limits) {
        const std::string script = "#!/bin/sh\necho \"$1\" >> '" + (tools / "runs").string() +
                                   "'\nif [ \"$1\" = /proc/meminfo ]; then printf '" + memory +
                                   "'; else printf '" + limits + "'; fi\n";
        writeFile(tools / "cat", script);
        ::chmod((tools / "cat").c_str(), 0755);
    }

    std::string checkMessage() {
        try {
            LocalModelService::checkResources(env);
            return "";
        } catch (const ModelUnavailableError& error) {
            return error.message();
        }
    }

    TempDir tools;
    FakeEnvironment env;
};

const std::string kMemoryMessage = "Not enough free memory to load the local model safely";
const std::string kHotMessage = "The computer is too hot. Let it cool before using the model";

TEST_F(ResourceChecksTest, ThresholdsAndAnswerForms) {
    struct Row {
        const char* memory;
        const char* limits;
        std::string expected;
    };
    const Row rows[] = {
        {"MemTotal:       1000 kB\\nMemFree: 1 kB\\nMemAvailable:    200 kB\\n", "800\\n1000\\n", ""},
        {"MemTotal: 1000 kB\\nMemAvailable: 199 kB\\n", "800\\n1000\\n", kMemoryMessage},
        {"MemTotal:1000 kB\\nMemAvailable:450 kB\\n", "799\\n1000\\n", kHotMessage},
        {"no such lines\\n", "garbage\\n", ""},
        {"MemTotal: 1000 kB\\nMemAvailable: 99999999999999999999999 kB\\n", "800\\n", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.memory);
        fakeCat(row.memory, row.limits);
        EXPECT_EQ(checkMessage(), row.expected);
    }
}

TEST_F(ResourceChecksTest, ThermalToolIsNotRunWhenMemoryFails) {
    fakeCat("MemTotal: 1000 kB\\nMemAvailable: 10 kB\\n", "1\\n1000\\n");
    EXPECT_EQ(checkMessage(), kMemoryMessage);
    EXPECT_EQ(readFile(tools / "runs"), "/proc/meminfo\n");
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
