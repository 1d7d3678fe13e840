#pragma once
// The few words of the product's own texts that name the Apple platform, and what this
// platform says instead. Every user- or model-facing text that names the machine or the
// inference runtime passes through `platformWording` once, where the text is defined; all
// other texts are used exactly as written.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace zorvy {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 49> kPlatformWording = {{
    {"Zorvy AI for Mac", "Zorvy AI for Linux"},
    {"opens in Pages on your Mac", "opens in LibreOffice Writer on your computer"},
    {"opens in Numbers on your Mac", "opens in LibreOffice Calc on your computer"},
    {"opens in Keynote on your Mac", "opens in LibreOffice Impress on your computer"},
    {"on your Mac", "on your computer"},
    {"opens in Preview", "opens in an image viewer"},
    {"the macOS Keychain", "the Zorvy AI credential file"},
    {"in macOS Keychain", "in the Zorvy AI credential file"},
    {"macOS Keychain", "The Zorvy AI credential file"},
    {"Mac User", "Linux User"},
    {"complete MLX model", "complete GGUF model"},
    {"Launch Services could not open the app", "the app could not be launched"},
    {"native macOS", "native Linux"},
    {"OS: macOS", "OS: Linux"},
    {"the user's Mac", "the user's computer"},
    {"/Users/me/", "/home/me/"},
    {"macOS may not provide it", "the tool enforces the limit itself"},
    {"a Mac notification", "a desktop notification"},
    {"Enable them in System Settings", "Start a desktop notification service"},
    {"macOS OCR", "on-device OCR"},
    {"this Mac", "this computer"},
    {"the Mac's Apple Calendar", "the local calendar"},
    {"to Apple Calendar", "to the local calendar"},
    {"in Apple Calendar", "in the local calendar"},
    {"from Apple Calendar", "from the local calendar"},
    {"use Apple Calendar", "use the local calendar"},
    {"Enable Zorvy AI in System Settings \u2192 Privacy & Security \u2192 Calendars.",
     "Turn on the calendar in Zorvy AI's settings."},
    {"The Mac", "The computer"},
    {"the Mac", "the computer"},
    {"user's\nMac", "user's\ncomputer"},
    {"MLX", "llama.cpp"},
    {"your Mac", "your computer"},
    {"Mac apps", "Local apps"},
    {"Show in Finder", "Show in File Manager"},
    {"Open in Finder", "Open in File Manager"},
    {"Finder", "file manager"},
    {"System Settings", "system settings"},
    {"\u2318,", "Ctrl+,"},
    {"libtdjson.dylib", "libtdjson.so"},
    {"This Mac", "This computer"},
    {" of unified memory", " of memory"},
    {"a local Mac capability", "a local capability of this computer"},
    {"macOS Calendar", "Local calendar"},
    {"Apple Calendar", "Local calendar"},
    {"inside Application Support", "inside the Zorvy AI data folder"},
    {"This update requires macOS ", "This update requires glibc "},
    // The iWork formats are refused here: the model is not offered them.
    {"; .pages is also accepted on macOS", ""},
    {"; .numbers is also accepted on macOS", ""},
    {"; .key is also accepted on macOS", ""},
}};

// `text` with every phrase of the table replaced, in table order.
inline std::string platformWording(std::string_view text) {
    std::string result(text);
    for (const auto& [from, to] : kPlatformWording) {
        std::string::size_type at = 0;
        while ((at = result.find(from, at)) != std::string::npos) {
            result.replace(at, from.size(), to);
            at += to.size();
        }
    }
    return result;
}

}  // namespace zorvy
