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

install_missing cmake make g++ libseccomp-dev libgtest-dev i2c-tools binutils \
    g++-mips-linux-gnu g++-mipsel-linux-gnu qemu-user \
    linux-libc-dev-mips-cross linux-libc-dev-mipsel-cross glibc-source dpkg-dev \
    qemu-system-mips cpio kmod clang-14 libclang-rt-14-dev groff-base xz-utils \
    linux-source-6.1 flex bison bc libc6-dev-mips-cross libcap2-bin \
    prometheus prometheus-node-exporter curl
# Source packages are fetched by tests that run at once: apt learns of them
# here, before any of them.
ensure_deb_src test.sh
started=$(date +%s)
# The big-endian kernel of the real-kernel tier is the longest chain of the
# run (its build, then the tier): it starts now, beside the build, and the
# suite's own build of it waits for this one and finds it done.
mkdir -p "$build/kernel-tier-mips"
setsid sh tests/kernel/big_endian_kernel.sh . "$build/kernel-tier-mips/kernel" \
    >"$build/kernel-tier-mips/early.log" 2>&1 &
kernel=$!
trap '[ -z "$kernel" ] || kill -- "-$kernel" 2>/dev/null || true' EXIT
cmake -S . -B "$build" -DMODSCOPE_MIPS_TESTS=ON -DMODSCOPE_MUSL_TESTS=ON -DMODSCOPE_KERNEL_TESTS=ON \
    -DMODSCOPE_SANITIZER_TESTS=ON -DMODSCOPE_FUZZ_TESTS=ON -DMODSCOPE_OTHER_NODE_TESTS=ON \
    -DMODSCOPE_MONITORING_TESTS=ON \
    -DMODSCOPE_FUZZ_SECONDS="${MODSCOPE_FUZZ_SECONDS:-20}"
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
echo "test.sh: built in $(($(date +%s) - started)) s"
cd "$build"
status=0
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" || status=$?
# Its outcome is the kernel-mips-build test's.
wait "$kernel" 2>/dev/null || true
kernel=
echo "test.sh: built and tested in $(($(date +%s) - started)) s"
exit "$status"
