#!/bin/sh
# The test command: installs what is missing, builds, and runs the whole suite
# under Wine on a virtual display. ctest's summary is the last thing printed and
# its exit code is the script's.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

prefix="$root/build/wineprefix"
. "$root/scripts/wine-env.sh"
make_prefix

exec xvfb-run -a -s "-screen 0 1600x900x24" "$root/tests/wine/run-suite.sh" "$root/build" "$@"
