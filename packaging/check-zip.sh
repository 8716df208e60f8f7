#!/bin/sh
# Packs the cross-built Windows programs of a build folder into the zip and checks it: the two
# programs as built, and the user's guide as README.md. Skipped (status 77) where they have not been built.
#   check-zip.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
if [ ! -f "$build/windows/quellis.exe" ] || [ ! -f "$build/windows/orvane.exe" ]; then
    echo "no Windows programs in $build/windows: skipped"
    exit 77
fi
# shellcheck source=common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/common.sh"

rm -f "$build"/quellis-orvane-*-windows-x64.zip
(cd "$build" && cpack --config CPackWindowsConfig.cmake) >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; exit 1; }
zip=$(ls "$build"/quellis-orvane-*-windows-x64.zip)
top=$(basename "$zip" .zip)
(cd "$tmp" && cmake -E tar xf "$zip")
(cd "$tmp" && find "$top" -type f | sort) >"$tmp/got"
printf '%s\n' "$top/README.md" "$top/orvane.exe" "$top/quellis.exe" >"$tmp/want"
diff -u "$tmp/want" "$tmp/got" || fail "the zip's files differ from the list"
for program in quellis orvane; do
    cmp -s "$tmp/$top/$program.exe" "$build/windows/$program.exe" ||
        fail "$program.exe in the zip is not build/windows/$program.exe"
done
cmp -s "$tmp/$top/README.md" "$source_dir/docs/user-guide.md" ||
    fail "README.md in the zip is not docs/user-guide.md"

[ "$failed" = 0 ] && echo "windows zip: $(basename "$zip") holds the programs and the README"
exit "$failed"
