#!/usr/bin/env bash
# Builds Plim under AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, then
# the fuzz targets over their seeds, then the Windows program and its tests under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-sanitize"
# Both builds, the optimised one the game ships as and the sanitizer one, fail on a warning.
"$root/scripts/setup.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DPLIM_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
# LeakSanitizer scans each thread's dynamically loaded TLS; the blocks it tracks by intercepting
# __tls_get_addr can read as garbage for Mesa's threads, and its tracer then crashes at exit
# after the test has passed ("Tracer caught signal 11"). The static TLS is still scanned.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure --parallel "${PLIM_JOBS:-$(nproc)}" --timeout 600
# Every reader of outside data, fuzzed for a few seconds over its seeds (clang, libFuzzer).
CC=clang CXX=clang++ "$root/scripts/setup.sh" "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIM_SANITIZE=ON \
  -DPLIM_FUZZ=ON -DPLIM_TESTS=OFF -DPLIM_BENCH=OFF
ctest --test-dir "$root/build-fuzz" --output-on-failure --parallel "${PLIM_JOBS:-$(nproc)}" --timeout 600
# The Windows program, cross-built with MinGW-w64, and its tests under Wine with a private X
# display: the unit tests that need no pictures, and the same runs of both programs compared.
start=$SECONDS
"$root/scripts/windows.sh"
# Under load a Wine process now and then dies before the test's first line (failed in 0.02 s, no
# output); such a test is run once more, and a test that fails twice fails the run.
"$root/scripts/wine.sh" --session ctest --test-dir "$root/build-windows" --output-on-failure --parallel "${PLIM_JOBS:-$(nproc)}" \
  --timeout 600 --repeat until-pass:2
echo "Windows build and tests: $((SECONDS - start)) s"
