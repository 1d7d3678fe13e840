/*
 * Tests whether a candidate bundle may replace an installed one. The usual pattern is to seal two
 * bundles with the test key, alter the candidate afterwards, and compare the complete message from
 * signatureError(), where an empty string means the replacement was accepted. The message names
 * the side at fault, "the update" or "the current app", which also shows the order in which the
 * two are checked. A further test drives the signing tool as a separate process and feeds its
 * result to the same validator.
 */
#include "update_support/BundleSeal.h"
#include "update_support/UpdateCodeSignatureValidator.h"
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

// Common start of the signature errors; the part after it names the bundle and the reason.
const std::string prefix = "The downloaded app failed code-signature validation: ";

// Argument order matters: the candidate comes first and the installed app second, as in
// validateReplacement().
std::string signatureError(const fs::path& candidate, const fs::path& current) {
    return updateErrorDescription(UpdateSupportError::Kind::signature,
                                  [&] { UpdateCodeSignatureValidator::validateReplacement(candidate, current); });
}

}  // namespace

TEST(UpdateCodeSignatureValidator, AcceptsBundlesSignedWithTheTrustedKey) {
    TempDir tmp;
    BundleOptions newer;
    newer.version = "2.0";
    makeSignedBundle(tmp / "Current.app");
    makeSignedBundle(tmp / "Candidate.app", newer);
    // The target is relative to Contents and stays inside the bundle, so this link is allowed. It
    // is added after the first sealing, which is why the bundle is signed again on the next line.
    fs::create_symlink("Linux/ZorvyAI", tmp / "Candidate.app/Contents/launcher");
    signBundle(tmp / "Candidate.app", testKeyPem());
    EXPECT_EQ(signatureError(tmp / "Candidate.app", tmp / "Current.app"), "");
    // The same bundle serves as both sides, so the validator does not demand a higher version than
    // the installed one.
    EXPECT_EQ(signatureError(tmp / "Current.app", tmp / "Current.app"), "");
}

TEST(UpdateCodeSignatureValidator, RefusesWhatTheRequirementDoesNotCover) {
    TempDir tmp;
    const fs::path current = tmp / "Current.app";
    // Kept intact throughout, so a refusal in the cases that use it comes from the candidate.
    makeSignedBundle(current);

    makeBundle(tmp / "Unsigned.app");
    EXPECT_EQ(signatureError(tmp / "Unsigned.app", current), prefix + "the update: code object is not signed at all");

    // This seal is intact but made with another key. The failure is therefore reported as an unmet
    // requirement, not as an invalid signature.
    makeSignedBundle(tmp / "Other.app", {}, otherKeyPem());
    EXPECT_EQ(signatureError(tmp / "Other.app", current),
              prefix + "the update: code failed to satisfy specified code requirement(s)");
    // The requirement is the key built into this program, not the installed app's own key:
    // an installed app and an update signed alike by an untrusted key are refused.
    makeSignedBundle(tmp / "OtherCurrent.app", {}, otherKeyPem());
    EXPECT_EQ(signatureError(tmp / "Other.app", tmp / "OtherCurrent.app"),
              prefix + "the update: code failed to satisfy specified code requirement(s)");

    BundleOptions otherId;
    // Signed with the accepted key, yet refused: the requirement covers the bundle identifier as
    // well as the key.
    otherId.identifier = "ai.zorvy.other";
    makeSignedBundle(tmp / "OtherId.app", otherId);
    EXPECT_EQ(signatureError(tmp / "OtherId.app", current),
              prefix + "the update: code failed to satisfy specified code requirement(s)");

    // A broken installed app is reported before the candidate is looked at.
    makeSignedBundle(tmp / "Broken.app");
    // Rewriting a sealed file after signing breaks the seal. The candidate below is unsigned and
    // would fail by itself, so a message about the current app proves which side is checked first.
    writeFile(tmp / "Broken.app/Contents/Resources/behaviour", "hang\n");
    EXPECT_EQ(signatureError(tmp / "Unsigned.app", tmp / "Broken.app"),
              prefix + "the current app: a sealed resource is missing or invalid: Contents/Resources/behaviour");

    // A missing candidate gets a message without the "the update: " part that the other candidate
    // errors carry.
    EXPECT_EQ(signatureError(tmp / "Missing.app", current), prefix + "the code on disk could not be found");
}

TEST(UpdateCodeSignatureValidator, StrictChecksOfTheCandidate) {
    const std::string u = prefix + "the update: ";
    // Several rows could match more than one rule, and the expected text fixes which one wins.
    // Mode 04755 also differs from the sealed mode, but the setuid bit is what gets reported; a
    // folder at 0775 is likewise reported as writable by group. Mode 0600 on Info.plist breaks
    // neither of those rules and counts as a plain mismatch with the seal.
    struct Case {
        const char* name;
        // Receives the candidate's path after signing, so whatever it does is a change the seal
        // does not cover.
        std::function<void(const fs::path&)> change;
        std::string expected;
    } cases[] = {
        {"extra file", [](const fs::path& b) { writeFile(b / "Contents/Resources/extra", "x"); ::chmod((b / "Contents/Resources/extra").c_str(), 0644); },
         u + "a file was added to the sealed bundle: Contents/Resources/extra"},
        {"missing file", [](const fs::path& b) { fs::remove(b / "Contents/Resources/behaviour"); },
         u + "a sealed resource is missing or invalid: Contents/Resources/behaviour"},
        {"mode changed", [](const fs::path& b) { ::chmod((b / "Contents/Info.plist").c_str(), 0600); },
         u + "a sealed resource is missing or invalid: Contents/Info.plist"},
        {"setuid", [](const fs::path& b) { ::chmod((b / "Contents/Linux/ZorvyAI").c_str(), 04755); },
         u + "a sealed resource has the setuid or setgid bit: Contents/Linux/ZorvyAI"},
        {"group writable", [](const fs::path& b) { ::chmod((b / "Contents/Resources").c_str(), 0775); },
         u + "a sealed resource is writable by group or others: Contents/Resources"},
        {"link out", [](const fs::path& b) { fs::create_symlink("../../../elsewhere", b / "Contents/Resources/out"); },
         u + "a symbolic link points outside the bundle: Contents/Resources/out"},
        {"absolute link", [](const fs::path& b) { fs::create_symlink("/etc/passwd", b / "Contents/abs"); },
         u + "a symbolic link points outside the bundle: Contents/abs"},
        {"extra in seal folder", [](const fs::path& b) { writeFile(b / "Contents/_CodeSignature/more", "x"); },
         u + "a file was added to the sealed bundle: Contents/_CodeSignature/more"},
        {"forged seal", [](const fs::path& b) {
             // Starts from the genuine seal so that the result still parses. seal is dereferenced
             // unchecked, which relies on the fixture having written a readable one.
             auto seal = BundleSeal::parseSeal(zorvy::testing::readFile(b / "Contents/_CodeSignature/Seal.json"));
             // One manifest line is added while the old key and signature are kept. The signature
             // no longer covers the manifest, and that is reported before the entry for the
             // nonexistent file x.
             writeFile(b / "Contents/_CodeSignature/Seal.json",
                       BundleSeal::encodeSeal(seal->manifest + "entry f 0644 0 - - x\n", seal->publicKey, seal->signature));
         },
         u + "invalid signature (code or signature have been modified)"},
        {"garbled seal", [](const fs::path& b) { writeFile(b / "Contents/_CodeSignature/Seal.json", "{}"); },
         u + "the code signature is malformed or of an unsupported format"},
    };
    for (const auto& c : cases) {
        // A new folder for each row keeps one row's damage out of the next.
        TempDir tmp;
        makeSignedBundle(tmp / "Current.app");
        makeSignedBundle(tmp / "Candidate.app");
        c.change(tmp / "Candidate.app");
        EXPECT_EQ(signatureError(tmp / "Candidate.app", tmp / "Current.app"), c.expected) << c.name;
    }
}

TEST(UpdateCodeSignatureValidator, SigningToolSealsBundles) {
    TempDir tmp;
    makeSignedBundle(tmp / "Current.app");
    makeBundle(tmp / "Tool.app");
    // The single quotes keep paths with spaces as one shell argument; a path containing a single
    // quote would end the argument early.
    const std::string sign = "'" + signToolPath().string() + "' sign --key '" + testKeyFile().string() + "' '" +
                             (tmp / "Tool.app").string() + "'";
    // The validation below means nothing unless the tool succeeded, hence ASSERT.
    ASSERT_EQ(std::system(sign.c_str()), 0);
    EXPECT_EQ(signatureError(tmp / "Tool.app", tmp / "Current.app"), "");

    const std::string keygen = "'" + signToolPath().string() + "' keygen '" + (tmp / "k.pem").string() + "' '" +
                               (tmp / "k.hex").string() + "'";
    ASSERT_EQ(std::system(keygen.c_str()), 0);
    // Exactly 64 characters, so even a trailing line break would fail.
    EXPECT_EQ(zorvy::testing::readFile(tmp / "k.hex").size(), 64u);
    // The mask limits the comparison to the nine permission bits, which must come to 0600.
    EXPECT_EQ(fs::status(tmp / "k.pem").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Signs a bundle that already has a seal. The new seal replaces the old one and is valid in
    // itself, so the refusal is about the unknown key and not about a modified bundle.
    const std::string resign = "'" + signToolPath().string() + "' sign --key '" + (tmp / "k.pem").string() + "' '" +
                               (tmp / "Tool.app").string() + "'";
    ASSERT_EQ(std::system(resign.c_str()), 0);
    EXPECT_EQ(signatureError(tmp / "Tool.app", tmp / "Current.app"),
              prefix + "the update: code failed to satisfy specified code requirement(s)");
}

TEST(UpdateCodeSignatureValidator, StatusTexts) {
    // A code without its own text falls back to a generic message containing the number.
    EXPECT_EQ(UpdateCodeSignatureValidator::statusDescription(-1), "Security error -1");
    EXPECT_EQ(UpdateCodeSignatureValidator::statusDescription(UpdateCodeSignatureValidator::statusNoTrustedKey),
              "no trusted update signing key is built into this program");
}
