#!/bin/sh
# Builds the client and packs it: build/dist/NimboPorticoSetup.exe (installer,
# uninstaller and silent updater in one) and build/dist/app.ini (the version
# file the download host publishes beside it).
#
# Settings (environment), read by installer/make-package.sh:
#   PORTICO_UPGRADE_RANGE   upgraderange of app.ini; empty lets every version upgrade
#   PORTICO_SIGN_CERT       code-signing certificate (PEM or DER)
#   PORTICO_SIGN_KEY        its private key
#   PORTICO_SIGN_PASS_FILE  a file holding the key's passphrase, if it has one
#   PORTICO_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping service, if wanted
# The hosts built into the client are CMake cache settings (see README).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --target NimboPortico PorticoHandoff
exec "$root/installer/make-package.sh" "$root/build" "$root/build/dist"
