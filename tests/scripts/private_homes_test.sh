#!/usr/bin/env bash
# A test program started by hand, outside CTest, with the user's own HOME and no XDG folders
# set, still never touches the user's files: it makes a private home of its own before it runs
# (tests/support/private_home.cpp) and removes it afterwards. The "user" here is a stand-in
# home with a tolmar.INI and a tarvel.conf in its configuration folder.
. "$(dirname "$0")/lib.sh"
tests="${TARVEL_BINARY_DIR:?}/tests"

user="$work/user"
mkdir -p "$user/.config/tarvel"
printf '[ApplWindow]\r\nXPosit=5\r\n' >"$user/.config/tolmar.INI"
printf 'OwnerPassword=Ключ\n' >"$user/.config/tarvel/tarvel.conf"
before="$(cd "$user" && find . -printf '%p %s %T@\n' | sort)"
# The programs get a temporary folder of their own, so that the private homes other test
# programs make at the same time (CTest runs them in parallel) are not counted as left here.
temp="$work/tmp"
mkdir -p "$temp"

# Tests that write and remove tolmar.INI, and one that reads the owner password setting.
for t in placement_values_qtest placement_qtest datademo_test; do
    env -u TARVEL_TEST_HOME -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME \
        -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$user" TMPDIR="$temp" QT_QPA_PLATFORM=offscreen \
        "$tests/$t" >"$work/$t.log" 2>&1
    rc=$?
    check "$t run by hand passes (exit $rc): $(tail -3 "$work/$t.log")" test "$rc" -eq 0
done

after="$(cd "$user" && find . -printf '%p %s %T@\n' | sort)"
check "the user's home is as it was: $(diff <(echo "$before") <(echo "$after"))" \
    test "$before" = "$after"
left="$(find "$temp" -mindepth 1 -maxdepth 1 2>/dev/null)"
check "the private homes are removed again: $left" test -z "$left"

finish
