#!/bin/sh
# Makes the throwaway certificates of the tests and signs the stand-in with
# them: by "Portico Test Signer" (self-signed), by "Portico Other Publisher"
# (whose updaters a client must refuse), and by a signer of a test authority
# whose revocation list lies on a server nobody answers at.
#
#   sign-stand-ins.sh <certificate folder> <stand-in.exe> <signed> <other> <offline-crl>
#
# Quiet when it works; on a failure it prints what the tools said.
set -eu
certs=$1 stand_in=$2 signed=$3 other=$4 offline_crl=$5
mkdir -p "$certs"
log="$certs/signing.log"
: >"$log"

run() {
    if ! "$@" >>"$log" 2>&1; then
        cat "$log" >&2
        echo "sign-stand-ins: failed: $*" >&2
        exit 1
    fi
}
key() { run openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -quiet -out "$certs/$1"; }
sign() {
    rm -f "$3"
    run osslsigncode sign -certs "$certs/$1" -key "$certs/$2" -n "Portico test updater" -in "$stand_in" -out "$3"
}

key key.pem
run openssl req -x509 -key "$certs/key.pem" -days 3650 -subj "/CN=Portico Test Signer" -out "$certs/cert.pem"
sign cert.pem key.pem "$signed"

key other-key.pem
run openssl req -x509 -key "$certs/other-key.pem" -days 3650 -subj "/CN=Portico Other Publisher" -out "$certs/other-cert.pem"
sign other-cert.pem other-key.pem "$other"

key ca-key.pem
run openssl req -x509 -key "$certs/ca-key.pem" -days 3650 -subj "/CN=Portico Test Authority" \
    -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign -out "$certs/ca-cert.pem"
key crl-key.pem
run openssl req -new -key "$certs/crl-key.pem" -subj "/CN=Portico Test Signer" -out "$certs/crl.csr"
printf '%s\n' "[leaf]" "basicConstraints=CA:false" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" "crlDistributionPoints=URI:http://127.0.0.1:1/portico-test-ca.crl" >"$certs/leaf.cnf"
run openssl x509 -req -in "$certs/crl.csr" -CA "$certs/ca-cert.pem" -CAkey "$certs/ca-key.pem" -set_serial 2 \
    -days 3650 -extfile "$certs/leaf.cnf" -extensions leaf -out "$certs/crl-cert.pem"
cat "$certs/crl-cert.pem" "$certs/ca-cert.pem" >"$certs/crl-chain.pem"
sign crl-chain.pem crl-key.pem "$offline_crl"
rm -f "$log"
