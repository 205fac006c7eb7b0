#!/usr/bin/env bash
# The progeny evaluation through the data tool, on the small registry of tests/data/progeny
# (imported here as a user would): one sire's figures as JSON, a mating, the grandchildren, a
# breed's ranking as JSON and CSV with its sort orders, the text form, the PDF pages, and the
# refusals.
. "$(dirname "$0")/lib.sh"

src="${TARVEL_SOURCE_DIR:?}/tests/data/progeny"
reg="$work/reg"
for label in PORODA OCENKA KLASS DOGS ISPYT VYSTAV; do
    run 0 import "$reg" "$label" "$src/$label.csv"
done

# ---- one sire --------------------------------------------------------------------------
run 0 progeny "$reg" 1 --format json
check "sire 1 as JSON" python3 - "$out" <<'PY'
import json, sys
f = json.loads(sys.argv[1])
assert (f["DOG:ID"], f["DOG:NAME"], f["role"], f["breed"]) == (1, "Буран", "sire", 1), f
o = f["offspring"]
assert (o["total"], o["males"], o["females"], o["sex_unknown"], o["registered"], o["litters"]) \
    == (9, 4, 4, 1, 8, 5), o
assert o["years"] == [{"year": None, "count": 1}, {"year": 1993, "count": 3},
                      {"year": 1994, "count": 4}, {"year": 1995, "count": 1}], o["years"]
t = f["trials"]
assert (t["tried"], t["trials"]) == (5, 7), t
assert abs(t["tried_share"] - 5 / 9) < 1e-12
# Every degree once among the best of the tried offspring.
for d in ("I", "II", "III", "none", "unknown"):
    assert t["diplomas"][d] == {"count": 1, "share": 0.2}, (d, t["diplomas"])
assert t["awarded"] == {"I": 1, "II": 2, "III": 1, "unknown": 2, "none": 1}, t["awarded"]
# The stored totals (66 where the scores add up to 60); the trial of the dog numbered 0
# (total 99) is nobody's.
assert abs(t["mean_total"] - 438 / 7) < 1e-12 and t["best_total"] == 85, t
assert t["totals_unknown"] == 0
assert abs(t["elements"][0] - 72 / 7) < 1e-12 and abs(t["elements"][12] - 13 / 7) < 1e-12
assert [(y["year"], y["trials"], y["mean_total"]) for y in t["years"]] == \
    [(1995, 2, 75.5), (1996, 3, 182 / 3), (1997, 2, 52.5)], t["years"]
s = f["shows"]
assert (s["shown"], s["shows"], s["mean_points"]) == (4, 5, 7), s
assert s["grades"] == [
    {"number": 1, "name": "отлично", "kind": "named", "count": 2},
    {"number": 2, "name": "очень хорошо", "kind": "named", "count": 1},
    {"number": 0, "name": None, "kind": "none", "count": 1},
    {"number": None, "name": None, "kind": "unknown", "count": 1}], s["grades"]
assert [(c["name"], c["count"]) for c in s["classes"]] == \
    [("элита", 2), ("1 класс", 1), (None, 1), (None, 1)], s["classes"]
m = {x["DOG:ID"]: x for x in f["mates"]}
assert set(m) == {None, 2, 3}, m
assert (m[2]["DOG:NAME"], m[2]["litters"], m[2]["offspring"], m[2]["tried"],
        m[2]["mean_total"]) == ("Дина", 2, 4, 3, 65.25), m[2]
assert m[None]["DOG:NAME"] is None and m[None]["diplomas"]["unknown"] == 1
dogs = f["dogs"]
assert [d["DOG:ID"] for d in dogs] == [19, 10, 11, 12, 13, 14, 15, 0, 18], dogs
d = {x["DOG:ID"]: x for x in dogs}
assert (d[10]["diploma"], d[10]["best_total"], d[10]["shows"], d[10]["best_points"],
        d[10]["mate"], d[10]["born"]) == ("I", 85, 2, 11, 2, "1993-04-10"), d[10]
assert d[11]["best_total"] == 66 and d[19]["born"] is None and d[15]["sex"] == "unknown"
assert d[0]["trials"] == 0 and d[0]["diploma"] is None
PY

# A dam by her sex; a mating; the grandchildren.
run 0 progeny "$reg" 3 --mate 1 --format json
check "dam 3 mated with 1" python3 - "$out" <<'PY'
import json, sys
f = json.loads(sys.argv[1])
assert (f["role"], f["mate"], f["offspring"]["total"], f["offspring"]["litters"]) == \
    ("dam", 1, 4, 2), f
assert f["trials"]["diplomas"]["II"]["count"] == 1 and f["trials"]["mean_total"] == 63.5
PY
run 0 progeny "$reg" 1 --grandchildren --format json
check "grandchildren of 1" python3 - "$out" <<'PY'
import json, sys
f = json.loads(sys.argv[1])
assert f["grandchildren"] is True and f["offspring"]["total"] == 3, f
assert [x["DOG:ID"] for x in f["through"]] == [10, 11, 13], f["through"]
assert {x["DOG:ID"]: x["through"] for x in f["dogs"]} == {30: 10, 31: 11, 32: 13}
assert f["trials"]["best_total"] == 81
PY

# ---- the ranking ----------------------------------------------------------------------
run 0 progeny "$reg" --breed 1 --min-offspring 2 --format json
check "sires of breed 1 with 2 offspring or more" python3 - "$out" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
assert [x["DOG:ID"] for x in r] == [1, 4], r
assert r[1]["trials"]["mean_total"] == 90 and "mates" not in r[0]
PY
run 0 progeny "$reg" --breed 1 --sort mean_total --format csv
check "sorted by the mean total, dogs without one last" \
    test "$(cut -d, -f1 <<<"$out" | tr -d '\r' | tr '\n' ' ')" = "DOG:ID 4 20 1 10 13 "
check "CSV row of sire 1" grep -q '^1,Буран,sire,1,9,5,4,4,8,5,' <<<"$out"
contains ',отлично 2; очень хорошо 1; none 1; unknown 1,' "$out" "grades as text in the CSV"
run 0 progeny "$reg" --breed 1 --sort mean_total --ascending --top 2 --format csv
check "ascending, the first two" \
    test "$(cut -d, -f1 <<<"$out" | tr -d '\r' | tr '\n' ' ')" = "DOG:ID 1 20 "
run 0 progeny "$reg" --breed 1 --dams --sort grade:3 --format json
check "dams sorted by the count of grade 3" python3 - "$out" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
assert [x["DOG:ID"] for x in r] == [3, 2, 11, 14, 21], [x["DOG:ID"] for x in r]
PY
run 0 progeny "$reg" 1 --format csv
check "one dog's CSV: the ranking's row" test "$(wc -l <<<"$out")" -eq 2

# ---- text and PDF ----------------------------------------------------------------------
run 0 progeny "$reg" 1
contains 'Offspring: 9 (males 4, females 4, sex unknown 1), registered 8, litters 5' "$out" "text"
contains 'Total (as stored): mean 62.57, best 85' "$out" "text total"
run 0 progeny "$reg" --breed 1
check "ranking text: sire 1" grep -Eq '^ +1  Буран +9 +5 +55\.6%' <<<"$out"

run 0 progeny "$reg" --breed 1 --min-offspring 2 --pdf "$work/r.pdf"
check "one page per sire" test "$(pdfinfo "$work/r.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')" = 2
pdf="$(pdftotext -layout "$work/r.pdf" - 2>/dev/null)"
contains "Производитель: Буран, № 1" "$pdf" "PDF names the sire"
contains "Производитель: Орлан, № 4" "$pdf" "PDF names the second sire"
contains "Испытано: 5 из 9 (55,6 %); испытаний 7" "$pdf" "PDF figures in Russian"
contains "Сумма баллов: средняя 62,57, лучшая 85" "$pdf" "PDF stored totals"
# Each parent's page of a ranking carries its dams and its offspring with their results, as the
# page of one parent does.
check "ranking PDF: the sire's dams and offspring listed" \
    grep -qE "Дина +2 +4 +3 .* Азарт +кобель +10\.04\.1993" <<<"$pdf"
run 0 progeny "$reg" 1 --mate 3 --pdf "$work/m.pdf"
contains "Потомство от вязки с: Гроза, № 3" "$(pdftotext "$work/m.pdf" - 2>/dev/null)" "mating PDF"

# ---- refusals --------------------------------------------------------------------------
run 1 progeny "$reg" 999
contains "no dog with number 999" "$err" "unknown dog"
run 1 progeny "$reg" 1 --mate 77
contains "no dog with number 77" "$err" "unknown mate"
run 2 progeny "$reg"
run 2 progeny "$reg" 1 --breed 1
run 2 progeny "$reg" --breed 1 --sort nosuch
contains "--sort takes one of offspring" "$err" "the sort keys listed"
run 2 progeny "$reg" 1 --min-offspring 2
run 2 progeny "$reg" 1 --mate 3 --grandchildren
run 2 progeny "$reg" 1 --format xml
# A number with a sign is refused, and the message gives the range that is taken.
run 2 progeny "$reg" -5
contains "DOG_ID takes a whole number from 0 to 99999" "$err" "a signed DOG_ID"
run 2 progeny "$reg" 1 --mate -3
contains "--mate takes a whole number from 0 to 99999" "$err" "a signed --mate"
run 2 progeny "$reg" 1 --format json --pdf "$work/x.pdf"
check "no PDF after a usage error" test ! -e "$work/x.pdf"

# Standard output that takes nothing (a full disk): every form refuses, none ends well.
for args in "1" "--breed 1" "1 --format csv" "--breed 1 --format json"; do
    # shellcheck disable=SC2086
    "$bin" progeny "$reg" $args >/dev/full 2>"$work/full.err"
    rc=$?
    check "progeny $args to a full output: exit 1" test "$rc" = 1
    contains "cannot write to standard output" "$(cat "$work/full.err")" "progeny $args to a full output says so"
done

# A ranking with nobody in it makes no PDF, and says so.
run 1 progeny "$reg" --breed 2 --pdf "$work/none.pdf"
contains "no sire of breed 2 has offspring enough; nothing written to $work/none.pdf" "$err" "a PDF of nobody"
check "no PDF of nobody" test ! -e "$work/none.pdf"
run 1 progeny "$reg" --breed 1 --dams --min-offspring 999 --pdf "$work/none.pdf"
contains "no dam of breed 1 has offspring enough" "$err" "a PDF of no dam"

# A record that fails its checksum: the refusal names the file it is in.
for label in ISPYT VYSTAV; do
    cp "$reg/$label.TPS" "$work/$label.sound"
    sqlite3 "$reg/$label.TPS" "UPDATE rec SET img = substr(img, 1, 10) || x'7F' || substr(img, 12) WHERE id = 1"
    run 1 progeny "$reg" --breed 1
    contains "cannot read $reg/$label.TPS: " "$err" "ranking over a damaged $label"
    run 1 progeny "$reg" 1
    contains "cannot read $reg/$label.TPS: " "$err" "one sire over a damaged $label"
    cp "$work/$label.sound" "$reg/$label.TPS"
done

finish
