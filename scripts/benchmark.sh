#!/bin/sh
# Prints footprint and cost figures of both programs for the host and both
# MIPS targets, beside i2c-tools' i2cdump reading the same image on the same
# emulated bus. A script that prints figures, not a test.
#
# Bus transfers are answered inside the process by the emulated bus, so they
# do not appear among the system calls; on a router each is one more ioctl,
# read or write.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing cmake make g++ binutils i2c-tools strace valgrind time \
    g++-mips-linux-gnu g++-mipsel-linux-gnu qemu-user

out=${BENCH_DIR:-build-bench}
sample=$PWD/samples/sr-10g-lc.bin
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

configure() { # name, extra cmake arguments
    dir=$out/$1
    shift
    cmake -S . -B "$dir" -DMODSCOPE_TESTS=OFF -DMODSCOPE_EMULATOR=ON -DCMAKE_BUILD_TYPE=MinSizeRel "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)" >/dev/null
}
configure host
configure mips -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mips-linux-gnu.cmake"
configure mipsel -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mipsel-linux-gnu.cmake"

stripped_size() { # strip, file
    "$1" -o "$scratch/stripped" "$2" && stat -c %s "$scratch/stripped"
}
needed() {
    readelf -d "$1" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ' | sed 's/ $//'
}

# run TARGET PROGRAM ARGS...: the program on the sample module.
run() {
    target=$1
    shift
    lib=$out/$target/emulator/libmodsim.so
    if [ "$target" = host ]; then
        env LD_PRELOAD="$PWD/$lib" MODSIM_A0="$sample" "$@"
    else
        env MODSIM_A0="$sample" "qemu-$target" -L "/usr/$target-linux-gnu" \
            -E LD_PRELOAD="$PWD/$lib" "$@"
    fi
}

bus_ops() { # target, program...
    t=$1
    shift
    rm -f "$scratch/bus.log"
    MODSIM_LOG=$scratch/bus.log run "$t" "$@" >/dev/null 2>&1 || true
    wc -l <"$scratch/bus.log"
}

syscalls() { # target, program...
    t=$1
    shift
    if [ "$t" = host ]; then
        strace -f -c -o "$scratch/strace" -E LD_PRELOAD="$PWD/$out/host/emulator/libmodsim.so" \
            -E MODSIM_A0="$sample" "$@" >/dev/null 2>&1 || true
        awk '$NF == "total" { print $(NF-2) }' "$scratch/strace"
    else
        env MODSIM_A0="$sample" "qemu-$t" -strace -L "/usr/$t-linux-gnu" \
            -E LD_PRELOAD="$PWD/$out/$t/emulator/libmodsim.so" "$@" 2>"$scratch/qstrace" >/dev/null || true
        grep -c '^[0-9][0-9]* ' "$scratch/qstrace"
    fi
}

# Valgrind hands LD_PRELOAD on to the program it runs.
instructions() { # host program...
    LD_PRELOAD="$PWD/$out/host/emulator/libmodsim.so" MODSIM_A0="$sample" \
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$scratch/callgrind" || true
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/callgrind" | tail -1
}

peak_kib() { # host program...
    /usr/bin/time -f %M -o "$scratch/time" env LD_PRELOAD="$PWD/$out/host/emulator/libmodsim.so" \
        MODSIM_A0="$sample" "$@" >/dev/null 2>&1 || true
    tail -1 "$scratch/time"
}

echo "| program | target | stripped bytes | NEEDED | bus ops | syscalls | instructions | peak RSS KiB |"
echo "|---|---|---|---|---|---|---|---|"
for target in host mips mipsel; do
    strip=strip
    [ "$target" = host ] || strip=$target-linux-gnu-strip
    for job in "modscope-generic -r" "modreport"; do
        set -- $job
        binary=$out/$target/$1
        shift
        size=$(stripped_size "$strip" "$binary")
        ops=$(bus_ops "$target" "$binary" "$@")
        calls=$(syscalls "$target" "$binary" "$@")
        if [ "$target" = host ]; then
            ir=$(instructions "$binary" "$@")
            rss=$(peak_kib "$binary" "$@")
        else
            ir=- rss=-
        fi
        echo "| \`$job\` | $target | $size | $(needed "$binary") | $ops | $calls | $ir | $rss |"
    done
done
i2cdump=$(command -v i2cdump || echo /usr/sbin/i2cdump)
echo "| \`i2cdump -y 0 0x50 b\` | host (Debian) | $(stat -c %s "$i2cdump") | $(needed "$i2cdump") |" \
    "$(bus_ops host "$i2cdump" -y 0 0x50 b) | $(syscalls host "$i2cdump" -y 0 0x50 b) |" \
    "$(instructions "$i2cdump" -y 0 0x50 b) | $(peak_kib "$i2cdump" -y 0 0x50 b) |"

# The router release binaries: soft-float musl, dynamic and static.
echo
FIRMWARE_BUILD_DIR=$out/firmware sh scripts/firmware.sh "$out/firmware-out" | grep '^|'
