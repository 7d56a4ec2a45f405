#!/bin/sh
# Signs one Windows executable in place with the distributor's code-signing
# certificate: PORTICO_SIGN_CERT and PORTICO_SIGN_KEY (PEM or DER files),
# optionally PORTICO_SIGN_PASS_FILE (a file holding the key's passphrase) and
# PORTICO_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamping service).
set -eu
file=$1
set -- sign -certs "$PORTICO_SIGN_CERT" -key "$PORTICO_SIGN_KEY" -h sha256 -n "Tovra铁砧王庭"
if [ -n "${PORTICO_SIGN_PASS_FILE:-}" ]; then set -- "$@" -readpass "$PORTICO_SIGN_PASS_FILE"; fi
if [ -n "${PORTICO_SIGN_TIMESTAMP_URL:-}" ]; then set -- "$@" -ts "$PORTICO_SIGN_TIMESTAMP_URL"; fi
osslsigncode "$@" -in "$file" -out "$file.signing" >/dev/null
mv -f "$file.signing" "$file"
