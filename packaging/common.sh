# Sourced by the check-*.sh scripts: the source tree, a scratch folder removed on exit (an
# interrupt or a SIGTERM, as from ctest, is an exit too), and fail(), which reports one failed
# check and lets the script go on to the others before it ends with `exit "$failed"`.
source_dir=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
