// The companion robot's prefiltered lighting environment: the gradient as the engine reads it,
// the prefiltered levels, and the KTX file the engine takes as already prefiltered.
#include "interface/TavLightProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace zorvy {
namespace {

std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

TEST(TavLightProbe, RadianceIsTheGradientDecodedFromSRGBWithItsFirstRowStraightDown) {
    const auto linear = [](double c) { return c * (c * (c * 0.305306011 + 0.682171111) + 0.012522878); };
    const auto stored = [](int row) { return double(std::lround(TavLightProbe::greyAt(row) * 255)) / 255; };
    EXPECT_NEAR(TavLightProbe::radiance(-1), linear(stored(0)), 1e-9);
    EXPECT_NEAR(TavLightProbe::radiance(1), linear(stored(TavLightProbe::gradientRows - 1)), 1e-9);
    // The horizon is the image's middle: halfway between its two middle rows.
    EXPECT_NEAR(TavLightProbe::radiance(0), linear((stored(31) + stored(32)) / 2), 1e-9);
    // Brighter all the way down; out-of-range directions are held to the poles.
    for (double up = -0.95; up <= 1.0; up += 0.05) EXPECT_LE(TavLightProbe::radiance(up), TavLightProbe::radiance(up - 0.05));
    EXPECT_DOUBLE_EQ(TavLightProbe::radiance(3), TavLightProbe::radiance(1));
}

TEST(TavLightProbe, RougherLevelsBlurTheGradientAndTheDiffuseLevelIsItsCosineMean) {
    const TavProbeCube cube = TavLightProbe::cube(32, 1024);
    ASSERT_EQ(cube.levels.size(), std::size_t(TavLightProbe::levelCount));
    for (std::size_t level = 0; level < cube.levels.size(); ++level) {
        EXPECT_EQ(cube.levels[level].size, 32 >> level);
        for (const auto& face : cube.levels[level].faces) ASSERT_EQ(face.size(), std::size_t(4 * (32 >> level) * (32 >> level)));
    }
    // The contrast between straight up and straight down shrinks with the roughness.
    double contrast = 2;
    for (const double roughness : {0.25, 0.5, 0.75, 1.0}) {
        const double now = TavLightProbe::prefiltered(-1, roughness, 1024) - TavLightProbe::prefiltered(1, roughness, 1024);
        EXPECT_GT(now, 0) << roughness;
        EXPECT_LT(now, contrast) << roughness;
        contrast = now;
    }
    // Looking straight down, the cosine-weighted mean of a lower hemisphere that only gets
    // brighter downwards lies between its horizon and its pole.
    const double diffuse = TavLightProbe::prefiltered(-1, -1, 4096);
    EXPECT_LT(diffuse, TavLightProbe::radiance(-1));
    EXPECT_GT(diffuse, TavLightProbe::radiance(0));
    // Level 0 is the gradient itself: the top face's centre looks straight up.
    const auto& top = cube.levels[0].faces[2];
    const std::size_t centre = std::size_t(4 * (16 * 32 + 16));
    EXPECT_NEAR(top[centre], TavLightProbe::radiance(TavLightProbe::direction(2, 16, 16, 32)[1]), 1e-6);
    EXPECT_FLOAT_EQ(top[centre + 3], 1.0F);
}

TEST(TavLightProbe, FacesFollowTheCubeMapLayout) {
    struct Case {
        int face;
        std::array<double, 3> centre;
    };
    for (const Case& c : {Case{0, {1, 0, 0}}, Case{1, {-1, 0, 0}}, Case{2, {0, 1, 0}}, Case{3, {0, -1, 0}},
                          Case{4, {0, 0, 1}}, Case{5, {0, 0, -1}}}) {
        const auto d = TavLightProbe::direction(c.face, 1, 1, 2);
        // Texel (1, 1) of a 2 × 2 face is off its centre towards +s and +t.
        EXPECT_GT(d[0] * c.centre[0] + d[1] * c.centre[1] + d[2] * c.centre[2], 0.5) << c.face;
        EXPECT_NEAR(std::hypot(d[0], d[1], d[2]), 1.0, 1e-12);
    }
    // +x: s runs towards −z, t downwards.
    const auto d = TavLightProbe::direction(0, 0, 0, 4);
    EXPECT_GT(d[1], 0);
    EXPECT_GT(d[2], 0);
}

TEST(TavLightProbe, HalfFloatsRoundAndSaturate) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    for (const Case& c : {Case{0.0F, 0x0000}, Case{1.0F, 0x3C00}, Case{0.5F, 0x3800}, Case{-2.0F, 0xC000},
                          Case{0.333333F, 0x3555}, Case{65504.0F, 0x7BFF}, Case{1e6F, 0x7BFF},
                          Case{5.960464e-08F, 0x0001}, Case{1.9990234375F, 0x3FFF}, Case{1.9998F, 0x4000}})
        EXPECT_EQ(TavLightProbe::half(c.value), c.half) << c.value;
}

TEST(TavLightProbe, TheKtxFileIsAPrefilteredHalfFloatCubeTheEngineTakesAsItIs) {
    const TavProbeCube cube = TavLightProbe::cube(32, 64);
    const std::vector<std::uint8_t> bytes = TavLightProbe::ktx(cube);
    const std::uint8_t identifier[] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(bytes.size(), 64U);
    EXPECT_EQ(std::memcmp(bytes.data(), identifier, sizeof identifier), 0);
    EXPECT_EQ(word(bytes, 12), 0x04030201U);
    EXPECT_EQ(word(bytes, 16), 0x140BU);  // half floats
    EXPECT_EQ(word(bytes, 20), 2U);
    EXPECT_EQ(word(bytes, 28), 0x881AU);  // RGBA16F
    EXPECT_EQ(word(bytes, 36), 32U);
    EXPECT_EQ(word(bytes, 40), 32U);
    EXPECT_EQ(word(bytes, 52), 6U);  // a cube
    EXPECT_EQ(word(bytes, 56), 6U);  // levels
    const std::uint32_t keyBytes = word(bytes, 60);
    EXPECT_EQ(keyBytes % 4, 0U);
    const std::string keys(bytes.begin() + 64, bytes.begin() + 64 + keyBytes);
    EXPECT_NE(keys.find(std::string("QT_IBL_BAKER_VERSION\0", 21)), std::string::npos);
    // Each level: its size, then six faces of half-float RGBA.
    std::size_t at = 64 + keyBytes;
    for (int level = 0; level < 6; ++level) {
        const std::uint32_t face = std::uint32_t((32 >> level) * (32 >> level) * 8);
        EXPECT_EQ(word(bytes, at), face) << level;
        at += 4 + 6 * face;
    }
    EXPECT_EQ(at, bytes.size());
    // The first texel of the first face holds its value as a half float, alpha 1.
    std::uint16_t first[4];
    std::memcpy(first, bytes.data() + 64 + keyBytes + 4, sizeof first);
    EXPECT_EQ(first[0], TavLightProbe::half(cube.levels[0].faces[0][0]));
    EXPECT_EQ(first[3], 0x3C00);
}

}  // namespace
}  // namespace zorvy
