#!/bin/sh
# Checks the manual pages: each renders without a single groff warning on a Unicode terminal,
# an ASCII terminal and the default (PostScript) device, and the sender's two Korean texts shown
# in them are the very bytes the program prints. It runs the sender once, inside a network
# namespace of its own (scripts/in_netns), so that its one datagram goes onto loopback only,
# however the script itself is started.
#   check-man.sh QUELLIS PAGE...
set -eu
quellis=$1
shift
# shellcheck source=common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/common.sh"

for page in "$@"; do
    for device in ps utf8 ascii; do
        if ! groff -ww -man -T"$device" -z "$page" 2>"$tmp/warnings" || [ -s "$tmp/warnings" ]; then
            fail "$page on -T$device:"
            cat "$tmp/warnings"
        fi
    done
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
    groff -man -Tutf8 -P-cbou "$page" 2>/dev/null >"$tmp/page"
    for text in "$prompt" "$sentence"; do
        if ! grep -qF -- "$text" "$tmp/page"; then
            fail "$page does not show the sender's text \"$text\""
        fi
    done
done

[ "$failed" = 0 ] && echo "man pages: $# rendered without warnings and show the sender's texts"
exit "$failed"
