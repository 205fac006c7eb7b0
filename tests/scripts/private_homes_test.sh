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
temps_before="$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'tarvel-test-home-*' 2>/dev/null | sort)"

# Tests that write and remove tolmar.INI, and one that reads the owner password setting.
for t in placement_values_qtest placement_qtest datademo_test; do
    env -u TARVEL_TEST_HOME -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME \
        -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$user" QT_QPA_PLATFORM=offscreen \
        "$tests/$t" >"$work/$t.log" 2>&1
    rc=$?
    check "$t run by hand passes (exit $rc): $(tail -3 "$work/$t.log")" test "$rc" -eq 0
done

after="$(cd "$user" && find . -printf '%p %s %T@\n' | sort)"
check "the user's home is as it was: $(diff <(echo "$before") <(echo "$after"))" \
    test "$before" = "$after"
temps_after="$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'tarvel-test-home-*' 2>/dev/null | sort)"
check "the private homes are removed again: $(comm -13 <(echo "$temps_before") <(echo "$temps_after"))" \
    test -z "$(comm -13 <(echo "$temps_before") <(echo "$temps_after"))"

finish
