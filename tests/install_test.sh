#!/bin/sh
# Installs into a scratch DESTDIR as a firmware build would, checks the tree,
# and runs the installed programs on the emulated bus; then does the same for
# a build whose device node was chosen at configure time.
# Usage: install_test.sh CMAKE SOURCE_DIR BUILD_DIR DEVICE
set -eu
cmake=$1 src=$2 build=$3 device=$4
. "$(dirname "$0")/checks.sh"

tree() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort | tr '\n' ' '); }

DESTDIR=$scratch/root "$cmake" --install "$build" --prefix /usr --strip >/dev/null
expected="usr/sbin/modreport usr/sbin/modscope-generic usr/sbin/modscope-metrics usr/share/doc/modscope/LICENSE usr/share/doc/modscope/README.md usr/share/man/man8/modreport.8 usr/share/man/man8/modscope-generic.8 usr/share/man/man8/modscope-metrics.8 "
[ "$(tree "$scratch/root")" = "$expected" ] && pass "installed tree" || fail "installed tree: $(tree "$scratch/root")"
for program in modscope-generic modreport modscope-metrics; do
    [ -x "$scratch/root/usr/sbin/$program" ] && pass "$program is executable" || fail "$program is not executable"
    page=$scratch/root/usr/share/man/man8/$program.8
    head -1 "$page" | grep -q "^\.TH $(echo "$program" | tr a-z A-Z) 8 " && pass "$program.8 title" || fail "$program.8 title"
    grep -qF "$device" "$page" && ! grep -q '@' "$page" && pass "$program.8 names the device" ||
        fail "$program.8 device path"
done

# The operators' README: the README's sections for them, whole, and none of
# those for developers.
readme=$scratch/root/usr/share/doc/modscope/README.md
section() { sed -n "/^## $1\$/,/^## /p" "$2" | sed '$!b;/^## /d'; }
cmp -s "$scratch/root/usr/share/doc/modscope/LICENSE" "$src/LICENSE" && pass "licence" || fail "licence"
for part in "On a router" "Reading the output" "Monitoring"; do
    [ -n "$(section "$part" "$src/README.md")" ] &&
        [ "$(section "$part" "$readme")" = "$(section "$part" "$src/README.md")" ] &&
        pass "operators' README: $part" || fail "operators' README: $part"
done
! grep -q '(developers)\|^## Tests\|scripts/test.sh' "$readme" && pass "operators' README: nothing for developers" ||
    fail "operators' README holds developers' sections"

sim="$build/modsim --a0 $src/samples/sr-10g-lc.bin --"
$sim "$scratch/root/usr/sbin/modscope-metrics" >"$scratch/metrics.prom" &&
    sed "s|@DEVICE@|$device|" "$src/tests/golden/metrics-sr-10g-lc.prom" | cmp -s - "$scratch/metrics.prom" &&
    pass "installed modscope-metrics on the sample module" || fail "installed modscope-metrics"
$sim "$scratch/root/usr/sbin/modreport" >"$scratch/report.txt" &&
    cmp -s "$scratch/report.txt" "$src/tests/golden/modreport-sr.txt" &&
    pass "installed modreport on the sample module" || fail "installed modreport"
(cd "$scratch" && $sim "$scratch/root/usr/sbin/modscope-generic" -d a0.dump >/dev/null) &&
    cmp -s "$scratch/a0.dump" "$src/tests/golden/sr-10g-lc.dump" &&
    pass "installed modscope-generic -d" || fail "installed modscope-generic -d"

# A board whose cage hangs off another bus: the node is fixed at configure
# time, nothing is read at run time.
"$cmake" -S "$src" -B "$scratch/other-bus" -DMODSCOPE_TESTS=OFF -DMODSCOPE_DEVICE_PATH=/dev/i2c-7 \
    -DMODSCOPE_EMULATOR=OFF >/dev/null
"$cmake" --build "$scratch/other-bus" >/dev/null
DESTDIR=$scratch/root7 "$cmake" --install "$scratch/other-bus" --prefix /usr >/dev/null
inspector7=$scratch/root7/usr/sbin/modscope-generic
out=$($build/modsim --a0 "$src/samples/sr-10g-lc.bin" --device /dev/i2c-7 -- "$inspector7" -r) &&
    [ "$out" = "$($sim "$scratch/root/usr/sbin/modscope-generic" -r)" ] &&
    pass "device path chosen at configure time" || fail "device path chosen at configure time"
# Run against the emulator of another node, it opens none: the emulator
# refuses an i2c-dev node it does not answer.
err=$($sim "$inspector7" -m 2>&1 >/dev/null) && status=0 || status=$?
refused="modsim: /dev/i2c-7: not opened: an i2c-dev node that is not the emulated $device, which would reach a real bus"
[ "$status" = 1 ] && [ "$err" = "$(printf '%s\nUnable to open device: /dev/i2c-7' "$refused")" ] &&
    pass "other node: /dev/i2c-7 is not opened" || fail "other node: status $status, '$err'"
grep -q '/dev/i2c-7' "$scratch/root7/usr/share/man/man8/modreport.8" &&
    pass "manual page names the configured node" || fail "manual page names the configured node"
readme7=$scratch/root7/usr/share/doc/modscope/README.md
grep -q '/dev/i2c-7' "$readme7" && ! grep -q '/dev/i2c-0' "$readme7" &&
    pass "operators' README names the configured node" || fail "operators' README names /dev/i2c-0"

finish
