#!/bin/sh
# The big-endian side of the real-kernel tier, which Debian ships no kernel
# for: a Malta kernel from Debian's linux-source-6.1 (tinyconfig plus
# malta-be.config), its modules, the project's test adapter built with it,
# and a static busybox from Debian's busybox source package (allnoconfig
# plus busybox.config: the shell and the applets the guest runs), all for
# big-endian MIPS32r2.
#
# The result is cached, keyed on the source packages' versions, the cross
# compiler, the configuration fragment, the test adapter and this script:
# in WORK_DIR, and in the invoking user's cache folder
# (${XDG_CACHE_HOME:-~/.cache}/modscope), which a second build tree on the
# same machine reuses. The large work trees are removed once built.
#
# Usage: big_endian_kernel.sh SOURCE_DIR WORK_DIR
# Leaves WORK_DIR/current, a link to the cached folder holding:
#   vmlinux, release, busybox, modscope_test_i2c.ko,
#   lib/modules/RELEASE/ (modules.builtin, modules.order, at24 and its kin)
set -eu
src=$1 work=$2
here=$src/tests/kernel
mkdir -p "$work"
work=$(cd "$work" && pwd)
# One build at a time in a work folder: a second run (the test suite's,
# after the test command started one early) waits, then finds it built.
exec 9>"$work/.lock"
flock 9
cross=mips-linux-gnu-

if ! dpkg-query -W -f='${Status}' linux-source-6.1 2>/dev/null | grep -q "install ok installed"; then
    echo "big_endian_kernel.sh: needs Debian's linux-source-6.1 (apt-get install linux-source-6.1)" >&2
    exit 1
fi
kernel_version=$(dpkg-query -W -f='${Version}' linux-source-6.1)
. "$src/scripts/packages.sh"
ensure_deb_src big_endian_kernel.sh
# apt-get source takes the newest source version apt knows.
busybox_version=$(apt-cache showsrc busybox 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1)
if [ -z "$busybox_version" ]; then
    echo "big_endian_kernel.sh: apt knows no busybox source package (a deb-src entry is missing)" >&2
    exit 1
fi
key=$({
    echo "linux-source-6.1 $kernel_version"
    echo "busybox $busybox_version"
    "${cross}gcc" --version | head -1
    cat "$here/malta-be.config" "$here/busybox.config" "$here/modscope_test_i2c.c" "$here/Kbuild" "$0"
} | sha256sum | cut -c1-16)

cache_root=${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/modscope/kernel-mips
local_dir=$work/kernel-$key
shared_dir=$cache_root/$key

use() {
    ln -sfn "kernel-$key" "$work/current"
    echo "big-endian kernel $(cat "$local_dir/release"), busybox $busybox_version: $1"
}
if [ -f "$local_dir/.complete" ]; then
    use "cached in the build tree"
    exit 0
fi
if [ -f "$shared_dir/.complete" ]; then
    rm -rf "$local_dir"
    cp -a "$shared_dir" "$local_dir"
    use "cached in $cache_root"
    exit 0
fi

started=$(date +%s)
jobs=$(nproc)
scratch=$work/kernel-build
rm -rf "$scratch" "$local_dir" "$local_dir.new"
mkdir -p "$scratch" "$local_dir.new"

# Every line of a configuration fragment, set or not set, as the
# configuration kept it: a fragment that no longer says what is built fails
# here rather than as a guest without its driver.
check_fragment() { # fragment config what
    grep -E '^(CONFIG_|# CONFIG_.* is not set$)' "$1" | while IFS= read -r line; do
        grep -qxF "$line" "$2" || {
            echo "big_endian_kernel.sh: the $3 configuration did not keep $line" >&2
            exit 1
        }
    done
}

# ---- the kernel, from tinyconfig and the fragment ------------------------------
# Decompressed on every core, and without what a MIPS build never reads:
# the other architectures' sources and device trees, the documentation
# below its Kconfig, and the generated register headers of AMD's GPUs.
# Configuration reads every Kconfig file, other architectures' included.
top=linux-source-6.1
xz -T"$jobs" -dc /usr/src/linux-source-6.1.tar.xz | tar -x -C "$scratch" \
    --exclude="$top/Documentation/*/*" --exclude="$top/drivers/gpu/drm/amd/include/asic_reg" \
    $(for a in alpha arc arm arm64 csky hexagon ia64 loongarch m68k microblaze nios2 openrisc parisc \
        powerpc riscv s390 sh sparc um x86 xtensa; do
        echo "--exclude=$top/arch/$a/*.[chS] --exclude=$top/arch/$a/*.dts* --exclude=$top/arch/$a/*.tbl"
    done)
tree=$scratch/$top
make -s -C "$tree" ARCH=mips CROSS_COMPILE=$cross tinyconfig >/dev/null
"$tree/scripts/kconfig/merge_config.sh" -m -O "$tree" "$tree/.config" "$here/malta-be.config" >/dev/null 2>&1
make -s -C "$tree" ARCH=mips CROSS_COMPILE=$cross olddefconfig >/dev/null 2>&1
check_fragment "$here/malta-be.config" "$tree/.config" kernel
make -s -C "$tree" ARCH=mips CROSS_COMPILE=$cross -j"$jobs" vmlinux modules >"$scratch/kernel.log" 2>&1 || {
    tail -40 "$scratch/kernel.log"
    echo "big_endian_kernel.sh: the kernel did not build" >&2
    exit 1
}
release=$(make -s -C "$tree" ARCH=mips kernelrelease)
make -s -C "$tree" ARCH=mips CROSS_COMPILE=$cross INSTALL_MOD_PATH="$local_dir.new" \
    DEPMOD=true modules_install >/dev/null
rm -f "$local_dir.new/lib/modules/$release/build" "$local_dir.new/lib/modules/$release/source"
cp "$tree/vmlinux" "$local_dir.new/vmlinux"
"${cross}strip" --strip-debug "$local_dir.new/vmlinux"
echo "$release" >"$local_dir.new/release"

# The test adapter, against the same tree.
mkdir -p "$scratch/kmod"
cp "$here/modscope_test_i2c.c" "$here/Kbuild" "$scratch/kmod/"
make -s -C "$tree" ARCH=mips CROSS_COMPILE=$cross M="$scratch/kmod" modules >"$scratch/kmod.log" 2>&1 || {
    cat "$scratch/kmod.log"
    echo "big_endian_kernel.sh: the test adapter did not build" >&2
    exit 1
}
cp "$scratch/kmod/modscope_test_i2c.ko" "$local_dir.new/"

# ---- busybox, static, from Debian's source package -------------------------------
(cd "$scratch" && apt-get source -qq "busybox=$busybox_version" </dev/null 2>&1 |
    grep -v 'unsandboxed\|^dpkg-source: info' || true)
bb=$(find "$scratch" -maxdepth 1 -type d -name 'busybox-*' | head -1)
[ -n "$bb" ] || { echo "big_endian_kernel.sh: apt-get source busybox gave no tree" >&2; exit 1; }
# allnoconfig, then the fragment's lines in place of allnoconfig's own, and
# busybox's defaults for whatever they make visible.
mkdir -p "$scratch/busybox-out"
bbconfig=$scratch/busybox-out/.config
make -s -C "$bb" O="$scratch/busybox-out" ARCH=mips CROSS_COMPILE=$cross allnoconfig </dev/null >/dev/null 2>&1
grep '^CONFIG_' "$here/busybox.config" | sed 's/=.*//' >"$scratch/busybox-keys"
{ grep -v -w -F -f "$scratch/busybox-keys" "$bbconfig"; grep '^CONFIG_' "$here/busybox.config"; } >"$bbconfig.new"
mv "$bbconfig.new" "$bbconfig"
yes "" | make -s -C "$bb" O="$scratch/busybox-out" ARCH=mips CROSS_COMPILE=$cross oldconfig >/dev/null 2>&1
check_fragment "$here/busybox.config" "$bbconfig" busybox
make -s -C "$bb" O="$scratch/busybox-out" ARCH=mips CROSS_COMPILE=$cross -j"$jobs" busybox \
    >"$scratch/busybox.log" 2>&1 || {
    tail -40 "$scratch/busybox.log"
    echo "big_endian_kernel.sh: busybox did not build" >&2
    exit 1
}
cp "$scratch/busybox-out/busybox" "$local_dir.new/busybox"

rm -rf "$scratch"
touch "$local_dir.new/.complete"
mv "$local_dir.new" "$local_dir"
# Older keys are of sources or recipes no longer in use.
for old in "$work"/kernel-*; do
    [ "$old" = "$local_dir" ] || [ "$old" = "$work/kernel-build" ] || rm -rf "$old"
done
mkdir -p "$cache_root"
find "$cache_root" -mindepth 1 -maxdepth 1 ! -name "$key" -exec rm -rf {} +
cp -a "$local_dir" "$shared_dir.new" && mv "$shared_dir.new" "$shared_dir" ||
    echo "big_endian_kernel.sh: could not keep a copy in $cache_root" >&2
use "built in $(($(date +%s) - started)) s with $jobs jobs"
