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
install_missing cmake make g++ libseccomp-dev binutils i2c-tools strace valgrind time xz-utils \
    g++-mips-linux-gnu g++-mipsel-linux-gnu qemu-user

out=${BENCH_DIR:-build-bench}
mkdir -p "$out"
out=$(cd "$out" && pwd)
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
        env LD_PRELOAD="$lib" MODSIM_A0="$sample" "$@"
    else
        env MODSIM_A0="$sample" "qemu-$target" -L "/usr/$target-linux-gnu" \
            -E LD_PRELOAD="$lib" "$@"
    fi
}

bus_ops() { # target, program...
    t=$1
    shift
    rm -f "$scratch/bus.log"
    MODSIM_LOG=$scratch/bus.log run "$t" "$@" >/dev/null 2>&1 || true
    # The emulator's first line is not an operation, nor is each message
    # of a combined transfer.
    grep -cv '^modsim started \|^rdwr-' "$scratch/bus.log"
}

# The bus transfers of a run and their time on a 100 kHz bus, from the
# emulator's log: 9 bit times per byte on the wire (8 data bits and the
# acknowledge), plus one per START, repeated START and STOP, at 10 us each.
# Opening and binding the node put nothing on the wire.
bus_time() { # target, program...
    t=$1
    shift
    rm -f "$scratch/bus.log"
    MODSIM_LOG=$scratch/bus.log run "$t" "$@" >/dev/null 2>&1 || true
    awk '
    function count(b, c) { bytes += b; conditions += c }
    { op = $1; len = 1; if (match($0, / len=[0-9]+/)) len = substr($0, RSTART + 5, RLENGTH - 5) }
    op == "smbus-quick" { transfers++; count(1, 2) }
    op == "smbus-read-byte" || op == "smbus-write-byte" { transfers++; count(2, 2) }
    op == "smbus-read-byte-data" { transfers++; count(4, 3) }
    op == "smbus-write-byte-data" { transfers++; count(3, 2) }
    op == "smbus-read-word-data" { transfers++; count(5, 3) }
    op == "write" && / off=/ { transfers++; count(2, 2) }
    op == "write-data" || op == "rdwr-write-data" { count(1, 0) }
    op == "read" && !/ fail=/ { transfers++; count(1 + len, 2) }
    op == "rdwr" && !/ fail=/ { transfers++; n = substr($3, 6); count(0, 1 + n) }
    op == "rdwr-write" && / off=/ { count(2, 0) }
    op == "rdwr-read" && !/ fail=/ { count(1 + len, 0) }
    END { printf "%d | %.1f\n", transfers, (bytes * 9 + conditions) * 10 / 1000 }
    ' "$scratch/bus.log"
}

syscalls() { # target, program...
    t=$1
    shift
    if [ "$t" = host ]; then
        strace -f -c -o "$scratch/strace" -E LD_PRELOAD="$out/host/emulator/libmodsim.so" \
            -E MODSIM_A0="$sample" "$@" >/dev/null 2>&1 || true
        awk '$NF == "total" { print $(NF-2) }' "$scratch/strace"
    else
        env MODSIM_A0="$sample" "qemu-$t" -strace -L "/usr/$t-linux-gnu" \
            -E LD_PRELOAD="$out/$t/emulator/libmodsim.so" "$@" 2>"$scratch/qstrace" >/dev/null || true
        grep -c '^[0-9][0-9]* ' "$scratch/qstrace"
    fi
}

# Valgrind hands LD_PRELOAD on to the program it runs.
instructions() { # host program...
    LD_PRELOAD="$out/host/emulator/libmodsim.so" MODSIM_A0="$sample" \
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$scratch/callgrind" || true
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/callgrind" | tail -1
}

peak_kib() { # host program...
    /usr/bin/time -f %M -o "$scratch/time" env LD_PRELOAD="$out/host/emulator/libmodsim.so" \
        MODSIM_A0="$sample" "$@" >/dev/null 2>&1 || true
    tail -1 "$scratch/time"
}

echo "| program | target | stripped bytes | NEEDED | bus ops | bus transfers | bus ms at 100 kHz | syscalls | instructions | peak RSS KiB |"
echo "|---|---|---|---|---|---|---|---|---|---|"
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
        echo "| \`$job\` | $target | $size | $(needed "$binary") | $ops | $(bus_time "$target" "$binary" "$@") | $calls | $ir | $rss |"
    done
done
i2cdump=$(command -v i2cdump || echo /usr/sbin/i2cdump)
echo "| \`i2cdump -y 0 0x50 b\` | host (Debian) | $(stat -c %s "$i2cdump") | $(needed "$i2cdump") |" \
    "$(bus_ops host "$i2cdump" -y 0 0x50 b) | $(bus_time host "$i2cdump" -y 0 0x50 b) |" \
    "$(syscalls host "$i2cdump" -y 0 0x50 b) |" \
    "$(instructions "$i2cdump" -y 0 0x50 b) | $(peak_kib "$i2cdump" -y 0 0x50 b) |"

# The router release binaries: soft-float musl, dynamic and static; the
# dynamic ones as a firmware links them (full RELRO, 4 KiB pages), then
# without either.
echo
echo "With full RELRO and -z max-page-size=4096 (as firmware.sh links them):"
FIRMWARE_BUILD_DIR=$out/firmware sh scripts/firmware.sh "$out/firmware-out" | grep '^|'
echo
echo "Without RELRO:"
FIRMWARE_LDFLAGS= FIRMWARE_BUILD_DIR=$out/firmware-norelro MUSL_SYSROOTS=$out/firmware/musl-sysroot \
    sh scripts/firmware.sh "$out/firmware-norelro-out" | grep '^|'
echo
echo "With full RELRO on the linker's default page size (64 KiB on MIPS):"
FIRMWARE_LDFLAGS=-Wl,-z,relro,-z,now FIRMWARE_BUILD_DIR=$out/firmware-relro64 \
    MUSL_SYSROOTS=$out/firmware/musl-sysroot sh scripts/firmware.sh "$out/firmware-relro64-out" | grep '^|'
