// Pieces of the engine that need no model: whole-character text from byte pieces, the
// recorded memory controls, the default-engine hook, the platform wording and the stream
// value types.
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "model/DefaultGenerationBackend.h"
#include "model/ModelServiceTypes.h"
#include "model/RuntimeMemoryControls.h"
#include "model/Utf8Accumulator.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

// push returns the text that is complete so far and keeps an unfinished tail for the next call, so
// the calls below depend on each other and on their order.
TEST(Utf8AccumulatorTest, HoldsBackUnfinishedSequences) {
    Utf8Accumulator text;
    EXPECT_EQ(text.push("caf\xC3"), "caf");
    // The first byte completes the held "é". The last two open a four-byte character, which comes
    // out only after two more pushes.
    EXPECT_EQ(text.push("\xA9 \xF0\x9F"), "\xC3\xA9 ");
    EXPECT_EQ(text.push("\x98"), "");
    EXPECT_EQ(text.push("\x80!"), "\xF0\x9F\x98\x80!");
    // Two bytes of a three-byte sequence are held. The flush turns them into one replacement
    // character, not one for each byte, and leaves nothing behind.
    EXPECT_EQ(text.push("\xE2\x80"), "");
    EXPECT_EQ(text.flush(), "\xEF\xBF\xBD");  // an unfinished sequence at the end
    EXPECT_EQ(text.push("\x80x"), "\xEF\xBF\xBDx");  // a stray continuation byte
    EXPECT_EQ(text.flush(), "");
}

TEST(RuntimeMemoryControlsTest, LimitAndRecord) {
    constexpr std::uint64_t GiB = 1'073'741'824ull;
    // The limit is three quarters of the physical memory: 16 GiB gives 12 GiB.
    EXPECT_EQ(RuntimeMemoryControls::memoryLimitBytes(16 * GiB), 12'884'901'888);
    EXPECT_EQ(RuntimeMemoryControls::memoryLimitBytes(32 * GiB), 25'769'803'776);
    // Three quarters of 32 GiB would be 24 GiB, but the second argument of 20 GiB is lower and
    // wins.
    EXPECT_EQ(RuntimeMemoryControls::memoryLimitBytes(32 * GiB, 21'474'836'480ull), 21'474'836'480);
    // A size beyond the signed range is first lowered to the signed maximum. Dividing before
    // multiplying keeps the expected value from overflowing.
    EXPECT_EQ(RuntimeMemoryControls::memoryLimitBytes(~0ull), (0x7FFF'FFFF'FFFF'FFFFll / 4) * 3);
    RuntimeMemoryControls controls;
    controls.setMemoryLimit(5);
    controls.setCacheLimit(RuntimeMemoryControls::kCacheLimitBytes);
    controls.clearCache();
    controls.clearCache();
    // Limits are recorded as the values set, cache clears as a count, hence the 2.
    EXPECT_EQ(controls.record(), (RuntimeMemoryControls::Record{5, 67'108'864, 2}));
}

TEST(DefaultGenerationBackendTest, WithoutARegisteredEngineLoadsFail) {
    // Holds only while nothing in this test program registers an engine.
    auto backend = makeDefaultGenerationBackend();
    EXPECT_FALSE(backend->isLoaded());
    backend->warmUp();  // the interface's default: returns at once
    try {
        backend->load("/models/x");
        FAIL();
    } catch (const ModelUnavailableError& error) {
        EXPECT_EQ(error.message(), engineNotLinkedMessage());
        EXPECT_EQ(error.message(),
                  "The application shell is ready, but local inference needs llama.cpp linked into the build.");
    }
}

TEST(PlatformWordingTest, RewordsOnlyTheListedPhrases) {
    EXPECT_EQ(platformWording("%@ requires %@ and cannot run on this Mac."),
              "%@ requires %@ and cannot run on this computer.");
    EXPECT_EQ(platformWording("The Mac is too hot."), "The computer is too hot.");
    EXPECT_EQ(platformWording("Direct MLX inference failed: "), "Direct llama.cpp inference failed: ");
    // Matching is case-sensitive and does not reach into "Macintosh".
    EXPECT_EQ(platformWording("Machine, Macintosh-free text and mlx keys"), "Machine, Macintosh-free text and mlx keys");
}

TEST(ModelServiceTypesTest, EqualityAndDescriptions) {
    // The extra parentheses keep the macro from splitting the braced values at their commas.
    EXPECT_NE((ModelMessage{"user", "hi", std::nullopt}), (ModelMessage{"user", "hi", "1"}));
    EXPECT_NE(ModelStreamEvent::done(std::nullopt, 3), ModelStreamEvent::done("stop", 3));
    EXPECT_NE(ModelStreamEvent::context(1, 2, 3, false), ModelStreamEvent::context(1, 2, 3, true));
    EXPECT_NE(ModelStreamEvent::delta("x"), ModelStreamEvent::reasoning("x"));
    EXPECT_EQ(ModelUnavailableError("Any text, unchanged.").message(), "Any text, unchanged.");
    EXPECT_STREQ(ModelUnavailableError("Any text, unchanged.").what(), "Any text, unchanged.");
    EXPECT_EQ(describe(ModelStreamEvent::done(std::nullopt, 2)), "done(nil, 2)");
}

}  // namespace
}  // namespace zorvy
