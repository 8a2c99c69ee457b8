#!/bin/bash
# page_test.sh ALPHAVIEW DATA LOCALES OUT: alphaview's pages of three kept
# runs, made in a private IPC and PID namespace, opened and used in
# Debian's Chromium by tests/browser/page_test.mjs. Without Chromium or the
# test's modules (tools/deps check installs both) the case is skipped, with
# a message; under CI it fails.
set -euo pipefail
alphaview=$(realpath "$1") data=$(realpath "$2") locales=$(realpath "$3")
out=$4
here=$(cd "$(dirname "$0")" && pwd)
chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
missing=
[ -n "$chromium" ] || missing="Chromium (Debian package chromium)"
command -v node >/dev/null || missing="Node.js (Debian package nodejs)"
[ -d "$here/browser/node_modules/puppeteer-core" ] ||
  missing="puppeteer-core (npm ci --prefix tests/browser)"
if [ -n "$missing" ]; then
  echo "skipped: the page test needs $missing; tools/deps check installs it"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
rm -rf "$out"
mkdir -p "$out"
# A namespace of its own for each alphaview, as a plain user too.
. "$here/private.sh"
for run in alphaturn alpharace alphaturn-leftover; do
  # The page carries both languages; what alphaview says in each is what
  # the page must say.
  LOCPATH=$locales LC_ALL=C.UTF-8 LANGUAGE= private "$alphaview" \
    --replay="$data/$run.kept" --html="$out/$run.html" \
    >/dev/null 2>"$out/$run.en.err"
  LOCPATH=$locales LC_ALL=pt_BR.UTF-8 LANGUAGE= private "$alphaview" \
    --replay="$data/$run.kept" >/dev/null 2>"$out/$run.pt.err"
  [ -s "$out/$run.html" ] || { echo "FAIL: no page of $run"; exit 1; }
done
cd "$here/browser"
# Each page is held to alphaview --step of the same kept run too.
SYSVSEM_ALPHAVIEW=$alphaview SYSVSEM_KEPT=$data LOCPATH=$locales \
  exec node page_test.mjs "$chromium" "$out"
