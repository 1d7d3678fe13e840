# Shared by scripts/run and scripts/test (sourced): the build folders and how each is
# configured, so both commands use the same configurations and the second one only builds
# what the first left out.
#   build/release  Release (-O2): the programs, the benchmarks and the real-model tests
#   build/asan     clang with AddressSanitizer + UndefinedBehaviorSanitizer and libFuzzer's
#                  coverage: every test and every fuzz target
root="${root:?}"
build="${ZORVY_BUILD_DIR:-$root/build}"
jobs="${ZORVY_JOBS:-$(nproc)}"

# ccache (when installed) keyed relative to the checkout, so clones in other folders share it.
export CCACHE_BASEDIR="$root"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

configure() {  # <folder> <cmake args...>; reconfigures only when the arguments changed
  local dir="$1"; shift
  local stamp="$dir/.zorvy-configure-args" args="$*"
  if [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$args" ]; then
    return 0
  fi
  cmake -S "$root" -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
  mkdir -p "$dir" && printf '%s' "$args" > "$stamp"
}

configure_release() {
  # The update programs trusting the tests' throwaway key serve only the sanitizer build's tests.
  configure "$build/release" -DCMAKE_BUILD_TYPE=Release -DZORVY_BUILD_TESTS=ON -DZORVY_TEST_SET=optimised \
    -DZORVY_BUILD_BENCH=ON -DZORVY_UPDATE_TEST_KEY=OFF
}

configure_asan() {
  configure "$build/asan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Sanitize \
    -DZORVY_SANITIZE=ON -DZORVY_BUILD_FUZZ=ON -DZORVY_BUILD_TESTS=ON -DZORVY_TEST_SET=all -DZORVY_BUILD_BENCH=OFF
}
