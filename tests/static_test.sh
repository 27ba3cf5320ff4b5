#!/bin/sh
# The soft-float router builds on a core without an FPU: the static
# programs need no loader and no library and fit their flash budget; no
# program, C library or emulator of the target holds an FPU instruction;
# and on a 24Kc the static programs print their usage texts and the
# missing-device message with the right status.
# Usage: static_test.sh ARCH STATIC_DIR DEVICE BUDGET_INSPECTOR BUDGET_REPORTER DYNAMIC_DIR SYSROOT
#                      BUDGET_METRICS
set -eu
arch=$1 static=$2 device=$3 budget_inspector=$4 budget_reporter=$5 dynamic=$6 sysroot=$7 budget_metrics=$8
triple=$arch-linux-gnu
. "$(dirname "$0")/checks.sh"

# Coprocessor 1 loads, stores and moves, its branches, and every operation
# on a floating-point format (add.d, cvt.s.w, c.lt.d, ...).
fpu_pattern='	([ls][wd]x?c1|[ls]uxc1|m[ft]h?c1|[cm][ft]c1|bc1[ft]l?|([a-z0-9]+\.)+(s|d|ps|w|l))	'
fpu_free() { # file
    "$triple-objdump" -d "$1" | grep -E "$fpu_pattern" >"$scratch/fpu" || true
    if [ -s "$scratch/fpu" ]; then
        fail "$(basename "$1") holds $(wc -l <"$scratch/fpu") FPU instructions, e.g. $(head -1 "$scratch/fpu")"
    else
        pass "$(basename "$1"): no FPU instruction"
    fi
}

for program in modscope-generic modreport modscope-metrics; do
    binary=$static/$program
    if readelf -l "$binary" | grep -q INTERP; then fail "$program static asks for a loader"; else pass "$program static: no loader"; fi
    if readelf -d "$binary" 2>/dev/null | grep -q NEEDED; then fail "$program static needs a library"; else pass "$program static: no library"; fi
    fpu_free "$binary"
    "$triple-strip" -o "$scratch/$program" "$binary"
    size=$(stat -c %s "$scratch/$program")
    budget=$budget_inspector
    [ "$program" = modreport ] && budget=$budget_reporter
    [ "$program" = modscope-metrics ] && budget=$budget_metrics
    [ "$size" -le "$budget" ] && pass "$program static: $size bytes stripped (budget $budget)" ||
        fail "$program static: $size bytes stripped, over the budget of $budget"
    fpu_free "$dynamic/$program"
done
fpu_free "$dynamic/emulator/libmodsim.so"
fpu_free "$sysroot/lib/libc.so"

# expect NAME STATUS STDOUT STDERR -- PROGRAM ARGS...: one run on a 24Kc.
expect() {
    name=$1 status=$2 out=$3 err=$4
    shift 5
    got=0
    program=$1
    shift
    (cd "$scratch" && qemu-"$arch" -cpu 24Kc -0 "$(basename "$program")" "$program" "$@" \
        >"$scratch/out" 2>"$scratch/err" </dev/null) || got=$?
    printf '%s' "$out" >"$scratch/out.expected"
    printf '%s' "$err" >"$scratch/err.expected"
    if [ "$got" = "$status" ] && cmp -s "$scratch/out" "$scratch/out.expected" &&
        cmp -s "$scratch/err" "$scratch/err.expected"; then
        pass "$name"
    else
        fail "$name: status $got; stdout '$(cat "$scratch/out")'; stderr '$(cat "$scratch/err")'"
    fi
}

inspector=$static/modscope-generic
usage_a="Usage: modscope-generic
	-r read the sfp or sfp+
	-c calculate checksums bytes
	-m Print DOM values if SFP supports DOM
	-d filename - dump the eprom to a file
"
usage_b="Usage: modscope-generic
	-r read the sfp or sfp+
	-c calculate checksum bytes
	-m Print DOM values if SFP suppors DOM
	-d filename - save the eprom to a file
"
expect "usage without arguments" 1 "" "$usage_b" -- "$inspector"
expect "usage for an unknown option" 1 "" "modscope-generic: unrecognized option: x
$usage_a" -- "$inspector" -x
expect "usage for -d without a file" 1 "" "modscope-generic: option requires an argument: d
$usage_a" -- "$inspector" -d
if [ -e "$device" ]; then
    echo "skip: $device exists on this machine; the missing-device runs would reach it"
else
    expect "inspector, device missing" 1 "modscope-generic Version:0.2

" "Unable to open device: $device
" -- "$inspector" -r
    expect "reporter, device missing" 1 "[∀] Ohai
[!] fh_i2c < 0
Errno: 2" "" -- "$static/modreport"
    expect "exporter, device missing" 1 "# HELP modscope_module_present Whether a module answered at 0x50 (0: an empty cage).
# TYPE modscope_module_present gauge
modscope_module_present{device=\"$device\"} 0
# HELP modscope_read_ok Whether every field this exporter reads of the cage came in whole.
# TYPE modscope_read_ok gauge
modscope_read_ok{device=\"$device\"} 0
" "modscope-metrics: $device: opening: No such file or directory
" -- "$static/modscope-metrics"
fi

finish
