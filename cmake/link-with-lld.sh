#!/bin/sh
# The link rule's launcher for the executables that load some DLLs on first
# use: the GNU linker cannot make delay imports, so the compiler driver is asked
# (-###) what it would run and its linker's arguments go to ld.lld instead,
# without the GNU linker's LTO plugin (nothing is built with LTO).
# Usage: link-with-lld.sh LD_LLD COMPILER ARGS...
set -eu
lld=$1
shift
line=$("$@" -### 2>&1 | grep 'collect2' | tail -n 1)
[ -n "$line" ] || { echo "link-with-lld: the compiler did not say how it links" >&2; exit 1; }
eval "set -- $line"
shift  # collect2 itself
for arg; do
    shift
    case $arg in
        -plugin|*liblto_plugin*|-plugin-opt=*) ;;
        *) set -- "$@" "$arg" ;;
    esac
done
exec "$lld" "$@"
