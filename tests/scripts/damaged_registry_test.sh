#!/usr/bin/env bash
# A registry damaged behind the program's back (key entries swapped, moved or of another type,
# a record changed, a trigger added, a write killed half way), as the data tool sees it: no
# command answers with another dog or fewer dogs than the file holds; check names each
# disagreement; rebuild mends the keys and never a changed record.
. "$(dirname "$0")/lib.sh"

base="$work/base"
run 0 demo "$base" --dogs 300
# A fresh copy of the demo registry for each case.
fresh() {
    rm -rf "$work/r"
    cp -r "$base" "$work/r"
    r="$work/r"
}
q() { sqlite3 "$r/DOGS.TPS" "$1"; }
# The dog number a DOG:KEY_ID entry holds (4 bytes, sign bit flipped).
dog_of_row() { printf '%d' "0x$(q "SELECT substr(hex(k0), 3) FROM rec WHERE id = $1")"; }

# ---- two dogs' DOG:KEY_ID entries swapped ------------------------------------------------------
fresh
a="$(dog_of_row 1)"
b="$(dog_of_row 2)"
q "UPDATE rec SET k0 = x'FF' WHERE id = 1; UPDATE rec SET k0 = x'80$(printf '%06X' "$a")' WHERE id = 2;
   UPDATE rec SET k0 = x'80$(printf '%06X' "$b")' WHERE id = 1"
run 1 pedigree "$r" "$a" --pdf "$work/a.pdf"
contains "cannot read dog $a" "$err" "pedigree through swapped entries"
contains "key DOG:KEY_ID disagrees with record 2" "$err" "pedigree through swapped entries"
check "no pedigree was written" test ! -e "$work/a.pdf"
run 1 export "$r" DOGS --key DOG:KEY_ID --output "$work/a.csv"
contains "key DOG:KEY_ID disagrees with record" "$err" "export through swapped entries"
run 1 check "$r"
contains "  DOG:KEY_ID, record 1: the entry holds $b; the record gives $a" "$out" "check of swapped entries"
contains "  DOG:KEY_ID, record 2: the entry holds $a; the record gives $b" "$out" "check of swapped entries"
run 0 rebuild "$r" DOGS
run 0 check "$r"
run 0 pedigree "$r" "$a" --pdf "$work/a.pdf"

# ---- an entry moved to a number no dog has, the order kept ---------------------------------------
fresh
last="$(q "SELECT id FROM rec WHERE k0 = (SELECT max(k0) FROM rec)")"
n="$(dog_of_row "$last")"
q "UPDATE rec SET k0 = x'80$(printf '%06X' $((n + 1)))' WHERE id = $last"
run 1 check "$r"
contains "  DOG:KEY_ID, record $last: the entry holds $((n + 1)); the record gives $n" "$out" \
    "check of an entry moved"

# ---- a DOG:KEY_NAME entry stored as TEXT ---------------------------------------------------------
fresh
q "UPDATE rec SET k1 = CAST(k1 AS TEXT) WHERE id = 5"
run 1 export "$r" DOGS --key DOG:KEY_NAME --output "$work/n.csv"
contains "key DOG:KEY_NAME holds entries that are no key values" "$err" "export through a TEXT entry"
run 1 check "$r"
contains "  DOG:KEY_NAME, record 5: the entry is a TEXT value, not a key value" "$out" \
    "check of a TEXT entry"
run 0 rebuild "$r" DOGS
run 0 export "$r" DOGS --key DOG:KEY_NAME --output "$work/n.csv"
check "all 300 dogs exported after the rebuild" test "$(($(wc -l <"$work/n.csv") - 1))" -eq 300

# ---- one digit of a telephone changed ----------------------------------------------------------
fresh
# DOG:TEL starts at byte 376 of the record (SQL counts from 1).
q "UPDATE rec SET img = CAST(substr(img, 1, 379) || CAST(x'39' AS TEXT) || substr(img, 381) AS BLOB)
   WHERE id = 7"
run 1 check "$r"
contains "DOGS: 300 records, 8 keys: damaged" "$out" "check of a changed record"
contains "  record 7: its checksum does not match its contents" "$out" "check of a changed record"
run 1 export "$r" DOGS --output "$work/t.csv"
contains "record 7 is damaged: its checksum does not match its contents" "$err" \
    "export of a changed record"
run 1 rebuild "$r" DOGS
contains "record 7 is damaged" "$err" "a rebuild does not bless a changed record"

# ---- a trigger in DOGS --------------------------------------------------------------------------
fresh
q "CREATE TRIGGER t AFTER INSERT ON rec BEGIN DELETE FROM rec; END"
run 1 check "$r"
contains "DOGS: cannot be opened: Invalid Record Declaration (47)" "$out" "check of a trigger"
run 1 export "$r" DOGS --output "$work/g.csv"
check "the trigger's file keeps its dogs" test "$(q "SELECT count(*) FROM rec")" -eq 300

# ---- damage throughout: the listing is bounded, --all lists every finding --------------------------
fresh
q "UPDATE rec SET ck = ck + 1; UPDATE rec SET k2 = x'00' || k2 WHERE id <= 60"
run 1 check "$r"
contains "DOGS: 300 records, 8 keys: damaged" "$out" "check of damage throughout"
check "50 damaged records listed" test "$(grep -c '^  record [0-9]*: its checksum' <<<"$out")" -eq 50
check "50 disagreeing entries listed" test "$(grep -c '^  DOG:KEY_FAM, record' <<<"$out")" -eq 50
contains "  and 260 more of 360 findings (tarvel-data check $r --all lists them all)" "$out" \
    "check of damage throughout"
contains "1 of 7 files unsound" "$out" "the files after a damaged one are still checked"
run 1 check "$r" --all
check "--all lists every damaged record" \
    test "$(grep -c '^  record [0-9]*: its checksum' <<<"$out")" -eq 300
check "--all lists every disagreeing entry" test "$(grep -c '^  DOG:KEY_FAM, record' <<<"$out")" -eq 60
contains "1 of 7 files unsound" "$out" "check --all"

# ---- a write killed half way -------------------------------------------------------------------
fresh
run 0 export "$r" DOGS --output "$work/before.csv"
mkfifo "$work/sql"
sqlite3 "$r/DOGS.TPS" <"$work/sql" >/dev/null 2>&1 &
writer=$!
exec 3>"$work/sql"
# The page cache too small to keep the changes: they reach the file before any commit.
echo "PRAGMA cache_size = 1; BEGIN; UPDATE rec SET img = zeroblob(673), ck = 0;" >&3
for _ in $(seq 100); do
    [ -s "$r/DOGS.TPS-journal" ] && break
    sleep 0.1
done
sleep 0.5 # the update done, the transaction open, waiting for more
kill -9 "$writer"
wait "$writer" 2>/dev/null
exec 3>&-
check "the killed write left its journal" test -s "$r/DOGS.TPS-journal"
run 0 check "$r"
contains "DOGS: 300 records, 8 keys: sound" "$out" "check after a killed write"
check "the journal was rolled back" test ! -e "$r/DOGS.TPS-journal"
run 0 export "$r" DOGS --output "$work/after.csv"
check "the records are as before the killed write" cmp -s "$work/before.csv" "$work/after.csv"

finish
