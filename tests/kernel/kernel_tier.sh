#!/bin/sh
# The real-kernel tier: the MIPS programs of one byte order on Linux's own
# i2c-dev and i2c core, in a Malta kernel under qemu-system-mips(el), on
# three adapters (PIIX4 SMBus, a bit-banged DDC bus, and a test adapter of
# our own built as a module). Little-endian runs Debian's own Malta kernel;
# big-endian, for which Debian has none, a kernel built from Debian's
# linux-source-6.1 by big_endian_kernel.sh. Every scenario of the table runs
# there and on the emulated bus with the same image and the matching fault;
# both runs must give the same standard output, standard error, status and
# dump file. The soft-float musl rows run on the static programs and on the
# dynamic ones, with musl's loader in the guest.
#
# Usage: kernel_tier.sh ARCH SOURCE_DIR WORK_DIR GLIBC_BUILD MUSL_BUILD MUSL_STATIC_BUILD SYSROOT DEVICE
#   ARCH               mipsel or mips
#   GLIBC_BUILD        the glibc build of that byte order (programs and emulator)
#   MUSL_BUILD         its soft-float musl build (programs and emulator)
#   MUSL_STATIC_BUILD  its static programs
set -eu
arch=$1 src=$2 work=$3 glibc=$4 musl=$5 musl_static=$6 sysroot=$7 device=$8
here=$src/tests/kernel
mkdir -p "$work"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cross=$arch-linux-gnu-

if [ "$arch" = mipsel ]; then
# ---- Debian's mipsel kernel, its headers and busybox -------------------------

debs=$work/debs
root=$work/root
if [ ! -f "$root/.complete" ]; then
    if [ "$(id -u)" -ne 0 ] && ! dpkg --print-foreign-architectures | grep -qx mipsel; then
        echo "kernel_tier.sh: needs root once, to add the mipsel architecture to apt" >&2
        exit 1
    fi
    if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
        dpkg --add-architecture mipsel
        apt-get update -qq </dev/null
    fi
    # The kernel's version is whatever linux-image-4kc-malta:mipsel depends
    # on today; kbuild's host tools must be of that exact version, which the
    # amd64 security suite may have left behind.
    image=$(apt-cache depends linux-image-4kc-malta:mipsel | sed -n 's/.*Depends: \(linux-image-[^:]*\).*/\1/p' | head -1)
    [ -n "$image" ] || { echo "kernel_tier.sh: no linux-image-4kc-malta:mipsel in apt" >&2; exit 1; }
    release=${image#linux-image-}
    version=$(apt-cache show "$image:mipsel" | sed -n 's/^Version: //p' | head -1)
    common=$(apt-cache depends "linux-headers-$release:mipsel" | sed -n 's/.*Depends: <\{0,1\}\(linux-headers-[^:>]*common\).*/\1/p' | head -1)
    kbuild=$(apt-cache depends "linux-headers-$release:mipsel" | sed -n 's/.*Depends: \(linux-kbuild-[^:]*\).*/\1/p' | head -1)
    rm -rf "$debs" "$root"
    mkdir -p "$debs" "$root"
    (cd "$debs" && apt-get download -qq "$image:mipsel" "linux-headers-$release:mipsel" \
        "$common=$version" "$kbuild=$version" busybox-static:mipsel </dev/null 2>&1 |
        grep -v 'unsandboxed' || true)
    for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$root"; done
    # The headers' Makefile names the common headers by their absolute path.
    sed -i "s|^include /usr/src/|include $root/usr/src/|" "$root/usr/src/linux-headers-$release/Makefile"
    echo "$release" >"$root/.complete"
fi
release=$(cat "$root/.complete")
modules=$root/lib/modules/$release
kernel=$root/boot/vmlinuz-$release
busybox=$root/bin/busybox

# The test adapter, against Debian's headers for that kernel.
mkdir -p "$work/kmod"
cp "$here/modscope_test_i2c.c" "$here/Kbuild" "$work/kmod/"
make -s -C "$root/usr/src/linux-headers-$release" M="$work/kmod" ARCH=mips \
    CROSS_COMPILE=$cross modules >"$work/kmod/build.log" 2>&1 || {
    cat "$work/kmod/build.log"
    echo "kernel_tier.sh: the test adapter did not build" >&2
    exit 1
}
adapter_module=$work/kmod/modscope_test_i2c.ko
else
# ---- the big-endian kernel, its modules and busybox, built and cached ------------

sh "$here/big_endian_kernel.sh" "$src" "$work/kernel"
built=$work/kernel/current
release=$(cat "$built/release")
modules=$built/lib/modules/$release
kernel=$built/vmlinux
busybox=$built/busybox
adapter_module=$built/modscope_test_i2c.ko
fi

# ---- the guest's helper and the probe ----------------------------------------------

"${cross}gcc" -static -Os -Wall -o "$work/vmtool" "$here/vmtool.c"
# The probe of i2c-dev's semantics runs in both places, so it is dynamic:
# on the host the emulator is preloaded into it.
"${cross}gcc" -Os -Wall -o "$work/bus_probe" "$here/bus_probe.c"
sed "s|@DEVICE@|$device|g" "$here/scenarios" >"$work/scenarios"

# ---- the initramfs: busybox, the i2c modules, the programs, the images -----------

ird=$work/initramfs
rm -rf "$ird"
mkdir -p "$ird/bin" "$ird/lib" "$ird/proc" "$ird/sys" "$ird/dev" "$ird/tmp" \
    "$ird/etc" "$ird/images" "$ird/glibc" "$ird/musl" "$ird/musl-dyn"
cp "$busybox" "$ird/bin/"
# Every command the guest runs is one of these: a busybox without one of
# them fails here, not halfway through a boot.
applets=$(qemu-$arch "$busybox" --list)
for applet in sh mount mkdir mknod rm cat echo sed tr sync reboot modprobe insmod i2cdump \
    tar base64 printf dirname sleep cmp grep kill; do
    echo "$applets" | grep -qx "$applet" || { echo "kernel_tier.sh: $busybox has no $applet" >&2; exit 1; }
    ln -s busybox "$ird/bin/$applet"
done
cp "$work/vmtool" "$ird/bin/"
# The drivers the tier uses; a kernel that has one built in has no file
# for it.
for module in drivers/i2c/i2c-dev.ko drivers/i2c/busses/i2c-piix4.ko drivers/i2c/algos/i2c-algo-bit.ko \
    drivers/video/fbdev/core/fb_ddc.ko drivers/video/fbdev/aty/radeonfb.ko \
    drivers/misc/eeprom/at24.ko drivers/base/regmap/regmap-i2c.ko; do
    if grep -qx "kernel/$module" "$modules/modules.builtin" 2>/dev/null; then
        continue
    fi
    mkdir -p "$ird/lib/modules/$release/kernel/$(dirname "$module")"
    cp "$modules/kernel/$module" "$ird/lib/modules/$release/kernel/$module"
done
for list in modules.builtin modules.builtin.modinfo modules.order; do
    [ ! -f "$modules/$list" ] || cp "$modules/$list" "$ird/lib/modules/$release/"
done
depmod -b "$ird" "$release"
cp "$adapter_module" "$ird/modscope_test_i2c.ko"
for lib in ld.so.1 libc.so.6 libm.so.6; do
    cp -L "/usr/$arch-linux-gnu/lib/$lib" "$ird/lib/"
done
# musl's libc.so is its own loader.
cp -L "$sysroot/lib/libc.so" "$ird/lib/ld-musl-$arch-sf.so.1"
for program in modscope-generic modreport modscope-metrics; do
    cp "$glibc/$program" "$ird/glibc/"
    cp "$musl_static/$program" "$ird/musl/"
    cp "$musl/$program" "$ird/musl-dyn/"
done
cp "$work/bus_probe" "$ird/glibc/"
for sample in "$src"/samples/*.bin; do
    name=$(basename "$sample" .bin)
    head -c 256 "$sample" >"$ird/images/$name.a0"
    [ "$(stat -c %s "$sample")" -lt 512 ] || tail -c 256 "$sample" >"$ird/images/$name.a2"
done
cp "$work/scenarios" "$ird/scenarios"
echo "$device" >"$ird/etc/modscope-device"
cp "$here/guest-init.sh" "$ird/init"
chmod +x "$ird/init"
(cd "$ird" && find . | cpio -o -H newc --quiet | gzip -1 >"$work/initramfs.gz")

# ---- three boots, one per adapter --------------------------------------------------

boot() { # adapter, extra qemu arguments...
    adapter=$1
    shift
    dir=$work/vm/$adapter
    rm -rf "$dir"
    mkdir -p "$dir/out"
    start=$(date +%s.%N)
    # No network card and no VGA: the Malta board's onboard PCnet and Cirrus
    # would want option ROMs that only QEMU's recommended packages bring, and
    # the tier needs neither. Each boot keeps QEMU's own words and status.
    # norandmaps: every process maps the loader, the C library and the
    # program where the one before it did, so QEMU finds the code it has
    # already translated (it keys it by virtual address as well) instead of
    # translating it again for each of the guest's runs: a dynamic glibc
    # program starts in half the time.
    status=0
    timeout 1200 qemu-system-$arch -M malta -m 256 -kernel "$kernel" -initrd "$work/initramfs.gz" \
        -append "console=ttyS0 rdinit=/init panic=-1 quiet norandmaps modscope.adapter=$adapter" \
        -display none -monitor none -no-reboot -nic none -vga none \
        -serial "file:$dir/console.log" -serial "file:$dir/serial1.log" "$@" \
        </dev/null >"$dir/qemu.out" 2>&1 || status=$?
    echo "$status" >"$dir/qemu.status"
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.1f\n", $2 - $1 }' >"$dir/seconds"
    tr -d '\r' <"$dir/serial1.log" >"$dir/serial1.txt"
    verdict=$(sed -n 's/^MODSCOPE-VM: //p' "$dir/serial1.txt")
    echo "$verdict" >"$dir/verdict"
    if [ "$verdict" = done ]; then
        grep -v '^MODSCOPE-VM: ' "$dir/serial1.txt" | base64 -d | tar xf - -C "$dir/out"
    fi
}
boot piix4 &
boot ddc -device ati-vga,model=rv100,romfile= -device i2c-ddc,bus=ati-vga.ddc,address=0x50 \
    -device i2c-ddc,bus=ati-vga.ddc,address=0x51 &
boot test &
wait
for adapter in piix4 ddc test; do
    verdict=$(cat "$work/vm/$adapter/verdict")
    echo "boot on $adapter: $(cat "$work/vm/$adapter/seconds") s, ${verdict:-no verdict}"
    if [ "$verdict" != done ]; then
        qemu_status=$(cat "$work/vm/$adapter/qemu.status")
        case $qemu_status in
        124) why="killed after 1200 s by timeout" ;;
        0) why="QEMU exited 0" ;;
        *) why="QEMU exited $qemu_status" ;;
        esac
        fail "the $adapter guest ended without its results ($why); QEMU said:"
        sed 's/^/    /' "$work/vm/$adapter/qemu.out"
        echo "  the last lines of its console:"
        tail -20 "$work/vm/$adapter/console.log" | sed 's/^/    /'
    fi
done

# ---- the same scenarios on the emulated bus ------------------------------------------

emulate() { # id adapter form image setup input program arguments...
    id=$1 adapter=$2 form=$3 image=$4 setup=$5 input=$6 program=$7
    shift 7
    dir=$work/emu/$id
    rm -rf "$dir"
    mkdir -p "$dir"
    a0= a2= faults=
    [ "$image" = - ] || a0=$src/samples/$image.bin
    if [ "$adapter" = ddc ]; then
        a0=$work/vm/ddc/out/ddc-0x50.txt
        a2=$work/vm/ddc/out/ddc-0x51.txt
        faults=ignore-writes@50,ignore-writes@51
    fi
    [ "$adapter" = piix4 ] && faults=smbus-only
    for step in $(echo "$setup" | tr , ' '); do
        case $step in
        busy2) faults=${faults:+$faults,}busy@50=2 ;;
        busy3) faults=${faults:+$faults,}busy@50=3 ;;
        wp) faults=${faults:+$faults,}ignore-writes@50 ;;
        empty) a0= a2= ;;
        at24) faults=${faults:+$faults,}bind@51=EBUSY ;;
        nodev) faults=${faults:+$faults,}open=ENOENT ;;
        nocomb) faults=${faults:+$faults,}no-combined ;;
        noperm) faults=${faults:+$faults,}open=EACCES ;;
        # The guest's live value held at one neighbour or the other, and
        # its byte-IO mode.
        live) faults=${faults:+$faults,}live=104:0x00ff:0x00ff ;;
        liveb) faults=${faults:+$faults,}live=104:0x0100:0x0100 ;;
        byteio) faults=${faults:+$faults,}byte-io ;;
        esac
    done
    case $input in
    -) : >"$dir/input" ;;
    yy) printf 'y\ny\n' >"$dir/input" ;;
    yn) printf 'y\nn\n' >"$dir/input" ;;
    esac
    if [ "$form" = glibc ]; then
        bin=$glibc run="qemu-$arch -L /usr/$arch-linux-gnu"
    else
        bin=$musl run="qemu-$arch -cpu 24Kc -L $sysroot"
    fi
    executable=$bin/$program
    [ "$program" != bus_probe ] || executable=$work/bus_probe
    status=0
    # shellcheck disable=SC2086
    (cd "$dir" && MODSIM_A0=$a0 MODSIM_A2=$a2 MODSIM_FAULTS=$faults MODSIM_DEVICE=$device \
        $run -E LD_PRELOAD="$bin/emulator/libmodsim.so" -0 "/$form/$program" "$executable" "$@" \
        <"$dir/input" >"$dir/stdout" 2>"$dir/stderr") || status=$?
    echo "$status" >"$dir/status"
    rm -f "$dir/input"
}

# compare ID FORM SETUP VM_DIR: one VM run against the emulated one.
compare() {
    id=$1 form=$2 setup=$3 vm=$4
    rm -f "$work/emu/$id/diff"
    result="same (status $(cat "$work/emu/$id/status"))"
    if [ ! -d "$vm" ]; then
        result="no result from the VM"
        failures=$((failures + 1))
    else
        for file in stdout stderr status a0.dump; do
            [ -e "$vm/$file" ] || [ -e "$work/emu/$id/$file" ] || continue
            if ! cmp -s "$vm/$file" "$work/emu/$id/$file"; then
                result="DIFFERENT $file"
                failures=$((failures + 1))
                diff "$vm/$file" "$work/emu/$id/$file" | head -10 | sed 's/^/    /' >"$work/emu/$id/diff"
                break
            fi
        done
    fi
    # Beside another bus user: every run the quiet one, and the poller
    # heard; on an adapter without combined transfers (the control) the
    # reporter reads through the address counter and its pages shift.
    if [ -f "$vm/beside" ]; then
        runs=$(sed -n 's/^runs=\([0-9]*\) .*/\1/p' "$vm/beside")
        differing=$(sed -n 's/.* differing=\([0-9]*\)$/\1/p' "$vm/beside")
        polled=$(sed -n 's/^poller ok=\([0-9]*\) .*/\1/p' "$vm/beside")
        result="$result; beside the poller $(sed -n 's/^poller //p' "$vm/beside"): $differing of $runs differ"
        case ,$setup, in
        *,nocomb,*) [ "${differing:-0}" -gt 0 ] || { result="$result (SHIFTED PAGES EXPECTED)"; failures=$((failures + 1)); } ;;
        *) [ "${differing:-1}" = 0 ] || { result="$result (DIFFERENT)"; failures=$((failures + 1)); } ;;
        esac
        [ "${runs:-0}" -ge 200 ] && [ "${polled:-0}" -gt 0 ] || { result="$result (NO POLLS OR RUNS)"; failures=$((failures + 1)); }
    fi
    # A value the module moves between transfers: the guest's 200 runs
    # must each have printed what it prints with the value held at one
    # neighbour (stdout) or the other (golden-b, which the emulator must
    # give too), and the control, reading it as two single bytes, must
    # have seen it torn.
    if [ -f "$vm/live" ]; then
        runs=$(sed -n 's/^runs=\([0-9]*\) .*/\1/p' "$vm/live")
        torn=$(sed -n 's/^runs=.* torn=\([0-9]*\)$/\1/p' "$vm/live")
        control=$(sed -n 's/^control reads=.* torn=\([0-9]*\)$/\1/p' "$vm/live")
        result="$result; moving: ${torn:-?} of ${runs:-?} torn, control ${control:-?} of 200 torn"
        [ "${runs:-0}" -ge 200 ] && [ "${torn:-1}" = 0 ] || { result="$result (TORN)"; failures=$((failures + 1)); }
        [ "${control:-0}" -gt 0 ] || { result="$result (THE CONTROL SAW NO MOVE)"; failures=$((failures + 1)); }
        cmp -s "$vm/golden-b" "$work/emu/$id.b/stdout" ||
            { result="$result (DIFFERENT held at the other)"; failures=$((failures + 1)); }
    fi
    # A byte-IO module gives the outputs of one that reads whole.
    case ,$setup, in
    *,byteio,*) cmp -s "$vm/stdout" "$work/emu/$id.plain/stdout" ||
        { result="$result (BYTE-IO OUTPUT DIFFERS)"; failures=$((failures + 1)); } ;;
    esac
    printf '%-16s %-6s %-8s %s\n' "$id" "$adapter" "$form" "$result"
    [ ! -f "$work/emu/$id/diff" ] || cat "$work/emu/$id/diff"
}

printf '%-16s %-6s %-8s %s\n' scenario adapter form result
while read -r id adapter form image setup input program arguments; do
    case $id in '' | '#'*) continue ;; esac
    # shellcheck disable=SC2086
    emulate "$id" "$adapter" "$form" "$image" "$setup" "$input" "$program" $arguments
    # The references of the live and byte-IO scenarios, each in a subshell
    # of its own: emulate sets the scenario's variables.
    case ,$setup, in
    *,live,*) # shellcheck disable=SC2086
        (emulate "$id.b" "$adapter" "$form" "$image" "$(echo "$setup" | sed 's/live/liveb/')" "$input" \
            "$program" $arguments) ;;
    *,byteio,*) # shellcheck disable=SC2086
        (emulate "$id.plain" "$adapter" "$form" "$image" - "$input" "$program" $arguments) ;;
    esac
    if [ "$form" = musl ]; then
        # The static programs and the dynamic ones, against the emulator in
        # the dynamic ones.
        compare "$id" musl "$setup" "$work/vm/$adapter/out/$id"
        compare "$id" musl-dyn "$setup" "$work/vm/$adapter/out/$id.dyn"
    else
        compare "$id" "$form" "$setup" "$work/vm/$adapter/out/$id"
    fi
done <"$work/scenarios"

echo "$arch: $failures failed"
[ "$failures" = 0 ]
