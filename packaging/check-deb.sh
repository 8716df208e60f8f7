#!/bin/sh
# Builds the .deb of a build folder with CPack and checks it: its control fields, its files,
# the manual pages compressed as Debian wants them, and every text in it naming the build's
# channel and no other.
# With --install (root only; CI does it): also runs lintian on it, installs it with dpkg, runs
# the installed programs once inside a network namespace of their own (one line from
# /usr/bin/quellis must come out of /usr/bin/orvane), and removes the package again.
#   check-deb.sh [--install] BUILD_DIR
set -eu
install=no
if [ "${1:-}" = "--install" ]; then
    install=yes
    shift
fi
build=$(cd "$1" && pwd)
package=quellis-orvane
# shellcheck source=common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/common.sh"

group=$(sed -n 's/^CHANNEL_GROUP:STRING=//p' "$build/CMakeCache.txt")
port=$(sed -n 's/^CHANNEL_PORT:STRING=//p' "$build/CMakeCache.txt")
[ -n "$group" ] && [ -n "$port" ] || { echo "FAIL: no channel in $build/CMakeCache.txt"; exit 1; }

rm -f "$build"/${package}_*.deb
(cd "$build" && cpack -G DEB) >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$build"/${package}_*.deb)
echo "built $deb"

# Control fields.
for field in Package:$package Section:net Priority:optional; do
    name=${field%%:*}
    want=${field#*:}
    got=$(dpkg-deb -f "$deb" "$name")
    [ "$got" = "$want" ] || fail "$name is \"$got\", not \"$want\""
done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case $maintainer in
    *?\ \<*@*\>) ;;
    *) fail "Maintainer \"$maintainer\" is not \"name <address>\"" ;;
esac
dpkg-deb -f "$deb" Depends | grep -qE '(^|, )libc6( |,|$)' || fail "Depends does not name libc6"
# dpkg-shlibdeps reads the C library version the programs need from the programs themselves;
# without it the build names libc6 alone, which any version satisfies. Under CI that is a failure.
if ! dpkg-deb -f "$deb" Depends | grep -qE '(^|, )libc6 \(>= [0-9]'; then
    if [ "${CI:-}" = true ]; then
        fail "Depends names no libc6 version (dpkg-shlibdeps $(command -v dpkg-shlibdeps >/dev/null &&
            echo "ran" || echo "is not installed"))"
    else
        echo "note: Depends names no libc6 version: dpkg-shlibdeps is not installed"
    fi
fi
dpkg-deb -f "$deb" Recommends | grep -qE '(^|, )libedit2( |,|$)' || fail "Recommends does not name libedit2"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"

# Files.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$tmp/got"
cat >"$tmp/want" <<LIST
./usr/bin/orvane
./usr/bin/quellis
./usr/share/doc/$package/README.md
./usr/share/doc/$package/changelog.gz
./usr/share/doc/$package/copyright
./usr/share/man/ko/man1/orvane.1.gz
./usr/share/man/ko/man1/quellis.1.gz
./usr/share/man/man1/orvane.1.gz
./usr/share/man/man1/quellis.1.gz
LIST
diff -u "$tmp/want" "$tmp/got" >"$tmp/diff" || { fail "packaged files differ from the list:"; cat "$tmp/diff"; }

# The manual pages: the sources, gzipped with -n (no name, no time: the fourth to eighth bytes
# are zero) at the highest level (extra flags byte 2).
dpkg-deb -x "$deb" "$tmp/tree"
for page in quellis orvane ko/quellis ko/orvane; do
    case $page in
        */*) gz=$tmp/tree/usr/share/man/${page%/*}/man1/${page#*/}.1.gz ;;
        *) gz=$tmp/tree/usr/share/man/man1/$page.1.gz ;;
    esac
    [ -f "$gz" ] || continue
    gzip -dc "$gz" | cmp -s - "$build/man/$page.1" || fail "${gz#"$tmp"/tree} is not the build's man/$page.1"
    header=$(od -An -tx1 -N9 "$gz" | tr -d ' \n')
    case $header in
        1f8b08??0000000002) ;;
        *) fail "${gz#"$tmp"/tree} was not made with gzip -9n (header $header)" ;;
    esac
done
# The channel: every multicast address in the package's texts and programs is the group, every
# port named in its texts the port.
python3 - "$tmp/tree" "$group" "$port" "$(dpkg-deb -f "$deb" Description)" <<'CHECK' ||
import gzip, os, re, sys
tree, group, port, description = sys.argv[1:]
texts = {"Description": description.encode()}
for folder, _, files in os.walk(tree):
    for name in files:
        path = os.path.join(folder, name)
        data = open(path, "rb").read()
        texts[path[len(tree):]] = gzip.decompress(data) if name.endswith(".gz") else data
ok = True
for where, data in texts.items():
    names = {m.decode() for m in re.findall(rb"(?<![\d.])2(?:2[4-9]|3\d)(?:\.\d{1,3}){3}(?![\d./])", data)}
    if data.startswith(b"\x7fELF"):
        ports = set()
    else:
        text = data.decode("utf-8", "replace")
        ports = set(re.findall(r"(?:[Pp]ort|포트|localport=|sport = \\?:|findstr :)\s*(\d+)", text))
    for other in sorted(names - {group}) + sorted(ports - {port}):
        print(f"{where}: names {other}, not the channel {group} port {port}")
        ok = False
    if b"@CHANNEL_" in data:
        print(f"{where}: a place holder of the channel was left in it")
        ok = False
sys.exit(0 if ok else 1)
CHECK
    fail "the package names another channel than $group port $port"

for program in quellis orvane; do
    file "$tmp/tree/usr/bin/$program" | grep -q 'ELF.*stripped' && \
        ! file "$tmp/tree/usr/bin/$program" | grep -q 'not stripped' || fail "$program is not stripped"
done

if [ "$install" = yes ]; then
    if command -v lintian >/dev/null; then
        # Errors fail the check; warnings and notes are shown. This check runs as root (it
        # installs the package), which lintian warns of unless told that it is meant.
        allow_root=
        [ "$(id -u)" != 0 ] || allow_root=--allow-root
        lintian $allow_root --fail-on error --pedantic -I "$deb" || fail "lintian reported errors"
        echo "lintian: done"
    elif [ "${CI:-}" = true ]; then
        fail "lintian is not installed: under CI a missing check is a failure"
    else
        echo "lintian: not installed, skipped"
    fi

    if dpkg -s "$package" >/dev/null 2>&1; then
        echo "FAIL: $package is installed already; not touching it"
        exit 1
    fi
    dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; exit 1; }
    trap 'dpkg -r "$package" >/dev/null 2>&1; rm -rf "$tmp"' EXIT
    installed="/usr/bin/quellis /usr/bin/orvane"
    # A slimmed system may tell dpkg to leave out manual pages and documents.
    grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/* ||
        installed="$installed /usr/share/man/man1/quellis.1.gz /usr/share/man/man1/orvane.1.gz
            /usr/share/man/ko/man1/quellis.1.gz /usr/share/man/ko/man1/orvane.1.gz"
    grep -qs '^path-exclude.*/usr/share/doc' /etc/dpkg/dpkg.cfg.d/* ||
        installed="$installed /usr/share/doc/$package/copyright"
    for file in $installed; do
        [ -e "$file" ] || fail "dpkg -i left no $file"
    done

    # The installed pair, in a network namespace of its own: orvane joins, quellis sends one line.
    "$source_dir/scripts/in_netns" sh -c '
        out=$1
        /usr/bin/orvane >"$out" 2>&1 &
        receiver=$!
        tries=0
        until ip maddr show dev lo | grep -qF "$2" || [ $tries -ge 100 ]; do
            sleep 0.1; tries=$((tries + 1))
        done
        printf "hello from the package\n" | /usr/bin/quellis >/dev/null
        tries=0
        until [ -s "$out" ] || [ $tries -ge 100 ]; do
            sleep 0.1; tries=$((tries + 1))
        done
        kill $receiver
        wait $receiver 2>/dev/null || true
    ' sh "$tmp/received" "$group"
    if grep -qx '\[UDP/127\.0\.0\.1:[0-9]*\] hello from the package' "$tmp/received"; then
        echo "installed programs: $(cat "$tmp/received")"
    else
        fail "the installed orvane printed:"
        cat "$tmp/received"
    fi

    dpkg -r "$package" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -r failed"; }
    trap 'rm -rf "$tmp"' EXIT
    for file in /usr/bin/quellis /usr/bin/orvane /usr/share/man/man1/quellis.1.gz \
        /usr/share/man/ko/man1/quellis.1.gz; do
        [ ! -e "$file" ] || fail "dpkg -r left $file"
    done
    dpkg -s "$package" >/dev/null 2>&1 && fail "$package is still installed"
fi

[ "$failed" = 0 ] && echo "deb package: $(basename "$deb") checked$([ "$install" = yes ] && echo ", installed, run and removed")"
exit "$failed"
