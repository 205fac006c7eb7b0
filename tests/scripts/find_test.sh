#!/usr/bin/env bash
# The data tool's find: a table of queries over a small registry (what each finds, in order,
# and so what it does not), the output formats, an index the check finds out of step, usage.
. "$(dirname "$0")/lib.sh"

crlf() { printf '%s\r\n' "$@"; }
reg="$work/reg"
{
    crlf "DOG:ID,DOG:PORODA_,DOG:POL,DOG:SVIDET,DOG:RKF,DOG:VRKOS,DOG:NAME,DOG:DATA_ROD,DOG:FAM,DOG:IM,DOG:OT,DOG:TOWN,DOG:KLEYMO,DOG:REG"
    crlf "1,1,СУКА,,,,Уласка,1990-05-01,Shestakov,John,,London,ВЯТ 12,1"
    crlf "2,2,СУКА,Г-100123,,,Ласка из Вятки,1991-06-02,Иванов,Иван,Петрович,Киров,,1"
    crlf "3,1,СУКА,,,,Ласка-2,,Орлов,,,Пермь,,1"
    crlf "4,2,СУКА,,RKF 1234567,,Ласка,1992-07-03,Шестаков,Олег,Ильич,Пермь,,1"
    crlf "5,1,СУКА,,,123/85,Ёлка,,Фёдоров,,,Вологда,,1"
    crlf "6,2,КОБЕЛЬ,,,,Max,,Петров,,,Киров,,1"
    crlf "7,1,КОБЕЛЬ,,,,TОПАЗ,,Смирнов,,,Москва,,1"
} >"$work/dogs.csv"
{
    crlf "POR:NPOR,POR:PORODA,POR:TIP"
    crlf "1,Русская гончая,1"
    crlf "2,Западносибирская лайка,0"
} >"$work/poroda.csv"
run 0 import "$reg" DOGS "$work/dogs.csv"
run 0 import "$reg" PORODA "$work/poroda.csv"
for f in ISPYT:ISP:NSOB VYSTAV:VYS:NSOB KLASS:KLA:NKLA OCENKA:OCE:NOCE OKRAS:OKR:NOKR; do
    crlf "${f#*:}" >"$work/empty.csv"
    run 0 import "$reg" "${f%%:*}" "$work/empty.csv"
done

# Dog numbers a query finds, in order, with the rank of each ("4:exact 2:begins 1:part").
found() {
    "$bin" find "$reg" "$@" 2>>"$log" | tail -n +2 | tr -d '\r' |
        awk -F, '{ printf "%s%s:%s", (NR > 1 ? " " : ""), $3, $7 }'
}
while IFS='|' read -r query want; do
    got="$(found "$query")"
    if [ "$got" = "$want" ]; then pass; else fail "find \"$query\": got \"$got\", expected \"$want\""; fi
done <<'EOF'
ласка|4:exact 3:begins 2:begins 1:part
ЛACKA|4:exact 3:begins 2:begins 1:part
из Вятки|2:part
Г-100123|2:part
г100123|2:part
RKF 1234567|4:part
123 4567|4:part
12385|5:part
вят 12|1:part
Shestakov|1:part 4:part
Шестаков|1:part 4:part
Макс|6:exact
TOПAЗ|7:exact
елка|5:exact
Федоров|5:part
л|4:begins 3:begins 2:begins
ки|2:part 6:part
|
Ласка из Вятки Ласка из Вятки Ласка из Вятки Ласка из Вятки Ласка из Вятки Ласка из Вятки|
Шарик|
EOF
# The words of the text may also come as several arguments.
check "find with the text in two arguments" test "$(found из Вятки)" = "2:part"

# What a result shows, in CSV and JSON.
run 0 find "$reg" ласка из
contains $'breed,name,number,sex,born,owner,rank\r\nЗападносибирская лайка,Ласка из Вятки,2,СУКА,1991-06-02,Иванов И.П.,begins' "$out" "CSV of a result"
run 0 find "$reg" Shestakov --format json
contains '{"breed":"Русская гончая","name":"Уласка","number":1,"sex":"СУКА","born":"1990-05-01","owner":"Shestakov J. .","rank":"part"}' "$out" "JSON of a result"
# A dog without a number (DOG:ID 0): a blank cell in CSV, null in JSON, never a text.
{
    crlf "DOG:ID,DOG:PORODA_,DOG:POL,DOG:NAME"
    crlf "0,1,СУКА,Ласточка"
    crlf "8,1,СУКА,Ласточка"
} >"$work/dogs0.csv"
run 0 import "$work/reg0" DOGS "$work/dogs0.csv"
run 0 find "$work/reg0" ласточка --format json
check "JSON: the number is a number or null" python3 -c '
import json, sys
assert [d["number"] for d in json.loads(sys.argv[1])] == [None, 8]' "$out"
run 0 find "$work/reg0" ласточка
check "CSV: the number blank or the number" test "$(tail -n +2 <<<"$out" | cut -d, -f3 | tr -d '\r' | tr '\n' ' ')" = " 8 "
run 0 find "$reg" Шарик --format json
check "JSON of nothing found" test "$out" = "[]"
run 0 find "$reg" ласка --limit 2
check "--limit" test "$(tail -n +2 <<<"$out" | wc -l)" = 2
contains "more dogs match" "$err" "--limit says there are more"
run 0 find "$reg" ласка --limit 4
check "no note when every dog is shown" test -z "$err"

# The check compares the index with the records; a rebuild mends it.
run 0 check "$reg"
contains "DOGS: 7 records, 8 keys: sound" "$out" "check of a sound index"
sqlite3 "$reg/DOGS.TPS" "INSERT INTO find_index(rowid, doc) VALUES(7, ' SHARIK ')"
run 1 check "$reg"
contains "find_index: " "$out" "check of an index out of step"
check "a stale entry finds no dog" test -z "$(found Шарик)"
run 0 rebuild "$reg" DOGS
run 0 check "$reg"
# The names' B-tree and the trigram counts are compared with the records as well: a name
# moved to another dog names no dog that does not have it.
sqlite3 "$reg/DOGS.TPS" "UPDATE find_name SET name = CAST('sharik' AS BLOB) WHERE row = 7"
run 1 check "$reg"
contains "find_name: " "$out" "check of a name out of step"
check "a name out of step finds no dog" test -z "$(found Шарик)"
sqlite3 "$reg/DOGS.TPS" "UPDATE find_gram SET docs = docs + 5 WHERE gram = CAST('las' AS BLOB)"
run 1 check "$reg"
contains "find_gram: " "$out" "check of a trigram count out of step"
run 0 rebuild "$reg" DOGS
run 0 check "$reg"
check "names after the rebuild" test "$(found топаз)" = "7:exact"
sqlite3 "$reg/DOGS.TPS" "DROP TABLE find_name"
run 1 find "$reg" топаз
contains "Key File Must Be Rebuilt (46)" "$err" "find without the names' table"
run 0 rebuild "$reg" DOGS
# An index whose data cannot be read: the check says why, a rebuild mends it.
sqlite3 "$reg/DOGS.TPS" "DELETE FROM find_index_data WHERE id > 100"
run 1 check "$reg"
contains "find_index cannot be read: File System Error (90): database disk image is malformed" "$out" "check of an unreadable index"
run 1 find "$reg" аска # any part of four letters: asked of the trigrams
contains "database disk image is malformed" "$err" "find on an unreadable index"
run 0 rebuild "$reg" DOGS
run 0 check "$reg"
# The table the check cannot read is the one it names.
sqlite3 "$reg/DOGS.TPS" "DELETE FROM find_win_data WHERE id > 10"
run 1 check "$reg"
contains "find_win cannot be read: File System Error (90)" "$out" "check of unreadable windows"
run 0 rebuild "$reg" DOGS
run 0 check "$reg"
# A file without the index is one whose keys must be rebuilt.
sqlite3 "$reg/DOGS.TPS" "DROP TABLE find_index"
run 1 find "$reg" ласка
contains "Key File Must Be Rebuilt (46) (tarvel-data rebuild $reg DOGS mends it)" "$err" "find without the index"
run 0 rebuild "$reg" DOGS
check "find after the rebuild" test "$(found ласка)" = "4:exact 3:begins 2:begins 1:part"

# Usage.
for args in "find" "find $reg" "find $reg x --limit 0" "find $reg x --limit 10001" \
    "find $reg x --format xml" "find $reg x --colour red"; do
    # shellcheck disable=SC2086
    run 2 $args
done
run 2 find "$reg" x --limit 0
contains "--limit takes a whole number from 1 to 10000" "$err" "the option named as it is typed"
run 1 find "$work/none" ласка
contains "File Not Found (2)" "$err" "find in a folder without DOGS"

finish
