#!/bin/sh
# Installs everything the build, the tests and the demo need. Idempotent, and
# quick when all is present. Runs as root, or through sudo when available.
set -eu

packages="g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 wine wine32:i386
          xvfb xauth cmake googletest fonts-wine fonts-wqy-microhei python3-pil xdotool
          imagemagick osslsigncode nsis locales openssl"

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
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
