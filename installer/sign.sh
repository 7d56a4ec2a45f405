#!/bin/sh
# Signs one Windows executable in place with the distributor's code-signing
# certificate: PORTICO_SIGN_CERT and PORTICO_SIGN_KEY (PEM or DER files),
# optionally PORTICO_SIGN_PASS_FILE (a file holding the key's passphrase) and
# PORTICO_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamping service).
#
#   sign.sh FILE     signs FILE
#   sign.sh --check  only says whether the certificate and key can sign:
#                    which file is missing or unreadable, or which is not what
#                    it should be
set -eu
fail() { echo "sign: $*" >&2; exit 1; }

for setting in PORTICO_SIGN_CERT PORTICO_SIGN_KEY PORTICO_SIGN_PASS_FILE; do
    eval "path=\${$setting:-}"
    [ -z "$path" ] && [ $setting = PORTICO_SIGN_PASS_FILE ] && continue
    [ -f "$path" ] && [ -r "$path" ] || fail "$setting=$path: no such readable file"
done
pass=""
[ -n "${PORTICO_SIGN_PASS_FILE:-}" ] && pass="file:$PORTICO_SIGN_PASS_FILE"

if [ "$1" = --check ]; then
    cert_key=$(openssl x509 -in "$PORTICO_SIGN_CERT" -noout -pubkey 2>/dev/null ||
               openssl x509 -inform DER -in "$PORTICO_SIGN_CERT" -noout -pubkey 2>/dev/null) ||
        fail "PORTICO_SIGN_CERT=$PORTICO_SIGN_CERT: not a certificate (PEM or DER)"
    key_key=$(openssl pkey -in "$PORTICO_SIGN_KEY" ${pass:+-passin "$pass"} -pubout 2>/dev/null ||
              openssl pkey -inform DER -in "$PORTICO_SIGN_KEY" ${pass:+-passin "$pass"} -pubout 2>/dev/null) ||
        fail "PORTICO_SIGN_KEY=$PORTICO_SIGN_KEY: not a private key (PEM or DER), or its passphrase (PORTICO_SIGN_PASS_FILE) is missing or wrong"
    [ "$cert_key" = "$key_key" ] ||
        fail "PORTICO_SIGN_KEY=$PORTICO_SIGN_KEY is not the key of the certificate PORTICO_SIGN_CERT=$PORTICO_SIGN_CERT"
    exit 0
fi

file=$1
set -- sign -certs "$PORTICO_SIGN_CERT" -key "$PORTICO_SIGN_KEY" -h sha256 -n "Tovra铁砧王庭"
if [ -n "${PORTICO_SIGN_PASS_FILE:-}" ]; then set -- "$@" -readpass "$PORTICO_SIGN_PASS_FILE"; fi
if [ -n "${PORTICO_SIGN_TIMESTAMP_URL:-}" ]; then set -- "$@" -ts "$PORTICO_SIGN_TIMESTAMP_URL"; fi
rm -f "$file.signing"
if ! said=$(osslsigncode "$@" -in "$file" -out "$file.signing" 2>&1); then
    rm -f "$file.signing"
    printf '%s\n' "$said" | tail -n 3 >&2
    fail "osslsigncode could not sign $file${PORTICO_SIGN_TIMESTAMP_URL:+ (is the time-stamping service PORTICO_SIGN_TIMESTAMP_URL=$PORTICO_SIGN_TIMESTAMP_URL reachable?)}"
fi
mv -f "$file.signing" "$file"
