#!/bin/sh
# Checks the documents that name the channel, made for the longest values a channel can have:
# the manual pages as check-man.sh checks them (80 columns among the rest), the Windows guides at
# most 78 columns, as the zip's check wants them.
#   check-widths.sh QUELLIS DIR
set -eu
quellis=$1
dir=$2
# shellcheck source=common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/common.sh"

"$(dirname "$0")/check-man.sh" "$quellis" "$dir/man/quellis.1" "$dir/man/orvane.1" \
    "$dir/man/ko/quellis.1" "$dir/man/ko/orvane.1" || fail "the manual pages, see above"
python3 - "$dir/docs/windows-readme.txt" "$dir/docs/windows-readme.ko.txt" <<'CHECK' ||
import sys, unicodedata
ok = True
for path in sys.argv[1:]:
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        width = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
        if width > 78:
            print(f"{path}:{number}: {width} columns, more than 78: {line}")
            ok = False
sys.exit(0 if ok else 1)
CHECK
    fail "the Windows guides, see above"

[ "$failed" = 0 ] && echo "documents of the longest channel: within their widths"
exit "$failed"
