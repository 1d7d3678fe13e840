#pragma once
// The curated tier recommended for a computer's memory.
#include <cstdint>
#include <string>

namespace zorvy {

// The folder key of the model recommended for a computer with `totalMemoryBytes` of
// physical memory: the 9B tier from 16 GiB, else the 4B tier. Pure, never fails.
inline std::string recommendedModelKey(std::uint64_t totalMemoryBytes) {
    constexpr std::uint64_t sixteenGiB = 17'179'869'184ull;
    return totalMemoryBytes >= sixteenGiB ? "qwen3.5-9b-mlx-4bit" : "qwen3.5-4b-mlx-4bit";
}

}  // namespace zorvy
