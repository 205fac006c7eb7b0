#!/usr/bin/env bash
# Builds the program and starts it on the bundled demo registry (made once, when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/tools/scripts/deps.sh"
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEL_TESTS=OFF
ninja -C "$root/build-release"
demo="$root/demo-registry"
if [ ! -d "$demo" ] && [ -x "$root/build-release/bin/tarvel-data" ]; then
    "$root/build-release/bin/tarvel-data" demo "$demo"
fi
mkdir -p "$demo"
cd "$demo"
exec "$root/build-release/bin/tarvel"
