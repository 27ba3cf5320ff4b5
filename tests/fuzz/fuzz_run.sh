#!/bin/sh
# Runs one libFuzzer target for a bounded time on a working corpus seeded
# from the committed seeds and regression inputs. A crash, a sanitizer
# report or a leak fails the run; the input that caused it is kept and
# named, to be committed under tests/fuzz/regression/TARGET/ with its fix.
# Usage: fuzz_run.sh SOURCE_DIR FUZZER WORK_DIR TARGET [SECONDS]
set -eu
src=$1 fuzzer=$2 work=$3 target=$4 seconds=${5:-${MODSCOPE_FUZZ_SECONDS:-20}}
corpus=$work/corpus-$target
artifacts=$work/artifacts-$target/
mkdir -p "$corpus" "$artifacts"
# The bundled samples and the golden dump seed the image loader and the
# decoders, beside each target's own seeds and regression inputs.
shared=
case $target in
image) shared="$src/samples/*.bin $src/samples/*.i2cdump $src/tests/golden/*.dump" ;;
decoders) shared="$src/samples/*.bin" ;;
esac
for input in $shared "$src/tests/fuzz/seeds/$target"/* "$src/tests/fuzz/regression/$target"/*; do
    [ ! -f "$input" ] || cp "$input" "$corpus/"
done
dictionary=
[ ! -f "$src/tests/fuzz/$target.dict" ] || dictionary=-dict=$src/tests/fuzz/$target.dict
status=0
# shellcheck disable=SC2086
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts" \
    -max_len=4096 $dictionary "$corpus" >"$work/$target.log" 2>&1 || status=$?
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
    "$work/$target.log" || true
if [ "$status" != 0 ]; then
    tail -40 "$work/$target.log"
    for input in "$artifacts"*; do
        [ -e "$input" ] && echo "FAIL: $target: $input; add it to tests/fuzz/regression/$target/ with the fix"
    done
    exit 1
fi
echo "ok: $target fuzzed for $seconds s"
