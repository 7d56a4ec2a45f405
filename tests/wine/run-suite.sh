#!/bin/sh
# Runs the suite in shards at once. A shard is a Wine prefix, a persistent
# wineserver and a virtual display of its own, so the client one test starts
# (its mutex, its windows, its settings) never meets another test's. ctest runs
# as many tests at once as there are shards, longest first from its own record
# of their times, and each test takes a shard no other holds (run-test.sh).
#
# Expects WINEPREFIX (the test prefix, made) and the Wine environment; the
# arguments after the build folder go to ctest. PORTICO_TEST_SHARDS sets the
# number of shards. By default there are three for each processor this process
# may use, twelve at most: most of a test's time is spent waiting (on the
# simulator, on timeouts, on Wine), and more did not go faster on four
# processors (docs/benchmarks.md).
set -eu
build=$1; shift
base=$WINEPREFIX
processors=$(nproc)
shards=${PORTICO_TEST_SHARDS:-$((processors * 3 < 12 ? processors * 3 : 12))}
case "$shards" in
    ''|*[!0-9]*|0) echo "test: PORTICO_TEST_SHARDS must be a positive number, not '$shards'" >&2; exit 2 ;;
esac
dir="$build/shards"
mkdir -p "$dir"

xservers=""
cleanup() {
    for k in $(seq 0 $((shards - 1))); do
        WINEPREFIX="$dir/$k/wineprefix" wineserver -k >/dev/null 2>&1 || true
    done
    [ -n "$xservers" ] && kill $xservers 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A shard's prefix is a copy of the test prefix, made again whenever that one
# is. The system's DLLs are hard links: nothing writes them, and they are most
# of its 600 MB.
for k in $(seq 0 $((shards - 1))); do
    shard="$dir/$k"
    prefix="$shard/wineprefix"
    if [ ! -f "$prefix/.portico-ready" ] || [ "$prefix/.portico-ready" -ot "$base/.portico-ready" ]; then
        rm -rf "$prefix"
        mkdir -p "$prefix"
        (cd "$base" && tar -cf - --exclude=./wineserver --exclude=./.portico-ready \
                          --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs .) |
            (cd "$prefix" && tar -xf -)
        cp -al "$base/drive_c/windows/system32" "$base/drive_c/windows/winsxs" "$prefix/drive_c/windows/"
        touch "$prefix/.portico-ready"
    fi
    rm -f "$shard/display"
    Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$shard/display" 9>&- >/dev/null 2>&1 &
    xservers="$xservers $!"
done

# One persistent wineserver per prefix (each test would otherwise wait seconds
# for a server to come and go), warmed by one command, all shards at once.
warmups=""
for k in $(seq 0 $((shards - 1))); do
    (
        display_file="$dir/$k/display"
        i=0
        while [ ! -s "$display_file" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
        [ -s "$display_file" ] || { echo "test: the virtual display of shard $k did not start" >&2; exit 1; }
        export WINEPREFIX="$dir/$k/wineprefix"
        export DISPLAY=":$(cat "$display_file")"
        # A server left by a run that was killed knows a display that is gone.
        wineserver -k >/dev/null 2>&1 || true
        wineserver -p 9>&-
        wine cmd /c exit >/dev/null 2>&1 9>&-
    ) &
    warmups="$warmups $!"
done
for job in $warmups; do
    wait "$job" || exit 1
done

echo "test: $shards shards, each a Wine prefix and virtual display of its own (Wine's line \"Could not find Wine Gecko\" is expected, it has no HTML engine here, and is left out)"
rc=0
PORTICO_SHARDS=$shards ctest --test-dir "$build" --output-on-failure --timeout 120 -j "$shards" "$@" || rc=$?
exit $rc
