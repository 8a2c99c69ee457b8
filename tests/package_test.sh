#!/bin/bash
# package_test.sh SOURCE_DIR: builds the tree as a release, installs it with
# a prefix and DESTDIR as a user without root, builds the Debian package,
# unpacks it, checks its fields, files and hardening, lints it, and runs
# semapharo from the unpacked tree in a private IPC namespace.
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# shellcheck source=tests/seen_then.sh
source "$src/tests/seen_then.sh"
need() {
  command -v "$1" >/dev/null && return 0
  echo "$1 is not installed"
  [ -n "${CI:-}" ] && exit 1
  exit 77
}
for tool in cpack dpkg-deb dpkg-shlibdeps file unshare; do need "$tool"; done

cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSYSVSEM_TESTS=OFF -DSYSVSEM_BENCH=OFF > "$work/configure.log"
cmake --build "$work/build" > "$work/build.log"

# cmake --install with a prefix and DESTDIR needs no root.
stage=$work/stage
mkdir "$stage"
installer=()
if [ "$(id -u)" = 0 ]; then
  chmod -R a+rX "$work"
  # cmake --install writes its manifest into the build tree.
  chown -R 65534:65534 "$stage" "$work/build"
  installer=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
"${installer[@]}" env DESTDIR="$stage" cmake --install "$work/build" \
  --prefix /opt/sysvsem > "$work/install.log" ||
  fail "cmake --install as a user without root"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
recorder=lib/$multiarch/sysvsem-demos/librelay_recorder.so
expected="bin/alpharace bin/alphaturn bin/alphaview bin/semapharo
$recorder share/doc/sysvsem-demos/README.md
share/doc/sysvsem-demos/benchmarks.md share/doc/sysvsem-demos/lab.md
share/doc/sysvsem-demos/lab.pt_BR.md share/doc/sysvsem-demos/alphaturn-view.svg
share/doc/sysvsem-demos/alphaturn-broken-view.svg
share/doc/sysvsem-demos/alphaturn-broken-view.pt_BR.svg
share/doc/sysvsem-demos/alpharace-view.svg
share/doc/sysvsem-demos/locked-beside-unlocked.svg
share/doc/sysvsem-demos/locked-beside-unlocked.pt_BR.svg
share/doc/sysvsem-demos/handoff-cdf.svg
share/doc/sysvsem-demos/contention.svg share/doc/sysvsem-demos/changelog.gz
share/doc/sysvsem-demos/copyright share/man/man1/alpharace.1.gz
share/man/man1/alphaturn.1.gz share/man/man1/alphaview.1.gz
share/man/man1/semapharo.1.gz share/man/pt_BR/man1/alpharace.1.gz
share/man/pt_BR/man1/alphaturn.1.gz share/man/pt_BR/man1/alphaview.1.gz
share/man/pt_BR/man1/semapharo.1.gz
share/locale/pt_BR/LC_MESSAGES/sysvsem-demos.mo"
listing() {  # listing ROOT: the files and links below ROOT, sorted
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort | tr '\n' ' ')
}
want=$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')
got=$(listing "$stage/opt/sysvsem")
[ "$got" = "$want" ] || fail "installed files: $got; wanted: $want"

(cd "$work/build" && cpack -G DEB > "$work/cpack.log")
deb=$(ls "$work"/build/*.deb)
[ "$(basename "$deb")" = "sysvsem-demos_1.0.0_${arch}.deb" ] ||
  fail "package file name $(basename "$deb")"
for field in "Package: sysvsem-demos" "Version: 1.0.0" "Section: utils" \
  "Priority: optional" "Maintainer: sysvsem-demos developers <" \
  "Depends: libc6 (>= " \
  "Description: System V semaphores and shared memory at work between processes"; do
  dpkg-deb -f "$deb" | grep -qF "$field" || fail "control field $field"
done
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] ||
  fail "no long description"

root=$work/root
dpkg-deb -x "$deb" "$root"
got=$(listing "$root/usr")
[ "$got" = "$want" ] || fail "packaged files: $got; wanted: $want"
for pages in man1 pt_BR/man1; do
  [ "$(readlink "$root/usr/share/man/$pages/alpharace.1.gz")" = alphaturn.1.gz ] ||
    fail "alpharace's page in $pages is not a link to alphaturn's"
done
grep -qx 'License: MIT' "$root/usr/share/doc/sysvsem-demos/copyright" ||
  fail "the copyright file does not name the MIT licence"
gzip -dc "$root/usr/share/man/man1/semapharo.1.gz" | grep -q '^\.TH SEMAPHARO 1' ||
  fail "semapharo's page"
gzip -dc "$root/usr/share/man/man1/alphaview.1.gz" | grep -q '^\.TH ALPHAVIEW 1' ||
  fail "alphaview's page"
"$root/usr/bin/alphaview" --help | grep -q '^Usage: alphaview ' ||
  fail "the unpacked alphaview's help"
dpkg-deb -f "$deb" Depends | grep -q strace && fail "the package depends on strace"

# The unpacked semapharo works, on a private set.
private=(unshare --ipc --pid --fork --kill-child)
[ "$(id -u)" = 0 ] || private=(unshare --user --map-root-user --ipc --pid --fork --kill-child)
report=$("${private[@]}" "$root/usr/bin/semapharo") || fail "semapharo exited $?"
echo "$report" | grep -Eq '^	O tempo medio : [0-9]+\.[0-9]{12} s$' ||
  fail "semapharo's report: $report"
# The unpacked alphaview finds its recorder in the package's own folder.
# Each view is ended by Ctrl-C once its lines have shown.
view() {  # view ENV...: a view of alphaturn, into $work/view.out and .err
  local status=0
  seen_then "$work/view.out" "$work/view.err" 'relay_shown "$work/view.out"' \
    "$@" "${private[@]}" "$root/usr/bin/alphaview" --color=never || status=$?
  summary=$(cat "$work/view.err")
  [ "$status" = 130 ] || fail "the unpacked alphaview exited $status: $summary"
}
view env
echo "$summary" | grep -q '^lock: held by at most 1 child at once$' ||
  fail "the unpacked alphaview's summary: $summary"

# In Brazilian Portuguese, from the package's own catalog and pages, under a
# locale made here: a machine need not have it.
if command -v localedef >/dev/null && command -v man >/dev/null; then
  mkdir "$work/locales"
  localedef -c -i pt_BR -f UTF-8 "$work/locales/pt_BR.UTF-8" ||
    fail "localedef pt_BR.UTF-8"
  pt=(env LOCPATH="$work/locales" LANG=pt_BR.UTF-8 LANGUAGE= LC_ALL=)
  view "${pt[@]}"
  echo "$summary" | grep -q '^trava: segurada por no máximo 1 filho ao mesmo tempo$' ||
    fail "the unpacked alphaview's summary in pt_BR: $summary"
  echo "$summary" | grep -Eq '^linhas: [0-9]+, inteiras: 100,0 %' ||
    fail "the unpacked alphaview's numbers in pt_BR: $summary"
  for page in alphaview alphaturn alpharace semapharo; do
    text=$(MANPATH="$root/usr/share/man" MANWIDTH=80 "${pt[@]}" man -L pt_BR "$page" 2>&1) ||
      fail "man -L pt_BR $page: $text"
    grep -q 'DESCRIÇÃO' <<< "$text" || fail "man -L pt_BR $page is not in Portuguese"
  done
  text=$(MANPATH="$root/usr/share/man" MANWIDTH=80 man -L C alphaview 2>&1)
  grep -q DESCRIPTION <<< "$text" || fail "man alphaview is not in English"
else
  [ -z "${CI:-}" ] || fail "localedef or man is not installed"
  echo "localedef or man is not installed: the pt_BR package check was left out"
fi

# Hardened as Debian builds: PIE, full RELRO, immediate binding, stack
# protector, _FORTIFY_SOURCE. Control-flow protection is not yet a Debian
# 12 default, so it is not asked for.
if command -v hardening-check >/dev/null; then
  hardening-check --nocfprotection "$root"/usr/bin/* || fail "hardening-check"
  hardening-check --nocfprotection --nopie "$root/usr/$recorder" ||
    fail "hardening-check of the recorder"
else
  [ -z "${CI:-}" ] || fail "hardening-check is not installed"
  for binary in "$root"/usr/bin/*; do
    readelf -h "$binary" | grep -q 'Type:.*DYN' || fail "$binary is not PIE"
    readelf -lW "$binary" | grep -q GNU_RELRO || fail "$binary has no RELRO"
    readelf -dW "$binary" | grep -q 'FLAGS.*BIND_NOW' || fail "$binary binds lazily"
    nm -D "$binary" | grep -q __stack_chk_fail || fail "$binary has no stack protector"
    nm -D "$binary" | grep -q '_chk@' || fail "$binary is not fortified"
  done
fi

if command -v lintian >/dev/null; then
  # Anything lintian says is shown; only errors fail the check.
  said=$(lintian --fail-on error --info "$deb" 2>&1) || fail "lintian: $said"
  grep -v "root privileges" <<< "$said" || true
else
  [ -z "${CI:-}" ] || fail "lintian is not installed"
  echo "lintian is not installed: the package was not linted"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures package checks failed"
  exit 1
fi
echo "the package checks passed"
