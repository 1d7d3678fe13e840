#pragma once
// The curated tier recommended for a computer's memory.
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvy {

inline constexpr std::string_view lowMemoryModelKey = "qwen3.5-4b-mlx-4bit";
inline constexpr std::string_view standardModelKey = "qwen3.5-9b-mlx-4bit";
// From this much physical memory (16 GiB) the 9B tier is recommended.
inline constexpr std::uint64_t standardModelMemoryBytes = 17'179'869'184ull;

// The folder key of the model recommended for a computer with `totalMemoryBytes` of
// physical memory: the 9B tier from 16 GiB, else the 4B tier. Pure, never fails.
inline std::string recommendedModelKey(std::uint64_t totalMemoryBytes) {
    return std::string(totalMemoryBytes >= standardModelMemoryBytes ? standardModelKey : lowMemoryModelKey);
}

}  // namespace zorvy
