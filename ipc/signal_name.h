// A signal's name without its SIG, as sigabbrev_np gives it from glibc 2.32
// on: a table of its own, so that an older glibc (Debian 11's 2.31) builds
// the same names.
#ifndef IPC_SIGNAL_NAME_H_
#define IPC_SIGNAL_NAME_H_

#include <csignal>

// "INT" for SIGINT, and so on; null for a real-time or unknown signal.
inline const char* SignalName(int sig) {
  static constexpr struct {
    int sig;
    const char* name;
  } kNames[] = {
      {SIGHUP, "HUP"},       {SIGINT, "INT"},   {SIGQUIT, "QUIT"},
      {SIGILL, "ILL"},       {SIGTRAP, "TRAP"}, {SIGABRT, "ABRT"},
      {SIGBUS, "BUS"},       {SIGFPE, "FPE"},   {SIGKILL, "KILL"},
      {SIGUSR1, "USR1"},     {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"},
      {SIGPIPE, "PIPE"},     {SIGALRM, "ALRM"}, {SIGTERM, "TERM"},
#ifdef SIGSTKFLT
      {SIGSTKFLT, "STKFLT"},
#endif
      {SIGCHLD, "CHLD"},     {SIGCONT, "CONT"}, {SIGSTOP, "STOP"},
      {SIGTSTP, "TSTP"},     {SIGTTIN, "TTIN"}, {SIGTTOU, "TTOU"},
      {SIGURG, "URG"},       {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"},
      {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGWINCH, "WINCH"},
      {SIGPOLL, "POLL"},     {SIGPWR, "PWR"},   {SIGSYS, "SYS"},
  };
  for (const auto& each : kNames) {
    if (each.sig == sig) return each.name;
  }
  return nullptr;
}

#endif  // IPC_SIGNAL_NAME_H_
