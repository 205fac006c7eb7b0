#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs every target at once for
# SECONDS seconds (default 30), each from its seed corpus in fuzz/corpus/<target>/ and a
# fresh working corpus. Fails when a target crashes, hangs (one input over 25 s), runs out
# of memory or leaks. Prints the inputs each target ran.
#   tools/scripts/fuzz.sh [SECONDS] [TARGET...]
# Set TARVEL_FUZZ_KEEP=DIR to keep the working corpora and any crash inputs in DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-30}"
shift || true
build="$root/build-fuzz"
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVEL_FUZZ=ON -DTARVEL_TESTS=OFF > "$build/configure.log" 2>&1 \
    || { cat "$build/configure.log"; exit 1; }
ninja -C "$build" fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$f" _fuzz)"); done
fi
work="${TARVEL_FUZZ_KEEP:-$(mktemp -d)}"
mkdir -p "$work"
[ -n "${TARVEL_FUZZ_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus" "$work/$t/found"
    (
        cd "$work/$t"
        "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
            -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/$t/found/" \
            "$work/$t/corpus" "$root/fuzz/corpus/$t" > "$work/$t/log" 2>&1
    ) &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    rc=0
    wait "${pids[$i]}" || rc=$?
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log")"
    found="$(ls "$work/$t/found")"
    if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
        failed=1
        echo "fuzz $t: FAILED (exit $rc) after ${runs:-?} inputs; $found"
        grep -E 'ERROR|SUMMARY|==[0-9]+==' "$work/$t/log" | head -20 || true
    else
        echo "fuzz $t: ${runs} inputs, no crash, hang or leak"
    fi
done
exit "$failed"
