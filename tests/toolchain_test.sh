#!/bin/sh
# The project's toolchain files keep the flags that make their target
# whatever flags a packager adds: the 64-bit offsets and times that
# Buildroot and Yocto give every 32-bit target, on the command line or from
# a toolchain file of their own that includes this project's. A toolchain
# file that replaces them stops configure; flags that change the target
# anyway stop the build, which then leaves no program behind.
# Usage: toolchain_test.sh SOURCE_DIR SYSROOTS (holding mips-sf, mipsel-sf)
set -eu
src=$1 sysroots=$2
. "$(dirname "$0")/checks.sh"
time64="-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64"

# build NAME DIR ARGUMENTS...: configure and build both programs in DIR;
# the output is in DIR.log.
build() {
    name=$1 dir=$2
    shift 2
    { cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=MinSizeRel "$@" &&
        cmake --build "$dir" -j"$(nproc)"; } >"$dir.log" 2>&1
}

# is DIR ARCH LOADER LIBRARIES FLOAT: both programs are what a router of
# that kind runs.
is() {
    dir=$1 arch=$2 loader=$3 libraries=$4 float=$5
    for program in modscope-generic modreport modscope-metrics; do
        file=$dir/$program
        got=$("$arch-linux-gnu-readelf" -lW "$file" | sed -n 's/.*program interpreter: \(.*\)]/\1/p')
        [ "$got" = "$loader" ] || { echo "$program: loader '$got', not $loader"; return 1; }
        got=$("$arch-linux-gnu-readelf" -dW "$file" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' |
            sort | tr '\n' ' ')
        case " $libraries " in *" $got"*) ;; *) echo "$program: needs $got"; return 1 ;; esac
        got=$("$arch-linux-gnu-readelf" -AW "$file" | sed -n 's/.*Tag_GNU_MIPS_ABI_FP: //p')
        case $got in "$float"*) ;; *) echo "$program: floating point '$got'"; return 1 ;; esac
    done
}

for arch in mips mipsel; do
    dir=$scratch/$arch-glibc
    build "$arch glibc" "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$arch-linux-gnu.cmake" \
        -DCMAKE_CXX_FLAGS="$time64" && why=$(is "$dir" $arch /lib/ld.so.1 "libc.so.6 libm.so.6" "Hard float") &&
        pass "$arch glibc with 64-bit offsets and times: hard-float glibc programs" ||
        fail "$arch glibc with 64-bit offsets and times: ${why:-$(tail -5 "$dir.log")}"

    dir=$scratch/$arch-sf
    sf="-DCMAKE_TOOLCHAIN_FILE=$src/cmake/$arch-sf-linux-musl.cmake -DMODSCOPE_MUSL_SYSROOT=$sysroots/$arch-sf"
    # shellcheck disable=SC2086 # $sf is two arguments
    build "$arch-sf" "$dir" $sf -DCMAKE_C_FLAGS="$time64" -DCMAKE_CXX_FLAGS="$time64" &&
        why=$(is "$dir" $arch "/lib/ld-musl-$arch-sf.so.1" libc.so "Soft float") &&
        grep -q "^CMAKE_CXX_FLAGS:STRING=-specs=.*-msoft-float.* $time64\$" "$dir/CMakeCache.txt" &&
        pass "$arch-sf with 64-bit offsets and times: soft-float musl programs" ||
        fail "$arch-sf with 64-bit offsets and times: ${why:-$(tail -5 "$dir.log")}"
done

# A Buildroot-style toolchain file: this project's, then flags of its own,
# into the cache as Buildroot's does, or over it.
dir=$scratch/buildroot
cat >"$dir.cmake" <<EOF
include($src/cmake/mipsel-sf-linux-musl.cmake)
set(CMAKE_C_FLAGS "-Os -pipe $time64" CACHE STRING "Buildroot CFLAGS")
set(CMAKE_CXX_FLAGS "-Os -pipe $time64" CACHE STRING "Buildroot CXXFLAGS")
EOF
build "Buildroot-style" "$dir" -DCMAKE_TOOLCHAIN_FILE="$dir.cmake" -DMODSCOPE_MUSL_SYSROOT="$sysroots/mipsel-sf" &&
    why=$(is "$dir" mipsel /lib/ld-musl-mipsel-sf.so.1 libc.so "Soft float") &&
    pass "a toolchain file that includes mipsel-sf and adds its flags: soft-float musl programs" ||
    fail "Buildroot-style toolchain file: ${why:-$(tail -5 "$dir.log")}"

dir=$scratch/replaced
cat >"$dir.cmake" <<EOF
include($src/cmake/mipsel-sf-linux-musl.cmake)
set(CMAKE_CXX_FLAGS "-Os -pipe")
EOF
if build "replaced" "$dir" -DCMAKE_TOOLCHAIN_FILE="$dir.cmake" -DMODSCOPE_MUSL_SYSROOT="$sysroots/mipsel-sf"; then
    fail "a toolchain file that replaces the flags builds"
elif tr -s ' \n' '  ' <"$dir.log" | grep -q "CMake Error.*CMAKE_CXX_FLAGS ('-Os -pipe') does not hold the flags that make the target" &&
    [ ! -e "$dir/Makefile" ]; then
    pass "a toolchain file that replaces the flags stops configure, and says why"
else
    fail "replaced flags: $(tail -8 "$dir.log")"
fi

dir=$scratch/glibc-loader
if build "glibc loader" "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mipsel-sf-linux-musl.cmake" \
    -DMODSCOPE_MUSL_SYSROOT="$sysroots/mipsel-sf" -DCMAKE_EXE_LINKER_FLAGS=-Wl,-dynamic-linker,/lib/ld.so.1; then
    fail "a program with glibc's loader from the musl toolchain builds"
elif tr -s ' \n' '  ' <"$dir.log" |
    grep -Eq "(modreport|modscope-generic) is not what $src/cmake/mipsel-sf-linux-musl.cmake builds: its loader is '/lib/ld.so.1', not /lib/ld-musl-mipsel-sf.so.1" &&
    [ ! -e "$dir/modreport" ] && [ ! -e "$dir/modscope-generic" ]; then
    pass "a program that is not the toolchain's stops the build, and is not left behind"
else
    fail "glibc loader: $(ls "$dir"): $(tail -8 "$dir.log")"
fi

finish
