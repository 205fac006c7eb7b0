#!/usr/bin/env bash
# The owner password and the data tool's paths, checked on the built data tool:
#  - with a password of the user's own, nothing the tool prints in any subcommand (successes,
#    refusals, a wrong password) holds it, in UTF-8 or in Windows-1251; nor does a data file,
#    nor the command line or environment of a running tool;
#  - the settings file that holds it is made readable by its owner only, whatever the umask;
#  - a value that cannot be the password is refused with the file and the line, never replaced;
#  - a file label is one of the seven labels exactly: anything else ("../x", "DOGS.TPS",
#    "dogs", ...) is a usage error that writes nothing anywhere;
#  - the tool writes only inside the folder it is given: a DOGS.TPS that is a link to a file
#    elsewhere is replaced, not written through.
. "$(dirname "$0")/lib.sh"
# tool EXPECTED_RC ARGS...: runs the tool, its output kept in $log and $out.
tool() {
    local want="$1"
    shift
    "$bin" "$@" >"$work/out" 2>&1
    local rc=$?
    out="$(cat "$work/out")"
    cat "$work/out" >>"$log"
    [ "$rc" -eq "$want" ] && pass || fail "tarvel-data $* exited $rc, expected $want: $out"
}

# ---- the settings file -------------------------------------------------------------------------
( umask 000; "$bin" demo "$work/first" --dogs 20 >>"$log" 2>&1 ) || fail "demo with umask 000"
conf="$XDG_CONFIG_HOME/tarvel/tarvel.conf"
[ "$(stat -c %a "$conf")" = 600 ] && pass || fail "settings file mode $(stat -c %a "$conf"), expected 600"
[ "$(stat -c %a "$XDG_CONFIG_HOME/tarvel")" = 700 ] && pass || fail "settings folder mode $(stat -c %a "$XDG_CONFIG_HOME/tarvel")"

# A password of the user's own from here on (the registry is made anew under it).
password="Ёжик"
password1251="$(printf '%s' "$password" | iconv -f UTF-8 -t CP1251)"
printf 'OwnerPassword=%s\n' "$password" >"$conf"
reg="$work/reg"
tool 0 demo "$reg" --dogs 300
tool 0 export "$reg" DOGS --output "$work/dogs.csv"
tool 0 export "$reg" DOGS --format json
tool 0 import "$reg" DOGS "$work/dogs.csv"
tool 0 check "$reg"
tool 0 rebuild "$reg" DOGS
tool 0 pedigree "$reg" 1 --pdf "$work/p.pdf"
printf 'DOG:ID,DOG:NAME\n1,x\n1,y\n' >"$work/dup.csv"
tool 1 import "$reg" DOGS "$work/dup.csv"
# The command line and environment of a running tool.
"$bin" import "$reg" DOGS "$work/dogs.csv" >>"$log" 2>&1 &
pid=$!
for _ in 1 2 3 4 5; do
    if [ -r "/proc/$pid/cmdline" ]; then
        tr '\0' '\n' <"/proc/$pid/cmdline" >>"$work/proc" 2>/dev/null
        tr '\0' '\n' <"/proc/$pid/environ" >>"$work/proc" 2>/dev/null
    fi
    sleep 0.05
done
wait "$pid"
# Under another password the files are refused, and the refusals do not say either one.
printf 'OwnerPassword=Брод\n' >"$conf"
tool 1 export "$reg" DOGS
tool 1 check "$reg"
tool 1 import "$reg" DOGS "$work/dogs.csv"
case "$out" in *"Invalid Owner Password (86)"*) pass ;; *) fail "wrong password refusal: $out" ;; esac
for text in "$password" "$password1251" "Брод" "$(printf 'Брод' | iconv -f UTF-8 -t CP1251)"; do
    if grep -qF -- "$text" "$log" "$work/proc" 2>/dev/null; then
        fail "a password appears in the tool's output, command line or environment"
    else
        pass
    fi
    for f in "$reg"/*.TPS; do
        if grep -qF -- "$text" "$f"; then fail "a password appears in $f"; else pass; fi
    done
done
printf 'OwnerPassword=%s\n' "$password" >"$conf"

# ---- a password setting that cannot be taken ---------------------------------------------------
# Refused with the file and the line, never replaced by another password: nothing is read or
# made under it. Byte order mark, blanks around "=" and the key's case are taken as an INI
# reader takes them.
for value in "日本語" "Пароль✓" $'ab\xC3(d'; do
    printf 'Other=1\nOwnerPassword=%s\n' "$value" >"$conf"
    tool 1 export "$reg" DOGS
    contains "$conf, line 2: the value of OwnerPassword " "$out" "the refusal of a bad password"
    tool 1 demo "$work/bad-demo" --dogs 5
    check "the demo made no file under a refused password" test -z "$(ls -A "$work/bad-demo")"
done
printf '\xEF\xBB\xBF ownerpassword = %s \r\n' "$password" >"$conf"
tool 0 export "$reg" DOGS --output "$work/tolerated.csv"
check "the tolerated setting gives the same password" cmp -s "$work/tolerated.csv" "$work/dogs.csv"
printf 'OwnerPassword=%s\n' "$password" >"$conf"

# ---- file labels -------------------------------------------------------------------------------
mkdir -p "$work/labels/inner"
before="$(find "$work/labels" "$work" -maxdepth 1 | sort)"
for label in "../x" ".." "." "../DOGS" "DOGS/../DOGS" "/etc/passwd" "DOGS.TPS" "dogs" "Dogs" \
    "DOGS " " DOGS" "DOGS/" "" "PORODA.TPS" "DOG" "DOGSS" "*" "DOGS;PORODA"; do
    for cmd in import export rebuild; do
        case "$cmd" in
        import) tool 2 import "$work/labels/inner" "$label" "$work/dogs.csv" ;;
        export) tool 2 export "$work/labels/inner" "$label" ;;
        rebuild) tool 2 rebuild "$work/labels/inner" "$label" ;;
        esac
    done
done
after="$(find "$work/labels" "$work" -maxdepth 1 | sort)"
[ "$before" = "$after" ] && [ -z "$(ls -A "$work/labels/inner")" ] && pass ||
    fail "a refused label wrote something: $(ls -A "$work/labels/inner")"

# ---- only inside the folder given --------------------------------------------------------------
mkdir -p "$work/linked"
cp "$reg/DOGS.TPS" "$work/outside.TPS"
outside="$(sha256sum "$work/outside.TPS" | cut -d' ' -f1)"
ln -s "$work/outside.TPS" "$work/linked/DOGS.TPS"
tool 0 import "$work/linked" DOGS "$work/dogs.csv"
[ "$(sha256sum "$work/outside.TPS" | cut -d' ' -f1)" = "$outside" ] && pass ||
    fail "the import wrote through a link to a file outside its folder"
[ -f "$work/linked/DOGS.TPS" ] && [ ! -L "$work/linked/DOGS.TPS" ] && pass ||
    fail "the link was not replaced by the new file"
[ "$(ls -A "$work/linked")" = "DOGS.TPS" ] && pass || fail "left in the folder: $(ls -A "$work/linked")"

finish
