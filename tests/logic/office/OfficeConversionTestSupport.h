#pragma once
// Fake soffice programs for the conversion bridge's tests: small shell scripts that take
// soffice's command line (the tenth argument is the output folder, the eleventh the source,
// the eighth the target extension) and behave as each test needs. The environment names
// the script through ZORVY_SOFFICE and keeps the temporary directory inside the test's
// folder, so every staging and temporary folder left behind can be seen.
#include "office/LibreOfficeBridge.h"

#include "TestSupport.h"
#include "common/Environment.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zorvy::office::conversiontest {

// The end of an unsupported-destination message, per family of the source.
inline const char* const kWordDestinations = "Supported destinations: docx, epub, html, odt, pdf, rtf, txt.";
inline const char* const kSpreadsheetDestinations = "Supported destinations: csv, html, ods, pdf, xls, xlsx.";
inline const char* const kPresentationDestinations = "Supported destinations: html, odp, pdf, ppt, pptx.";

// A script whose body runs with $ext, $out, $src and $stem set and $here the script's folder.
inline std::filesystem::path writeConverter(const std::filesystem::path& folder, const std::string& body,
                                            const std::string& name = "soffice") {
    std::filesystem::create_directories(folder);
    const std::filesystem::path script = folder / name;
    testing::writeFile(script, "#!/bin/sh\n"
                               "here=$(dirname \"$0\")\n"
                               "ext=\"$8\"; out=\"${10}\"; src=\"${11}\"\n"
                               "name=$(basename \"$src\"); stem=\"${name%.*}\"\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$here/arguments.txt\"\n" +
                                   body + "\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

// Settings over `env` with a short grace and no fixed program locations, so only the
// ZORVY_SOFFICE setting counts. The time limit is the hang guard: a loaded machine may be
// slow to start a shell.
inline LibreOfficeBridge::Settings fakeSettings(const Environment& env,
                                              std::chrono::milliseconds timeout = testing::kHangGuard) {
    LibreOfficeBridge::Settings settings;
    settings.environment = &env;
    settings.timeout = timeout;
    settings.grace = std::chrono::milliseconds(200);
    settings.programLocations = {};
    return settings;
}

// The names in `folder` that begin with `prefix`.
inline std::vector<std::string> namesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
}

// True while the process exists and is not a zombie.
inline bool processIsRunning(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace zorvy::office::conversiontest
