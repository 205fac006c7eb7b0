# The harness the script tests share; source it first (". "$(dirname "$0")/lib.sh"").
# It gives:
#   $bin     the built data tool         $work  a private folder, removed at exit
#   $log     everything run() printed    HOME and the XDG folders inside $work, so that
#                                        no script reads or writes the user's own files
#   pass, fail MESSAGE, skip MESSAGE     count a check
#   check LABEL COMMAND...               passes when the command succeeds
#   contains WHAT TEXT LABEL             passes when TEXT holds WHAT
#   run EXPECTED_RC ARGS...              runs the data tool: stdout in $out, stderr in $err
#   at_exit COMMAND                      runs COMMAND (a string) before $work is removed
#   finish                               prints the counts; exits 0 when nothing failed
set -uo pipefail

bin="${TARVEL_BINARY_DIR:?}/bin/tarvel-data"
work="$(mktemp -d)"
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share"
export XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
log="$work/all-output.log"
: >"$log"

lib_exit_hooks=()
at_exit() { lib_exit_hooks+=("$1"); }
lib_cleanup() {
    local h
    for h in "${lib_exit_hooks[@]}"; do eval "$h"; done
    rm -rf "$work"
}
trap lib_cleanup EXIT

passed=0
failed=0
skipped=0
pass() { passed=$((passed + 1)); }
fail() {
    failed=$((failed + 1))
    echo "FAIL: $*"
}
skip() {
    skipped=$((skipped + 1))
    echo "SKIP: $*"
}
check() {
    local label="$1"
    shift
    if "$@"; then pass; else fail "$label"; fi
}
contains() {
    if [[ "$2" == *"$1"* ]]; then pass; else fail "$3: expected \"$1\" in: $2"; fi
}
run() {
    local want="$1"
    shift
    "$bin" "$@" >"$work/out" 2>"$work/err"
    rc=$?
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
    cat "$work/out" "$work/err" >>"$log"
    if [ "$rc" -eq "$want" ]; then pass; else fail "tarvel-data $* exited $rc, expected $want: $err"; fi
}
finish() {
    if [ "$skipped" -gt 0 ]; then
        echo "$passed passed, $failed failed, $skipped skipped"
    else
        echo "$passed passed, $failed failed"
    fi
    [ "$failed" -eq 0 ]
    exit
}
