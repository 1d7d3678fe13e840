#include "interface/TavLightProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace zorvy {
namespace {

constexpr double pi = std::numbers::pi;

// Hammersley's point `i` of `n`: (i ÷ n, the bits of i mirrored after the binary point).
double radicalInverse(std::uint32_t bits) {
    bits = (bits << 16U) | (bits >> 16U);
    bits = ((bits & 0x55555555U) << 1U) | ((bits & 0xAAAAAAAAU) >> 1U);
    bits = ((bits & 0x33333333U) << 2U) | ((bits & 0xCCCCCCCCU) >> 2U);
    bits = ((bits & 0x0F0F0F0FU) << 4U) | ((bits & 0xF0F0F0F0U) >> 4U);
    bits = ((bits & 0x00FF00FFU) << 8U) | ((bits & 0xFF00FF00U) >> 8U);
    return double(bits) * 2.3283064365386963e-10;
}

using Vector = std::array<double, 3>;

double dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vector cross(const Vector& a, const Vector& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vector normalised(const Vector& v) {
    const double length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

// Values per table of one level: the prefiltered value depends only on the direction's
// vertical component, so each level is tabulated over it and read back linearly.
constexpr int tableSteps = 512;

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

}  // namespace

double TavLightProbe::greyAt(int row) {
    // Three evenly spaced stops across the image's height, pixel centres sampled.
    const double t = (row + 0.5) / gradientRows;
    return t < 0.5 ? 1.0 + (0.75 - 1.0) * (t / 0.5) : 0.75 + (0.35 - 0.75) * ((t - 0.5) / 0.5);
}

double TavLightProbe::radiance(double up) {
    // As the engine stretches an image given as pixels over the sphere: the latitude along the
    // image's height, its first row straight down (the robot has always been lit so).
    const double v = 0.5 + std::asin(std::clamp(up, -1.0, 1.0)) / pi;
    const double position = std::clamp(v * gradientRows - 0.5, 0.0, double(gradientRows - 1));
    const int above = int(std::floor(position));
    const int below = std::min(above + 1, gradientRows - 1);
    const auto stored = [](int row) { return double(std::lround(greyAt(row) * 255)) / 255; };
    const double f = position - above;
    const double c = stored(above) * (1 - f) + stored(below) * f;
    // The stored rows are read as sRGB: the engine's own approximation of the decoding.
    return c * (c * (c * 0.305306011 + 0.682171111) + 0.012522878);
}

double TavLightProbe::prefiltered(double up, double roughness, int samples) {
    up = std::clamp(up, -1.0, 1.0);
    const Vector normal{std::sqrt(1 - up * up), up, 0};
    // The tangent frame about the normal, its bitangent towards "up" where it can be.
    Vector bitangent{0, 1, 0};
    if (1 - std::abs(up) <= 1e-7) bitangent = {0, 0, up > 0 ? 1.0 : -1.0};
    const Vector tangent = normalised(cross(bitangent, normal));
    bitangent = cross(normal, tangent);
    const auto toWorld = [&](double x, double y, double z) {
        return Vector{tangent[0] * x + bitangent[0] * y + normal[0] * z, tangent[1] * x + bitangent[1] * y + normal[1] * z,
                      tangent[2] * x + bitangent[2] * y + normal[2] * z};
    };
    double sum = 0;
    double weight = 0;
    for (int i = 0; i < samples; ++i) {
        const double u = double(i) / samples;
        const double w = radicalInverse(std::uint32_t(i));
        const double phi = 2 * pi * u;
        if (roughness < 0) {
            // Cosine-weighted: the mean is the diffuse light over π.
            const double cosTheta = std::sqrt(1 - w);
            const double sinTheta = std::sqrt(w);
            const Vector l = toWorld(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta);
            sum += radiance(l[1]);
            weight += 1;
            continue;
        }
        const double alpha = roughness * roughness;
        const double cosTheta = std::clamp(std::sqrt((1 - w) / (1 + (alpha * alpha - 1) * w)), 0.0, 1.0);
        const double sinTheta = std::sqrt(1 - cosTheta * cosTheta);
        const Vector h = normalised(toWorld(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta));
        // The view is the normal; the light its reflection about the half vector.
        const double vh = dot(normal, h);
        const Vector l{2 * vh * h[0] - normal[0], 2 * vh * h[1] - normal[1], 2 * vh * h[2] - normal[2]};
        const double nl = dot(normal, l);
        if (nl <= 0) continue;
        sum += radiance(l[1]) * nl;
        weight += nl;
    }
    return weight > 0 ? sum / weight : radiance(up);
}

std::array<double, 3> TavLightProbe::direction(int face, int column, int row, int size) {
    const double sc = 2 * (column + 0.5) / size - 1;
    const double tc = 2 * (row + 0.5) / size - 1;
    Vector d;
    switch (face) {
    case 0: d = {1, -tc, -sc}; break;
    case 1: d = {-1, -tc, sc}; break;
    case 2: d = {sc, 1, tc}; break;
    case 3: d = {sc, -1, -tc}; break;
    case 4: d = {sc, -tc, 1}; break;
    default: d = {-sc, -tc, -1}; break;
    }
    return normalised(d);
}

TavProbeCube TavLightProbe::cube(int baseSize, int samples) {
    baseSize = std::max(baseSize, 1 << (levelCount - 1));
    TavProbeCube cube;
    for (int level = 0; level < levelCount; ++level) {
        // Levels 0 to 4 reflect at roughness 0 to 1 in quarters; the last is the diffuse light.
        const double roughness = level == levelCount - 1 ? -1.0 : double(level) / (levelCount - 2);
        std::vector<double> table(tableSteps + 1);
        for (int i = 0; i <= tableSteps; ++i) {
            const double up = -1 + 2.0 * i / tableSteps;
            table[size_t(i)] = roughness == 0 ? radiance(up) : prefiltered(up, roughness, samples);
        }
        const auto lookUp = [&](double up) {
            const double position = std::clamp((up + 1) / 2 * tableSteps, 0.0, double(tableSteps));
            const int low = std::min(int(position), tableSteps - 1);
            const double f = position - low;
            return table[size_t(low)] * (1 - f) + table[size_t(low + 1)] * f;
        };
        TavProbeCube::Level out;
        out.size = std::max(1, baseSize >> level);
        for (int face = 0; face < 6; ++face) {
            auto& texels = out.faces[size_t(face)];
            texels.reserve(size_t(out.size * out.size * 4));
            for (int row = 0; row < out.size; ++row) {
                for (int column = 0; column < out.size; ++column) {
                    const float value = float(roughness == 0 ? radiance(direction(face, column, row, out.size)[1])
                                                             : lookUp(direction(face, column, row, out.size)[1]));
                    texels.insert(texels.end(), {value, value, value, 1.0F});
                }
            }
        }
        cube.levels.push_back(std::move(out));
    }
    return cube;
}

std::uint16_t TavLightProbe::half(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16U) & 0x8000U;
    const float magnitude = std::abs(value);
    if (std::isnan(value)) return std::uint16_t(sign | 0x7E00U);
    if (magnitude >= 65520.0F) return std::uint16_t(sign | 0x7BFFU);  // the largest finite half
    if (magnitude < 6.103515625e-05F) {
        // Subnormal: multiples of 2^-24.
        return std::uint16_t(sign | std::uint32_t(std::lround(magnitude * 16777216.0F)));
    }
    int exponent = 0;
    const float mantissa = std::frexp(magnitude, &exponent);  // magnitude = mantissa · 2^exponent, 0.5 ≤ mantissa < 1
    auto fraction = std::uint32_t(std::lround((mantissa * 2 - 1) * 1024));
    std::uint32_t biased = std::uint32_t(exponent - 1 + 15);
    if (fraction == 1024) {
        fraction = 0;
        ++biased;
    }
    return std::uint16_t(sign | (biased << 10U) | fraction);
}

std::vector<std::uint8_t> TavLightProbe::ktx(const TavProbeCube& cube) {
    std::vector<std::uint8_t> out = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    // The key that tells the engine the levels are prefiltered already.
    const std::string key = "QT_IBL_BAKER_VERSION";
    const std::string value = "1";
    std::vector<std::uint8_t> keyValues;
    const auto pairSize = std::uint32_t(key.size() + 1 + value.size() + 1);
    for (int i = 0; i < 4; ++i) keyValues.push_back(std::uint8_t(pairSize >> (8 * i)));
    keyValues.insert(keyValues.end(), key.begin(), key.end());
    keyValues.push_back(0);
    keyValues.insert(keyValues.end(), value.begin(), value.end());
    keyValues.push_back(0);
    while (keyValues.size() % 4 != 0) keyValues.push_back(0);

    const int base = cube.levels.empty() ? 0 : cube.levels.front().size;
    put32(out, 0x04030201U);  // endianness
    put32(out, 0x140BU);      // GL_HALF_FLOAT
    put32(out, 2);            // bytes per component
    put32(out, 0x1908U);      // GL_RGBA
    put32(out, 0x881AU);      // GL_RGBA16F
    put32(out, 0x1908U);      // GL_RGBA
    put32(out, std::uint32_t(base));
    put32(out, std::uint32_t(base));
    put32(out, 0);  // depth
    put32(out, 0);  // array elements
    put32(out, 6);  // faces
    put32(out, std::uint32_t(cube.levels.size()));
    put32(out, std::uint32_t(keyValues.size()));
    out.insert(out.end(), keyValues.begin(), keyValues.end());
    for (const auto& level : cube.levels) {
        // A cube's image size is one face's; each face is a multiple of four bytes already.
        put32(out, std::uint32_t(level.size * level.size * 4 * 2));
        for (const auto& face : level.faces) {
            for (const float texel : face) {
                const std::uint16_t h = half(texel);
                out.push_back(std::uint8_t(h & 0xFFU));
                out.push_back(std::uint8_t(h >> 8U));
            }
        }
    }
    return out;
}

}  // namespace zorvy
