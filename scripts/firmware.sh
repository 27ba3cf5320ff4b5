#!/bin/sh
# Release binaries for OpenWrt-like routers: soft-float MIPS32r2 with musl,
# both byte orders, each dynamic (what a firmware package ships; the
# router's musl is its loader) and static (what an operator copies onto any
# MIPS router). Leaves, for TARGET in mips-sf and mipsel-sf:
#   DIR/TARGET/dynamic/{modscope-generic,modreport,modscope-metrics}   stripped
#   DIR/TARGET/static/{modscope-generic,modreport,modscope-metrics}    stripped
#   DIR/TARGET/sysroot/lib/ld-musl-ARCH-sf.so.1       for qemu-ARCH -L
#   DIR/TARGET/COPYRIGHT, DIR/TARGET/LICENSE          musl's and this project's
# and prints their sizes, stripped and as the flash holds them (xz -9e, as
# squashfs compresses them). The dynamic programs are linked as an OpenWrt
# package is, with full RELRO and 4 KiB pages (FIRMWARE_LDFLAGS): binutils
# pads the RELRO segment to the largest page size MIPS allows, 64 KiB,
# unless it is told the page size; such programs need a kernel with 4 KiB
# pages, which is what router kernels use. FIRMWARE_BUILD_DIR
# (build-firmware in the source tree) holds the builds, MUSL_SYSROOTS
# (FIRMWARE_BUILD_DIR/musl-sysroot) the C run times, which are built once
# and reused, MUSL_SOURCES (MUSL_SYSROOTS/sources) the sources they are
# built from, fetched once; relative paths are taken from the caller's folder. A failed
# step of any target ends the run with a message that names it and leaves
# DIR as it was; a run that is interrupted, however, leaves each target
# folder as it was or wholly new, and the next run clears what it left.
# Builds run CMAKE_BUILD_PARALLEL_LEVEL jobs at once, or as many as the
# machine has cores.
# Usage: sh scripts/firmware.sh DIR
set -eu
[ $# -eq 1 ] && [ -n "$1" ] || { echo "Usage: sh scripts/firmware.sh DIR" >&2; exit 2; }
caller=$PWD
absolute() { case $1 in /*) echo "$1" ;; *) echo "$caller/$1" ;; esac; }
out=$(absolute "$1")
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing cmake make gcc libc6-dev g++-mips-linux-gnu g++-mipsel-linux-gnu linux-libc-dev-mips-cross \
    linux-libc-dev-mipsel-cross glibc-source dpkg-dev xz-utils
build=$PWD/build-firmware
[ -z "${FIRMWARE_BUILD_DIR:-}" ] || build=$(absolute "$FIRMWARE_BUILD_DIR")
ldflags=${FIRMWARE_LDFLAGS--Wl,-z,relro,-z,now -Wl,-z,max-page-size=4096}
sysroots=$build/musl-sysroot
[ -z "${MUSL_SYSROOTS:-}" ] || sysroots=$(absolute "$MUSL_SYSROOTS")
sources=$sysroots/sources
[ -z "${MUSL_SOURCES:-}" ] || sources=$(absolute "$MUSL_SOURCES")
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# A test stops the run at a named point (staged, between, installed), to
# interrupt it there.
stop_point() {
    [ "${FIRMWARE_STOP_AT:-}" != "$1" ] || kill -STOP $$
}

# Everything goes into a staging folder beside the output first, and takes
# the place of the targets' folders only when every build succeeded: the
# output holds the whole new set or what it held before, never stale
# programs beside new ones. An output folder this run made goes again when
# the run fails; so does the staging folder, on any end but SIGKILL, whose
# leftovers the next run removes.
created=
if [ ! -d "$out" ]; then
    mkdir -p "$out" 2>/dev/null || { echo "firmware.sh: $out: creating the output folder failed" >&2; exit 1; }
    created=1
fi
out=$(cd "$out" && pwd)
stage=$out/.firmware-stage.$$
cleanup() {
    rm -rf "$stage"
    [ -z "$created" ] || rmdir "$out" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
for left in "$out"/.firmware-stage.*; do
    [ -d "$left" ] || continue
    kill -0 "${left##*.}" 2>/dev/null || rm -rf "$left"
done
mkdir "$stage" 2>/dev/null || { echo "firmware.sh: $out: staging failed; $out is unchanged" >&2; exit 1; }
failed() { # target form step
    echo "firmware.sh: $1 $2: $3 failed; $out is unchanged" >&2
    exit 1
}
for arch in mips mipsel; do
    target=$arch-sf
    sysroot=$(mkdir -p "$sysroots" && cd "$sysroots" && pwd)/$target
    sh scripts/musl-sysroot.sh "$arch" "$sysroot" "$sources" || failed "$target" sysroot "the C run time"
    for form in dynamic static; do
        dir=$build/$target-$form
        static=OFF link=$ldflags
        [ "$form" = static ] && static=ON link=
        mkdir -p "$dir"
        # A build folder that was moved names its old place in its cache:
        # it is configured afresh where it lies.
        if [ -f "$dir/CMakeCache.txt" ] &&
            ! grep -qxF "CMAKE_CACHEFILE_DIR:INTERNAL=$(cd "$dir" && pwd)" "$dir/CMakeCache.txt" &&
            ! grep -qxF "CMAKE_CACHEFILE_DIR:INTERNAL=$(cd "$dir" && pwd -P)" "$dir/CMakeCache.txt"; then
            rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
        fi
        cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$target-linux-musl.cmake" \
            -DMODSCOPE_MUSL_SYSROOT="$sysroot" -DMODSCOPE_TESTS=OFF -DMODSCOPE_STATIC=$static \
            -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_EXE_LINKER_FLAGS="$link" >"$dir/configure.log" 2>&1 || {
            cat "$dir/configure.log" >&2
            failed "$target" "$form" configure
        }
        # The build's status is its own, not a filter's: the linker's
        # warning that libgcc's integer helpers are tagged -mhard-float is
        # left out of what is shown (they hold no FPU instruction).
        status=0
        cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1 || status=$?
        grep -v 'uses -mhard-float' "$dir/build.log" || true
        [ "$status" = 0 ] || failed "$target" "$form" build
        mkdir -p "$stage/$target/$form"
        for program in modscope-generic modreport modscope-metrics; do
            "$arch-linux-gnu-strip" -o "$stage/$target/$form/$program" "$dir/$program" ||
                failed "$target" "$form" "strip of $program"
        done
    done
    mkdir -p "$stage/$target/sysroot/lib"
    cp "$sysroot/lib/libc.so" "$stage/$target/sysroot/lib/libc.so"
    ln -sf libc.so "$stage/$target/sysroot/lib/ld-musl-$target.so.1"
    # musl's licence asks for its notice beside every program that holds
    # musl: the static ones, and the loader. The sysroot keeps the notice
    # of the sources it was built from.
    [ -f "$sysroot/COPYRIGHT" ] || failed "$target" notices "finding musl's COPYRIGHT in $sysroot"
    cp "$sysroot/COPYRIGHT" "$stage/$target/COPYRIGHT" && cp LICENSE "$stage/$target/LICENSE" ||
        failed "$target" notices "copying the licence notices"
done

# Each target folder takes its new place in one step: the two folders are
# exchanged, and the old one then lies in the staging folder.
exchange=$build/rename-exchange
cc -O2 -o "$exchange" scripts/rename-exchange.c 2>"$build/rename-exchange.log" ||
    { cat "$build/rename-exchange.log" >&2; failed all install "building rename-exchange"; }
stop_point staged
for target in mips-sf mipsel-sf; do
    if [ -e "$out/$target" ]; then
        "$exchange" "$stage/$target" "$out/$target" || failed "$target" install "the exchange"
    else
        mv "$stage/$target" "$out/$target" || failed "$target" install "the rename"
    fi
    [ "$target" = mipsel-sf ] || stop_point between
done
created=
stop_point installed

sizes() { # file: stripped bytes / xz -9e bytes
    echo "$(stat -c %s "$1") / $(xz -9e -c "$1" | wc -c)"
}
echo "| program | target | dynamic bytes, stripped / xz | static bytes, stripped / xz |"
echo "|---|---|---|---|"
for target in mips-sf mipsel-sf; do
    for program in modscope-generic modreport modscope-metrics; do
        echo "| \`$program\` | $target | $(sizes "$out/$target/dynamic/$program") |" \
            "$(sizes "$out/$target/static/$program") |"
    done
done
