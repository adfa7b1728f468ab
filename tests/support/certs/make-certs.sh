#!/usr/bin/env bash
# Makes the test-only TLS material of the loopback servers: a test CA, a server
# certificate it signs, and a second CA that signs nothing the servers use.
# Run once; the PEM files are committed. Needs the openssl command.
set -euo pipefail
cd "$(dirname "$0")"
days=9999
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ec_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1"; }

# Test CA (its key is thrown away: nothing else is ever signed with it)
ec_key "$work/ca-key.pem"
openssl req -x509 -new -key "$work/ca-key.pem" -out ca.pem -days "$days" \
    -subj "/CN=Plenvora Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"

# Server certificate for loopback and the site's host names
ec_key server-key.pem
openssl req -new -key server-key.pem -out "$work/server.csr" -subj "/CN=127.0.0.1"
cat > "$work/server.ext" <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:wallhaven.cc,DNS:th.wallhaven.cc,DNS:w.wallhaven.cc
EXT
openssl x509 -req -in "$work/server.csr" -CA ca.pem -CAkey "$work/ca-key.pem" \
    -CAcreateserial -CAserial "$work/ca.srl" -out server.pem -days "$days" \
    -extfile "$work/server.ext"

# An unrelated CA, for the test that an untrusted certificate is refused
ec_key "$work/other-key.pem"
openssl req -x509 -new -key "$work/other-key.pem" -out other-ca.pem -days "$days" \
    -subj "/CN=Plenvora Unrelated Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
