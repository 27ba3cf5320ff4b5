#!/bin/sh
# Every combination of MODSCOPE_STATIC, MODSCOPE_EMULATOR and MODSCOPE_TESTS
# that the README documents configures, and the others stop with a message
# that names the combination; so do the defaults of a packager's
# -DMODSCOPE_STATIC=ON on a machine with GoogleTest, and a machine without
# it or without libseccomp.
# Usage: configure_test.sh CMAKE SOURCE_DIR
set -eu
cmake=$1 src=$2
. "$(dirname "$0")/checks.sh"

# configure NAME EXPECTED ARGUMENTS...: EXPECTED is "ok", or the start of
# the message it must stop with.
n=0
configure() {
    name=$1 expected=$2
    shift 2
    n=$((n + 1))
    status=0
    "$cmake" -S "$src" -B "$scratch/$n" "$@" >"$scratch/$n.out" 2>&1 || status=$?
    message=$(tr -s ' \n' '  ' <"$scratch/$n.out")
    if [ "$expected" = ok ]; then
        [ "$status" = 0 ] && grep -q '^-- Generating done' "$scratch/$n.out" && pass "$name configures" ||
            fail "$name: status $status: $(tail -5 "$scratch/$n.out")"
    else
        [ "$status" != 0 ] && case $message in *"CMake Error"*"$expected"*) true ;; *) false ;; esac &&
            pass "$name stops: $expected" || fail "$name: status $status, not '$expected': $message"
    fi
    rm -rf "${scratch:?}/$n"
}

for static in OFF ON; do
    for emulator in OFF ON; do
        for tests in OFF ON; do
            name="STATIC=$static EMULATOR=$emulator TESTS=$tests"
            expected=ok
            if [ $tests = ON ] && [ $static = ON ]; then
                expected="MODSCOPE_TESTS=ON with MODSCOPE_STATIC=ON is not supported"
            elif [ $emulator = ON ] && [ $static = ON ]; then
                expected="MODSCOPE_EMULATOR=ON with MODSCOPE_STATIC=ON is not supported"
            elif [ $tests = ON ] && [ $emulator = OFF ]; then
                expected="MODSCOPE_TESTS=ON with MODSCOPE_EMULATOR=OFF is not supported"
            fi
            configure "$name" "$expected" -DMODSCOPE_STATIC=$static -DMODSCOPE_EMULATOR=$emulator \
                -DMODSCOPE_TESTS=$tests
        done
    done
done
configure "the defaults" ok
configure "STATIC=ON alone" ok -DMODSCOPE_STATIC=ON
configure "TESTS=ON without GoogleTest" ok -DMODSCOPE_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
grep -q 'GoogleTest not found' "$scratch/$n.out" && ! grep -q 'not the tests (-DMODSCOPE_TESTS=ON' "$scratch/$n.out" &&
    pass "without GoogleTest: says the tests are skipped, and why" || fail "without GoogleTest: $(cat "$scratch/$n.out")"
# modsim confines what it runs with libseccomp: without it the defaults
# build the programs alone and say why, and asking for modsim stops.
no_seccomp="-DSECCOMP_LIBRARY=SECCOMP_LIBRARY-NOTFOUND -DSECCOMP_INCLUDE_DIR=SECCOMP_INCLUDE_DIR-NOTFOUND"
# shellcheck disable=SC2086
configure "the defaults without libseccomp" ok $no_seccomp
grep -q 'libseccomp not found (Debian: libseccomp-dev): the programs are built' "$scratch/$n.out" &&
    grep -q 'not the tests nor modsim' "$scratch/$n.out" &&
    pass "without libseccomp: says modsim and the tests are skipped, and why" ||
    fail "without libseccomp: $(cat "$scratch/$n.out")"
# shellcheck disable=SC2086
configure "EMULATOR=ON without libseccomp" "modsim needs libseccomp (Debian: apt-get install libseccomp-dev)" \
    -DMODSCOPE_EMULATOR=ON -DMODSCOPE_TESTS=OFF $no_seccomp
# A cross build has no GoogleTest for its target, whatever this machine has.
if command -v mipsel-linux-gnu-g++ >/dev/null 2>&1; then
    configure "a cross build with TESTS=ON" ok -DMODSCOPE_TESTS=ON \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mipsel-linux-gnu.cmake"
    message=$(tr -s ' \n' '  ' <"$scratch/$n.out")
    case $message in
    *"No GoogleTest for the target of this cross build"*"not the tests (they are built in a native build tree"*)
        case $message in *"libgtest-dev"* | *"-DMODSCOPE_TESTS=ON and"*) fail "cross build: $message" ;;
        *) pass "a cross build says why it builds no tests" ;; esac ;;
    *) fail "cross build: $message" ;;
    esac
fi

# Sanitizers in the build's own flags: the static helpers of the tests are
# built without them, as -static cannot link them.
dir=$scratch/sanitizer
"$cmake" -S "$src" -B "$dir" -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address >"$dir.out" 2>&1 &&
    "$cmake" --build "$dir" --target open_entries_static escape_static >>"$dir.out" 2>&1 &&
    ! nm "$dir/tests/static/escape_static" | grep -q __asan_init &&
    pass "sanitizer flags: configures, and the static helpers build without them" ||
    fail "sanitizer flags: $(tail -5 "$dir.out")"

finish
