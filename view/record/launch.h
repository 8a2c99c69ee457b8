// Starting the relay under the recorder, for alphaview's main.
#ifndef VIEW_RECORD_LAUNCH_H_
#define VIEW_RECORD_LAUNCH_H_

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "recorder/record.h"

// What the view takes as its end, and the signal mask the relay is to
// start with: the one this program started with. With SIGCHLD ignored at
// its start, children would be reaped unseen: the view takes it back for
// itself and gives the relay the disposition it would have had.
struct Signals {
  sigset_t caught;
  sigset_t start_mask;
  bool child_ignored = false;
  // What the view ends the relay with, at the deadline or when it cannot be
  // recorded: SIGINT, as Ctrl-C would, unless the view started with it
  // ignored (a background job of a script), which the relay inherits; then
  // the first of SIGTERM and SIGHUP that is not. With all three ignored,
  // the relay gets SIGINT back at its default.
  int end_relay = SIGINT;
  bool reset_end_relay = false;
};

// The descriptors the relay is started with.
struct RelayFiles {
  int area = -1;
  int output = -1;    // its standard error
  int recorder = -1;  // the recorder library, named to the loader by it
  int exec = -1;      // closed by a successful exec
  int go = -1;        // a byte here lets the program start
  int go_word = -1;   // the view's end of go
};

// A descriptor of this program's own, kept clear of 0 to 2: with one of
// them closed at its start, a new descriptor lands there and would be
// taken for standard input, output or error.
int AboveStandard(int fd);

// Whether the open file fd is the file that other describes.
bool SameFile(int fd, const struct stat& other);

// Which relay the program's file says it is, by the mark it carries:
// "alphaturn" (it prints under the lock), "alpharace" (without it), or
// empty where it carries neither.
std::string RelayVariant(const std::string& program);

// Why the program cannot be recorded by this view, or empty: the recorder
// can only be loaded into a program built for the same port, and follows
// no exec, so a script that runs the relay would be recorded as itself.
std::string UnrecordableProgram(const std::string& name,
                                const std::string& program);

// The port this program is built for: amd64, arm64, armhf or i386.
std::string OwnPort();

// Where the catalogs of this program's words are: beside it in the build
// tree; once installed, the package's locale folder, found from bin/.
std::string CatalogFolder();

// The folder this program runs from, with its final slash; empty if unknown.
std::string SelfFolder();

// A bare name beside this program first, then on PATH; a path as it is.
// Empty if there is no such program.
std::string FindProgram(const std::string& name);

// Beside this program in the build tree; once installed, in the package's
// own library folder, found from bin/ the same way under any prefix.
std::string FindRecorder();

// The recorder goes by a descriptor of it, as the loader splits the list at
// spaces and colons, which the recorder's own path may hold.
std::string PreloadList(int recorder_fd);

// The area the recorder writes into, shared with the relay by descriptor.
AreaHeader* MakeArea(int* fd);

// The file that the relay's standard error goes to: written only at its
// end, by any of the relay's processes, so its bytes stand in the order
// they were written.
int MakeOutputFile();

// Where SIGCHLD was ignored at the start, takes it back to its default.
void TakeBackChildSignal(Signals* signals);

// Every signal that would end this program, unless ignored at its start
// (nohup keeps its meaning), is blocked for its whole life and taken by
// sigtimedwait between two readings, so that nothing cuts a write short. It
// then ends the relay with that signal, and this program dies by it. A
// reader that went away shows as EPIPE, with SIGPIPE left pending.
void CatchEndSignals(Signals* signals);

// Starts the relay with its standard output going nowhere, as its start
// lines come back through the records, its standard error going to the
// output file, and the recorder preloaded. It gets SIGTERM, which it cleans
// up after, if this program dies first, even by SIGKILL. It waits for a
// byte on files.go before it runs the program, and ends with status 1
// without one.
pid_t StartRelay(const std::string& program, const std::string& preload,
                 const RelayFiles& files, const Signals& signals);

#endif  // VIEW_RECORD_LAUNCH_H_
