#!/usr/bin/env bash
# Checks the formatting of the C++ sources, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), runs the whole test suite (GoogleTest,
# QtTest on the offscreen platform, script tests) through CTest, then a short run of every
# fuzz target (built with clang in build-fuzz; TARVEL_FUZZ_SECONDS, 30 by default, per
# target, all at once).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/tools/scripts/deps.sh"
"$root/tools/scripts/format_check.sh"
build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEL_SANITIZE=ON -DTARVEL_WERROR=ON -DTARVEL_TESTS=ON
ninja -C "$build"
# CTest gives every test its own HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR (tests/CMakeLists.txt).
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
"$root/tools/scripts/fuzz.sh" "${TARVEL_FUZZ_SECONDS:-30}"
