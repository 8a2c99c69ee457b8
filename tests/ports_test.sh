#!/bin/bash
# ports_test.sh ARCH: one port (arm64, armhf or i386) built with its preset,
# then checked as the host build is: the program cases of the developer
# build's suite (the relay's, semapharo's and alphaview's tables) run
# against the port's programs, under qemu-user for the arm ones; a 32-bit
# port's calls to glibc's 64-bit time functions; and its Debian packages,
# built by dpkg-buildpackage -a, with their fields, files and lintian.
# Prints a line a check and a table row at the end.
set -euo pipefail
arch=$1
cd "$(dirname "$0")/.."
build=build/$arch
failures=0
fail() { echo "FAIL ($arch): $*"; failures=$((failures + 1)); }
row=()
# shellcheck source=tests/seen_then.sh
source tests/seen_then.sh
# The program is not the namespace's first process, which would have to
# die by a signal: qemu-user cannot do that (see the README). Each signal
# at its default action: a relay started with SIGINT ignored (a script run
# in the background) keeps it so, and no Ctrl-C would end it.
private=(unshare --user --map-root-user --ipc --pid --fork --mount-proc
  env --default-signal bash -c '"$@"; exit $?' ports_test)

cmake --preset "$arch" >/dev/null
cmake --build --preset "$arch" >/dev/null
row+=(built)

# The host's cases, pointed at the port's programs. strace traces qemu's
# own calls, not the program's, so the fault sweep runs only where the
# kernel runs the programs itself.
cases='^(RelayRun|Semapharo|Alphaview)\.'
emulator=
case $arch in
  arm64 | armhf)
    emulator=qemu-user
    echo "$arch: the fault sweep is left out: under qemu-user strace would trace the emulator's calls, not the program's"
    # qemu-user can lose a signal that reaches an emulated process blocked
    # in sigtimedwait: the scripts' runs are sent their Ctrl-C again.
    export SEEN_THEN_AGAIN=10
    ;;
  *) cases='^(RelayRun|Semapharo|Alphaview|FaultSweep)\.' ;;
esac
jobs=$(($(nproc) * 4))
[ "$jobs" -gt 16 ] && jobs=16
if SYSVSEM_PROGRAMS=$PWD/$build SYSVSEM_EMULATOR=$emulator ctest --test-dir build/dev -V \
  -j "$jobs" --timeout 300 -R "$cases" > "$build/cases.log" 2>&1; then
  total=$(grep -Eo 'tests passed, 0 tests failed out of [0-9]+' "$build/cases.log" | sed 's/.* //')
  skipped=$(grep -c '(Skipped)' "$build/cases.log" || true)
  left=$(grep -c 'case left out under' "$build/cases.log" || true)
  row+=("$total tests ($skipped skipped), $left cases left out")
else
  tail -40 "$build/cases.log"
  fail "the program cases: $build/cases.log"
  row+=("failed")
fi

# The toolchain's emulator line runs a relay as the suite does, with the
# port's libraries from the machine's own root.
if [ -n "$emulator" ]; then
  line=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt" | tr ';' ' ')
  # Until its first start line and its first characters are out.
  said=$(mktemp -d)
  status=0
  # shellcheck disable=SC2086
  seen_then "$said/out" "$said/err" \
    "grep -q 'Filho 1 comecou' '$said/out' && grep -q abc '$said/err'" \
    "${private[@]}" $line "$build/alphaturn" || status=$?
  if [ "$status" = 130 ]; then
    row+=("emulator line")
  else
    fail "the toolchain's emulator line ($line) ended the relay with status $status, not Ctrl-C's 130; its last words: $(tail -c 300 "$said/err")"
  fi
  rm -rf "$said"
fi

# A run kept by the port's alphaview replays on the host's, the same lines
# and the same summary: the kept form is the same on every port.
# Kept until its lines have shown.
kept=$(mktemp -d)
seen_then "$kept/live.out" "$kept/live.err" 'relay_shown "$kept/live.out"' \
  "${private[@]}" "$build/alphaview" --color=never --save="$kept/run" \
  alpharace || true
if build/dev/alphaview --replay="$kept/run" --color=never \
  > "$kept/replay.out" 2> "$kept/replay.err" &&
  grep -q "kept on $arch at" "$kept/replay.err" &&
  cmp -s "$kept/live.out" "$kept/replay.out" &&
  [ -n "$(sed -n '/^child  turns/,$p' "$kept/live.err")" ] &&
  [ "$(sed -n '/^child  turns/,$p' "$kept/live.err")" = \
    "$(sed -n '/^child  turns/,$p' "$kept/replay.err")" ]; then
  row+=("replayed here")
else
  fail "a run kept on $arch does not replay here: $(head -c 300 "$kept/replay.err")"
fi
rm -rf "$kept"

# The packages, for the port's architecture, as dpkg-buildpackage builds
# them with the port's cross compiler.
debs=$build/deb
rm -rf "$debs"
if tools/build-deb "$debs" -a "$arch"; then
  version=$(dpkg-parsechangelog -S Version)
  deb=$debs/sysvsem-demos_${version}_${arch}.deb
  [ -f "$deb" ] || fail "no $(basename "$deb") among: $(cd "$debs" && ls ./*.deb)"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture field"
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q 'libc6 (>= ' <<< "$depends" || fail "Depends: $depends"
  grep -q strace <<< "$depends" && fail "the package depends on strace"
  multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  dpkg-deb -x "$deb" "$debs/root"
  packaged=$debs/root/usr
  [ -f "$packaged/lib/$multiarch/sysvsem-demos/librelay_recorder.so" ] ||
    fail "the recorder is not in usr/lib/$multiarch/sysvsem-demos"
  for program in "$packaged"/bin/*; do
    file -b "$program" | grep -q "$(case $arch in arm64) echo ARM\ aarch64 ;; armhf) echo ARM, ;; i386) echo 80386 ;; esac)" ||
      fail "$program is not an $arch program: $(file -b "$program")"
  done
  row+=("packages")
  # Everything lintian can say, pedantic too, but for what an override in
  # debian/ says why of.
  said=$(lintian -EvIL +pedantic "$debs/sysvsem-demos_${version}_${arch}.changes" 2>&1 |
    grep -v -e '^N: ' -e '^N:$' -e 'running with root privileges') || true
  if [ -z "$said" ]; then
    row+=("lintian clean")
  else
    fail "lintian: $said"
    row+=("lintian failed")
  fi
else
  fail "tools/build-deb -a $arch"
  packaged=
fi

# A 32-bit port reads the clock through glibc's 64-bit functions only, the
# recorder too, which must also stand in for the 64-bit gettimeofday that
# the relay calls.
# The packaged programs too, which dpkg-buildpackage built apart.
programs=("$build/alphaturn" "$build/alpharace" "$build/semapharo" "$build/alphaview")
recorders=("$build/librelay_recorder.so")
if [ -n "$packaged" ]; then
  programs+=("$packaged"/bin/*)
  recorders+=("$packaged"/lib/*/sysvsem-demos/librelay_recorder.so)
fi
if [ "$arch" = armhf ] || [ "$arch" = i386 ]; then
  for recorder in "${recorders[@]}"; do
    nm -D --defined-only "$recorder" | awk '{ print $NF }' |
      grep -qx __gettimeofday64 ||
      fail "$recorder does not define __gettimeofday64, which the relay calls"
  done
  for program in "${programs[@]}" "${recorders[@]}"; do
    calls=$(nm -D --undefined-only "$program" | awk '{ print $NF }' | sed 's/@.*//')
    for old in gettimeofday clock_gettime nanosleep clock_nanosleep sigtimedwait \
      ppoll semtimedop time stat fstat; do
      grep -qx "$old" <<< "$calls" && fail "$program calls the 32-bit $old"
    done
    grep -Eqx '__(gettimeofday|clock_gettime)64' <<< "$calls" ||
      fail "$program reads the clock through no 64-bit time function"
  done
  row+=("time64")
else
  row+=("(64-bit)")
fi

printf '| %s ' "$arch" "${row[@]}"
echo '|'
[ "$failures" -eq 0 ]
