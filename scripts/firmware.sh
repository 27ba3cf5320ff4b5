#!/bin/sh
# Release binaries for OpenWrt-like routers: soft-float MIPS32r2 with musl,
# both byte orders, each dynamic (what a firmware package ships; the
# router's musl is its loader) and static (what an operator copies onto any
# MIPS router). Leaves, for TARGET in mips-sf and mipsel-sf:
#   DIR/TARGET/dynamic/{modscope-generic,modreport}   stripped
#   DIR/TARGET/static/{modscope-generic,modreport}    stripped
#   DIR/TARGET/sysroot/lib/ld-musl-ARCH-sf.so.1       for qemu-ARCH -L
# and prints their sizes. FIRMWARE_BUILD_DIR (build-firmware) holds the
# builds, MUSL_SYSROOTS (FIRMWARE_BUILD_DIR/musl-sysroot) the C run times,
# which are built once and reused.
# Usage: sh scripts/firmware.sh DIR
set -eu
[ $# -eq 1 ] || { echo "Usage: sh scripts/firmware.sh DIR" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing cmake make g++-mips-linux-gnu g++-mipsel-linux-gnu linux-libc-dev-mips-cross \
    linux-libc-dev-mipsel-cross glibc-source dpkg-dev
build=${FIRMWARE_BUILD_DIR:-build-firmware}
sysroots=${MUSL_SYSROOTS:-$build/musl-sysroot}

for arch in mips mipsel; do
    target=$arch-sf
    sysroot=$(mkdir -p "$sysroots" && cd "$sysroots" && pwd)/$target
    sh scripts/musl-sysroot.sh "$arch" "$sysroot" "$sysroots/sources"
    for form in dynamic static; do
        dir=$build/$target-$form
        static=OFF
        [ "$form" = static ] && static=ON
        cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$target-linux-musl.cmake" \
            -DMODSCOPE_MUSL_SYSROOT="$sysroot" -DMODSCOPE_TESTS=OFF -DMODSCOPE_STATIC=$static \
            -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
        # The linker says that libgcc's integer helpers are tagged
        # -mhard-float: they hold no FPU instruction.
        cmake --build "$dir" -j"$(nproc)" 2>&1 | grep -v 'uses -mhard-float' || true
        [ -x "$dir/modscope-generic" ] && [ -x "$dir/modreport" ] || {
            echo "firmware.sh: the $target $form build failed" >&2
            exit 1
        }
        mkdir -p "$out/$target/$form"
        for program in modscope-generic modreport; do
            "$arch-linux-gnu-strip" -o "$out/$target/$form/$program" "$dir/$program"
        done
    done
    mkdir -p "$out/$target/sysroot/lib"
    cp "$sysroot/lib/libc.so" "$out/$target/sysroot/lib/libc.so"
    ln -sf libc.so "$out/$target/sysroot/lib/ld-musl-$target.so.1"
done

echo "| program | target | dynamic bytes | static bytes |"
echo "|---|---|---|---|"
for target in mips-sf mipsel-sf; do
    for program in modscope-generic modreport; do
        echo "| \`$program\` | $target | $(stat -c %s "$out/$target/dynamic/$program") |" \
            "$(stat -c %s "$out/$target/static/$program") |"
    done
done
