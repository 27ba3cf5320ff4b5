#!/bin/sh
# The release command as a packager runs it, in two parts.
#
# first: a newcomer's first run, in a fresh copy of the source tree with no
# build folder and no C run time, which it builds. It shares with the rest
# of the suite only the sources fetched from Debian's archive (SOURCES);
# the rest of the suite then builds its musl programs on the C run times
# this run built (WORK_DIR/source/build-firmware/musl-sysroot).
#
# rest: what that run left: eight stripped programs, the dynamic ones
# asking for musl's soft-float loader, which the sysroot beside them holds,
# the static ones for nothing; each starts on a 24Kc and not on a 4Kc. The
# dynamic ones are linked with full RELRO on 4 KiB pages, as a firmware
# package is, and fit the flash as it holds them (xz -9e); the static ones
# fit their budgets stripped. Then later runs in the same folders:
# interrupted, with relative paths, moved, and with a source that does not
# compile, which must fail and leave the programs of the first where they
# are.
# Usage: firmware_test.sh first SOURCE_DIR WORK_DIR SOURCES
#        firmware_test.sh rest SOURCE_DIR WORK_DIR DEVICE INSPECTOR_XZ REPORTER_XZ METRICS_XZ
#                             INSPECTOR_STATIC REPORTER_STATIC METRICS_STATIC
set -eu
mode=$1 src=$2 work=$3
mkdir -p "$work"
. "$(dirname "$0")/checks.sh"
copy=$work/source

if [ "$mode" = first ]; then
    # The tree as a fresh clone has it, and the command as the README gives it.
    shared_sources=$4
    rm -rf "$work/out" "$copy"
    copy_tree "$src" "$copy"
    status=0
    (cd "$copy" && env -u FIRMWARE_BUILD_DIR -u MUSL_SYSROOTS MUSL_SOURCES="$shared_sources" \
        sh scripts/firmware.sh out) >"$work/first.log" 2>&1 || status=$?
    [ "$status" = 0 ] && pass "the first run in a fresh tree" ||
        { cat "$work/first.log"; fail "the first run in a fresh tree: status $status"; }
    [ -f "$copy/build-firmware/musl-sysroot/mips-sf/.complete" ] &&
        [ -f "$copy/build-firmware/musl-sysroot/mipsel-sf/.complete" ] &&
        pass "it built both C run times" || fail "the first run built no C run time of its own"
    [ ! -d "$copy/out" ] || mv "$copy/out" "$work/out"
    finish
    exit
fi

device=$4 inspector_xz=$5 reporter_xz=$6 metrics_xz=$7
inspector_static=$8 reporter_static=$9 metrics_static=${10}
[ -d "$work/out" ] && [ -d "$copy/build-firmware" ] || { fail "no first run to follow"; finish; }
# The later runs build incrementally in the first run's folders.
builds=$copy/build-firmware
sysroots=$builds/musl-sysroot

for arch in mips mipsel; do
    target=$arch-sf
    for form in dynamic static; do
        for program in modscope-generic modreport modscope-metrics; do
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
                [ "$program" = modscope-metrics ] && budget=$metrics_xz
                stripped=$(stat -c %s "$binary")
                xz=$(xz -9e -c "$binary" | wc -c)
                [ "$xz" -le "$budget" ] && pass "$what: $xz bytes in flash (xz), $stripped stripped; budget $budget" ||
                    fail "$what: $xz bytes in flash (xz), over $budget; $stripped stripped"
            else
                budget=$reporter_static
                [ "$program" = modscope-generic ] && budget=$inspector_static
                [ "$program" = modscope-metrics ] && budget=$metrics_static
                stripped=$(stat -c %s "$binary")
                [ "$stripped" -le "$budget" ] && pass "$what: $stripped bytes stripped; budget $budget" ||
                    fail "$what: $stripped bytes stripped, over $budget"
                # A core older than MIPS32r2 (4Kc, BMIPS) cannot run them:
                # SIGILL at once, as the README says. Each is started so
                # that, run, it would not open the device: the inspector
                # without arguments, the exporter with -h, the reporter only
                # where there is no such node.
                args=
                [ "$program" = modscope-metrics ] && args=-h
                if [ "$program" != modreport ] || [ ! -e "$device" ]; then
                    status=0
                    # shellcheck disable=SC2086
                    qemu-$arch -cpu 4Kc "$binary" $args >/dev/null 2>&1 || status=$?
                    [ "$status" = 132 ] && pass "$what on a 4Kc: SIGILL" || fail "$what on a 4Kc: status $status"
                fi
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
# The licence notices: musl's, which its licence asks for beside programs
# that hold musl, and this project's.
for target in mips-sf mipsel-sf; do
    grep -q '^musl as a whole is licensed' "$work/out/$target/COPYRIGHT" 2>/dev/null &&
        cmp -s "$work/out/$target/LICENSE" "$src/LICENSE" &&
        pass "$target: musl's COPYRIGHT and the LICENSE" || fail "$target: licence notices missing"
done

run_firmware() { # DIR, with the builds and sysroots of the first run
    FIRMWARE_BUILD_DIR=$builds MUSL_SYSROOTS=$sysroots sh "$copy/scripts/firmware.sh" "$1"
}

# A run interrupted at a point of its own (FIRMWARE_STOP_AT stops it there)
# by a signal: each target folder is the old release or the new one,
# wholly, never missing. The new release differs from the old in its
# LICENSE, so that the runs need not build anything.
cp "$copy/LICENSE" "$work/LICENSE.old"
echo "A line the new release adds." >>"$copy/LICENSE"
rm -rf "$work/new"
run_firmware "$work/new" >/dev/null
state() { awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null; }
interrupt() { # point signal
    rm -rf "$work/int"
    cp -a "$work/out" "$work/int"
    # A command started with & ignores SIGINT, as a ^C at a terminal does
    # not: env gives it back its default.
    FIRMWARE_STOP_AT=$1 FIRMWARE_BUILD_DIR=$builds MUSL_SYSROOTS=$sysroots \
        env --default-signal=INT sh "$copy/scripts/firmware.sh" "$work/int" >"$work/int.log" 2>&1 &
    pid=$!
    tries=0
    while [ "$(state $pid)" != T ] && [ $tries -lt 1200 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ "$(state $pid)" = T ] || fail "the run did not stop at $1: $(tail -3 "$work/int.log")"
    kill -"$2" $pid
    kill -CONT $pid 2>/dev/null || true
    wait $pid || true
    for target in mips-sf mipsel-sf; do
        if diff -r "$work/out/$target" "$work/int/$target" >/dev/null 2>&1; then
            pass "$2 at $1: $target is the old release"
        elif diff -r "$work/new/$target" "$work/int/$target" >/dev/null 2>&1; then
            pass "$2 at $1: $target is the new release"
        else
            fail "$2 at $1: $target is missing or mixed: $(ls -A "$work/int" | tr '\n' ' ')"
        fi
    done
    [ "$2" = KILL ] && return
    [ -z "$(ls -d "$work/int"/.firmware-stage.* 2>/dev/null)" ] &&
        pass "$2 at $1: the run removes its staging folder" || fail "$2 at $1 left its staging folder"
}
interrupt staged INT
interrupt between TERM
interrupt staged KILL
interrupt installed KILL
interrupt between KILL
[ -n "$(ls -d "$work/int"/.firmware-stage.* 2>/dev/null)" ] && pass "SIGKILL leaves its staging folder" ||
    fail "SIGKILL left no staging folder: the check below proves nothing"
run_firmware "$work/int" >/dev/null && [ -z "$(ls -d "$work/int"/.firmware-stage.* 2>/dev/null)" ] &&
    diff -r "$work/new" "$work/int" >/dev/null && pass "the next run clears what a killed one left" ||
    fail "leftovers of a killed run: $(ls -A "$work/int" | tr '\n' ' ')"
rm -rf "$work/int" "$work/new"
cp "$work/LICENSE.old" "$copy/LICENSE"

# Relative paths are taken from the caller's folder; a build folder that
# was moved is configured afresh where it lies.
rm -rf "$work/relative" "$work/moved"
(cd "$work" && FIRMWARE_BUILD_DIR=source/build-firmware MUSL_SYSROOTS=source/build-firmware/musl-sysroot \
    sh "$copy/scripts/firmware.sh" relative >/dev/null) &&
    [ -x "$work/relative/mipsel-sf/static/modreport" ] && [ ! -e "$copy/source" ] && [ ! -e "$copy/relative" ] &&
    pass "relative paths are the caller's" || fail "relative paths"
cp -a "$builds" "$work/moved"
FIRMWARE_BUILD_DIR=$work/moved MUSL_SYSROOTS=$sysroots sh "$copy/scripts/firmware.sh" "$work/relative" \
    >"$work/moved.log" 2>&1 && pass "a moved build folder is configured where it lies" ||
    fail "a moved build folder: $(tail -3 "$work/moved.log")"
rm -rf "$work/relative" "$work/moved"

# An empty DIR would install into the caller's folder: a usage error.
status=0
err=$(cd "$work" && sh "$copy/scripts/firmware.sh" "" 2>&1 >/dev/null) || status=$?
[ "$status" = 2 ] && [ "$err" = "Usage: sh scripts/firmware.sh DIR" ] && [ ! -e "$work/mips-sf" ] &&
    pass "an empty DIR is a usage error" || fail "an empty DIR: status $status, $err"

# An output folder that cannot be made or written: the run's own message.
: >"$work/a-file"
status=0
err=$(run_firmware "$work/a-file/out" 2>&1 >/dev/null) || status=$?
[ "$status" = 1 ] && [ "$err" = "firmware.sh: $work/a-file/out: creating the output folder failed" ] &&
    pass "an output folder that cannot be made" || fail "an output folder that cannot be made: $status, $err"
if [ -d /sys/kernel ] && ! mkdir /sys/kernel/.firmware-probe 2>/dev/null; then
    status=0
    err=$(run_firmware /sys/kernel 2>&1 >/dev/null) || status=$?
    [ "$status" = 1 ] && [ "$err" = "firmware.sh: /sys/kernel: staging failed; /sys/kernel is unchanged" ] &&
        pass "an output folder that cannot be written" || fail "an unwritable output folder: $status, $err"
fi

# The same tree with a source that does not compile, built in the same
# build folders, where the last run's programs lie: the run fails, names the
# target and the step, and leaves the output folder as it was.
echo '#error a source that does not compile' >>"$copy/reporter/limits.cpp"
rm -rf "$work/kept"
cp -a "$work/out" "$work/kept"
status=0
FIRMWARE_BUILD_DIR=$builds MUSL_SYSROOTS=$sysroots sh "$copy/scripts/firmware.sh" "$work/kept" \
    >"$work/broken.log" 2>&1 || status=$?
[ "$status" != 0 ] && grep -qx "firmware.sh: mips-sf dynamic: build failed; $work/kept is unchanged" "$work/broken.log" &&
    pass "a failed build fails the run and names it" || fail "a failed build: status $status, $(tail -3 "$work/broken.log")"
diff -r "$work/out" "$work/kept" >/dev/null && [ "$(ls -A "$work/kept" | tr '\n' ' ')" = "mips-sf mipsel-sf " ] &&
    pass "and the output folder holds what it held" || fail "the output folder changed: $(ls -A "$work/kept")"
rm -rf "$work/kept"
# Into an output folder that did not exist: the failed run does not leave it.
rm -rf "$work/never"
status=0
run_firmware "$work/never" >/dev/null 2>&1 || status=$?
[ "$status" != 0 ] && [ ! -e "$work/never" ] && pass "a failed run leaves no output folder it made" ||
    fail "a failed run: status $status, $(ls -A "$work/never" 2>&1)"

finish
