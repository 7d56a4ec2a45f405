#!/bin/sh
# Inside the virtual display: one persistent wineserver for the whole suite (each
# test would otherwise wait seconds for a server to come and go), then ctest.
build=$1; shift
wineserver -p
wine cmd /c exit >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure --timeout 120 "$@"
rc=$?
wineserver -k >/dev/null 2>&1
exit $rc
