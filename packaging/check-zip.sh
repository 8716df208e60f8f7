#!/bin/sh
# Packs the cross-built Windows programs of a build folder into the zip and checks it: at its
# top, with no folder around them (Windows' "Extract all" makes one), the two programs as built
# but without debug sections and dated at the last commit, 0_README_KO.txt and README.txt (the
# guides as the build made them from docs/windows-readme*.txt.in) and COPYRIGHT.txt
# (packaging/copyright) as a Windows user reads them, in CR LF, and nothing else: no Markdown,
# which Windows has no program for. Skipped (status 77) where the programs have not been built.
#   check-zip.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
if [ ! -f "$build/windows/quellis.exe" ] || [ ! -f "$build/windows/orvane.exe" ]; then
    echo "no Windows programs in $build/windows: skipped"
    exit 77
fi
# shellcheck source=common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/common.sh"
# The date that the packaging gives every file, and strip the programs' PE header: the last
# commit's, unless the caller chose one.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

rm -f "$build"/quellis-orvane-*-windows-x64.zip
(cd "$build" && cpack --config CPackWindowsConfig.cmake) >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; exit 1; }
zip=$(ls "$build"/quellis-orvane-*-windows-x64.zip)
top=unpacked
mkdir "$tmp/$top"
(cd "$tmp/$top" && cmake -E tar xf "$zip")
(cd "$tmp/$top" && find . -mindepth 1 | sort) >"$tmp/got"
printf '%s\n' ./0_README_KO.txt ./COPYRIGHT.txt ./README.txt ./orvane.exe ./quellis.exe >"$tmp/want"
diff -u "$tmp/want" "$tmp/got" || fail "the zip's files differ from the list"
for program in quellis orvane; do
    x86_64-w64-mingw32-strip --strip-all -o "$tmp/$program.exe" "$build/windows/$program.exe"
    cmp -s "$tmp/$top/$program.exe" "$tmp/$program.exe" ||
        fail "$program.exe in the zip is not build/windows/$program.exe, stripped"
    sections=$(x86_64-w64-mingw32-objdump -h "$tmp/$top/$program.exe" |
               awk '$2 ~ /^\.debug/ { print $2 }' | tr '\n' ' ')
    [ -z "$sections" ] || fail "$program.exe in the zip carries debug sections: $sections"
done
# Every entry dated at the last commit, in UTC, as the zip keeps it (to the even second).
python3 - "$zip" "$SOURCE_DATE_EPOCH" <<'CHECK' || fail "the zip's entries carry other dates"
import sys, time, zipfile
want = time.gmtime(int(sys.argv[2]) // 2 * 2)[:6]
for entry in zipfile.ZipFile(sys.argv[1]).infolist():
    if entry.date_time != want:
        print(f"{entry.filename}: dated {entry.date_time}, not {want}")
        sys.exit(1)
CHECK

# A text of the zip: every line ended by CR LF (no lone LF or CR), at most 78 columns so that
# Notepad needs no wrapping (a Hangul syllable takes two), and, read with its line ends as LF, its
# source.
check_text() { # name source mark
    text=$tmp/$top/$1
    [ -f "$text" ] || return 0
    python3 - "$text" "$2" "$3" <<'CHECK' || fail "$1: see above"
import sys, unicodedata
path, source, mark = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3])
data = open(path, "rb").read()
ok = True
if not data.startswith(mark) or data[len(mark):].startswith(b"\xef\xbb\xbf"):
    print(f"{path}: starts with {data[:3]!r}, wanted the mark {mark!r} and then text")
    ok = False
body = data[len(mark):]
lines = body.split(b"\r\n")
if lines[-1] != b"":
    print(f"{path}: the last line has no CR LF")
    ok = False
for number, line in enumerate(lines, 1):
    if b"\n" in line or b"\r" in line:
        print(f"{path}:{number}: a line end other than CR LF: {line!r}")
        ok = False
    width = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line.decode("utf-8"))
    if width > 78:
        print(f"{path}:{number}: {width} columns, more than 78")
        ok = False
if body.replace(b"\r\n", b"\n") != open(source, "rb").read():
    print(f"{path}: not {source}")
    ok = False
sys.exit(0 if ok else 1)
CHECK
}
check_text 0_README_KO.txt "$build/docs/windows-readme.ko.txt" efbbbf
check_text README.txt "$build/docs/windows-readme.txt" efbbbf
check_text COPYRIGHT.txt "$source_dir/packaging/copyright" ""

[ "$failed" = 0 ] &&
    echo "windows zip: $(basename "$zip") holds the programs, 0_README_KO.txt, README.txt and COPYRIGHT.txt"
exit "$failed"
