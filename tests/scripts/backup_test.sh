#!/usr/bin/env bash
# backup and restore with the built data tool: a backup taken while the program holds the
# files open restores to the same records; damaged and foreign archives are refused and the
# folder stays as it was; files in use are not replaced; a kill in the middle of a backup
# leaves the earlier archive or the whole new one, and one in the middle of a restore leaves
# the old registry or, once the next command of the tool has finished it, the whole new one.
. "$(dirname "$0")/lib.sh"
labels=(PORODA ISPYT VYSTAV KLASS OCENKA OKRAS DOGS)
sha() { sha256sum "$1" | cut -d' ' -f1; }
# The records of every file of a registry, in the store's order: what a restore must bring back.
records() {
    local label
    for label in "${labels[@]}"; do
        if [ -e "$1/$label.TPS" ]; then "$bin" export "$1" "$label" --format json; else echo "$label absent"; fi
    done
}
# The files of a registry folder by name and checksum, and nothing else in it.
state() { (cd "$1" && ls -A | sort | while read -r f; do echo "$f $(sha "$f" 2>/dev/null || echo dir)"; done); }

reg="$work/reg"
"$bin" demo "$reg" --dogs 3000 >/dev/null 2>&1 || fail "demo"
records "$reg" >"$work/reg.records"

# ---- a backup while the program has the registry open ------------------------------------------
# The program holds a shared lock on every file it opens, and reads through SQLite.
holders=()
for label in "${labels[@]}"; do
    flock -s "$reg/$label.TPS" sleep 120 &
    holders+=($!)
done
sqlite3 "$reg/DOGS.TPS" "BEGIN; SELECT count(*) FROM rec; SELECT 1;" >/dev/null &
at_exit 'kill "${holders[@]}" 2>/dev/null'
run 0 backup "$reg" "$work/a.tar.gz"
contains "DOGS.TPS          3000 records" "$out" "backup lists the records"
kill "${holders[@]}" 2>/dev/null
wait 2>/dev/null
tar tzf "$work/a.tar.gz" >"$work/list" 2>&1 && pass || fail "the archive is no tar.gz: $(cat "$work/list")"
[ "$(head -1 "$work/list")" = MANIFEST ] && pass || fail "the manifest is not first"
tar xzOf "$work/a.tar.gz" MANIFEST >"$work/manifest"
grep -q '^TARVEL-BACKUP 1$' "$work/manifest" && pass || fail "manifest header"
grep -qE '^created [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z$' "$work/manifest" && pass || fail "manifest date"
# The checksums in the manifest are those of the archived files.
while read -r word name count bytes digest; do
    [ "$word" = file ] || continue
    [ "$(tar xzOf "$work/a.tar.gz" "$name" | sha256sum | cut -d' ' -f1)" = "$digest" ] && pass ||
        fail "the checksum of $name"
done <"$work/manifest"

new="$work/new"
run 0 restore "$work/a.tar.gz" "$new"
cmp -s <(records "$new") "$work/reg.records" && pass || fail "the restored registry differs"
run 0 check "$new"
contains "Every file is sound." "$out" "check of the restored registry"

# ---- damaged and foreign archives -----------------------------------------------------------
size=$(stat -c %s "$work/a.tar.gz")
mkdir -p "$work/forge"
tar xzf "$work/a.tar.gz" -C "$work/forge"
forge() { # forge NAME FILES...: an archive of the files in $work/forge, in that order
    local name="$1"
    shift
    tar czf "$work/$name" -C "$work/forge" "$@"
}
files=(MANIFEST PORODA.TPS ISPYT.TPS VYSTAV.TPS KLASS.TPS OCENKA.TPS OKRAS.TPS DOGS.TPS)
forge ok.tar.gz "${files[@]}"
forge nomanifest.tar.gz "${files[@]:1}"
forge manifestlast.tar.gz "${files[@]:1}" MANIFEST
forge missing.tar.gz "${files[@]:0:7}"
cp "$work/forge/KLASS.TPS" "$work/forge/EXTRA.TPS"
forge extra.tar.gz "${files[@]}" EXTRA.TPS
ln -s /etc/passwd "$work/forge/link"
forge link.tar.gz MANIFEST link
sed 's/^\(file DOGS.TPS\) 3000 /\1 2999 /' "$work/forge/MANIFEST" >"$work/forge/m" && cp "$work/forge/m" "$work/forge/MANIFEST"
forge count.tar.gz "${files[@]}"
tar xzOf "$work/a.tar.gz" MANIFEST >"$work/forge/MANIFEST"
printf 'x' | dd of="$work/forge/OKRAS.TPS" bs=1 seek=9000 conv=notrunc 2>/dev/null
forge sum.tar.gz "${files[@]}"
cp "$work/a.tar.gz" "$work/flip.tar.gz"
printf '\xff' | dd of="$work/flip.tar.gz" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
head -c $((size / 3)) "$work/a.tar.gz" >"$work/cut.tar.gz"
head -c $((size - 9)) "$work/a.tar.gz" >"$work/tail.tar.gz"
printf 'not an archive\n' >"$work/text.tar.gz"
: >"$work/empty.tar.gz"
tar czf "$work/foreign.tar.gz" -C "$(dirname "$0")" lib.sh
# A manifest alone that names every file absent: it would empty the folder.
mkdir -p "$work/forge-none"
{
    echo "TARVEL-BACKUP 1" && echo "created 2026-12-21T00:00:00Z"
    for label in "${labels[@]}"; do echo "absent $label.TPS"; done
} >"$work/forge-none/MANIFEST"
tar czf "$work/allabsent.tar.gz" -C "$work/forge-none" MANIFEST
cases=(
    "ok.tar.gz|0|"
    "nomanifest.tar.gz|1|does not start with its manifest"
    "manifestlast.tar.gz|1|does not start with its manifest"
    "missing.tar.gz|1|DOGS.TPS is missing from it"
    "extra.tar.gz|1|\"EXTRA.TPS\" is not in its manifest"
    "link.tar.gz|1|\"link\" is not a plain file"
    "count.tar.gz|1|DOGS.TPS holds 3000 records, its manifest 2999"
    "sum.tar.gz|1|OKRAS.TPS does not have the checksum its manifest gives"
    "flip.tar.gz|1|is damaged or no backup"
    "cut.tar.gz|1|is damaged or no backup"
    "tail.tar.gz|1|is damaged or no backup"
    "text.tar.gz|1|"
    "empty.tar.gz|1|"
    "foreign.tar.gz|1|does not start with its manifest"
    "none.tar.gz|1|cannot read"
    "allabsent.tar.gz|1|its manifest names none of the seven files as present"
)
target="$work/target"
"$bin" demo "$target" --dogs 100 --seed 5 >/dev/null 2>&1
state "$target" >"$work/target.state"
for entry in "${cases[@]}"; do
    IFS='|' read -r name rc message <<<"$entry"
    run "$rc" restore "$work/$name" "$target"
    if [ "$rc" = 1 ]; then
        contains "$message" "$err" "restore of $name"
        contains "is left as it was" "$err" "restore of $name"
        cmp -s <(state "$target") "$work/target.state" && pass || fail "restore of $name changed the folder: $(state "$target")"
    else
        cmp -s <(records "$target") "$work/reg.records" && pass || fail "restore of $name"
        "$bin" demo "$work/t2" --dogs 100 --seed 5 >/dev/null 2>&1
        rm -f "$target"/*.TPS && mv "$work/t2"/*.TPS "$target"/ && rm -rf "$work/t2"
        state "$target" >"$work/target.state"
    fi
done
# A file of the folder in use by the program is not replaced, and nothing else is either.
flock -s "$target/VYSTAV.TPS" "$bin" restore "$work/a.tar.gz" "$target" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] && pass || fail "restore over a file in use did not exit 1"
contains "VYSTAV.TPS is in use (File Is Already Locked (32))" "$(cat "$work/err")" "restore over a file in use"
cmp -s <(state "$target") "$work/target.state" && pass || fail "a refused restore changed the folder"
# A folder in the place of one of the files: refused before any file is put in place (the
# rename over it would fail half way through the others).
mv "$target/OKRAS.TPS" "$work/okras.aside" && mkdir "$target/OKRAS.TPS"
state "$target" >"$work/target.state"
run 1 restore "$work/a.tar.gz" "$target"
contains "OKRAS.TPS there is not a file" "$err" "restore over a folder"
cmp -s <(state "$target") "$work/target.state" && pass || fail "a restore over a folder changed the folder: $(state "$target")"
rmdir "$target/OKRAS.TPS" && mv "$work/okras.aside" "$target/OKRAS.TPS"

# ---- killed in the middle ------------------------------------------------------------------
kills="${TARVEL_KILLS:-10}"
ms_of() { local s=$(date +%s%N); "$@" >/dev/null 2>&1; echo $((($(date +%s%N) - s) / 1000000)); }
sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }
# A backup: the earlier archive as it was, or the whole new one; nothing left beside it once
# the next backup has run.
cp "$work/a.tar.gz" "$work/k.tar.gz"
span=$(ms_of "$bin" backup "$reg" "$work/k2.tar.gz")
cp "$work/a.tar.gz" "$work/k.tar.gz"
was="$(sha "$work/k.tar.gz")"
old=0
whole=0
for ((k = 1; k <= kills; k++)); do
    delay=$((RANDOM % (span * 13 / 10 + 1)))
    "$bin" backup "$reg" "$work/k.tar.gz" >/dev/null 2>&1 &
    pid=$!
    sleep_ms "$delay"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if [ "$(sha "$work/k.tar.gz")" = "$was" ]; then
        old=$((old + 1))
        pass
    elif rm -rf "$work/kr" && "$bin" restore "$work/k.tar.gz" "$work/kr" >/dev/null 2>&1 &&
        cmp -s <(records "$work/kr") "$work/reg.records"; then
        whole=$((whole + 1))
        pass
    else
        fail "a backup killed after ${delay} ms left an archive that is neither the old nor a whole new one"
    fi
    cp "$work/a.tar.gz" "$work/k.tar.gz"
done
echo "backup: $kills kills over ${span} ms: $old left the earlier archive, $whole the whole new one"
"$bin" backup "$reg" "$work/k.tar.gz" >/dev/null 2>&1 || fail "backup after the kills"
left="$(ls -A "$work" | grep -E '^\.k\.tar\.gz\.' || true)"
[ -z "$left" ] && pass || fail "killed backups left behind: $left"

# A restore: the old registry, or the whole new one once the next command of the tool has
# finished what the killed one had committed.
"$bin" demo "$work/oldreg" --dogs 100 --seed 9 >/dev/null 2>&1
records "$work/oldreg" >"$work/old.records"
span=$(ms_of "$bin" restore "$work/a.tar.gz" "$work/oldreg")
old=0
whole=0
for ((k = 1; k <= kills; k++)); do
    rm -rf "$work/kreg" && "$bin" demo "$work/kreg" --dogs 100 --seed 9 >/dev/null 2>&1
    delay=$((RANDOM % (span * 13 / 10 + 1)))
    "$bin" restore "$work/a.tar.gz" "$work/kreg" >/dev/null 2>&1 &
    pid=$!
    sleep_ms "$delay"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    "$bin" check "$work/kreg" >"$work/check.out" 2>&1
    "$bin" backup "$work/kreg" "$work/scratch.tar.gz" >/dev/null 2>&1 # finishes a committed restore
    now="$(records "$work/kreg")"
    if [ "$now" = "$(cat "$work/old.records")" ]; then
        old=$((old + 1))
        pass
    elif [ "$now" = "$(cat "$work/reg.records")" ]; then
        whole=$((whole + 1))
        pass
    else
        fail "a restore killed after ${delay} ms left neither the old registry nor the new one"
    fi
    left="$(ls -A "$work/kreg" | grep -v '\.TPS$' || true)"
    [ -z "$left" ] && pass || fail "a killed restore left behind: $left"
done
echo "restore: $kills kills over ${span} ms: $old left the old registry, $whole the whole new one"

finish
