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

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The command line: help, or a usage error that names the argument, and in
# neither case does anything run (the build named does not exist, and the
# results folder is never made).
while IFS='|' read -r args want_status want_text; do
  status=0
  BENCH_BUILD=$work/no-build BENCH_OUT=$work/no-results \
    "$src/bench/compare" $args > "$work/args.out" 2> "$work/args.err" || status=$?
  [ "$status" = "$want_status" ] ||
    fail "bench/compare $args exited $status, not $want_status"
  grep -qF -- "$want_text" "$work/args.out" "$work/args.err" ||
    fail "bench/compare $args did not say \"$want_text\": $(cat "$work/args.out" "$work/args.err")"
  [ ! -e "$work/no-results" ] || fail "bench/compare $args started a run"
done <<'ROWS'
--help|0|Usage: bench/compare [--smoke] [--docs] [ROUNDS]
-h|0|about 3 min 20 s
abc|2|ROUNDS must be a positive whole number, not 'abc'
0|2|ROUNDS must be a positive whole number, not '0'
-3|2|ROUNDS must be a positive whole number, not '-3'
2.5|2|ROUNDS must be a positive whole number, not '2.5'
--bogus|2|unknown option --bogus
3 4|2|one ROUNDS at most, not also 4
ROWS

docs_before=$(cd "$src" && find docs -type f -exec md5sum {} + | sort)
status=0
TMPDIR=$work BENCH_BUILD=$build "${private[@]}" \
  "$src/bench/compare" --smoke > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 0 ] || fail "bench/compare exited $status: $(cat "$work/err")"
# Standard error is not a terminal here: a progress line a stage, nothing
# else.
grep -qv '^bench/compare: .* ([0-9]* s so far)$' "$work/err" &&
  fail "bench/compare wrote more than progress to standard error: $(cat "$work/err")"
grep -q '^bench/compare: round 1 of 1, about .* left' "$work/err" ||
  fail "no progress line for the round: $(cat "$work/err")"
grep -q '^\*\*Rough figures\*\*: 1 rounds' "$work/out" ||
  fail "a one-round run does not say that its figures are rough"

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
  rows+=("$primitive, 1 process alone")
  for n in 2 3 4 8; do rows+=("$primitive, $n processes"); done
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
# Under alphaview a short run can end before the children's first
# character, on a slow machine: 0 a second is a figure too.
for program in alphaturn alpharace; do
  grep -Eq "^\| $program \| $number \| [0-9]+ \| $number \| ($number|—) \| ($number|—) \|$" "$work/out" ||
    fail "no row of $program under alphaview: $(grep "^| $program" "$work/out")"
done
for ratio in "System V pair ÷ POSIX pair, uncontended" \
  "System V ÷ POSIX, 3 processes contending"; do
  grep -Eq "^- $ratio: ($number|within noise|$number \(one round: no spread\))$" "$work/out" ||
    fail "no ratio \"$ratio\""
done
plots=$(sed -n 's/^Plots: \(.*\)\/handoff-cdf.svg, .*/\1/p' "$work/out")
case $plots in
  "$work"/bench-smoke.*) ;;
  *) fail "the plots went to \"$plots\", not to a temporary folder" ;;
esac
[ "$(cd "$src" && find docs -type f -exec md5sum {} + | sort)" = "$docs_before" ] ||
  fail "the smoke run changed docs/"
[ "$(sed -n 's/^Results: \(.*\)\/ (took [0-9]* s)$/\1/p' "$work/out")" = "$plots" ] ||
  fail "the last line does not name the results folder: $(tail -1 "$work/out")"
[ -s "$plots/tables.md" ] || fail "no tables.md among the results"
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
