#!/bin/sh
# Release binaries for OpenWrt-like routers: soft-float MIPS32r2 with musl,
# both byte orders, each dynamic (what a firmware package ships; the
# router's musl is its loader) and static (what an operator copies onto any
# MIPS router). Leaves, for TARGET in mips-sf and mipsel-sf:
#   DIR/TARGET/dynamic/{modscope-generic,modreport}   stripped
#   DIR/TARGET/static/{modscope-generic,modreport}    stripped
#   DIR/TARGET/sysroot/lib/ld-musl-ARCH-sf.so.1       for qemu-ARCH -L
# and prints their sizes, stripped and as the flash holds them (xz -9e, as
# squashfs compresses them). The dynamic programs are linked as an OpenWrt
# package is, with full RELRO and 4 KiB pages (FIRMWARE_LDFLAGS): binutils
# pads the RELRO segment to the largest page size MIPS allows, 64 KiB,
# unless it is told the page size; such programs need a kernel with 4 KiB
# pages, which is what router kernels use. FIRMWARE_BUILD_DIR
# (build-firmware) holds the builds, MUSL_SYSROOTS
# (FIRMWARE_BUILD_DIR/musl-sysroot) the C run times, which are built once
# and reused. A failed step of any target ends the run with a message that
# names it and leaves DIR as it was.
# Usage: sh scripts/firmware.sh DIR
set -eu
[ $# -eq 1 ] || { echo "Usage: sh scripts/firmware.sh DIR" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing cmake make g++-mips-linux-gnu g++-mipsel-linux-gnu linux-libc-dev-mips-cross \
    linux-libc-dev-mipsel-cross glibc-source dpkg-dev xz-utils
build=${FIRMWARE_BUILD_DIR:-build-firmware}
ldflags=${FIRMWARE_LDFLAGS--Wl,-z,relro,-z,now -Wl,-z,max-page-size=4096}
sysroots=${MUSL_SYSROOTS:-$build/musl-sysroot}

# Everything goes into a staging folder beside the output first, and takes
# the place of the targets' folders only when every build succeeded: the
# output holds the whole new set or what it held before, never stale
# programs beside new ones.
stage=$out/.firmware-stage.$$
rm -rf "$stage"
mkdir -p "$stage"
trap 'rm -rf "$stage"' EXIT
failed() { # target form step
    echo "firmware.sh: $1 $2: $3 failed; $out is unchanged" >&2
    exit 1
}

for arch in mips mipsel; do
    target=$arch-sf
    sysroot=$(mkdir -p "$sysroots" && cd "$sysroots" && pwd)/$target
    sh scripts/musl-sysroot.sh "$arch" "$sysroot" "$sysroots/sources" || failed "$target" sysroot "the C run time"
    for form in dynamic static; do
        dir=$build/$target-$form
        static=OFF link=$ldflags
        [ "$form" = static ] && static=ON link=
        mkdir -p "$dir"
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
        cmake --build "$dir" -j"$(nproc)" >"$dir/build.log" 2>&1 || status=$?
        grep -v 'uses -mhard-float' "$dir/build.log" || true
        [ "$status" = 0 ] || failed "$target" "$form" build
        mkdir -p "$stage/$target/$form"
        for program in modscope-generic modreport; do
            "$arch-linux-gnu-strip" -o "$stage/$target/$form/$program" "$dir/$program" ||
                failed "$target" "$form" "strip of $program"
        done
    done
    mkdir -p "$stage/$target/sysroot/lib"
    cp "$sysroot/lib/libc.so" "$stage/$target/sysroot/lib/libc.so"
    ln -sf libc.so "$stage/$target/sysroot/lib/ld-musl-$target.so.1"
done
for target in mips-sf mipsel-sf; do
    [ ! -e "$out/$target" ] || mv "$out/$target" "$stage/old-$target"
    mv "$stage/$target" "$out/$target"
done

sizes() { # file: stripped bytes / xz -9e bytes
    echo "$(stat -c %s "$1") / $(xz -9e -c "$1" | wc -c)"
}
echo "| program | target | dynamic bytes, stripped / xz | static bytes, stripped / xz |"
echo "|---|---|---|---|"
for target in mips-sf mipsel-sf; do
    for program in modscope-generic modreport; do
        echo "| \`$program\` | $target | $(sizes "$out/$target/dynamic/$program") |" \
            "$(sizes "$out/$target/static/$program") |"
    done
done
