# Sourced by the test scripts that run a program until it has shown what
# they check, then end it as Ctrl-C would: never for a fixed time, which a
# busy machine may spend before the program prints anything.
#
# seen_then OUT ERR TEST COMMAND...: runs COMMAND in a process group of its
# own, its standard output into OUT and its standard error into ERR, until
# the shell command TEST succeeds; then sends SIGINT to the group and waits
# for it. The status is COMMAND's. Once COMMAND has ended first, or when
# either wait passes HANG_SECONDS (150 unless set), a bound that only a
# hang reaches, it says which ("hung" for the latter), kills the group and
# returns 3. With SEEN_THEN_AGAIN=N, the SIGINT is
# sent again every N seconds while the group runs, as a user presses
# Ctrl-C again: qemu-user can lose a signal that reaches an emulated
# process blocked in sigtimedwait.
seen_then() {
  local out=$1 err=$2 test=$3 pid status=0 again
  local hang=${HANG_SECONDS:-150}
  local end=$((SECONDS + hang))
  local every=${SEEN_THEN_AGAIN:-0}
  shift 3
  set -m
  "$@" > "$out" 2> "$err" &
  pid=$!
  set +m
  until eval "$test"; do
    if ! seen_then_alive "$pid"; then
      seen_then_give_up "$pid" "it ended before: $test"
      return 3
    fi
    if [ "$SECONDS" -ge "$end" ]; then
      seen_then_give_up "$pid" "hung: waited $hang s for: $test"
      return 3
    fi
    sleep 0.05
  done
  kill -INT -- "-$pid" 2>/dev/null || true
  end=$((SECONDS + hang))
  again=$((SECONDS + every))
  while seen_then_alive "$pid"; do
    if [ "$every" -gt 0 ] && [ "$SECONDS" -ge "$again" ]; then
      kill -INT -- "-$pid" 2>/dev/null || true
      again=$((SECONDS + every))
    fi
    if [ "$SECONDS" -ge "$end" ]; then
      seen_then_give_up "$pid" "hung: waited $hang s for the end of: $*"
      return 3
    fi
    sleep 0.05
  done
  wait "$pid" || status=$?
  return "$status"
}

# seen_then_give_up PID WORDS: says so, and kills the group.
seen_then_give_up() {
  echo "$2" >&2
  kill -KILL -- "-$1" 2>/dev/null || true
  wait "$1" || true
}

# Whether process PID is there and has not ended (a zombie has).
seen_then_alive() {
  local state
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}

# The test of seen_then for a view or a relay: all three start lines and
# two lines of the relay are in the file that it names.
relay_shown() {
  [ "$(grep -c comecou "$1")" -ge 3 ] && [ "$(tr -cd '\n' < "$1" | wc -c)" -ge 5 ]
}
