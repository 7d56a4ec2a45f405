#!/bin/sh
# Installs everything the build, the tests and the demo need on a minimal
# Debian, the build program (Ninja) and the compiler cache included: apt
# installs no recommended packages here. Idempotent, quick when all is present,
# and safe to run again after an interrupted install. Runs as root, or through sudo when available.
set -eu

packages="g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 wine wine32:i386
          xvfb xauth cmake ninja-build ccache googletest fonts-wine fonts-wqy-microhei python3-pil xdotool
          imagemagick osslsigncode nsis locales openssl lld llvm"
# The skin artwork's generator (tools/skin/generate.py) also needs the CJK
# fonts; the build embeds the committed pictures, so only "--art" asks for them.
[ "${1:-}" = "--art" ] && packages="$packages fonts-noto-cjk"

missing=""
for p in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing$missing"
case " $(dpkg --print-foreign-architectures) " in
    *" i386 "*) ;;
    *) $sudo dpkg --add-architecture i386 ;;
esac
quiet="env DEBIAN_FRONTEND=noninteractive"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# An install cut short leaves dpkg half done, which blocks every later one.
if ! { $sudo $quiet dpkg --configure -a && $sudo apt-get update -qq &&
       $sudo $quiet apt-get install -y -qq --no-install-recommends $missing; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "setup: installing the packages failed" >&2
    exit 1
fi
