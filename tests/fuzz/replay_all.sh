#!/bin/sh
# Replays the seed and regression corpora of every fuzz target on one build.
# Usage: replay_all.sh SOURCE_DIR BUILD_DIR [RUNNER...]
set -eu
src=$1 build=$2
shift 2
failures=0
for target in image faults decoders; do
    # The bundled samples and the golden dump are seeds too.
    folders=
    case $target in
    image) folders="$src/samples/*.bin $src/samples/*.i2cdump $src/tests/golden/*.dump" ;;
    decoders) folders="$src/samples/*.bin" ;;
    esac
    for folder in "$src/tests/fuzz/seeds/$target" "$src/tests/fuzz/regression/$target"; do
        [ ! -d "$folder" ] || folders="$folders $folder"
    done
    # shellcheck disable=SC2086
    if "$@" "$build/tests/fuzz/fuzz_replay_$target" $folders; then
        echo "ok: $target"
    else
        echo "FAIL: $target"
        failures=$((failures + 1))
    fi
done
echo "$failures failed"
[ "$failures" = 0 ]
