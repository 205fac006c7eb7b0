#!/usr/bin/env bash
# Start-up timing of the release build on a 1,000,000-dog demo registry, under an X server of
# its own, over several runs:
#   about      process start until the about window is mapped;
#   breeds     Return sent to the about window until "Выбор породы" is mapped (the window
#              fills its first page while it is being shown, before it is mapped);
#   start      the two together: start-up without the time the about window waits on the user;
#   dog list   Space on "Русская гончая" until "Список собак" is mapped (opens DOGS).
# Then the key-to-pixel path on the same X server: the paint benchmark's PgDn on the dog list
# of "Русская гончая" up to the frame put on the X server, beside its floor (the same texts
# drawn plainly into an image), median of RUNS repetitions.
# Every run also checks, from a picture of the breed selection, that it shows a highlighted row.
#
#   tools/scripts/startup_timing.sh [RUNS]      (default 5 runs)
#
# The registry and its settings are made once under /tmp/tarvel-timing (about 1.4 GB, some
# 20 seconds). Exits non-zero when the median start-up is 1 second or more.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-5}"
"$root/tools/scripts/deps.sh"
build="$root/build-timing"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEL_TESTS=OFF \
    -DTARVEL_BENCH=ON >/dev/null
ninja -C "$build" tarvel tarvel-data listpaint_bench >/dev/null

cache=/tmp/tarvel-timing
registry="$cache/registry-1m"
export XDG_CONFIG_HOME="$cache/config" # the demo's owner password and tolmar.INI
export HOME="$cache/home"
export XDG_RUNTIME_DIR="$cache/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A registry made by an earlier build whose file format has changed since is made again.
if [ -f "$registry/.complete" ] &&
    ! "$build/bin/tarvel-data" find "$registry" "Ласка" --limit 1 >/dev/null 2>&1; then
    echo "The registry in $registry was made by an earlier format; making it again ..." >&2
    rm -f "$registry/.complete"
fi
if [ ! -f "$registry/.complete" ]; then
    rm -rf "$registry"
    echo "Making the 1,000,000-dog demo registry in $registry ..." >&2
    "$build/bin/tarvel-data" demo "$registry" --dogs 1000000 >&2
    touch "$registry/.complete"
fi

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do grep -q '^[0-9]' "$work/display" && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
unset QT_QPA_PLATFORM
for _ in $(seq 200); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# wait_mapped TITLE: polls without pause until a window of that title is mapped (10 s at most)
# and prints its id.
wait_mapped() {
    local until=$(($(now_ms) + 10000)) id
    while :; do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        [ "$(now_ms)" -lt "$until" ] || return 1
    done
}

echo "run  about(ms)  breeds(ms)  start(ms)  dog-list(ms)"
starts=()
for run in $(seq "$runs"); do
    t0=$(now_ms)
    (cd "$registry" && exec "$build/bin/tarvel") >"$work/tarvel.log" 2>&1 &
    app_pid=$!
    about=$(wait_mapped "ТАРВЕЛЬ") || { echo "no about window" >&2; exit 1; }
    t1=$(now_ms)
    xdotool windowfocus --sync "$about" key Return
    t2=$(now_ms)
    breeds=$(wait_mapped "Выбор породы") || { echo "no breed selection" >&2; exit 1; }
    t3=$(now_ms)
    # The rows: the highlighted row has the highlight colour of the active window.
    sleep 0.3
    xdotool windowfocus --sync "$breeds"
    sleep 0.2
    import -window "$breeds" "$work/breeds.png"
    lit=$(convert "$work/breeds.png" -fill black +opaque '#308cc6' -fill white -opaque '#308cc6' \
        -format '%[fx:round(mean*w*h)]' info:)
    [ "$lit" -gt 500 ] || { echo "run $run: the breed selection shows no highlighted row" >&2; exit 1; }
    xdotool key Tab
    sleep 0.1
    t4=$(now_ms)
    xdotool key space
    dogs=$(wait_mapped "Список собак") || { echo "no dog list" >&2; exit 1; }
    t5=$(now_ms)
    # Leave through the dog list's exit and the frame's menu "&Файл", "&Выход".
    xdotool windowfocus --sync "$dogs" key Escape
    sleep 0.3
    frame=$(xdotool search --onlyvisible --name '^ТАРВЕЛЬ$' | tail -1)
    xdotool windowfocus --sync "$frame" key alt
    xdotool key Down Up Return
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid"; fi
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    printf '%3d  %9d  %10d  %9d  %12d\n' "$run" $((t1 - t0)) $((t3 - t2)) $((t1 - t0 + t3 - t2)) $((t5 - t4))
    starts+=($((t1 - t0 + t3 - t2)))
done
median=$(printf '%s\n' "${starts[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "median start-up: $median ms over $runs runs (limit 1000 ms)"

# Key to pixels under xcb, on this registry (its settings folder is the benchmark's own).
TARVEL_BENCH_DIR="$cache/bench" TARVEL_LISTPAINT_REGISTRY="$registry" QT_QPA_PLATFORM=xcb \
    "$build/bench/listpaint_bench" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_min_time=1 >"$work/paint.txt" 2>&1 ||
    { cat "$work/paint.txt" >&2; exit 1; }
awk '$1 == "BM_ListPaintPageDown_median" { key = $2 } $1 == "BM_ListPaintPageDown_Floor_median" { floor = $2 }
     END { printf "key to pixels (xcb, median of '"$runs"'): PgDn %d us, floor %d us, %.2fx\n", key, floor, key / floor }' \
    "$work/paint.txt"
[ "$median" -lt 1000 ]
