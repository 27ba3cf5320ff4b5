#!/bin/sh
# The documents an operator and a newcomer read first: the built manual
# pages are clean under groff's warnings and render as plain ASCII in the C
# locale, and every command of the README's block on saved module images
# runs as written in a fresh copy of the source tree.
# Usage: docs_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
. "$(dirname "$0")/checks.sh"

for page in "$build"/man/modscope-generic.8 "$build"/man/modreport.8 "$build"/man/modscope-metrics.8; do
    name=$(basename "$page")
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] && pass "$name: groff -ww is silent" || fail "$name: $warnings"
    # As man shows it in the C locale, less the overstrikes of bold and
    # underline.
    LC_ALL=C groff -mtty-char -man -Tascii "$page" 2>/dev/null | LC_ALL=C sed "s/.$(printf '\b')//g" >"$scratch/$name.txt"
    if LC_ALL=C grep -q "$(printf '[\200-\377]')" "$scratch/$name.txt"; then
        fail "$name: bytes outside ASCII in the C locale"
    else
        pass "$name renders as ASCII in the C locale"
    fi
done
grep -q '<degree>C' "$scratch/modreport.8.txt" && grep -q '\[<for all>\]' "$scratch/modreport.8.txt" &&
    pass "modreport.8: the degree sign and the marker as groff's own characters" ||
    fail "modreport.8: degree sign or marker"

# The tree as a fresh clone has it.
copy=$scratch/clone
copy_tree "$src" "$copy"
[ ! -e "$copy/build" ] || rm -rf "$copy/build"

# The README's commands on saved module images: each must run, not be
# refused by the emulator or the shell (a missing file, a bad option).
sed -n '/^## On a saved module image/,/^## /p' "$src/README.md" |
    sed -n '/^```sh$/,/^```$/p' | sed '1d;$d' >"$scratch/examples"
[ -s "$scratch/examples" ] || fail "no examples found in the README"
touch "$scratch/before-examples"
n=0
while IFS= read -r line; do
    n=$((n + 1))
    status=0
    (cd "$copy" && sh -c "$line" </dev/null >"$scratch/out.$n" 2>"$scratch/err.$n") || status=$?
    case $status in
    2 | 125 | 126 | 127) fail "'$line' exited $status: $(head -3 "$scratch/err.$n")" ;;
    *)
        if grep -q '^modsim:' "$scratch/err.$n"; then
            fail "'$line': $(head -3 "$scratch/err.$n")"
        else
            pass "'$line' (status $status)"
        fi
        ;;
    esac
done <"$scratch/examples"
# What the examples write goes into the build tree, which .gitignore covers.
left=$(cd "$copy" && find . -newer "$scratch/before-examples" ! -type d ! -path './build*' | tr '\n' ' ')
[ -z "$left" ] && pass "the examples leave nothing in the checkout" || fail "the examples leave $left"

finish
