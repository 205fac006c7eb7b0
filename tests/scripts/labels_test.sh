#!/usr/bin/env bash
# A field or key named in the code by a label that does not exist must not compile: the
# layout tables are looked up while compiling (fieldOf, keyOf, the typed record accessors, the
# names in a list's tables). Each snippet is compiled against the sources as they are, once as
# written (it must compile) and once with the label misspelt (it must not).
. "$(dirname "$0")/lib.sh"

src="${TARVEL_SOURCE_DIR:?}/src"
cxx="${CXX:-c++}"
if ! command -v "$cxx" >/dev/null; then
    skip "no C++ compiler"
    finish
fi

# compiles NAME CODE: 0 when CODE compiles inside a function body.
compiles() {
    printf '%s\n' '#include "browse/engine/listdecl.h"' '#include "records/records.h"' \
        'using namespace tarvel;' "int probe() { $2 return 0; }" >"$work/$1.cpp"
    "$cxx" -std=c++20 -fsyntax-only -I"$src" "$work/$1.cpp" 2>"$work/$1.err"
}

# Each case: a name, the code with a good label, and the same with the label misspelt.
cases=(
    'field|constexpr FieldRef f = fieldOf("DOG:NAME"); (void)f;|constexpr FieldRef f = fieldOf("DOG:NAEM"); (void)f;'
    'key|constexpr KeyRef k = keyOf("DOG:KEY_NAME"); (void)k;|constexpr KeyRef k = keyOf("DOG:KEY_NAM"); (void)k;'
    'cell|CellDecl c{"OCE:OCENKA", picture::text(15)}; (void)c;|CellDecl c{"OCE:OCENCA", picture::text(15)}; (void)c;'
    'hidden|std::vector<Name> h = {"DOG:PORODA_", "DOG:FAM"}; (void)h;|std::vector<Name> h = {"DOG:PORODA", "DOG:FAM"}; (void)h;'
)
for c in "${cases[@]}"; do
    IFS='|' read -r name good bad <<<"$c"
    check "$name: the label as written compiles: $(cat "$work/$name-good.err" 2>/dev/null)" compiles "$name-good" "$good"
    if compiles "$name-bad" "$bad"; then
        fail "$name: a misspelt label compiled"
    else
        contains "label" "$(cat "$work/$name-bad.err")" "$name: the compiler names the label"
    fi
done
# A list's own value (not a file's prefix) is checked when the engine is built, not here.
check "a local's name compiles" compiles local 'CellDecl c{"LOC:INI", picture::text(30)}; (void)c;'
finish
