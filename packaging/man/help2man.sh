#!/bin/sh
# help2man.sh NAME SECTION SUMMARY EXTRA < HELP > PAGE
#
# Writes the manual page of a command from its own --help text, so that the page says what
# --help says and a new subcommand or option appears in both at once. EXTRA is a file of roff
# appended at the end (FILES, SEE ALSO, ...). The help text is read by its layout:
#   - the paragraph "Usage:" and its indented lines: the SYNOPSIS, one form a line;
#   - a line at the left margin: running text, filled (a blank line ends the paragraph);
#   - "  WORD  text": an item, WORD in bold, and the deeper lines that follow it, filled;
#   - "  ...  --opt [VALUE]  text" deeper inside an item: an option of that item;
#   - a line ending in ":" at the left margin, alone: a subheading.
set -eu
name=$1
section=$2
summary=$3
extra=$4
upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')

printf '%s\n' '.\" -*- coding: UTF-8 -*-'
printf '.\\" Made from "%s --help" by packaging/man/help2man.sh; edit the help text instead.\n' "$name"
printf '.TH %s %s "" "ТАРВЕЛЬ" "User Commands"\n' "$upper" "$section"
printf '.nh\n.ad l\n'
printf '.SH NAME\n%s \\- %s\n' "$name" "$summary"
awk '
function esc(s) {
    gsub(/\\/, "\\e", s)
    if (s ~ /^[.\047]/) s = "\\&" s
    return s
}
function bold(s) { return "\\fB" esc(s) "\\fR" }
function close_option() { if (in_option) { print ".RE"; in_option = 0 } }
function indent(s) { match(s, /^ */); return RLENGTH }
BEGIN { mode = "start" }
/^Usage:[ \t]*$/ { print ".SH SYNOPSIS"; mode = "usage"; next }
mode == "usage" && /^  +[^ ]/ {
    line = $0
    sub(/^ +/, "", line)
    n = index(line, " ")
    if (n == 0) print bold(line)
    else print bold(substr(line, 1, n - 1)) " " esc(substr(line, n + 1))
    print ".br"
    next
}
mode == "usage" && /^[ \t]*$/ { print ".SH DESCRIPTION"; mode = "text"; next }
mode == "start" && /^[ \t]*$/ { next }
mode == "start" { print ".SH DESCRIPTION"; mode = "text" }
/^[ \t]*$/ { close_option(); item = 0; para = 0; next }
# A subheading: a short line at the left margin that ends with a colon.
/^[^ ].*:$/ && length($0) < 60 {
    close_option(); item = 0
    print ".SS " esc(substr($0, 1, length($0) - 1))
    para = 1
    next
}
/^[^ ]/ {
    close_option()
    if (!para) { print ".PP"; para = 1 }
    item = 0
    print esc($0)
    next
}
# An item: two blanks, a word, two or more blanks, its text.
/^  [^ ]/ && match($0, /^  [^ ]+(  +|$)/) {
    close_option()
    tag = $0; sub(/^  /, "", tag); sub(/ .*/, "", tag)
    rest = substr($0, RLENGTH + 1)
    print ".TP"
    print bold(tag)
    if (rest != "") print esc(rest)
    item = 1; para = 1
    next
}
# An option inside an item: deeper, starts with "-", then two or more blanks and its text.
item && indent($0) > 2 && match($0, /^ +-[^ ]+( [A-Za-z_|]+)?  +/) {
    close_option()
    head = substr($0, 1, RLENGTH); sub(/^ +/, "", head); sub(/ +$/, "", head)
    rest = substr($0, RLENGTH + 1)
    print ".RS"
    print ".TP"
    n = index(head, " ")
    if (n == 0) print bold(head)
    else print bold(substr(head, 1, n - 1)) " \\fI" esc(substr(head, n + 1)) "\\fR"
    print esc(rest)
    in_option = 1
    next
}
# Anything deeper: the text of the item or option above it, filled.
{
    line = $0
    sub(/^ +/, "", line)
    print esc(line)
}
END { close_option() }
'
if [ -n "$extra" ]; then cat "$extra"; fi
