#include "app/desktop/LaunchAtLogin.h"

#include "common/Text.h"
#include "update_support/UpdatePaths.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace zorvy::LaunchAtLogin {
namespace fs = std::filesystem;

namespace {

fs::path configHome(const Environment& environment) {
    if (auto xdg = environment.variable("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return *xdg;
    return environment.homeDirectory() / ".config";
}

// The keys of the [Desktop Entry] group that decide whether the session starts the entry:
// each value as written (trimmed), or empty when absent.
struct StartKeys {
    std::string hidden;
    std::string gnomeEnabled;
};

StartKeys readStartKeys(std::istream& in) {
    StartKeys keys;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string trimmed = text::trimSpacesAndTabs(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (trimmed.front() == '[') {
            inMainGroup = trimmed == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = text::trimSpacesAndTabs(trimmed.substr(0, equals));
        const std::string value = text::trimSpacesAndTabs(trimmed.substr(equals + 1));
        if (key == "Hidden") keys.hidden = value;
        if (key == "X-GNOME-Autostart-enabled") keys.gnomeEnabled = value;
    }
    return keys;
}

[[noreturn]] void fail(const std::string& what, const fs::filesystem_error& error) {
    throw std::runtime_error(what + ": " + error.code().message() + ".");
}

}  // namespace

fs::path entryFile(const Environment& environment) { return configHome(environment) / "autostart" / entryFileName; }

bool isEnabled(const Environment& environment) {
    const fs::path file = entryFile(environment);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    std::ifstream in(file);
    if (!in) return false;
    const StartKeys keys = readStartKeys(in);
    if (in.bad()) return false;
    return keys.hidden != "true" && keys.gnomeEnabled != "false";
}

std::string execArgument(std::string_view argument) {
    if (argument.empty()) throw std::invalid_argument("An empty program path cannot start at login.");
    if (!text::isValidUtf8(argument)) throw std::invalid_argument("The program path is not valid UTF-8.");
    // The quoting rule of Exec, then the escapes of a string value (which a reader undoes
    // first).
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string written;
    for (const char c : quoted) {
        switch (c) {
            case '\\': written += "\\\\"; break;
            case '\n': written += "\\n"; break;
            case '\t': written += "\\t"; break;
            case '\r': written += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    throw std::invalid_argument("The program path holds a control character.");
                written += c;
        }
    }
    return written;
}

std::string desktopEntry(const fs::path& executable) {
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=Zorvy AI\n"
          << "Exec=" << execArgument(executable.string()) << "\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    return entry.str();
}

void enable(const Environment& environment, const fs::path& executable) {
    std::string entry;
    try {
        entry = desktopEntry(executable);
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(error.what());
    }
    const fs::path file = entryFile(environment);
    try {
        fs::create_directories(file.parent_path());
        update::UpdatePaths::writeFileAtomically(file, entry);
    } catch (const fs::filesystem_error& error) {
        fail("Could not add Zorvy AI to the programs started at login", error);
    }
}

void disable(const Environment& environment) {
    const fs::path file = entryFile(environment);
    try {
        fs::remove(file);
    } catch (const fs::filesystem_error& error) {
        fail("Could not remove Zorvy AI from the programs started at login", error);
    }
}

}  // namespace zorvy::LaunchAtLogin
