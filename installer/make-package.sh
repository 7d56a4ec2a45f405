#!/bin/sh
# Packs a built client into the installer and writes the version file that the
# download host publishes beside it.
#
#   installer/make-package.sh <build dir> <output dir>
#
# Settings (environment):
#   PORTICO_UPGRADE_RANGE   the version file's upgraderange (default empty: every
#                           installed version may upgrade), e.g. "2000-2999,3000"
#   PORTICO_SIGN_CERT, PORTICO_SIGN_KEY, PORTICO_SIGN_PASS_FILE,
#   PORTICO_SIGN_TIMESTAMP_URL
#                           the code-signing certificate (see installer/sign.sh);
#                           without a certificate and key the package is unsigned
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

version=$(sed -n 's/^#define PORTICO_VERSION_\(MAJOR\|MINOR\|PATCH\|BUILD\) \([0-9]*\)$/\2/p' \
          "$root/res/version.h" | paste -sd.)
case $version in
  *.*.*.*) ;;
  *) echo "make-package: cannot read the version from res/version.h" >&2; exit 1 ;;
esac

# The earlier package goes first: a failure below leaves no package at all,
# never a stale one that looks like this build's.
setup="$out/NimboPorticoSetup.exe"
stage="$out/stage"
rm -rf "$stage" "$setup" "$out/app.ini"
trap 'rc=$?; if [ $rc -ne 0 ]; then rm -rf "$stage" "$setup" "$out/app.ini"; echo "make-package: failed; no package was written" >&2; fi' EXIT

if [ -n "${PORTICO_SIGN_CERT:-}${PORTICO_SIGN_KEY:-}" ] && { [ -z "${PORTICO_SIGN_CERT:-}" ] || [ -z "${PORTICO_SIGN_KEY:-}" ]; }; then
    echo "make-package: PORTICO_SIGN_CERT and PORTICO_SIGN_KEY go together; set both or neither" >&2
    exit 1
fi
set --
if [ -n "${PORTICO_SIGN_CERT:-}" ]; then
    "$here/sign.sh" --check
    set -- "-DSIGN=$here/sign.sh"
    signed=yes
else
    signed=no
fi

mkdir -p "$stage"
cp "$build/bin/NimboPortico.exe" "$build/bin/PorticoHandoff.exe" "$stage/"
if [ $signed = yes ]; then
    "$here/sign.sh" "$stage/NimboPortico.exe"
    "$here/sign.sh" "$stage/PorticoHandoff.exe"
fi

makensis -V2 -INPUTCHARSET UTF8 -NOCD "$@" \
    "-DVERSION=$version" \
    "-DCLIENT_EXE=$stage/NimboPortico.exe" \
    "-DHANDOFF_EXE=$stage/PorticoHandoff.exe" \
    "-DICON=$root/res/icon/game.ico" \
    "-DOUTFILE=$setup" \
    "$here/portico.nsi"
rm -rf "$stage"

printf '[version]\r\ncurrentversion=%s\r\nupgraderange=%s\r\n' "$version" "${PORTICO_UPGRADE_RANGE:-}" \
    >"$out/app.ini"

echo "make-package: $setup ($version) and $out/app.ini"
if [ $signed = no ]; then
    echo "make-package: the package is UNSIGNED (set PORTICO_SIGN_CERT and PORTICO_SIGN_KEY to sign it)." >&2
    echo "make-package: installed clients verify the updater's signature and will refuse to start it." >&2
fi
