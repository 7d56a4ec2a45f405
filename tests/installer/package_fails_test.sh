#!/bin/sh
# A packaging whose signing cannot work ends non-zero, says which setting is
# wrong, and leaves no package behind: neither a half-made one nor the earlier
# one, which would look like this build's.
#
#   package_fails_test.sh <build dir> <source dir>
set -u
build=$1 source=$2
certs="$build/test-cert"
out=$(mktemp -d "${TMPDIR:-/tmp}/portico-package.XXXXXX")
trap 'rm -rf "$out"' EXIT
printf 'not a certificate\n' >"$out/garbage.pem"
failures=0

# name | certificate | key | what the message must name
while IFS='|' read -r name cert key expected; do
    printf 'stale\n' >"$out/NimboPorticoSetup.exe"
    printf 'stale\n' >"$out/app.ini"
    said=$(env PORTICO_SIGN_CERT="$cert" PORTICO_SIGN_KEY="$key" \
           "$source/installer/make-package.sh" "$build" "$out" 2>&1 >/dev/null)
    rc=$?
    problem=""
    [ $rc -ne 0 ] || problem="exit code 0"
    case "$said" in *"$expected"*) ;; *) problem="$problem; no word of '$expected'" ;; esac
    [ ! -e "$out/NimboPorticoSetup.exe" ] && [ ! -e "$out/app.ini" ] || problem="$problem; a package is left"
    [ ! -e "$out/stage" ] || problem="$problem; the stage is left"
    if [ -n "$problem" ]; then
        echo "FAILED $name: $problem"
        printf '%s\n' "$said" | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "ok     $name: $(printf '%s\n' "$said" | head -n 1)"
    fi
done <<CASES
missing certificate|$out/no-such-cert.pem|$certs/key.pem|PORTICO_SIGN_CERT=$out/no-such-cert.pem: no such readable file
missing key|$certs/cert.pem|$out/no-such-key.pem|PORTICO_SIGN_KEY=$out/no-such-key.pem: no such readable file
not a certificate|$out/garbage.pem|$certs/key.pem|not a certificate
not a key|$certs/cert.pem|$out/garbage.pem|not a private key
another certificate's key|$certs/cert.pem|$certs/other-key.pem|is not the key of the certificate
certificate without key|$certs/cert.pem||go together
CASES

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
