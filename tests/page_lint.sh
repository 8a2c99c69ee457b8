#!/bin/bash
# page_lint.sh SOURCE: eslint over the page's script modules and their
# tests, with the settings of eslint.config.mjs. Without eslint (npm ci
# --prefix tests/browser, which tools/deps check runs) the case is
# skipped, with a message; under CI it fails.
set -euo pipefail
cd "$1"
eslint=tests/browser/node_modules/.bin/eslint
if ! command -v node >/dev/null || [ ! -x "$eslint" ]; then
  echo "skipped: the lint needs Node.js and eslint; tools/deps check installs them"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
exec "$eslint" --max-warnings 0 view/page tests/page
