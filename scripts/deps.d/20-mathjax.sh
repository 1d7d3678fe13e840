#!/usr/bin/env bash
# The typesetter of the math view: MathJax's combined TeX-input, SVG-output component
# (es5/tex-svg.js) from npm mathjax (Apache-2.0), unpacked once into
# $ZORVY_DEPS_DIR/mathjax/<version>. The build copies it into the application's resources.
set -euo pipefail
version=3.2.2
root="$ZORVY_DEPS_DIR/mathjax"
stamp="$root/.unpacked-$version"
[ -e "$stamp" ] && exit 0

mkdir -p "$root"
scratch="$(mktemp -d "$root/.pack-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm pack --silent "mathjax@$version" >/dev/null && tar xzf mathjax-*.tgz package/es5/tex-svg.js package/LICENSE)
mkdir -p "$scratch/out/es5"
cp "$scratch/package/es5/tex-svg.js" "$scratch/out/es5/tex-svg.js"
cp "$scratch/package/LICENSE" "$scratch/out/LICENSE"
rm -rf "$root/$version"
mv "$scratch/out" "$root/$version"
touch "$stamp"
