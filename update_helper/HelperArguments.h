#pragma once
// The update helper's command line: nine flag/value pairs, checked before any file is
// touched.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorvy {
class Environment;
}

namespace zorvy::update {

struct HelperArguments {
    pid_t parentPID = 0;                  // the application instance that is quitting; > 1
    std::filesystem::path currentApp;     // the installed bundle
    std::filesystem::path replacementApp; // the new bundle, inside one work folder of the update work root
    std::filesystem::path backupApp;      // directly inside the restricted backup folder
    std::string oldVersion;
    std::string oldBuild;
    std::string expectedVersion;
    std::string expectedBuild;
    std::filesystem::path failureMarker;  // always the fixed failure file

    // Parses the whole argument vector (element 0, the program path, is not read). Paths
    // are absolute and standardised. Throws HelperError for every rule; file-system errors
    // (std::filesystem::filesystem_error) pass through. Creates nothing except the
    // Application Support folder when it is missing.
    static HelperArguments parse(const std::vector<std::string>& arguments, const Environment& env);

    // The fixed failure-file location, standardised.
    static std::filesystem::path expectedFailureMarkerURL(const Environment& env);

    // The update's own work folder: the direct child of the update work root that holds
    // `replacementApp`. This, and nothing above it, is deleted after a healthy update.
    std::filesystem::path replacementWorkFolder(const Environment& env) const;
};

}  // namespace zorvy::update
