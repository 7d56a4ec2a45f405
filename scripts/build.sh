#!/bin/sh
# Installs what is missing, then configures and builds the client and its tests
# into build/ (Ninja).
# A configure that failed or was interrupted leaves no stamp behind, so the next
# run configures again from a clean cache instead of building on a broken one.
# PORTICO_WERROR=ON (as CI sets it) makes compiler warnings errors.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
stamp="$build/.configured"

"$root/scripts/setup.sh"

if [ ! -f "$stamp" ] || [ ! -f "$build/build.ninja" ]; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    mkdir -p "$build"
    if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
               -DCMAKE_BUILD_TYPE=Release >"$build/configure.log" 2>&1; then
        cat "$build/configure.log" >&2
        echo "build: configuring failed (log: $build/configure.log)" >&2
        exit 1
    fi
    touch "$stamp"
fi
if [ -n "${PORTICO_WERROR:-}" ]; then
    cmake -DPORTICO_WERROR="$PORTICO_WERROR" "$build" >"$build/configure.log" 2>&1 ||
        { cat "$build/configure.log" >&2; exit 1; }
fi
cmake --build "$build" "$@"
