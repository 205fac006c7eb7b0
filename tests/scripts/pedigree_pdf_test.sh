#!/usr/bin/env bash
# The pedigree page of one dog written to a PDF by the data tool: one landscape page whose
# text holds the dog, its breed and its parents; a dog that is not on file is refused.
. "$(dirname "$0")/lib.sh"

"$bin" demo "$work/reg" --dogs 600 --seed 7 >/dev/null 2>&1 || { echo "FAIL: demo"; exit 1; }
"$bin" export "$work/reg" DOGS --format csv --output "$work/dogs.csv" || { echo "FAIL: export"; exit 1; }

# A dog with both parents recorded, and the names of dog, sire and dam from the export.
read -r id name father mother < <(python3 - "$work/dogs.csv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding="utf-8")))
by_id = {r["DOG:ID"]: r for r in rows if r["DOG:ID"] not in ("", "0")}
for r in rows:
    f, m = r["DOG:FATHER_"], r["DOG:MOTHER_"]
    if r["DOG:ID"] not in ("", "0") and f in by_id and m in by_id:
        # Names are cut on the page (15 in the header, 20 for parents): compare the
        # first word, which always fits.
        print(r["DOG:ID"], r["DOG:NAME"].split()[0], by_id[f]["DOG:NAME"].split()[0],
              by_id[m]["DOG:NAME"].split()[0])
        break
PY
)
check "a dog with both parents exists" test -n "${id:-}"

"$bin" pedigree "$work/reg" "$id" --pdf "$work/p.pdf" 2>"$work/err"
check "pedigree exits 0" test $? -eq 0
info="$(pdfinfo "$work/p.pdf" 2>/dev/null)"
check "one page" grep -q "^Pages: *1$" <<<"$info"
check "landscape A4" grep -q "842 x 595 pts" <<<"$info"
text="$(pdftotext -layout "$work/p.pdf" - 2>/dev/null)"
for word in "$name" "$father" "$mother" "ОТЕЦ" "МАТЬ" "Дед" "Бабка"; do
    check "the page shows $word" grep -qF "$word" <<<"$text"
done

"$bin" pedigree "$work/reg" 99999 --pdf "$work/none.pdf" 2>"$work/err"
check "a missing dog is refused with exit 1" test $? -eq 1
check "the refusal names the number" grep -q "99999" "$work/err"
check "nothing is written for a missing dog" test ! -e "$work/none.pdf"
"$bin" pedigree "$work/reg" "$id" 2>/dev/null
check "--pdf is required (usage error)" test $? -eq 2

finish
