#!/usr/bin/env bash
# AC_SIGN_CERT=<file.pfx> AC_SIGN_PASS_FILE=<file> [AC_SIGN_TIMESTAMP_URL=<url>]
#   bash packaging/windows/sign.sh <file.exe>
#
# Signs file.exe in place with Authenticode, SHA-256, with the certificate and key in the PKCS#12
# file; with a time-stamp URL, the signature gets an RFC 3161 time stamp from it (it then stays
# valid after the certificate expires). The build runs it on ac-client.exe, and makensis on the
# uninstaller and the installer (installer.nsi). The password is read from its file by
# osslsigncode itself: it is on no command line and in no log.
set -euo pipefail
file=$1
: "${AC_SIGN_CERT:?no certificate}" "${AC_SIGN_PASS_FILE:?no password file}"
args=(sign -pkcs12 "$AC_SIGN_CERT" -readpass "$AC_SIGN_PASS_FILE" -h sha256 -n 遥控器
  -in "$file" -out "$file.signed")
[ -z "${AC_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$AC_SIGN_TIMESTAMP_URL")
rm -f "$file.signed"
if ! osslsigncode "${args[@]}" >"$file.sign-log" 2>&1; then
  cat "$file.sign-log" >&2
  rm -f "$file.signed" "$file.sign-log"
  echo "sign.sh: could not sign $file" >&2
  exit 1
fi
rm -f "$file.sign-log"
mv "$file.signed" "$file"
echo "signed $file"
