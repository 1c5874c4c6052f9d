#!/usr/bin/env bash
# Checks what no reviewer should have to: the C++ sources' format (.clang-format, with Debian's
# clang-format 14) and the page's types (vue-tsc, over what frontend/tsconfig.json includes).
# Changes nothing; on a failure it names the files and the command that fixes them.
set -uo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
status=0

# Every tracked C++ file is ours: the WebView2 SDK's headers are restored into the build folder
# (cmake/webview2.cmake) and never tracked.
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "lint: $CLANG_FORMAT is missing (bash scripts/setup.sh installs it)" >&2
  status=1
else
  report=$("$CLANG_FORMAT" --dry-run --Werror "${sources[@]}" 2>&1)
  rc=$?
  mapfile -t unformatted < <(printf '%s\n' "$report" |
    sed -nE 's/^(.+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' | sort -u)
  if [ "${#unformatted[@]}" -gt 0 ]; then
    echo "lint: ${#unformatted[@]} of ${#sources[@]} C++ files are not formatted as .clang-format says:"
    printf '  %s\n' "${unformatted[@]}"
    echo "  the first places:"
    printf '%s\n' "$report" | head -n 12 | sed 's/^/    /'
    echo "  fix: $CLANG_FORMAT -i ${unformatted[*]}"
    status=1
  elif [ "$rc" != 0 ]; then
    printf '%s\n' "$report"
    echo "lint: $CLANG_FORMAT failed (above) without naming a misformatted file"
    status=1
  else
    echo "lint: ${#sources[@]} C++ files formatted"
  fi
fi

if [ ! -x frontend/node_modules/.bin/vue-tsc ]; then
  echo "lint: frontend/node_modules has no vue-tsc: make deps" >&2
  status=1
elif (cd frontend && node_modules/.bin/vue-tsc --noEmit); then
  echo "lint: the page's types check"
else
  echo "lint: the page's types do not check (errors above, paths under frontend/); fix the code," \
    "then run: (cd frontend && npx vue-tsc --noEmit)"
  status=1
fi
exit "$status"
