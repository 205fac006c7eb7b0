#!/usr/bin/env bash
# What a careless user or an attacker does around the data tool's outputs and upkeep:
#  - an output named as a registry's own data file (a slip of the tab key): refused, the data
#    file untouched;
#  - an output that is a pipe or a device (a named pipe, a shell's >(...), a character
#    device of the test's own; never the system's /dev/null or /dev/stdout, which a fault
#    here would replace when the tests run as root): written into and left what it was,
#    never replaced by a plain file;
#  - hidden folders of the user's that look like staging folders: neither listed nor removed;
#  - a registry its owner made private (mode 600): rebuild, import, backup and restore keep it
#    private;
#  - a registry in a folder the user may only read: pedigree, coi, mating and progeny work
#    from it.
. "$(dirname "$0")/lib.sh"
sha() { sha256sum "$1" | cut -d' ' -f1; }
mode() { stat -c %a "$1"; }

# Each part works on a fresh copy of one registry.
"$bin" demo "$work/pristine" --dogs 200 >/dev/null 2>"$work/err" || fail "demo: $(cat "$work/err")"
"$bin" export "$work/pristine" PORODA --output "$work/poroda.csv" 2>/dev/null
fresh() { rm -rf "$1" && cp -a "$work/pristine" "$1"; }
reg="$work/reg"
fresh "$reg"

# ---- outputs named as data files ---------------------------------------------------------------
mkdir -p "$work/other"
cp "$reg/OKRAS.TPS" "$work/other/okras.tps"
cases=(
    "export $reg DOGS --output $reg/DOGS.TPS|$reg/DOGS.TPS"
    "export $reg KLASS --spreadsheet --output $reg/OCENKA.TPS|$reg/OCENKA.TPS"
    "export $reg OKRAS --output $work/other/okras.tps|$work/other/okras.tps"
    "pedigree $reg 5 --pdf $reg/PORODA.TPS|$reg/PORODA.TPS"
    "progeny $reg --breed 1 --pdf $reg/KLASS.TPS|$reg/KLASS.TPS"
    "backup $reg $reg/VYSTAV.TPS|$reg/VYSTAV.TPS"
    "export $reg ISPYT --output $work/other/ISPYT.TPS|"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r command victim <<<"$entry"
    before=""
    [ -n "$victim" ] && before="$(sha "$victim")"
    # shellcheck disable=SC2086
    run 1 $command
    contains "is the name of a registry data file, which the output would replace" "$err" "$command"
    if [ -n "$victim" ]; then
        [ "$(sha "$victim")" = "$before" ] && pass || fail "$command changed $victim"
    else
        [ ! -e "$work/other/ISPYT.TPS" ] && pass || fail "$command made a data file's name"
    fi
done
run 0 check "$reg"

# ---- pipes and devices as outputs ------------------------------------------------------------
fresh "$reg"
mkfifo "$work/pipe"
# (A reader that gives up: one that waits on a pipe replaced by a file would wait for ever.)
timeout 60 cat "$work/pipe" >"$work/from-pipe" &
reader=$!
run 0 export "$reg" PORODA --output "$work/pipe"
wait "$reader"
cmp -s "$work/from-pipe" "$work/poroda.csv" && pass || fail "the export did not come through the named pipe"
[ -p "$work/pipe" ] && pass || fail "the named pipe was replaced: $(ls -l "$work/pipe")"
# A shell's process substitution: a name under /dev/fd, which leads into /proc.
run 0 pedigree "$reg" 5 --pdf >(cat >"$work/substituted.pdf")
for _ in $(seq 50); do [ -s "$work/substituted.pdf" ] && break; sleep 0.1; done
sleep 0.2
[ "$(head -c 5 "$work/substituted.pdf")" = "%PDF-" ] && tail -c 7 "$work/substituted.pdf" | grep -q '%%EOF' &&
    pass || fail "the PDF did not come through the process substitution"
# A character device of the test's own (the null device's numbers), where one may be made:
# the system's own /dev/null is never put at risk by this test.
if mknod "$work/null" c 1 3 2>/dev/null; then
    run 0 export "$reg" DOGS --output "$work/null"
    [ -c "$work/null" ] && pass || fail "the character device was replaced: $(ls -l "$work/null")"
else
    skip "no character device can be made here"
fi

# ---- folders of the user's beside the staging folders ----------------------------------------
# Named like staging folders but not of the form a killed import, demo, rebuild, backup or
# restore leaves: the user's own, kept whatever their age.
fresh "$reg"
mine=(.DOGS.my-old-copy .DOGS.backup-2024-01-05 .DOGS.import-notes .PORODA.demo-123-keep-me
    .restore-2024-notes .restore-1-abc .club.tar.gz.backup-999999-notes)
for d in "${mine[@]}"; do
    mkdir -p "$reg/$d"
    echo precious >"$reg/$d/file"
    touch -d '2 days ago' "$reg/$d"
done
# A killed import's folder beside them: that one goes.
bash -c 'mkdir "$0/.DOGS.import-$$-killed" && exec true' "$reg"
run 0 check "$reg"
for d in "${mine[@]}"; do
    [[ "$out" != *"$d"* ]] && pass || fail "check lists the user's folder $d: $out"
done
contains "left behind by a process that is gone" "$out" "check lists the killed import's folder"
run 0 import "$reg" PORODA "$work/poroda.csv"
run 0 rebuild "$reg" KLASS
run 0 backup "$reg" "$reg/club.tar.gz"
run 0 restore "$reg/club.tar.gz" "$reg"
for d in "${mine[@]}"; do
    [ "$(cat "$reg/$d/file" 2>/dev/null)" = precious ] && pass || fail "the user's folder $d was removed"
done
[ -z "$(ls -A "$reg" | grep '^\.DOGS\.import-[0-9]*-killed$')" ] && pass || fail "the killed import's folder stayed"

# ---- a private registry stays private ---------------------------------------------------------
priv="$work/private"
fresh "$priv"
chmod 600 "$priv"/*.TPS
run 0 rebuild "$priv" DOGS
run 0 import "$priv" PORODA "$work/poroda.csv"
run 0 backup "$priv" "$work/private.tar.gz"
for f in "$priv/DOGS.TPS" "$priv/PORODA.TPS" "$work/private.tar.gz"; do
    [ "$(mode "$f")" = 600 ] && pass || fail "$(basename "$f") is now mode $(mode "$f")"
done
tar tvzf "$work/private.tar.gz" | grep -v '^-rw------- ' && fail "archived files are readable by others" || pass
# Restored over a private registry, and into an empty folder, the files stay private.
rm -rf "$work/restored" && mkdir "$work/restored"
run 0 restore "$work/private.tar.gz" "$work/restored"
fresh "$work/over"
chmod 600 "$work/over"/*.TPS
run 0 restore "$work/private.tar.gz" "$work/over"
for f in "$work/restored/DOGS.TPS" "$work/over/OKRAS.TPS"; do
    [ "$(mode "$f")" = 600 ] && pass || fail "restored $f is mode $(mode "$f")"
done
# A registry readable by its group keeps that, and so does its backup.
chmod 640 "$priv"/*.TPS
run 0 backup "$priv" "$work/group.tar.gz"
[ "$(mode "$work/group.tar.gz")" = 640 ] && pass || fail "the backup of a 640 registry is mode $(mode "$work/group.tar.gz")"

# ---- a registry in a folder the user may only read ----------------------------------------------
# Every command that only reads opens the files for reading only, and works from them. (OUT: a
# folder the user may write in.)
ro="$work/readonly"
fresh "$ro"
readers=(
    "pedigree $ro 5 --pdf OUT/ro.pdf"
    "coi $ro 5"
    "coi $ro --by-year --breed 1"
    "mating $ro 5 4"
    "progeny $ro 5"
    "progeny $ro --breed 1 --pdf OUT/progeny.pdf"
)
read_all() {
    local command
    for command in "${readers[@]}"; do
        command="${command//OUT/$1}"
        # shellcheck disable=SC2086
        "${@:2}" "$bin" $command >"$work/out" 2>"$work/err" &&
            pass || fail "$command from a read-only registry: $(cat "$work/err")"
    done
}
if [ "$(id -u)" -ne 0 ]; then
    chmod 444 "$ro"/*.TPS && chmod 555 "$ro"
    read_all "$work" env
    chmod 755 "$ro"
elif command -v setpriv >/dev/null 2>&1; then
    # root may write anywhere: the commands run as nobody, with a home of their own.
    chmod 755 "$work"
    chmod 444 "$ro"/*.TPS && chmod 555 "$ro"
    nobody_home="$work/nobody"
    mkdir -p "$nobody_home/out" && chown -R 65534:65534 "$nobody_home"
    cp -a "$XDG_CONFIG_HOME/tarvel" "$nobody_home/config" && chown -R 65534:65534 "$nobody_home/config"
    read_all "$nobody_home/out" env HOME="$nobody_home" XDG_CONFIG_HOME="$nobody_home/config" \
        XDG_RUNTIME_DIR="$nobody_home" setpriv --reuid=65534 --regid=65534 --clear-groups
    chmod 700 "$work"
else
    skip "running as root without setpriv: a read-only folder cannot be shown"
fi

finish
