#!/usr/bin/env bash
# Runs one libFuzzer target over its seed corpus for a while:
#   bash scripts/fuzz.sh TARGET [SECONDS] [extra libFuzzer flags...]
# Builds the clang fuzz flavour in build/fuzz first. New inputs go to build/fuzz/corpus/TARGET so the
# seeds in the repository stay small; crashes land in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target name, for example actions}
seconds=${2:-60}
shift $(( $# > 1 ? 2 : 1 ))
build=${LUMIQ_FUZZ_BUILD:-build/fuzz}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIQ_FUZZ=ON \
    -DLUMIQ_TESTS=OFF -DLUMIQ_BENCH=OFF -DLUMIQ_DESKTOP=OFF
fi
cmake --build "$build" --parallel "$(nproc)" --target "fuzz_$target"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
mkdir -p "$build/corpus/$target" "$build/findings"
seeds=()
[ -d "fuzz/corpus/$target" ] && seeds+=("fuzz/corpus/$target")
# A unit may run a whole action budget under the sanitizers: allow it 30 s before calling it a hang.
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -artifact_prefix="$build/findings/$target-" \
  "$@" "$build/corpus/$target" "${seeds[@]}"
