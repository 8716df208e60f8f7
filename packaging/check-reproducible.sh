#!/bin/sh
# Builds the .deb and the Windows zip twice from the last commit of a source tree, each time in a
# fresh clone of its own, in folders of different names, under different umasks, one after the
# other, and checks that both builds give the same bytes. Prints each package's size and SHA-256.
# Uncommitted changes take no part: the clones hold the commit. Without MinGW-w64 the zip is left
# out (under CI, CI=true, that is a failure).
#   check-reproducible.sh [SOURCE_DIR]
set -eu
source_dir=$(cd "${1:-$(dirname "$0")/..}" && pwd)
commit=$(git -C "$source_dir" rev-parse HEAD)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

zip=yes
if ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
    if [ "${CI:-}" = true ]; then
        echo "FAIL: x86_64-w64-mingw32-g++ not found: under CI the zip must be checked too"
        exit 1
    fi
    zip=no
    echo "note: no MinGW-w64: the zip is left out"
fi

# build FOLDER UMASK: clones the commit into FOLDER, builds it and makes both packages there.
build() {
    (
        umask "$2"
        git clone -q --no-checkout "$source_dir" "$1"
        git -C "$1" checkout -q "$commit"
        windows=OFF
        [ "$zip" = no ] || windows=ON
        cmake -S "$1" -B "$1/build" -DBUILD_TESTING=OFF -DWINDOWS_PROGRAMS=$windows >"$1.log" 2>&1
        cmake --build "$1/build" -j2 >>"$1.log" 2>&1
        (cd "$1/build" && cpack -G DEB) >>"$1.log" 2>&1
        if [ "$zip" = yes ]; then
            (cd "$1/build" && cpack --config CPackWindowsConfig.cmake) >>"$1.log" 2>&1
        fi
    ) || { echo "FAIL: the build in $1 failed:"; tail -n 30 "$1.log"; exit 1; }
}

started=$(date +%s)
build "$tmp/first" 022
build "$tmp/second-build-elsewhere" 077
echo "two builds of $commit in $(($(date +%s) - started)) s"

packages="quellis-orvane_*.deb"
[ "$zip" = no ] || packages="$packages quellis-orvane-*-windows-x64.zip"
for pattern in $packages; do
    # shellcheck disable=SC2086 # the pattern names one file in each build
    one=$(ls "$tmp"/first/build/$pattern)
    # shellcheck disable=SC2086
    two=$(ls "$tmp"/second-build-elsewhere/build/$pattern)
    for file in "$one" "$two"; do
        echo "  $(wc -c <"$file") bytes  $(sha256sum "$file" | cut -d' ' -f1)  ${file#"$tmp"/}"
    done
    if cmp -s "$one" "$two"; then
        echo "$(basename "$one"): the same bytes"
    else
        echo "FAIL: $(basename "$one") differs between the two builds: $(cmp "$one" "$two" || true)"
        failed=1
        # What differs, for whoever mends it: the entries' lists, then the files themselves.
        for file in "$one" "$two"; do
            mkdir "$file.d"
            case $file in
                *.deb) dpkg-deb -c "$file" | sort -k 6 >"$file.list"
                       dpkg-deb -x "$file" "$file.d" ;;
                *.zip) python3 - "$file" "$file.d" >"$file.list" <<'LIST' ;;
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
for entry in archive.infolist():
    print(entry.filename, entry.date_time, oct(entry.external_attr >> 16))
archive.extractall(sys.argv[2])
LIST
            esac
        done
        diff "$one.list" "$two.list" || true
        diff -r "$one.d" "$two.d" || true
    fi
done
exit "$failed"
