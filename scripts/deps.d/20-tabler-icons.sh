#!/usr/bin/env bash
# The symbol artwork of the interface: the SVG icons of npm @tabler/icons (MIT), unpacked
# once into $ZORVY_DEPS_DIR/tabler-icons/<version>. The build copies the few it names into
# the application's resources.
set -euo pipefail
version=3.57.0
root="$ZORVY_DEPS_DIR/tabler-icons"
stamp="$root/.unpacked-$version"
[ -e "$stamp" ] && exit 0

mkdir -p "$root"
scratch="$(mktemp -d "$root/.pack-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm pack --silent "@tabler/icons@$version" >/dev/null && tar xzf tabler-icons-*.tgz)
rm -rf "$root/$version"
mv "$scratch/package" "$root/$version"
touch "$stamp"
