#!/bin/sh
# The whole test suite: unit tests, then the end-to-end suite against the
# host build, the sanitizer build, the big- and little-endian MIPS glibc
# builds under qemu-user (one of them with 64-bit offsets and times), and
# the soft-float musl router builds on a 24Kc, a core without an FPU; the
# monitoring output under promtool and Debian's node exporter; the
# static router builds and the release command; and the programs of both
# byte orders on a real Malta kernel in qemu-system-mips(el), against the
# emulator: Debian's own little-endian kernel, and a big-endian one built
# (once, then cached) from Debian's linux-source-6.1. The build runs
# CMAKE_BUILD_PARALLEL_LEVEL jobs and CTest CTEST_PARALLEL_LEVEL tests at
# once, each as many as the machine has cores where it is not set.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
build=${BUILD_DIR:-build-test}

# What the big-endian kernel of the real-kernel tier is built with comes
# first: that build is the longest chain of the run (the kernel, then its
# tier), so it starts as soon as it can, beside the rest of the installation
# and the project's build. The suite's own build of it waits for this one
# and finds it done.
started=$(date +%s)
install_missing make g++ g++-mips-linux-gnu libc6-dev-mips-cross linux-source-6.1 flex bison bc xz-utils \
    dpkg-dev
# Source packages are fetched by that build and by tests that run at once:
# apt learns of them here, before any of them.
ensure_deb_src test.sh
mkdir -p "$build/kernel-tier-mips"
setsid sh tests/kernel/big_endian_kernel.sh . "$build/kernel-tier-mips/kernel" \
    >"$build/kernel-tier-mips/early.log" 2>&1 &
kernel=$!
trap '[ -z "$kernel" ] || kill -- "-$kernel" 2>/dev/null || true' EXIT
install_missing cmake make g++ libseccomp-dev libgtest-dev i2c-tools binutils \
    g++-mips-linux-gnu g++-mipsel-linux-gnu qemu-user \
    linux-libc-dev-mips-cross linux-libc-dev-mipsel-cross glibc-source dpkg-dev \
    qemu-system-mips cpio kmod clang-14 libclang-rt-14-dev groff-base xz-utils \
    linux-source-6.1 flex bison bc libc6-dev-mips-cross libcap2-bin \
    prometheus prometheus-node-exporter curl
echo "test.sh: packages installed after $(($(date +%s) - started)) s"
cmake -S . -B "$build" -DMODSCOPE_MIPS_TESTS=ON -DMODSCOPE_MUSL_TESTS=ON -DMODSCOPE_KERNEL_TESTS=ON \
    -DMODSCOPE_SANITIZER_TESTS=ON -DMODSCOPE_FUZZ_TESTS=ON -DMODSCOPE_OTHER_NODE_TESTS=ON \
    -DMODSCOPE_MONITORING_TESTS=ON \
    -DMODSCOPE_FUZZ_SECONDS="${MODSCOPE_FUZZ_SECONDS:-20}"
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
echo "test.sh: built after $(($(date +%s) - started)) s"
cd "$build"
status=0
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" || status=$?
# Its outcome is the kernel-mips-build test's.
wait "$kernel" 2>/dev/null || true
kernel=
echo "test.sh: tested after $(($(date +%s) - started)) s"
exit "$status"
