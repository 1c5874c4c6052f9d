#!/usr/bin/env bash
# bash tests/windows-client/sign_test.sh <ac-client.exe> <installer.nsi> <makensis defines...>
#
# Signing with the operator's certificate (packaging/windows/sign.sh), with a certificate made for
# this run: a throwaway CA and a code-signing certificate it issued, in a PKCS#12 file whose
# password is in a file. ac-client.exe, the uninstaller (as a silent install under Wine writes it)
# and the installer, signed as the build signs them, each verify with osslsigncode against that CA
# alone, with a SHA-256 digest; each with one byte changed fails. The password shows in no output.
# How anyone checks a signed release against the source: ac-client.exe with its signature removed
# is the unsigned build; the release's three signatures attached to an unsigned build of the same
# files (SIGN_ATTACH) give the signed installer byte for byte, and a signature is not attached to
# a file it was not made for. No time-stamp server: nothing leaves the machine.
set -euo pipefail
# The installer runs under Wine: in a network namespace of its own, though it starts no client.
if [ "${AC_SIGN_TEST_ISOLATED:-}" != 1 ]; then
  AC_SIGN_TEST_ISOLATED=1 exec unshare --net "$BASH" "$(realpath "$0")" "$@"
fi
here=$(dirname "$(realpath "$0")")
sign=$(realpath "$here/../../packaging/windows/sign.sh")
exe=$(realpath "$1")
nsi=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== a throwaway CA and a code-signing certificate"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=ac-client test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout vendor.key -out vendor.csr -subj "/CN=ac-client test vendor" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >vendor.ext
openssl x509 -req -in vendor.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile vendor.ext \
  -out vendor.pem 2>/dev/null
password="t0p \"secret\" $(od -An -N6 -tx1 /dev/urandom | tr -d ' ')"
printf '%s\n' "$password" >password
openssl pkcs12 -export -inkey vendor.key -in vendor.pem -out vendor.pfx -passout file:password
export AC_SIGN_CERT=$work/vendor.pfx AC_SIGN_PASS_FILE=$work/password

echo "== ac-client.exe, signed as the build signs it"
# The build's own, unsigned (it is signed already when the build has a certificate).
osslsigncode remove-signature -in "$exe" -out unsigned-build.exe >/dev/null 2>&1 ||
  cp "$exe" unsigned-build.exe
cp unsigned-build.exe ac-client.exe
bash "$sign" ac-client.exe ac-client.exe >output.log 2>&1 || { cat output.log; fail "sign.sh failed"; }

echo "== the installer and its uninstaller, signed by makensis's finalize steps"
makensis -V2 -WX -DEXE="$work/ac-client.exe" "$@" -DSIGN="$sign" -DOUT="$work/ac-client-setup.exe" \
  "$nsi" >>output.log 2>&1 || { cat output.log; fail "makensis failed"; }
[ "$(grep -c '^signed ' output.log)" = 3 ] || fail "not 3 files signed: $(cat output.log)"
! grep -qF "$password" output.log || fail "the password shows in the output"
# The uninstaller exists only inside the installer until it is installed: a silent install into a
# Wine prefix of the test's own (the client does not start) gives the one a PC gets.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=${AC_WINE:-/usr/lib/wine/wine64}
trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
rc=0
timeout 300 "$wine" "$work/ac-client-setup.exe" /S '/D=C:\ac' >/dev/null 2>&1 || rc=$?
timeout 120 "$(dirname "$wine")/wineserver" -w
[ "$rc" = 4 ] || fail "the signed installer exited with $rc, not 4 (installed, no WebView2 runtime)"
cp "$WINEPREFIX/drive_c/ac/uninstall.exe" uninstall.exe
cmp -s "$WINEPREFIX/drive_c/ac/ac-client.exe" ac-client.exe || fail "the installed ac-client.exe is not the signed one"

# A copy with its middle byte, well inside the signed bytes, one higher.
changed_copy() {  # file, copy
  local offset byte
  cp "$1" "$2"
  offset=$(( $(stat -c %s "$1") / 2 ))
  byte=$(od -An -tu1 -j "$offset" -N1 "$1" | tr -d ' ')
  printf "\\$(printf %03o $(( (byte + 1) % 256 )))" | dd of="$2" bs=1 seek="$offset" conv=notrunc 2>/dev/null
  ! cmp -s "$1" "$2" || fail "the byte was not changed"
}
verify() { osslsigncode verify -CAfile ca.pem -in "$1" >"$1.verify" 2>&1; }
for f in ac-client.exe uninstall.exe ac-client-setup.exe; do
  verify "$f" || { cat "$f.verify"; fail "$f does not verify"; }
  grep -q 'Message digest algorithm *: SHA256' "$f.verify" || fail "$f is not signed with SHA-256"
  grep -q 'Signature verification: ok' "$f.verify" || fail "$f: no verified signature"
  changed_copy "$f" "changed-$f"
  ! verify "changed-$f" || fail "$f with one byte changed still verifies"
  echo "ok: $f verifies, and fails with one byte changed"
done
# The CA is what makes it trusted: against another anchor it fails.
! osslsigncode verify -CAfile vendor.pem -in ac-client.exe >/dev/null 2>&1 ||
  fail "ac-client.exe verifies without its CA"

echo "== the signed ac-client.exe without its signature is the unsigned one"
osslsigncode remove-signature -in ac-client.exe -out unsigned.exe >/dev/null
cmp unsigned.exe unsigned-build.exe || fail "the signature removed, ac-client.exe differs from the unsigned build"

echo "== the release's signatures attached to an unsigned build: the signed installer, byte for byte"
mkdir signatures rebuilt
for f in ac-client.exe uninstall.exe ac-client-setup.exe; do
  osslsigncode extract-signature -in "$f" -out "signatures/$f.sig" >/dev/null
done
cp unsigned-build.exe rebuilt/ac-client.exe
unset AC_SIGN_CERT AC_SIGN_PASS_FILE
export AC_SIGN_ATTACH=$work/signatures AC_SIGN_CAFILE=$work/ca.pem
bash "$sign" rebuilt/ac-client.exe ac-client.exe >attach.log 2>&1 || { cat attach.log; fail "attaching failed"; }
makensis -V2 -WX -DEXE="$work/rebuilt/ac-client.exe" "$@" -DSIGN="$sign" \
  -DOUT="$work/rebuilt/ac-client-setup.exe" "$nsi" >>attach.log 2>&1 || { cat attach.log; fail "makensis failed"; }
cmp rebuilt/ac-client-setup.exe ac-client-setup.exe || fail "the rebuilt installer is not the signed one"
changed_copy unsigned-build.exe other.exe
! bash "$sign" other.exe ac-client.exe >/dev/null 2>&1 || fail "a signature was attached to another file"
echo "PASS"
