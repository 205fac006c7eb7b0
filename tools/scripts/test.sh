#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole
# test suite (GoogleTest, QtTest on the offscreen platform, script tests) through CTest, then
# a short run of every fuzz target (built with clang in build-fuzz; TARVEL_FUZZ_SECONDS, 30 by
# default, per target, all at once).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/tools/scripts/deps.sh"
build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEL_SANITIZE=ON -DTARVEL_TESTS=ON
ninja -C "$build"
export QT_QPA_PLATFORM=offscreen
runtime="$(mktemp -d)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
mkdir -p "$runtime/config"
export XDG_CONFIG_HOME="$runtime/config"
trap 'rm -rf "$runtime"' EXIT
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
"$root/tools/scripts/fuzz.sh" "${TARVEL_FUZZ_SECONDS:-30}"
