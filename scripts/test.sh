#!/bin/sh
# The whole test suite: unit tests, then the end-to-end suite against the
# host build, the sanitizer build, and the big- and little-endian MIPS
# builds under qemu-user.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing cmake make g++ libgtest-dev i2c-tools binutils \
    g++-mips-linux-gnu g++-mipsel-linux-gnu qemu-user

build=${BUILD_DIR:-build-test}
cmake -S . -B "$build" -DMODSCOPE_MIPS_TESTS=ON -DMODSCOPE_SANITIZER_TESTS=ON
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
