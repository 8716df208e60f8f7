#!/bin/sh
# Checks the manual pages: each has LF line ends only, renders without a single groff warning on
# a Unicode terminal, an ASCII terminal and the default (PostScript) device, fits a terminal of 80
# columns, and shows the sender's two Korean texts as the very bytes the program prints. A page
# written in UTF-8 (the Korean ones) is read through preconv and checked on the Unicode terminal
# only, as man shows it there: the other devices have no Hangul. It runs the sender once, inside a network
# namespace of its own (scripts/in_netns), so that its one datagram goes onto loopback only,
# however the script itself is started.
#   check-man.sh QUELLIS PAGE...
set -eu
quellis=$1
shift
# shellcheck source=common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/common.sh"

for page in "$@"; do
    if LC_ALL=C grep -q '[^ -~]' "$page"; then
        devices=utf8
    else
        devices="ps utf8 ascii"
    fi
    python3 - "$page" <<'CHECK' || fail "$page: see above"
import sys
data = open(sys.argv[1], "rb").read()
ok = True
if b"\r" in data:
    print(f"{sys.argv[1]}: a carriage return: line ends are LF alone")
    ok = False
if not data.endswith(b"\n"):
    print(f"{sys.argv[1]}: the last line has no line end")
    ok = False
try:
    data.decode("utf-8")
except UnicodeDecodeError as error:
    print(f"{sys.argv[1]}: not UTF-8: {error}")
    ok = False
sys.exit(0 if ok else 1)
CHECK
    for device in $devices; do
        if ! groff -K utf-8 -ww -man -T"$device" -z "$page" 2>"$tmp/warnings" ||
            [ -s "$tmp/warnings" ]; then
            fail "$page on -T$device:"
            head -n 20 "$tmp/warnings"
        fi
    done
    # What man shows on a terminal of 80 columns; Hangul takes two columns each.
    groff -K utf-8 -man -Tutf8 -P-cbou "$page" 2>/dev/null >"$tmp/page"
    "$(dirname "$0")/columns.py" 80 "$tmp/page" "$page, as shown" ||
        fail "$page is wider than 80 columns, see above"
done

# "\n[prompt]1 sentence\n\n[prompt]" for a one-byte line, in the UTF-8 texts.
printf 'x\n' | LC_ALL=C.UTF-8 "$(dirname "$0")/../scripts/in_netns" "$quellis" >"$tmp/out"
prompt=$(sed -n '2s/\].*/]/p' "$tmp/out")
sentence=$(sed -n '2s/^.*\]1 //p' "$tmp/out")
if [ -z "$prompt" ] || [ -z "$sentence" ]; then
    echo "FAIL: unexpected sender output:"
    od -c "$tmp/out"
    exit 1
fi
for page in "$@"; do
    groff -K utf-8 -man -Tutf8 -P-cbou "$page" 2>/dev/null >"$tmp/page"
    for text in "$prompt" "$sentence"; do
        if ! grep -qF -- "$text" "$tmp/page"; then
            fail "$page does not show the sender's text \"$text\""
        fi
    done
done

[ "$failed" = 0 ] && echo "man pages: $# rendered without warnings and show the sender's texts"
exit "$failed"
