#!/bin/bash
# lab_test.sh ALPHAVIEW SOURCE_DIR: the lab handouts ask for nothing that
# is not there: every alphaview option their commands use is one that
# alphaview's help names, every picture they show is in docs/, and no
# picture names a folder of the machine that drew it.
set -euo pipefail
alphaview=$1
docs=$2/docs
help=$(LANGUAGE= LC_ALL=C "$alphaview" --help)
failures=0
for handout in "$docs/lab.md" "$docs/lab.pt_BR.md"; do
  used=$(grep -E '(^|[ (])alphaview ' "$handout" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
  [ -n "$used" ] || { echo "FAIL: $handout uses no alphaview option"; failures=$((failures + 1)); }
  for option in $used; do
    grep -qE -- "(^|[ [])$option([=[ ]|$)" <<< "$help" || {
      echo "FAIL: $handout uses $option, which alphaview --help does not name"
      failures=$((failures + 1))
    }
  done
  for picture in $(grep -oE '\]\([A-Za-z0-9._-]+\.(svg|html)\)' "$handout" | tr -d '()]'); do
    [ -f "$docs/$picture" ] || {
      echo "FAIL: $handout shows $picture, which is not in docs/"
      failures=$((failures + 1))
    }
  done
done
# The pictures name the programs as a user does, never by a folder of the
# machine that drew them.
for picture in "$docs"/*.svg; do
  if grep -oE '>[^<]*/(home|tmp|work|build|root|usr)/[^<]*<' "$picture"; then
    echo "FAIL: $picture names a path of the machine that drew it"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "the handouts ask only for what is there"
exit $((failures > 0))
