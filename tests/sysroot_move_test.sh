#!/bin/sh
# The soft-float musl sysroot is reused where it was moved: a copy of a
# complete one is not rebuilt, its specs file then names its new place and
# nothing of the old one, and a program builds and runs on it after the
# copy has been moved once more.
# Usage: sysroot_move_test.sh SOURCE_DIR SYSROOT ARCH DEVICE
set -eu
src=$1 sysroot=$2 arch=$3 device=$4
. "$(dirname "$0")/checks.sh"

mkdir "$scratch/first"
cp -a "$sysroot" "$scratch/first/sysroot"
before=$(stat -c %Y "$scratch/first/sysroot/lib/libc.a")
sh "$src/scripts/musl-sysroot.sh" "$arch" "$scratch/first/sysroot" "$scratch/no-sources"
[ "$(stat -c %Y "$scratch/first/sysroot/lib/libc.a")" = "$before" ] && [ ! -e "$scratch/no-sources" ] &&
    pass "a copy is reused, not rebuilt" || fail "the copy was rebuilt"
specs=$scratch/first/sysroot/lib/musl-gcc.specs
grep -q "$scratch/first/sysroot/lib/crt1.o" "$specs" && ! grep -q "$sysroot/" "$specs" &&
    pass "its specs name the new place" || fail "specs: $(grep crt1 "$specs")"

# Moved again, under a configure that has never seen it.
mv "$scratch/first" "$scratch/second"
moved=$scratch/second/sysroot
if cmake -S "$src" -B "$scratch/build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$arch-sf-linux-musl.cmake" \
    -DMODSCOPE_MUSL_SYSROOT="$moved" -DMODSCOPE_TESTS=OFF >"$scratch/configure.log" 2>&1 &&
    cmake --build "$scratch/build" --target modreport >"$scratch/build.log" 2>&1; then
    pass "a program builds on the moved sysroot"
else
    fail "the build on the moved sysroot: $(tail -5 "$scratch/configure.log" "$scratch/build.log")"
fi
! grep -rq "$scratch/first" "$moved/lib/musl-gcc.specs" && pass "nothing names the place it left" ||
    fail "the specs still name $scratch/first"
if [ -x "$scratch/build/modreport" ] && [ ! -e "$device" ]; then
    out=$(qemu-$arch -cpu 24Kc -L "$moved" "$scratch/build/modreport") && status=0 || status=$?
    [ "$status" = 1 ] && [ "$out" = "$(printf '[\342\210\200] Ohai\n[!] fh_i2c < 0\nErrno: 2')" ] &&
        pass "and runs on a 24Kc with the moved loader" || fail "the program: status $status, $out"
fi

finish
