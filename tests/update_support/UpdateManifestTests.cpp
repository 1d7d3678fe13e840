/*
 * Pins down version comparison, manifest decoding, encoding and validation, the address of the
 * update check, and the wording of errors. The larger tests are tables run by one loop that
 * streams the row's input or name into the failure text, so a new rule usually needs just a new
 * row. Validation rows begin with a valid manifest, change it, and check it against an installed
 * version 1.2, build 5. Messages are compared in full, so rewording one in the library means
 * changing it here too.
 */
#include "update_support/UpdateEndpoint.h"
#include "update_support/UpdateManifest.h"
#include "update_support/UpdateSupportError.h"
#include "update_support/UpdateVersion.h"

#include "UpdateErrorCapture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zorvy::update;
using zorvy::update::testing::updateErrorDescription;

namespace {

// Sixteen hex digits repeated four times give the required 64. They are in lower case because
// validation is expected to return that form.
const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Positional initialisation ties these values to the field order of UpdateManifest, so reordering
// the fields there breaks this line. Version 1.3 is above the 1.2 that validateError assumes,
// which lets a test break one rule at a time.
UpdateManifest validManifest() {
    return {true, "1.3", "7", "https://downloads.example.com/Zorvy.zip", digest, 1000, "Notes", "14"};
}

// Takes the manifest by value because validate rewrites fields when it succeeds, and the caller's
// copy must stay as it was. An accepted manifest gives an empty string, which the valid rows of
// the rule table rely on.
std::string validateError(UpdateManifest m, const std::string& version = "1.2", const std::string& build = "5") {
    return updateErrorDescription(UpdateSupportError::Kind::invalidManifest, [&] { m.validate(version, build); });
}

}  // namespace

TEST(UpdateVersion, NumericDottedForm) {
    // The limits lie between neighbouring rows: four components pass and five fail, 18 digits in a
    // component pass and 19 fail. An empty component is refused at the start, in the middle and at
    // the end.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"1", true}, {"1.2.3.4", true}, {"123456789012345678", true}, {"0.0", true},
        {"1.2.3.4.5", false}, {"", false}, {"1..2", false}, {".1", false}, {"1.", false},
        {"1a", false}, {"1 .2", false}, {" 1", false}, {"1234567890123456789", false},
        {"\xD9\xA1", false},  // ARABIC-INDIC DIGIT ONE
    };
    for (const auto& c : cases) EXPECT_EQ(UpdateVersion::isNumericDotted(c.text), c.valid) << c.text;
}

TEST(UpdateVersion, CompareAndIsNewer) {
    using R = ComparisonResult;
    // Components compare as numbers from the left, and missing ones count as zero: "1.10" beats
    // "1.9" because 10 > 9, while "1.2" equals "1.2.0". 184467440737095516160 is ten times 2 to
    // the 64th, so wrapping 64-bit arithmetic would turn it into 0 and call it the smaller. The
    // last two rows show that compare also accepts text isNumericDotted refuses.
    struct Case {
        const char* lhs;
        const char* rhs;
        R result;
    } cases[] = {
        {"1.2", "1.2.0", R::same},
        {"1.10", "1.9", R::descending},
        {"2", "10", R::ascending},
        {"1", "1.0.0.1", R::ascending},
        {"01", "1", R::same},
        // Digit runs far beyond 64 bits compare without overflow.
        {"99999999999999999999999999", "100000000000000000000000000", R::ascending},
        {"184467440737095516160", "18446744073709551615", R::descending},
        {"1.0b", "1.0B", R::same},
        {"", "0", R::ascending},
    };
    for (const auto& c : cases) EXPECT_EQ(UpdateVersion::compare(c.lhs, c.rhs), c.result) << c.lhs << " vs " << c.rhs;

    // The first pair is the candidate, the second the one it is measured against. The build
    // decides only between equal versions, so 1.3 build 1 is newer than 1.2 build 9.
    EXPECT_TRUE(UpdateVersion::isNewer("1.2", "5", "1.2", "4"));
    EXPECT_FALSE(UpdateVersion::isNewer("1.2", "5", "1.3", "1"));
    EXPECT_TRUE(UpdateVersion::isNewer("1.3", "1", "1.2", "9"));
    EXPECT_FALSE(UpdateVersion::isNewer("1.2", "5", "1.2", "5"));
    // Numeric equality is enough to be "not newer": 1.2.0 equals 1.2 and build 5 equals 5.0,
    // although the texts differ.
    EXPECT_FALSE(UpdateVersion::isNewer("1.2.0", "5", "1.2", "5.0"));
}

TEST(UpdateManifest, DecodesAndEncodes) {
    // The raw string is closed and reopened around digest to splice it in. The build arrives as a
    // JSON number and must become text, and the unknown key "extra" must not make decoding fail.
    auto m = UpdateManifest::decode(R"({"update_available":true,"latest_version":"1.3","latest_build":42,
        "download_url":"https://downloads.example.com/Zorvy.zip","sha256":")" + digest + R"(",
        "size_bytes":1000,"release_notes":"Notes","minimum_system_version":"14","extra":[1]})");
    EXPECT_EQ(m.latestBuild, "42");
    EXPECT_EQ(m.sizeBytes, 1000u);
    EXPECT_TRUE(m.updateAvailable);
    // Compared byte for byte, so the key order, the absence of spaces and the build written as a
    // string are all part of the expected form.
    EXPECT_EQ(m.encode(),
              R"({"update_available":true,"latest_version":"1.3","latest_build":"42","download_url":"https://downloads.example.com/Zorvy.zip","sha256":")" +
                  digest + R"(","size_bytes":1000,"release_notes":"Notes","minimum_system_version":"14"})");
    EXPECT_EQ(UpdateManifest::decode(m.encode()), m);
}

TEST(UpdateManifest, DecodingFailures) {
    // Leaves out the braces and latest_build, so that a row can add its own value for that key and
    // close the object.
    const std::string base = R"("update_available":true,"latest_version":"1.3","download_url":"https://x.example/a.zip",)"
                             R"("sha256":"s","size_bytes":1,"release_notes":"","minimum_system_version":"14")";
    using K = UpdateDecodingError::Kind;
    // A missing latest_build is reported as a type mismatch, just like a wrong type, whereas a
    // missing update_available is keyNotFound. The row holding only latest_version and
    // latest_build lacks several keys, so it also fixes which one is reported first.
    struct Case {
        std::string json;
        K kind;
        std::string debug;
    } cases[] = {
        {"{" + base + R"(,"latest_build":-1})", K::typeMismatch, "latest_build must be a string or non-negative integer"},
        {"{" + base + R"(,"latest_build":1.5})", K::typeMismatch, "latest_build must be a string or non-negative integer"},
        {"{" + base + R"(,"latest_build":true})", K::typeMismatch, "latest_build must be a string or non-negative integer"},
        {"{" + base + R"(,"latest_build":null})", K::typeMismatch, "latest_build must be a string or non-negative integer"},
        {"{" + base + "}", K::typeMismatch, "latest_build must be a string or non-negative integer"},
        {R"({"latest_version":"1","latest_build":"1"})", K::keyNotFound, "No value associated with key \"update_available\"."},
        {R"({"update_available":"yes"})", K::typeMismatch, "Expected to decode Bool for key \"update_available\"."},
        {"not json", K::dataCorrupted, "The given data was not valid JSON."},
    };
    for (const auto& c : cases) {
        // Input that decodes after all reaches ADD_FAILURE. An exception of another type is not
        // caught here and fails the whole test.
        try {
            UpdateManifest::decode(c.json);
            ADD_FAILURE() << c.json;
        } catch (const UpdateDecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.json;
            EXPECT_EQ(e.debugDescription(), c.debug) << c.json;
        }
    }
    // The custom mismatch names the key in its coding path.
    try {
        UpdateManifest::decode("{" + base + R"(,"latest_build":-1})");
    } catch (const UpdateDecodingError& e) {
        EXPECT_EQ(e.codingPath(), std::vector<std::string>{"latest_build"});
    }
    // A negative size fails in decoding, not in validation.
    std::string negative = "{" + base + R"(,"latest_build":"1"})";
    // The 14 characters replaced are the quoted key (12), the colon and the digit 1.
    negative.replace(negative.find("\"size_bytes\":1"), 14, "\"size_bytes\":-1");
    EXPECT_THROW(UpdateManifest::decode(negative), UpdateDecodingError);
}

TEST(UpdateManifest, ValidationRules) {
    const std::string prefix = "The update information is invalid: ";
    // Each change starts from a valid manifest, so the expected detail belongs to the altered
    // field alone. Limits are tested on both sides: 8589934592 is 8 times 2 to the 30th and
    // passes, one byte more fails. Build "0.1" passes where "0.0" fails, since one non-zero
    // component makes it positive. The last row shows that an older version is accepted when no
    // update is offered.
    struct Case {
        const char* name;
        std::function<void(UpdateManifest&)> change;
        std::string detail;  // empty: valid
    } cases[] = {
        {"valid", [](UpdateManifest&) {}, ""},
        {"blank version", [](UpdateManifest& m) { m.latestVersion = " \n"; }, "latest_version is empty"},
        {"letter version", [](UpdateManifest& m) { m.latestVersion = "1.3b"; }, "latest_version is not a numeric dotted version"},
        {"zero build", [](UpdateManifest& m) { m.latestBuild = "0.0"; }, "latest_build is not a positive numeric build"},
        {"build 0.1", [](UpdateManifest& m) { m.latestBuild = "0.1"; }, ""},
        {"http", [](UpdateManifest& m) { m.downloadURL = "http://x.example/a.zip"; }, "download_url must be an HTTPS URL"},
        {"capital scheme", [](UpdateManifest& m) { m.downloadURL = "HTTPS://x.example/a.zip"; }, ""},
        {"user", [](UpdateManifest& m) { m.downloadURL = "https://me@x.example/a.zip"; }, "download_url must be an HTTPS URL"},
        {"password", [](UpdateManifest& m) { m.downloadURL = "https://me:pw@x.example/a.zip"; }, "download_url must be an HTTPS URL"},
        {"no host", [](UpdateManifest& m) { m.downloadURL = "https:///a.zip"; }, "download_url must be an HTTPS URL"},
        {"63 hex", [](UpdateManifest& m) { m.sha256 = digest.substr(1); }, "sha256 must contain exactly 64 hexadecimal characters"},
        {"65 hex", [](UpdateManifest& m) { m.sha256 = digest + "a"; }, "sha256 must contain exactly 64 hexadecimal characters"},
        {"letter g", [](UpdateManifest& m) { m.sha256 = "g" + digest.substr(1); }, "sha256 must contain exactly 64 hexadecimal characters"},
        {"size 0", [](UpdateManifest& m) { m.sizeBytes = 0; }, "size_bytes is outside the supported range"},
        {"size 1", [](UpdateManifest& m) { m.sizeBytes = 1; }, ""},
        {"size 8 GiB", [](UpdateManifest& m) { m.sizeBytes = 8589934592ull; }, ""},
        {"size above", [](UpdateManifest& m) { m.sizeBytes = 8589934593ull; }, "size_bytes is outside the supported range"},
        {"minimum 14.0.1", [](UpdateManifest& m) { m.minimumSystemVersion = "14.0.1"; }, ""},
        {"minimum named", [](UpdateManifest& m) { m.minimumSystemVersion = "Linux 6"; }, "minimum_system_version is not a numeric dotted version"},
        {"not newer", [](UpdateManifest& m) { m.latestVersion = "1.2"; m.latestBuild = "5"; }, "the advertised version/build is not newer than the installed app"},
        {"older but none offered", [](UpdateManifest& m) { m.updateAvailable = false; m.latestVersion = "0.9"; }, ""},
    };
    for (const auto& c : cases) {
        // A fresh manifest for each row keeps one row's change from reaching the next.
        UpdateManifest m = validManifest();
        c.change(m);
        EXPECT_EQ(validateError(m), c.detail.empty() ? "" : prefix + c.detail) << c.name;
    }
}

TEST(UpdateManifest, ValidationNormalisesTheCheckedValues) {
    UpdateManifest m = validManifest();
    m.latestVersion = "  1.3\n";
    m.latestBuild = "\t7 ";
    m.minimumSystemVersion = " 14 ";
    // Mixed case and surrounding white space around the same 64 digits, so the result must equal
    // digest once trimmed and lowered.
    m.sha256 = "  " + std::string("0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789ABCDEF") + "\n";
    // The copy has the same untidy fields plus a size that is refused. It shows that validate
    // stores its tidied values only when every rule has passed.
    UpdateManifest failing = m;
    failing.sizeBytes = 0;
    EXPECT_THROW(failing.validate("1.2", "5"), UpdateSupportError);
    EXPECT_EQ(failing.latestVersion, "  1.3\n");  // untouched on failure

    m.validate("1.2", "5");
    EXPECT_EQ(m.latestVersion, "1.3");
    EXPECT_EQ(m.latestBuild, "7");
    EXPECT_EQ(m.minimumSystemVersion, "14");
    EXPECT_EQ(m.sha256, digest);
    EXPECT_EQ(UpdateManifest::normalizedSHA256(" \n" + digest + "\t"), digest);
    // Dropping two digits leaves 62, and a wrong length gives no value instead of an exception.
    EXPECT_EQ(UpdateManifest::normalizedSHA256(digest.substr(2)), std::nullopt);
}

TEST(UpdateEndpoint, BuildsTheCheckAddress) {
    // The architecture depends on the machine running the test, so it is asked for and not written
    // out.
    const std::string arch = UpdateEndpoint::architectureName();
    EXPECT_EQ(UpdateEndpoint::url("1.4.2", "57", "https://updates.example.com/update/"),
              "https://updates.example.com/update/?version=1.4.2&build=57&platform=linux&arch=" + arch);
    // Values go in unchanged, percent-encoded; an old query is replaced.
    EXPECT_EQ(UpdateEndpoint::url("1 &2", "x", "https://updates.example.com/update/?old=1"),
              "https://updates.example.com/update/?version=1+%262&build=x&platform=linux&arch=" + arch);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test that leaves the platform and architecture open.
    EXPECT_EQ(UpdateEndpoint::url("1", "1").rfind(UpdateEndpoint::defaultBaseAddress() + "?version=1&build=1", 0), 0u);
    try {
        UpdateEndpoint::url("1", "1", "not an address");
        ADD_FAILURE();
    } catch (const UpdateSupportError& e) {
        EXPECT_EQ(e.errorDescription(), "The update information is invalid: the update endpoint could not be constructed");
    }
}

TEST(UpdateSupportError, DescriptionsHaveTheirPrefixes) {
    EXPECT_EQ(UpdateSupportError::invalidBundle("x").errorDescription(), "The downloaded app is invalid: x");
    EXPECT_EQ(UpdateSupportError::signature("x").errorDescription(),
              "The downloaded app failed code-signature validation: x");
    EXPECT_EQ(UpdateSupportError::health("x").errorDescription(), "The update health check is invalid: x");
    // what() must carry the same prefixed text, because callers that catch std::exception see
    // nothing else.
    EXPECT_STREQ(UpdateSupportError::health("x").what(), "The update health check is invalid: x");
}
