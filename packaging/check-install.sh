#!/bin/sh
# Checks `cmake --install` of a build folder: with DESTDIR and a prefix, exactly the programs,
# their manual pages (English and Korean) and the documents land under DESTDIR/prefix; without a
# prefix, under the configured one.
#   check-install.sh BUILD_DIR
set -eu
build=$1
# shellcheck source=common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/common.sh"

prefix=/opt/quellis-orvane-install-check
[ -e "$prefix" ] && { echo "FAIL: $prefix exists already"; exit 1; }
DESTDIR=$tmp/root cmake --install "$build" --prefix "$prefix" >"$tmp/log" || { cat "$tmp/log"; exit 1; }
[ -e "$prefix" ] && fail "the install wrote to $prefix outside DESTDIR"

root=$tmp/root$prefix
(cd "$root" && find . -type f | sort) >"$tmp/got"
cat >"$tmp/want" <<LIST
./bin/orvane
./bin/quellis
./share/doc/quellis-orvane/README.md
./share/doc/quellis-orvane/copyright
./share/man/ko/man1/orvane.1
./share/man/ko/man1/quellis.1
./share/man/man1/orvane.1
./share/man/man1/quellis.1
LIST
diff -u "$tmp/want" "$tmp/got" >"$tmp/diff" || { fail "installed files differ from the list:"; cat "$tmp/diff"; }

for program in quellis orvane; do
    [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
    cmp -s "$root/share/man/man1/$program.1" "$build/man/$program.1" ||
        fail "share/man/man1/$program.1 is not the build's man/$program.1"
    cmp -s "$root/share/man/ko/man1/$program.1" "$build/man/ko/$program.1" ||
        fail "share/man/ko/man1/$program.1 is not the build's man/ko/$program.1"
done
cmp -s "$root/share/doc/quellis-orvane/README.md" "$build/docs/user-guide.md" ||
    fail "the installed README.md is not the build's docs/user-guide.md"

# Without --prefix the configured prefix applies, still below DESTDIR.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
DESTDIR=$tmp/default cmake --install "$build" >"$tmp/log" || { cat "$tmp/log"; exit 1; }
for file in bin/quellis bin/orvane share/man/man1/quellis.1 share/man/man1/orvane.1; do
    [ -f "$tmp/default$configured/$file" ] || fail "no $file under DESTDIR$configured"
done

[ "$failed" = 0 ] && echo "install tree: DESTDIR and prefix honoured, $(wc -l <"$tmp/got") files as listed"
exit "$failed"
