#!/bin/sh
# Builds and runs the benchmarks under Wine, each with a platform simulator of
# its own, and prints their figures. Without a display they run on a virtual one
# of the size the figures were taken on.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/one-at-a-time.sh"
hold_checkout bench.sh
"$root/scripts/setup.sh"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x900x24" "$0" "$@"
fi
require_display bench.sh
"$root/scripts/build.sh" --target download_bench paint_bench startup_bench repetition_bench footprint_bench hostile_stat_bench
prefix="$root/build/wineprefix"
. "$root/scripts/wine-env.sh"
make_prefix
# What may outlive this script leaves the checkout's lock (descriptor 9) behind.
wineserver -p 9>&-
# Cold starts: the start-up benchmark asks for the system's file cache to be
# dropped by creating a file, which this loop answers (as root only).
drop_request="$root/build/bench-drop-cache"
rm -f "$drop_request"
if [ -w /proc/sys/vm/drop_caches ]; then
    export PORTICO_DROP_CACHE_FILE="Z:$(printf '%s' "$drop_request" | tr / '\\')"
    ( while :; do
        if [ -e "$drop_request" ]; then sync; echo 3 > /proc/sys/vm/drop_caches; rm -f "$drop_request"; fi
        sleep 0.02
      done ) 9>&- &
    dropper=$!
    trap 'kill $dropper 2>/dev/null' EXIT
fi
rc=0
for bench in startup_bench paint_bench download_bench repetition_bench footprint_bench hostile_stat_bench; do
    PORTICO_TEST_TIMEOUT=600 "$root/build/run-test.sh" "$root/build/bin/$bench.exe" || rc=1
done
wineserver -k
exit $rc
