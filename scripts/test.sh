#!/bin/sh
# The test command: installs what is missing, builds, and runs the whole suite
# under Wine on virtual displays, in shards at once (tests/wine/run-suite.sh).
# Arguments go to ctest (-R REGEX, --stop-on-failure, -N to list). ctest's
# summary is the last thing printed and its exit code is the script's.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/one-at-a-time.sh"
hold_checkout test.sh
"$root/scripts/build.sh"

prefix="$root/build/wineprefix"
. "$root/scripts/wine-env.sh"
make_prefix

exec "$root/tests/wine/run-suite.sh" "$root/build" "$@"
