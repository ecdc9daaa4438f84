#!/usr/bin/env bash
# signing_test.sh WINDOWS_PACKAGE INSTALLER_FOLDER WORK: windows-package signs with a certificate
# made here, by a throwaway certificate authority: each program, then the package holding the
# signed programs, with SHA-256, the package's with MsiDigitalSignatureEx. Each signature
# verifies against that authority and covers its file (one byte changed fails it). A wrong password or an unreachable timestamp server fails
# the step instead of leaving an unsigned download; without a certificate one line says so.
set -uo pipefail
windows_package=$1 folder=$2 work=$3

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

# The authority and a code-signing certificate it issued, valid for a day.
password="throwaway-$RANDOM"
{
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj "/CN=Test TQX-R27 throwaway CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign &&
        openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Test TQX-R27 throwaway signer" &&
        printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning >signer.ext &&
        openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile signer.ext -out signer.pem &&
        openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout "pass:$password" -out signer.p12
} >openssl.log 2>&1 || { cat openssl.log; echo "FAIL: openssl made no certificate"; exit 1; }

# package OUTPUT [VARIABLE=VALUE...]: windows-package into OUTPUT with these settings only.
package() {
    local output=$1
    shift
    env -u TQX_SIGN_PKCS12 -u TQX_SIGN_PASSWORD -u TQX_SIGN_TIMESTAMP "$@" "$windows_package" "$folder" "$output" \
        >"$output.log" 2>&1
}

verifies() {
    osslsigncode verify -CAfile ca.pem -in "$1" >"$1.verify" 2>&1
}

left_behind() {
    local file
    for file in "$1"/*.exe "$1"/*.msi; do
        [ -e "$file" ] && fail "$file was left after signing failed"
    done
}

# Changes one byte, at the first place where TEXT is, to another.
change_byte() {
    local file=$1 text=$2 offset byte
    offset=$(grep -boa -m1 -F "$text" "$file" | head -1 | cut -d: -f1)
    [ -n "$offset" ] || { echo "no '$text' in $file"; return 1; }
    byte=$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')
    printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

if ! package signed TQX_SIGN_PKCS12="$work/signer.p12" TQX_SIGN_PASSWORD="$password"; then
    cat signed.log
    fail "windows-package failed with a certificate"
else
    grep -q '^Not signed' signed.log && fail "said 'Not signed' with a certificate"
    msi=$(ls signed/*.msi)
    programs=()
    for file in signed/*.exe; do programs+=("$file"); done
    # The programs inside the package are the signed ones.
    mkdir -p extracted
    (cd extracted && msiextract "../$msi" >/dev/null) || fail "msiextract failed on $msi"
    for file in "${programs[@]}" "$msi"; do
        verifies "$file" || { cat "$file.verify"; fail "$file does not verify against the throwaway authority"; }
        grep -q 'SHA256' "$file.verify" || fail "$file is not signed with SHA-256: $(grep -i digest "$file.verify")"
    done
    # The package's signature covers its storage's metadata too (MsiDigitalSignatureEx), which
    # the signature of the content alone leaves out.
    current=$(sed -n 's/^Current MsiDigitalSignatureEx *: *\([0-9A-F]\{64\}\).*/\1/p' "$msi.verify")
    calculated=$(sed -n 's/^Calculated MsiDigitalSignatureEx *: *\([0-9A-F]\{64\}\).*/\1/p' "$msi.verify")
    [ -n "$current" ] && [ "$current" = "$calculated" ] ||
        fail "$msi carries no matching MsiDigitalSignatureEx: '$current' '$calculated'"
    for file in "${programs[@]}"; do
        inside=$(find extracted -name "$(basename "$file")" | head -1)
        [ -n "$inside" ] || { fail "no $(basename "$file") in $msi"; continue; }
        cmp -s "$inside" "$file" || fail "the package holds another $(basename "$file") than the signed one"
    done

    # One byte changed: in each program's own bytes (its DOS stub, which every program has
    # and the signature covers; a text of the program's could also match inside the signature
    # itself), and in the package's table of strings.
    changed=()
    for file in "${programs[@]}"; do
        cp "$file" "changed-$(basename "$file")"
        change_byte "changed-$(basename "$file")" "This program cannot be run in DOS mode" ||
            fail "nothing to change in $(basename "$file")"
        changed+=("changed-$(basename "$file")")
    done
    cp "$msi" changed.msi
    change_byte changed.msi "tqx-r27@example.org" || fail "nothing to change in the package"
    for file in "${changed[@]}" changed.msi; do
        verifies "$file" && fail "$file verifies after one byte changed"
    done

    # Against another authority the signatures do not verify.
    openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 1 -subj "/CN=Another CA" \
        >>openssl.log 2>&1
    osslsigncode verify -CAfile other.pem -in "$msi" >/dev/null 2>&1 && fail "$msi verifies against another authority"
fi

# A wrong password, or a timestamp server that does not answer (a port on loopback where nothing
# listens), fails the step and leaves no package.
package wrong-password TQX_SIGN_PKCS12="$work/signer.p12" TQX_SIGN_PASSWORD="not-$password" &&
    fail "windows-package succeeded with a wrong password"
left_behind wrong-password
package no-timestamp TQX_SIGN_PKCS12="$work/signer.p12" TQX_SIGN_PASSWORD="$password" \
    TQX_SIGN_TIMESTAMP=http://127.0.0.1:9/ && fail "windows-package succeeded without its timestamp"
left_behind no-timestamp

# Without a certificate: one line says so, and nothing is signed.
if package unsigned; then
    [ "$(grep -c '^Not signed' unsigned.log)" = 1 ] || fail "not one 'Not signed' line: $(cat unsigned.log)"
    for file in unsigned/*.exe unsigned/*.msi; do
        osslsigncode verify -in "$file" >/dev/null 2>&1 && fail "$file is signed without a certificate"
    done
else
    cat unsigned.log
    fail "windows-package failed without a certificate"
fi

if [ $failures -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "signing_test: every check passed"
