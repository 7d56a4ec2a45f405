#!/bin/sh
# Makes the throwaway certificates of the tests and signs the stand-in with
# them. A test authority, "Portico Test Authority", which the tests put among
# the trusted roots of their Wine prefix, issues:
#   - "Portico Test Signer": the publisher the tests expect (stand-in-signed);
#   - "Portico Other Publisher": someone else, whose updaters a client must
#     refuse unless told otherwise (stand-in-other);
#   - another "Portico Test Signer" certificate whose revocation list lies on a
#     server nobody answers at (stand-in-offline-crl).
# And a self-signed look-alike, "Portico Test Signer" from no authority at all
# (stand-in-lookalike; its certificate also signs the test installer package).
# Beside the stand-ins: the authority's certificate (test-authority.cer, DER)
# and the SHA-256 digests of the signers' public keys (*.key-sha256).
#
#   sign-stand-ins.sh <certificate folder> <stand-in.exe> <output folder>
#
# Quiet when it works; on a failure it prints what the tools said.
set -eu
certs=$1 stand_in=$2 out=$3
mkdir -p "$certs" "$out"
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
# The digest a pinned-key setting names: SHA-256 of the DER SubjectPublicKeyInfo.
key_digest() {
    run openssl pkey -in "$certs/$1" -pubout -outform DER -out "$certs/$1.spki"
    sha256sum "$certs/$1.spki" | cut -d' ' -f1 >"$2"
}
# A code-signing leaf of the authority: key, subject, serial, extra extension lines.
leaf() {
    name=$1 subject=$2 serial=$3
    shift 3
    key "$name-key.pem"
    run openssl req -new -key "$certs/$name-key.pem" -subj "$subject" -out "$certs/$name.csr"
    printf '%s\n' "[leaf]" "basicConstraints=CA:false" "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=codeSigning" "$@" >"$certs/$name.cnf"
    run openssl x509 -req -in "$certs/$name.csr" -CA "$certs/ca-cert.pem" -CAkey "$certs/ca-key.pem" \
        -set_serial "$serial" -days 3650 -extfile "$certs/$name.cnf" -extensions leaf -out "$certs/$name-cert.pem"
    cat "$certs/$name-cert.pem" "$certs/ca-cert.pem" >"$certs/$name-chain.pem"
}

key ca-key.pem
run openssl req -x509 -key "$certs/ca-key.pem" -days 3650 -subj "/CN=Portico Test Authority" \
    -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign -out "$certs/ca-cert.pem"
run openssl x509 -in "$certs/ca-cert.pem" -outform DER -out "$out/test-authority.cer"

leaf signer "/CN=Portico Test Signer" 3
sign signer-chain.pem signer-key.pem "$out/stand-in-signed.exe"
key_digest signer-key.pem "$out/stand-in-signed.key-sha256"

leaf other "/CN=Portico Other Publisher" 4
sign other-chain.pem other-key.pem "$out/stand-in-other.exe"
key_digest other-key.pem "$out/stand-in-other.key-sha256"

leaf crl "/CN=Portico Test Signer" 2 "crlDistributionPoints=URI:http://127.0.0.1:1/portico-test-ca.crl"
sign crl-chain.pem crl-key.pem "$out/stand-in-offline-crl.exe"

key key.pem
run openssl req -x509 -key "$certs/key.pem" -days 3650 -subj "/CN=Portico Test Signer" -out "$certs/cert.pem"
sign cert.pem key.pem "$out/stand-in-lookalike.exe"
key_digest key.pem "$out/stand-in-lookalike.key-sha256"
rm -f "$log"
