#!/usr/bin/env bash
# The breeding analysis through the data tool: coi (F, generations, completeness; text, CSV,
# JSON; by year of birth), mating (the puppies' F and the common ancestors), the pedigree
# findings of check, and the refusals (loops, unknown dogs, bad options).
. "$(dirname "$0")/lib.sh"

reg="$work/reg"
crlf() { printf '%s\r\n' "$@"; }
{
    crlf "DOG:ID,DOG:PORODA_,DOG:POL,DOG:NAME,DOG:DATA_ROD,DOG:FATHER_,DOG:MOTHER_"
    # Full siblings 3 and 4 of 1 x 2; their son 5 is inbred (F = 25%).
    crlf "1,1,КОБЕЛЬ,Сокол,1990-01-01,0,0"
    crlf "2,1,СУКА,Дина,1990-02-01,0,0"
    crlf "3,1,КОБЕЛЬ,Гром,1992-03-01,1,2"
    crlf "4,1,СУКА,Гроза,1992-03-01,1,2"
    crlf "5,1,КОБЕЛЬ,Буян,1994-05-01,3,4"
    # A loop of two, a dog its own sire, and a dog below the loop.
    crlf "20,1,КОБЕЛЬ,Петля,,21,0"
    crlf "21,1,КОБЕЛЬ,Узел,,20,0"
    crlf "22,1,КОБЕЛЬ,Сам,,22,0"
    crlf "23,1,СУКА,Внучка,1997-01-01,20,2"
    # Parents of the wrong sex.
    crlf "30,1,КОБЕЛЬ,Отец-сука,1993-01-01,2,4"
    crlf "31,1,СУКА,Мать-кобель,1993-01-01,3,1"
    crlf "33,1,кобель,Строчный,1990-01-01,0,0"
    crlf "32,1,СУКА,Дочь строчного,1993-01-01,33,2"
    # Born before the sire; five and a half months after the dam; six months after the sire.
    crlf "34,1,СУКА,Ранняя,1992-01-01,3,2"
    crlf "35,1,СУКА,Скорая,1992-08-15,1,4"
    crlf "36,1,СУКА,Вовремя,1992-09-01,3,2"
    # A parent of another breed; a sire number no dog has.
    crlf "37,2,СУКА,Чужая,1995-01-01,1,0"
    crlf "38,1,СУКА,Безотцовщина,1995-01-01,777,4"
} >"$work/dogs.csv"
run 0 import "$reg" DOGS "$work/dogs.csv"
# The other files, empty (a header of one column, no rows).
for column in POR:NPOR ISP:NSOB VYS:NSOB KLA:NKLA OCE:NOCE OKR:NOKR; do
    crlf "$column" >"$work/empty.csv"
    "$bin" import "$reg" "$(sed 's/:.*//; s/POR/PORODA/; s/ISP/ISPYT/; s/VYS/VYSTAV/; s/KLA/KLASS/; s/OCE/OCENKA/; s/OKR/OKRAS/' <<<"$column")" "$work/empty.csv" >/dev/null
done

# ---- coi ---------------------------------------------------------------------------------
run 0 coi "$reg" 5 3 1
contains "F over all known generations" "$out" "coi header"
check "coi 5: 25.00%, 2/2, 100 100" grep -Eq '^ +5  Буян +25\.00% +2/2  100 100$' <<<"$out"
check "coi 3: 0.00%, 1/1" grep -Eq '^ +3  Гром +0\.00% +1/1  100$' <<<"$out"
check "coi 1: no parents" grep -Eq '^ +1  Сокол +0\.00% +0/0  -$' <<<"$out"
check "coi keeps the order asked for" grep -Eq '5  Буян.*' <<<"$(sed -n 3p <<<"$out")"

run 0 coi "$reg" 5 --depth 1
check "coi --depth 1: the parents alone share nothing" grep -Eq '^ +5  Буян +0\.00% +1/1  100$' <<<"$out"
run 0 coi "$reg" 38
check "an unknown sire number: half of generation I" grep -Eq '38  Безотцовщина +0\.00% +0/2  50 50$' <<<"$out"

# Every dog: numbered ones by number, the loop's dogs with their chain and no F.
run 0 coi "$reg"
check "every dog listed" test "$(grep -cE '^ +[0-9]+  ' <<<"$out")" -eq 18
check "a dog below the loop shows its chain" grep -Eq '^ +23  Внучка +loop +23 -> 20 -> 21 -> 20$' <<<"$out"

# Asked for by number, a dog in a loop is refused with its chain.
run 1 coi "$reg" 22 5
contains 'dog 22 "Сам" is its own ancestor: 22 -> 22' "$err" "own sire refused"
contains "25.00%" "$out" "the other dogs still listed"
run 1 coi "$reg" 21
contains "21 -> 20 -> 21" "$err" "loop of two refused"

run 1 coi "$reg" 5 23 --format json
check "JSON: numbers, completeness, loop" python3 - "$out" <<'PY'
import json, sys
rows = json.loads(sys.argv[1])
assert rows[0] == {"DOG:ID": 5, "DOG:NAME": "Буян", "depth": None, "f": 0.25,
                   "complete": 2, "deepest": 2, "completeness": [1, 1]}, rows[0]
assert rows[1]["f"] is None and rows[1]["loop"] == [23, 20, 21, 20], rows[1]
PY
run 0 coi "$reg" 5 --format csv --depth 3
check "CSV" test "$out" = "$(printf 'DOG:ID,DOG:NAME,F,complete,deepest,completeness,loop\r\n5,Буян,0.25,2,2,1;1,\r')"

run 0 coi "$reg" --by-year --breed 1
check "by year: breed 1 in 1994, one dog of F 25%" \
    grep -Eq '^ +1  1994  +1  +25\.00%  +25\.00%  +1$' <<<"$out"
contains "dogs in or below a loop are left out" "$out" "by year notes the loops"
run 0 coi "$reg" --by-year --format json
check "by year JSON: two breeds" python3 - "$out" <<'PY'
import json, sys
rows = json.loads(sys.argv[1])
assert {r["breed"] for r in rows} == {1, 2}, rows
assert any(r["year"] == 1994 and r["meanF"] == 0.25 for r in rows), rows
PY

# ---- mating ------------------------------------------------------------------------------
run 0 mating "$reg" 3 4
contains "Puppies' F over all known generations: 25.00%" "$out" "full siblings"
contains "R, all generations): 50.00%" "$out" "R of full siblings"
check "the grandparents, II-II, 12.5% each" test "$(grep -cE '^ +[12]  .* 0\.000% +12\.500%  II–II$' <<<"$out")" -eq 2

run 0 mating "$reg" 5 4
contains "Puppies' F over all known generations: 37.50%" "$out" "a son mated to his dam"
check "the dam as her own common ancestor: II-I" grep -Eq '^ +4  Гроза .* 25\.000%  II–I$' <<<"$out"
# Over two generations the dam counts (II on the sire's side, I on hers), but not her parents.
run 0 mating "$reg" 5 4 --depth 2
contains "Puppies' F over 2 generations: 25.00%" "$out" "depth 2"
run 0 mating "$reg" 5 4 --depth 1
contains "Puppies' F over 1 generation: 0.00%" "$out" "depth 1: the dam is beyond the sire's side"

run 0 mating "$reg" 4 3
contains "Note: the sire's sex is recorded as \"СУКА\"" "$out" "a female as sire is noted"
contains "Note: the dam's sex is recorded as \"КОБЕЛЬ\"" "$out" "a male as dam is noted"
run 1 mating "$reg" 5 5
contains "the same dog" "$err" "a dog with itself"
run 1 mating "$reg" 5 999
contains "no dog with number 999" "$err" "unknown dam"
run 1 mating "$reg" 23 4
contains "descends from a loop: 23 -> 20 -> 21 -> 20" "$err" "sire below a loop"

# ---- check -------------------------------------------------------------------------------
run 0 check "$reg"
contains "Every file is sound." "$out" "findings leave the registry sound"
finding() {  # finding LABEL COUNT CASE: the finding's line with its count, the case below it
    local label="$1" count="$2" case="$3" block="" on=0 line
    while IFS= read -r line; do
        if [[ "$line" == "  "[!\ ]* ]]; then
            on=0
            if [[ "$line" == "  $label "* ]]; then
                on=1
                block="$line"
                continue
            fi
        fi
        if [ "$on" -eq 1 ]; then block+=$'\n'"$line"; fi
    done <<<"$out"
    if [[ "$(head -1 <<<"$block")" =~ \ ([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" = "$count" ] &&
        grep -Fq -- "$case" <<<"$block"; then pass; else
        fail "finding \"$label\" $count with \"$case\" in: $block"
    fi
}
finding "loops of parents" 2 "22 -> 22"
finding "loops of parents" 2 "20 -> 21 -> 20"
finding "dogs in or below a loop (no F)" 4 'dog 23 "Внучка": 23 -> 20 -> 21 -> 20'
finding "sire whose sex is not КОБЕЛЬ" 2 'dog 32 "Дочь строчного": sire 33 is "кобель"'
finding "sire whose sex is not КОБЕЛЬ" 2 'dog 30 "Отец-сука": sire 2 is "СУКА"'
finding "dam that is a male" 1 'dog 31 "Мать-кобель": dam 1 is "КОБЕЛЬ"'
finding "parent born after or < 6 months before" 2 'dog 34 "Ранняя" born 1992-01-01: sire 3 born 1992-03-01'
finding "parent born after or < 6 months before" 2 'dog 35 "Скорая" born 1992-08-15: dam 4 born 1992-03-01'
finding "dog named as its own parent" 1 'dog 22 "Сам" as its own sire'
finding "parent of another breed" 1 'dog 37 "Чужая" of breed 2: sire 1 of breed 1'
check "six months to the day is not too late" bash -c '! grep -q "Вовремя" <<<"$1"' _ "$out"

# ---- usage -------------------------------------------------------------------------------
for args in "coi" "coi $reg --depth 0" "coi $reg --depth x" "coi $reg --format xml" \
    "coi $reg x" "coi $reg --by-year 5" "coi $reg --breed 1" "coi $reg --by-year --depth 3" \
    "mating $reg 1" "mating $reg 1 2 3" "mating $reg 3 4 --format json"; do
    # shellcheck disable=SC2086
    run 2 $args
done

finish
