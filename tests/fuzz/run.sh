#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 60), starting from the seeds in tests/fuzz/corpus/. New inputs go to a scratch
# folder; a crash, hang (10 s), leak or sanitizer report fails the run.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ZORVY_FUZZ_BUILD_DIR:-$root/build/fuzz}"
cmake -S "$root" -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZORVY_BUILD_FUZZ=ON -DZORVY_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_tool_parsing fuzz_stream_gate fuzz_terminal_command
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for target in tool_parsing stream_gate terminal_command; do
  mkdir -p "$scratch/$target"
  echo "== fuzz_$target for ${seconds}s"
  (cd "$scratch" && "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$scratch/$target" "$root/tests/fuzz/corpus/$target")
done
