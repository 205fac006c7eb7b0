#!/usr/bin/env bash
# End-to-end run of the installed program on a demo registry, under an X server of its own,
# driven with keystrokes as a user would: the about window, the frame and the breed selection,
# the printer set-up (print to a PDF file), the dog list with a name typed into its locator,
# the descendants, shows and trials lists, a warning box and the help (after each the keys
# reach the dog list again without the test focusing it), the pedigree preview left once and
# printed once, a second breed selection from the menu, and the exit through "&Выход" with the
# dog list, a preview over it and both breed selections still open. Afterwards: exit code 0, one
# landscape PDF page of the pedigree, and the window placements in tolmar.INI (one left by an
# earlier version beside the settings folder is taken at the start and moved into it).
#
# No window manager runs: every window opens at 0,0 and gets the keyboard focus through
# xdotool windowfocus. Windows are found by their titles. A screenshot of each step is kept,
# with the program's output, in the folder printed at the end when a step fails.
set -uo pipefail

build="${TARVEL_BINARY_DIR:?}"
work="$(mktemp -d)"
# The program's settings and everything else of a home stay inside the run's own folder.
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share"
export XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
artifacts="$build/e2e-artifacts"
rm -rf "$artifacts"
mkdir -p "$artifacts"
started_at=$SECONDS
deadline=$((SECONDS + 100)) # the whole run, waits included
xvfb_pid=""
app_pid=""
step_no=0
step_name="start"
passed=0

cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

shot() { # shot NAME: the whole screen into the artifacts folder
    local name="${1//[^A-Za-z0-9.-]/-}"
    [ -n "${DISPLAY:-}" ] && import -window root "$artifacts/$(printf '%02d' "$step_no")-$name.png" 2>/dev/null
    return 0
}
fail() {
    echo "FAIL at step $step_no ($step_name): $*"
    shot "failed"
    [ -f "$work/tarvel.log" ] && cp "$work/tarvel.log" "$artifacts/tarvel.log" &&
        { echo "--- program output:"; tail -30 "$work/tarvel.log"; }
    [ -f "$work/config/tarvel/tolmar.INI" ] && cp "$work/config/tarvel/tolmar.INI" "$artifacts/"
    [ -f "$work/xvfb.log" ] && cp "$work/xvfb.log" "$artifacts/"
    echo "Screenshots and the program's output: $artifacts"
    echo "$passed passed, 1 failed"
    exit 1
}
step() { # step NAME: the next step; the screenshot of the previous one is taken first
    [ "$step_no" -gt 0 ] && shot "$step_name"
    step_no=$((step_no + 1))
    step_name="$1"
    echo "step $step_no: $1 ($((SECONDS - started_at)) s)"
}
ok() { passed=$((passed + 1)); }

alive() { [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; }
# wait_until TIMEOUT COMMAND...: polls the command every 50 ms until it succeeds.
wait_until() {
    local until=$((SECONDS + $1))
    shift
    while ! "$@"; do
        if [ "$SECONDS" -ge "$until" ] || [ "$SECONDS" -ge "$deadline" ]; then return 1; fi
        sleep 0.05
    done
}
visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }
count_visible() { visible "$1" | wc -l; }
# window VAR TITLE [N]: waits until N (default 1) windows of that title are visible and sets
# VAR to the newest one's id.
window() {
    local var="$1" title="$2" n="${3:-1}"
    if ! wait_until 20 eval '[ "$(count_visible "$title")" -ge "$n" ] || ! alive'; then
        fail "no window \"$title\" appeared"
    fi
    alive || fail "the program ended while waiting for \"$title\""
    printf -v "$var" '%s' "$(visible "$title" | tail -1)"
    sleep 0.2
    shot "$step_name-opened"
}
gone() { # gone ID: waits until the window is no longer shown
    local id="$1"
    if ! wait_until 20 eval '! xdotool search --onlyvisible --name "." 2>/dev/null | grep -qx "$id"'; then
        fail "window $id ($(xdotool getwindowname "$id" 2>/dev/null)) stayed open"
    fi
}
# keys ID KEY...: gives the window the focus and presses the keys in it.
keys() {
    local id="$1"
    shift
    xdotool windowfocus --sync "$id" 2>/dev/null || fail "could not focus window $id"
    local k
    for k in "$@"; do
        xdotool key "$k" || fail "xdotool key $k"
        sleep 0.1
    done
}
# menu ID N: chooses the Nth item (separators not counted) of the frame's one menu "&Файл"
# with keys that need no Cyrillic letter: Alt alone takes the menu bar, Down opens the menu
# on its first item.
menu() {
    local downs=() i
    for ((i = 1; i < $2; i++)); do downs+=(Down); done
    keys "$1" alt Down "${downs[@]}" Return
}
# typetext ID TEXT: types the text. For a letter the keyboard map lacks (Cyrillic ones here)
# xdotool lends a key code and takes it back after the key; the pauses let the program take
# in each change of the map before the next key arrives.
typetext() {
    xdotool windowfocus --sync "$1" 2>/dev/null || fail "could not focus window $1"
    xdotool type --delay 150 "$2" || fail "xdotool type $2"
    sleep 0.5
}
# grab ID FILE: a picture of one window.
grab() { import -window "$1" "$2" 2>/dev/null || fail "could not take a picture of window $1"; }
# grab_active ID FILE: the same with the window active, so that its highlight has the active
# colour.
grab_active() {
    xdotool windowfocus --sync "$1" 2>/dev/null || fail "could not focus window $1"
    sleep 0.3
    grab "$1" "$2"
}
colours() { convert "$1" -format '%k' info:; }
# highlight FILE: how many pixels have the colour of a highlighted row.
highlight() {
    convert "$1" -fill black +opaque '#308cc6' -fill white -opaque '#308cc6' \
        -format '%[fx:round(mean*w*h)]' info:
}
geometry() { # geometry ID: "WIDTH HEIGHT"
    xdotool getwindowgeometry --shell "$1" | awk -F= '/^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print w, h}'
}

for tool in Xvfb xdotool import convert pdfinfo pdftotext cmake; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

# ---- install and a demo registry -----------------------------------------------------------
step "install"
inst="$work/inst"
cmake --install "$build" --prefix "$inst" >"$work/install.log" 2>&1 || fail "cmake --install: $(tail -5 "$work/install.log")"
[ -x "$inst/bin/tarvel" ] || fail "the program is not installed in bin"
[ -x "$inst/bin/tarvel-data" ] || fail "the data tool is not installed in bin"
[ -f "$inst/share/tarvel/pictures/Киров 4.jpg" ] || fail "the pictures are not installed in share/tarvel/pictures"
ok

step "demo registry"
registry="$work/registry"
"$inst/bin/tarvel-data" demo "$registry" >"$work/demo.log" 2>&1 || fail "tarvel-data demo: $(cat "$work/demo.log")"
[ -f "$registry/DOGS.TPS" ] || fail "the demo registry has no DOGS.TPS"
ok

# ---- an X server of its own ----------------------------------------------------------------
step "X server"
start_x() {
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_until 20 grep -q '^[0-9][0-9]*$' "$work/display" || fail "Xvfb gave no display: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -1 "$work/display")"
    wait_until 10 xdotool getmouselocation >/dev/null 2>&1 || fail "no X server on $DISPLAY"
}
start_x
unset QT_QPA_PLATFORM
ok

# ---- start-up --------------------------------------------------------------------------------
step "about window"
# Placements of an earlier version, beside the settings folder: taken at the start and moved
# into it.
printf '[ApplWindow]\r\nMaximize=No\r\nXPosit=30\r\nYPosit=20\r\nWidth=700\r\nHeight=500\r\n' \
    >"$XDG_CONFIG_HOME/tolmar.INI"
start_app() {
    (cd "$registry" && exec "$inst/bin/tarvel") >"$work/tarvel.log" 2>&1 &
    app_pid=$!
}
start_app
# Seen once on a loaded machine: the program could not reach the X server that had just
# answered xdotool. That is the test's own display failing, not the program: a new server and
# one more start.
wait_until 20 eval '[ "$(count_visible "ТАРВЕЛЬ")" -ge 1 ] || ! alive'
if ! alive && grep -q "could not connect to display" "$work/tarvel.log"; then
    echo "the X server on $DISPLAY went away; starting a new one: $(cat "$work/xvfb.log")"
    kill "$xvfb_pid" 2>/dev/null
    start_x
    start_app
fi
window about "ТАРВЕЛЬ"
sleep 0.3
grab "$about" "$work/about.png"
# The about window shows the picture "Киров 4.jpg": thousands of colours, where the window
# without its picture has a few dozen.
n=$(colours "$work/about.png")
[ "$n" -gt 1000 ] || fail "the about window shows no picture ($n colours): the installed program did not find its pictures"
ok
keys "$about" Return
gone "$about"

step "frame and breed selection"
window frame "ТАРВЕЛЬ"
[ ! -e "$XDG_CONFIG_HOME/tolmar.INI" ] && [ -f "$XDG_CONFIG_HOME/tarvel/tolmar.INI" ] ||
    fail "the earlier tolmar.INI was not moved into the settings folder"
wait_until 5 eval '[ "$(geometry "$frame")" = "700 500" ]' ||
    fail "the frame is $(geometry "$frame"), not the 700 500 of the earlier tolmar.INI"
window breeds "Выбор породы"
grab_active "$breeds" "$work/breeds.png"
[ "$(highlight "$work/breeds.png")" -gt 500 ] || fail "the breed selection shows no highlighted row"
ok

# ---- printer set-up: print to a PDF file -----------------------------------------------------
step "printer set-up"
pdf="$work/pedigree.pdf"
menu "$frame" 2 # "&Настройка принтера ..."
window setup "Печать"
# Qt's own dialog speaks Russian and opens with the focus on "Название:", the printer, whose
# last entry is "Печать в файл (PDF)"; two Tabs on ("Свойства") is "Вывод в файл:", its file.
# The fields are reached by Tab, not by their Cyrillic mnemonics: xdotool types a Cyrillic key
# by lending it a key code, and a loaded program can read the keyboard map after the loan has
# ended and lose the key. A lost one here left the file field as it was (print.pdf in the
# home) and the path typed nowhere.
keys "$setup" End Tab Tab ctrl+a
typetext "$setup" "$pdf"
keys "$setup" Return
gone "$setup"
ok

# ---- dog list ------------------------------------------------------------------------------
step "dog list"
# The focus is on the list; Tab moves it to the button "Русская гончая", Space presses it.
keys "$breeds" Tab space
window dogs "Список собак"
grab_active "$dogs" "$work/dogs-first.png"
[ "$(highlight "$work/dogs-first.png")" -gt 500 ] || fail "the dog list shows no highlighted dog"
read -r dogs_w dogs_h <<<"$(geometry "$dogs")"
ok

step "locate by name"
# A letter typed on the list goes to the name locator; Enter locates the first dog whose
# name is not less than the text.
# The first letter moves the focus from the list to the locator entry, which changes the
# window's picture. xdotool types a Cyrillic letter by remapping a spare key for it, and the
# first remapping of a session can reach the program after the key itself, which then arrives
# as no letter at all: that letter is sent again until the window shows it.
grab "$dogs" "$work/dogs-before-typing.png"
for attempt in 1 2 3 4; do
    typetext "$dogs" "Г"
    grab "$dogs" "$work/dogs-typed.png"
    [ "$(compare -metric AE "$work/dogs-before-typing.png" "$work/dogs-typed.png" null: 2>&1)" != "0" ] && break
done
typetext "$dogs" "ро"
keys "$dogs" Return
located() {
    grab "$dogs" "$work/dogs-located.png"
    [ "$(compare -metric AE "$work/dogs-first.png" "$work/dogs-located.png" null: 2>&1)" != "0" ]
}
wait_until 5 located || fail "the dog list did not move after the name was typed and Enter pressed"
ok

# The focus order from the list: the name locator, "Показать всех", the tabs, then the buttons
# "Потомки", "Выставки", "Испытания", "Родословная". When a called window closes, the list takes
# the keyboard back, so each button is reached from the list.
# button N: presses the Nth of those buttons, from the list.
button() {
    local tabs=(Tab Tab Tab) i
    for ((i = 0; i < $1; i++)); do tabs+=(Tab); done
    keys "$dogs" "${tabs[@]}" space
}
step "descendants"
button 1
window w "Потомки"
keys "$w" Escape
gone "$w"
ok

step "shows"
button 2
window w "Выставки"
grab_active "$w" "$work/shows.png"
keys "$w" Escape
gone "$w"
ok

step "trials"
button 3
window w "Испытания"
grab_active "$w" "$work/trials.png"
keys "$w" Escape
gone "$w"
ok

step "progeny from the locator entry"
# A letter typed on the list goes to the name locator; Ctrl+E from there opens the progeny
# evaluation all the same (the entry's own Ctrl+E, to the end of the line, must not take it).
# Closed, the locator is empty again and the list has the keyboard.
grab "$dogs" "$work/dogs-before-letter.png"
typetext "$dogs" "b"
typed() {
    grab "$dogs" "$work/dogs-letter.png"
    [ "$(compare -metric AE "$work/dogs-before-letter.png" "$work/dogs-letter.png" null: 2>&1)" != "0" ]
}
wait_until 5 typed || fail "the letter did not reach the locator entry"
keys "$dogs" ctrl+e
window w "Оценка по потомству"
keys "$w" Escape
gone "$w"
ok

step "progeny page not printed, then the keys reach the progeny window"
# The progeny window's page through the preview to the printer, whose file cannot be written
# (a folder stands in its place): a box says so, and after its OK the progeny window has the
# keyboard, without the test focusing it (the pointer kept off every window).
mkdir "$pdf"
keys "$dogs" ctrl+e
window w "Оценка по потомству"
# "Печать &оценки...": by its mnemonic; xdotool types a Cyrillic letter by remapping a spare
# key for it, and under load the program can meet the key before the new map. When no preview
# comes, the button is clicked instead: it stands 252 by 22 pixels from the window's lower
# right corner (the buttons are laid out from the right).
keys "$w" alt+Cyrillic_o
if ! wait_until 5 eval '[ "$(count_visible "Report Preview")" -ge 1 ]'; then
    eval "$(xdotool getwindowgeometry --shell "$w")"
    xdotool mousemove $((X + WIDTH - 252)) $((Y + HEIGHT - 22)) click 1
fi
window preview "Report Preview"
keys "$preview" ctrl+p
window box "Печать"
keys "$box" Return
gone "$box"
gone "$preview"
xdotool mousemove 1270 1010
sleep 0.5
grab "$w" "$work/progeny-before.png"
xdotool key Down || fail "xdotool key Down"
progeny_moved() {
    grab "$w" "$work/progeny-moved.png"
    [ "$(compare -metric AE "$work/progeny-before.png" "$work/progeny-moved.png" null: 2>&1)" != "0" ]
}
wait_until 5 progeny_moved || fail "after the box the keys did not reach the progeny window"
rmdir "$pdf"
keys "$w" Escape
gone "$w"
ok

# A warning box and the help are windows of their own that take the keyboard; no window
# manager gives it back when they go, the program must: a key sent to whatever has the X
# focus then moves the dog list's highlight (and the next one moves it back).
# reaches_list NAME: Down changes the dog list's picture, Up restores the highlighted dog.
reaches_list() {
    sleep 0.5
    grab "$dogs" "$work/$1-before.png"
    xdotool key Down || fail "xdotool key Down"
    moved_from="$work/$1-before.png"
    moved() {
        grab "$dogs" "$work/moved.png"
        [ "$(compare -metric AE "$moved_from" "$work/moved.png" null: 2>&1)" != "0" ]
    }
    wait_until 5 moved || fail "after the $1 the keys did not reach the dog list"
    xdotool key Up || fail "xdotool key Up"
    sleep 0.3
}
step "warning box, then the keys reach the list"
keys "$dogs" Delete
window w "Procedure not defined"
keys "$w" Return
gone "$w"
reaches_list warning
ok

step "help, then the keys reach the list"
keys "$dogs" F1
window w "Справка"
keys "$w" Escape
gone "$w"
reaches_list help
ok

step "pedigree preview, left"
button 4
window preview "Report Preview"
keys "$preview" alt+f x # "&File", "E&xit"
gone "$preview"
sleep 0.5
[ ! -e "$pdf" ] || fail "leaving the preview printed the pedigree"
ok

step "pedigree preview, printed"
button 4
window preview "Report Preview"
keys "$preview" alt+f p # "&File", "&Print"
gone "$preview"
wait_until 20 eval 'pdfinfo "$pdf" >/dev/null 2>&1' || fail "\"&Print\" wrote no PDF to $pdf"
cp "$pdf" "$artifacts/"
info=$(pdfinfo "$pdf")
pages=$(awk '/^Pages:/{print $2}' <<<"$info")
[ "$pages" = "1" ] || fail "the pedigree has $pages pages, not 1"
read -r pw ph <<<"$(awk '/^Page size:/{print $3, $5}' <<<"$info")"
awk -v w="$pw" -v h="$ph" 'BEGIN { exit !(w > h) }' || fail "the pedigree page is not landscape ($pw x $ph pt)"
text=$(pdftotext -layout "$pdf" -)
for word in "ОТЕЦ" "МАТЬ" "Русская гончая"; do
    grep -qF "$word" <<<"$text" || fail "the printed pedigree lacks \"$word\""
done
# The dog located by the typed text heads the pedigree.
grep -q '\bГро' <<<"$text" || fail "the printed pedigree is not that of a dog named Гро..."
ok

step "shows and trials of the dog"
# The dog's registry number (ВПКОС, the first n/yy on the page) leads to its number in DOGS;
# its shows and trials lists showed rows exactly when the registry holds shows or trials of it.
vrkos=$(grep -o -m1 '\b[0-9]\+/[0-9]\+\b' <<<"$text" | head -1)
export_csv() { "$inst/bin/tarvel-data" export "$registry" "$1" --format csv --output "$work/$1.csv" ||
    fail "tarvel-data export $1"; }
export_csv DOGS
export_csv VYSTAV
export_csv ISPYT
# DOG:ID, DOG:PORODA_ and DOG:VRKOS are the 1st, 2nd and 8th columns; none before the 8th
# holds a comma.
dog_id=$(awk -F, -v v="$vrkos" 'NR > 1 && $8 == v && $2 == 1 { print $1; exit }' "$work/DOGS.csv")
[ -n "$dog_id" ] || fail "no dog of the breed with ВПКОС \"$vrkos\" in DOGS"
for list in VYSTAV:shows ISPYT:trials; do
    held=$(awk -F, -v id="$dog_id" 'NR > 1 && $1 == id' "$work/${list%%:*}.csv" | wc -l)
    lit=$(highlight "$work/${list#*:}.png")
    if [ "$held" -gt 0 ]; then
        [ "$lit" -gt 500 ] || fail "the ${list#*:} list of dog $dog_id showed no row; ${list%%:*} holds $held"
    else
        [ "$lit" -le 500 ] || fail "the ${list#*:} list of dog $dog_id showed a highlighted row; ${list%%:*} holds none"
    fi
done
ok

# ---- the exit with windows open ----------------------------------------------------------------
# "&Выход" ends the program whatever is open: here the dog list with a preview over it, and a
# second breed selection. Every list still ends its life: the dog list, resized first, saves
# that size in tolmar.INI on the way out.
step "dog list resized"
dogs_w=$((dogs_w + 60))
dogs_h=$((dogs_h + 40))
xdotool windowsize "$dogs" "$dogs_w" "$dogs_h" || fail "xdotool windowsize"
wait_until 10 eval '[ "$(geometry "$dogs")" = "$dogs_w $dogs_h" ]' ||
    fail "the dog list is $(geometry "$dogs"), not ${dogs_w} ${dogs_h}"
ok

step "pedigree preview, left open"
printed=$(md5sum <"$pdf")
button 4
window preview "Report Preview"
ok

step "second breed selection"
menu "$frame" 1 # "&Порода ..."
window second "Выбор породы" 2
ok

step "exit"
read -r frame_w frame_h <<<"$(geometry "$frame")"
menu "$frame" 3 # "&Выход"
wait_until 20 eval '! alive' || fail "the program did not end after \"&Выход\""
wait "$app_pid"
rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "the program ended with exit code $rc"
if grep -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/tarvel.log" >/dev/null; then
    fail "the sanitizers reported errors"
fi
# The preview closed on the way out printed nothing.
[ "$(md5sum <"$pdf")" = "$printed" ] || fail "the exit printed the pedigree again"
ok

step "placements in tolmar.INI"
ini="$XDG_CONFIG_HOME/tarvel/tolmar.INI"
[ -f "$ini" ] || fail "no tolmar.INI in the settings folder"
cp "$ini" "$artifacts/"
value() { # value SECTION KEY
    awk -v s="[$1]" -v k="$2" '
        { sub(/\r$/, "") }
        /^\[/ { in_s = ($0 == s) }
        in_s && index($0, k "=") == 1 { print substr($0, length(k) + 2) }' "$ini"
}
# The file came with CR LF line ends: every line still has them, the new ones too.
[ "$(grep -c $'\r$' "$ini")" = "$(wc -l <"$ini")" ] || fail "tolmar.INI lost its CR LF line ends"
for section in ApplWindow dogBrowse Ispyt; do
    for key in Maximize XPosit YPosit Width Height; do
        [ -n "$(value "$section" "$key")" ] || fail "tolmar.INI has no $key in [$section]"
    done
done
[ "$(value ApplWindow Width) $(value ApplWindow Height)" = "$frame_w $frame_h" ] ||
    fail "[ApplWindow] holds $(value ApplWindow Width)x$(value ApplWindow Height), the frame was ${frame_w}x${frame_h}"
[ "$(value dogBrowse Width) $(value dogBrowse Height)" = "$dogs_w $dogs_h" ] ||
    fail "[dogBrowse] holds $(value dogBrowse Width)x$(value dogBrowse Height), the dog list was ${dogs_w}x${dogs_h}"
[ "$(value ApplWindow Maximize)" = "No" ] || fail "[ApplWindow] Maximize is not No"
ok

step_no=$((step_no + 1))
echo "end-to-end run in $((SECONDS - started_at)) s"
rm -rf "$artifacts"
echo "$passed passed, 0 failed"
