#!/usr/bin/env bash
# Makes the certificates of the local test servers in the given folder:
#   ca.pem                   a test certificate authority
#   server.pem, server.key   a server certificate for 127.0.0.1 that it signed
#   rogue.pem, rogue.key     a self-signed one for 127.0.0.1 that nobody trusts
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key "$work/ca.key"
openssl req -x509 -new -key "$work/ca.key" -days 3650 -subj "/CN=Pelloran test CA" \
    -out "$work/ca.pem"

key "$work/server.key"
openssl req -new -key "$work/server.key" -subj "/CN=127.0.0.1" -out "$work/server.csr"
printf '%s\n' "subjectAltName=IP:127.0.0.1" "basicConstraints=CA:FALSE" \
    "keyUsage=digitalSignature" "extendedKeyUsage=serverAuth" >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -days 3650 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null

key "$work/rogue.key"
openssl req -x509 -new -key "$work/rogue.key" -days 3650 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1" -out "$work/rogue.pem"

mkdir -p "$out"
cp "$work"/{ca.pem,server.pem,server.key,rogue.pem,rogue.key} "$out/"
