#!/bin/bash
# bench_compare_test.sh SOURCE_DIR BUILD_DIR: one tiny round of
# bench/compare in a private IPC and PID namespace, so that the script
# cannot rot: it must print every table row with a figure, find the relay's
# guarded lines whole and draw both plots, into a folder of its own: the
# committed plots in docs/ stay as they are. The figures themselves mean
# nothing at this size.
set -euo pipefail
src=$1
build=$2
if ! command -v gnuplot >/dev/null; then
  echo "gnuplot is not installed"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
private=(unshare --ipc --pid --fork --mount-proc --kill-child)
[ "$(id -u)" = 0 ] || private=(unshare --user --map-root-user "${private[@]:1}")

docs_before=$(cat "$src"/docs/*.svg | md5sum)
status=0
TMPDIR=$work BENCH_BUILD=$build "${private[@]}" \
  "$src/bench/compare" --smoke > "$work/out" 2> "$work/err" || status=$?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$status" = 0 ] || fail "bench/compare exited $status: $(cat "$work/err")"
[ -s "$work/err" ] && fail "bench/compare wrote to standard error: $(cat "$work/err")"

number='-?[0-9]+(\.[0-9]+)?'
rows=("System V pair" "System V pair with SEM_UNDO" "POSIX pair"
  "POSIX named pair" "Process-shared mutex pair"
  "System V pair with two gettimeofday" "One gettimeofday" "semapharo mean"
  "semapharo maximum" "System V handoff, same CPU" "POSIX handoff, same CPU")
if grep -q '^left out: the handoffs on two CPUs' "$work/out"; then
  echo "one CPU here: the two-CPU rows are left out"
else
  rows+=("System V handoff, two CPUs" "POSIX handoff, two CPUs")
fi
for primitive in "System V" POSIX; do
  rows+=("$primitive, 1 process contending")
  for n in 2 3 4 8; do rows+=("$primitive, $n processes contending"); done
  rows+=("$primitive, 3 processes, 20,000 pairs in one run")
done
rows+=("usleep\\(1\\), default timer slack" "usleep\\(1\\), timer slack 1 ns")
for row in "${rows[@]}"; do
  grep -Eq "^\| $row \| $number \|" "$work/out" || fail "no row \"$row\" with a figure"
done
grep -Eq "^\| alphaturn \| $number \| [1-9][0-9]* \| 100\.0 \| $number \| $number \| 0 \| 0 \|$" "$work/out" ||
  fail "alphaturn's lines are not all whole: $(grep '^| alphaturn' "$work/out")"
grep -Eq "^\| alpharace \| $number \| [1-9][0-9]* \| $number \| $number \| $number \| [0-9]+ \| [0-9]+ \|$" "$work/out" ||
  fail "no alpharace row: $(grep '^| alpharace' "$work/out")"
for program in alphaturn alpharace; do
  grep -Eq "^\| $program \| $number \| [1-9][0-9]* \| $number \| ($number|—) \| ($number|—) \|$" "$work/out" ||
    fail "no row of $program under alphaview: $(grep "^| $program" "$work/out")"
done
for ratio in "System V pair ÷ POSIX pair, uncontended" \
  "System V ÷ POSIX, 3 processes contending"; do
  grep -Eq "^- $ratio: $number$" "$work/out" || fail "no ratio \"$ratio\""
done
plots=$(sed -n 's/^Plots: \(.*\)\/handoff-cdf.svg, .*/\1/p' "$work/out")
case $plots in
  "$work"/bench-smoke.*) ;;
  *) fail "the plots went to \"$plots\", not to a temporary folder" ;;
esac
[ "$(cat "$src"/docs/*.svg | md5sum)" = "$docs_before" ] ||
  fail "the smoke run changed the plots in docs/"
for plot in handoff-cdf contention; do
  svg=$plots/$plot.svg
  { grep -q '<svg' "$svg" && grep -q '</svg>' "$svg"; } 2>/dev/null ||
    fail "$plot.svg is missing or not a whole SVG"
done
grep -q 'System V, same CPU' "$plots/handoff-cdf.svg" 2>/dev/null ||
  fail "the handoff plot has no System V curve"

if [ "$failures" -gt 0 ]; then
  echo "--- bench/compare printed:"
  cat "$work/out"
  exit 1
fi
echo "bench/compare's smoke run printed every row and drew both plots"
