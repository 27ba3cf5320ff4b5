#!/bin/sh
# One of the suite's builds of the programs, made at test time because it
# needs what a test made first (the musl builds: the C run times of
# firmware.sh's first run). Its output is kept beside it and shown when
# it fails.
# Usage: side_build.sh CMAKE SOURCE_DIR BUILD_DIR CMAKE_ARGUMENTS...
set -eu
cmake=$1 src=$2 dir=$3
shift 3
mkdir -p "$dir"
# Configured afresh each time: a toolchain file reads the sysroot it is
# given at the first configure only, and the C run time is new each run.
rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
"$cmake" -S "$src" -B "$dir" "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; echo "side_build.sh: configuring $dir failed" >&2; exit 1; }
"$cmake" --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$dir.build.log" 2>&1 ||
    { tail -40 "$dir.build.log"; echo "side_build.sh: building $dir failed" >&2; exit 1; }
echo "built $dir"
