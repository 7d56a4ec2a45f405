#!/bin/sh
# Makes an import library whose imports the LLVM linker can load on first use
# (--delayload): the functions of the mingw-w64 import library LIB, for the
# system DLL named DLL, written by llvm-dlltool to OUT.
# Usage: delay-import-lib.sh NM DLLTOOL LIB DLL OUT
set -eu
nm=$1 dlltool=$2 lib=$3 dll=$4 out=$5
def="$out.def"
{
    echo "LIBRARY $dll"
    echo "EXPORTS"
    # __imp__Name@8 is the stdcall function Name; -k imports it by its plain name.
    "$nm" "$lib" | sed -n 's/^[0-9a-fA-F]* I __imp__//p' | sort -u
} >"$def"
"$dlltool" -m i386 -k -d "$def" -l "$out"
