#!/bin/bash
# run_check.sh TOOL ARGS...: runs a static check. A missing tool skips the
# check (status 77) on a developer's machine and fails it under CI, where
# .ci/run installs every tool.
if ! command -v "$1" >/dev/null 2>&1; then
  echo "$1 is not installed"
  if [ -n "${CI:-}" ]; then exit 1; fi
  exit 77
fi
exec "$@"
