#pragma once
// The companion robot's lighting environment, prefiltered ahead of time: a cube map whose mip
// levels hold the environment as the 3D engine's physically based materials read it (levels 0
// to 4 the reflection at roughness 0, 0.25, 0.5, 0.75 and 1; level 5 the diffuse light), in
// the KTX 1 layout the engine takes as already prefiltered. The environment is the 64-row
// grey gradient (white, grey 0.75 in the middle, grey 0.35) that the engine would otherwise
// stretch over the sphere and prefilter in each new view at run time, lit exactly as it did.
// Pure and Qt-free.
#include <array>
#include <cstdint>
#include <vector>

namespace zorvy {

struct TavProbeCube {
    // One level: six faces in the order +x, −x, +y, −y, +z, −z, each `size` × `size` texels
    // of red, green, blue and alpha, rows from the face's t = 0 edge.
    struct Level {
        int size = 0;
        std::array<std::vector<float>, 6> faces;
    };
    std::vector<Level> levels;
};

class TavLightProbe {
public:
    static constexpr int gradientRows = 64;
    // Six levels from a face of `baseSize` (at least 32) down to `baseSize` ÷ 32.
    static constexpr int levelCount = 6;
    static constexpr int defaultBaseSize = 64;

    // The grey (0 to 1) of gradient row `row`, 0 the top.
    static double greyAt(int row);
    // The gradient as the engine stretches a 64 × 64 image of it over the sphere: the linear
    // light arriving from a direction whose vertical component is `up` (−1 straight down to 1
    // straight up), the rows stored as 8-bit sRGB values, filtered linearly between their
    // centres, the first row straight down.
    static double radiance(double up);
    // Prefiltered with `samples` importance samples per direction: a direction's value for
    // roughness `roughness` (GGX, as the engine's prefilter weights it), or with `roughness`
    // below 0 the diffuse light (cosine-weighted mean).
    static double prefiltered(double up, double roughness, int samples);
    // The whole cube: every level, every face.
    static TavProbeCube cube(int baseSize = defaultBaseSize, int samples = 4096);
    // The cube as a KTX 1 file of half floats (RGBA16F), marked as prefiltered.
    static std::vector<std::uint8_t> ktx(const TavProbeCube& cube);
    // The unit direction through the centre of texel (`column`, `row`) of face `face` (0 to 5)
    // of a `size` × `size` face.
    static std::array<double, 3> direction(int face, int column, int row, int size);
    // `value` as an IEEE half float (rounded to nearest; values beyond the range saturate).
    static std::uint16_t half(float value);
};

}  // namespace zorvy
