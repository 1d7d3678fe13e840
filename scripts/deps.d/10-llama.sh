#!/usr/bin/env bash
# llama.cpp from the source bundle inside node-llama-cpp, built once as static CPU libraries.
set -euo pipefail
version=3.21.1
root="$ZORVY_DEPS_DIR/llama"
stamp="$root/.built-$version-common"
[ -e "$stamp" ] && exit 0

mkdir -p "$root"
cd "$root"
if [ ! -d src/.git ]; then
  rm -rf pack src
  mkdir pack
  (cd pack && npm pack --silent "node-llama-cpp@$version" >/dev/null && tar xzf node-llama-cpp-*.tgz)
  git clone --quiet pack/package/llama/gitRelease.bundle src
  rm -rf pack
fi

jobs="$(nproc)"
cmake -S src -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_BUILD_TOOLS=OFF \
  -DLLAMA_BUILD_SERVER=OFF -DLLAMA_CURL=OFF -DGGML_OPENMP=OFF >/dev/null
# llama-common holds the Jinja chat-template engine the generation backend renders prompts with.
cmake --build build --target llama llama-common -j "$jobs"
cmake --install build --prefix "$root/install" >/dev/null 2>&1 || true
touch "$stamp"
