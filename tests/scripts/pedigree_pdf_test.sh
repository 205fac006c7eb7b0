#!/usr/bin/env bash
# Pedigree pages written to a PDF by the data tool: one landscape page whose text holds the
# dog, its breed and its parents; a dog that is not on file is refused; several dogs and a
# whole litter give one page each, in order; --mark-repeats marks the ancestors a page shows
# more than once and leaves everything else where it was.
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

# ---- several dogs, a litter -------------------------------------------------------------
# The header's name (first 15 characters) and certificate of each page, read back by place.
headers() {
    pdftotext -bbox "$1" - | python3 -c '
import re, sys
mm = 25.4 / 72
pages = sys.stdin.read().split("<page ")[1:]
for p in pages:
    words = [(float(a) * mm, float(b) * mm, t) for a, b, t in
             re.findall(r"<word xMin=\"([\d.]+)\" yMin=\"([\d.]+)\"[^>]*>([^<]*)</word>", p)]
    line = sorted((x, t) for x, y, t in words if y < 9)  # the first header line
    name = " ".join(t for x, t in line if 91 - 0.5 <= x < 124 - 0.5)
    svidet = " ".join(t for x, t in line if 140 - 0.5 <= x < 181 - 0.5)
    print(name + "|" + svidet)
'
}
expected_headers() { # IDS...: the same from the export
    python3 - "$work/dogs.csv" "$@" <<'PY'
import csv, sys
rows = {r["DOG:ID"]: r for r in csv.DictReader(open(sys.argv[1], encoding="utf-8"))}
for i in sys.argv[2:]:
    r = rows[i]
    print(" ".join(r["DOG:NAME"][:15].split()) + "|" + " ".join(r["DOG:SVIDET"].split()))
PY
}

read -r a b c < <(python3 - "$work/dogs.csv" <<'PY'
import csv, sys
ids = [r["DOG:ID"] for r in csv.DictReader(open(sys.argv[1], encoding="utf-8")) if r["DOG:ID"] not in ("", "0")]
print(ids[40], ids[7], ids[40])
PY
)
run 0 pedigree "$work/reg" "$a" "$b" "$c" --pdf "$work/three.pdf"
got=$(headers "$work/three.pdf")
want=$(expected_headers "$a" "$b" "$c")
[ "$got" = "$want" ] && pass || fail "three dogs, three pages in the order given: $got, expected $want"

# The pair with the most puppies; the puppies by birth date (the demo gives each one).
read -r sire dam puppies < <(python3 - "$work/dogs.csv" <<'PY'
import csv, sys, collections
rows = [r for r in csv.DictReader(open(sys.argv[1], encoding="utf-8")) if r["DOG:ID"] not in ("", "0")]
pairs = collections.defaultdict(list)
for r in rows:
    pairs[(r["DOG:FATHER_"], r["DOG:MOTHER_"])].append(r)
(s, d), pups = max(((k, v) for k, v in pairs.items() if "0" not in k and "" not in k), key=lambda kv: len(kv[1]))
pups.sort(key=lambda r: r["DOG:DATA_ROD"])
print(s, d, ",".join(r["DOG:ID"] for r in pups))
PY
)
check "a litter of several puppies exists" test "$(tr ',' '\n' <<<"$puppies" | wc -l)" -ge 2
run 0 pedigree "$work/reg" --litter "$sire" "$dam" --pdf "$work/litter.pdf"
got=$(headers "$work/litter.pdf")
# shellcheck disable=SC2086
want=$(expected_headers ${puppies//,/ })
[ "$got" = "$want" ] && pass || fail "the litter: one page per puppy, by birth date: $got, expected $want"

run 1 pedigree "$work/reg" --litter "$dam" "$sire" --pdf "$work/none.pdf"
contains "no puppies of sire $dam and dam $sire" "$err" "a pair without puppies"
run 2 pedigree "$work/reg" --litter "$sire" --pdf "$work/none.pdf"
run 2 pedigree "$work/reg" --litter "$sire" "$dam" "$a" --pdf "$work/none.pdf"
check "nothing is written for a refused litter" test ! -e "$work/none.pdf"
cp "$work/three.pdf" "$work/earlier.pdf"
run 1 pedigree "$work/reg" "$a" 99999 --pdf "$work/earlier.pdf"
contains "no dog with number 99999" "$err" "a missing dog among several"
check "a refused batch leaves the earlier file as it was" cmp -s "$work/three.pdf" "$work/earlier.pdf"
check "and no temporary file beside it" test -z "$(find "$work" -maxdepth 1 -name '.earlier.pdf.tmp-*')"

# ---- --mark-repeats ----------------------------------------------------------------------
# The dog with the most repeated ancestors on its page (of those whose occurrences differ
# between the sides, most), and for each of them, in the order
# of its first slot: the slots and the notation of its generations (sire's side – dam's side).
read -r rid expected < <(python3 - "$work/dogs.csv" <<'PY'
import csv, sys
rows = {r["DOG:ID"]: r for r in csv.DictReader(open(sys.argv[1], encoding="utf-8")) if r["DOG:ID"] not in ("", "0")}
roman = {1: "I", 2: "II", 3: "III", 4: "IV"}
def slots(i):
    s = {}
    def put(k, n):
        if n in rows and k <= 30:
            s[k] = n
            put(2 * k + 1, rows[n]["DOG:FATHER_"])
            put(2 * k + 2, rows[n]["DOG:MOTHER_"])
    put(1, rows[i]["DOG:FATHER_"]); put(2, rows[i]["DOG:MOTHER_"])
    return s
def gen(k): return 1 if k <= 2 else 2 if k <= 6 else 3 if k <= 14 else 4
def sire(k):
    while k > 2: k = (k - 1) // 2
    return k == 1
def repeats(i):
    s = slots(i); by = {}
    for k in sorted(s): by.setdefault(s[k], []).append(k)
    out = []
    for n, ks in sorted(by.items(), key=lambda kv: kv[1][0]):
        if len(ks) > 1:
            side = lambda want: ",".join(roman[g] for g in sorted(gen(k) for k in ks if sire(k) == want))
            out.append(("+".join(map(str, ks)), side(True) + "\u2013" + side(False)))
    return out
# Notations that read differently from each side show a side mixed up.
lopsided = lambda i: sum(1 for k, n in repeats(i) if n.split("\u2013")[0] != n.split("\u2013")[1])
best = max(rows, key=lambda i: (lopsided(i), len(repeats(i)), -int(i)))
print(best, " ".join(k + "=" + n for k, n in repeats(best)))
PY
)
check "a dog with repeated ancestors exists" test -n "${expected:-}"
run 0 pedigree "$work/reg" "$rid" --pdf "$work/plain.pdf"
run 0 pedigree "$work/reg" "$rid" --pdf "$work/marked.pdf" --mark-repeats
pdftotext -bbox "$work/plain.pdf" "$work/plain.html"
pdftotext -bbox "$work/marked.pdf" "$work/marked.html"
report=$(python3 - "$work/plain.html" "$work/marked.html" $expected <<'PY'
import re, sys
mm = 25.4 / 72
def words(path):
    return [(float(a) * mm, float(b) * mm, float(c) * mm, float(d) * mm, t) for a, b, c, d, t in
            re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                       open(path, encoding="utf-8").read())]
plain, marked = words(sys.argv[1]), words(sys.argv[2])
faults = []
# Without the option nothing stands below the tree's last line (191 mm, 1 mm in from the sheet).
if any(y0 > 192.5 for x0, y0, x1, y1, t in plain):
    faults.append("the plain page has words below the tree")
# Where the names stand, by generation: x from the layout, plus the 1 mm offset.
tops = [30, 114, 28, 70, 112, 154, 25, 46, 67, 88, 109, 130, 151, 172] + \
       [24, 34, 45, 55, 66, 76, 87, 97, 108, 118, 129, 139, 150, 160, 171, 181]
name_x = {1: (29, 72), 2: (90, 113), 3: (160, 186), 4: (238, 261)}
def gen(k): return 1 if k <= 2 else 2 if k <= 6 else 3 if k <= 14 else 4
in_names = lambda x, y: any(lo - 0.5 <= x < hi and tops[k - 1] + 1 - 0.5 <= y < tops[k - 1] + 6
                            for k in range(1, 31) for lo, hi in [name_x[gen(k)]])
# Everything but the names stands exactly where it stood; a name may be drawn narrower to
# leave room for its mark, but starts where it started.
place = {(t, round(x0, 1), round(y0, 1)) for x0, y0, x1, y1, t in marked}
def first_words(ws):
    first = {}
    for x0, y0, x1, y1, t in ws:
        if in_names(x0, y0) and not t.isdigit():
            key = (round(y0 + (y1 - y0) * 0.8)), [k for k, v in name_x.items() if v[0] - 0.5 <= x0 < v[1]][0]
            first[key] = min(first.get(key, 1e9), x0)
    return first
if {k: round(v, 1) for k, v in first_words(plain).items()} != \
        {k: round(v, 1) for k, v in first_words(marked).items()}:
    a, b = first_words(plain), first_words(marked)
    faults.append("a name no longer starts where it started: %s" % sorted((k, a.get(k), b.get(k)) for k in set(a) | set(b) if round(a.get(k, 0), 1) != round(b.get(k, 0), 1)))
for x0, y0, x1, y1, t in plain:
    if not in_names(x0, y0) and (t, round(x0, 1), round(y0, 1)) not in place:
        faults.append("%s at %.1f,%.1f moved or changed" % (t, x0, y0))
# Each repeated ancestor: its number right after its name in each of its slots, and its
# number, name and notation in the legend below the tree.
tree = [w for w in marked if w[1] < 192.5]
legend = sorted((w for w in marked if w[1] > 192.5), key=lambda w: (round(w[1]), w[0]))
for n, entry in enumerate(sys.argv[3:], 1):
    slot_list, notation = entry.split("=")
    slot_list = [int(k) for k in slot_list.split("+")]
    marks = [w for w in tree if w[4] == str(n)]
    if len(marks) != len(slot_list):
        faults.append("mark %d stands %d times, its ancestor %d" % (n, len(marks), len(slot_list)))
    for k in slot_list:
        lo, hi = name_x[gen(k)]
        y = tops[k - 1] + 1
        if not any(lo < w[0] < hi + 1 and y - 0.5 <= w[1] < y + 2 for w in marks):
            faults.append("no mark %d beside the name in slot %d" % (n, k))
# The legend in reading order: each number, then the ancestor's name, then its notation.
texts = [w[4] for w in legend]
pos = 0
for n, entry in enumerate(sys.argv[3:], 1):
    notation = entry.split("=")[1]
    if str(n) not in texts[pos:]:
        faults.append("the legend lacks number %d" % n)
        break
    start = texts.index(str(n), pos) + 1
    nxt = texts.index(str(n + 1), start) if str(n + 1) in texts[start:] else len(texts)
    if notation not in texts[start:nxt]:
        faults.append("the legend's entry %d lacks %s" % (n, notation))
    pos = nxt
print("\n".join(faults) if faults else "ok")
PY
)
contains "ok" "$report" "--mark-repeats"
check "--mark-repeats leaves the other pages' words alone" test "$(wc -l <<<"$report")" -eq 1

finish
