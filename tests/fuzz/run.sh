#!/usr/bin/env bash
# Builds every libFuzzer target (zorvy_fuzzers) with clang and runs each for the given number
# of seconds (default 60), several at once, from the seeds in tests/fuzz/corpus/<name>/. New
# inputs go to a scratch folder; a crash, hang, leak or sanitizer report fails the run.
# The per-input limit is a hang guard, not a speed check: a legitimate seed takes well under a
# second, and a busy two-core machine running several targets at once may stretch that many
# times. Each target runs with one OpenMP thread, since the targets already run one per core.
# A build folder that is already configured (scripts/test passes its sanitizer build, which
# builds the fuzz targets too) is used as it is.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(realpath -m "${ZORVY_FUZZ_BUILD_DIR:-$root/build/fuzz}")"
jobs="${ZORVY_JOBS:-$(nproc)}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Sanitize \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZORVY_SANITIZE=ON \
    -DZORVY_BUILD_FUZZ=ON -DZORVY_BUILD_BENCH=OFF -DZORVY_BUILD_APP=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs" --target zorvy_fuzzers
export OMP_THREAD_LIMIT=1
hang_guard="${ZORVY_FUZZ_HANG_GUARD:-120}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

run_one() {  # <fuzz target path>
  local exe="$1" name corpus
  name="$(basename "$exe")"
  corpus="$root/tests/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$scratch/$name" "$corpus"
  if (cd "$scratch" && "$exe" -max_total_time="$seconds" -max_len="$(cat "$exe.max_len")" -timeout="$hang_guard" \
        -rss_limit_mb=2048 -print_final_stats=1 "$scratch/$name" "$corpus") > "$scratch/$name.log" 2>&1; then
    echo "== $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$name.log" | grep -o '[0-9]*$') runs in ${seconds}s, no finding"
  else
    echo "== $name FAILED"; tail -n 60 "$scratch/$name.log"; return 1
  fi
}
export -f run_one
export root scratch seconds hang_guard
find "$build/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort |
  xargs -r -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
