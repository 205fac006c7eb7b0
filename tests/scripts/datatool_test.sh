#!/usr/bin/env bash
# End-to-end tests of the data tool with the built binary: round trips, refused imports,
# check and rebuild, the demo registry, usage errors.
. "$(dirname "$0")/lib.sh"
# $log keeps everything the tool printed, to look for the password at the end.

same_file() {  # same_file A B LABEL
    if cmp -s "$1" "$2"; then pass; else fail "$3: $1 and $2 differ"; diff <(cat -A "$1") <(cat -A "$2") | head -10; fi
}
# The record images of a file in the store's order, as hexadecimal lines.
images() { sqlite3 -readonly "$1" "SELECT hex(img) FROM rec ORDER BY id"; }
same_images() {  # same_images FILE_A FILE_B LABEL
    if [ -s "$1" ] && cmp -s <(images "$1") <(images "$2"); then pass; else fail "$3: record images differ"; fi
}
no_leftovers() {  # no temporary folder or file left in DIR
    local extra
    extra="$(ls -A "$1" | grep -v '\.TPS$' || true)"
    if [ -z "$extra" ]; then pass; else fail "$2: left behind in $1: $extra"; fi
}
crlf() { printf '%s\r\n' "$@"; }

labels=(PORODA ISPYT VYSTAV KLASS OCENKA OKRAS DOGS)

# ---- usage -----------------------------------------------------------------------------------
run 0 --help
contains "tarvel-data import DIR LABEL FILE" "$out" "--help"
contains "Exit codes" "$out" "--help"
for args in "" "frobnicate" "import $work/u DOGS" "import $work/u DOGS x.txt" \
    "import $work/u ../etc/passwd x.csv" "export $work/u DOGS.TPS" "export $work/u dogs" \
    "export $work/u DOGS --key POR:KEY_NPOR" "export $work/u DOGS --format xml" \
    "export $work/u DOGS --colour red" "export $work/u DOGS --key" "demo $work/u --dogs 0" \
    "demo $work/u --dogs 1000001" "demo $work/u --seed x" "check" "check $work/u extra" \
    "rebuild $work/u"; do
    # shellcheck disable=SC2086
    run 2 $args
done
if [ ! -e "$work/u" ]; then pass; else fail "a usage error wrote $work/u"; fi
# A positional argument is named as the usage text names it, not as an option.
run 2 pedigree "$work/u" x --pdf "$work/u.pdf"
contains "pedigree: DOG_ID takes a whole number from 1 to 99999" "$err" "pedigree usage"
[[ "$err" != *"--DOG_ID"* ]] && pass || fail "pedigree usage names --DOG_ID: $err"
run 2 demo "$work/u" --dogs x
contains "demo: --dogs takes a whole number" "$err" "demo usage"
run 0 --help
contains "a symbolic link at FILE is replaced by the new file, never written through" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')" "--help on outputs"

# ---- round trip of a tricky fixture ------------------------------------------------------------
# The canonical export form: every column, CRLF, dates ISO, blanks and zeros. Names equal but
# for case, Latin and Cyrillic, quotes, commas and a line break in text, the largest packed
# decimals, the bounds of the dates and of DOG:REG, the one signed number.
fixture="$work/dogs.csv"
{
    crlf "DOG:ID,DOG:PORODA_,DOG:POL,DOG:SVID,DOG:SVIDET,DOG:SPRAVKA,DOG:RKF,DOG:VRKOS,DOG:NAME,DOG:DATA_ROD,DOG:OKRAS_,DOG:OCENKA_,DOG:DIPLOM,DOG:KLASS_,DOG:FAM,DOG:IM,DOG:OT,DOG:ADRES,DOG:OBL,DOG:TOWN,DOG:FATHER_,DOG:MOTHER_,DOG:REG,DOG:TEL,DOG:FOTO,DOG:KLEYMO,DOG:NOMV"
    crlf '1,1,КОБЕЛЬ,Ч,Г-000001,,RKF 1234567,12/85,Буран,1801-01-01,1,1,I ст. 1987,1,Шубин,Николай,Петрович,"ул. Ленина, д. 5",Кировская обл.,Киров,0,0,1,(8332) 54-12-33,,ВЯТ 12,7'
    crlf '2,1,СУКА,,,,,,буран,9999-12-31,999,9,,9,Smith,John,,"Baker St., 221b",,London,99999,99999,-2147483648,,,,'
    crlf '3,1,КОБЕЛЬ,,,,,,БУРАН,2000-02-29,0,0,,0,,,,,,,1,2,2147483647,,,,'
    crlf "99999,999,СУКА,,,,,,\"Rex, \"\"the\"\" first\",1999-10-31,999,9,,9,\"line one
line two\",,,,,,99999,99999,0,,,,"
    crlf '0,0,,,,,,,,,0,0,,0,,,,,,,0,0,0,,,,'
    crlf '4,1,кобель,ЧР,,,,,Буран,1970-01-01,2,1,,2,Ёлкин,Пётр,,,,,1,0,-1,,C:\Фото\буран 1.jpg,,'
    crlf '5,1,СУКА,,,,,,   ведущие пробелы,1999-10-31,0,0,,0,,,,,,,0,0,1,,,,'
} >"$fixture"

d1="$work/new/one"  # made by the import
run 0 import "$d1" DOGS "$fixture"
contains "DOGS: 7 records imported" "$out" "import of the fixture"
run 0 export "$d1" DOGS --output "$work/one.csv"
same_file "$fixture" "$work/one.csv" "CSV export of the imported fixture"
run 0 export "$d1" DOGS --format json
printf '%s\n' "$out" >"$work/one.json"
contains '"DOG:DATA_ROD":"1801-01-01"' "$out" "JSON date"
contains '"DOG:DATA_ROD":"",' "$out" "JSON blank date"
contains '"DOG:PORODA_":999,' "$out" "JSON largest decimal"
d2="$work/two"
run 0 import "$d2" DOGS "$work/one.json"
same_images "$d1/DOGS.TPS" "$d2/DOGS.TPS" "JSON round trip"
"$bin" export "$d2" DOGS >"$work/two.csv"
same_file "$fixture" "$work/two.csv" "CSV after the JSON round trip"
# Key order: equal names (folded) keep the store's order.
run 0 export "$d1" DOGS --key DOG:KEY_NAME --format json
ids="$(grep -o '"DOG:ID":-\?[0-9]*' <<<"$out" | cut -d: -f3 | tr '\n' ' ')"
if [ "$ids" = "0 5 1 2 3 4 99999 " ]; then pass; else fail "DOG:KEY_NAME order: $ids"; fi
# An optional key leaves out the record whose key fields are blank.
run 0 export "$d1" DOGS --key DOG:KEY_ID --format json
ids="$(grep -o '"DOG:ID":-\?[0-9]*' <<<"$out" | cut -d: -f3 | tr '\n' ' ')"
if [ "$ids" = "1 2 3 4 5 99999 " ]; then pass; else fail "DOG:KEY_ID order: $ids"; fi
# Input need not be canonical: LF, columns in any order or left out, leading zeros.
printf 'POR:TIP,POR:NPOR\n1,007\n0,12\n' >"$work/por.csv"
run 0 import "$d1" PORODA "$work/por.csv"
run 0 export "$d1" PORODA
if [ "$out" = "$(printf 'POR:NPOR,POR:PORODA,POR:TIP\r\n7,,1\r\n12,,0\r')" ]; then pass; else fail "PORODA export: $out"; fi
no_leftovers "$d1" "after the imports"

# ---- refused imports leave the file exactly as it was -------------------------------------
long31="$(printf 'Щ%.0s' {1..31})"
refusals=(
    "unknown.csv|DOG:ID,DOG:KLICHKA\n1,x\n|header (line 1), column DOG:KLICHKA: unknown column"
    "long.csv|DOG:ID,DOG:NAME\n1,a\n2,$long31\n|row 2 (line 3), column DOG:NAME: text of 31 characters is longer than the field (30)"
    "charset.csv|DOG:NAME\nΩmega\n|row 1 (line 2), column DOG:NAME: character Ω (U+03A9) has no Windows-1251 form"
    "digits.csv|DOG:ID\n5\n100000\n|row 2 (line 3), column DOG:ID: 100000 does not fit the field's 5 digits"
    "long.json|[{\"DOG:REG\":2147483648}]|row 1 (line 1), column DOG:REG: 2147483648 does not fit a LONG"
    "date.csv|DOG:DATA_ROD\n2001-02-29\n|row 1 (line 2), column DOG:DATA_ROD: 2001-02-29 is not a date between 1801-01-01 and 9999-12-31"
    "early.json|[{\"DOG:DATA_ROD\":\"1800-12-31\"}]|column DOG:DATA_ROD: 1800-12-31 is not a date"
    "number.csv|DOG:OKRAS_\n1x\n|column DOG:OKRAS_: \"1x\" is not a whole number"
    "fields.csv|DOG:ID,DOG:NAME\n1\n|row 1 (line 2), column DOG:NAME: missing: the row has 1 fields, the header 2"
    "more.csv|DOG:ID,DOG:NAME\n1,a,b\n|row 1 (line 2), column 3: the row has 3 fields, the header 2"
    "nolabel.csv|DOG:ID,,DOG:NAME\n1,,a\n|header (line 1), column 2: the column has no label"
    "trailing.csv|DOG:ID,DOG:NAME,\n1,a,\n2,b,x\n|row 2 (line 3), column 3: a value in a column the header gives no label"
    "negative.csv|DOG:ID,DOG:PORODA_\n1,-5\n|row 1 (line 2), column DOG:PORODA_: -5 is negative; DOG:PORODA_ holds no negative numbers"
    "day.csv|DOG:ID,DOG:DATA_ROD\n1,1999-10-31\n2,2\n|row 2 (line 3), column DOG:DATA_ROD: 2 is not a valid day number"
    "day.json|[{\"DOG:DATA_ROD\":-3}]|row 1 (line 1), column DOG:DATA_ROD: -3 is not a valid day number"
    "okras.csv|OKR:NOKR\n1\n|header (line 1), column OKR:NOKR: unknown column"
    "malformed.csv|DOG:NAME\n\"open\n|row 1 (line 2), column DOG:NAME: malformed CSV: a quoted field is not closed"
    "quote.csv|DOG:ID,DOG:NAME\n1,\"a\"b\n|row 1 (line 2), column DOG:NAME: malformed CSV: a closing quote must be followed"
    "malformed.json|[{\"DOG:NAME\":\"x\"},|malformed JSON"
    "type.json|[{\"DOG:ID\":\"1\"}]|row 1 (line 1), column DOG:ID: expected a number"
    "dup.csv|DOG:ID,DOG:NAME\n7,a\n0,b\n0,c\n7,d\n|row 4, column DOG:ID: the same DOG:KEY_ID as row 1"
    "dup.json|[{\"DOG:ID\":9},\n{\"DOG:ID\":9}]|row 2, column DOG:ID: the same DOG:KEY_ID as row 1"
    "empty.csv||no header line"
)
target="$d1/DOGS.TPS"
before="$(sha256sum <"$target")"
for entry in "${refusals[@]}"; do
    IFS='|' read -r name content message <<<"$entry"
    printf "$content" >"$work/$name"
    run 1 import "$d1" DOGS "$work/$name"
    contains "$message" "$err" "import of $name"
    contains "is left as it was" "$err" "import of $name"
    if [ "$(sha256sum <"$target")" = "$before" ]; then pass; else fail "$name changed DOGS.TPS"; fi
done
printf 'POR:TIP\n256\n' >"$work/byte.csv"
porBefore="$(sha256sum <"$d1/PORODA.TPS")"
run 1 import "$d1" PORODA "$work/byte.csv"
contains "column POR:TIP: 256 does not fit a BYTE" "$err" "BYTE refusal"
if [ "$(sha256sum <"$d1/PORODA.TPS")" = "$porBefore" ]; then pass; else fail "byte.csv changed PORODA.TPS"; fi
# A file in use by the program (which holds a shared lock on it) is refused.
flock -s "$target" "$bin" import "$d1" DOGS "$work/one.csv" >"$work/out" 2>"$work/err"
rc=$?
if [ "$rc" -eq 1 ]; then pass; else fail "import over a file in use exited $rc"; fi
contains "File Is Already Locked (32)" "$(cat "$work/err")" "import over a file in use"
# A write error (here: the file size limit) is refused cleanly.
run 0 demo "$work/demo"
"$bin" export "$work/demo" DOGS >"$work/demo-dogs.csv"
(
    trap '' XFSZ
    ulimit -f 256
    "$bin" import "$d1" DOGS "$work/demo-dogs.csv" >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
)
if [ "$(cat "$work/rc")" -eq 1 ]; then pass; else fail "import past the file size limit exited $(cat "$work/rc")"; fi
contains "File System Error (90)" "$(cat "$work/err")" "import past the file size limit"
if [ "$(sha256sum <"$target")" = "$before" ]; then pass; else fail "the refusals changed DOGS.TPS"; fi
no_leftovers "$d1" "after the refused imports"
# Killed at any moment, an import leaves either the old file or the complete new one.
images "$target" >"$work/old.images"
"$bin" import "$work/full" DOGS "$work/demo-dogs.csv" >/dev/null
images "$work/full/DOGS.TPS" >"$work/new.images"
for delay in 0.01 0.05 0.2 0.5 1; do
    cp -p "$target" "$work/kill-before.TPS"
    "$bin" import "$d1" DOGS "$work/demo-dogs.csv" >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    images "$target" >"$work/now.images"
    if cmp -s "$work/now.images" "$work/old.images" || cmp -s "$work/now.images" "$work/new.images"; then
        pass
    else
        fail "an import killed after ${delay}s left neither the old nor the new file"
    fi
    cp -p "$work/kill-before.TPS" "$target"
    find "$d1" -maxdepth 1 -name '.DOGS.import-*' -exec rm -rf {} +
done
# A missing input file, a folder.
run 1 import "$d1" DOGS "$work/none.csv"
contains "cannot read" "$err" "missing input"
mkdir "$work/folder.csv"
run 1 import "$d1" DOGS "$work/folder.csv"
contains "is a folder" "$err" "a folder as input"

# ---- check: dangling references and unsound files ------------------------------------------
dc="$work/check"
printf 'POR:NPOR,POR:PORODA\n1,Русская гончая\n2,Такса\n' >"$work/c-por.csv"
printf 'OKR:PORODA_,OKR:NOKR,OKR:OKRAS\n1,1,багряный\n50,1,рыжий\n' >"$work/c-okr.csv"
printf 'OCE:NOCE,OCE:OCENKA\n1,отлично\n' >"$work/c-oce.csv"
printf 'KLA:NKLA,KLA:KLASS\n1,элита\n' >"$work/c-kla.csv"
# dog 2: unknown breed; 3: unknown colour; 4: a colour only another breed has; 5: grade;
# 6: class; 7: sire; 8: dam; 9: zeros in every optional reference, which count as none.
printf '%s\n' 'DOG:ID,DOG:PORODA_,DOG:OKRAS_,DOG:OCENKA_,DOG:KLASS_,DOG:FATHER_,DOG:MOTHER_' \
    '1,1,1,1,1,0,0' '2,7,0,0,0,0,0' '3,1,5,0,0,1,0' '4,2,1,0,0,0,0' '5,1,0,8,0,0,0' \
    '6,1,0,0,9,0,0' '7,1,0,0,0,500,0' '8,1,0,0,0,0,600' '9,1,0,0,0,0,0' >"$work/c-dogs.csv"
printf 'VYS:NSOB,VYS:OCENKA_,VYS:KLASS_\n1,7,1\n1,1,8\n999,1,1\n' >"$work/c-vys.csv"
printf 'ISP:NSOB,ISP:R1\n998,5\n1,5\n' >"$work/c-isp.csv"
for pair in PORODA:c-por OKRAS:c-okr OCENKA:c-oce KLASS:c-kla DOGS:c-dogs VYSTAV:c-vys ISPYT:c-isp; do
    run 0 import "$dc" "${pair%%:*}" "$work/${pair#*:}.csv"
done
run 0 check "$dc"
for expect in "DOG:PORODA_ 1" "OKR:PORODA_ 1" "DOG:OKRAS_ 2" "DOG:OCENKA_ 1" "VYS:OCENKA_ 1" \
    "DOG:KLASS_ 1" "VYS:KLASS_ 1" "DOG:FATHER_ 1" "DOG:MOTHER_ 1" "VYS:NSOB 1" "ISP:NSOB 1"; do
    if grep -qE "^ +[a-z ]*${expect%% *} +${expect##* }\$" <<<"$out"; then pass; else fail "check: expected $expect in: $out"; fi
done
contains "Every file is sound." "$out" "check of sound files"
# A key whose values no longer agree with the records, then rebuilt.
# (k1 is the column of DOG:KEY_NAME; a value below every real one puts dog 2, of breed 7, first.)
sqlite3 "$dc/DOGS.TPS" "UPDATE rec SET k1 = x'00' WHERE id = 2"
run 1 check "$dc"
contains "DOGS: 9 records, 8 keys: keys disagree" "$out" "check of a damaged key"
contains "  DOG:KEY_NAME, record 2: the entry holds x'00'; the record gives 7, \"\" (record 2)" "$out" \
    "check of a damaged key"
run 0 rebuild "$dc" DOGS
contains "DOGS: keys rebuilt" "$out" "rebuild"
run 0 check "$dc"
# Keys the store wants rebuilt, a missing file: reported in words, exit 1.
sqlite3 "$dc/OCENKA.TPS" "DELETE FROM meta WHERE name = 'keys'"
rm "$dc/KLASS.TPS"
run 1 check "$dc"
contains "OCENKA: cannot be opened: Key File Must Be Rebuilt (46)" "$out" "check of damaged keys"
contains "KLASS: cannot be opened: File Not Found (2)" "$out" "check of a missing file"
contains "2 of 7 files unsound" "$out" "check summary"
if grep -qE "^ +unknown class +DOG:KLASS_ +not checked\$" <<<"$out"; then pass; else fail "unchecked references: $out"; fi
run 0 rebuild "$dc" OCENKA
run 1 rebuild "$dc" KLASS
contains "File Not Found (2)" "$err" "rebuild of a missing file"
run 1 export "$dc" KLASS
contains "File Not Found (2)" "$err" "export of a missing file"

# ---- the demo registry -----------------------------------------------------------------------
# (made above in $work/demo with the default size)
run 0 check "$work/demo"
for label in "${labels[@]}"; do
    if grep -qE "^$label: [0-9]+ records, [0-9]+ keys?: sound\$" <<<"$out"; then pass; else fail "demo $label not sound: $out"; fi
done
contains "DOGS: 2000 records" "$out" "demo size"
run 1 demo "$work/demo"
contains "exists already" "$err" "demo over a registry"
# The same seed gives the same registry, another seed another.
run 0 demo "$work/s7a" --dogs 300 --seed 7
run 0 demo "$work/s7b" --dogs 300 --seed 7
run 0 demo "$work/s8" --dogs 300 --seed 8
for label in "${labels[@]}"; do
    "$bin" export "$work/s7a" "$label" >"$work/a.csv"
    "$bin" export "$work/s7b" "$label" >"$work/b.csv"
    same_file "$work/a.csv" "$work/b.csv" "demo $label for one seed"
done
"$bin" export "$work/s8" DOGS >"$work/c.csv"
if ! cmp -s "$work/a.csv" "$work/c.csv"; then pass; else fail "two seeds gave the same dogs"; fi
# Every file of the demo survives export and import, in both formats, byte for byte.
for label in "${labels[@]}"; do
    for format in csv json; do
        "$bin" export "$work/demo" "$label" --format "$format" >"$work/rt.$format"
        run 0 import "$work/rt-$format" "$label" "$work/rt.$format"
        same_images "$work/demo/$label.TPS" "$work/rt-$format/$label.TPS" "demo $label through $format"
    done
done

# ---- the owner password is never printed ----------------------------------------------------
password="$(sed -n 's/^OwnerPassword=//p' "$XDG_CONFIG_HOME/tarvel/tarvel.conf")"
if [ -n "$password" ] && ! grep -qF "$password" "$log"; then pass; else fail "the owner password was printed (or not found)"; fi

finish
