#!/bin/sh
# The release command as a packager runs it: eight stripped programs, the
# dynamic ones asking for musl's soft-float loader, which the sysroot beside
# them holds, the static ones for nothing; each starts on a 24Kc. The
# dynamic ones are linked with full RELRO on 4 KiB pages, as a firmware
# package is, and fit the flash as it holds them (xz -9e): INSPECTOR_XZ and
# REPORTER_XZ bytes. It runs in a copy of the source tree, which then gets
# a source that does not compile: the next run must fail and leave the
# programs of the first where they are.
# Usage: firmware_test.sh SOURCE_DIR WORK_DIR MUSL_SYSROOTS DEVICE INSPECTOR_XZ REPORTER_XZ
set -eu
src=$1 work=$2 sysroots=$3 device=$4 inspector_xz=$5 reporter_xz=$6
rm -rf "$work/out"
mkdir -p "$work"
. "$(dirname "$0")/checks.sh"

# The tree as a packager has it; it keeps the files' times, so that the
# builds stay incremental from one run of the test to the next.
copy=$work/source
rm -rf "$copy"
copy_tree "$src" "$copy"
FIRMWARE_BUILD_DIR=$work/builds MUSL_SYSROOTS=$sysroots sh "$copy/scripts/firmware.sh" "$work/out"

for arch in mips mipsel; do
    target=$arch-sf
    for form in dynamic static; do
        for program in modscope-generic modreport; do
            binary=$work/out/$target/$form/$program
            what="$target/$form/$program"
            [ -x "$binary" ] || { fail "$what is missing"; continue; }
            if readelf -S "$binary" | grep -q '\.symtab'; then fail "$what is not stripped"; fi
            interpreter=$(readelf -l "$binary" | sed -n 's/.*program interpreter: \(.*\)]/\1/p')
            expected=
            [ "$form" = dynamic ] && expected=/lib/ld-musl-$target.so.1
            [ "$interpreter" = "$expected" ] && pass "$what: loader '${interpreter:-none}'" ||
                fail "$what: loader '$interpreter', not '$expected'"
            if [ "$form" = dynamic ]; then
                headers=$(readelf -lW "$binary")
                echo "$headers" | grep -q GNU_RELRO && readelf -dW "$binary" | grep -q 'FLAGS.*NOW' &&
                    pass "$what: full RELRO" || fail "$what: not linked with full RELRO"
                align=$(echo "$headers" | awk '$1 == "LOAD" { print $NF }' | sort -u | tr '\n' ' ')
                [ "$align" = "0x1000 " ] && pass "$what: 4 KiB pages" || fail "$what: LOAD alignment $align"
                budget=$reporter_xz
                [ "$program" = modscope-generic ] && budget=$inspector_xz
                stripped=$(stat -c %s "$binary")
                xz=$(xz -9e -c "$binary" | wc -c)
                [ "$xz" -le "$budget" ] && pass "$what: $xz bytes in flash (xz), $stripped stripped; budget $budget" ||
                    fail "$what: $xz bytes in flash (xz), over $budget; $stripped stripped"
            fi
            [ "$program" = modscope-generic ] || continue
            status=0
            qemu-$arch -cpu 24Kc -L "$work/out/$target/sysroot" "$binary" >/dev/null 2>"$work/err" || status=$?
            if [ "$status" = 1 ] && head -1 "$work/err" | grep -qxF "Usage: $binary"; then
                pass "$what runs: usage text"
            else
                fail "$what without arguments: status $status, $(head -1 "$work/err")"
            fi
        done
        if [ ! -e "$device" ]; then
            status=0
            report=$(qemu-$arch -cpu 24Kc -L "$work/out/$target/sysroot" \
                "$work/out/$target/$form/modreport") || status=$?
            [ "$status" = 1 ] && [ "$report" = "$(printf '[\342\210\200] Ohai\n[!] fh_i2c < 0\nErrno: 2')" ] &&
                pass "$target/$form/modreport runs: no device" || fail "$target/$form/modreport: status $status"
        fi
    done
done
# The same tree with a source that does not compile, built in the same
# build folders, where the last run's programs lie: the run fails, names the
# target and the step, and leaves the output folder as it was.
echo '#error a source that does not compile' >>"$copy/reporter/limits.cpp"
rm -rf "$work/kept"
cp -a "$work/out" "$work/kept"
status=0
FIRMWARE_BUILD_DIR=$work/builds MUSL_SYSROOTS=$sysroots sh "$copy/scripts/firmware.sh" "$work/kept" \
    >"$work/broken.log" 2>&1 || status=$?
[ "$status" != 0 ] && grep -qx "firmware.sh: mips-sf dynamic: build failed; $work/kept is unchanged" "$work/broken.log" &&
    pass "a failed build fails the run and names it" || fail "a failed build: status $status, $(tail -3 "$work/broken.log")"
diff -r "$work/out" "$work/kept" >/dev/null && [ "$(ls -A "$work/kept" | tr '\n' ' ')" = "mips-sf mipsel-sf " ] &&
    pass "and the output folder holds what it held" || fail "the output folder changed: $(ls -A "$work/kept")"
rm -rf "$work/kept"

finish
