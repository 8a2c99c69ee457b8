// The signals that end a program that is not broken, and how a program that
// caught one dies by it after its clean-up, so that the shell sees that
// signal. Shared by the relay, semapharo, the benchmark programs and
// alphaview; everything here is async-signal-safe.
#ifndef IPC_SIGNALS_H_
#define IPC_SIGNALS_H_

#include <unistd.h>

#include <csignal>

// The signals whose default action ends a process, beside the real-time
// ones. Those that say the program itself is broken (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) stay at their default.
inline constexpr int kEndSignals[] = {
    SIGHUP, SIGINT,    SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,   SIGUSR1, SIGUSR2,
    SIGIO,  SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGPWR,  SIGVTALRM, SIGPROF};

// The end signals, the real-time ones among them.
inline sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEndSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

// Sent again at its default action and unblocked, the signal ends the
// process at once, whether it was caught by a handler or taken by
// sigtimedwait. The kernel drops it where this process is the first of a
// PID namespace (a container's entry point); the status then says the same
// as a shell does.
[[noreturn]] inline void DieBySignal(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  kill(getpid(), sig);
  _exit(128 + sig);
}

#endif  // IPC_SIGNALS_H_
