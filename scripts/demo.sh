#!/bin/sh
# Builds the programs and runs them on the bundled 10G SR sample module,
# and on an externally calibrated 1G LX one, through the emulated bus: no
# cage, no module, no root needed to run; then the exporter on a board with
# three cages, one of them empty. The build runs
# CMAKE_BUILD_PARALLEL_LEVEL jobs at once, or one a core.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing cmake make g++ libseccomp-dev

cmake -S . -B build-demo -DMODSCOPE_TESTS=OFF -DMODSCOPE_EMULATOR=ON >/dev/null
cmake --build build-demo -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null

sample=samples/sr-10g-lc.bin
run() {
    echo "\$ modsim --a0 $sample -- $*"
    build-demo/modsim --a0 "$sample" -- "build-demo/$@" || echo "(exit status $?)"
    echo
}
run modscope-generic -r
# The dump goes into the build tree: a fixed name in /tmp would let anyone
# who plants a link there choose what the demo (often run as root) writes.
run modscope-generic -d "$PWD/build-demo/modscope-demo.dump"
cat build-demo/modscope-demo.dump; echo; echo
echo "\$ modsim --a0 samples/bad-cc-base.bin -- modscope-generic -c   (answering n)"
echo n | build-demo/modsim --a0 samples/bad-cc-base.bin -- build-demo/modscope-generic -c || echo "(exit status $?)"
echo
run modreport
# A module that reports converter counts and the constants that make them
# into units (externally calibrated): both programs print what they mean.
sample=samples/ext-cal-lx.bin
run modscope-generic -m
run modreport
# A board with three cages, each with its network interface: what the
# exporter gives monitoring (the live values and states of both modules,
# less the thresholds and flags it also prints).
echo "\$ modsim --device /dev/i2c-0 --a0 samples/sr-10g-lc.bin --device /dev/i2c-1 --a0 $sample" \
    "--device /dev/i2c-2 --empty -- modscope-metrics /dev/i2c-0=wan /dev/i2c-1=lan1 /dev/i2c-2=lan2" \
    "| grep -v -e threshold -e alarm_flag"
build-demo/modsim --device /dev/i2c-0 --a0 samples/sr-10g-lc.bin --device /dev/i2c-1 --a0 "$sample" \
    --device /dev/i2c-2 --empty -- build-demo/modscope-metrics /dev/i2c-0=wan /dev/i2c-1=lan1 /dev/i2c-2=lan2 |
    grep -v -e threshold -e alarm_flag || echo "(exit status $?)"
