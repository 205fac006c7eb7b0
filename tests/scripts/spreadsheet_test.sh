#!/usr/bin/env bash
# Spreadsheets: export --spreadsheet [--joined] opens in a spreadsheet of a Russian locale
# as it is (UTF-8 with a byte order mark, ";", dates 31.10.1999, no cell taken for a
# formula), and what such a spreadsheet saves, ";"-separated, in UTF-8 or Windows-1251,
# imports back to the same records. The cells are read by a parser that follows the rules a
# spreadsheet's CSV import follows (Python's csv module with ";"), and, where LibreOffice is
# installed, by LibreOffice itself: our file is opened as a sheet and saved again as CSV.
. "$(dirname "$0")/lib.sh"
crlf() { printf '%s\r\n' "$@"; }

reg="$work/reg"
crlf "POR:NPOR,POR:PORODA,POR:TIP" "1,Русская гончая,1" "2,Такса,0" >"$work/por.csv"
crlf "OKR:PORODA_,OKR:NOKR,OKR:OKRAS" "1,1,багряный" "2,1,рыжий" >"$work/okr.csv"
crlf "OCE:NOCE,OCE:OCENKA" "1,отлично" >"$work/oce.csv"
crlf "KLA:NKLA,KLA:KLASS" "1,элита" >"$work/kla.csv"
# Texts a spreadsheet would take for formulas or split: =, +, -, @, a tab, a CR, ";", quotes,
# a line break.
{
    crlf "DOG:ID,DOG:PORODA_,DOG:NAME,DOG:DATA_ROD,DOG:OKRAS_,DOG:OCENKA_,DOG:KLASS_,DOG:FAM,DOG:TEL,DOG:ADRES,DOG:FATHER_,DOG:MOTHER_,DOG:REG,DOG:KLEYMO"
    crlf '1,1,Буран,1999-10-31,1,1,1,Шубин,+7 (8332) 54-12-33,"ул. Ленина; д. 5",0,0,1,=A1+1'
    crlf '2,1,Лада,1801-01-01,0,0,0,-Петров,@Иванов,"Baker St., ""221b""",0,0,-1,'
    crlf "3,1,=1+2,9999-12-31,1,9,0,\"	Tab\",\"line one
line two\",,1,2,2147483647,-"
    crlf '4,2,Чара,,1,1,0,,,,0,0,0,@'
} >"$work/dogs.csv"
for pair in PORODA:por OKRAS:okr OCENKA:oce KLASS:kla DOGS:dogs; do
    "$bin" import "$reg" "${pair%%:*}" "$work/${pair#*:}.csv" >/dev/null 2>"$work/err" ||
        fail "import ${pair%%:*}: $(cat "$work/err")"
done
"$bin" export "$reg" DOGS --output "$work/plain.csv"

# ---- what the spreadsheet export holds ----------------------------------------------------
run 0 export "$reg" DOGS --spreadsheet --output "$work/s.csv"
[ "$(head -c 3 "$work/s.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] && pass || fail "no byte order mark"
head -1 "$work/s.csv" | grep -q '^.DOG:ID;DOG:PORODA_;DOG:POL;' && pass || fail "header: $(head -1 "$work/s.csv")"
# cells NAME COLUMN: the cells of one column, by a reader that follows a spreadsheet's rules.
cells() {
    python3 - "$1" "$2" <<'PY'
import csv, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    for row in csv.DictReader(f, delimiter=";"):
        print(repr(row[sys.argv[2]]))
PY
}
check_cells() { # check_cells FILE COLUMN EXPECTED...
    local file="$1" column="$2"
    shift 2
    local want got
    want="$(printf '%s\n' "$@")"
    got="$(cells "$file" "$column")"
    [ "$got" = "$want" ] && pass || fail "column $column of $(basename "$file"): got $got, expected $want"
}
check_cells "$work/s.csv" DOG:DATA_ROD "'31.10.1999'" "'01.01.1801'" "'31.12.9999'" "''"
check_cells "$work/s.csv" DOG:NAME "'Буран'" "'Лада'" "\"'=1+2\"" "'Чара'"
check_cells "$work/s.csv" DOG:FAM "'Шубин'" "\"'-Петров\"" "\"'\\tTab\"" "''"
check_cells "$work/s.csv" DOG:TEL "\"'+7 (8332) 54-12-33\"" "\"'@Иванов\"" "'line one\\nline two'" "''"
check_cells "$work/s.csv" DOG:ADRES "'ул. Ленина; д. 5'" "'Baker St., \"221b\"'" "''" "''"
check_cells "$work/s.csv" DOG:KLEYMO "\"'=A1+1\"" "''" "\"'-\"" "\"'@\""
# Numbers stay numbers, signed where the field is.
check_cells "$work/s.csv" DOG:REG "'1'" "'-1'" "'2147483647'" "'0'"

# --joined: the names beside the numbers.
run 0 export "$reg" DOGS --spreadsheet --joined --output "$work/j.csv"
head -1 "$work/j.csv" | grep -q 'DOG:PORODA_;Порода;DOG:POL' && pass || fail "joined header: $(head -1 "$work/j.csv")"
check_cells "$work/j.csv" Порода "'Русская гончая'" "'Русская гончая'" "'Русская гончая'" "'Такса'"
# A colour is the breed's own: dog 4's colour 1 is that of breed 2.
check_cells "$work/j.csv" Окрас "'багряный'" "''" "'багряный'" "'рыжий'"
check_cells "$work/j.csv" Оценка "'отлично'" "''" "''" "'отлично'"
check_cells "$work/j.csv" Класс "'элита'" "''" "''" "''"
check_cells "$work/j.csv" "Кличка отца" "''" "''" "'Буран'" "''"
check_cells "$work/j.csv" "Кличка матери" "''" "''" "'Лада'" "''"
run 2 export "$reg" DOGS --joined
run 2 export "$reg" DOGS --spreadsheet --format json

# ---- back in: the spreadsheet forms import to the same records ------------------------------
same_as_plain() { # same_as_plain FILE LABEL [IMPORT OPTIONS...]
    local file="$1" label="$2"
    shift 2
    rm -rf "$work/back"
    "$bin" import "$work/back" DOGS "$file" "$@" >"$work/out" 2>"$work/err"
    local rc=$?
    [ $rc -eq 0 ] && pass || fail "$label: import exited $rc: $(cat "$work/err")"
    "$bin" export "$work/back" DOGS --output "$work/back.csv" 2>/dev/null
    cmp -s "$work/back.csv" "${expected:-$work/plain.csv}" && pass || {
        fail "$label: the records differ"
        diff "$work/back.csv" "${expected:-$work/plain.csv}" | head -5
    }
}
same_as_plain "$work/s.csv" "the spreadsheet export"
# As a spreadsheet program of a Russian locale saves it: no byte order mark, LF, every text
# quoted, a separator at the end of every line, and in Windows-1251.
python3 - "$work/s.csv" "$work/saved.csv" <<'PY'
import csv, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    rows = list(csv.reader(f, delimiter=";"))
with open(sys.argv[2], "w", encoding="utf-8", newline="") as f:
    w = csv.writer(f, delimiter=";", quoting=csv.QUOTE_NONNUMERIC, lineterminator="\n")
    for r in rows:
        w.writerow([c if not c.lstrip("-").isdigit() else int(c) for c in r] + [""])
PY
same_as_plain "$work/saved.csv" "saved by a spreadsheet (UTF-8)"
iconv -f UTF-8 -t CP1251 "$work/saved.csv" >"$work/saved-1251.csv"
same_as_plain "$work/saved-1251.csv" "saved by a spreadsheet (Windows-1251, detected)"
contains "read as Windows-1251" "$(cat "$work/out")" "the encoding is reported"
same_as_plain "$work/saved-1251.csv" "saved by a spreadsheet (--encoding cp1251)" --encoding cp1251
run 1 import "$work/back" DOGS "$work/saved-1251.csv" --encoding utf-8
contains "malformed UTF-8" "$err" "Windows-1251 read as UTF-8"
run 2 import "$work/back" DOGS "$work/x.json" --encoding cp1251
# Dates cut to two digits, as a spreadsheet saves them "as shown": refused by row and column.
sed 's/31\.10\.1999/31.10.99/' "$work/saved.csv" >"$work/short.csv"
run 1 import "$work/back" DOGS "$work/short.csv"
contains "row 1 (line 2), column DOG:DATA_ROD: 31.10.99 has a two-digit year" "$err" "two-digit year"

# ---- letters Windows-1251 cannot hold ---------------------------------------------------------
crlf "DOG:ID;DOG:NAME;DOG:FAM" "1;Björn;Müller" "2;Рекс;Dvořák" "3;Ωmega;x" >"$work/foreign.csv"
run 1 import "$work/back" DOGS "$work/foreign.csv"
contains "row 1 (line 2), column DOG:NAME: character ö (U+00F6) has no Windows-1251 form" "$err" "refused as before"
head -3 "$work/foreign.csv" >"$work/latin.csv"
run 0 import "$work/back" DOGS "$work/latin.csv" --transliterate
contains 'replaced: row 1, column DOG:NAME: "Björn" -> "Bjorn"' "$out" "transliteration listed"
contains 'replaced: row 1, column DOG:FAM: "Müller" -> "Muller"' "$out" "transliteration listed"
contains 'replaced: row 2, column DOG:FAM: "Dvořák" -> "Dvorak"' "$out" "transliteration listed"
run 1 import "$work/back" DOGS "$work/foreign.csv" --transliterate
contains "row 3 (line 4), column DOG:NAME: character Ω (U+03A9) has no Windows-1251 form" "$err" "no plain form"

# ---- LibreOffice itself -------------------------------------------------------------------------
if command -v soffice >/dev/null 2>&1; then
    lo() { # lo ARGS...: LibreOffice without a display, in a Russian locale, a profile of its own
        env LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 timeout 120 soffice \
            "-env:UserInstallation=file://$work/lo-profile" --headless "$@" >>"$work/lo.log" 2>&1
    }
    mkdir -p "$work/lo"
    cp "$work/s.csv" "$work/lo/sheet.csv"
    # Opened with the CSV import's own settings for ";" and UTF-8 (59 ";", 34 '"', 76 UTF-8).
    lo --infilter="CSV:59,34,76,1" --convert-to ods --outdir "$work/lo" "$work/lo/sheet.csv"
    lo --convert-to "csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,false" \
        --outdir "$work/lo/out" "$work/lo/sheet.ods"
    if [ -s "$work/lo/out/sheet.csv" ]; then
        saved="$work/lo/out/sheet.csv"
        # No cell was run as a formula: the texts are still there as text.
        check_cells "$saved" DOG:NAME "'Буран'" "'Лада'" "\"'=1+2\"" "'Чара'"
        check_cells "$saved" DOG:KLEYMO "\"'=A1+1\"" "''" "\"'-\"" "\"'@\""
        check_cells "$saved" DOG:DATA_ROD "'31.10.1999'" "'01.01.1801'" "'31.12.9999'" "''"
        # LibreOffice drops tab characters from the cells it reads: the text that started
        # with one comes back without it, its guard kept.
        sed "s/\tTab/'Tab/" "$work/plain.csv" >"$work/plain-lo.csv"
        expected="$work/plain-lo.csv" same_as_plain "$saved" "saved again by LibreOffice"
        # Saved "as shown", the dates lose their century: refused, never guessed.
        lo --convert-to "csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,true" \
            --outdir "$work/lo/shown" "$work/lo/sheet.ods"
        run 1 import "$work/back" DOGS "$work/lo/shown/sheet.csv"
        contains "column DOG:DATA_ROD: 31.10.99 has a two-digit year" "$err" "LibreOffice as shown"
    else
        fail "LibreOffice did not convert the sheet: $(tail -5 "$work/lo.log")"
    fi
else
    skip "LibreOffice (soffice) is not installed: the round trip through it is left out"
fi

# ---- texts a spreadsheet would read as numbers or dates ------------------------------------
# "0743" would lose its zero, "1/79" and "12.05" become dates, "1 234" and "1e5" numbers: each
# gets the apostrophe and comes back exactly, and so does a text's own apostrophe; a whole
# number written as it would come back ("743") is left alone. A spreadsheet that keeps the
# empty rows of a sheet writes them as ";;;": they hold no record.
crlf "DOG:ID,DOG:NAME,DOG:NOMV,DOG:VRKOS,DOG:TEL,DOG:SVID,DOG:KLEYMO,DOG:FAM,DOG:ADRES" \
    "1,Буран,0743,1/79,12-05-36,1 234,1e5,'+Ася,1234567890123456" \
    "2,Лада,007,12.05,50%,12:30,0,'Ася,12 Lenin St" \
    "3,Чара,743,3/4,(8332) 77-16-36,00012,0,Д'Артаньян," >"$work/numeric.csv"
num="$work/num"
"$bin" import "$num" DOGS "$work/numeric.csv" >/dev/null 2>"$work/err" || fail "import of numeric texts: $(cat "$work/err")"
"$bin" export "$num" DOGS --output "$work/num-plain.csv"
run 0 export "$num" DOGS --spreadsheet --output "$work/num.csv"
check_cells "$work/num.csv" DOG:NOMV "\"'0743\"" "\"'007\"" "'743'"
check_cells "$work/num.csv" DOG:VRKOS "\"'1/79\"" "\"'12.05\"" "\"'3/4\""
check_cells "$work/num.csv" DOG:TEL "\"'12-05-36\"" "\"'50%\"" "'(8332) 77-16-36'"
check_cells "$work/num.csv" DOG:SVID "\"'1 234\"" "\"'12:30\"" "\"'00012\""
check_cells "$work/num.csv" DOG:FAM "\"''+Ася\"" "\"''Ася\"" "\"Д'Артаньян\""
check_cells "$work/num.csv" DOG:ADRES "\"'1234567890123456\"" "'12 Lenin St'" "''"
{
    cat "$work/num.csv"
    printf ';;;;;;;;;;;;;;;;;;;;;;;;;;\r\n%.0s' 1 2 3
} >"$work/num-rows.csv"
expected="$work/num-plain.csv" same_as_plain "$work/num-rows.csv" "numeric texts and empty rows"
if command -v soffice >/dev/null 2>&1; then
    mkdir -p "$work/lo-num"
    cp "$work/num.csv" "$work/lo-num/num.csv"
    lo --infilter="CSV:59,34,76,1" --convert-to ods --outdir "$work/lo-num" "$work/lo-num/num.csv"
    lo --convert-to "csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,false" \
        --outdir "$work/lo-num/out" "$work/lo-num/num.ods"
    if [ -s "$work/lo-num/out/num.csv" ]; then
        expected="$work/num-plain.csv" same_as_plain "$work/lo-num/out/num.csv" "numeric texts saved again by LibreOffice"
    else
        fail "LibreOffice did not convert the sheet of numeric texts: $(tail -5 "$work/lo.log")"
    fi
else
    skip "LibreOffice (soffice) is not installed: numeric texts not sent through it"
fi

finish
