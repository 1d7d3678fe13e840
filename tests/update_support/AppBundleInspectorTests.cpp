/*
 * Runs the property list parser on literal documents, then the bundle inspector on app folders
 * built in temporary directories. Refusals go through inspectError(), which turns an
 * UpdateSupportError into its message and gives an empty string when the inspection passes. Other
 * exception types pass through that helper, so the tests expect them with EXPECT_THROW. The
 * messages are compared as whole strings, and several cases break more than one rule at once to
 * fix which rule is reported first.
 */
#include "update_support/AppBundleInspector.h"
#include "update_support/PropertyList.h"
#include "update_support/UpdateEndpoint.h"
#include "update_support/UpdateSupportError.h"

#include "BundleFixture.h"
#include "TestSupport.h"
#include "UpdateErrorCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace zorvy::update;
using namespace zorvy::update::testing;
namespace fs = std::filesystem;
using zorvy::testing::TempDir;
using zorvy::testing::writeFile;

namespace {

// ValidBundle compares this with the name read from the fixture's ELF file, so the fixture app
// must be built for the same processor as the tests.
const std::string arch = UpdateEndpoint::architectureName();

// The body is pasted in unescaped, so callers pass finished XML, usually a chain of entry()
// results.
std::string plistWith(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}
// The value is a whole element, not bare text. That lets a case supply the wrong type, such as
// <integer>1</integer> where a string is required.
std::string entry(const std::string& key, const std::string& value) {
    return "<key>" + key + "</key>" + value;
}
// Supplies the five keys the inspector looks at, with values that match the defaults of
// inspectError(). Only the version element can be swapped.
std::string standardKeys(const std::string& versionValue = "<string>1.0</string>") {
    return entry("CFBundleIdentifier", "<string>ai.zorvy.mac</string>") +
           entry("CFBundleShortVersionString", versionValue) + entry("CFBundleVersion", "<string>1</string>") +
           entry("CFBundleExecutable", "<string>ZorvyAI</string>") +
           entry("CFBundlePackageType", "<string>APPL</string>");
}

// An empty result means the bundle passed; the metadata is dropped. The defaults agree with an
// unmodified fixture bundle, so a test overrides just the argument it is about. Passing
// std::nullopt as the architecture turns the processor check off.
std::string inspectError(const fs::path& bundle, const std::string& version = "1.0", const std::string& build = "1",
                         const std::optional<std::string>& architecture = arch) {
    return updateErrorDescription(UpdateSupportError::Kind::invalidBundle, [&] {
        AppBundleInspector::inspect(bundle, "ai.zorvy.mac", version, build, architecture);
    });
}

}  // namespace

TEST(PropertyList, ReadsXmlPropertyLists) {
    // The Name value mixes a named entity, a numeric reference and a CDATA section, so the parser
    // has to join text from several sources. &#x263A; becomes the UTF-8 bytes E2 98 BA, and <raw>
    // inside CDATA must stay text instead of opening a tag.
    auto v = PropertyList::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- comment -->
<dict>
  <key>Name</key><string>A &amp; B &#x263A; <![CDATA[<raw>]]></string>
  <key>Empty</key><string/>
  <key>Count</key><integer>-42</integer>
  <key>Ratio</key><real>1.5</real>
  <key>On</key><true/>
  <key>List</key><array><false/><data>aGk=</data><date>2024-01-01T00:00:00Z</date></array>
  <key>Nested</key><dict/>
</dict>
</plist>)");
    // ASSERT ends the test here on a wrong root type, because the lookups below dereference what
    // find() returns.
    ASSERT_EQ(v.type, PropertyListValue::Type::dictionary);
    EXPECT_EQ(v.find("Name")->text, "A & B \xE2\x98\xBA <raw>");
    // A self-closing string is a present but empty value, not a missing one.
    EXPECT_EQ(*v.find("Empty")->stringValue(), "");
    EXPECT_EQ(v.find("Count")->integer, -42);
    EXPECT_EQ(v.find("Ratio")->real, 1.5);
    EXPECT_TRUE(v.find("On")->boolean);
    // The size must be settled before element 1 is indexed.
    ASSERT_EQ(v.find("List")->array.size(), 3u);
    // Data elements are base64-decoded into the text field: aGk= gives the two bytes "hi".
    EXPECT_EQ(v.find("List")->array[1].text, "hi");
    EXPECT_EQ(v.find("Nested")->type, PropertyListValue::Type::dictionary);

    // In order: no input, a binary property list header, a key with no value, a wrong closing tag,
    // trailing characters after a number, a second root element and an undefined entity.
    for (const char* bad : {"", "bplist00", "<plist><dict><key>a</key></dict></plist>", "<plist><string>x</plist>",
                            "<plist><integer>12a</integer></plist>", "<plist><dict/></plist><extra/>",
                            "<plist><string>&bogus;</string></plist>"})
        EXPECT_THROW(PropertyList::parse(bad), PropertyListError) << bad;
}

TEST(AppBundleInspector, AcceptsAValidBundle) {
    TempDir tmp;
    // The capital .APP shows that the extension is matched without regard to case.
    makeBundle(tmp / "Zorvy AI.APP");
    auto metadata = AppBundleInspector::inspect(tmp / "Zorvy AI.APP", "ai.zorvy.mac", "1.0", "1", arch);
    EXPECT_EQ(metadata, (AppBundleMetadata{"ai.zorvy.mac", "1.0", "1", "ZorvyAI"}));
    EXPECT_EQ(AppBundleInspector::elfArchitecture(fixtureAppPath()), arch);
}

TEST(AppBundleInspector, BundleShapeRules) {
    TempDir tmp;
    const std::string notBundle = "The downloaded app is invalid: the archive does not contain a regular .app bundle";
    makeBundle(tmp / "Real.app");
    // The link leads to a well-formed bundle, so the refusal can come only from its being a link.
    fs::create_directory_symlink(tmp / "Real.app", tmp / "Link.app");
    writeFile(tmp / "File.app", "x");
    fs::create_directory(tmp / "Folder");
    EXPECT_EQ(inspectError(tmp / "Link.app"), notBundle);
    EXPECT_EQ(inspectError(tmp / "File.app"), notBundle);
    EXPECT_EQ(inspectError(tmp / "Folder"), notBundle);
    // A path that does not exist is a file system error, not an invalid bundle, and inspectError()
    // lets it through.
    EXPECT_THROW(inspectError(tmp / "Missing.app"), fs::filesystem_error);
    // An empty folder with the right extension passes the shape rule and fails at the next step,
    // reading Info.plist.
    fs::create_directory(tmp / "Empty.app");
    EXPECT_EQ(inspectError(tmp / "Empty.app"), "The downloaded app is invalid: Contents/Info.plist could not be read");
}

TEST(AppBundleInspector, InfoPlistRules) {
    const std::string p = "The downloaded app is invalid: ";
    // The rows also fix the order of checks. "identity first" has a wrong identifier, version,
    // build and executable and no package type, yet the identifier is what gets reported. The two
    // build rows lack the executable and package type too, and still stop at the build.
    struct Case {
        const char* name;
        std::string plist;
        // The version the inspector is asked to find. It is compared as text: 1.4 in the bundle
        // does not satisfy 1.4.0.
        std::string version;
        std::string expected;
    } cases[] = {
        {"build as integer", plistWith(entry("CFBundleIdentifier", "<string>ai.zorvy.mac</string>") +
                                       entry("CFBundleShortVersionString", "<string>1.0</string>") +
                                       entry("CFBundleVersion", "<integer>1</integer>")),
         "1.0", p + "CFBundleVersion is missing"},
        {"empty build", plistWith(entry("CFBundleIdentifier", "<string>ai.zorvy.mac</string>") +
                                  entry("CFBundleShortVersionString", "<string>1.0</string>") +
                                  entry("CFBundleVersion", "<string></string>")),
         "1.0", p + "CFBundleVersion is missing"},
        {"array at top", "<plist><array/></plist>", "1.0", p + "Contents/Info.plist is malformed"},
        {"identity first", plistWith(entry("CFBundleIdentifier", "<string>com.other</string>") +
                                     entry("CFBundleShortVersionString", "<string>9</string>") +
                                     entry("CFBundleVersion", "<string>9</string>") +
                                     entry("CFBundleExecutable", "<string>Other</string>")),
         "1.0", p + "CFBundleIdentifier does not match ai.zorvy.mac"},
        {"exact version", plistWith(standardKeys("<string>1.4</string>")), "1.4.0",
         p + "CFBundleShortVersionString does not match the manifest"},
        {"no package type", plistWith(entry("CFBundleIdentifier", "<string>ai.zorvy.mac</string>") +
                                      entry("CFBundleShortVersionString", "<string>1.0</string>") +
                                      entry("CFBundleVersion", "<string>1</string>") +
                                      entry("CFBundleExecutable", "<string>ZorvyAI</string>")),
         "1.0", p + "CFBundlePackageType is not APPL"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        BundleOptions options;
        options.infoPlist = c.plist;
        makeBundle(tmp / "Zorvy AI.app", options);
        EXPECT_EQ(inspectError(tmp / "Zorvy AI.app", c.version), c.expected) << c.name;
    }
    TempDir tmp;
    BundleOptions options;
    // Text that cannot be parsed raises the parser's own PropertyListError, whereas a readable
    // list with an array at the top becomes an invalidBundle error.
    options.infoPlist = "this is not a property list";
    makeBundle(tmp / "Zorvy AI.app", options);
    EXPECT_THROW(inspectError(tmp / "Zorvy AI.app"), PropertyListError);

    struct SpecCase {
        // Edits default options, so one field is wrong and the rest still match.
        std::function<void(BundleOptions&)> change;
        std::string expected;
    } specCases[] = {
        {[](BundleOptions& s) { s.build = "2"; }, p + "CFBundleVersion does not match the manifest"},
        {[](BundleOptions& s) { s.executable = "ZorvyAIForMac"; }, p + "CFBundleExecutable is not ZorvyAI"},
        {[](BundleOptions& s) { s.packageType = "BNDL"; }, p + "CFBundlePackageType is not APPL"},
    };
    for (const auto& c : specCases) {
        TempDir t;
        BundleOptions s;
        c.change(s);
        makeBundle(t / "Zorvy AI.app", s);
        EXPECT_EQ(inspectError(t / "Zorvy AI.app"), c.expected);
    }
}

// The steps share one bundle, and each starts from the state the previous one left, so their order
// matters.
TEST(AppBundleInspector, ExecutableRules) {
    const std::string p = "The downloaded app is invalid: ";
    TempDir tmp;
    const fs::path app = tmp / "Zorvy AI.app";
    const fs::path exe = app / "Contents/Linux/ZorvyAI";
    makeBundle(app);

    ::chmod(exe.c_str(), 0644);
    EXPECT_EQ(inspectError(app), p + "CFBundleExecutable is not a regular executable file");
    ::chmod(exe.c_str(), 0755);

    // The real program keeps its contents and mode outside the bundle. The link target would pass
    // by itself, which leaves the link as the reason for the refusal.
    fs::rename(exe, tmp / "real-exe");
    fs::create_symlink(tmp / "real-exe", exe);
    EXPECT_EQ(inspectError(app), p + "CFBundleExecutable is not a regular executable file");
    // Removes the link and not its target, so nothing remains at the executable's path.
    fs::remove(exe);
    EXPECT_THROW(inspectError(app), fs::filesystem_error);

    // Not an ELF file of the expected processor; no check without an expected one.
    writeFile(exe, "#!/bin/sh\nexit 0\n");
    ::chmod(exe.c_str(), 0755);
    EXPECT_EQ(inspectError(app), p + "the executable does not contain " + arch);
    EXPECT_EQ(inspectError(app, "1.0", "1", std::nullopt), "");
    // From here the file is a genuine ELF program, and the last check can fail only on the
    // processor name.
    fs::copy_file(fixtureAppPath(), exe, fs::copy_options::overwrite_existing);
    // Picks whichever of the two names is not this machine's, so the mismatch occurs on both.
    const std::string other = arch == "arm64" ? "x86_64" : "arm64";
    EXPECT_EQ(inspectError(app, "1.0", "1", other), p + "the executable does not contain " + other);
}
