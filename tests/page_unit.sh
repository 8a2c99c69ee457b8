#!/bin/bash
# page_unit.sh ALPHAVIEW DATA LOCALES OUT: the page's script modules'
# own tests (tests/page, node --test), with alphaview's page and table of
# two kept runs beside them, made in a private IPC and PID namespace, for
# the tests that read the page as the script does and hold it to the
# table. Without Node.js the case is skipped, with a message; under CI it
# fails.
set -euo pipefail
alphaview=$1 data=$2 locales=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null; then
  echo "skipped: the page's tests need Node.js (Debian package nodejs)"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
rm -rf "$out"
mkdir -p "$out"
. "$here/private.sh"
for run in alpharace alphaturn-leftover; do
  LOCPATH=$locales LC_ALL=C.UTF-8 LANGUAGE= private "$alphaview" \
    --replay="$data/$run.kept" --html="$out/$run.html" --csv="$out/$run.csv" \
    >/dev/null 2>"$out/$run.err"
done
SYSVSEM_PAGES=$out exec node --test "$here"/page/*.test.mjs
