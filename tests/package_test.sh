#!/bin/bash
# package_test.sh SOURCE_DIR: builds the tree as a release, installs it with
# a prefix and DESTDIR as a user without root, builds the Debian packages
# with dpkg-buildpackage from a copy of the tree, unpacks them, checks their
# fields, files and hardening, lints them, and runs the unpacked programs in
# a private IPC namespace.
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
for tool in dpkg-buildpackage dh dpkg-deb file unshare; do need "$tool"; done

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
docs="share/doc/sysvsem-demos/docs/benchmarks.md
share/doc/sysvsem-demos/docs/lab.md share/doc/sysvsem-demos/docs/lab.pt_BR.md
share/doc/sysvsem-demos/docs/teacher.md share/doc/sysvsem-demos/docs/teacher.pt_BR.md
share/doc/sysvsem-demos/docs/alphaturn-view.svg
share/doc/sysvsem-demos/docs/alphaturn-broken-view.svg
share/doc/sysvsem-demos/docs/alphaturn-broken-view.pt_BR.svg
share/doc/sysvsem-demos/docs/alphaturn-page.html
share/doc/sysvsem-demos/docs/alpharace-page.html
share/doc/sysvsem-demos/docs/alpharace-view.svg
share/doc/sysvsem-demos/docs/locked-beside-unlocked.svg
share/doc/sysvsem-demos/docs/locked-beside-unlocked.pt_BR.svg
share/doc/sysvsem-demos/docs/handoff-cdf.svg
share/doc/sysvsem-demos/docs/contention.svg
share/doc/sysvsem-demos/docs/page-projector.pt_BR.png
share/doc/sysvsem-demos/docs/page-predict.pt_BR.png
share/doc/sysvsem-demos/docs/page-worksheet.pt_BR.png"
programs="bin/alpharace bin/alphaturn bin/alphaview bin/semapharo
$recorder share/bash-completion/completions/alphaview
share/doc/sysvsem-demos/README.md share/man/man1/alpharace.1.gz
share/man/man1/alphaturn.1.gz share/man/man1/alphaview.1.gz
share/man/man1/semapharo.1.gz share/man/pt_BR/man1/alpharace.1.gz
share/man/pt_BR/man1/alphaturn.1.gz share/man/pt_BR/man1/alphaview.1.gz
share/man/pt_BR/man1/semapharo.1.gz
share/locale/pt_BR/LC_MESSAGES/sysvsem-demos.mo"
expected="$programs $docs share/doc/sysvsem-demos/changelog.gz
share/doc/sysvsem-demos/copyright"
listing() {  # listing ROOT: the files and links below ROOT, sorted
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort | tr '\n' ' ')
}
want=$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')
got=$(listing "$stage/opt/sysvsem")
[ "$got" = "$want" ] || fail "installed files: $got; wanted: $want"

# The packages, as dpkg-buildpackage builds them.
"$src/tools/build-deb" "$work" || fail "tools/build-deb"
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
deb=$work/sysvsem-demos_${version}_${arch}.deb
doc_deb=$work/sysvsem-demos-doc_${version}_all.deb
for file in "$deb" "$doc_deb" "$work/sysvsem-demos-dbgsym_${version}_${arch}.deb"; do
  [ -f "$file" ] || fail "no $(basename "$file") among: $(cd "$work" && ls ./*.deb)"
done
for field in "Package: sysvsem-demos" "Version: $version" "Section: utils" \
  "Priority: optional" "Maintainer: sysvsem-demos developers <" \
  "Depends: libc6 (>= " "Multi-Arch: foreign" "Homepage: https://" \
  "Description: System V semaphores and shared memory at work between processes"; do
  dpkg-deb -f "$deb" | grep -qF "$field" || fail "control field $field"
done
[ "$(dpkg-deb -f "$doc_deb" Architecture)" = all ] ||
  fail "the documents' package is not Architecture: all"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] ||
  fail "no long description"
dpkg-deb --ctrl-tarfile "$deb" > /dev/null && dpkg-deb --fsys-tarfile "$deb" > /dev/null
ar t "$deb" | grep -qx 'data.tar.xz' || fail "the package's data is not xz: $(ar t "$deb" | tr '\n' ' ')"

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$doc_deb" "$root"
rm -r "$root/usr/share/doc/sysvsem-demos-doc"
got=$(listing "$root/usr")
want=$(echo $expected share/lintian/overrides/sysvsem-demos share/doc-base/sysvsem-demos-doc.sysvsem-demos-pages | tr ' ' '\n' | sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "packaged files: $got; wanted: $want"
# Every relative link of the installed README reaches an installed file.
readme=$root/usr/share/doc/sysvsem-demos/README.md
for link in $(grep -o '](\([^):]*\))' "$readme" | sed 's/^](//; s/)$//'); do
  [ -e "$root/usr/share/doc/sysvsem-demos/$link" ] ||
    fail "the installed README's link $link reaches nothing"
done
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
# Each signal at its default action, whatever unshare's version.
private=(unshare --ipc --pid --fork --kill-child env --default-signal)
[ "$(id -u)" = 0 ] ||
  private=(unshare --user --map-root-user --ipc --pid --fork --kill-child env --default-signal)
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
  echo "$summary" | grep -q '^trava: com no máximo 1 filho ao mesmo tempo$' ||
    fail "the unpacked alphaview's summary in pt_BR: $summary"
  echo "$summary" | grep -Eq '^linhas: [0-9]+, completas: 100,0 %' ||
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

# The packaged completion: the options, --color's values, the programs,
# files where a file is asked for.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  mkdir "$work/complete"
  touch "$work/complete/run.kept"
  while IFS='|' read -r line expected; do
    got=$(cd "$work/complete" && bash -c '
      source /usr/share/bash-completion/bash_completion
      source "$2"
      COMP_LINE=$1 COMP_POINT=${#1}
      read -ra COMP_WORDS <<< "$1"
      [[ $1 == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      _alphaview alphaview "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}" 2>/dev/null
      echo "${COMPREPLY[*]}"' _ "$line" \
      "$root/usr/share/bash-completion/completions/alphaview")
    [ "$got" = "$expected" ] || fail "completing '$line': '$got', not '$expected'"
  done <<'ROWS'
alphaview --co|--color=
alphaview --color=al|always
alphaview --ver|--version
alphaview alpha|alphaturn alpharace
alphaview --replay=ru|run.kept
alphaview --seconds=|
alphaview --ht|--html=
alphaview --html=ru|run.kept
alphaview --spe|--speed=
ROWS
else
  [ -z "${CI:-}" ] || fail "bash-completion is not installed"
  echo "bash-completion is not installed: the completion was not tried"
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
  # Everything lintian can say, pedantic too, is a failure, but for what
  # an override in debian/ says why of.
  said=$(lintian -EvIL +pedantic --fail-on error,warning,info,pedantic \
    "$work/sysvsem-demos_${version}_${arch}.changes" 2>&1 |
    grep -v -e '^N: ' -e '^N:$' -e 'running with root privileges') || true
  [ -z "$said" ] || fail "lintian: $said"
else
  [ -z "${CI:-}" ] || fail "lintian is not installed"
  echo "lintian is not installed: the package was not linted"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures package checks failed"
  exit 1
fi
echo "the package checks passed"
