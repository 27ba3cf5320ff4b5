# Sourced by the shell tests: a scratch folder that goes with the test, the
# ok/FAIL lines and their count, and the source tree as a fresh clone has
# it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The verdict line, and the test's status.
finish() {
    echo "$failures failed"
    [ "$failures" = 0 ]
}

# copy_tree SOURCE DEST: the files git knows (tracked, or new and not
# ignored), or the whole tree less build folders where there is no git.
# tar keeps their times, so that builds of the copy stay incremental.
copy_tree() {
    mkdir -p "$2"
    if git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$1" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar cf - 2>/dev/null) |
            (cd "$2" && tar xf -)
    else
        (cd "$1" && tar cf - --exclude='./build*' .) | (cd "$2" && tar xf -)
    fi
}
