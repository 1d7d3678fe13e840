#!/usr/bin/env bash
# TDLib's JSON client library (libtdjson.so, TDLib 1.8.67) as prebuilt for glibc x86-64 in npm
# @prebuilt-tdlib/linux-x64-glibc, unpacked once into $ZORVY_DEPS_DIR/tdlib/lib. The Telegram
# client loads it at run time (dlopen); the bundle copies it into Contents/Frameworks/.
set -euo pipefail
version=0.1008067.0
root="$ZORVY_DEPS_DIR/tdlib"
stamp="$root/.unpacked-$version"
[ -e "$stamp" ] && exit 0

mkdir -p "$root"
cd "$root"
rm -rf pack lib.new
mkdir pack
(cd pack && npm pack --silent "@prebuilt-tdlib/linux-x64-glibc@$version" >/dev/null && tar xzf ./*.tgz)
mkdir lib.new
cp pack/package/libtdjson.so lib.new/libtdjson.so
rm -rf lib pack
mv lib.new lib
touch "$stamp"
