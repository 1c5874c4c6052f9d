#!/usr/bin/env bash
# AC_SIGN_CERT=<file.pfx> AC_SIGN_PASS_FILE=<file> [AC_SIGN_TIMESTAMP_URL=<url>]
#   bash packaging/windows/sign.sh <file.exe> <its release name>
# AC_SIGN_ATTACH=<folder> [AC_SIGN_CAFILE=<root.pem>] bash packaging/windows/sign.sh <file> <name>
#
# Signs file.exe in place with Authenticode, SHA-256, with the certificate and key in the PKCS#12
# file; with a time-stamp URL, the signature gets an RFC 3161 time stamp from it (it then stays
# valid after the certificate expires). The build runs it on ac-client.exe, and makensis on the
# uninstaller and the installer (installer.nsi); the release name (ac-client.exe, uninstall.exe,
# ac-client-setup.exe) says which one it is, as the temporary files makensis signs have others.
# The password is read from its file by osslsigncode itself: it is on no command line and in no
# log.
#
# With AC_SIGN_ATTACH, nothing is signed: the signature in <folder>/<name>.sig (taken from a
# signed release with `osslsigncode extract-signature`) is attached instead, and osslsigncode
# fails unless it is that file's signature (trusted through the system's roots or AC_SIGN_CAFILE).
# A build of the same commit so attached is the signed release, byte for byte.
set -euo pipefail
file=$1 name=$2
if [ -n "${AC_SIGN_ATTACH:-}" ]; then
  args=(attach-signature -sigin "$AC_SIGN_ATTACH/$name.sig")
  [ -z "${AC_SIGN_CAFILE:-}" ] || args+=(-CAfile "$AC_SIGN_CAFILE" -TSA-CAfile "$AC_SIGN_CAFILE")
else
  : "${AC_SIGN_CERT:?no certificate}" "${AC_SIGN_PASS_FILE:?no password file}"
  args=(sign -pkcs12 "$AC_SIGN_CERT" -readpass "$AC_SIGN_PASS_FILE" -h sha256 -n 遥控器)
  [ -z "${AC_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$AC_SIGN_TIMESTAMP_URL")
fi
rm -f "$file.signed"
if ! osslsigncode "${args[@]}" -in "$file" -out "$file.signed" >"$file.sign-log" 2>&1; then
  cat "$file.sign-log" >&2
  rm -f "$file.signed" "$file.sign-log"
  echo "sign.sh: could not sign $file ($name)" >&2
  exit 1
fi
rm -f "$file.sign-log"
mv "$file.signed" "$file"
echo "signed $file ($name)"
