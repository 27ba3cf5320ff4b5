#!/bin/sh
# Builds both programs and runs them on the bundled 10G SR sample module,
# through the emulated bus: no cage, no module, no root needed to run.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing cmake make g++

cmake -S . -B build-demo -DMODSCOPE_TESTS=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" >/dev/null

sample=samples/sr-10g-lc.bin
run() {
    echo "\$ modsim --a0 $sample -- $*"
    build-demo/modsim --a0 "$sample" -- "build-demo/$@" || echo "(exit status $?)"
    echo
}
run modscope-generic -r
run modscope-generic -d /tmp/modscope-demo.dump
cat /tmp/modscope-demo.dump; echo; echo
echo "\$ modsim --a0 samples/bad-cc-base.bin -- modscope-generic -c   (answering n)"
echo n | build-demo/modsim --a0 samples/bad-cc-base.bin -- build-demo/modscope-generic -c || echo "(exit status $?)"
echo
run modreport
