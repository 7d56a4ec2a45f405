#!/bin/sh
# Builds and runs the benchmarks under Wine, each with a platform simulator of
# its own, and prints their figures. Without a display they run on a virtual one
# of the size the figures were taken on. Arguments name the benchmarks to run
# (all of them by default); PORTICO_BENCH_DPI runs them at that DPI (LogPixels),
# on a virtual display as much larger.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/one-at-a-time.sh"
hold_checkout bench.sh
"$root/scripts/setup.sh"
dpi=${PORTICO_BENCH_DPI:-96}
case $dpi in
    ''|*[!0-9]*) echo "bench: PORTICO_BENCH_DPI is a number of dots per inch, such as 144" >&2; exit 2 ;;
esac
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 $(((1600 * dpi + 48) / 96))x$(((900 * dpi + 48) / 96))x24" "$0" "$@"
fi
require_display bench.sh
"$root/scripts/build.sh" --target download_bench paint_bench startup_bench repetition_bench footprint_bench hostile_stat_bench
prefix="$root/build/wineprefix"
. "$root/scripts/wine-env.sh"
make_prefix
# What may outlive this script leaves the checkout's lock (descriptor 9) behind.
wineserver -p 9>&-
# Wine reads the screen's DPI from LogPixels when a program starts; the tests'
# prefix gets its own value back at the end.
set_dpi() {
    if [ "$1" -eq 96 ]; then
        wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 9>&- || true
    else
        wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 9>&-
    fi
}
set_dpi "$dpi"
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
# The download benchmark reads wineserver's processor time from /proc.
for pid in $(pgrep -x 'wineserver(32|64)?' || true); do
    if tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        export PORTICO_WINESERVER_PID=$pid
    fi
done
rc=0
benches=${*:-startup_bench paint_bench download_bench repetition_bench footprint_bench hostile_stat_bench}
for bench in $benches; do
    PORTICO_TEST_TIMEOUT=600 "$root/build/run-test.sh" "$root/build/bin/$bench.exe" || rc=1
done
set_dpi 96
wineserver -k
exit $rc
