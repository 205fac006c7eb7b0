#!/usr/bin/env bash
# The commands' own documentation, on the build tree: --version of tarvel-data and tarvel-open
# (the project's version), tarvel-data's help with the keys of every file, the manual pages made
# from the help texts (every subcommand and option of the help is in the page), and the bash
# completion of tarvel-data (subcommands, labels, keys, option values, folders and files), run
# as bash runs it, words split at ":" included.
. "$(dirname "$0")/lib.sh"
build="${TARVEL_BINARY_DIR:?}"
source_dir="${TARVEL_SOURCE_DIR:?}"
open="$build/bin/tarvel-open"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"

# ---- versions and help -----------------------------------------------------------------------
run 0 --version
check "tarvel-data --version is $version: $out" test "$out" = "tarvel-data (ТАРВЕЛЬ) $version"
check "tarvel-open --version is $version" test "$("$open" --version)" = "tarvel-open (ТАРВЕЛЬ) $version"
run 0 export --version # anywhere on the line, as --help
run 0 --help
help="$out"
contains "  tarvel-data --version" "$help" "the usage lines"
# The keys of every file, as the store declares them: each label with its keys.
keys_of() { awk -v l="$1" '/^Keys of each file/ { on = 1; next } on && /^$/ { on = 0 }
    on { for (i = 1; i <= NF; i++) { if ($i !~ /:/) cur = $i; else if (cur == l) print $i } }' <<<"$help"; }
check "the help lists the keys of DOGS" test "$(keys_of DOGS | head -2 | tr '\n' ' ')" = "DOG:KEY_ID DOG:KEY_NAME "
for label in PORODA ISPYT VYSTAV KLASS OCENKA OKRAS DOGS; do
    prefix="$(keys_of "$label" | head -1 | cut -d: -f1)"
    check "the help lists keys of $label" test -n "$prefix"
    # Every key listed is one export --key takes: no usage error (2), only the missing file (1).
    for k in $(keys_of "$label"); do
        run 1 export "$work/none" "$label" --key "$k"
    done
done
commands="$(sed -n 's/^  tarvel-data \([a-z][a-z-]*\).*/\1/p' <<<"$help" | sort -u)"
check "the help has the subcommands" test "$(wc -l <<<"$commands")" -ge 8

# ---- manual pages ------------------------------------------------------------------------------
man_dir="$build/share/man/man1"
page() { LC_ALL=C.UTF-8 MANWIDTH=250 man -l "$man_dir/$1.1.gz" 2>/dev/null; }
if command -v man >/dev/null; then
    data_page="$(page tarvel-data)"
    for c in $commands; do
        contains "tarvel-data $c" "$data_page" "tarvel-data(1) synopsis"
    done
    # Every option the help names is in the page, and every paragraph item.
    for o in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
        contains -- "$o" "$data_page" "tarvel-data(1)"
    done
    contains "DOG:KEY_DATAR" "$data_page" "tarvel-data(1) keys"
    contains "tarvel-open [FOLDER | FILE]" "$(page tarvel-open)" "tarvel-open(1)"
    contains "FILES" "$(page tarvel)" "tarvel(1)"
else
    fail "man is not installed (man-db)"
fi

# ---- bash completion ---------------------------------------------------------------------------
mkdir -p "$work/regs/club one" "$work/regs/club2"
touch "$work/regs/dogs.csv" "$work/regs/club2/DOGS.TPS"
# completes LINE: what bash offers at the end of LINE, one a line, sorted. The line is split
# into words at blanks and then at ":" (one of bash's COMP_WORDBREAKS), as bash splits it.
cat >"$work/complete.sh" <<'END'
source "$1"
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
line=$2
read -ra w <<<"$line"
[[ $line == *" " ]] && w+=("")
COMP_WORDS=()
for x in "${w[@]}"; do
    while [[ $x == *:* ]]; do COMP_WORDS+=("${x%%:*}" ":"); x=${x#*:}; done
    COMP_WORDS+=("$x")
done
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
_tarvel_data
printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
END
completes() { bash "$work/complete.sh" "$source_dir/packaging/completion/tarvel-data" "$1"; }
lines() { printf '%s\n' "$@" | sort; }
cd "$work" || exit 1
check "the subcommands: $(completes "$bin " | tr '\n' ' ')" \
    test "$(completes "$bin " | grep -v '^--')" = "$commands"
check "--help and --version" test "$(completes "$bin --" | tr '\n' ' ')" = "--help --version "
check "a subcommand by its start" test "$(completes "$bin exp")" = "export"
check "folders for DIR: $(completes "$bin export regs/" | tr '\n' ' ')" \
    test "$(completes "$bin export regs/")" = "$(lines "regs/club one/" regs/club2/)"
check "labels for LABEL" test "$(completes "$bin export regs/club2 ")" = \
    "$(lines PORODA ISPYT VYSTAV KLASS OCENKA OKRAS DOGS)"
check "a label by its start" test "$(completes "$bin rebuild regs/club2 OC")" = "OCENKA"
check "the keys of the file named for --key" \
    test "$(completes "$bin export regs/club2 OKRAS --key ")" = "$(keys_of OKRAS | sort)"
check "a key after its colon, as bash puts it back: $(completes "$bin export regs/club2 DOGS --key DOG:KEY_N")" \
    test "$(completes "$bin export regs/club2 DOGS --key DOG:KEY_N")" = "KEY_NAME"
check "the values of --format" test "$(completes "$bin export regs/club2 DOGS --format ")" = "$(lines csv json)"
check "the options of a subcommand" \
    test "$(completes "$bin import regs/club2 DOGS regs/dogs.csv --")" = "$(lines --encoding --help --transliterate)"
check "files for FILE" test "$(completes "$bin import regs/club2 DOGS regs/do")" = "regs/dogs.csv"
check "files after --output" test "$(completes "$bin export regs/club2 DOGS --output regs/d")" = "regs/dogs.csv"
check "nothing for a dog number" test -z "$(completes "$bin pedigree regs/club2 ")"
check "the second argument of restore is a folder" \
    test "$(completes "$bin restore regs/dogs.csv regs/club2")" = "regs/club2/"

finish
