#!/usr/bin/env bash
# Faults during an import with the built data tool:
#  - killed with SIGKILL at random moments, many times: the target file is every time either
#    exactly as before (same SHA-256) or the complete new file, never anything between; no
#    file is left that the program or the store would open (a journal, a stray .TPS), and what
#    a killed import leaves behind does not disturb the imports, checks and exports after it;
#  - the disk filling up (a 2 MiB tmpfs where it can be mounted) and a file size limit
#    (RLIMIT_FSIZE): the import is refused with its message, the target is unchanged and
#    nothing is left behind.
. "$(dirname "$0")/lib.sh"
mounted=""
at_exit '[ -n "$mounted" ] && umount "$mounted" 2>/dev/null'
kills="${TARVEL_KILLS:-30}"
sha() { sha256sum "$1" | cut -d' ' -f1; }
count() { sqlite3 -readonly "$1" "SELECT count(*) FROM rec"; }
# sound DIR: DOGS.TPS of DIR passes the engine's integrity check and reads whole through the
# store (an export of every record).
sound() {
    [ "$(sqlite3 -readonly "$1/DOGS.TPS" "PRAGMA integrity_check")" = ok ] &&
        "$bin" export "$1" DOGS --output "$work/sound.csv" >/dev/null 2>&1 &&
        [ "$(($(wc -l <"$work/sound.csv") - 1))" = "$(count "$1/DOGS.TPS")" ]
}
# Anything in DIR that the program or the store would open besides LABEL.TPS: another .TPS,
# an SQLite journal or write-ahead log. The staging folders of killed imports are not.
openable_leftovers() {
    ls -A "$1" | grep -v -E '^(DOGS\.TPS|\.DOGS\.import-[A-Za-z0-9]{6})$' || true
}

# dogs N: a CSV of N dogs.
dogs() {
    awk -v n="$1" 'BEGIN { print "DOG:ID,DOG:PORODA_,DOG:NAME,DOG:FAM,DOG:DATA_ROD";
        for (i = 1; i <= n; i++) printf "%d,%d,Собака %d,Владелец %d,19%02d-0%d-1%d\n",
            i, i % 40 + 1, i, i % 977, i % 100, i % 9 + 1, i % 10 }'
}

dogs 300 >"$work/small.csv"
dogs 20000 >"$work/big.csv"

# ---- SIGKILL at random moments ---------------------------------------------------------------
reg="$work/reg"
"$bin" import "$reg" DOGS "$work/small.csv" >/dev/null 2>"$work/err" || fail "first import: $(cat "$work/err")"
before="$(sha "$reg/DOGS.TPS")"
cp "$reg/DOGS.TPS" "$work/before.TPS"

# How long a whole import over the old file takes here.
mkdir -p "$work/ref"
cp "$work/before.TPS" "$work/ref/DOGS.TPS"
start=$(date +%s%N)
"$bin" import "$work/ref" DOGS "$work/big.csv" >/dev/null 2>&1 || fail "reference import"
span_ms=$((($(date +%s%N) - start) / 1000000))
[ "$(count "$work/ref/DOGS.TPS")" = 20000 ] && pass || fail "the reference import holds every row"

old=0
new=0
for ((k = 1; k <= kills; k++)); do
    # Spread over the whole import and past its end: 0 .. 1.3 × its length.
    delay_ms=$((RANDOM % (span_ms * 13 / 10 + 1)))
    "$bin" import "$reg" DOGS "$work/big.csv" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    now="$(sha "$reg/DOGS.TPS")"
    if [ "$now" = "$before" ]; then
        old=$((old + 1))
        pass
    elif [ "$(count "$reg/DOGS.TPS")" = 20000 ] && sound "$reg"; then
        # The kill came after the new file was in place: it is whole. Put the old one back.
        new=$((new + 1))
        pass
        cp "$work/before.TPS" "$reg/DOGS.TPS"
    else
        fail "kill $k after ${delay_ms} ms: DOGS.TPS is neither the old file nor the whole new one"
        cp "$work/before.TPS" "$reg/DOGS.TPS"
    fi
    left="$(openable_leftovers "$reg")"
    [ -z "$left" ] && pass || fail "kill $k after ${delay_ms} ms left a file the program could open: $left"
done
staging=$(ls -A "$reg" | grep -c '^\.DOGS\.import-' || true)
echo "$kills kills over ${span_ms} ms imports: $old left the old file, $new the whole new one; $staging staging folders left"
[ $((old + new)) -eq "$kills" ] && pass || fail "every kill left the old or the new file"

# What the killed imports left behind disturbs nothing after them.
sound "$reg" && pass || fail "the file is sound after the kills"
"$bin" import "$reg" DOGS "$work/big.csv" >"$work/out" 2>&1 && pass || fail "import after the kills: $(cat "$work/out")"
[ "$(count "$reg/DOGS.TPS")" = 20000 ] && pass || fail "the import after the kills holds every row"
"$bin" export "$reg" DOGS --output "$work/again.csv" >/dev/null 2>&1 && pass || fail "export after the kills"
[ "$(wc -l <"$work/again.csv")" -eq 20001 ] && pass || fail "export after the kills has every row"

# ---- a full disk -----------------------------------------------------------------------------
# refused_cleanly DIR WHAT CMD...: the import run by CMD fails with exit code 1 and its message,
# the target is unchanged and nothing is left in DIR but DOGS.TPS.
refused_cleanly() {
    local dir="$1" what="$2"
    shift 2
    local was
    was="$(sha "$dir/DOGS.TPS")"
    "$@" >"$work/out" 2>"$work/err"
    local rc=$?
    [ "$rc" -eq 1 ] && pass || fail "$what: exit code $rc, expected 1: $(cat "$work/err")"
    grep -q "DOGS.TPS is left as it was" "$work/err" && pass || fail "$what: message: $(cat "$work/err")"
    [ "$(sha "$dir/DOGS.TPS")" = "$was" ] && pass || fail "$what: DOGS.TPS changed"
    [ -z "$(ls -A "$dir" | grep -v '^DOGS\.TPS$')" ] && pass || fail "$what: left behind: $(ls -A "$dir")"
    sound "$dir" && pass || fail "$what: the file is sound after the refusal"
    echo "$what: $(head -c 300 "$work/err")"
}

full="$work/full"
mkdir -p "$full"
if mount -t tmpfs -o size=2m tmpfs "$full" 2>/dev/null; then
    mounted="$full"
    "$bin" import "$full" DOGS "$work/small.csv" >/dev/null 2>&1 || fail "small import into the tmpfs"
    refused_cleanly "$full" "full disk (2 MiB tmpfs)" "$bin" import "$full" DOGS "$work/big.csv"
    umount "$full" && mounted=""
else
    skip "full disk: a tmpfs cannot be mounted here (needs root and a kernel that allows it)"
fi

# A file size limit: writing past it fails with EFBIG (the signal it would raise is ignored,
# as a process that handles its errors would).
lim="$work/limit"
"$bin" import "$lim" DOGS "$work/small.csv" >/dev/null 2>&1 || fail "small import for the size limit"
refused_cleanly "$lim" "file size limit (1 MiB)" \
    bash -c 'trap "" XFSZ; ulimit -f 1024; exec "$0" "$@"' "$bin" import "$lim" DOGS "$work/big.csv"

finish
