#!/bin/sh
# Builds and runs the benchmarks under Wine, each with a platform simulator of
# its own, and prints their figures. Without a display they run on a virtual one
# of the size the figures were taken on.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --target download_bench paint_bench startup_bench repetition_bench footprint_bench
prefix="$root/build/wineprefix"
. "$root/scripts/wine-env.sh"
make_prefix
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x900x24" "$0" "$@"
fi
wineserver -p
rc=0
for bench in startup_bench paint_bench download_bench repetition_bench footprint_bench; do
    PORTICO_TEST_TIMEOUT=600 "$root/build/run-test.sh" "$root/build/bin/$bench.exe" || rc=1
done
wineserver -k
exit $rc
