#!/bin/sh
# Builds and runs the benchmarks under Wine, each with a platform simulator of
# its own, and prints their figures.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target download_bench paint_bench startup_bench repetition_bench footprint_bench
prefix="$root/build/wineprefix"
. "$root/scripts/wine-env.sh"
make_prefix
for bench in startup_bench paint_bench download_bench repetition_bench footprint_bench; do
    PORTICO_TEST_TIMEOUT=600 "$root/build/run-test.sh" "$root/build/bin/$bench.exe"
done
