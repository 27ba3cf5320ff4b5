#!/bin/sh
# Builds the C run time of a soft-float MIPS32r2 router (o32, -msoft-float,
# as OpenWrt's mips_24kc and mipsel_24kc) into a sysroot:
#   - the soft-float arithmetic routines (__adddf3, __muldf3, __nedf2, ...)
#     from glibc's soft-fp sources, as Debian's glibc-source ships them;
#     Debian's cross libgcc is hard-float, so only its integer helpers
#     (__udivdi3, ...) are linked;
#   - musl from Debian's source package: libc.a, libc.so and the loader
#     /lib/ld-musl-ARCH-sf.so.1;
#   - a gcc specs file that points Debian's cross compiler at them;
#   - musl's COPYRIGHT, the notice its licence asks for beside programs
#     that hold musl.
# Compiles run CMAKE_BUILD_PARALLEL_LEVEL at once, or one a core.
# A sysroot that is complete and built from the same inputs is reused.
#
# Usage: musl-sysroot.sh mips|mipsel SYSROOT [SOURCE_CACHE]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packages.sh"
arch=$1
sysroot=$2
sources=${3:-$(dirname "$sysroot")/sources}
case $arch in
mips | mipsel) triple=$arch-linux-gnu ;;
*) echo "musl-sysroot.sh: no such target: $arch" >&2; exit 2 ;;
esac
loader=ld-musl-$arch-sf.so.1
cflags="-msoft-float -march=mips32r2 -mabi=32"

# The compiler driver's view of the sysroot: gcc and g++ compile against
# musl's headers alone (no glibc, no libstdc++ headers) and link musl's
# start files and libraries, the soft-float routines ahead of libgcc so that
# none of its hard-float ones is taken. The paths in it are where the
# sysroot lies now.
write_specs() {
    cat >"$sysroot/lib/musl-gcc.specs.$$" <<SPECS
%rename cpp_options old_cpp_options

*cpp_options:
-nostdinc -isystem $sysroot/include -isystem include%s %(old_cpp_options)

*cc1:
%(cc1_cpu) -nostdinc -isystem $sysroot/include -isystem include%s

*link_libgcc:
-L$sysroot/lib -L .%s

*libgcc:
$sysroot/lib/libsoftfp.a libgcc.a%s

*startfile:
%{!shared: %{static:$sysroot/lib/crt1.o;pie:$sysroot/lib/Scrt1.o;:$sysroot/lib/crt1.o}} $sysroot/lib/crti.o

*endfile:
$sysroot/lib/crtn.o

*link:
-dynamic-linker /lib/$loader -nostdlib %{shared:-shared} %{static:-static} %{rdynamic:-export-dynamic}

SPECS
    # Whole or not at all: a compiler may be reading the old one.
    mv "$sysroot/lib/musl-gcc.specs.$$" "$sysroot/lib/musl-gcc.specs"
}

# The marker holds what the sysroot was built from and where it lies. A
# sysroot that was moved (its build tree renamed, copied to another
# machine) is reused: only the specs file names its place.
inputs=$(cat "$0" "$here"/softfp/* | md5sum | cut -d' ' -f1)
mkdir -p "$(dirname "$sysroot")"
sysroot=$(cd "$(dirname "$sysroot")" && pwd)/$(basename "$sysroot")
if [ -f "$sysroot/.complete" ] && [ "$(head -1 "$sysroot/.complete")" = "$inputs" ]; then
    if [ "$(sed -n 2p "$sysroot/.complete")" != "$sysroot" ]; then
        write_specs
        printf '%s\n%s\n' "$inputs" "$sysroot" >"$sysroot/.complete"
    fi
    exit 0
fi
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
mkdir -p "$sources"
sources=$(cd "$sources" && pwd)

# ---- upstream sources, from Debian's archive --------------------------------

musl_src=$(ls -d "$sources"/musl-*/ 2>/dev/null | head -1)
if [ -z "$musl_src" ] || [ ! -x "$musl_src/configure" ]; then
    ensure_deb_src musl-sysroot.sh
    # Fetched aside and moved in whole: a fetch cut short leaves nothing
    # that looks like a source tree.
    rm -rf "$sources/fetch.$$" && mkdir "$sources/fetch.$$"
    (cd "$sources/fetch.$$" && apt-get source -qq musl </dev/null)
    fetched=$(ls -d "$sources/fetch.$$"/musl-*/ | head -1)
    mv "$fetched" "$sources/" && rm -rf "$sources/fetch.$$"
    musl_src=$(ls -d "$sources"/musl-*/ | head -1)
fi

glibc_src=$sources/glibc
if [ ! -f "$glibc_src/soft-fp/soft-fp.h" ]; then
    tarball=$(ls /usr/src/glibc/glibc-*.tar.xz 2>/dev/null | head -1)
    if [ -z "$tarball" ]; then
        echo "musl-sysroot.sh: glibc's sources are missing (apt-get install glibc-source)" >&2
        exit 1
    fi
    rm -rf "$glibc_src" && mkdir -p "$glibc_src"
    top=$(basename "$tarball" .tar.xz)
    tar -xJf "$tarball" -C "$glibc_src" --strip-components=1 \
        "$top/soft-fp" "$top/sysdeps/mips/mips32/sfp-machine.h"
fi

rm -rf "$sysroot"
work=$sysroot.work
rm -rf "$work"
mkdir -p "$work/softfp" "$sysroot/lib"

# ---- soft-float arithmetic ----------------------------------------------------

# Single and double precision, and their conversions to and from 32- and
# 64-bit integers: all that o32 C code can ask for. (No quad or half
# precision: long double is double on MIPS32.)
routines="adddf3 addsf3 subdf3 subsf3 muldf3 mulsf3 divdf3 divsf3 negdf2 negsf2
    eqdf2 eqsf2 gedf2 gesf2 ledf2 lesf2 unorddf2 unordsf2 extendsfdf2 truncdfsf2
    fixdfsi fixsfsi fixdfdi fixsfdi fixunsdfsi fixunssfsi fixunsdfdi fixunssfdi
    floatsidf floatsisf floatdidf floatdisf floatunsidf floatunsisf floatundidf floatundisf"
# shellcheck disable=SC2086
printf '%s\n' $routines | xargs -P "$jobs" -I@ $triple-gcc $cflags -Os -fPIC -I"$here/softfp" \
    -I"$glibc_src/sysdeps/mips" -I"$glibc_src/soft-fp" -c "$glibc_src/soft-fp/@.c" -o "$work/softfp/@.o" || true
$triple-gcc $cflags -Os -fPIC -c "$here/softfp/complex-mul.c" -o "$work/softfp/complex-mul.o" || true
for routine in $routines complex-mul; do
    [ -f "$work/softfp/$routine.o" ] || { echo "musl-sysroot.sh: $routine.c did not compile" >&2; exit 1; }
done
$triple-ar rcs "$sysroot/lib/libsoftfp.a" "$work"/softfp/*.o

# ---- musl -----------------------------------------------------------------------

libgcc=$($triple-gcc -print-libgcc-file-name)
mkdir -p "$work/musl"
(cd "$work/musl" &&
    CC="$triple-gcc $cflags" CFLAGS="-Os" "$musl_src/configure" --target=$triple \
        --prefix=/ --syslibdir=/lib --disable-wrapper \
        LIBCC="$sysroot/lib/libsoftfp.a $libgcc" >configure.log &&
    make -j"$jobs" >make.log 2>&1 &&
    make DESTDIR="$sysroot" install >install.log 2>&1) || {
    echo "musl-sysroot.sh: building musl failed; see $work/musl/*.log" >&2
    exit 1
}
# The installed loader is an absolute link to /lib/libc.so; relative, the
# sysroot works where it lies (qemu-user -L, a firmware image).
rm -f "$sysroot/lib/$loader"
ln -s libc.so "$sysroot/lib/$loader"
[ -f "$sysroot/lib/libc.a" ] && [ -f "$sysroot/lib/libc.so" ] || {
    echo "musl-sysroot.sh: musl installed no libc" >&2
    exit 1
}
cp "$musl_src/COPYRIGHT" "$sysroot/COPYRIGHT" || {
    echo "musl-sysroot.sh: $musl_src has no COPYRIGHT" >&2
    exit 1
}

# The kernel's UAPI headers (linux/i2c-dev.h and what it includes), from
# Debian's linux-libc-dev for the target, as a router toolchain has them.
kernel_headers=/usr/$triple/include
[ -f "$kernel_headers/linux/i2c-dev.h" ] || {
    echo "musl-sysroot.sh: $kernel_headers/linux is missing (apt-get install linux-libc-dev-$arch-cross)" >&2
    exit 1
}
cp -R "$kernel_headers/linux" "$kernel_headers/asm" "$kernel_headers/asm-generic" "$sysroot/include/"

# ---- the compiler driver's view of the sysroot ----------------------------------

write_specs
rm -rf "$work"
printf '%s\n%s\n' "$inputs" "$sysroot" >"$sysroot/.complete"
