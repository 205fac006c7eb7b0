#!/usr/bin/env bash
# A write to DOGS.TPS killed half way leaves its journal (or, in a file switched to a
# write-ahead log by hand, its log) beside the file. Nothing in it says which file it belongs
# to: a file put in that place later (a restore, an import, a demo into a folder whose files
# were deleted) must not meet it, or the next open rolls the old file's pages into the new
# one. Each way of putting a file in place, with each kind of leftover: the registry then
# holds exactly the new records, and nothing of the old file is left beside it. A file put
# back by hand beside another file's log is refused until the log is removed.
. "$(dirname "$0")/lib.sh"

old="$work/old"
new="$work/new"
run 0 demo "$old" --dogs 300 --seed 1
run 0 demo "$new" --dogs 300 --seed 7
run 0 export "$new" DOGS --output "$work/new.csv"
run 0 backup "$new" "$work/new.tar.gz"

# Leaves $r/DOGS.TPS with a killed writer's leftovers of kind $1: "journal" (a transaction that
# changed every record, not committed) or "wal" (a committed deletion of 200 dogs that was
# never copied back into the file).
leave() {
    local sql leftover
    if [ "$1" = journal ]; then
        sql="PRAGMA cache_size = 1; BEGIN; UPDATE rec SET img = zeroblob(673), ck = 0;"
        leftover="$r/DOGS.TPS-journal"
    else
        sql="PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; DELETE FROM rec WHERE id > 100;"
        leftover="$r/DOGS.TPS-wal"
    fi
    rm -f "$work/sql"
    mkfifo "$work/sql"
    sqlite3 "$r/DOGS.TPS" <"$work/sql" >/dev/null 2>&1 &
    local writer=$!
    exec 3>"$work/sql"
    echo "$sql SELECT 1;" >&3
    for _ in $(seq 100); do
        [ -s "$leftover" ] && break
        sleep 0.1
    done
    sleep 0.5 # the statement done, the writer waiting for more
    kill -9 "$writer"
    wait "$writer" 2>/dev/null
    exec 3>&-
    check "$1: the killed writer left $leftover" test -s "$leftover"
}

for kind in journal wal; do
    for how in restore import-over import-new demo-new; do
        rm -rf "$work/r"
        cp -r "$old" "$work/r"
        r="$work/r"
        leave "$kind"
        case "$how" in
        restore) run 0 restore "$work/new.tar.gz" "$r" ;;
        import-over) run 0 import "$r" DOGS "$work/new.csv" ;;
        import-new)
            rm "$r/DOGS.TPS"
            run 0 import "$r" DOGS "$work/new.csv"
            ;;
        demo-new)
            rm "$r"/*.TPS
            run 0 demo "$r" --dogs 300 --seed 7
            ;;
        esac
        for f in "$r"/DOGS.TPS-*; do
            [ -e "$f" ] && fail "$kind, $how: $(basename "$f") is left beside the new file"
        done
        run 0 check "$r"
        contains "DOGS: 300 records, 8 keys: sound" "$out" "$kind, $how: check"
        run 0 export "$r" DOGS --output "$work/got.csv"
        check "$kind, $how: the registry holds the new records" cmp -s "$work/new.csv" "$work/got.csv"
    done
done

# ---- a copy put back by hand (cp) over a file that left its log -------------------------------
rm -rf "$work/r"
cp -r "$old" "$work/r"
r="$work/r"
leave wal
cp "$new/DOGS.TPS" "$r/DOGS.TPS"
stray="DOGS.TPS-wal beside the file was left by another file of that name"
run 1 check "$r"
contains "DOGS: cannot be opened: File System Error (90): $stray" "$out" "check beside a stray log"
run 1 export "$r" DOGS --output "$work/got.csv"
contains "$stray" "$err" "export beside a stray log"
run 1 backup "$r" "$work/mixed.tar.gz"
contains "$stray" "$err" "backup beside a stray log"
run 1 rebuild "$r" DOGS
contains "$stray" "$err" "rebuild beside a stray log"
check "the copy is left as it was" cmp -s "$new/DOGS.TPS" "$r/DOGS.TPS"
rm "$r/DOGS.TPS-wal" "$r/DOGS.TPS-shm"
run 0 export "$r" DOGS --output "$work/got.csv"
check "without the log the copy reads as it is" cmp -s "$work/new.csv" "$work/got.csv"

finish
