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
    ls -A "$1" | grep -v -E '^(DOGS\.TPS|\.DOGS\.import-[0-9]+-[A-Za-z0-9]{6})$' || true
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
[ "$staging" -le "$kills" ] && pass || fail "more staging folders than kills"
[ $((old + new)) -eq "$kills" ] && pass || fail "every kill left the old or the new file"

# What the killed imports left behind disturbs nothing after them.
sound "$reg" && pass || fail "the file is sound after the kills"
"$bin" import "$reg" DOGS "$work/big.csv" >"$work/out" 2>&1 && pass || fail "import after the kills: $(cat "$work/out")"
[ "$(count "$reg/DOGS.TPS")" = 20000 ] && pass || fail "the import after the kills holds every row"
"$bin" export "$reg" DOGS --output "$work/again.csv" >/dev/null 2>&1 && pass || fail "export after the kills"
[ "$(wc -l <"$work/again.csv")" -eq 20001 ] && pass || fail "export after the kills has every row"
[ -z "$(ls -A "$reg" | grep '^\.' || true)" ] && pass || fail "the import after the kills left staging folders: $(ls -A "$reg")"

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

# ---- outputs cut short: a full disk, a size limit, a read error -----------------------------
# Every output is written beside FILE and renamed over it once whole: a failure exits 1 with
# the reason, leaves the earlier FILE exactly as it was and no temporary file beside it.
oreg="$work/oreg"
"$bin" demo "$oreg" --dogs 3000 >/dev/null 2>&1 || fail "demo for the outputs"
outputs=(
    "pedigree --pdf|pedigree $oreg 1 --pdf"
    "export --output|export $oreg DOGS --output"
    "export --spreadsheet|export $oreg DOGS --spreadsheet --joined --output"
)
# output_refused WHAT FILE CMD...: CMD (its last argument FILE) fails cleanly.
output_refused() {
    local what="$1" file="$2"
    shift 2
    local was
    was="$(sha "$file")"
    "$@" >"$work/out" 2>"$work/err"
    local rc=$?
    [ "$rc" -eq 1 ] && pass || fail "$what: exit code $rc, expected 1: $(cat "$work/err")"
    grep -q "cannot write $file" "$work/err" && pass || fail "$what: message: $(cat "$work/err")"
    [ "$(sha "$file")" = "$was" ] && pass || fail "$what: the earlier file changed"
    local left
    left="$(ls -A "$(dirname "$file")" | grep -F ".$(basename "$file").tmp-" || true)"
    [ -z "$left" ] && pass || fail "$what: left behind: $left"
    echo "$what: $(head -c 200 "$work/err")"
}
odir="$work/odir"
mkdir -p "$odir"
for entry in "${outputs[@]}"; do
    what="${entry%%|*}"
    read -ra cmd <<<"${entry#*|}"
    target="$odir/out.file"
    echo "earlier contents" >"$target"
    output_refused "$what past a size limit" "$target" \
        bash -c 'trap "" XFSZ; ulimit -f 8; exec "$0" "$@"' "$bin" "${cmd[@]}" "$target"
    # A symbolic link at FILE is replaced by the new file; what it pointed to is untouched.
    echo "precious" >"$odir/victim"
    ln -sf "$odir/victim" "$odir/link.file"
    "$bin" "${cmd[@]}" "$odir/link.file" >/dev/null 2>"$work/err" && pass || fail "$what over a link: $(cat "$work/err")"
    [ "$(cat "$odir/victim")" = precious ] && pass || fail "$what wrote through a symbolic link"
    [ -f "$odir/link.file" ] && [ ! -L "$odir/link.file" ] && [ -s "$odir/link.file" ] && pass ||
        fail "$what did not replace the link by its output"
    rm -f "$odir/link.file" "$odir/victim"
done
# The disk filling up under the output (a tmpfs holding the earlier file and filled up).
ofull="$work/ofull"
mkdir -p "$ofull"
if mount -t tmpfs -o size=256k tmpfs "$ofull" 2>/dev/null; then
    mounted="$ofull"
    for entry in "${outputs[@]}"; do
        what="${entry%%|*}"
        read -ra cmd <<<"${entry#*|}"
        echo "earlier contents" >"$ofull/out.file"
        dd if=/dev/zero of="$ofull/filler" bs=4k 2>/dev/null
        output_refused "$what on a full disk" "$ofull/out.file" "$bin" "${cmd[@]}" "$ofull/out.file"
        rm -f "$ofull/filler"
    done
    umount "$ofull" && mounted=""
else
    skip "outputs on a full disk: a tmpfs cannot be mounted here"
fi
# A read error half way through an export (pages garbled in the middle of DOGS.TPS).
bad="$work/badreg"
mkdir -p "$bad"
cp "$oreg/DOGS.TPS" "$bad/DOGS.TPS"
size=$(stat -c %s "$bad/DOGS.TPS")
dd if=/dev/urandom of="$bad/DOGS.TPS" bs=4096 seek=$((size / 4096 / 2)) count=40 conv=notrunc 2>/dev/null
echo "earlier contents" >"$odir/dogs.csv"
was="$(sha "$odir/dogs.csv")"
"$bin" export "$bad" DOGS --output "$odir/dogs.csv" >/dev/null 2>"$work/err"
rc=$?
[ "$rc" -eq 1 ] && pass || fail "export of a damaged file exited $rc: $(cat "$work/err")"
[ "$(sha "$odir/dogs.csv")" = "$was" ] && pass || fail "a read error cut the earlier export"
[ -z "$(ls -A "$odir" | grep -F '.dogs.csv.tmp-' || true)" ] && pass || fail "a read error left a temporary file"
echo "export of a damaged file: $(head -c 200 "$work/err")"

# ---- staging folders left behind --------------------------------------------------------------
# Killed imports, demos and rebuilds leave ".LABEL.<purpose>-<pid>-XXXXXX"; the next import,
# demo or rebuild in that folder removes those whose process is gone, check lists them, and
# one in use (its lock held, its process running) is kept.
stage="$work/stage"
"$bin" import "$stage" DOGS "$work/small.csv" >/dev/null 2>&1 || fail "import for the staging folders"
# plant_staging: a killed import's folder, an old-form one (no lock, no process number) made
# 7 hours ago, a fresh old-form one, and one in use by a running process.
plant_staging() {
    local d="$1"
    # As a killed import leaves it: its lock file no longer held, its process gone.
    bash -c 'mkdir "$0/.DOGS.import-$$-killed" && exec flock "$0/.DOGS.import-$$-killed/.lock" true' "$d"
    mkdir -p "$d/.DOGS.import-oldone" "$d/.OKRAS.demo-freshy"
    touch -d '7 hours ago' "$d/.DOGS.import-oldone"
    mkdir -p "$d/.PORODA.import-$$-inuse1"
    flock "$d/.PORODA.import-$$-inuse1/.lock" sleep 60 &
    holder=$!
    for _ in $(seq 100); do [ -e "$d/.PORODA.import-$$-inuse1/.lock" ] && break; sleep 0.01; done
}
# What stays: the fresh old-form folder and the one in use.
expect_kept() {
    local left
    left="$(ls -A "$1" | grep '^\.' | sort | tr '\n' ' ')"
    [ "$left" = ".OKRAS.demo-freshy .PORODA.import-$$-inuse1 " ] && pass || fail "$2: staging folders left: $left"
}
plant_staging "$stage"
run 1 check "$stage" # (only DOGS is there: the other files are missing)
contains "Staging folders of imports, demos or rebuilds:" "$out" "check lists staging folders"
grep -qE '^  \.DOGS\.import-[0-9]+-killed: left behind by a process that is gone' <<<"$out" && pass ||
    fail "check names the killed import's folder: $out"
contains ".DOGS.import-oldone: left behind" "$out" "check: old-form folder"
contains ".PORODA.import-$$-inuse1: in use by a running process" "$out" "check: folder in use"
contains ".OKRAS.demo-freshy: in use" "$out" "check: a fresh old-form folder counts as in use"
[ "$(ls -A "$stage" | grep -c '^\.')" -eq 4 ] && pass || fail "check removed a staging folder"
for how in import rebuild demo; do
    case "$how" in
    import) "$bin" import "$stage" DOGS "$work/small.csv" >"$work/out" 2>&1 ;;
    rebuild) "$bin" rebuild "$stage" DOGS >"$work/out" 2>&1 ;;
    demo) mkdir -p "$work/stage-demo" && mv "$stage"/.??* "$work/stage-demo"/ &&
        "$bin" demo "$work/stage-demo" --dogs 50 >"$work/out" 2>&1 ;;
    esac
    [ $? -eq 0 ] && pass || fail "$how with staging folders: $(cat "$work/out")"
    if [ "$how" = demo ]; then expect_kept "$work/stage-demo" "$how"; else expect_kept "$stage" "$how"; fi
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    rm -rf "$stage"/.??* "$work/stage-demo"
    [ "$how" != demo ] && plant_staging "$stage"
done

# ---- rebuild: a compact new file in one rename --------------------------------------------------
rb="$work/rb"
"$bin" import "$rb" DOGS "$work/big.csv" >/dev/null 2>&1 || fail "import for rebuild"
images() { sqlite3 -readonly "$1" "SELECT hex(img) FROM rec ORDER BY id"; }
# Free pages, as a long life of a file leaves them.
sqlite3 "$rb/DOGS.TPS" "DELETE FROM rec WHERE id % 2 = 0"
"$bin" rebuild "$rb" DOGS >/dev/null 2>&1 || fail "rebuild after the deletions"
images "$rb/DOGS.TPS" >"$work/rb-before.images"
before_size=$(stat -c %s "$rb/DOGS.TPS")
sqlite3 "$rb/DOGS.TPS" "DELETE FROM meta WHERE name = 'keys'"
run 0 rebuild "$rb" DOGS
contains "DOGS: keys rebuilt (10000 records)" "$out" "rebuild of a file whose keys the store cannot use"
after_size=$(stat -c %s "$rb/DOGS.TPS")
[ "$after_size" -le "$before_size" ] && pass || fail "rebuild grew the file: $before_size -> $after_size bytes"
# As compact as an import of the same records (which may itself keep a few free pages: the
# search index is built in pieces).
"$bin" export "$rb" DOGS --output "$work/rb.csv" >/dev/null 2>&1
"$bin" import "$work/rb-import" DOGS "$work/rb.csv" >/dev/null 2>&1 || fail "import of the rebuilt records"
free_rebuilt=$(sqlite3 -readonly "$rb/DOGS.TPS" "PRAGMA freelist_count")
free_import=$(sqlite3 -readonly "$work/rb-import/DOGS.TPS" "PRAGMA freelist_count")
import_size=$(stat -c %s "$work/rb-import/DOGS.TPS")
[ "$free_rebuilt" -le "$free_import" ] && [ "$after_size" -le "$import_size" ] && pass ||
    fail "the rebuilt file ($after_size bytes, $free_rebuilt free pages) is larger than an import ($import_size bytes, $free_import free pages)"
cmp -s <(images "$rb/DOGS.TPS") "$work/rb-before.images" && pass || fail "rebuild changed the records or their order"
run 1 check "$rb" # (only DOGS is there)
contains "DOGS: 10000 records, 8 keys: sound" "$out" "check after rebuild"
[ -z "$(ls -A "$rb" | grep -v '^DOGS\.TPS$')" ] && pass || fail "rebuild left behind: $(ls -A "$rb")"
# A rebuild of a file in use is refused and changes nothing.
was="$(sha "$rb/DOGS.TPS")"
flock -s "$rb/DOGS.TPS" "$bin" rebuild "$rb" DOGS >"$work/out" 2>"$work/err"
[ $? -eq 1 ] && pass || fail "rebuild of a file in use did not exit 1"
contains "File Is Already Locked (32)" "$(cat "$work/err")" "rebuild of a file in use"
[ "$(sha "$rb/DOGS.TPS")" = "$was" ] && pass || fail "a refused rebuild changed the file"
# Killed at random moments: the old file as it was, or the whole new one.
start=$(date +%s%N)
"$bin" rebuild "$rb" DOGS >/dev/null 2>&1
rb_ms=$((($(date +%s%N) - start) / 1000000))
cp "$rb/DOGS.TPS" "$work/rb.TPS"
was="$(sha "$rb/DOGS.TPS")"
rb_old=0
rb_new=0
for ((k = 1; k <= 10; k++)); do
    delay_ms=$((RANDOM % (rb_ms * 13 / 10 + 1)))
    "$bin" rebuild "$rb" DOGS >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if [ "$(sha "$rb/DOGS.TPS")" = "$was" ]; then
        rb_old=$((rb_old + 1))
        pass
    elif cmp -s <(images "$rb/DOGS.TPS") "$work/rb-before.images" &&
        [ "$(sqlite3 -readonly "$rb/DOGS.TPS" "PRAGMA integrity_check")" = ok ]; then
        rb_new=$((rb_new + 1))
        pass
    else
        fail "rebuild killed after ${delay_ms} ms left neither the old nor the whole new file"
    fi
    cp "$work/rb.TPS" "$rb/DOGS.TPS"
done
echo "10 kills over ${rb_ms} ms rebuilds: $rb_old left the old file, $rb_new the whole new one"

# ---- streaming import: bounded line and field sizes -----------------------------------------------
# A field far beyond every limit (here 64 MiB on one line) is refused with its row and
# column as soon as the limit is passed, not read whole first.
huge="$work/huge.csv"
{
    printf 'DOG:ID,DOG:NAME\n1,a\n2,'
    head -c $((64 * 1024 * 1024)) /dev/zero | tr '\0' 'x'
    printf '\n'
} >"$huge"
run 1 import "$rb" DOGS "$huge"
contains "row 2 (line 3), column DOG:NAME: malformed CSV: a field longer than 65536 bytes" "$err" "a huge field"
printf '[{"DOG:ID":1},{"DOG:NAME":"' >"$work/huge.json"
head -c $((8 * 1024 * 1024)) /dev/zero | tr '\0' 'x' >>"$work/huge.json"
printf '"}]' >>"$work/huge.json"
run 1 import "$rb" DOGS "$work/huge.json"
contains "row 2 (line 1), column DOG:NAME: malformed JSON: a string longer than 65536 bytes" "$err" "a huge JSON string"

finish
