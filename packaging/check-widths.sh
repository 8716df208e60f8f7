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

# Every language's pages and guide that the build made there.
"$(dirname "$0")/check-man.sh" "$quellis" "$dir"/man/*.1 "$dir"/man/*/*.1 ||
    fail "the manual pages, see above"
for guide in "$dir"/docs/windows-readme*.txt; do
    "$(dirname "$0")/columns.py" 78 "$guide" || fail "$guide is wider than 78 columns, see above"
done

[ "$failed" = 0 ] && echo "documents of the longest channel: within their widths"
exit "$failed"
