#!/usr/bin/env bash
# The Debian package: built by CPack from the build folder into a temporary folder, then its
# control file, its contents, its desktop entry, its icon, its pictures, its copyright file,
# changelog, manual pages, bash completion and AppStream metadata, the versions of its commands
# and its launcher are checked, every library the programs load is traced to a package that
# it depends on, and lintian gives no tag the README does not explain.
. "$(dirname "$0")/lib.sh"
build="${TARVEL_BINARY_DIR:?}"
source_dir="${TARVEL_SOURCE_DIR:?}"

for tool in cpack dpkg-deb; do
    if ! command -v "$tool" >/dev/null; then
        fail "$tool is not installed"
        finish
    fi
done

# ---- build the package -----------------------------------------------------------------------
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
    fail "cpack failed:"
    tail -20 "$work/cpack.log"
    finish
fi
shopt -s nullglob
debs=("$work"/pkg/*.deb)
shopt -u nullglob
if [ "${#debs[@]}" -ne 1 ]; then
    fail "expected one .deb in $work/pkg, found ${#debs[@]}"
    finish
fi
deb="${debs[0]}"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
check "package file name is tarvel_${version}_${arch}.deb, not $(basename "$deb")" \
    test "$(basename "$deb")" = "tarvel_${version}_${arch}.deb"

# ---- control file ----------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
check "Package is tarvel" test "$(field Package)" = "tarvel"
check "Version is $version, not $(field Version)" test "$(field Version)" = "$version"
check "Architecture is $arch, not $(field Architecture)" test "$(field Architecture)" = "$arch"
check "the package has a maintainer" test -n "$(field Maintainer)"
check "the maintainer's address is a real one, not $(field Maintainer)" \
    test -z "$(grep -E '\.invalid>|example\.com>|localhost' <<<"$(field Maintainer)")"
check "the description names the program" grep -q "ТАРВЕЛЬ" <<<"$(field Description)"
long="$(field Description | awk 'length($0) >= 80')"
check "every line of the description is under 80 columns: $long" test -z "$long"
depends="$(field Depends)"
# Package names alone, one a line, without versions.
depend_names="$(tr ',' '\n' <<<"$depends" | sed 's/[(|].*//; s/^ *//; s/ *$//' | sort -u)"
for p in fonts-liberation2 qt6-translations-l10n libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 \
    libsqlite3-0 libjpeg62-turbo libc6 libstdc++6; do
    check "Depends names $p: $depends" grep -qx "$p" <<<"$depend_names"
done
check "dpkg-deb -I shows the control file" grep -q "Package: tarvel" <<<"$(dpkg-deb -I "$deb")"

# ---- contents --------------------------------------------------------------------------------
listing="$(dpkg-deb -c "$deb")"
# Each line: mode, owner, size, date, time, path (a path may hold blanks).
paths="$(while read -r _ _ _ _ _ path; do echo "$path"; done <<<"$listing")"
has() { grep -qxF "$1" <<<"$paths"; }
mode_of() { while read -r mode _ _ _ _ path; do [ "$path" = "$1" ] && echo "$mode"; done <<<"$listing"; }
for f in ./usr/bin/tarvel ./usr/bin/tarvel-data ./usr/bin/tarvel-open; do
    check "the package holds $f" has "$f"
    check "$f is executable ($(mode_of "$f"))" grep -q '^-rwxr-xr-x$' <<<"$(mode_of "$f")"
done
pictures=("Киров 4.jpg" "Аппорт.jpg" "Малягурт.jpg" "Заяц.jpg" "Лисица.jpg" "потомки.jpg" "Выставка.jpg")
for p in "${pictures[@]}"; do
    check "the package holds the picture $p" has "./usr/share/tarvel/pictures/$p"
done
for f in ./usr/share/applications/tarvel.desktop ./usr/share/icons/hicolor/256x256/apps/tarvel.png \
    ./usr/share/icons/hicolor/scalable/apps/tarvel.svg; do
    check "the package holds $f" has "$f"
done
appstream_id="example.tarvel.tarvel"
for f in ./usr/share/doc/tarvel/copyright ./usr/share/doc/tarvel/changelog.gz \
    ./usr/share/man/man1/tarvel.1.gz ./usr/share/man/man1/tarvel-data.1.gz \
    ./usr/share/man/man1/tarvel-open.1.gz ./usr/share/bash-completion/completions/tarvel-data \
    "./usr/share/metainfo/$appstream_id.metainfo.xml"; do
    check "the package holds $f" has "$f"
done
outside="$(grep -v '^\./usr/' <<<"$paths" | grep -vx '\./' || true)"
check "nothing outside /usr: $outside" test -z "$outside"
check "no build or source paths in the package" \
    test -z "$(grep -e "$build" -e "$source_dir" -e '_CPack_Packages' <<<"$paths" || true)"

# ---- the files themselves --------------------------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"
for p in "${pictures[@]}"; do
    check "the packaged $p is the shipped picture" \
        cmp -s "$root/usr/share/tarvel/pictures/$p" "$source_dir/data/pictures/$p"
done
# The program looks for its pictures at bin/../share/tarvel/pictures, beside itself.
check "the pictures sit at bin/../share/tarvel/pictures" \
    test -f "$root/usr/bin/../share/tarvel/pictures/Киров 4.jpg"

desktop="$root/usr/share/applications/tarvel.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "desktop entry Name is ТАРВЕЛЬ" test "$(entry Name)" = "ТАРВЕЛЬ"
check "desktop entry Type is Application" test "$(entry Type)" = "Application"
check "desktop entry Categories holds Office" grep -q '\(^\|;\)Office;' <<<"$(entry Categories)"
exec_cmd="$(entry Exec | awk '{print $1}')"
check "desktop entry Exec ($exec_cmd) is a program of the package" test -x "$root/usr/bin/$exec_cmd"
icon="$(entry Icon)"
check "desktop entry Icon ($icon) is the packaged icon" \
    test -f "$root/usr/share/icons/hicolor/256x256/apps/$icon.png"
if command -v desktop-file-validate >/dev/null; then
    check "desktop-file-validate accepts the entry: $(desktop-file-validate "$desktop" 2>&1)" \
        desktop-file-validate "$desktop"
else
    fail "desktop-file-validate is not installed (desktop-file-utils)"
fi

png="$root/usr/share/icons/hicolor/256x256/apps/tarvel.png"
# A PNG starts with its signature, then the IHDR chunk with the width and height (big-endian).
check "the icon is a PNG" test "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = "89504e470d0a1a0a"
check "the icon is 256x256" test "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = "0000010000000100"
svg="$root/usr/share/icons/hicolor/scalable/apps/tarvel.svg"
check "the scalable icon is an SVG of 256 by 256" grep -q '<svg[^>]*viewBox="0 0 256 256"' "$svg"

# Every library the programs link directly is installed here and comes from a package that
# the control file names (what the rest pull in is those packages' own business).
for prog in tarvel tarvel-data; do
    libs="$(ldd "$root/usr/bin/$prog" 2>&1)"
    check "$prog: every library is found: $(grep 'not found' <<<"$libs")" \
        test -z "$(grep 'not found' <<<"$libs" || true)"
    needed="$(objdump -p "$root/usr/bin/$prog" | awk '$1 == "NEEDED" { print $2 }')"
    check "$prog links Qt, SQLite and libjpeg" test "$(grep -c -e Qt6 -e sqlite3 -e jpeg <<<"$needed")" -ge 2
    while read -r soname; do
        lib="$(awk -v s="$soname" '$1 == s && $2 == "=>" { print $3 }' <<<"$libs")"
        owner="$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | head -1 | cut -d: -f1)"
        [ -n "$owner" ] || owner="$(dpkg -S "$lib" 2>/dev/null | head -1 | cut -d: -f1)"
        check "$prog: $soname (package ${owner:-none}) is in Depends" grep -qx "${owner:-none}" <<<"$depend_names"
    done <<<"$needed"
done

# ---- the package's papers, manual pages, completion and metadata ----------------------------
doc="$root/usr/share/doc/tarvel"
check "the copyright file is machine-readable" \
    test "$(head -1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
# The licence in the copyright file is the one at the top of the source tree.
licence_text() { sed -n '/^ *Permission is hereby granted/,$p' "$1" | sed 's/^ //; s/^\.$//'; }
check "the copyright file carries the licence of LICENSE" \
    test "$(licence_text "$doc/copyright")" = "$(licence_text "$source_dir/LICENSE")"
check "the copyright file names its licence (Expat, the MIT licence)" grep -qx "License: Expat" "$doc/copyright"
# gzip -9n: no file name and no time stamp in the header (bytes 4 to 7 zero, flags 0).
check "changelog.gz is compressed without name or time" \
    test "$(od -An -tx1 -j3 -N5 "$doc/changelog.gz" | tr -d ' \n')" = "0000000000"
top="$(zcat "$doc/changelog.gz" | head -1)"
check "the changelog's first entry is version $version: $top" grep -q "^tarvel ($version) " <<<"$top"
check "the changelog's entries are signed" grep -qE '^ -- .+ <.+@.+>  [A-Z][a-z]{2}, ' <(zcat "$doc/changelog.gz")
for page in tarvel tarvel-data tarvel-open; do
    gz="$root/usr/share/man/man1/$page.1.gz"
    check "$page.1.gz is compressed without name or time" \
        test "$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' \n')" = "0000000000"
    if command -v man >/dev/null; then
        warnings="$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$gz" 2>&1 >/dev/null)"
        check "man shows $page(1) without warnings: $warnings" test -z "$warnings"
        check "$page(1) names its command" grep -q "^$page " <<<"$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$gz" 2>/dev/null | sed -n '/^NAME/,/^[A-Z]/p' | sed 's/^ *//')"
    fi
done
check "the bash completion is valid bash" bash -n "$root/usr/share/bash-completion/completions/tarvel-data"
metainfo="$root/usr/share/metainfo/$appstream_id.metainfo.xml"
check "the AppStream id is the file's name" grep -q "<id>$appstream_id</id>" "$metainfo"
check "the AppStream release is version $version" grep -q "<release version=\"$version\"" "$metainfo"
launchable="$(sed -n 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' "$metainfo")"
check "the AppStream launchable ($launchable) is the packaged desktop entry" \
    test -f "$root/usr/share/applications/$launchable"
if command -v appstreamcli >/dev/null; then
    verdict="$(appstreamcli validate --no-net "$metainfo" 2>&1)"
    check "appstreamcli validate accepts the metadata: $verdict" appstreamcli validate --no-net "$metainfo"
else
    fail "appstreamcli is not installed (appstream)"
fi
check "tarvel-data --version of the package is $version" \
    test "$("$root/usr/bin/tarvel-data" --version)" = "tarvel-data (ТАРВЕЛЬ) $version"
check "tarvel-open --version of the package is $version" \
    test "$("$root/usr/bin/tarvel-open" --version)" = "tarvel-open (ТАРВЕЛЬ) $version"

# Lintian, infos and pedantic tags included: every tag it still gives is one that the README
# explains (its table under "Lintian").
if command -v lintian >/dev/null; then
    explained="$(awk '/^### Lintian/ { on = 1; next } on && /^#/ { on = 0 }
        on && /^\| `[a-z0-9-]+` \|/ { split($0, a, "`"); print a[2] }' "$source_dir/README.md")"
    lintian -I -E --pedantic "$deb" >"$work/lintian.log" 2>&1
    tags="$(sed -n 's/^[EWIPXO]: tarvel[^:]*: \([a-z0-9-]*\).*/\1/p' "$work/lintian.log" | sort -u)"
    unexplained="$(comm -23 <(echo "$tags" | sed '/^$/d') <(echo "$explained" | sort -u))"
    check "lintian gives no tag the README does not explain: $unexplained" test -z "$unexplained"
    check "lintian ran: $(tail -2 "$work/lintian.log")" \
        test -z "$(grep -vE '^[EWIPXON]: |running with root privileges' "$work/lintian.log")"
else
    fail "lintian is not installed"
fi

# ---- the launcher ----------------------------------------------------------------------------
# A stand-in program beside the launcher records the folder it was started in.
bin="$work/bin"
mkdir -p "$bin"
cp "$root/usr/bin/tarvel-open" "$bin/"
cat >"$bin/tarvel" <<EOF
#!/bin/sh
pwd >"$work/started-in"
EOF
chmod +x "$bin/tarvel"
started() {  # started ARGS...: runs the launcher, prints the folder the program started in
    rm -f "$work/started-in"
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$bin/tarvel-open" "$@" >/dev/null 2>&1 &&
        cat "$work/started-in"
}
mkdir -p "$work/home" "$work/reg ТАРВЕЛЬ"
touch "$work/reg ТАРВЕЛЬ/DOGS.TPS"
check "tarvel-open FOLDER starts in FOLDER" test "$(started "$work/reg ТАРВЕЛЬ")" = "$work/reg ТАРВЕЛЬ"
check "tarvel-open FILE starts in the file's folder" \
    test "$(started "$work/reg ТАРВЕЛЬ/DOGS.TPS")" = "$work/reg ТАРВЕЛЬ"
refusal="$(HOME="$work/home" "$bin/tarvel-open" "$work/none" 2>&1)"
rc=$?
check "tarvel-open refuses a missing folder (exit $rc): $refusal" \
    test "$rc $refusal" = "1 tarvel-open: no such folder: $work/none"
check "tarvel-open made no folder for a missing one" test ! -e "$work/none"
rm -f "$work/started-in"
help="$("$bin/tarvel-open" --help)"
rc=$?
check "tarvel-open --help exits 0 with its usage (exit $rc)" test "$rc" -eq 0
contains "  tarvel-open [FOLDER | FILE]" "$help" "tarvel-open --help"
check "tarvel-open --help starts nothing" test ! -e "$work/started-in"
"$bin/tarvel-open" --bogus >/dev/null 2>"$work/bogus"
rc=$?
check "tarvel-open refuses an unknown option with exit 2 (exit $rc)" test "$rc" -eq 2
contains "tarvel-open: unknown option --bogus" "$(cat "$work/bogus")" "tarvel-open --bogus"
mkdir -p "$work/-club"
check "tarvel-open -- -club starts in the folder -club" \
    test "$(cd "$work" && started -- -club)" = "$work/-club"
check "tarvel-open without a folder starts in ~/Documents/ТАРВЕЛЬ" \
    test "$(started)" = "$work/home/Documents/ТАРВЕЛЬ"
check "... which it made" test -d "$work/home/Documents/ТАРВЕЛЬ"
if command -v xdg-user-dir >/dev/null; then
    mkdir -p "$work/home/.config"
    echo 'XDG_DOCUMENTS_DIR="$HOME/Документы"' >"$work/home/.config/user-dirs.dirs"
    check "tarvel-open without a folder follows the user's documents folder" \
        test "$(started)" = "$work/home/Документы/ТАРВЕЛЬ"
fi

finish
