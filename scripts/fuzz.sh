#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and UBSan, then runs
# each for a while over its seeds, all at once. Findings land in
# build-fuzz/fuzz-artifacts/, logs in build-fuzz/fuzz-logs/.
# Usage: scripts/fuzz.sh [SECONDS [TARGET...]]   (default: 180 seconds, every target)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-180}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(csv compression pak scene dds ifl font inputscript profile gltf sound trialrecords)

# setup.sh installs clang and its runtime with the other packages.
CC=clang CXX=clang++ "$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIM_SANITIZE=ON \
  -DPLIM_FUZZ=ON -DPLIM_TESTS=OFF -DPLIM_BENCH=OFF

export SDL_VIDEODRIVER=offscreen
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/fuzz-corpus/$t"
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$t-" "$build/fuzz-corpus/$t" "$root/fuzz/corpus/$t" \
    >"$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz_${targets[$i]}: $(grep -E 'DONE +cov' "$build/fuzz-logs/${targets[$i]}.log" | tail -1)"
  else
    echo "fuzz_${targets[$i]}: FAILED, see $build/fuzz-logs/${targets[$i]}.log"
    status=1
  fi
done
exit $status
