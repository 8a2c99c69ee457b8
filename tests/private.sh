# private COMMAND...: runs COMMAND in a private IPC and PID namespace of
# its own, as root or as a plain user (in a user namespace of its own).
# Sourced by the suite's scripts.
private() {
  if [ "$(id -u)" = 0 ]; then
    unshare --ipc --pid --fork --mount-proc "$@"
  else
    unshare --user --map-root-user --ipc --pid --fork --mount-proc "$@"
  fi
}
